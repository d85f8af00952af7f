/*
 * Turns a context number into a file path in the help folder, checks that the file is there and
 * hands it to the opener as a local URL. Contents and topics meet in ShowPage, which has one
 * message for a missing page and another for an opener that answers false. Opener and notifier are
 * held as functions, so a caller can put its own in place of the desktop and the warning box.
 */
#include "app/services/HelpPages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace pf {

namespace {

constexpr const char* kTitle = "Pebblefuzz";

bool OpenWithDesktop(const QUrl& url) { return QDesktopServices::openUrl(url); }

void WarningBox(const QString& title, const QString& text)
{
    QMessageBox::warning(QApplication::activeWindow(), title, text);
}

} // namespace

QString HelpPages::ProgramHelpFolder() { return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help")); }

// An empty function counts as not given and is replaced by the default, so ShowPage calls both
// members without testing them.
HelpPages::HelpPages(QString folder, Opener open, Notifier notify)
    : folder_(std::move(folder)), open_(open ? std::move(open) : Opener(OpenWithDesktop)),
      notify_(notify ? std::move(notify) : Notifier(WarningBox))
{
}

QString HelpPages::PagePath(int context) const
{
    const QString name = context == 0 ? QStringLiteral("index.html") : QString::number(context) + QStringLiteral(".html");
    return QDir(folder_).filePath(name);
}

bool HelpPages::ShowContents() { return ShowPage(PagePath(0)); }

bool HelpPages::ShowTopic(int context)
{
    // PagePath would turn 0 into the contents page, so the case without a topic has to leave
    // before it.
    if (context == 0)
        return false;
    return ShowPage(PagePath(context));
}

bool HelpPages::ShowPage(const QString& path)
{
    const QFileInfo page(path);
    if (!page.isFile()) {
        notify_(QString::fromLatin1(kTitle),
                QStringLiteral("The help page \"%1\" is missing.\n\nThe help pages belong in the folder \"help\" beside "
                               "the program.")
                    .arg(QDir::toNativeSeparators(page.absoluteFilePath())));
        return false;
    }
    if (!open_(QUrl::fromLocalFile(page.absoluteFilePath()))) {
        notify_(QString::fromLatin1(kTitle),
                QStringLiteral("No program to show web pages is set up on this computer, so the help cannot be "
                               "shown.\n\nThe help page is \"%1\"; any web browser shows it.")
                    .arg(QDir::toNativeSeparators(page.absoluteFilePath())));
        return false;
    }
    return true;
}

} // namespace pf
