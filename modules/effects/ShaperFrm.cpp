/*
 * Lets the user draw the waveshaper's weights as bars and plots the function they produce. Pointer
 * events set mode_, pointer_ and anchor_; EditAt writes weights under the graph lock, and
 * RefreshShaperViews then redraws both bitmaps from the properties. The paint handlers only copy
 * those bitmaps, so a change shows after a redraw followed by Invalidate. Between pointer events a
 * timer rereads the keys, so the marked bars follow them while the pointer rests.
 */
#include "modules/effects/ShaperFrm.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QTimer>

#include "controls/KSDWSlider.h"
#include "modules/effects/FormParts.h"
#include "modules/effects/PFShaper.h"
#include "modules/effects/PaintBox.h"
#include "signal/GraphLock.h"

namespace {

// The panel is the box plus one pixel on each side, which is why both paint boxes sit at (1, 1).
constexpr int kPanelSize = 129;
constexpr int kBoxSize = 127;
constexpr int kPanelTop = 94;
constexpr int kBarsX = 8;
constexpr int kPlotX = 145;

const QColor kTeal(0, 128, 128);
const QColor kLightRed(255, 215, 215);
const QColor kLightBlue(215, 215, 255);

// The probe is shared by all windows of this class. While it is empty, EditModeTimerTimer reads
// the system's state instead.
std::function<TShaperForm::InputState(const QWidget&)>& Probe()
{
    static std::function<TShaperForm::InputState(const QWidget&)> probe;
    return probe;
}

// The keys are queried directly because the timer has no event to take them from, and the
// modifiers of the last event may be out of date by then.
TShaperForm::InputState SystemInput(const QWidget& bars)
{
    const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
    TShaperForm::InputState s;
    s.shift = keys & Qt::ShiftModifier;
    s.ctrl = keys & Qt::ControlModifier;
    s.buttonHeld = QGuiApplication::mouseButtons() != Qt::NoButton;
    s.pointerOverBars = bars.rect().contains(bars.mapFromGlobal(QCursor::pos()));
    return s;
}

QFont BarFont()
{
    QFont font;
    font.setPixelSize(pf::kLabelPixels);
    return font;
}

} // namespace

void TShaperForm::SetInputProbe(std::function<InputState(const QWidget&)> probe) { Probe() = std::move(probe); }

// A held button keeps the mode alive outside the bars, so a drag can leave the box and go on. Both
// keys together must be tested before either one alone, or mode 4 could not be reached.
int TShaperForm::EditModeFromKeys(bool shift, bool ctrl, bool buttonHeld, bool pointerOverBars)
{
    if (!buttonHeld && !pointerOverBars)
        return 0;
    if (shift && ctrl)
        return 4;
    if (shift)
        return 3;
    if (ctrl)
        return 2;
    return 1;
}

TShaperForm::TShaperForm(PFContraption& contraption) : TContraptionForm(contraption)
{
    SetClientSize(280, 231);
    auto slider = [this](int y) {
        auto* s = Add<KSDWSlider>(80, y, 192, 22);
        s->SetOrientation(soHorizontal);
        s->SetMin(0.0);
        s->SetMax(1.0);
        return s;
    };
    pf::AddLabel(*this, 6, 24, 72, 14, "Input Gain:");
    inGain_ = slider(20);
    pf::AddLabel(*this, 6, 50, 72, 14, "Output Gain:");
    outGain_ = slider(46);
    pf::AddLabel(*this, kBarsX, 76, kPanelSize, 14, "Harmonic weightings");
    pf::AddLabel(*this, kPlotX, 76, kPanelSize, 14, "Shaping function");

    QFrame* panel1 = pf::AddSunkenPanel(*this, kBarsX, kPanelTop, kPanelSize, pf::ColorOf(pf::SysColor::Window));
    bars_ = new pf::PaintBox(panel1);
    bars_->setGeometry(1, 1, kBoxSize, kBoxSize);
    // Without tracking, Qt sends moves only while a button is held, and the bars could not be
    // marked under a hovering pointer.
    bars_->setMouseTracking(true);
    QFrame* panel2 = pf::AddSunkenPanel(*this, kPlotX, kPanelTop, kPanelSize, Qt::black);
    plot_ = new pf::PaintBox(panel2);
    plot_->setGeometry(1, 1, kBoxSize, kBoxSize);
    bars_->OnPaint = [this](pf::Canvas& canvas) { canvas.Draw(0, 0, barBitmap_); };
    plot_->OnPaint = [this](pf::Canvas& canvas) { canvas.Draw(0, 0, functionBitmap_); };
    bars_->OnMouseDown = [this](QWidget*, pf::MouseButton b, unsigned shift, int x, int y) {
        BarsMouseDown(b, shift, x, y);
    };
    bars_->OnMouseMove = [this](QWidget*, unsigned shift, int x, int y) { BarsMouseMove(shift, x, y); };
    bars_->OnMouseUp = [this](QWidget*, pf::MouseButton b, unsigned, int, int) { BarsMouseUp(b); };

    timer_ = new QTimer(this);
    timer_->setInterval(kTimerMs);
    connect(timer_, &QTimer::timeout, this, [this] { EditModeTimerTimer(); });

    // The bar geometry: 28 bars centred, the baseline above the index text.
    barWidth_ = kBoxSize / 30;
    halfBar_ = barWidth_ / 2;
    // With 127 pixels, bars are 4 wide and 28 of them take 112; the 15 left over give a margin of
    // 7. The same value serves as the top margin, the row of weight 1.
    leftMargin_ = (kBoxSize - kBars * barWidth_) / 2;
    // This one-pixel image exists only to give a canvas for measuring text. The baseline therefore
    // depends on the font's height.
    QImage probe(1, 1, QImage::Format_RGB32);
    pf::Canvas measure(&probe);
    measure.SetFont(BarFont());
    baseline_ = kBoxSize - measure.TextHeight(QStringLiteral("99")) - 2;
    // Both bitmaps must exist before the first DrawBars and ComputeAndDrawPlot, which paint into
    // them.
    barBitmap_ = QImage(kBoxSize, kBoxSize, QImage::Format_RGB32);
    functionBitmap_ = QImage(kBoxSize, kBoxSize, QImage::Format_RGB32);

    BindSlider(inGain_, "InputGain");
    BindSlider(outGain_, "OutputGain");
    for (const char* name : pf::kShaperWeightNames)
        BindNull(name, 1);
    // The weights have no control of their own: they are bound to group 1, and its handler redraws
    // the bars and the plot from the properties.
    SetUpdateGroupHandler(1, [this] { RefreshShaperViews(); });
    DrawBars();
    ComputeAndDrawPlot();
}

// The centre of the bar's column: with the margin of 7, bar 0 is at 9 and bar 27 at 117.
int TShaperForm::BarX(int i) const { return i * barWidth_ + leftMargin_ + halfBar_; }

// Weight 0 lies on the baseline and weight 1 at the top margin. With a baseline of 107 and a
// margin of 7, 0.5 gives row 57. PixelToBar inverts this.
int TShaperForm::ValueY(double v) const
{
    return static_cast<int>(std::trunc(baseline_ - (baseline_ - leftMargin_) * v));
}

TShaperForm::BarPoint TShaperForm::PixelToBar(int x, int y, int mode) const
{
    int index = (x - leftMargin_) / barWidth_; // toward zero
    // Only the ends are fitted to the mode: the lowest odd bar is 1, the highest even bar 26. A
    // bar of the wrong parity in between is still returned, and EditAt turns it down. With a
    // margin of 7, x = 50 gives bar 10.
    const int low = mode == 2 ? 1 : 0;
    const int high = mode == 3 ? kBars - 2 : kBars - 1;
    index = std::clamp(index, low, high);
    double value = static_cast<double>(baseline_ - y) / (baseline_ - leftMargin_);
    value = std::clamp(value, 0.0, 1.0);
    return {index, value};
}

// The clamp keeps whatever the property holds within the graph's height, for drawing and for the
// steps in EditAt.
double TShaperForm::Weight(int i) const
{
    return std::clamp(ProcessorAs<PFShaper>().weight[static_cast<std::size_t>(i)].Get(), 0.0, 1.0);
}

void TShaperForm::BarsMouseDown(pf::MouseButton button, unsigned shift, int x, int y)
{
    if (button != pf::MouseButton::Left)
        return;
    pointer_ = QPoint(x, y);
    mode_ = EditModeFromKeys(shift & pf::ssShift, shift & pf::ssCtrl, true, true);
    dragging_ = true;
    // The anchor is set before EditAt, so the distance is 0 and a press changes at most the bar
    // under the pointer.
    anchor_ = PixelToBar(x, y, mode_).index;
    EditAt(x, y);
}

void TShaperForm::BarsMouseMove(unsigned shift, int x, int y)
{
    pointer_ = QPoint(x, y);
    mode_ = EditModeFromKeys(shift & pf::ssShift, shift & pf::ssCtrl, dragging_, true);
    // Starting a running QTimer restarts its interval, so the first tick comes 50 ms after the
    // last move.
    timer_->start();
    if (dragging_) {
        EditAt(x, y);
    } else {
        DrawBars();
        bars_->Invalidate();
    }
}

void TShaperForm::BarsMouseUp(pf::MouseButton button)
{
    if (button == pf::MouseButton::Left)
        dragging_ = false;
}

// Catches what no move event reports: a key pressed over a resting pointer, or the pointer leaving
// the bars. It redraws only when the mode changes. At mode 0 it clears the pointer position, so no
// bar is marked, and stops itself; the next move over the bars starts it again.
void TShaperForm::EditModeTimerTimer()
{
    const InputState s = Probe() ? Probe()(*bars_) : SystemInput(*bars_);
    const int mode = EditModeFromKeys(s.shift, s.ctrl, s.buttonHeld, s.pointerOverBars);
    if (mode != mode_) {
        mode_ = mode;
        if (mode == 0)
            pointer_ = QPoint(-1, -1);
        DrawBars();
        bars_->Invalidate();
    }
    if (mode == 0)
        timer_->stop();
}

// Writes the bar under the pointer and fills those skipped since the last event. The returns
// inside the lambda leave only the locked part; the refresh at the end still runs.
void TShaperForm::EditAt(int x, int y)
{
    const BarPoint at = PixelToBar(x, y, mode_);
    const int c = at.index;
    const double v = at.value;
    const int d = anchor_ - c;
    auto& weights = ProcessorAs<PFShaper>().weight;
    auto set = [&](int i, double value) { weights[static_cast<std::size_t>(i)].SetValue(value); };
    pf::UnderGraphLock(Processor(), [&] {
        // Mode 1 writes to the anchor, not to the bar under the pointer, and leaves the anchor in
        // place, so one press stays with one bar.
        if (mode_ == 1) {
            set(anchor_, v);
            return;
        }
        const bool odd = c % 2 == 1;
        if ((mode_ == 2 && !odd) || (mode_ == 3 && odd))
            return; // the other parity: nothing, and the anchor stays
        if (mode_ < 2 || mode_ > 4)
            return;
        const int stride = mode_ == 4 ? 1 : 2;
        // The pointer is more than one bar to the right of the anchor, and the fill runs back
        // towards it. In mode 4, with the anchor at bar 5 holding 0.2 and the pointer at bar 9
        // with 1.0, the step is -0.2, and bars 9, 8, 7 and 6 get 1.0, 0.8, 0.6 and 0.4. The anchor
        // keeps its value.
        if (d < -1) {
            const double step = (Weight(anchor_) - v) / -d;
            double u = v;
            for (int i = c; i > anchor_; i -= stride, u += step)
                set(i, u);
        } else if (d > 1) {
            const double step = (Weight(anchor_) - v) / d;
            double u = v;
            for (int i = c; i < anchor_; i += stride, u += step)
                set(i, u);
        } else {
            set(c, v);
        }
        anchor_ = c;
    });
    PresetModified();
    RefreshShaperViews();
}

// The bitmaps are redrawn before the boxes are invalidated, since painting merely copies them.
void TShaperForm::RefreshShaperViews()
{
    DrawBars();
    ComputeAndDrawPlot();
    bars_->Invalidate();
    plot_->Invalidate();
}

// Paints in layers: background, light columns for the bars an edit can reach, the index of the
// cursor bar, the weights, and last the baseline over the feet of the bars.
void TShaperForm::DrawBars()
{
    pf::Canvas c(&barBitmap_);
    const int w = barBitmap_.width();
    c.SetBrushColor(pf::SysColor::Window);
    c.FillRect({0, 0, w, barBitmap_.height()});
    // Twice the half width fills a whole 4-pixel column for the light marks; the weights are later
    // drawn with half of that, so the mark stays visible on both sides.
    c.SetPenWidth(2 * halfBar_);

    // The cursor bar: the anchor while drawing, else the bar under the pointer over the bars.
    int cursor = -1;
    if (dragging_)
        cursor = anchor_;
    else if (mode_ != 0 && pointer_.y() > 0 && pointer_.y() <= baseline_ && pointer_.x() >= leftMargin_ &&
             pointer_.x() < leftMargin_ + kBars * barWidth_)
        cursor = (pointer_.x() - leftMargin_) / barWidth_;
    auto mark = [&](int i, QColor colour) {
        c.SetPenColor(colour);
        c.MoveTo(BarX(i), baseline_);
        c.LineTo(BarX(i), leftMargin_);
    };
    if (cursor >= 0 && mode_ == 1)
        mark(cursor, cursor % 2 ? kLightRed : kLightBlue);
    // Mode 4 passes this test and the next one, so even and odd bars are both marked.
    if (cursor >= 0 && (mode_ == 3 || mode_ == 4)) {
        for (int i = 0; i < kBars; i += 2)
            mark(i, kLightBlue);
    }
    if (cursor >= 0 && (mode_ == 2 || mode_ == 4)) {
        for (int i = 1; i < kBars; i += 2)
            mark(i, kLightRed);
    }
    if (cursor >= 0) {
        c.SetFont(BarFont());
        c.SetFontColor(pf::SysColor::WindowText);
        c.SetBrushClear();
        const QString text = QString::number(cursor);
        c.TextOut(BarX(cursor) - c.TextWidth(text) / 2, baseline_ + 1, text);
    }

    c.SetPenWidth(halfBar_);
    for (int i = 0; i < kBars; ++i) {
        const double v = Weight(i);
        if (v == 0.0)
            continue;
        c.SetPenColor(i % 2 ? QColor(Qt::red) : QColor(Qt::blue));
        c.MoveTo(BarX(i), baseline_);
        c.LineTo(BarX(i), ValueY(v));
    }
    c.SetPenWidth(1);
    c.SetPenColor(pf::SysColor::WindowText);
    c.MoveTo(leftMargin_, baseline_);
    c.LineTo(leftMargin_ + kBars * barWidth_, baseline_);
}

// Samples the function at 127 inputs, scales it to its peak and draws it. plotValues_ keeps the
// scaled values, which PlotValues() hands out.
void TShaperForm::ComputeAndDrawPlot()
{
    float weights[kBars];
    for (int l = 0; l < kBars; ++l)
        weights[l] = static_cast<float>(Weight(l));
    float peak = 0.0f;
    for (int i = 0; i < kPlotPoints; ++i) {
        // Point 0 is input -1, point 63 is exactly 0 and point 126 is 1.
        const float x = static_cast<float>(i - 63) / 63.0f;
        plotValues_[i] = PFShaper::Shape(weights, x);
        peak = std::max(peak, std::fabs(plotValues_[i]));
    }
    // A function that is zero throughout has no peak to divide by; a factor of 1 then leaves each
    // value at 0.5, a flat line. With a peak of 2, a result of 1 becomes (0.5 + 1) / 2 = 0.75.
    const float f = peak > 0.0f ? 1.0f / peak : 1.0f;
    for (float& y : plotValues_)
        y = (f * y + 1.0f) * 0.5f;

    pf::Canvas c(&functionBitmap_);
    const int w = functionBitmap_.width();
    const int h = functionBitmap_.height();
    c.SetBrushColor(Qt::black);
    c.FillRect({0, 0, w, h});
    // The axes, dotted.
    for (int x = 0; x < w; x += 2)
        c.SetPixel(x, h / 2, kTeal);
    for (int y = 0; y < h; y += 2)
        c.SetPixel(w / 2, y, kTeal);
    c.SetPenColor(kTeal);
    c.SetPenWidth(2);
    // Leaves 4 pixels free above and below: at a height of 127, value 0 is at row 4 and value 1 at
    // row 123.
    auto plotY = [&](int n) { return pf::TruncToPixel((h - 8) * static_cast<double>(plotValues_[n]) + 4); };
    c.MoveTo(0, plotY(0));
    for (int i = 4; i <= w - 5; ++i) {
        // Spreads the points over the columns between the side margins: column 4 reads point 0,
        // column 122 reads point 125 (118 / 119 * 127 = 125.9, cut). Point 126 is used by the last
        // line, to the right edge.
        const int n = static_cast<int>(std::trunc(static_cast<double>(i - 4) / (w - 8) * kPlotPoints));
        c.LineTo(i, plotY(std::min(n, kPlotPoints - 1)));
    }
    c.LineTo(w, plotY(kPlotPoints - 1));
}
