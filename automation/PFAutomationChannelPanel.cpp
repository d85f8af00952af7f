/*
 * Builds one automation lane: a header strip with mute and record buttons, and beside it a
 * breakpoint editor that works directly on the controller's own record list. Create picks the
 * panel type from the controller's kind, and the KindPanel constructor seeds an empty list, binds
 * the editor and passes it to InstallEditor for the common wiring. From then on editor events
 * reach the automation form and the document through callbacks. The records and the controller's
 * mode are shared with other users of the document, so access here takes the document's graph
 * lock. The time window can be set only after InstallEditor has run.
 */
#include "automation/PFAutomationChannelPanel.h"

#include <limits>
#include <type_traits>

#include <QMouseEvent>
#include <QWheelEvent>

#include "automation/TAutomationForm.h"
#include "controls/KSBoolBreakpointEdit.h"
#include "controls/KSBreakpointEdit.h"
#include "controls/KSPresetBreakpointEdit.h"
#include "controls/KSRangeBreakpointEdit.h"
#include "patch/PFContraption.h"
#include "patch/PFDocument.h"
#include "patch/PFPropertyController.h"
#include "patch/PFPropertyControllerTable.h"
#include "platform/SGMutex.h"
#include "signal/SGProperty.h"
#include "signal/SGPropertyTable.h"
#include "toolbars/ToolbarButton.h"

namespace {

// The header strip: its mouse events go to the window's panel drags, in the coordinates of the
// scroll box's contents.
class ChannelHeader : public QWidget {
public:
    ChannelHeader(TAutomationForm& form, QWidget* parent) : QWidget(parent), form_(form)
    {
        // Without tracking, Qt delivers moves only while a button is held; the form gets to see
        // plain hovering over the header too.
        setMouseTracking(true);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, pf::ColorOf(pf::SysColor::BtnFace));
        setPalette(p);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override { form_.CurvesMouseDown(e->button(), e->modifiers(), Map(e)); }
    void mouseMoveEvent(QMouseEvent* e) override { form_.CurvesMouseMove(e->modifiers(), Map(e)); }
    void mouseReleaseEvent(QMouseEvent* e) override { form_.CurvesMouseUp(e->button(), e->modifiers(), Map(e)); }

private:
    // QWidget::mapTo needs the target to be an ancestor of this widget, so the panel must sit
    // somewhere inside the form's CurvesClient.
    QPoint Map(QMouseEvent* e) const { return mapTo(form_.CurvesClient(), e->position().toPoint()); }
    TAutomationForm& form_;
};

// The record list of each controller kind, and how its editor is bound to it.
PFDoubleBreakpointList& ListOf(PFDoublePropertyController& c) { return c.Breakpoints(); }
PFRangeBreakpointList& ListOf(PFRangePropertyController& c) { return c.Breakpoints(); }
PFPresetTimepointList& ListOf(PFPresetPropertyController& c) { return c.Timepoints(); }
PFBoolTimepointList& ListOf(PFBoolPropertyController& c) { return c.Timepoints(); }
// The editors receive the address of the controller's list, so the controller and its list must
// outlive the editor's use of them.
void Bind(KSBreakpointEdit& e, PFDoubleBreakpointList& l) { e.SetBreakpoints(&l); }
void Bind(KSRangeBreakpointEdit& e, PFRangeBreakpointList& l) { e.SetBreakpoints(&l); }
void Bind(KSPresetBreakpointEdit& e, PFPresetTimepointList& l) { e.SetTimepoints(&l); }
void Bind(KSBoolBreakpointEdit& e, PFBoolTimepointList& l) { e.SetTimepoints(&l); }
// The record whose time the ruler shows while it is dragged.
int DraggedRecord(const KSBreakpointEdit& e) { return e.ActiveHandle(); }
// The editors name the dragged record differently; these overloads give DragTime one way to ask. A
// negative index is treated there as no drag.
int DraggedRecord(const KSRangeBreakpointEdit& e) { return e.ActiveHandle(); }
int DraggedRecord(const KSPresetBreakpointEdit& e) { return e.DragIndex(); }
int DraggedRecord(const KSBoolBreakpointEdit& e) { return e.DragIndex(); }

// A panel of one kind: the value and range panels show the property's range, the preset and
// bool panels a fixed 1..20 that their editors do not use.
template <class Kind, class Edit>
class KindPanel final : public PFAutomationChannelPanel {
public:
    // The order matters: the list gets its first record before the editor is bound to it, and
    // InstallEditor needs the finished editor. The base constructor cannot do this work, because
    // the editor type and the list type are known only here.
    KindPanel(TAutomationForm& form, PFDocument& document, Kind& c, QWidget* parent)
        : PFAutomationChannelPanel(form, document, c, parent), controller_(c)
    {
        AddFirstBreakpoint();
        edit_ = new Edit(this);
        Bind(*edit_, ListOf(c));
        // Resolved at compile time, since the callback is used only with the preset editor. Bit i
        // stands for preset i, so stored presets 0 and 3 give the mask 1 + 8 = 9. Without a
        // contraption the mask stays 0.
        if constexpr (std::is_same_v<Edit, KSPresetBreakpointEdit>) {
            edit_->OnGetStoredPresets = [this](unsigned& mask) {
                mask = 0;
                if (PFContraption* contraption = Contraption())
                    for (int i = 0; i < 20; ++i)
                        if (contraption->IsPresetStored(i))
                            mask |= 1u << i;
            };
        }
        const SGPropertyInfo* info = c.PropertyInfo();
        const bool ranged = std::is_same_v<Edit, KSBreakpointEdit> || std::is_same_v<Edit, KSRangeBreakpointEdit>;
        // The property's range applies only if the editor is a value or range editor and the
        // controller has property information; otherwise the limits are 1 and 20.
        InstallEditor(edit_, AutomationChannelCaption(c), ranged && info ? info->Minimum() : 1.0,
                      ranged && info ? info->Maximum() : 20.0);
    }
    double LastBreakpointTime() const override
    {
        // The lock is held across the empty test and the read of the last record, so the list
        // cannot shrink in between under another holder of the lock. An empty list gives 0.
        SGLock lock(Document().GraphLock());
        const auto& list = ListOf(controller_);
        return list.Empty() ? 0.0 : list.Back().time;
    }
    double DragTime() const override
    {
        SGLock lock(Document().GraphLock());
        const int i = DraggedRecord(*edit_);
        const auto& list = ListOf(controller_);
        // The index comes from the editor, the record from the controller's list, so it is checked
        // against the current count before use. With 3 records, index 2 gives a time, while -1 or
        // 3 gives 0.
        return i >= 0 && i < list.Count() ? list[i].time : 0.0;
    }

private:
    Kind& controller_;
    Edit* edit_ = nullptr;
};

using PFValueAutomationChannelPanel = KindPanel<PFDoublePropertyController, KSBreakpointEdit>;
using PFRangeAutomationChannelPanel = KindPanel<PFRangePropertyController, KSRangeBreakpointEdit>;
using PFPresetAutomationChannelPanel = KindPanel<PFPresetPropertyController, KSPresetBreakpointEdit>;
using PFBoolAutomationChannelPanel = KindPanel<PFBoolPropertyController, KSBoolBreakpointEdit>;

} // namespace

// Joins the contraption's name and the property's name with a dot, as in "Name.Property". A
// controller without property information gets ".Preset" instead, and a host that is not a
// contraption leaves the part before the dot empty.
QString AutomationChannelCaption(const PFPropertyController& controller)
{
    QString name;
    if (auto* contraption = dynamic_cast<PFContraption*>(&controller.Table()->Host()))
        name = QString::fromStdString(contraption->Name());
    if (const SGPropertyInfo* info = controller.PropertyInfo())
        return name + "." + QString::fromStdString(info->Name());
    return name + ".Preset";
}

// The result belongs to the Qt parent when one is given. A controller of none of the four kinds
// yields null, which the caller has to expect.
PFAutomationChannelPanel* PFAutomationChannelPanel::Create(TAutomationForm& form, PFDocument& document,
                                                           PFPropertyController& controller, QWidget* parent)
{
    if (auto* preset = dynamic_cast<PFPresetPropertyController*>(&controller))
        return new PFPresetAutomationChannelPanel(form, document, *preset, parent);
    if (auto* b = dynamic_cast<PFBoolPropertyController*>(&controller))
        return new PFBoolAutomationChannelPanel(form, document, *b, parent);
    if (auto* d = dynamic_cast<PFDoublePropertyController*>(&controller))
        return new PFValueAutomationChannelPanel(form, document, *d, parent);
    if (auto* r = dynamic_cast<PFRangePropertyController*>(&controller))
        return new PFRangeAutomationChannelPanel(form, document, *r, parent);
    return nullptr;
}

// Makes only the header and its buttons. The derived constructor adds the editor afterwards
// through InstallEditor.
PFAutomationChannelPanel::PFAutomationChannelPanel(TAutomationForm& form, PFDocument& document,
                                                   PFPropertyController& controller, QWidget* parent)
    : QWidget(parent), form_(form), document_(document), controller_(controller)
{
    header_ = new ChannelHeader(form, this);
    header_->setObjectName("HeaderStrip");
    mute_ = new TToolbarButtonKS(header_);
    mute_->setObjectName("MuteButton");
    mute_->SetCaption("M");
    QFont bold = mute_->font();
    bold.setBold(true);
    mute_->setFont(bold);
    // Mute and record have separate groups because both can be down at once, as in the
    // muted-record mode.
    mute_->SetGroupIndex(1);
    mute_->SetAllowAllUp(true);
    mute_->setGeometry(1, 10, 15, 15);
    // One mode value sets both buttons: AutomationMutedRecord presses the two of them,
    // AutomationMuted only this one and AutomationRecord only the other.
    const uint8_t mode = controller.Mode();
    mute_->SetDown(mode == AutomationMuted || mode == AutomationMutedRecord);
    mute_->OnClick = [this](QWidget*) { MuteButtonClick(); };
    record_ = new TToolbarButtonKS(header_);
    record_->setObjectName("RecordButton");
    record_->SetCaption("R");
    record_->SetGroupIndex(2);
    record_->SetAllowAllUp(true);
    record_->setGeometry(1, 26, 15, 15);
    record_->SetDown(mode == AutomationRecord || mode == AutomationMutedRecord);
    record_->OnClick = [this](QWidget*) { RecordButtonClick(); };
    // An explicit hide keeps the button hidden when the panel is shown, because Qt then shows only
    // the children that were not hidden explicitly.
    record_->hide();
}

PFAutomationChannelPanel::~PFAutomationChannelPanel() = default;

// Null when the controller table's host is something other than a contraption; callers must check.
PFContraption* PFAutomationChannelPanel::Contraption() const
{
    return dynamic_cast<PFContraption*>(&controller_.Table()->Host());
}

void PFAutomationChannelPanel::AddFirstBreakpoint()
{
    // One lock spans the test and the insertion, so no record added under the graph lock can slip
    // in between. AddBreakpoint is therefore called with the lock already held.
    SGLock lock(document_.GraphLock());
    bool empty = true;
    if (auto* c = dynamic_cast<PFDoublePropertyController*>(&controller_))
        empty = ListOf(*c).Empty();
    else if (auto* r = dynamic_cast<PFRangePropertyController*>(&controller_))
        empty = ListOf(*r).Empty();
    else if (auto* p = dynamic_cast<PFPresetPropertyController*>(&controller_))
        empty = ListOf(*p).Empty();
    else if (auto* b = dynamic_cast<PFBoolPropertyController*>(&controller_))
        empty = ListOf(*b).Empty();
    if (empty)
        controller_.AddBreakpoint(0.0);
}

void PFAutomationChannelPanel::InstallEditor(KSTimelinePanel* editor, const QString& caption, double low, double high)
{
    editor_ = editor;
    // The limits are kept because each later SetWindows call needs them again along with the new
    // times.
    low_ = low;
    high_ = high;
    editor->setObjectName("Editor");
    editor->SetCaption(caption);
    editor->SetLimits(0.0, std::numeric_limits<double>::max(), low, high);
    editor->SetWindows(0.0, 1.0, low, high, -1.0);
    // The callbacks capture this panel and call the virtual DragTime, which reads the time from
    // the controller's list at that moment.
    editor->OnBeginHandleMove = [this](QWidget* sender) { form_.ShowDragTime(DragTime(), sender); };
    editor->OnHandleMove = [this](QWidget* sender) { form_.ShowDragTime(DragTime(), sender); };
    editor->OnEndHandleMove = [this](QWidget*) { form_.EndDragTime(); };
    // The editor decides how long the lock is held, so a scoped guard cannot be used here. Each
    // lock call has to be matched by an unlock call, or other users of the graph lock stay
    // blocked.
    editor->OnLockBreakpoints = [this] { document_.GraphLock().Lock(); };
    editor->OnUnlockBreakpoints = [this] { document_.GraphLock().Unlock(); };
    // Drawn automation is part of the document.
    editor->OnBreakpointsChanged = [this](QWidget*) { document_.SetModified(); };
    // The form is told which panel was pressed, but the release carries no panel, so the form must
    // remember the pressed one if it needs it.
    editor->OnMouseDown = [this](QWidget*, pf::MouseButton, pf::ShiftState, int, int) { form_.EditorPressed(this); };
    editor->OnMouseUp = [this](QWidget*, pf::MouseButton, pf::ShiftState, int, int) { form_.EditorReleased(); };
}

void PFAutomationChannelPanel::SetBounds(int left, int top, int width, int height)
{
    setGeometry(left, top, width, height);
}

void PFAutomationChannelPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    header_->setGeometry(0, 0, kHeaderWidth, height());
    // The editor takes what the header leaves and stops one pixel above the bottom edge: a panel
    // 60 high gives it 59. The zero floors keep a panel narrower than the header from passing a
    // negative width. A resize may arrive before an editor is installed, hence the test.
    if (editor_)
        editor_->SetBounds(kHeaderWidth, 0, std::max(0, width() - kHeaderWidth), std::max(0, height() - 1));
}

void PFAutomationChannelPanel::wheelEvent(QWheelEvent* event)
{
    // An ignored wheel event goes on to the parent widget, so the wheel can act on what surrounds
    // the panel.
    event->ignore();
}

void PFAutomationChannelPanel::SetTimeWindow(double start, double end)
{
    // Passes -1 where SetTimeWindowAndCursor passes the cursor time. The editor must be installed,
    // as the pointer is not tested here.
    editor_->SetWindows(start, end, low_, high_, -1.0);
}

void PFAutomationChannelPanel::SetTimeWindowAndCursor(double start, double end, double cursor)
{
    editor_->SetWindows(start, end, low_, high_, cursor);
}

void PFAutomationChannelPanel::MuteButtonClick()
{
    {
        SGLock lock(document_.GraphLock());
        // The new mode is worked out from the old one and the button's state, which lets
        // AutomationModeAfterMute take the record part into account. Reading and writing the mode
        // under one lock keeps the two steps together.
        controller_.SetMode(AutomationModeAfterMute(controller_.Mode(), mute_->Down()));
    }
    document_.SetModified();
}

void PFAutomationChannelPanel::RecordButtonClick()
{
    // Arming reserves the room the audio thread records into (PFPropertyController::SetMode).
    {
        SGLock lock(document_.GraphLock());
        controller_.SetMode(AutomationModeAfterRecord(controller_.Mode(), record_->Down()));
    }
    // Called once the block above has released the graph lock, as in MuteButtonClick.
    document_.SetModified();
}
