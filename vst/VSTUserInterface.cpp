/*
 * Turns the scanned plug-in tree into nested menus and moves the hosting's messages and edit
 * reports onto the event loop. Show only queues a message; a zero-delay timer then starts
 * ShowPending, which empties the queue box by box. The VSTUserInterface object registers the
 * message sink and form factory while it lives, and its repeating timer polls for edit reports.
 */
#include "vst/VSTUserInterface.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>

#include "vst/TVSTContraptionForm.h"
#include "vst/VSTHostCallback.h"

namespace pf {

namespace {

QString Caption(const std::string& text)
{
    QString caption = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    // Qt reads a single '&' as a shortcut mark, so "Drum & Bass" is passed as "Drum && Bass".
    caption.replace('&', "&&");
    return caption;
}

} // namespace

void FillVSTPluginMenu(QMenu& menu, const VSTMenuItem& tree, std::function<void(int makerIndex)> chosen)
{
    for (const VSTMenuItem& item : tree.items) {
        if (item.IsFolder()) {
            QMenu* sub = menu.addMenu(Caption(item.caption));
            FillVSTPluginMenu(*sub, item, chosen);
        } else {
            QAction* action = menu.addAction(Caption(item.caption));
            action->setData(item.makerIndex);
            const int index = item.makerIndex;
            // With the menu as context, the connection ends when that submenu is destroyed; each
            // action holds its own copy of chosen.
            QObject::connect(action, &QAction::triggered, &menu, [chosen, index] {
                if (chosen)
                    chosen(index);
            });
        }
    }
}

VSTMessageBoxes::VSTMessageBoxes(QWidget* parent, BoxRunner runner) : parent_(parent), runner_(std::move(runner))
{
    if (!runner_) {
        runner_ = [this](const VSTMessage& message) {
            QMessageBox box(message.icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                            QString::fromStdString(message.title), QString::fromStdString(message.text),
                            QMessageBox::Ok, parent_);
            box.exec();
        };
    }
}

void VSTMessageBoxes::Show(const VSTMessage& message)
{
    pending_.push_back(message);
    if (!scheduled_) {
        scheduled_ = true;
        QTimer::singleShot(0, this, &VSTMessageBoxes::ShowPending);
    }
}

void VSTMessageBoxes::ShowPending()
{
    // A box's own event loop may queue more; they follow in this loop.
    while (!pending_.empty()) {
        // Copied and removed before the box runs, since a nested Show may append to the queue
        // meanwhile.
        const VSTMessage message = pending_.front();
        pending_.pop_front();
        runner_(message);
    }
    // Cleared only once the queue is empty, so a Show during a box starts no second, overlapping
    // ShowPending.
    scheduled_ = false;
}

VSTUserInterface::VSTUserInterface(QWidget* messageParent, VSTMessageBoxes::BoxRunner runner)
    : messages_(messageParent, std::move(runner))
{
    SetVSTMessageSink(&messages_);
    SetVSTFormFactory(&MakeContraptionForm<TVSTContraptionForm>);
    delivery_.setInterval(kDeliveryIntervalMs);
    connect(&delivery_, &QTimer::timeout, this, [] { vst::DeliverVSTEditReports(); });
    delivery_.start();
}

VSTUserInterface::~VSTUserInterface()
{
    // A sink someone else installed since then stays in place.
    if (GetVSTMessageSink() == &messages_)
        SetVSTMessageSink(nullptr);
    SetVSTFormFactory(nullptr);
}

} // namespace pf
