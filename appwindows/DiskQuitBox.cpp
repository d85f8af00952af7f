/*
 * Asks the wait object first and shows a box only when it answers Waiting. While the box runs its
 * own event loop, a timer feeds the clock and the backlogs to the same wait object, which decides
 * when to end. The wait is then returned, so the caller reads the outcome from it.
 */
#include "appwindows/DiskQuitBox.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace pf {

DiskQuitWait WaitForRecordingsAtQuit(const DiskQuitSources& sources, const QString& title)
{
    DiskQuitWait wait(sources.now());
    if (wait.Update(sources.now(), sources.backlogs()) != DiskQuitWait::State::Waiting)
        return wait;
    QMessageBox box(QMessageBox::Information, title,
                    QString::fromStdString(DiskQuitWait::WaitingText(wait.Left())), QMessageBox::NoButton);
    box.setObjectName(QString::fromLatin1(kDiskQuitBoxName));
    box.setInformativeText(QStringLiteral("Pebblefuzz ends once the recordings are in their files."));
    QPushButton* stop = box.addButton(QStringLiteral("Stop waiting"), QMessageBox::RejectRole);
    box.setEscapeButton(stop);
    // Set only by the timer, this tells a wait that ended by itself from a box that was closed in
    // any other way.
    bool ended = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &box, [&] {
        if (wait.Update(sources.now(), sources.backlogs()) != DiskQuitWait::State::Waiting) {
            ended = true;
            box.accept();
            return;
        }
        const QString text = QString::fromStdString(DiskQuitWait::WaitingText(wait.Left()));
        // The text is replaced only when it differs, so the box is not laid out again at each
        // poll.
        if (box.text() != text)
            box.setText(text);
    });
    timer.start(kDiskQuitPollMs);
    box.exec();
    timer.stop();
    if (!ended) {
        wait.GiveUp();
        // Hands over the backlogs once more, as they may have changed since the last poll.
        wait.Update(sources.now(), sources.backlogs());
    }
    return wait;
}

} // namespace pf
