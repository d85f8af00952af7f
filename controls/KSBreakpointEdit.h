#pragma once
// The value breakpoint editor: a curve of (time, value) breakpoints, played by linear
// interpolation, drawn as a line through small raised handles with a level tail to the right edge.
// A press on the line inserts a breakpoint there and drags it; a handle drags between its
// neighbours' times (the first stays at time 0; the last has no right bound) and within the value
// limits; a handle other than the first dragged above or below the editor and released there is
// deleted. The list must hold at least one breakpoint (the host adds it).
//
// User-interface thread only (see KSTimelinePanel for the lock hooks).

#include <QPoint>

#include "controls/KSTimelinePanel.h"

class KSBreakpointEdit : public KSTimelinePanel {
    Q_OBJECT

public:
    explicit KSBreakpointEdit(QWidget* parent = nullptr);

    PFDoubleBreakpointList* Breakpoints() const { return list_; }
    void SetBreakpoints(PFDoubleBreakpointList* list);
    // The dragged breakpoint, else the one under the pointer, else -1.
    int ActiveHandle() const { return dragIndex_ != -1 ? dragIndex_ : hoverIndex_; }
    int DragIndex() const { return dragIndex_; }
    bool DraggedOff() const { return draggedOff_; }

    // Where breakpoint i of the copy is drawn (columns clamped to +/-5000 along its segment).
    QPoint BreakpointToPixel(std::span<const PFDoubleBreakpoint> items, int i) const;
    // The breakpoint whose handle is under the pointer (-1 none), and whether the line is; each
    // inside the lock hooks.
    int HitTestHandle(int mx, int my);
    bool HitTestLine(int mx, int my);

    NotifyEvent OnRollOverHandle;
    NotifyEvent OnRollOffHandle;

protected:
    void RenderBitmap() override;
    // Draws breakpoints first .. last of a copy of the list's records from offset on (of total)
    // as the whole render does: the line through them (with the level tail when last is the
    // list's last breakpoint) and their handles, within columns left .. right - 1; the dragged
    // one is left out while it is off.
    void DrawBreakpoints(pf::Canvas& canvas, std::span<const PFDoubleBreakpoint> items, int first, int last,
                         int offset, int total, int left = 0, int right = INT_MAX) const;
    // DrawBreakpoints over the breakpoints that reach into columns left .. right - 1.
    void DrawStrip(pf::Canvas& canvas, int left, int right) override;
    void MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void MouseMove(pf::ShiftState shift, int x, int y) override;
    void MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;

private:
    void UpdateRollover(int mx, int my);
    // The hit tests (on the panel's copy of the list).
    int HandleAt(const PFDoubleBreakpointList& list, int mx, int my) const;
    bool LineAt(const PFDoubleBreakpointList& list, int mx, int my) const;
    // After a drag step: the strip between the dragged breakpoint's neighbours drawn again and
    // shown.
    void RedrawDragStrip();

    PFDoubleBreakpointList* list_ = nullptr;
    int dragIndex_ = -1;
    double previousTime_ = 0.0;
    double nextTime_ = 0.0;
    bool draggedOff_ = false;
    int hoverIndex_ = -1;
};

namespace pf {
// The raised square handle of the value editor, centred on (x, y).
void DrawBreakpointHandle(Canvas& canvas, int x, int y);
} // namespace pf
