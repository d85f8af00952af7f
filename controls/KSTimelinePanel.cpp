/*
 * Draws a graph of values over time into an off-screen picture and copies that picture to the
 * widget when it paints. Setters store new limits, windows or caption and then render again once
 * the widget has been created; before that, the first paint renders. Time and value map to columns
 * and rows inside a fixed margin, and parts of the picture can be redrawn as vertical strips. The
 * cursor is never drawn into the picture: it is laid over it while painting, with INT_MAX as the
 * column of a hidden cursor. The remaining helpers draw flags, fill polygons row by row and thin
 * out or stamp long lists of points.
 */
#include "controls/KSTimelinePanel.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

using pf::Canvas;
using pf::SysColor;

namespace {

// Converts toward zero, capped at plus or minus 1e9, because casting a double that does not fit an
// int is undefined. The cap also keeps a computed cursor column from ever equaling INT_MAX.
int Truncate(double v)
{
    // Written as a negation so that NaN, which fails every comparison, lands here too and gives
    // the lower cap.
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return static_cast<int>(v);
}

} // namespace

KSTimelinePanel::KSTimelinePanel(QWidget* parent) : KSScrollingCanvas(parent)
{
    SetBackground(SysColor::Window);
}

KSTimelinePanel::~KSTimelinePanel() = default;

// Moves all three channels by the same amount: half the room the brightest channel has left below
// 255. (200, 100, 50) has 55 left, so 27 is added, giving (227, 127, 77). With a channel already
// at 255 the color is darkened instead, by half its smallest channel: (255, 100, 50) becomes (230,
// 75, 25), while (255, 0, 0) stays as it is.
QColor KSTimelinePanel::Lightened(QColor c)
{
    const int r = c.red(), g = c.green(), b = c.blue();
    int h = std::min({255 - r, 255 - g, 255 - b});
    if (h == 0)
        h = -std::min({r, g, b});
    const int d = static_cast<int>(h * 0.5);
    return QColor(r + d, g + d, b + d);
}

QFont KSTimelinePanel::CaptionFont()
{
    QFont font("Verdana");
    font.setPointSize(18);
    font.setBold(true);
    font.setItalic(true);
    return font;
}

void KSTimelinePanel::SetLimits(double timeMin, double timeMax, double valueMin, double valueMax)
{
    timeMin_ = timeMin;
    timeMax_ = timeMax;
    valueMin_ = valueMin;
    valueMax_ = valueMax;
    RefreshIfCreated();
}

void KSTimelinePanel::SetWindows(double timeStart, double timeEnd, double valueLow, double valueHigh,
                                 double cursorTime)
{
    timeStart_ = timeStart;
    timeEnd_ = timeEnd;
    valueLow_ = valueLow;
    valueHigh_ = valueHigh;
    // A negative time means "leave the cursor where it was in time"; its column still follows the
    // new window through Refresh.
    if (cursorTime >= 0.0)
        cursorTime_ = cursorTime;
    RefreshIfCreated();
}

void KSTimelinePanel::SetBounds(int left, int top, int width, int height)
{
    // The base goes first, so that the rendering below reads the new client size.
    KSScrollingCanvas::SetBounds(left, top, width, height);
    RefreshIfCreated();
}

void KSTimelinePanel::SetCaption(const QString& caption)
{
    caption_ = caption;
    RefreshIfCreated();
}

// Until Qt has created the native widget, setters only store their values. Nothing is lost by
// returning here, since Paint renders when it finds no picture.
void KSTimelinePanel::RefreshIfCreated()
{
    if (!testAttribute(Qt::WA_WState_Created))
        return;
    Refresh();
}

void KSTimelinePanel::Refresh()
{
    RenderBitmap();
    // A shown cursor keeps its time, so its column has to be worked out again for the current
    // window and size; a hidden one stays hidden. The full repaint below covers both the old
    // column and the new one.
    if (cursorColumn_ != INT_MAX)
        cursorColumn_ = TimeToColumn(cursorTime_);
    Invalidate();
}

void KSTimelinePanel::SetCursorTime(double time)
{
    // Stored even when the column does not change, so that a later Refresh at another zoom places
    // the cursor from the exact time.
    cursorTime_ = time;
    const int column = TimeToColumn(time);
    if (column == cursorColumn_)
        return;
    const int old = cursorColumn_;
    cursorColumn_ = column;
    // Repainting the old column brings the picture back there, which erases the line. A cursor
    // that was hidden has no column to erase.
    if (old != INT_MAX)
        update(old, 0, 1, height());
    update(column, 0, 1, height());
}

void KSTimelinePanel::HideCursor()
{
    if (cursorColumn_ == INT_MAX)
        return;
    update(cursorColumn_, 0, 1, height());
    cursorColumn_ = INT_MAX;
}

// The window's start falls on kMargin and its end on the width less kMargin. With 400 columns
// between the margins and a window from 0 to 10, time 2.5 gives kMargin + 100. Times outside the
// window give columns outside the margins, possibly negative; an empty window or a panel too
// narrow gives kMargin.
int KSTimelinePanel::TimeToColumn(double t) const
{
    const int w = ClientWidth();
    if (w <= 2 * kMargin || !(timeEnd_ != timeStart_))
        return kMargin;
    return Truncate((w - 2 * kMargin) * (t - timeStart_) / (timeEnd_ - timeStart_) + kMargin);
}

// Rows count downward, so the value's share of the height is subtracted from the bottom margin:
// with 200 rows between the margins and a window from 0 to 1, 0.25 lies 50 rows above it.
int KSTimelinePanel::ValueToRow(double v) const
{
    const int h = ClientHeight();
    if (h <= 2 * kMargin || !(valueHigh_ != valueLow_))
        return h - kMargin;
    return Truncate((h - kMargin) - (h - 2 * kMargin) * (v - valueLow_) / (valueHigh_ - valueLow_));
}

// The inverse of TimeToColumn, except for the fraction lost there. An empty window needs no check,
// as nothing is divided by its length.
double KSTimelinePanel::ColumnToTime(double x) const
{
    const int w = ClientWidth();
    if (w <= 2 * kMargin)
        return timeStart_;
    return timeStart_ + (timeEnd_ - timeStart_) * ((x - kMargin) / (w - 2 * kMargin));
}

double KSTimelinePanel::RowToValue(double y) const
{
    const int h = ClientHeight();
    if (h <= 2 * kMargin)
        return valueLow_;
    return valueLow_ + (valueHigh_ - valueLow_) * ((h - y - kMargin) / (h - 2 * kMargin));
}

// Replaces the picture only when it is too small in either direction, so after the panel shrinks
// it can be larger than the client area. The size is at least 1 by 1, since an image of no size
// would be null. Returns whether a new image was made; either way the whole picture is reset to
// background and caption.
bool KSTimelinePanel::PrepareBitmap()
{
    const int w = std::max(1, ClientWidth()), h = std::max(1, ClientHeight());
    bool made = false;
    if (bitmap_.isNull() || bitmap_.width() < w || bitmap_.height() < h) {
        bitmap_ = QImage(w, h, QImage::Format_RGB32);
        made = true;
    }
    Canvas canvas(&bitmap_);
    DrawBackground(canvas);
    return made;
}

void KSTimelinePanel::DrawBackground(Canvas& canvas)
{
    canvas.SetPenColor(SysColor::Window);
    canvas.SetBrushColor(SysColor::Window);
    canvas.Rectangle(0, 0, bitmap_.width(), bitmap_.height());
    DrawCaption(canvas, CaptionColor());
}

// The clip is set before the background is drawn, so only the strip's columns are cleared, and a
// caption crossing the strip is restored just there, in its usual place.
Canvas KSTimelinePanel::BeginStrip(int left, int right)
{
    Canvas canvas(&bitmap_);
    canvas.SetClip({std::max(0, left), 0, std::min(right, ClientWidth()), bitmap_.height()});
    DrawBackground(canvas);
    return canvas;
}

// Takes columns from left up to but not including right, cut to the client area; false means
// nothing of the strip was left to draw.
bool KSTimelinePanel::RedrawStrip(int left, int right)
{
    left = std::max(left, 0);
    right = std::min(right, ClientWidth());
    if (left >= right)
        return false;
    Canvas canvas = BeginStrip(left, right);
    DrawStrip(canvas, left, right);
    ShowStrip(left, right);
    return true;
}

void KSTimelinePanel::DrawStrip(Canvas&, int, int) {}

void KSTimelinePanel::ShowStrip(int left, int right)
{
    left = std::max(0, left);
    // The picture may still be narrower than the client area if the panel has grown since it was
    // rendered.
    right = std::min(right, std::min(ClientWidth(), bitmap_.width()));
    if (left >= right)
        return;
    // The cursor line is drawn over the picture at every paint of its column.
    ShowPicturePart(bitmap_, QRect(left, 0, right - left, std::min(ClientHeight(), bitmap_.height())));
}

void KSTimelinePanel::DrawCaption(Canvas& canvas, QColor color) const
{
    if (caption_.isEmpty())
        return;
    // The font and the brush's clear state are put back afterwards, but the font color stays as
    // set here.
    const QFont previous = canvas.Font();
    const bool clear = canvas.BrushClear();
    canvas.SetFont(CaptionFont());
    canvas.SetFontColor(color);
    canvas.SetBrushClear(true);
    canvas.TextOut(kMargin, 0, caption_);
    canvas.SetBrushClear(clear);
    canvas.SetFont(previous);
}

void KSTimelinePanel::Paint(Canvas& canvas)
{
    if (bitmap_.isNull())
        RenderBitmap();
    canvas.Draw(0, 0, bitmap_);
}

void KSTimelinePanel::PaintOverlay(QPainter& painter)
{
    // The grey line XOR-ed over the picture: each pixel of the column with 0x808080 flipped.
    if (cursorColumn_ == INT_MAX || cursorColumn_ < 0 || cursorColumn_ >= width() || bitmap_.isNull())
        return;
    const int h = std::min(height(), bitmap_.height());
    const int x = cursorColumn_;
    if (x >= bitmap_.width())
        return;
    // The colors come from the picture, not from the screen, so painting the column twice cannot
    // cancel the line. A white pixel gives 0x7F7F7F, a black one 0x808080.
    for (int y = 0; y < h; ++y) {
        const QRgb p = bitmap_.pixel(x, y);
        painter.setPen(QColor::fromRgb(p ^ 0x808080u));
        painter.drawPoint(x, y);
    }
}

namespace pf {

// The flag stands on (x, y) with its tip just above y, and r sets how far the body reaches right.
// At (100, 50) with r = 20 the body spans columns 96 to 120 and rows 27 to 45, with the dark edge
// on column 121. The fill must come first, because the light and dark edges are drawn over its
// rim.
void DrawFlagOutline(Canvas& c, int x, int y, int r)
{
    c.SetPenColor(SysColor::BtnFace);
    c.SetBrushColor(SysColor::BtnFace);
    c.Polygon({{x - 1, y - 2}, {x - 4, y - 5}, {x - 4, y - 22}, {x - 3, y - 23}, {x + r, y - 23}, {x + r, y - 5},
               {x + 4, y - 5}});
    const auto poly = [&](std::initializer_list<QPoint> pts) {
        const QPoint* p = pts.begin();
        c.MoveTo(p->x(), p->y());
        for (++p; p != pts.end(); ++p)
            c.LineTo(p->x(), p->y());
    };
    c.SetPenColor(SysColor::BtnHighlight);
    poly({{x - 1, y - 3}, {x - 3, y - 5}, {x - 3, y - 22}, {x + r, y - 22}});
    poly({{x - 1, y - 7}, {x - 1, y - 20}, {x + 1, y - 20}});
    c.SetPenColor(SysColor::BtnShadow);
    poly({{x, y - 2}, {x + 4, y - 6}, {x + r, y - 6}, {x + r, y - 21}});
    poly({{x, y - 7}, {x + 1, y - 7}, {x + 1, y - 21}});
    c.SetPenColor(SysColor::DkShadow3D);
    poly({{x, y - 1}, {x + 4, y - 5}, {x + r, y - 5}, {x + r + 1, y - 6}, {x + r + 1, y - 22}});
}

std::vector<std::vector<PixelRun>> EnclosedRuns(const std::vector<QPoint>& points, int width, int height)
{
    std::vector<std::vector<PixelRun>> runs;
    std::vector<unsigned char> turns;
    EnclosedRuns(points, width, height, runs, turns);
    return runs;
}

// Even-odd fill: a pixel is enclosed when an odd number of edges cross its row left of its centre.
// Each run goes from its first pixel up to but not including its second number. The square (1,1),
// (4,1), (4,3), (1,3) gives {1, 4} on rows 1 and 2. The caller's buffers are reused, and rows are
// emptied even when there is nothing to fill.
void EnclosedRuns(const std::vector<QPoint>& points, int width, int height, std::vector<std::vector<PixelRun>>& runs,
                  std::vector<unsigned char>& turns)
{
    runs.resize(static_cast<std::size_t>(std::max(0, height)));
    for (std::vector<PixelRun>& row : runs)
        row.clear();
    if (width <= 0 || height <= 0 || points.size() < 3)
        return;
    // Per row, each crossing turns over whether the pixels from the first one whose centre lies
    // right of it on are enclosed (a crossing right of the picture turns over none of them).
    const std::size_t stride = static_cast<std::size_t>(width) + 1;
    turns.assign(stride * static_cast<std::size_t>(height), 0);
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        QPoint a = points[i], b = points[(i + 1) % n];
        // A level edge crosses no row's centre line, and its dy of 0 would be the divisor below.
        if (a.y() == b.y())
            continue;
        // Pointing every edge downward keeps the divisor positive and lets a corner shared by two
        // edges count once per row.
        if (a.y() > b.y())
            std::swap(a, b);
        // Row y's centre line y + 0.5 meets the edge when a.y <= y < b.y, at
        // x = a.x + (y + 0.5 - a.y) * dx / dy; the first centre right of it is floor(x - 0.5) + 1,
        // with x - 0.5 = ((2 a.x - 1) dy + (2 y + 1 - 2 a.y) dx) / (2 dy).
        const long long dx = static_cast<long long>(b.x()) - a.x();
        const long long dy = static_cast<long long>(b.y()) - a.y();
        const long long den = 2 * dy;
        const int top = std::max(0, a.y()), bottom = std::min(height, b.y());
        for (int y = top; y < bottom; ++y) {
            const long long num = (2LL * a.x() - 1) * dy + (2LL * y + 1 - 2LL * a.y()) * dx;
            long long first = num / den;
            // Integer division rounds toward zero, so a negative quotient with a remainder is
            // lowered by one to get the floor: -1 / 4 gives 0 and must become -1.
            if (num % den != 0 && num < 0)
                --first;
            ++first;
            // Crossings left of the picture are clamped to 0 and so turn over the whole row. Two
            // crossings at the same pixel cancel out.
            turns[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(std::clamp<long long>(first, 0, width))] ^= 1;
        }
    }
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = turns.data() + static_cast<std::size_t>(y) * stride;
        bool in = false;
        int left = 0;
        // Goes one past the last pixel, so that a run reaching the right edge is closed by the
        // crossing kept there. A closed outline crosses each row an even number of times, so no
        // run stays open.
        for (int x = 0; x <= width; ++x) {
            if (!row[x])
                continue;
            in = !in;
            if (in)
                left = x;
            else
                runs[static_cast<std::size_t>(y)].push_back({left, x});
        }
    }
}

} // namespace pf

void KSTimelinePanel::ThinColumnRuns(std::vector<QPoint>& points)
{
    RunThinner thinner;
    ThinColumnRuns(points, thinner);
}

void KSTimelinePanel::ThinColumnRuns(std::vector<QPoint>& points, RunThinner& thinner)
{
    thinner.Clear();
    thinner.Line.reserve(points.size());
    for (const QPoint& p : points)
        thinner.Add(p, false);
    thinner.Finish();
    // The thinned line goes to the caller, and the thinner keeps the old buffer for its next use.
    points.swap(thinner.Line);
}

void KSTimelinePanel::RunThinner::Flush(bool last)
{
    if (run_.empty())
        return;
    // A run of points on one column is a path straight up and down that column: its first, lowest,
    // highest and last points go the same way over the same pixels (the line on from the last
    // point sets the pixel each line leaves out at its end), and any path between the same two
    // ends crosses every row between the same number of times, odd or even, so a polygon through
    // it encloses the same pixels. The last run stays whole: no line goes on from it.
    QPoint low = run_.front(), high = run_.front();
    // Low and high are by row number, so low is the topmost on screen. Rows 5, 9, 3, 2, 7 are
    // reduced to 5, 2, 9, 7.
    for (const QPoint& p : run_) {
        if (p.y() < low.y())
            low = p;
        if (p.y() > high.y())
            high = p;
    }
    if (last) {
        Line.insert(Line.end(), run_.begin(), run_.end());
    } else {
        const auto put = [&](QPoint p) {
            if (Line.empty() || Line.back() != p)
                Line.push_back(p);
        };
        put(run_.front());
        put(low);
        put(high);
        put(run_.back());
    }
    // Of the handles on one row only the last, in order.
    const long long rows = static_cast<long long>(high.y()) - low.y() + 1;
    // Beyond 65536 rows the handles are all kept, rather than building a table with an entry for
    // each row.
    if (rows > 1 << 16) {
        for (std::size_t k = 0; k < run_.size(); ++k)
            if (handle_[k])
                Handles.push_back(run_[k]);
    } else {
        rowSeen_.assign(static_cast<std::size_t>(rows), 0);
        kept_.clear();
        // Walking backward meets the last handle of each row first; the reversed insert below
        // restores the order. Handles on rows 4, 7, 4 come out as 7, 4.
        for (std::size_t k = run_.size(); k-- > 0;) {
            if (!handle_[k])
                continue;
            char& seen = rowSeen_[static_cast<std::size_t>(run_[k].y() - low.y())];
            if (!seen) {
                seen = 1;
                kept_.push_back(run_[k]);
            }
        }
        Handles.insert(Handles.end(), kept_.rbegin(), kept_.rend());
    }
    run_.clear();
    handle_.clear();
}

// Records what a drawing sets as offsets from its centre, so it can be repeated without drawing it
// again. A reach of 3 gives a 7 by 7 image and offsets from -3 to 3; anything drawn farther out is
// lost. Pixels blended with the ground differ between the two images and are left out.
KSTimelinePanel::Stamp KSTimelinePanel::CaptureStamp(const std::function<void(Canvas&, int, int)>& draw, int reach)
{
    // Drawn on a black and on a white ground: a pixel the drawing sets reads the same on both.
    const int size = 2 * reach + 1;
    QImage black(size, size, QImage::Format_RGB32), white(size, size, QImage::Format_RGB32);
    black.fill(QColor(0, 0, 0));
    white.fill(QColor(255, 255, 255));
    for (QImage* image : {&black, &white}) {
        Canvas c(image);
        draw(c, reach, reach);
    }
    Stamp stamp;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (black.pixel(x, y) == white.pixel(x, y)) {
                stamp.at.emplace_back(x - reach, y - reach);
                stamp.rgb.push_back(black.pixel(x, y));
            }
    stamp.reach = reach;
    return stamp;
}

void KSTimelinePanel::StampAll(QImage& image, const Stamp& stamp, const std::vector<QPoint>& points, int left,
                               int right)
{
    StampRoom room;
    StampAll(image, stamp, points, left, right, room);
}

// Stamps in the order of the points, later ones over earlier ones, within columns left up to but
// not including right. Pixels are written directly as QRgb, so the image must have 32 bits per
// pixel.
void KSTimelinePanel::StampAll(QImage& image, const Stamp& stamp, const std::vector<QPoint>& points, int left,
                               int right, StampRoom& room)
{
    left = std::max(0, left);
    right = std::min(right, image.width());
    const int height = image.height();
    const int reach = stamp.reach;
    if (left >= right || height <= 0)
        return;
    // Where points of one run on a column share a row, the last one sets every pixel the others
    // set, after them: only it is stamped. Points whose stamp misses the picture are left out.
    const int rows = height + 2 * reach;
    std::vector<char>& seen = room.seen;
    std::vector<char>& keep = room.keep;
    seen.assign(static_cast<std::size_t>(rows), 0);
    keep.assign(points.size(), 0);
    for (std::size_t i = 0; i < points.size();) {
        // A run is made of neighbors in the list. Points on the same column but apart in the list
        // are both kept, since stamps between them may overlap the earlier one.
        std::size_t j = i + 1;
        while (j < points.size() && points[j].x() == points[i].x())
            ++j;
        const int x = points[i].x();
        if (x + reach >= left && x - reach < right) {
            for (std::size_t k = j; k-- > i;) {
                // Shifted by reach so that points just above the picture get a valid index. With
                // height 100 and reach 3, rows -3 to 102 become 0 to 105.
                const int row = points[k].y() + reach;
                if (row < 0 || row >= rows || seen[static_cast<std::size_t>(row)])
                    continue;
                seen[static_cast<std::size_t>(row)] = 1;
                keep[k] = 1;
            }
            // Only the marks this run may have set are cleared, which saves wiping the whole table
            // for every run.
            for (std::size_t k = i; k < j; ++k) {
                const int row = points[k].y() + reach;
                if (row >= 0 && row < rows)
                    seen[static_cast<std::size_t>(row)] = 0;
            }
        }
        i = j;
    }
    const std::size_t n = stamp.at.size();
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!keep[i])
            continue;
        const QPoint p = points[i];
        for (std::size_t s = 0; s < n; ++s) {
            const int x = p.x() + stamp.at[s].x(), y = p.y() + stamp.at[s].y();
            if (x >= left && x < right && y >= 0 && y < height)
                reinterpret_cast<QRgb*>(bits + y * stride)[x] = stamp.rgb[s];
        }
    }
}

void KSTimelinePanel::KeepLastOnEachColumn(std::vector<int>& anchors)
{
    std::vector<std::size_t> last;
    KeepLastOnEachColumn(anchors, last);
}

// Sets every anchor but the last on its column to INT_MAX, the mark for no anchor, so positions in
// the list stay the same: {5, 9, 5} becomes {INT_MAX, 9, 5}. Other anchors must lie between
// -kClampColumn and kClampColumn, because they index the table directly.
void KSTimelinePanel::KeepLastOnEachColumn(std::vector<int>& anchors, std::vector<std::size_t>& last)
{
    last.assign(2 * kClampColumn + 1, anchors.size());
    for (std::size_t i = 0; i < anchors.size(); ++i)
        if (anchors[i] != INT_MAX)
            last[static_cast<std::size_t>(anchors[i] + kClampColumn)] = i;
    for (std::size_t i = 0; i < anchors.size(); ++i)
        if (anchors[i] != INT_MAX && last[static_cast<std::size_t>(anchors[i] + kClampColumn)] != i)
            anchors[i] = INT_MAX;
}
