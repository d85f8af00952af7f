#pragma once
// A prompter for tests: each question is answered with the next prepared answer (the mildest one,
// Cancel or No or OK, when none is left) and every box is kept. Install it with
// pf::SetPrompter(&fake) and remove it with pf::SetPrompter(nullptr).

#include <deque>
#include <vector>

#include "app/Prompter.h"

namespace pf::fake {

class Prompter : public pf::Prompter {
public:
    struct Box {
        QString title;
        QString text;
        PromptButtons buttons;
        PromptIcon icon;
        bool owned;  // shown over a window
    };
    std::deque<PromptAnswer> answers;
    std::vector<Box> boxes;

    PromptAnswer Ask(QWidget* parent, const QString& title, const QString& text, PromptButtons buttons,
                     PromptIcon icon) override
    {
        boxes.push_back({title, text, buttons, icon, parent != nullptr});
        if (!answers.empty()) {
            const PromptAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return buttons == PromptButtons::YesNoCancel ? PromptAnswer::Cancel
               : buttons == PromptButtons::YesNo     ? PromptAnswer::No
                                                     : PromptAnswer::Ok;
    }
};

} // namespace pf::fake
