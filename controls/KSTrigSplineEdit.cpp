/*
 * Keeps a ring of control points in units and turns presses and drags into edits of it. A press
 * fixes the grabbed point and the mode, which the following moves act on; the release only
 * notifies. Changes to the ring go through PointsChanged, which marks the cached curve stale, and
 * the next paint or hit test rebuilds that curve from CommaText. Drawing and hit testing share
 * ToPixel and SegmentSample, so what is seen is what can be pressed. The pixel extent is kept
 * apart from the curve and must be fresh before a whole-curve drag begins.
 */
#include "controls/KSTrigSplineEdit.h"

#include <algorithm>
#include <cmath>

#include "platform/NumberText.h"
#include "signal/SGTrigSplinePath.h"

namespace {

// A pixel coordinate from a position that may lie far outside the control (a path text may hold
// any finite number): kept well within int so that the sums of the hit test cannot overflow.
int ToPixelCoordinate(double v)
{
    constexpr double kLimit = 1.0e6;
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

// Orientation of c against the directed segment ab: +1 to the left, -1 to the right; on the
// line, -1 behind a, +1 beyond b, 0 on the segment itself.
int Orientation(QPoint a, QPoint b, QPoint c)
{
    // Coordinates within a million keep these int differences in range, but their products reach
    // about 4e12, hence long long.
    const long long d1x = b.x() - a.x(), d1y = b.y() - a.y();
    const long long d2x = c.x() - a.x(), d2y = c.y() - a.y();
    if (d1x * d2y > d1y * d2x)
        return 1;
    if (d1x * d2y < d1y * d2x)
        return -1;
    // From here on c is on the line through a and b. With a = (0,0) and b = (4,0), c = (-1,0)
    // gives -1, (6,0) gives 1 since 16 < 36, and (2,0) gives 0.
    if (d1x * d2x < 0 || d1y * d2y < 0)
        return -1;
    if (d1x * d1x + d1y * d1y < d2x * d2x + d2y * d2y)
        return 1;
    return 0;
}

} // namespace

KSTrigSplineEdit::KSTrigSplineEdit(QWidget* parent)
    : CustomControl(parent)
    , points_{{0.0f, 0.5f}, {-0.5f, -0.2f}, {0.5f, -0.2f}}
{
    ComputeExtent();
}

KSTrigSplineEdit::~KSTrigSplineEdit() = default;

void KSTrigSplineEdit::SetEditMode(KSTrigSplineEditMode mode)
{
    editMode_ = mode;
    // Dragging a single point leaves the extent behind, and MouseMove limits a whole-curve drag by
    // it.
    if (mode == emMove)
        ComputeExtent();
}

std::string KSTrigSplineEdit::CommaText() const
{
    std::string text;
    const int n = SegmentCount();
    for (int i = 0; i < n; ++i) {
        // Wraps past the end of the vector: with three points and current_ = 2 the order is 2, 0,
        // 1.
        const TFloatPoint& p = points_[(current_ + i) % n];
        if (i > 0)
            text += ", ";
        text += pf::FormatNumber(p.x, 6);
        text += ',';
        text += pf::FormatNumber(p.y, 6);
    }
    return text;
}

bool KSTrigSplineEdit::SetCommaText(std::string_view text)
{
    static_assert(kMaxPoints == SGTrigSplinePath::kMaxPoints);
    pf::PathPoints read;
    // Reading into a local first leaves the ring untouched when the text is refused.
    if (!pf::ReadPathText(text, read))
        return false;
    points_.clear();
    for (int i = 0; i < read.count; ++i)
        points_.push_back({read.xy[2 * i], read.xy[2 * i + 1]});
    current_ = 0;
    // An index into the old ring may lie beyond the new one; a drag in progress in edit mode then
    // does nothing.
    grabbed_ = -1;
    PointsChanged();
    ComputeExtent();
    return true;
}

float KSTrigSplineEdit::ScaleX() const
{
    // Never below one pixel per unit, so that a control squeezed to nothing still maps a press to a
    // finite point.
    return std::max(1.0f, (width() - 3) / 2.0f);
}

float KSTrigSplineEdit::ScaleY() const
{
    // A height of 203 gives 100 pixels per unit round centre 101, so -1..1 spans pixels 1 to 201
    // and stays inside the frame.
    return std::max(1.0f, (height() - 3) / 2.0f);
}

QPoint KSTrigSplineEdit::ToPixel(TFloatPoint p) const
{
    return {ToPixelCoordinate(CentreX() + static_cast<double>(p.x * ScaleX())),
            ToPixelCoordinate(CentreY() - static_cast<double>(p.y * ScaleY()))};
}

TFloatPoint KSTrigSplineEdit::ToPoint(int x, int y) const
{
    return {static_cast<float>(x - CentreX()) / ScaleX(), -static_cast<float>(y - CentreY()) / ScaleY()};
}

int KSTrigSplineEdit::PointAt(int x, int y) const
{
    for (int i = 0; i < SegmentCount(); ++i) {
        const QPoint p = ToPixel(points_[i]);
        // The same box Paint draws as the marker; change both together.
        if (pf::Rect{p.x() - 2, p.y() - 2, p.x() + 3, p.y() + 3}.Contains(x, y))
            return i;
    }
    return -1;
}

const SGTrigSplinePath& KSTrigSplineEdit::Curve() const
{
    const int samples = SegmentCount() * kSegmentSamples;
    // The sample count is fixed when the path object is made, so a new number of points needs a
    // new object, while a mere move reuses the old one and only sets its path again.
    if (!curve_ || curve_->UsedLength() != samples) {
        curve_ = std::make_unique<SGTrigSplinePath>(samples);
        curveValid_ = false;
    }
    if (!curveValid_) {
        curve_->SetPath(CommaText()); // its own text, always read back whole
        curveValid_ = true;
    }
    return *curve_;
}

QPoint KSTrigSplineEdit::SegmentSample(int j, int k) const
{
    // The path's segment j runs from point j - 2 toward j - 1 and starts at the current point;
    // the drawn segment j runs the other way and counts from point 0.
    const SGTrigSplinePath& curve = Curve();
    const int n = SegmentCount();
    // The second modulo keeps the result non-negative: j = 0, current_ = 2, n = 3 gives -2, then
    // 1.
    const int segment = ((j - current_) % n + n) % n;
    // Counts backward from the segment's end. For the last segment and k = 0 this is n *
    // kSegmentSamples, so the tables must hold an entry at that index too.
    const int index = segment * kSegmentSamples + kSegmentSamples - k;
    return ToPixel({curve.XTable()[index], curve.YTable()[index]});
}

int KSTrigSplineEdit::SegmentAt(int x, int y) const
{
    // The two diagonals of the box stand in for its area. Each is tested against chords spanning
    // four samples, which takes 63 steps per segment.
    const QPoint d1a(x - 4, y - 4), d1b(x + 4, y + 4);
    const QPoint d2a(x + 4, y - 4), d2b(x - 4, y + 4);
    for (int j = 0; j < SegmentCount(); ++j) {
        QPoint from = SegmentSample(j, 0);
        for (int k = 4; k < kSegmentSamples; k += 4) {
            const QPoint to = SegmentSample(j, k);
            if (SegmentsIntersect(from, to, d1a, d1b) || SegmentsIntersect(from, to, d2a, d2b))
                return j;
            from = to;
        }
    }
    return -1;
}

bool KSTrigSplineEdit::SegmentsIntersect(QPoint a, QPoint b, QPoint c, QPoint d)
{
    // A product of zero or less means the two ends lie on different sides of the other segment, or
    // one touches it. Both pairs must pass, as a segment can cross the other's line yet miss the
    // segment itself.
    return Orientation(a, b, c) * Orientation(a, b, d) <= 0 && Orientation(c, d, a) * Orientation(c, d, b) <= 0;
}

void KSTrigSplineEdit::PointsChanged()
{
    // Also needed when only current_ changes, because the path text, and with it the sample order,
    // starts there. The extent is left to the callers.
    curveValid_ = false;
    Invalidate();
}

void KSTrigSplineEdit::ComputeExtent()
{
    if (points_.empty())
        return;
    const QPoint first = ToPixel(points_[0]);
    pf::Rect r{first.x(), first.y(), first.x(), first.y()};
    for (const TFloatPoint& p : points_) {
        const QPoint q = ToPixel(p);
        r.left = std::min(r.left, q.x());
        r.top = std::min(r.top, q.y());
        r.right = std::max(r.right, q.x());
        r.bottom = std::max(r.bottom, q.y());
    }
    // The box encloses the control points, not the sampled curve.
    extent_ = r.Inflated(5);
}

void KSTrigSplineEdit::Paint(pf::Canvas& canvas)
{
    const QColor black(0, 0, 0), teal(0, 128, 128), lime(0, 255, 0), red(255, 0, 0), blue(0, 0, 255);
    canvas.SetPenWidth(1);
    canvas.SetPenClear(false);
    canvas.SetBrushClear(false);
    canvas.SetBrushColor(black);
    canvas.SetPenColor(teal);
    // Fills the background first, since everything after is drawn over it; the teal pen stays on
    // for the curve.
    canvas.Rectangle(0, 0, width(), height());

    for (int j = 0; j < SegmentCount(); ++j) {
        const QPoint start = SegmentSample(j, 0);
        canvas.MoveTo(start.x(), start.y());
        for (int k = 1; k < kSegmentSamples; ++k) {
            const QPoint p = SegmentSample(j, k);
            canvas.LineTo(p.x(), p.y());
        }
    }

    canvas.SetPenColor(lime);
    for (const TFloatPoint& point : points_) {
        const QPoint p = ToPixel(point);
        canvas.Rectangle(p.x() - 2, p.y() - 2, p.x() + 3, p.y() + 3);
    }
    canvas.SetPenColor(red);
    canvas.SetBrushColor(red);
    // Drawn after the other markers so that red covers the lime one at the same place.
    const QPoint c = ToPixel(points_[current_]);
    canvas.Rectangle(c.x() - 2, c.y() - 2, c.x() + 3, c.y() + 3);

    canvas.SetPenColor(blue);
    canvas.MoveTo(CentreX() - 4, CentreY());
    canvas.LineTo(CentreX() + 5, CentreY());
    canvas.MoveTo(CentreX(), CentreY() - 4);
    canvas.LineTo(CentreX(), CentreY() + 5);
}

void KSTrigSplineEdit::MouseDown(pf::MouseButton, pf::ShiftState shift, int x, int y)
{
    last_ = QPoint(x, y);
    grabbed_ = -1;
    const int hit = PointAt(x, y);
    const int n = SegmentCount();
    if (shift & pf::ssCtrl) {
        if (hit >= 0 && n > kMinPoints) {
            points_.erase(points_.begin() + hit);
            // Keeps current_ on the same point when an earlier one goes: current_ = 2 with point 1
            // deleted becomes 1. Deleting the current point itself passes the role to the one
            // before it, or to the new first point when it was point 0.
            if (hit <= current_)
                current_ = std::max(0, current_ - 1);
            PointsChanged();
        } else if (hit >= 0) {
            grabbed_ = hit; // the ring keeps three points; the press holds the point instead
        }
    } else if (shift & pf::ssShift) {
        if (hit >= 0) {
            current_ = hit;
            PointsChanged();
        }
    } else if (hit >= 0) {
        grabbed_ = hit;
    } else if (n < kMaxPoints) {
        const int j = SegmentAt(x, y);
        if (j >= 0) {
            // Segment j joins points j - 1 and j - 2, so the new point goes between them. With n =
            // 3, j = 2 gives index 1, j = 0 gives 2, and j = 1 gives 3, an append between the last
            // point and point 0.
            const int index = j >= 2 ? j - 1 : j - 1 + n;
            points_.insert(points_.begin() + index, ToPoint(x, y));
            grabbed_ = index;
            if (index <= current_)
                ++current_;
            PointsChanged();
        }
    }
    // Without a grabbed point any press, including a Ctrl deletion or a Shift selection, leaves
    // the editor ready to drag the whole curve.
    if (grabbed_ >= 0) {
        editMode_ = emEdit;
    } else {
        ComputeExtent();
        editMode_ = emMove;
    }
}

void KSTrigSplineEdit::MouseMove(pf::ShiftState, int x, int y)
{
    if (!MouseCapture())
        return;
    int dx = x - last_.x();
    // Positive is upward, as in point units and opposite to pixel rows.
    int dy = last_.y() - y;
    if (editMode_ == emEdit && grabbed_ >= 0) {
        TFloatPoint& p = points_[grabbed_];
        p.x = std::clamp(p.x + dx / ScaleX(), -kPointLimit, kPointLimit);
        p.y = std::clamp(p.y + dy / ScaleY(), -kPointLimit, kPointLimit);
        PointsChanged();
    } else if (editMode_ == emMove) {
        // The curve stops at the edges; a curve wider or taller than the control has no room to
        // move that way.
        if (extent_.Width() > width()) {
            dx = 0;
        } else {
            // The width test above also keeps the lower bound from exceeding the upper, which
            // std::clamp requires. An extent of 10 to 60 in a width of 100 allows -10 to 40; one
            // already past an edge is pulled back in, even with dx = 0.
            dx = std::clamp(dx, -extent_.left, width() - extent_.right);
        }
        if (extent_.Height() > height()) {
            dy = 0;
        } else {
            dy = std::clamp(dy, extent_.bottom - height(), extent_.top);
        }
        if (dx != 0 || dy != 0) {
            for (TFloatPoint& p : points_) {
                p.x += dx / ScaleX();
                p.y += dy / ScaleY();
            }
            // Moves the box along with the points, so the next move is limited from the new
            // position.
            extent_ = extent_.Offset(dx, -dy);
            PointsChanged();
        }
    }
    // Follows the pointer even where the move was limited, so turning back at an edge takes effect
    // at once.
    last_ = QPoint(x, y);
}

void KSTrigSplineEdit::MouseUp(pf::MouseButton, pf::ShiftState, int, int)
{
    if (OnChange)
        OnChange(this);
}

void KSTrigSplineEdit::resizeEvent(QResizeEvent* event)
{
    CustomControl::resizeEvent(event);
    // The extent is in pixels, and a new size changes both scale and centre; the sampled curve is
    // in units and stays valid.
    ComputeExtent();
}
