#pragma once
// The range breakpoint editor: (time, low, high) records drawn as a filled band between two
// curves, with an up-pointing handle under every low point and a down-pointing one over every
// high point. A press on either curve inserts a record that keeps the other curve's value there;
// a handle drags its edge, and the keys held at each move choose the other edge's part: none
// (it stays), Shift (it moves along), Alt (only it moves), Shift and Alt (it moves against, about
// the middle). Low never passes high and both stay within the value limits. A high handle dragged
// above the editor, or a low one below it, is deleted on release (never the first record).
//
// The keys are read at each move through KeyState (the physical modifier state by default), not
// from the event. Many X11 window managers take Alt with a drag for themselves, so Alt drags may
// not reach the editor there.
//
// User-interface thread only (see KSTimelinePanel for the lock hooks).

#include <QPoint>
#include <QPolygonF>

#include "controls/KSTimelinePanel.h"

class KSRangeBreakpointEdit : public KSTimelinePanel {
    Q_OBJECT

public:
    explicit KSRangeBreakpointEdit(QWidget* parent = nullptr);

    PFRangeBreakpointList* Breakpoints() const { return list_; }
    void SetBreakpoints(PFRangeBreakpointList* list);
    int ActiveHandle() const { return dragIndex_ != -1 ? dragIndex_ : hoverIndex_; }
    int DragIndex() const { return dragIndex_; }
    // 0 low, 1 high: the edge of the last hit.
    int Edge() const { return edge_; }

    QPoint LowToPixel(std::span<const PFRangeBreakpoint> items, int i) const;
    QPoint HighToPixel(std::span<const PFRangeBreakpoint> items, int i) const;
    // The record whose handle is under the pointer (-1 none), and whether an edge's line is; each
    // inside the lock hooks, and each sets the edge it hit.
    int HitTestHandle(int mx, int my);
    bool HitTestLine(int mx, int my);

    // The new low and high of a dragged record from its old values and the deltas the keys gave
    // each edge, kept within [valueMin, valueMax] with low <= high.
    static void ApplyLimits(double low0, double high0, double dLow, double dHigh, double valueMin, double valueMax,
                            float& low, float& high);

    // Shift and Alt as held now (the default reads the physical keys).
    std::function<pf::ShiftState()> KeyState;

    NotifyEvent OnRollOverHandle;
    NotifyEvent OnRollOffHandle;

protected:
    void RenderBitmap() override;
    // Draws the band, its edges and the handles of a copy of the list's records, as the whole
    // render does (the dragged record left out while it is off).
    void DrawRecords(const DrawnRecords<PFRangeBreakpoint>& records);
    void MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void MouseMove(pf::ShiftState shift, int x, int y) override;
    void MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;

private:
    QPoint EdgeToPixel(std::span<const PFRangeBreakpoint> items, int i, bool high) const;
    void UpdateRollover(int mx, int my);
    // The hit tests (on the panel's copy of the list).
    int HandleAt(const PFRangeBreakpointList& list, int mx, int my);
    bool LineAt(const PFRangeBreakpointList& list, int mx, int my);
    // After a drag step: the whole picture rendered, and the strip between the dragged
    // breakpoint's neighbours shown.
    void RedrawDragStrip();

    PFRangeBreakpointList* list_ = nullptr;
    int edge_ = 0;
    int dragIndex_ = -1;
    double previousValue_ = 0.0;
    double previousTime_ = 0.0;
    double nextTime_ = 0.0;
    bool draggedOff_ = false;
    int hoverIndex_ = -1;
    // What a render draws, kept to be used again (following renders at every step): the band's
    // outline, its low and high points, and the picture with the watermark over it.
    std::vector<QPoint> outline_;
    std::vector<QPoint> lowPoints_;
    std::vector<QPoint> highPoints_;
    QImage watermarked_;
    std::vector<std::vector<pf::PixelRun>> insideRuns_;
    std::vector<unsigned char> turns_;
    QPolygonF outlineF_;
};
