#include "controls/KSRangeBreakpointEdit.h"

#include <QGuiApplication>
#include <QPainter>

using pf::Canvas;
using pf::SysColor;

KSRangeBreakpointEdit::KSRangeBreakpointEdit(QWidget* parent) : KSTimelinePanel(parent)
{
    KeyState = [] { return pf::CustomControl::ShiftOf(QGuiApplication::queryKeyboardModifiers(), Qt::NoButton); };
}

void KSRangeBreakpointEdit::SetBreakpoints(PFRangeBreakpointList* list)
{
    list_ = list;
    ForgetListCopy();
    dragIndex_ = -1;
    draggedOff_ = false;
    if (testAttribute(Qt::WA_WState_Created))
        Refresh();
}

QPoint KSRangeBreakpointEdit::EdgeToPixel(std::span<const PFRangeBreakpoint> items, int i, bool high) const
{
    const auto value = [&](int k) {
        const auto& r = items[static_cast<std::size_t>(k)];
        return ValueToRow(high ? r.high : r.low);
    };
    const int n = static_cast<int>(items.size());
    int x = TimeToColumn(items[static_cast<std::size_t>(i)].time);
    int y = value(i);
    if (x < -kClampColumn) {
        if (i < n - 1) {
            const int xn = TimeToColumn(items[static_cast<std::size_t>(i) + 1].time);
            if (xn > -kClampColumn) {
                const float f = static_cast<float>(-kClampColumn - x) / static_cast<float>(xn - x);
                y = static_cast<int>(y + (value(i + 1) - y) * f);
            }
        }
        x = -kClampColumn;
    } else if (x > kClampColumn) {
        if (i > 0) {
            const int xp = TimeToColumn(items[static_cast<std::size_t>(i) - 1].time);
            if (xp < kClampColumn) {
                const int yp = value(i - 1);
                const float f = static_cast<float>(kClampColumn - xp) / static_cast<float>(x - xp);
                y = static_cast<int>(yp + (y - yp) * f);
            }
        }
        x = kClampColumn;
    }
    return {x, y};
}

QPoint KSRangeBreakpointEdit::LowToPixel(std::span<const PFRangeBreakpoint> items, int i) const
{
    return EdgeToPixel(items, i, false);
}

QPoint KSRangeBreakpointEdit::HighToPixel(std::span<const PFRangeBreakpoint> items, int i) const
{
    return EdgeToPixel(items, i, true);
}

namespace {

void DrawHighHandle(Canvas& c, int x, int y)
{
    const auto line = [&](std::initializer_list<QPoint> pts) {
        const QPoint* p = pts.begin();
        c.MoveTo(p->x(), p->y());
        for (++p; p != pts.end(); ++p)
            c.LineTo(p->x(), p->y());
    };
    c.SetPenColor(SysColor::DkShadow3D);
    line({{x, y}, {x + 4, y - 4}, {x + 4, y - 6}});
    c.SetPenColor(SysColor::BtnHighlight);
    line({{x + 3, y - 5}, {x - 3, y - 5}, {x - 3, y - 4}, {x, y - 1}});
    c.SetPenColor(SysColor::BtnShadow);
    line({{x, y - 1}, {x + 4, y - 5}});
    c.SetPenColor(SysColor::BtnFace);
    line({{x + 3, y - 6}, {x - 3, y - 6}, {x - 4, y - 5}, {x - 4, y - 4}, {x, y}});
    line({{x, y - 2}, {x + 2, y - 4}, {x - 2, y - 4}, {x, y - 2}, {x, y - 4}});
}

void DrawLowHandle(Canvas& c, int x, int y)
{
    const auto line = [&](std::initializer_list<QPoint> pts) {
        const QPoint* p = pts.begin();
        c.MoveTo(p->x(), p->y());
        for (++p; p != pts.end(); ++p)
            c.LineTo(p->x(), p->y());
    };
    c.SetPenColor(SysColor::DkShadow3D);
    line({{x, y}, {x + 4, y + 4}, {x + 4, y + 5}, {x + 3, y + 6}, {x - 4, y + 6}});
    c.SetPenColor(SysColor::BtnShadow);
    line({{x, y + 1}, {x + 3, y + 4}, {x + 3, y + 5}, {x - 3, y + 5}});
    c.SetPenColor(SysColor::BtnHighlight);
    c.LineTo(x - 3, y + 4);
    c.LineTo(x + 1, y);
    c.SetPenColor(SysColor::BtnFace);
    line({{x, y}, {x - 4, y + 4}, {x - 4, y + 6}});
    line({{x, y + 2}, {x + 2, y + 4}, {x - 2, y + 4}, {x, y + 2}, {x, y + 4}});
}

} // namespace

void KSRangeBreakpointEdit::RenderBitmap()
{
    PrepareBitmap();
    // Only the records whose drawing can reach the client area (handles reach 4 columns either
    // side; the band and its edges run from one record to the next).
    DrawRecords(CopyReaching(list_, 0, ClientWidth(), 5, dragIndex_, draggedOff_));
}

void KSRangeBreakpointEdit::DrawRecords(const DrawnRecords<PFRangeBreakpoint>& d)
{
    const std::span<const PFRangeBreakpoint> items = d.items;
    if (items.empty())
        return;
    const int w = ClientWidth();
    const int n = static_cast<int>(items.size());
    const auto skipped = [&](int i) { return i + d.offset == d.drag && draggedOff_; };
    // The outline: the low curve left to right (from the last point left of the picture), down the
    // right edge, the high curve back.
    std::vector<QPoint>& points = outline_;
    points.clear();
    int first = 0, last = 0;
    for (int i = 0; i < n; ++i) {
        if (skipped(i))
            continue;
        const QPoint p = LowToPixel(items, i);
        if (p.x() < 0 && !points.empty()) {
            points.back() = p;
            first = i;
        } else {
            if (points.empty())
                first = i;
            points.push_back(p);
        }
        last = i;
        if (p.x() >= w)
            break;
    }
    if (points.empty())
        return;
    std::vector<QPoint>& lowPoints = lowPoints_;
    lowPoints.assign(points.begin(), points.end());
    if (points.back().x() < w) {
        points.push_back({w, points.back().y()});
        points.push_back({w, HighToPixel(items, last).y()});
    }
    std::vector<QPoint>& highPoints = highPoints_;
    highPoints.clear();
    for (int i = last; i >= first; --i) {
        if (skipped(i))
            continue;
        highPoints.push_back(HighToPixel(items, i));
    }
    points.insert(points.end(), highPoints.begin(), highPoints.end());
    // Many records on a column: the outline up and down it once, and of the handles on one place
    // only the last (see ThinColumnRuns and StampAll); band and outline cover the same pixels.
    if (!DrawsEvery())
        ThinColumnRuns(points, Room().line);

    const QColor caption = CaptionColor();
    const QColor band = Lightened(pf::ColorOf(SysColor::BtnFace));
    const QColor bandText(std::max(0, band.red() - caption.red()), std::max(0, caption.green() - band.green()),
                          std::max(0, caption.blue() - band.blue()));
    // The band's inside is filled run by run (a fill through a painter path costs in proportion to
    // the area and the edges at once), its outline stroked over it in the band's colour, and the
    // watermark drawn over a copy of the picture, whose pixels inside the band then replace the
    // picture's own.
    QImage& bitmap = MutableBitmap();
    std::vector<std::vector<pf::PixelRun>>& inside = insideRuns_;
    pf::EnclosedRuns(points, bitmap.width(), bitmap.height(), inside, turns_);
    const QRgb bandRgb = band.rgb();
    for (std::size_t y = 0; y < inside.size(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(bitmap.scanLine(static_cast<int>(y)));
        for (const pf::PixelRun& run : inside[y])
            std::fill(line + run.left, line + run.right, bandRgb);
    }
    {
        // The closed outline stroked straight from points kept from one render to the next (a
        // painter path would make a converted copy of its points at every stroke); it sets the
        // same pixels as a closed path through them.
        outlineF_.clear();
        outlineF_.reserve(static_cast<qsizetype>(points.size()));
        for (const QPoint& q : points)
            outlineF_.append(QPointF(q));
        QPainter p(&bitmap);
        p.setPen(band);
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(outlineF_.constData(), static_cast<int>(outlineF_.size()));
    }
    if (!Caption().isEmpty()) {
        // The watermark's part inside the band in its own colour.
        // (a picture kept for it, filled anew: no fresh memory at each render)
        if (watermarked_.size() != bitmap.size() || watermarked_.format() != bitmap.format())
            watermarked_ = QImage(bitmap.size(), bitmap.format());
        for (int y = 0; y < bitmap.height(); ++y)
            std::copy_n(bitmap.constScanLine(y), bitmap.bytesPerLine(), watermarked_.scanLine(y));
        QImage& text = watermarked_;
        {
            QPainter p(&text);
            p.setFont(CaptionFont());
            p.setPen(bandText);
            p.drawText(QRect(kMargin, 0, std::max(1, w), std::max(1, ClientHeight())), Qt::AlignLeft | Qt::AlignTop,
                       Caption());
        }
        for (std::size_t y = 0; y < inside.size(); ++y) {
            if (inside[y].empty())
                continue;
            const QRgb* from = reinterpret_cast<const QRgb*>(text.constScanLine(static_cast<int>(y)));
            QRgb* to = reinterpret_cast<QRgb*>(bitmap.scanLine(static_cast<int>(y)));
            for (const pf::PixelRun& run : inside[y])
                std::copy(from + run.left, from + run.right, to + run.left);
        }
    }
    Canvas c(&MutableBitmap());
    c.SetPenColor(SysColor::WindowText);
    c.MoveTo(points[0].x(), points[0].y());
    for (std::size_t k = 1; k < points.size(); ++k)
        c.LineTo(points[k].x(), points[k].y());
    if (DrawsEvery()) {
        for (const QPoint& p : lowPoints)
            DrawLowHandle(c, p.x(), p.y());
        for (const QPoint& p : highPoints)
            DrawHighHandle(c, p.x(), p.y());
    } else {
        RunThinner& thinner = Room().handles;
        const auto thinned = [&](const std::vector<QPoint>& handles) -> const std::vector<QPoint>& {
            thinner.Clear();
            for (const QPoint& p : handles)
                thinner.Add(p);
            thinner.Finish();
            return thinner.Handles;
        };
        StampAll(MutableBitmap(), CaptureStamp(DrawLowHandle, 7), thinned(lowPoints), 0, INT_MAX, Room().stamps);
        StampAll(MutableBitmap(), CaptureStamp(DrawHighHandle, 7), thinned(highPoints), 0, INT_MAX, Room().stamps);
    }
}

int KSRangeBreakpointEdit::HitTestHandle(int mx, int my)
{
    return Search(list_, -1, [&](const PFRangeBreakpointList& list) { return HandleAt(list, mx, my); });
}

int KSRangeBreakpointEdit::HandleAt(const PFRangeBreakpointList& list, int mx, int my)
{
    // Both handles of a record take the pointer within 3 columns of its point.
    const std::vector<PFRangeBreakpoint>& items = list.Items();
    return FirstHitInColumns(list, mx - 3, mx + 4, [&](int i) {
        const QPoint l = LowToPixel(items, i);
        if (l.x() - 4 < mx && mx < l.x() + 4 && l.y() - 2 < my && my < l.y() + 6) {
            edge_ = 0;
            return true;
        }
        const QPoint h = HighToPixel(items, i);
        if (h.x() - 4 < mx && mx < h.x() + 4 && h.y() - 6 < my && my < h.y() + 2) {
            edge_ = 1;
            return true;
        }
        return false;
    });
}

bool KSRangeBreakpointEdit::HitTestLine(int mx, int my)
{
    return Search(list_, false, [&](const PFRangeBreakpointList& list) { return LineAt(list, mx, my); });
}

bool KSRangeBreakpointEdit::LineAt(const PFRangeBreakpointList& list, int mx, int my)
{
    if (list.Empty())
        return false;
    const std::vector<PFRangeBreakpoint>& items = list.Items();
    float low = items.back().low, high = items.back().high;
    int from = 0, to = 0;
    SegmentsAtColumn(list, mx, from, to);
    for (int i = from; i < to; ++i) {
        const auto& a = items[static_cast<std::size_t>(i)];
        const auto& b = items[static_cast<std::size_t>(i) + 1];
        const int xi = TimeToColumn(a.time), xi1 = TimeToColumn(b.time);
        if (xi < mx && mx < xi1) {
            const float f = static_cast<float>(mx - xi) / static_cast<float>(xi1 - xi);
            low = a.low + (b.low - a.low) * f;
            high = a.high + (b.high - a.high) * f;
            break;
        }
    }
    const int yl = ValueToRow(low);
    if (yl - 4 < my && my < yl + 4) {
        edge_ = 0;
        return true;
    }
    const int yh = ValueToRow(high);
    if (yh - 4 < my && my < yh + 4) {
        edge_ = 1;
        return true;
    }
    return false;
}

void KSRangeBreakpointEdit::ApplyLimits(double low0, double high0, double dLow, double dHigh, double valueMin,
                                        double valueMax, float& low, float& high)
{
    if (low0 + dLow < valueMin) {
        dLow = valueMin - low0;
        if (dHigh != 0.0)
            dHigh = dHigh >= 0.0 ? -dLow : dLow;
        else if (low0 + dLow > high0)
            dLow = high0 - low0;
    }
    if (high0 + dHigh > valueMax) {
        dHigh = valueMax - high0;
        if (dLow != 0.0)
            dLow = dLow > 0.0 ? dHigh : -dHigh;
        else if (high0 + dHigh < low0)
            dHigh = low0 - high0;
    }
    if (high0 + dHigh < low0 + dLow) {
        if (dLow == 0.0) {
            dHigh = low0 - high0;
        } else if (dHigh == 0.0) {
            dLow = high0 - low0;
        } else {
            dLow = (high0 - low0) * 0.5;
            dHigh = (high0 - low0) * -0.5;
        }
    }
    low = static_cast<float>(low0 + dLow);
    if (low < valueMin)
        low = static_cast<float>(valueMin);
    high = static_cast<float>(high0 + dHigh);
    if (high > valueMax)
        high = static_cast<float>(valueMax);
}

void KSRangeBreakpointEdit::MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    if (button == pf::MouseButton::Left && list_) {
        draggedOff_ = false;
        dragIndex_ = FindAndHold(*list_, [&](const PFRangeBreakpointList& l) { return HandleAt(l, x, y); });
        previousValue_ = RowToValue(y);
        if (dragIndex_ == -1 && HitTestLine(x, y)) {
            const double t = std::max(0.0, ColumnToTime(x));
            const double v = std::clamp(RowToValue(y), ValueMin(), ValueMax());
            // The other edge is read from the list as it is where the record goes in (recording may
            // have inserted since).
            dragIndex_ = InsertAndHold(*list_, t, [&](const PFRangeBreakpointList& l) {
                float low = l.Front().low, high = l.Front().high;
                EvaluateRangeBreakpoints(l, t, low, high);
                // The new record keeps low <= high: the hit edge stops at the other one.
                PFRangeBreakpoint r{t, low, high};
                if (edge_ == 0)
                    r.low = std::min(static_cast<float>(v), high);
                else
                    r.high = std::max(static_cast<float>(v), low);
                return r;
            });
            Refresh();
        }
        if (dragIndex_ != -1)
            Fire(OnBeginHandleMove);
    }
    KSTimelinePanel::MouseDown(button, shift, x, y);
}

void KSRangeBreakpointEdit::MouseMove(pf::ShiftState shift, int x, int y)
{
    Follow(list_, dragIndex_);
    if (dragIndex_ == -1) {
        UpdateRollover(x, y);
    } else if (dragIndex_ > 0 && ((edge_ == 1 && y < 0) || (edge_ == 0 && y > ClientHeight()))) {
        GoOff(draggedOff_);
        RedrawDragStrip();
    } else {
        const int row = std::clamp(y, 0, ClientHeight());
        const double t = ColumnToTime(x);
        const double v = RowToValue(row - 2);
        const double dv = v - previousValue_;
        previousValue_ = v;
        const pf::ShiftState keys = KeyState ? KeyState() : 0;
        const bool shiftKey = (keys & pf::ssShift) != 0, altKey = (keys & pf::ssAlt) != 0;
        double dE = 0.0, dO = 0.0;
        if (shiftKey && altKey) {
            dE = dv;
            dO = -dv;
        } else if (shiftKey) {
            dE = dO = dv;
        } else if (altKey) {
            dO = dv;
        } else {
            dE = dv;
        }
        // The record and its neighbours are read where the change is made: recording may have
        // inserted since the last step.
        Edit(*list_, [&] {
            dragIndex_ = list_->Held();
            if (dragIndex_ == -1)
                return;
            DragBounds(list_->Items(), dragIndex_, previousTime_, nextTime_);
            const PFRangeBreakpoint r0 = (*list_)[dragIndex_];
            float low = 0.0f, high = 0.0f;
            ApplyLimits(r0.low, r0.high, edge_ == 0 ? dE : dO, edge_ == 0 ? dO : dE, ValueMin(), ValueMax(), low, high);
            list_->Set(dragIndex_, {std::clamp(t, previousTime_, nextTime_), low, high});
        });
        MovedOn(draggedOff_);
        RedrawDragStrip();
    }
    KSTimelinePanel::MouseMove(shift, x, y);
}

void KSRangeBreakpointEdit::RedrawDragStrip()
{
    RenderBitmap();
    // The dragged record and its neighbours only.
    const DrawnRecords<PFRangeBreakpoint>& d = CopyAround(list_, dragIndex_, 1);
    const int n = d.count;
    if (dragIndex_ < 0 || dragIndex_ >= n) {
        Refresh();
        return;
    }
    // The band changes between the neighbours' columns only; a handle reaches 4 columns either
    // side of its point.
    const int xp = dragIndex_ == 0 ? 0 : LowToPixel(d.items, dragIndex_ - 1 - d.offset).x();
    const int xn = dragIndex_ == n - 1 ? ClientWidth() : LowToPixel(d.items, dragIndex_ + 1 - d.offset).x();
    ShowStrip(xp - 4, xn + 5);
}

void KSRangeBreakpointEdit::MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y)
{
    Follow(list_, dragIndex_);
    if (button == pf::MouseButton::Left && dragIndex_ != -1) {
        EndDrag(*list_, dragIndex_, draggedOff_);
        Refresh();
    }
    UpdateRollover(x, y);
    KSTimelinePanel::MouseUp(button, shift, x, y);
}

void KSRangeBreakpointEdit::UpdateRollover(int mx, int my)
{
    // The hit test sets the edge; a hover leaves the edge of the last press alone.
    const int edge = edge_;
    const int h = HitTestHandle(mx, my);
    edge_ = edge;
    Rollover(h, hoverIndex_, OnRollOverHandle, OnRollOffHandle);
}
