#pragma once
// The user interface's side of plug-in hosting, for the main window to wire up:
//  - FillVSTPluginMenu builds the "VST Plugins" menu from the scan's menu tree;
//  - VSTMessageBoxes shows the hosting's message boxes, later, from the event loop (plug-in
//    creation may hold the graph lock, under which no box may run its event loop);
//  - VSTUserInterface installs both, gives every plug-in type its editor window, and delivers the
//    plug-ins' own edits that arrived on other threads (the audio thread) on a short timer.
//
//     pf::VSTUserInterface plugins(mainWindow);      // before the scan
//     VSTMenuItem tree;
//     if (RegisterVSTPlugins(tree)) {
//         QMenu* menu = newMenu->addMenu("VST Plugins");
//         pf::FillVSTPluginMenu(*menu, tree, [doc](int makerIndex) { doc->CreateContraptionByIndex(makerIndex); });
//     }
//
// User-interface thread only.

#include <deque>
#include <functional>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "vst/VSTMessages.h"
#include "vst/VSTPluginScan.h"

class QMenu;
class QWidget;

namespace pf {

// A submenu per folder and an item per plug-in, in the tree's order; choosing a plug-in calls
// chosen with its maker index. Captions show as they are (an '&' is no shortcut mark).
void FillVSTPluginMenu(QMenu& menu, const VSTMenuItem& tree, std::function<void(int makerIndex)> chosen);

class VSTMessageBoxes final : public QObject, public VSTMessageSink {
    Q_OBJECT

public:
    // Shows one box with an OK button and waits for it (the default: a QMessageBox over parent).
    using BoxRunner = std::function<void(const VSTMessage&)>;

    explicit VSTMessageBoxes(QWidget* parent, BoxRunner runner = {});

    // Queues the message; the boxes show from the event loop, one after another, in order.
    void Show(const VSTMessage& message) override;
    std::size_t PendingCount() const { return pending_.size(); }

private:
    void ShowPending();

    QPointer<QWidget> parent_;
    BoxRunner runner_;
    std::deque<VSTMessage> pending_;
    bool scheduled_ = false;
};

class VSTUserInterface final : public QObject {
    Q_OBJECT

public:
    // How often edits made by plug-ins on other threads are delivered.
    static constexpr int kDeliveryIntervalMs = 50;

    explicit VSTUserInterface(QWidget* messageParent, VSTMessageBoxes::BoxRunner runner = {});
    // Uninstalls what it installed.
    ~VSTUserInterface() override;

    VSTMessageBoxes& Messages() { return messages_; }

private:
    VSTMessageBoxes messages_;
    QTimer delivery_;
};

} // namespace pf
