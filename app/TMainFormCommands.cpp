// The main window's File, Edit and Help commands, and the patcher pane's events turned into edits
// of the document.

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMimeData>

#include "app/ContentArea.h"
#include "app/EditTarget.h"
#include "app/MainFormItems.h"
#include "app/PebbleDocDialogs.h"
#include "app/TMainForm.h"
#include "controls/FileDialogs.h"
#include "controls/KSPatcherPanel.h"
#include "engine/RealTimeEng.h"
#include "engine/SoundfileSearchPaths.h"
#include "patch/PFContraption.h"
#include "patch/PFDocument.h"
#include "toolbars/ToolbarButton.h"

using pf::AddItem;

namespace {

// The pointer stored in a box is the contraption that AddContraptionNode or
// RebuildPatcherFromDocument passed as the last argument of AddNode. The cast is unchecked, so
// nothing but a PFContraption may be stored there. A null box gives null, which callers test
// before use.
PFContraption* ContraptionOf(const KSPatcherNode* node)
{
    return node ? static_cast<PFContraption*>(node->Data()) : nullptr;
}

// The name's bytes are read as UTF-8, which is what fromStdString expects.
QString NodeCaption(const PFContraption& contraption)
{
    return QString::fromStdString(contraption.Name());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// File

void TMainForm::DocumentReplaced(const std::optional<std::string>& previousPath, bool addRecent)
{
    // The new document's clock stands at its start: no snapshot of the old one is shown, and the
    // ruler's marker goes back to the start with the time display.
    engine_.MarkTransportChange();
    PlayCursorToStart();
    UpdateDeviceRouting();
    // The path added is that of the document just left, not of the one now open. An untitled
    // document had no path, so nothing is added for it.
    if (addRecent && previousPath && services_.recentDocuments)
        services_.recentDocuments->Add(*previousPath);
    RebuildPatcherFromDocument();
}

// The document's whole file path is handed over, or an empty string when there is no document or
// no path. The File commands call this whether or not they succeeded, so the search place matches
// the document that is really open.
void TMainForm::FollowDocumentDirectory()
{
    PFDocument* doc = Document();
    SetDocumentDirectory(doc && doc->GetPath() ? *doc->GetPath() : std::string());
}

void TMainForm::FileNew()
{
    if (PFDocument* doc = Document()) {
        // Taken before New, because afterwards the document no longer answers for the file it
        // held.
        const std::optional<std::string> previous = doc->GetPath();
        bool replaced = false;
        // The flag stays false both when New returns false and when it throws, since Guarded
        // reports the exception and returns. In either case the pane and the recent list are left
        // alone, and only the refresh below runs.
        Guarded([&] { replaced = doc->New(); });
        if (replaced)
            DocumentReplaced(previous, true);
    }
    FollowDocumentDirectory();
    UpdateCaption();
    UpdateTransportControls();
    UpdateEditControls();
}

void TMainForm::FileOpen()
{
    if (PFDocument* doc = Document()) {
        const std::optional<std::string> previous = doc->GetPath();
        bool replaced = false;
        // Both conditions must hold: a dialog the user cancelled counts as nothing replaced, even
        // if OpenWithDialog returned true. Otherwise the pane would be rebuilt and the still open
        // document listed as a recent one.
        Guarded([&] { replaced = doc->OpenWithDialog() && !docDialogs_->OpenCancelled(); });
        if (replaced)
            DocumentReplaced(previous, true);
    }
    FollowDocumentDirectory();
    // Saving before the dialog may have given the document a name.
    UpdateCaption();
    UpdateEditControls();
    UpdateTransportControls();
}

void TMainForm::ReopenDocument(const QString& path)
{
    // Converts the text to the bytes the file system uses, so that both overloads run through the
    // one below.
    ReopenDocument(QFile::encodeName(path).toStdString());
}

void TMainForm::ReopenDocument(const std::string& path)
{
    if (PFDocument* doc = Document()) {
        const std::optional<std::string> previous = doc->GetPath();
        SetLastDocumentDirectory(pf::PathText(path));
        // The document's soundfiles are looked for beside it while it is read.
        SetDocumentDirectory(path);
        bool replaced = false;
        Guarded([&] { replaced = doc->Open(path); });
        if (replaced)
            DocumentReplaced(previous, true);
    }
    // The search place was moved to the requested file before reading. If Open failed or returned
    // false, this moves it back to the document that stayed open.
    FollowDocumentDirectory();
    UpdateEditControls();
    UpdateCaption();
    UpdateTransportControls();
}

void TMainForm::FileRevert()
{
    if (PFDocument* doc = Document()) {
        bool replaced = false;
        // The document keeps its place in the file list when it is read again, so DocumentReplaced
        // gets no previous path and is told to add nothing.
        Guarded([&] { replaced = doc->Revert(); });
        if (replaced)
            DocumentReplaced(std::nullopt, false);
    }
    FollowDocumentDirectory();
    UpdateEditControls();
    UpdateTransportControls();
    // A file read again only in part leaves the document untitled.
    UpdateCaption();
}

void TMainForm::FileSave()
{
    if (PFDocument* doc = Document())
        Guarded([&] { doc->Save(); });
    // Saving an untitled document names it.
    FollowDocumentDirectory();
    UpdateCaption();
}

void TMainForm::FileSaveAs()
{
    if (PFDocument* doc = Document())
        Guarded([&] { doc->SaveAs(); });
    FollowDocumentDirectory();
    UpdateCaption();
}

void TMainForm::FileExportAsWave()
{
    if (!services_.exportWave)
        return;
    // Audio stops for the export (the hourglass shows while the devices close) and comes back
    // after it as it was.
    const bool wasOn = engine_.IsAudioEnabled();
    // The state was noted before switching off, because afterwards the engine can no longer tell
    // whether audio has to come back.
    if (wasOn)
        SwitchAudio(false);
    // Guarded returns even when the export throws, so the steps below, which restore the play
    // cursor and audio, run after a failed export as well.
    Guarded([&] { services_.exportWave->Run(this); });
    // The export moved the song clock and set it back: what was stored before it is old, and the
    // ruler's marker goes where the time display shows the song (a stopped song at its start).
    engine_.MarkTransportChange();
    if (PFDocument* doc = Document(); doc && services_.automation)
        services_.automation->SetPlayPosition(doc->SongPosition(), Item("ScrollAutomationWithPlaybackItem")->isChecked());
    if (wasOn)
        EnableAudioCommand();
    UpdateTransportControls();
}

void TMainForm::FileExit()
{
    // Goes through closeEvent like the window's own close button, so a modified document can still
    // ask to be saved and Cancel keeps the program open.
    close();
}

// ---------------------------------------------------------------------------------------------
// Edit

bool TMainForm::PatcherFocused() const
{
    // Exact identity is required: a control that merely sits inside the pane does not count, and
    // the Edit commands then treat it as a possible text control.
    return QApplication::focusWidget() == PatcherPanel();
}

// True while boxes are dragged, a line is being drawn or a selection rectangle is open. Commands
// that add or delete boxes or change the selection ask this first; Copy does not, as it only reads
// the selection.
bool TMainForm::PatcherGestureUnderWay() const
{
    const KSPatcherPanel* pane = PatcherPanel();
    return pane->DraggingNodes() || pane->Connecting() || pane->RubberBanding();
}

void TMainForm::UpdateEditControls()
{
    QWidget* focus = QApplication::focusWidget();
    const bool patcher = focus != nullptr && focus == PatcherPanel();
    // With the patcher focused the target gets null, so the pane is not mistaken for a text
    // control and Undo stays off there.
    pf::EditTarget target(patcher ? nullptr : focus);
    bool cut = false;
    bool copy = false;
    bool paste = false;
    bool clear = false;
    // Cut and Copy need a selected box and the clipboard service, while Clear also accepts lines.
    // With one line and no box selected, nodes is false: Cut and Copy are off, Clear is on.
    if (patcher) {
        const KSPatcherPanel* pane = PatcherPanel();
        const bool nodes = pane->SelectedNodeCount() > 0;
        copy = nodes && services_.clipboard;
        cut = copy;
        clear = nodes || pane->SelectedConnectionCount() > 0;
        paste = services_.clipboard && services_.clipboard->HasContraptions();
    } else if (target.Valid()) {
        const bool selection = target.HasSelection();
        const bool writable = !target.ReadOnly();
        copy = selection;
        cut = selection && writable;
        clear = cut;
        // The system clipboard is asked only for a writable control, so a read-only field offers
        // Copy but not Paste. The pointer may be null and is tested before hasText.
        const QMimeData* data = writable ? QGuiApplication::clipboard()->mimeData() : nullptr;
        paste = data && data->hasText();
    }
    Item("UndoItem")->setEnabled(target.Valid() && target.CanUndo());
    Item("RedoItem")->setEnabled(false);
    Item("CutItem")->setEnabled(cut);
    Item("CopyItem")->setEnabled(copy);
    Item("PasteItem")->setEnabled(paste);
    Item("ClearItem")->setEnabled(clear);
    Item("SelectAllItem")->setEnabled(patcher || target.Valid());
    cutButton_->setEnabled(cut);
    copyButton_->setEnabled(copy);
    pasteButton_->setEnabled(paste);
}

void TMainForm::EditUndo()
{
    // Undo serves text controls only; with the patcher focused the command does no more than
    // refresh the Edit items.
    if (!PatcherFocused()) {
        pf::EditTarget target(QApplication::focusWidget());
        if (target.CanUndo())
            target.Undo();
    }
    UpdateEditControls();
}

void TMainForm::EditRedo()
{
    UpdateEditControls();
}

void TMainForm::EditCut()
{
    PFDocument* doc = Document();
    if (PatcherFocused()) {
        if (doc && services_.clipboard && !PatcherGestureUnderWay() && PatcherPanel()->SelectedNodeCount() > 0) {
            // What could not be put on the clipboard, or would not paste back, is not deleted.
            bool copied = false;
            // The contraptions go to the clipboard first and the boxes are deleted afterwards,
            // through the pane's handlers that also remove them from the document. If Cut throws,
            // copied stays false and the selection survives.
            Guarded([&] { copied = services_.clipboard->Cut(*doc, SelectedContraptions()); });
            if (copied)
                PatcherPanel()->DeleteSelected();
        }
    } else {
        pf::EditTarget(QApplication::focusWidget()).Cut();
    }
    UpdateEditControls();
}

void TMainForm::EditCopy()
{
    PFDocument* doc = Document();
    if (PatcherFocused()) {
        if (doc && services_.clipboard && PatcherPanel()->SelectedNodeCount() > 0)
            Guarded([&] { services_.clipboard->Copy(*doc, SelectedContraptions()); });
    } else {
        pf::EditTarget(QApplication::focusWidget()).Copy();
    }
    UpdateEditControls();
}

void TMainForm::EditPaste()
{
    if (PatcherFocused()) {
        // No point is given, so the clipboard service chooses the place; the popup's Paste passes
        // the right-click point instead.
        PasteContraptions(std::nullopt);
    } else {
        pf::EditTarget(QApplication::focusWidget()).Paste();
    }
    UpdateEditControls();
}

void TMainForm::EditClear()
{
    if (PatcherFocused()) {
        // Not while a gesture holds boxes that would go.
        if (!PatcherGestureUnderWay()) {
            PatcherPanel()->DeleteSelected();
            // Deleting a box already updates the routing in PatcherPanelDeleteNode, but the
            // handler for a deleted line does not. This call covers a selection made of lines
            // alone.
            UpdateDeviceRouting();
        }
    } else {
        pf::EditTarget(QApplication::focusWidget()).Clear();
    }
    UpdateEditControls();
}

void TMainForm::EditSelectAll()
{
    if (PatcherFocused()) {
        if (!PatcherGestureUnderWay())
            PatcherPanel()->SelectAll();
    } else {
        pf::EditTarget(QApplication::focusWidget()).SelectAll();
    }
    UpdateEditControls();
}

void TMainForm::HelpTopics()
{
    if (services_.help)
        Guarded([&] { services_.help->ShowContents(); });
}

// ---------------------------------------------------------------------------------------------
// The patcher pane

void TMainForm::BuildPatcherPopups()
{
    patcherObjectPopup_ = new QMenu(this);
    patcherObjectPopup_->setObjectName("PatcherObjectPopup");
    QAction* edit = AddItem(patcherObjectPopup_, "PatcherEditItem", "Edit");
    patcherObjectPopup_->setDefaultAction(edit);
    // Items start disabled here and are set anew by PatcherPanelMouseDown at each right press,
    // according to the selection and the services present.
    edit->setEnabled(false);
    connect(edit, &QAction::triggered, this, [this] { PatcherEdit(); });
    QAction* help = AddItem(patcherObjectPopup_, "PatcherHelpItem", "Help");
    help->setEnabled(false);
    connect(help, &QAction::triggered, this, [this] { PatcherHelp(); });
    patcherObjectPopup_->addSeparator();
    // Cut and Copy run the Edit menu's commands, which act on whatever has the focus. Delete and
    // the other popup's Paste go straight to the patcher pane.
    connect(AddItem(patcherObjectPopup_, "PatcherCutItem", "Cut"), &QAction::triggered, this, [this] { EditCut(); });
    connect(AddItem(patcherObjectPopup_, "PatcherCopyItem", "Copy"), &QAction::triggered, this,
            [this] { EditCopy(); });
    patcherObjectPopup_->addSeparator();
    connect(AddItem(patcherObjectPopup_, "PatcherDeleteItem", "Delete"), &QAction::triggered, this,
            [this] { PatcherDelete(); });

    patcherNoObjectPopup_ = new QMenu(this);
    patcherNoObjectPopup_->setObjectName("PatcherNoObjectPopup");
    QAction* paste = AddItem(patcherNoObjectPopup_, "PatcherPasteItem", "Paste");
    paste->setEnabled(false);
    connect(paste, &QAction::triggered, this, [this] { PatcherPaste(); });
    patcherNoObjectPopup_->addSeparator();
    newMenu_ = patcherNoObjectPopup_->addMenu(QStringLiteral("New"));
    // The submenu and the action that opens it carry separate object names, so each can be found
    // by its own.
    newMenu_->setObjectName("NewMenu");
    newMenu_->menuAction()->setObjectName("PatcherNewItem");

    KSPatcherPanel* pane = PatcherPanel();
    pane->SetPopupMenu(patcherNoObjectPopup_);
    // The mouse handlers are set once, here. They are not among those that AttachPatcherHandlers
    // sets and DetachPatcherHandlers removes, so rebuilding the pane leaves them in place.
    pane->OnMouseDown = [this](QWidget*, pf::MouseButton button, pf::ShiftState, int x, int y) {
        if (button == pf::MouseButton::Right)
            PatcherPanelMouseDown(x, y);
    };
    pane->OnClick = [this](QWidget*) { UpdateEditControls(); };
    pane->OnDblClick = [this](QWidget*) { PatcherPanelDblClick(); };
}

void TMainForm::AttachPatcherHandlers()
{
    KSPatcherPanel* pane = PatcherPanel();
    pane->OnCreateConnection = [this](KSPatcherPanel*, KSPatcherConnection* c, bool& abort) {
        PatcherPanelCreateConnection(c, abort);
    };
    // The flag that could refuse the deletion is ignored: a line may always be removed.
    pane->OnDeleteConnection = [this](KSPatcherPanel*, KSPatcherConnection* c, bool&) {
        PatcherPanelDeleteConnection(c);
    };
    pane->OnDeleteNode = [this](KSPatcherPanel*, KSPatcherNode* n) { PatcherPanelDeleteNode(n); };
    pane->OnMoveNode = [this](KSPatcherPanel*, KSPatcherNode* n) { PatcherPanelMoveNode(n); };
}

// Without these handlers, creating and deleting in the pane no longer edits the document. This is
// needed whenever the pane is emptied or redrawn by the program rather than by the user.
void TMainForm::DetachPatcherHandlers()
{
    KSPatcherPanel* pane = PatcherPanel();
    pane->OnCreateConnection = nullptr;
    pane->OnDeleteConnection = nullptr;
    pane->OnDeleteNode = nullptr;
}

void TMainForm::ClearPatcherPane()
{
    KSPatcherPanel* pane = PatcherPanel();
    // The handlers are saved and put back as found instead of being attached anew, so a pane whose
    // handlers were already off still has none afterwards.
    auto create = pane->OnCreateConnection;
    auto remove = pane->OnDeleteConnection;
    auto node = pane->OnDeleteNode;
    DetachPatcherHandlers();
    pane->Clear();
    pane->OnCreateConnection = create;
    pane->OnDeleteConnection = remove;
    pane->OnDeleteNode = node;
}

// Called for a line that is about to be added; setting abort makes the pane drop it. The tests run
// left to right, so Connect is reached only with a document and a contraption at both ends.
void TMainForm::PatcherPanelCreateConnection(KSPatcherConnection* connection, bool& abort)
{
    PFDocument* doc = Document();
    PFContraption* source = ContraptionOf(connection->Source());
    PFContraption* destination = ContraptionOf(connection->Destination());
    // A line the graph does not take is not drawn: the pane shows the patch as it is.
    if (!doc || !source || !destination ||
        !doc->Connect(*source, connection->Outlet(), *destination, connection->Inlet()))
        abort = true;
}

// Both ends are looked up through the line's boxes, so the boxes and their contraptions must still
// exist when the pane calls this.
void TMainForm::PatcherPanelDeleteConnection(KSPatcherConnection* connection)
{
    PFDocument* doc = Document();
    PFContraption* source = ContraptionOf(connection->Source());
    PFContraption* destination = ContraptionOf(connection->Destination());
    if (doc && source && destination)
        doc->Disconnect(*source, connection->Outlet(), *destination, connection->Inlet());
    UpdateEditControls();
}

void TMainForm::PatcherPanelDeleteNode(KSPatcherNode* node)
{
    PFDocument* doc = Document();
    PFContraption* contraption = ContraptionOf(node);
    if (!doc || !contraption)
        return;
    {
        // One lock spans both steps, so no other holder of it finds automation channels for a
        // contraption that is gone. The channels must go first, while the contraption can still be
        // referred to. The lock is released before the window is refreshed.
        SGLock lock(doc->GraphLock());
        if (services_.automation)
            services_.automation->RemoveContraptionChannels(*contraption);
        doc->DeleteContraption(contraption);
    }
    doc->SetModified();
    UpdateDeviceRouting();
    UpdateTransportControls();
    UpdateEditControls();
}

void TMainForm::PatcherPanelMoveNode(KSPatcherNode* node)
{
    PFContraption* contraption = ContraptionOf(node);
    if (!contraption)
        return;
    // The place is stored in content coordinates, which do not depend on how far the pane is
    // scrolled at the moment.
    const QPoint at = PatcherPanel()->ContentPosition(node);
    contraption->SetPatcherPosition(at.x(), at.y());
    MarkModified();
}

void TMainForm::PatcherPanelDblClick()
{
    PatcherEdit();
}

void TMainForm::PatcherPanelMouseDown(int x, int y)
{
    popupPoint_ = QPoint(x, y);
    KSPatcherPanel* pane = PatcherPanel();
    PFDocument* doc = Document();
    // Boxes take precedence over lines: a selection holding both gets the full object menu. Edit
    // is offered as soon as one selected contraption has a form, and PatcherEdit passes over those
    // without.
    if (pane->SelectedNodeCount() > 0) {
        pane->SetPopupMenu(patcherObjectPopup_);
        bool anyForm = false;
        for (int i = 0; i < pane->SelectedNodeCount(); ++i) {
            const PFContraption* c = ContraptionOf(pane->SelectedNodes(i));
            anyForm = anyForm || (c && c->HasForm());
        }
        Item("PatcherEditItem")->setEnabled(anyForm);
        Item("PatcherCopyItem")->setEnabled(services_.clipboard != nullptr);
        Item("PatcherCutItem")->setEnabled(services_.clipboard != nullptr);
        Item("PatcherHelpItem")->setEnabled(services_.help != nullptr);
    } else if (pane->SelectedConnectionCount() > 0) {
        pane->SetPopupMenu(patcherObjectPopup_);
        // With only lines selected, Delete is the one command of this menu that applies.
        for (const char* name : {"PatcherEditItem", "PatcherCopyItem", "PatcherCutItem", "PatcherHelpItem"})
            Item(name)->setEnabled(false);
    } else {
        pane->SetPopupMenu(patcherNoObjectPopup_);
        Item("PatcherPasteItem")->setEnabled(services_.clipboard && services_.clipboard->HasContraptions());
        // Every contraption item, a unique type already in use greyed.
        std::vector<QMenu*> menus{newMenu_};
        // Walks the New menu and its submenus with a list of menus still to visit. An item's data
        // is the maker index; entries without data are left as they are, and without a document
        // every maker item is disabled.
        while (!menus.empty()) {
            QMenu* menu = menus.back();
            menus.pop_back();
            for (QAction* a : menu->actions()) {
                if (a->menu())
                    menus.push_back(a->menu());
                else if (a->data().isValid())
                    a->setEnabled(doc && doc->MakerCanCreate(a->data().toInt()));
            }
        }
    }
}

void TMainForm::PatcherEdit()
{
    KSPatcherPanel* pane = PatcherPanel();
    // Showing a window may change the selection's order: take the contraptions first.
    std::vector<PFContraption*> selected;
    for (int i = 0; i < pane->SelectedNodeCount(); ++i) {
        if (PFContraption* c = ContraptionOf(pane->SelectedNodes(i)))
            selected.push_back(c);
    }
    for (PFContraption* c : selected) {
        // Each form is shown under its own guard, so one that fails is reported and the remaining
        // ones still open.
        if (c->HasForm())
            Guarded([&] { c->ShowForm(); });
    }
}

void TMainForm::PatcherHelp()
{
    KSPatcherPanel* pane = PatcherPanel();
    if (pane->SelectedNodeCount() > 0) {
        if (PFContraption* c = ContraptionOf(pane->SelectedNodes(0)))
            Guarded([&] { c->ShowHelp(); });
    }
}

void TMainForm::PatcherDelete()
{
    if (!PatcherGestureUnderWay())
        PatcherPanel()->DeleteSelected();
    UpdateDeviceRouting();
    UpdateTransportControls();
    UpdateEditControls();
}

void TMainForm::PatcherPaste()
{
    // The pasted group lands at the right-click point.
    PasteContraptions(popupPoint_);
    UpdateEditControls();
}

// Places are read from the boxes as they stand in the pane, in selection order. A box without a
// contraption is left out.
std::vector<pf::SelectedContraption> TMainForm::SelectedContraptions() const
{
    const KSPatcherPanel* pane = PatcherPanel();
    std::vector<pf::SelectedContraption> selection;
    for (int i = 0; i < pane->SelectedNodeCount(); ++i) {
        const KSPatcherNode* node = pane->SelectedNodes(i);
        if (PFContraption* c = ContraptionOf(node)) {
            const QPoint at = pane->ContentPosition(node);
            selection.push_back({c, {at.x(), at.y()}});
        }
    }
    return selection;
}

void TMainForm::PasteContraptions(const std::optional<QPoint>& at)
{
    PFDocument* doc = Document();
    if (!doc || !services_.clipboard || PatcherGestureUnderWay())
        return;
    KSPatcherPanel* pane = PatcherPanel();
    // Content coordinates = client coordinates - the scroll offset.
    const QPoint offset = pane->ScrollOffset();
    pf::PastedContraptions pasted;
    Guarded([&] {
        // With a scroll offset of (-100, -40), a click at (30, 20) becomes content point (130,
        // 60). If pasting throws, pasted stays empty and the function returns before touching the
        // pane.
        pasted = at ? services_.clipboard->PasteAt(*doc, {at->x() - offset.x(), at->y() - offset.y()})
                    : services_.clipboard->Paste(*doc);
    });
    if (pasted.contraptions.empty())
        return;
    std::vector<KSPatcherNode*> nodes;
    for (PFContraption* c : pasted.contraptions) {
        int left = 0;
        int top = 0;
        c->GetPatcherPosition(left, top);
        // The stored place is in content coordinates and AddContraptionNode takes client ones, so
        // the offset is added back: (130, 60) with offset (-100, -40) gives (30, 20).
        nodes.push_back(AddContraptionNode(*c, QPoint(left, top) + offset));
    }
    for (const pf::PastedContraptions::Connection& k : pasted.connections) {
        // Each contraption learned its box from AddContraptionNode in the loop above, so lines can
        // be drawn only after all pasted boxes exist.
        auto* from = static_cast<KSPatcherNode*>(k.source->PatcherNode());
        auto* to = static_cast<KSPatcherNode*>(k.destination->PatcherNode());
        if (from && to)
            pane->AddConnection(from, k.outlet, to, k.inlet);
    }
    // The pasted group replaces the old selection, so the next command acts on what was just
    // pasted. Refreshing the Edit items is left to the callers.
    pane->ClearSelection();
    for (KSPatcherNode* node : nodes)
        pane->AddToSelection(node);
    pane->UpdateExtent();
    UpdateDeviceRouting();
    UpdateTransportControls();
}

bool TMainForm::AddContraptionFromMenu(int makerIndex)
{
    PFDocument* doc = Document();
    if (!doc)
        return false;
    PFContraption* contraption = nullptr;
    // The pointer stays null when the maker refuses and also when it throws; either way no box is
    // drawn and false is returned.
    Guarded([&] { contraption = doc->CreateContraptionByIndex(makerIndex); });
    if (!contraption)
        return false;
    AddContraptionNode(*contraption, popupPoint_);
    PatcherPanel()->UpdateExtent();
    UpdateDeviceRouting();
    UpdateTransportControls();
    UpdateEditControls();
    return true;
}

KSPatcherNode* TMainForm::AddContraptionNode(PFContraption& contraption, QPoint at)
{
    KSPatcherPanel* pane = PatcherPanel();
    // The contraption's address goes into the box, where ContraptionOf finds it; SetPatcherNode
    // below stores the way back. Pasting and rebuilding rely on that second link to find the boxes
    // a line joins.
    KSPatcherNode* node = pane->AddNode(at.x(), at.y(), NodeCaption(contraption), contraption.InletCount(),
                                        contraption.OutletCount(), &contraption);
    contraption.SetPatcherNode(node);
    // The given point is in client coordinates, so the content place is read back from the pane
    // rather than stored as passed in.
    const QPoint content = pane->ContentPosition(node);
    contraption.SetPatcherPosition(content.x(), content.y());
    return node;
}

void TMainForm::RebuildPatcherFromDocument()
{
    ++rebuildCount_;
    PFDocument* doc = Document();
    // Automation channels are dropped before the boxes go and built again at the very end, once
    // the pane shows the document's contraptions.
    if (services_.automation)
        services_.automation->RemoveAllChannels();
    setUpdatesEnabled(false);
    KSPatcherPanel* pane = PatcherPanel();
    // With the handlers on, emptying the pane would delete the contraptions from the document, and
    // every line drawn below would be connected a second time.
    DetachPatcherHandlers();
    pane->Clear();
    // Without a document the count is zero, so the pane simply ends up empty.
    const int count = doc ? doc->ContraptionCount() : 0;
    for (int i = 0; i < count; ++i) {
        PFContraption* c = doc->GetContraption(i);
        int left = 0;
        int top = 0;
        c->GetPatcherPosition(left, top);
        // AddNode is called directly, not through AddContraptionNode, which would write the place
        // back into the contraption; here the document is only read.
        c->SetPatcherNode(pane->AddNode(left, top, NodeCaption(*c), c->InletCount(), c->OutletCount(), c));
    }
    // A second pass, because a line needs both of its boxes and the source may come later in the
    // document than the destination.
    for (int i = 0; i < count; ++i) {
        PFContraption* destination = doc->GetContraption(i);
        auto* to = static_cast<KSPatcherNode*>(destination->PatcherNode());
        int inlet = 0;
        int outlet = 0;
        PFContraption* source = nullptr;
        // Here k counts the destination's incoming connections, not its inlets; the call fills in
        // inlet, source and outlet and returns false past the last one.
        for (int k = 0; destination->GetInputConnection(k, inlet, source, outlet); ++k) {
            auto* from = source ? static_cast<KSPatcherNode*>(source->PatcherNode()) : nullptr;
            // Numbers start at zero: a box with 2 outlets accepts outlet 0 or 1, and a connection
            // from outlet 2 is not drawn. The document keeps such a connection.
            if (from && to && outlet >= 0 && outlet < from->OutletCount() && inlet >= 0 && inlet < to->InletCount())
                pane->AddConnection(from, outlet, to, inlet);
        }
    }
    pane->ClearSelection();
    // Only now, with the last line drawn, may changes in the pane count as the user's edits again.
    AttachPatcherHandlers();
    pane->UpdateExtent();
    setUpdatesEnabled(true);
    if (services_.automation)
        services_.automation->RebuildChannels();
}
