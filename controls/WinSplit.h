#pragma once
// The splitter: a thin bar beside a neighbouring pane, its target, that the user drags to resize
// that pane. It takes the target's side: beside a pane docked left or right it moves sideways
// (split cursor left-right), beside one docked top or bottom it moves up and down.
//
// A plain left press (no key, no other button) starts a drag; while it lasts a dark bar as thick
// as the splitter follows the pointer over the parent, stopping where the target would leave
// MinTargetSize..MaxTargetSize (0 meaning no maximum). The target gets its new width or height
// once, when the button is released; moving the pointer only moves the bar. A target that is
// deleted ends a drag without being resized and leaves the splitter without a target.
//
// The new size is fixed on the target (setFixedWidth or setFixedHeight), so the parent's layout
// keeps it; in a parent without a layout the target keeps its docked edge and the splitter is
// placed right beside it.
//
// User-interface thread only.

#include <QPointer>

#include "controls/Align.h"
#include "controls/CustomControl.h"

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TWinSplit : public pf::CustomControl {
    Q_OBJECT

public:
    explicit TWinSplit(QWidget* parent = nullptr);
    ~TWinSplit() override;

    QWidget* TargetControl() const { return target_; }
    // A target docked left, right, top or bottom (ControlAlign); anything else, or none, or the
    // splitter itself, leaves the splitter without a target.
    void SetTargetControl(QWidget* control);
    // The splitter's own side: the target's.
    TAlign Align() const { return align_; }

    int MinTargetSize() const { return minTargetSize_; }
    // Above a nonzero maximum: the maximum.
    void SetMinTargetSize(int value);
    int MaxTargetSize() const { return maxTargetSize_; }
    // Nonzero and at or below the minimum: the minimum. 0 is no maximum.
    void SetMaxTargetSize(int value);

    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut bevel);

    bool Splitting() const { return splitting_; }
    // Offset of the drag in the splitter's own coordinates; (0, 0) outside a drag.
    QPoint SplitPoint() const { return splitPoint_; }
    // Where the drag bar lies in the parent; empty outside a drag.
    QRect DragBarGeometry() const;

    // A drag starts; the pointer moved during a drag (before the bar follows); the button was
    // released (before the target is resized).
    NotifyEvent OnBeginSplit;
    NotifyEvent OnMoveSplit;
    NotifyEvent OnEndSplit;

protected:
    void Paint(pf::Canvas& canvas) override;
    void MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void MouseMove(pf::ShiftState shift, int x, int y) override;
    void MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void hideEvent(QHideEvent* event) override;

    virtual void BeginSplit();
    virtual void MoveSplit(int x, int y);
    virtual void EndSplit();
    // The target's size for the current split point, clamped to the limits.
    virtual int NewTargetSize(bool& clamped);

private:
    void ClearTarget();
    void TargetDestroyed();
    void DrawBar();
    void ResizeTarget(int size);

    QPointer<QWidget> target_;
    QMetaObject::Connection targetGone_;
    TAlign align_ = alNone;
    bool vertical_ = false;
    bool splitting_ = false;
    QPoint splitPoint_{0, 0};
    int minTargetSize_ = 0;
    int maxTargetSize_ = 0;
    TBevelCut bevelOuter_ = bvRaised;
    QPointer<QWidget> bar_;
};
