#pragma once
// Message boxes of the application shell: a question with its buttons, or a message with OK. The
// program asks through QMessageBox; tests install a prompter that answers from a script
// (app/testing/FakePrompter.h), so no test ever waits on a modal box.
//
// User-interface thread only.

#include <QString>

class QWidget;

namespace pf {

enum class PromptButtons { Ok, YesNo, YesNoCancel };
enum class PromptIcon { None, Information, Question, Warning, Error };
enum class PromptAnswer { Ok, Yes, No, Cancel };

class Prompter {
public:
    virtual ~Prompter();
    // parent: the window the box belongs to, or none (a box of its own).
    virtual PromptAnswer Ask(QWidget* parent, const QString& title, const QString& text, PromptButtons buttons,
                             PromptIcon icon) = 0;
    void Inform(QWidget* parent, const QString& title, const QString& text, PromptIcon icon = PromptIcon::Warning)
    {
        Ask(parent, title, text, PromptButtons::Ok, icon);
    }
};

class QtPrompter final : public Prompter {
public:
    PromptAnswer Ask(QWidget* parent, const QString& title, const QString& text, PromptButtons buttons,
                     PromptIcon icon) override;
};

// The prompter the shell uses: the Qt one unless another was set (null sets the Qt one back).
Prompter& CurrentPrompter();
void SetPrompter(Prompter* prompter);

} // namespace pf
