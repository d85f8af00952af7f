#pragma once
// One row of the automation window: the automation of one parameter's controller. A 17-pixel
// header strip on the left holds the "M" toggle that mutes the channel's playback (and a record
// toggle, made hidden); the rest is the breakpoint editor of the controller's kind, bound to the
// controller's own record list, with the contraption and parameter name as its caption.
//
// The controller outlives the panel. A new panel gives an empty list its first record (at time 0,
// the present value) under the graph lock; the editor changes the list inside the graph lock and
// marks the document modified after each change, and so does the "M" toggle. The header's mouse
// events go to the window (resizing and moving panels); the wheel goes to the window's scroll box.
//
// User-interface thread only.

#include <QWidget>

#include "controls/KSTimelinePanel.h"

class PFContraption;
class PFDocument;
class PFPropertyController;
class TAutomationForm;
class TToolbarButtonKS;

class PFAutomationChannelPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeaderWidth = 17;

    ~PFAutomationChannelPanel() override;

    // The panel for a controller's kind (preset, bool, double or range); none for the others.
    static PFAutomationChannelPanel* Create(TAutomationForm& form, PFDocument& document,
                                            PFPropertyController& controller, QWidget* parent);

    PFPropertyController& Controller() const { return controller_; }
    PFContraption* Contraption() const;
    KSTimelinePanel* Editor() const { return editor_; }
    QWidget* Header() const { return header_; }
    TToolbarButtonKS* MuteButton() const { return mute_; }
    TToolbarButtonKS* RecordButton() const { return record_; }

    void SetBounds(int left, int top, int width, int height);
    void SetTimeWindow(double start, double end);
    void SetTimeWindowAndCursor(double start, double end, double cursor);
    void SetCursorTime(double time) { editor_->SetCursorTime(time); }
    void HideCursor() { editor_->HideCursor(); }
    // Time of the last record (0 for an empty list).
    virtual double LastBreakpointTime() const = 0;
    // Time of the record being dragged in the editor.
    virtual double DragTime() const = 0;

protected:
    PFAutomationChannelPanel(TAutomationForm& form, PFDocument& document, PFPropertyController& controller,
                             QWidget* parent);
    // Gives an empty list its first record, under the graph lock.
    void AddFirstBreakpoint();
    // Hooks, events and windows of the editor; value window low..high.
    void InstallEditor(KSTimelinePanel* editor, const QString& caption, double low, double high);
    PFDocument& Document() const { return document_; }

    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void MuteButtonClick();
    void RecordButtonClick();

    TAutomationForm& form_;
    PFDocument& document_;
    PFPropertyController& controller_;
    QWidget* header_ = nullptr;
    TToolbarButtonKS* mute_ = nullptr;
    TToolbarButtonKS* record_ = nullptr;
    KSTimelinePanel* editor_ = nullptr;
    double low_ = 0.0;
    double high_ = 1.0;
};

// Caption of a controller's channel: contraption "." property, or contraption ".Preset".
QString AutomationChannelCaption(const PFPropertyController& controller);
