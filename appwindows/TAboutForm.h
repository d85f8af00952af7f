#pragma once
// The about box ("About Pebblefuzz"): the program's icon, a read-only text with the product name,
// a subtitle with the version, and the notices and acknowledgements, and an OK button. OK and the
// close box both close it with the result OK; the text takes neither the focus nor the mouse.
//
// User-interface thread only.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TAboutForm : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kVersion = "Version 0.9b2";

    explicit TAboutForm(QWidget* parent = nullptr);
    ~TAboutForm() override;

    QLabel* IconImage() const { return icon_; }
    QPlainTextEdit* Memo1() const { return memo_; }
    QPushButton* Button1() const { return button_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* icon_;
    QPlainTextEdit* memo_;
    QPushButton* button_;
};

namespace pf {
// The "About Pebblefuzz" command: the about box, modally over parent.
void ShowAboutBox(QWidget* parent);
} // namespace pf
