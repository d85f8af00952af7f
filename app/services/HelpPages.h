#pragma once
// The program's help: pages of HTML in the folder "help" beside the program, shown by the
// desktop's handler for web pages (the user's browser). The contents page is index.html (Help >
// Help Topics, F1 in the main window); every other topic is the page named by its context number
// ("2000.html" the introduction, "1000.html" the SoundIn contraption, ...), as the dialogs' help
// buttons and the contraption types' makers give it. Context 0 means no topic: nothing is shown.
//
// When a page is missing, or the desktop has no program that shows web pages, the user is told so,
// with the page's path, and the program goes on.
//
// User-interface thread only.

#include <functional>

#include <QString>
#include <QUrl>

#include "patch/PFUiPorts.h"

namespace pf {

class HelpPages : public PFHelp {
public:
    // Opens a URL with the desktop's handler; false when there is none.
    using Opener = std::function<bool(const QUrl& url)>;
    // Tells the user something went wrong (title, text).
    using Notifier = std::function<void(const QString& title, const QString& text)>;

    static constexpr int kIntroduction = 2000;

    // The help folder beside the program.
    static QString ProgramHelpFolder();

    // Without an opener, QDesktopServices; without a notifier, a warning box.
    explicit HelpPages(QString folder = ProgramHelpFolder(), Opener open = {}, Notifier notify = {});

    // The page of a context number (0 gives the contents page).
    QString PagePath(int context) const;

    // Each answers whether a page was handed to the viewer.
    bool ShowContents();
    bool ShowTopic(int context);
    // The model's help port (a contraption type's help).
    void ShowHelpContext(int context) override { ShowTopic(context); }

private:
    bool ShowPage(const QString& path);

    QString folder_;
    Opener open_;
    Notifier notify_;
};

} // namespace pf
