/*
 * Wraps one automation form behind the interface the shell calls. CreateWidget builds the form,
 * wires its gestures to the window around the pane and installs one entry of the shared parameter
 * menu; the destructor takes that entry out again. The remaining methods forward to the form and
 * do nothing while there is none, so they may come before CreateWidget or after the form is gone.
 * Adding or removing a channel also marks the document modified.
 */
#include "app/AutomationService.h"

#include <QAction>
#include <QPointer>

#include "app/TMainForm.h"
#include "automation/TAutomationForm.h"
#include "controls/PFParameterMenuServices.h"
#include "patch/PFDocument.h"
#include "patch/PFPropertyController.h"

namespace pf {

namespace {

class AutomationViewService final : public AutomationView {
public:
    ~AutomationViewService() override
    {
        // The installed entry captured this, so it must be cleared before the object goes, or the
        // menu would call into a deleted service. The set is read, changed in one field and
        // written back, which leaves the other entries alone.
        ParameterMenuServices menu = GetParameterMenuServices();
        menu.addAutomationChannel = nullptr;
        SetParameterMenuServices(std::move(menu));
    }

    QWidget* CreateWidget(QWidget* pane) override
    {
        // The document is looked up on every call instead of being stored, so the form follows
        // whichever instance is current.
        form_ = new TAutomationForm([] { return PFDocument::Instance(); }, pane);
        // Taken once, so the pane must already sit in its final window. The callbacks hold it
        // through a QPointer and do nothing once that window is destroyed.
        QPointer<QWidget> window = pane->window();
        form_->OnFollowCommand = [window] {
            if (window)
                if (auto* item = window->findChild<QAction*>("ScrollAutomationWithPlaybackItem"))
                    item->trigger();
        };
        form_->OnSongPositionChanged = [window] {
            // The cast gives null when the pane's window is not a TMainForm, and the gesture then
            // has no effect there.
            if (auto* main = qobject_cast<TMainForm*>(window.data()))
                main->SongPositionMoved();
        };
        form_->OnLoopSwitched = [window] {
            if (auto* main = qobject_cast<TMainForm*>(window.data()))
                main->UpdateTransportControls();
        };
        // Only this entry of the parameter menu is ours; the others stay as installed.
        ParameterMenuServices menu = GetParameterMenuServices();
        menu.addAutomationChannel = [this](PFPropertyController& controller) { AddChannel(controller); };
        SetParameterMenuServices(std::move(menu));
        return form_;
    }
    void RemoveAllChannels() override
    {
        if (form_)
            form_->RemoveAllChannels();
    }
    void RebuildChannels() override
    {
        if (form_)
            form_->RebuildChannels();
    }
    void RemoveContraptionChannels(PFContraption& contraption) override
    {
        if (form_)
            form_->RemoveContraptionChannels(contraption);
    }
    bool HasChannels() const override { return form_ && form_->HasChannels(); }
    void AddChannel(PFPropertyController& controller) override
    {
        // A controller whose mode is not AutomationOff counts as having its channel already, so a
        // repeated request changes nothing.
        if (!form_ || controller.Mode() != AutomationOff)
            return;
        form_->AddChannel(controller);
        // The mode is read again because the form may leave it at AutomationOff; only a channel
        // that was really added marks the document modified.
        if (controller.Mode() != AutomationOff)
            if (PFDocument* doc = PFDocument::Instance())
                doc->SetModified();
    }
    void RemoveChannel(PFPropertyController& controller) override
    {
        if (!form_ || controller.Mode() == AutomationOff)
            return;
        form_->RemoveChannel(controller);
        if (PFDocument* doc = PFDocument::Instance())
            doc->SetModified();
    }
    void SetScrollWithPlayback(bool on) override
    {
        if (form_)
            form_->SetFollowDown(on);
    }
    void SetPlayPosition(double ticks, bool scroll) override
    {
        if (form_)
            form_->SetPlayPosition(ticks, scroll);
    }
    void ShowPlayCursor() override
    {
        if (form_)
            form_->ShowPlayCursor();
    }
    void HidePlayCursor() override
    {
        if (form_)
            form_->HidePlayCursor();
    }
    void RefreshLoopRange() override
    {
        if (form_)
            form_->RefreshLoopRange();
    }

private:
    // Becomes null by itself when the form is destroyed, for example along with its parent widget;
    // this is why the methods test it first.
    QPointer<TAutomationForm> form_;
};

} // namespace

std::unique_ptr<AutomationView> MakeAutomationView()
{
    return std::make_unique<AutomationViewService>();
}

} // namespace pf
