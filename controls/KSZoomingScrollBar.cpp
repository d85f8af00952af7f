/*
 * Draws a horizontal scroll bar whose thumb also zooms, and turns mouse input into new values and
 * events. LayoutFor and ThumbFor turn the client size and the range fields into pixels, cached in
 * layout_ and thumb_ for painting and hit testing. A press looks up its part with PartAt; arrows,
 * track and zoom buttons then run Step at once and again from the timer, while the thumb, its
 * grips and the zoom gap are followed in MouseMove. ThumbDragged goes the opposite way, from
 * pixels to values. OnScroll is called after the fields and the track are up to date.
 */
#include "controls/KSZoomingScrollBar.h"

#include <algorithm>
#include <cmath>

using pf::Canvas;
using pf::Rect;
using pf::SysColor;

KSZoomingScrollBar::KSZoomingScrollBar(QWidget* parent) : pf::CustomControl(parent)
{
    // Hovering over a grip or the zoom gap shows the resize cursor: every move is needed.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    repeat_.setSingleShot(false);
    QObject::connect(&repeat_, &QTimer::timeout, this, [this] { RepeatTick(); });
}

KSZoomingScrollBar::~KSZoomingScrollBar() = default;

// ---- values -----------------------------------------------------------------------------------

void KSZoomingScrollBar::SetMin(double v)
{
    min_ = v;
    UpdateThumb();
}

void KSZoomingScrollBar::SetMax(double v)
{
    max_ = v;
    UpdateThumb();
}

void KSZoomingScrollBar::SetVisibleRange(double v)
{
    visibleRange_ = v;
    UpdateThumb();
}

void KSZoomingScrollBar::SetPosition(double v)
{
    position_ = v;
    UpdateThumb();
}

void KSZoomingScrollBar::SetRange(double position, double visibleRange, double min, double max)
{
    // All four values are stored before the single UpdateThumb, so no thumb is drawn for a mixture
    // of old and new values.
    position_ = position;
    visibleRange_ = visibleRange;
    min_ = min;
    max_ = max;
    UpdateThumb();
}

// ---- layout -----------------------------------------------------------------------------------

KSZoomingScrollBar::Layout KSZoomingScrollBar::LayoutFor(int width, int height)
{
    // The buttons are counted back from the right edge and the track gets what remains. At 400 by
    // 17 the track runs from 17 to 343, 326 long, and the buttons start at 360, 377 and 383. In a
    // narrow bar the length can turn negative, which ThumbFor answers with no thumb.
    Layout l;
    l.buttonWidth = std::max(height, 15);
    l.trackStart = height;
    l.zoomOutLeft = width - l.buttonWidth;
    l.zoomGapLeft = l.zoomOutLeft - kZoomGapWidth;
    l.zoomInLeft = l.zoomGapLeft - l.buttonWidth;
    l.trackEnd = l.zoomInLeft - height;
    l.trackLength = l.trackEnd - l.trackStart;
    return l;
}

KSZoomingScrollBar::Thumb KSZoomingScrollBar::ThumbFor(const Layout& layout, double min, double max,
                                                       double minVisibleRange, double visibleRange, double position)
{
    Thumb t;
    // These edges describe a missing thumb: with all of them at the track start, PartAt skips the
    // thumb parts and DrawTrack fills the whole track.
    t.left = t.leftGripEnd = t.right = t.rightGripStart = layout.trackStart;
    const double range = max - min;
    const int track = layout.trackLength;
    // No thumb for a range that is not positive, more visible than there is, or a track too short
    // to hold the shortest thumb (every value below would divide by nothing).
    if (!(range > 0) || !(visibleRange <= range) || track <= kMinThumb)
        return t;
    if (visibleRange == range) {
        t.length = track;
    } else {
        // f is the place of the visible range between its minimum and the full range. A minimum
        // not below the range would make the divisor zero or negative, so the thumb then takes the
        // full length.
        double f = range > minVisibleRange ? (visibleRange - minVisibleRange) / (range - minVisibleRange) : 1.0;
        f = std::clamp(f, 0.0, 1.0);
        double p = (position - min) / (range - visibleRange);
        // std::clamp would pass a NaN on, because its comparisons are false for one, and the pixel
        // conversion would receive it.
        p = std::isnan(p) ? 0.0 : std::clamp(p, 0.0, 1.0);
        // Example: a 326-pixel track from 17, range 0..1000, minimum 1, 500 visible, position 250.
        // f is 499 / 999, so the length is floor(306 * f + 20) = 172; p is 0.5, so left is 17 + 77
        // = 94.
        t.length = pf::TruncToPixel(std::floor((track - kMinThumb) * f + kMinThumb));
        t.left = layout.trackStart + pf::TruncToPixel(std::floor((track - t.length) * p));
    }
    t.right = t.left + t.length;
    t.leftGripEnd = t.left + kGrip;
    t.rightGripStart = t.right - kGrip;
    return t;
}

void KSZoomingScrollBar::EnsureLayout()
{
    // Only the size decides here; after a change of values UpdateThumb has to recompute the thumb
    // even at the same size.
    if (width() == layoutWidth_ && height() == layoutHeight_)
        return;
    layoutWidth_ = width();
    layoutHeight_ = height();
    layout_ = LayoutFor(layoutWidth_, layoutHeight_);
    thumb_ = ThumbFor(layout_, min_, max_, minVisibleRange_, visibleRange_, position_);
}

const KSZoomingScrollBar::Layout& KSZoomingScrollBar::GetLayout()
{
    EnsureLayout();
    return layout_;
}

const KSZoomingScrollBar::Thumb& KSZoomingScrollBar::GetThumb()
{
    EnsureLayout();
    return thumb_;
}

int KSZoomingScrollBar::PartAt(int x, int y)
{
    EnsureLayout();
    if (x < 0 || y < 0 || x > width() || y > height())
        return kNone;
    // Right edges in the order of the Part codes, so the first edge beyond x, at index i, means
    // part i + 1; list and enum must change together. Parts without width are passed over: with no
    // thumb, x = 100 on a track from 17 to 343 gives kTrackAfter.
    const int bounds[] = {layout_.trackStart,  thumb_.left,        thumb_.leftGripEnd, thumb_.rightGripStart,
                          thumb_.right,        layout_.trackEnd,   layout_.zoomInLeft, layout_.zoomGapLeft,
                          layout_.zoomOutLeft, width()};
    for (int i = 0; i < 10; ++i)
        if (bounds[i] > x)
            return i + 1;
    return kNone;
}

void KSZoomingScrollBar::UpdateThumb()
{
    EnsureLayout();
    const Thumb old = thumb_;
    thumb_ = ThumbFor(layout_, min_, max_, minVisibleRange_, visibleRange_, position_);
    // Length and left are enough to compare, since ThumbFor derives the other edges from them.
    if (thumb_.length != old.length || thumb_.left != old.left)
        DrawNow([this](Canvas& c) { DrawTrack(c); });
}

// ---- painting ---------------------------------------------------------------------------------

void KSZoomingScrollBar::Paint(Canvas& canvas)
{
    EnsureLayout();
    const int h = height();
    DrawArrow(canvas, Rect{0, 0, h, h}, true, pressed_ && inside_ && pressedPart_ == kLeftArrow);
    DrawTrack(canvas);
    DrawArrow(canvas, Rect{layout_.trackEnd, 0, layout_.zoomInLeft, h}, false,
              pressed_ && inside_ && pressedPart_ == kRightArrow);
    for (int part : {kZoomIn, kZoomGap, kZoomOut}) {
        DrawPart(canvas, part, pressed_ && inside_ && pressedPart_ == part);
    }
}

void KSZoomingScrollBar::DrawTrack(Canvas& canvas)
{
    const int h = height();
    canvas.SetBrushColor(SysColor::ScrollBar);
    canvas.FillRect(Rect{layout_.trackStart, 0, thumb_.left, h});
    canvas.FillRect(Rect{thumb_.right, 0, layout_.trackEnd, h});
    if (thumb_.length <= 0)
        return;
    const Rect box{thumb_.left, 0, thumb_.right, h};
    canvas.DrawEdge(box, pf::BDR_RAISEDOUTER, pf::BF_RECT);
    const Rect inner = box.Inflated(-1);
    const unsigned section = pf::BDR_RAISEDINNER;
    const unsigned sides = pf::BF_RECT | pf::BF_MIDDLE;
    canvas.DrawEdge(Rect{inner.left, inner.top, thumb_.leftGripEnd, inner.bottom}, section, sides);
    canvas.DrawEdge(Rect{thumb_.leftGripEnd, inner.top, thumb_.rightGripStart, inner.bottom}, section, sides);
    canvas.DrawEdge(Rect{thumb_.rightGripStart, inner.top, thumb_.right - 1, inner.bottom}, section, sides);
}

void KSZoomingScrollBar::DrawArrow(Canvas& canvas, const Rect& box, bool left, bool pushed)
{
    if (box.Empty())
        return;
    int shift = 0;
    if (pushed) {
        // A pushed scroll arrow is flat: a shadow frame, the glyph one pixel down and right.
        canvas.SetPenColor(SysColor::BtnShadow);
        canvas.SetBrushColor(SysColor::BtnFace);
        canvas.Rectangle(box);
        shift = 1;
    } else {
        canvas.DrawEdge(box, pf::EDGE_RAISED, pf::BF_RECT | pf::BF_MIDDLE);
    }
    // A solid triangle, its tip toward the arrow's side.
    const int half = std::max(1, (box.Height() - 4) / 3);
    const int cx = (box.left + box.right) / 2 + shift;
    const int cy = (box.top + box.bottom) / 2 + shift;
    // In a 17-pixel box half is 4 and the unshifted centre is 8, so the left arrow's tip is column
    // 5. Columns 5 to 9 follow, each one pixel longer at both ends.
    const int tip = left ? cx - half / 2 - 1 : cx + half / 2 + 1;
    canvas.SetPenColor(SysColor::BtnText);
    for (int i = 0; i <= half; ++i) {
        const int x = left ? tip + i : tip - i;
        canvas.MoveTo(x, cy - i);
        canvas.LineTo(x, cy + i + 1);
    }
}

void KSZoomingScrollBar::DrawZoomButton(Canvas& canvas, const Rect& box, int glassRadius, bool zoomIn, bool pushed)
{
    canvas.DrawEdge(box, pushed ? pf::EDGE_SUNKEN : pf::EDGE_RAISED, pf::BF_RECT | pf::BF_MIDDLE);
    if (glassRadius <= 0)
        return;
    const int cx = (box.left + box.right) / 2 + (pushed ? 1 : 0);
    const int cy = (box.top + box.bottom) / 2 + (pushed ? 1 : 0);
    const int r = glassRadius;
    canvas.SetPenColor(SysColor::BtnText);
    canvas.SetBrushColor(SysColor::BtnFace);
    canvas.Ellipse(cx - r, cy - r, cx + r, cy + r);
    // The handle.
    if (zoomIn) {
        canvas.MoveTo(cx + 3, cy + 2);
        canvas.LineTo(cx + 4, cy + 4);
        canvas.LineTo(cx + 1, cy + 3);
    } else {
        canvas.MoveTo(cx + 2, cy + 1);
        canvas.LineTo(cx + 3, cy + 3);
        canvas.LineTo(cx, cy + 2);
    }
}

void KSZoomingScrollBar::DrawPart(Canvas& canvas, int part, bool pushed)
{
    const int h = height();
    switch (part) {
    case kLeftArrow:
        DrawArrow(canvas, Rect{0, 0, h, h}, true, pushed);
        break;
    case kRightArrow:
        DrawArrow(canvas, Rect{layout_.trackEnd, 0, layout_.zoomInLeft, h}, false, pushed);
        break;
    case kZoomIn:
        DrawZoomButton(canvas, Rect{layout_.zoomInLeft, 0, layout_.zoomGapLeft, h}, 4, true, pushed);
        break;
    case kZoomGap:
        DrawZoomButton(canvas, Rect{layout_.zoomGapLeft, 0, layout_.zoomOutLeft, h}, 0, false, pushed);
        break;
    case kZoomOut:
        DrawZoomButton(canvas, Rect{layout_.zoomOutLeft, 0, width(), h}, 3, false, pushed);
        break;
    // Track, grips and thumb body have no pushed look, yet MouseMove passes them here too, so they
    // must draw nothing.
    default:
        break;
    }
}

void KSZoomingScrollBar::DrawPartNow(int part, bool pushed)
{
    DrawNow([this, part, pushed](Canvas& c) { DrawPart(c, part, pushed); });
}

// ---- steps and auto-repeat --------------------------------------------------------------------

void KSZoomingScrollBar::Scrolled(TScrollCode code, bool atEnd)
{
    if (OnScroll)
        OnScroll(this, code, atEnd);
}

void KSZoomingScrollBar::LineStep(double delta, TScrollCode code)
{
    // The position runs from Min to where the visible part ends at Max (Min when all is visible).
    const double low = min_;
    const double high = std::max(min_, max_ - visibleRange_);
    const double limit = delta < 0 ? low : high;
    // atEnd means the bar stood at the limit before this step; the exact comparison works because
    // the clamp stores the limit itself. With Max 1000 and 500 visible, a step of 0.1 from 499.95
    // lands on 500 and reports false, and the next reports true without moving.
    const bool atEnd = position_ == limit;
    if (!atEnd) {
        position_ = std::clamp(position_ + delta, low, high);
        UpdateThumb();
    }
    Scrolled(code, atEnd);
}

void KSZoomingScrollBar::Step(int part)
{
    switch (part) {
    case kLeftArrow:
        LineStep(-smallChange_, scLineUp);
        break;
    case kRightArrow:
        LineStep(smallChange_, scLineDown);
        break;
    case kTrackBefore:
    case kTrackAfter:
        // A held page press stops once the thumb has come under the pointer.
        if (PartAt(lastX_, lastY_) != pressedPart_) {
            repeat_.stop();
            return;
        }
        if (part == kTrackBefore)
            LineStep(-largeChange_, scPageUp);
        else
            LineStep(largeChange_, scPageDown);
        break;
    case kZoomIn:
        if (OnZoomIn)
            OnZoomIn(this);
        break;
    case kZoomOut:
        if (OnZoomOut)
            OnZoomOut(this);
        break;
    default:
        return;
    }
    // Each completed step sets the short interval, so the first tick ends the long initial delay.
    // MouseDown must call StartRepeat after Step, or this would overwrite the 350 ms.
    repeat_.setInterval(kRepeatMs);
}

void KSZoomingScrollBar::RepeatTick()
{
    if (repeatStep_ != kNone)
        Step(repeatStep_);
}

void KSZoomingScrollBar::StartRepeat(int part)
{
    repeat_.stop();
    repeat_.setInterval(kFirstRepeatMs);
    repeatStep_ = part;
    repeat_.start();
}

// ---- mouse ------------------------------------------------------------------------------------

void KSZoomingScrollBar::HoverCursor(int part)
{
    if (part == kLeftGrip || part == kRightGrip || part == kZoomGap) {
        setCursor(Qt::SizeHorCursor);
        // The flag remembers that a cursor has to be taken back, so moves over plain parts do not
        // call unsetCursor again and again.
        hoverCapture_ = true;
    } else if (hoverCapture_) {
        unsetCursor();
        hoverCapture_ = false;
    }
}

void KSZoomingScrollBar::MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    pf::CustomControl::MouseDown(button, shift, x, y);
    lastX_ = x;
    lastY_ = y;
    pressedPart_ = PartAt(x, y);
    pressed_ = true;
    inside_ = true;
    switch (pressedPart_) {
    case kLeftArrow:
    case kRightArrow:
    case kZoomIn:
    case kZoomOut:
        DrawPartNow(pressedPart_, true);
        Step(pressedPart_);
        StartRepeat(pressedPart_);
        break;
    case kTrackBefore:
    case kTrackAfter:
        // This step may bring the thumb under the pointer. The timer then stays off, but
        // repeatStep_ is stored all the same, because MouseMove can start the timer later and its
        // tick needs a step to run.
        Step(pressedPart_);
        if (PartAt(x, y) == pressedPart_)
            StartRepeat(pressedPart_);
        else
            repeatStep_ = pressedPart_;
        break;
    case kLeftGrip:
        // Keeping the distance between pointer and edge stops the edge from jumping to the
        // pointer: a press at 97 on a thumb starting at 94 stores 3, and moving to 120 asks for
        // 117.
        anchor_ = x - thumb_.left;
        setCursor(Qt::SizeHorCursor);
        break;
    case kThumbBody:
        anchor_ = x - thumb_.left;
        break;
    case kRightGrip:
        anchor_ = thumb_.right - x;
        setCursor(Qt::SizeHorCursor);
        break;
    case kZoomGap:
        DrawPartNow(kZoomGap, true);
        zoomSteps_ = 0;
        anchor_ = x;
        setCursor(Qt::SizeHorCursor);
        break;
    default:
        pressed_ = false;
        break;
    }
}

void KSZoomingScrollBar::ThumbDragged(int left, int right, bool lengthChanged)
{
    const double range = max_ - min_;
    const int track = layout_.trackLength;
    const int length = right - left;
    if (lengthChanged) {
        // The inverse of the length formula in ThumbFor. On a 326-pixel track with range 1000 and
        // minimum 1, length 172 gives 1 + 999 * 152 / 306, about 497.2.
        if (range > minVisibleRange_)
            visibleRange_ = minVisibleRange_ + (range - minVisibleRange_) * (length - kMinThumb) / (track - kMinThumb);
        else
            visibleRange_ = range; // nothing to zoom: the whole range stays visible
    }
    const double q =
        track - length > 0 ? std::clamp(double(left - layout_.trackStart) / (track - length), 0.0, 1.0) : 0.0;
    position_ = min_ + (range - visibleRange_) * q;
    // The dragged pixels are stored as they are, because recomputing them in ThumbFor rounds down
    // and could shift the held edge.
    thumb_.length = length;
    thumb_.left = left;
    thumb_.right = right;
    thumb_.leftGripEnd = left + kGrip;
    thumb_.rightGripStart = right - kGrip;
    DrawNow([this](Canvas& c) { DrawTrack(c); });
    Scrolled(scTrack, false);
}

void KSZoomingScrollBar::MouseMove(pf::ShiftState shift, int x, int y)
{
    pf::CustomControl::MouseMove(shift, x, y);
    lastX_ = x;
    lastY_ = y;
    const int part = PartAt(x, y);
    if (!pressed_) {
        HoverCursor(part);
        return;
    }
    const bool over = part == pressedPart_;
    if (over != inside_) {
        inside_ = over;
        // Coming back onto the part steps at once and resumes at the short interval. Track parts
        // are tested again after the step, which may have moved the thumb under the pointer.
        if (over) {
            if (pressedPart_ == kTrackBefore || pressedPart_ == kTrackAfter) {
                Step(pressedPart_);
                if (PartAt(x, y) == pressedPart_)
                    repeat_.start();
            } else if (repeatStep_ != kNone) {
                Step(repeatStep_);
                repeat_.start();
            }
            DrawPartNow(pressedPart_, true);
        } else {
            repeat_.stop();
            DrawPartNow(pressedPart_, false);
        }
    }
    switch (pressedPart_) {
    case kLeftGrip: {
        const int left = std::clamp(x - anchor_, layout_.trackStart, thumb_.right - kMinThumb);
        if (left != thumb_.left)
            ThumbDragged(left, thumb_.right, true);
        break;
    }
    case kThumbBody: {
        const int left = std::clamp(x - anchor_, layout_.trackStart,
                                    std::max(layout_.trackStart, layout_.trackEnd - thumb_.length));
        if (left != thumb_.left)
            ThumbDragged(left, left + thumb_.length, false);
        break;
    }
    case kRightGrip: {
        const int right = std::clamp(x + anchor_, thumb_.left + kMinThumb, layout_.trackEnd);
        if (right != thumb_.right)
            ThumbDragged(thumb_.left, right, true);
        break;
    }
    case kZoomGap: {
        // One request per 6 pixels, counted from the press: left zooms in, right zooms out.
        const int d = anchor_ - x + 3;
        // Integer division rounds toward zero, so negative distances are rounded down by hand to
        // keep every step 6 pixels wide. The added 3 centres step 0 on the press: from 380, x =
        // 377 gives step 1, x = 383 gives 0 and x = 384 gives -1.
        const int target = d >= 0 ? d / 6 : -((-d + 5) / 6);
        // zoomSteps_ is the net count of requests since the press, so dragging back sends the
        // opposite requests until it returns to 0.
        while (zoomSteps_ < target) {
            ++zoomSteps_;
            if (OnZoomIn)
                OnZoomIn(this);
        }
        while (zoomSteps_ > target) {
            --zoomSteps_;
            if (OnZoomOut)
                OnZoomOut(this);
        }
        break;
    }
    default:
        break;
    }
}

void KSZoomingScrollBar::MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    pf::CustomControl::MouseUp(button, shift, x, y);
    lastX_ = x;
    lastY_ = y;
    if (!pressed_)
        return;
    repeat_.stop();
    repeatStep_ = kNone;
    const int part = PartAt(x, y);
    if (part == pressedPart_ || pressedPart_ == kZoomGap)
        DrawPartNow(pressedPart_, false);
    // scPosition ends a thumb or grip press after its scTrack events, and is sent even if nothing
    // was dragged.
    if (pressedPart_ == kLeftGrip || pressedPart_ == kThumbBody || pressedPart_ == kRightGrip)
        Scrolled(scPosition, false);
    hoverCapture_ = true; // the cursor set for the press goes back unless the pointer is on a resize zone
    HoverCursor(part);
    pressed_ = false;
    inside_ = false;
}

void KSZoomingScrollBar::leaveEvent(QEvent* event)
{
    // Leaving with no button held: the same as a move onto no part.
    if (!pressed_)
        HoverCursor(kNone);
    pf::CustomControl::leaveEvent(event);
}

// Ends a press without sending scPosition. MouseDown sets the resize cursor without setting
// hoverCapture_, so the flag is forced here to make HoverCursor take it back.
void KSZoomingScrollBar::CancelPress()
{
    repeat_.stop();
    repeatStep_ = kNone;
    pressed_ = false;
    inside_ = false;
    hoverCapture_ = true;
    HoverCursor(kNone);
    Invalidate();
}

void KSZoomingScrollBar::hideEvent(QHideEvent* event)
{
    // The timer runs whether or not the widget is visible, so a held arrow would otherwise keep
    // stepping a hidden bar.
    CancelPress();
    pf::CustomControl::hideEvent(event);
}
