#pragma once
// A file chooser for tests: it answers each dialog with the next of its prepared answers (a path,
// or nothing for Cancel; Cancel when none is left) and keeps every request it was given.
// Install it with pf::SetFileChooser(&fake) and remove it with pf::SetFileChooser(nullptr).

#include <deque>
#include <optional>
#include <vector>

#include "controls/FileDialogs.h"

namespace pf::fake {

class FileChooser : public pf::FileChooser {
public:
    std::deque<std::optional<QString>> answers;
    std::vector<FileRequest> requests;

    std::optional<QString> Choose(QWidget*, const FileRequest& request) override
    {
        requests.push_back(request);
        if (answers.empty())
            return std::nullopt;
        std::optional<QString> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace pf::fake
