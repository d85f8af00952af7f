// The main window's panes and the notes window: showing, hiding and placing them. Which panes are
// shown, their sizes and the notes belong to the document, so the user's changes mark it modified.

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>

#include "app/ContentArea.h"
#include "app/TMainForm.h"
#include "app/TNotesForm.h"
#include "controls/TPatternedScrollBox.h"
#include "toolbars/ToolbarButton.h"

namespace {

// The values index kPaneItems, viewButtons_ and the array in SyncPaneControls, and are the numbers
// the View menu and views toolbar pass to TogglePane. Change the order in all of them together.
enum Pane { kPatcher = 0, kProperties = 1, kAutomation = 2, kNotes = 3 };

const char* const kPaneItems[] = {"PatcherPaneItem", "PropertiesPaneItem", "AutomationPaneItem", "NotesWindowItem"};

} // namespace

bool TMainForm::IsPatcherPaneVisible() const
{
    return content_->Layout().PatcherVisible();
}

bool TMainForm::IsPropertiesPaneVisible() const
{
    return content_->Layout().PropertiesVisible();
}

bool TMainForm::IsAutomationPaneVisible() const
{
    return content_->Layout().AutomationVisible();
}

bool TMainForm::IsNotesWindowVisible() const
{
    return notes_->isVisible();
}

// Asking for the present state returns early, so the layout is not applied again. These setters do
// not mark the document modified; only TogglePane does.
void TMainForm::SetPatcherPaneVisible(bool visible)
{
    if (visible == IsPatcherPaneVisible())
        return;
    visible ? ShowPatcherPane() : HidePatcherPane();
}

void TMainForm::SetPropertiesPaneVisible(bool visible)
{
    if (visible == IsPropertiesPaneVisible())
        return;
    visible ? ShowPropertiesPane() : HidePropertiesPane();
}

void TMainForm::SetAutomationPaneVisible(bool visible)
{
    if (visible == IsAutomationPaneVisible())
        return;
    visible ? ShowAutomationPane() : HideAutomationPane();
}

void TMainForm::SetNotesWindowVisible(bool visible)
{
    if (visible == IsNotesWindowVisible())
        return;
    visible ? ShowNotesWindow() : HideNotesWindow();
}

// The order is the same for each docked pane: change the layout, apply it to the widgets, then
// sync the controls, which read their state back from that layout.
void TMainForm::ShowPatcherPane()
{
    content_->Layout().ShowPatcher();
    content_->Apply();
    SyncPaneControls();
}

void TMainForm::HidePatcherPane()
{
    content_->Layout().HidePatcher();
    content_->Apply();
    SyncPaneControls();
}

void TMainForm::ShowPropertiesPane()
{
    content_->Layout().ShowProperties();
    content_->Apply();
    SyncPaneControls();
}

void TMainForm::HidePropertiesPane()
{
    content_->Layout().HideProperties();
    content_->Apply();
    SyncPaneControls();
}

void TMainForm::ShowAutomationPane()
{
    content_->Layout().ShowAutomation();
    content_->Apply();
    SyncPaneControls();
}

void TMainForm::HideAutomationPane()
{
    content_->Layout().HideAutomation();
    content_->Apply();
    SyncPaneControls();
}

// The notes are a separate window outside the pane layout, so they are placed on the screen here
// and need no Apply.
void TMainForm::ShowNotesWindow()
{
    // Falls back to the primary screen, and with no screen at all to a 1024 by 768 area.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Beside the top-right corner of the properties pane's client area.
    const QWidget* client = PropertiesScrollBox()->viewport();
    // A client area 300 wide whose left edge is at screen x 100 gives an anchor at x 400.
    const QPoint anchor = client->mapToGlobal(QPoint(client->width(), 0));
    const QRect place = PlaceNotesWindow(notes_->Place(), notes_->size(), anchor, area);
    // Placed before show(), so the window does not appear elsewhere first and then jump.
    notes_->SetBounds(place.topLeft(), place.size());
    notes_->show();
    SyncPaneControls();
}

void TMainForm::HideNotesWindow()
{
    notes_->hide();
    SyncPaneControls();
}

void TMainForm::SyncPaneControls()
{
    const bool visible[] = {IsPatcherPaneVisible(), IsPropertiesPaneVisible(), IsAutomationPaneVisible(),
                            IsNotesWindowVisible()};
    for (int i = 0; i < 4; ++i) {
        viewButtons_[static_cast<std::size_t>(i)]->SetDown(visible[i]);
        // The check copies the button's resulting state, which keeps the two controls in
        // agreement. setChecked does not emit triggered, so TogglePane is not called again.
        Item(kPaneItems[i])->setChecked(viewButtons_[static_cast<std::size_t>(i)]->Down());
    }
}

void TMainForm::TogglePane(int pane)
{
    switch (pane) {
    case kPatcher:
        SetPatcherPaneVisible(!IsPatcherPaneVisible());
        break;
    case kProperties:
        SetPropertiesPaneVisible(!IsPropertiesPaneVisible());
        break;
    case kAutomation:
        SetAutomationPaneVisible(!IsAutomationPaneVisible());
        break;
    case kNotes:
        SetNotesWindowVisible(!IsNotesWindowVisible());
        break;
    default:
        // An unknown number leaves before the sync and before the document is marked modified.
        return;
    }
    // A click on a menu item or a button changes its state by itself; the pane's state decides.
    SyncPaneControls();
    MarkModified();
}
