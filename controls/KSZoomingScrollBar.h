#pragma once
// A horizontal scroll bar for a long timeline that also zooms. The thumb's length shows how much
// of Min..Max is visible (VisibleRange; the shortest thumb, 20 pixels, stands for
// MinVisibleRange) and its left edge where the visible part starts (Position). Dragging the thumb
// scrolls, dragging one of its 5-pixel grips changes VisibleRange, the arrows and the track step
// by SmallChange and LargeChange with auto-repeat (350 ms after the press, then every 75 ms), and
// three buttons at the right end ask the owner to zoom: zoom in, a narrow gap that sends one zoom
// request per 6 pixels dragged (left zooms in, right zooms out), and zoom out. The bar never
// changes VisibleRange for a zoom request itself.
//
// Parts from the left (H = height, m = max(H, 15), W = width): left arrow 0..H, the track H..W -
// 2m - 6 - H (before the thumb, left grip, thumb body, right grip, after the thumb), right arrow,
// zoom-in button (m wide), zoom gap (6 wide), zoom-out button (m wide).
//
// Values written from code never raise an event; OnScroll follows only what the mouse changed.
// Degenerate settings draw no thumb rather than a wrong one: a range that is not positive, a
// VisibleRange above the range, or a track of 20 pixels or less.
//
// User-interface thread only.

#include <functional>

#include <QTimer>

#include "controls/CustomControl.h"

enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };

class KSZoomingScrollBar : public pf::CustomControl {
    Q_OBJECT

public:
    // Part codes of PartAt.
    enum Part {
        kNone = 0,
        kLeftArrow = 1,
        kTrackBefore = 2,
        kLeftGrip = 3,
        kThumbBody = 4,
        kRightGrip = 5,
        kTrackAfter = 6,
        kRightArrow = 7,
        kZoomIn = 8,
        kZoomGap = 9,
        kZoomOut = 10,
    };
    static constexpr int kGrip = 5;
    static constexpr int kMinThumb = 20;
    static constexpr int kZoomGapWidth = 6;
    static constexpr int kFirstRepeatMs = 350;
    static constexpr int kRepeatMs = 75;

    // The pixel layout of one client size: button width m, the track, the buttons' left edges.
    struct Layout {
        int buttonWidth = 0;
        int trackStart = 0;
        int zoomOutLeft = 0;
        int zoomGapLeft = 0;
        int zoomInLeft = 0;
        int trackEnd = 0; // also the right arrow's left edge
        int trackLength = 0;
    };
    // The thumb's pixels: length 0 and every edge at the track start when there is none.
    struct Thumb {
        int length = 0;
        int left = 0;
        int leftGripEnd = 0;
        int right = 0;
        int rightGripStart = 0;
    };

    explicit KSZoomingScrollBar(QWidget* parent = nullptr);
    ~KSZoomingScrollBar() override;

    std::function<void(QWidget* sender, TScrollCode code, bool atEnd)> OnScroll;
    NotifyEvent OnZoomIn;
    NotifyEvent OnZoomOut;

    double Min() const { return min_; }
    void SetMin(double v);
    double Max() const { return max_; }
    void SetMax(double v);
    double VisibleRange() const { return visibleRange_; }
    void SetVisibleRange(double v);
    double Position() const { return position_; }
    void SetPosition(double v);
    double MinVisibleRange() const { return minVisibleRange_; }
    void SetMinVisibleRange(double v) { minVisibleRange_ = v; }
    double LargeChange() const { return largeChange_; }
    void SetLargeChange(double v) { largeChange_ = v; }
    double SmallChange() const { return smallChange_; }
    void SetSmallChange(double v) { smallChange_ = v; }
    void SetRange(double position, double visibleRange, double min, double max);

    // Layout and thumb for the current size (laid out again when the size changed).
    const Layout& GetLayout();
    const Thumb& GetThumb();
    static Layout LayoutFor(int width, int height);
    static Thumb ThumbFor(const Layout& layout, double min, double max, double minVisibleRange,
                          double visibleRange, double position);
    // The part under a client point.
    int PartAt(int x, int y);

    // The press in progress, for tests and the owner.
    bool Pressed() const { return pressed_; }
    int PressedPart() const { return pressedPart_; }
    // The auto-repeat: whether it runs, its interval, and one tick of it run now (what the timer
    // does when it fires).
    bool RepeatActive() const { return repeat_.isActive(); }
    int RepeatInterval() const { return repeat_.interval(); }
    bool RepeatHasStep() const { return repeatStep_ != kNone; }
    void RepeatTick();

protected:
    void Paint(pf::Canvas& canvas) override;
    void MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void MouseMove(pf::ShiftState shift, int x, int y) override;
    void MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void EnsureLayout();
    // Recomputes the thumb; redraws the track when its pixels changed.
    void UpdateThumb();
    void DrawTrack(pf::Canvas& canvas);
    void DrawPart(pf::Canvas& canvas, int part, bool pushed);
    void DrawPartNow(int part, bool pushed);
    void DrawArrow(pf::Canvas& canvas, const pf::Rect& box, bool left, bool pushed);
    void DrawZoomButton(pf::Canvas& canvas, const pf::Rect& box, int glassRadius, bool zoomIn, bool pushed);
    // The step of a part (an arrow, a page or a zoom button), as a press and the timer run it.
    void Step(int part);
    void LineStep(double delta, TScrollCode code);
    void StartRepeat(int part);
    // Sets the thumb from its new pixels after a thumb or grip drag and reports it.
    void ThumbDragged(int left, int right, bool lengthChanged);
    // The resize cursor over the grips and the zoom gap, while no press is in progress.
    void HoverCursor(int part);
    void Scrolled(TScrollCode code, bool atEnd);
    void CancelPress();

    double min_ = 0;
    double max_ = 1000;
    double minVisibleRange_ = 1;
    double visibleRange_ = 500;
    double position_ = 0;
    double largeChange_ = 1;
    double smallChange_ = 0.1;

    int layoutWidth_ = -1;
    int layoutHeight_ = -1;
    Layout layout_;
    Thumb thumb_;

    bool pressed_ = false;
    bool inside_ = false;
    int pressedPart_ = kNone;
    int anchor_ = 0;
    int zoomSteps_ = 0;
    bool hoverCapture_ = false;
    int lastX_ = -1;
    int lastY_ = -1;

    QTimer repeat_;
    int repeatStep_ = kNone;
};
