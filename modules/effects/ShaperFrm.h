#pragma once
// The editor window of the waveshaper: input and output gain sliders, the 28 weights as a bar
// graph the user draws on, and a plot of the shaping function they make (scaled to its peak; the
// plot's positive values lie below its centre line). Even weights are drawn blue, odd ones red.
//
// Drawing on the bars, by the keys held:
//  - none: the bar pressed takes the pointer's height, however far the pointer moves sideways;
//  - Ctrl: the odd bars, Shift: the even bars, Shift+Ctrl: every bar. The bar under the pointer
//    takes its height; a jump over several bars fills those between with values stepping from the
//    pointer's height towards the last bar drawn (for odd or even bars, the step is counted per bar
//    while the fill moves two bars at a time, so it goes only half way).
// The bars show where the next edit lands, in the mode the keys choose; a 50 ms timer follows the
// keys while the pointer is over the bars. Every edit changes the weights under the graph lock, so
// the processor never rebuilds its function from half an edit.
//
// User-interface thread only.

#include <functional>

#include <QImage>
#include <QPoint>

#include "controls/TContraptionForm.h"

class KSDWSlider;
class QTimer;

namespace pf {
class PaintBox;
enum class MouseButton;
} // namespace pf

class TShaperForm final : public TContraptionForm {
    Q_OBJECT

public:
    static constexpr int kBars = 28;
    static constexpr int kPlotPoints = 127;
    static constexpr int kTimerMs = 50;

    // 0: no edit (no button held, pointer away from the bars); 1: one bar; 2: odd bars; 3: even
    // bars; 4: every bar.
    static int EditModeFromKeys(bool shift, bool ctrl, bool buttonHeld, bool pointerOverBars);
    // What the timer reads: the keys and buttons held and whether the pointer is over the bars.
    struct InputState {
        bool shift = false;
        bool ctrl = false;
        bool buttonHeld = false;
        bool pointerOverBars = false;
    };
    // Replaces how the timer reads the keys (tests); none restores the system's state.
    static void SetInputProbe(std::function<InputState(const QWidget& bars)> probe);

    explicit TShaperForm(PFContraption& contraption);

    KSDWSlider* InGainSlider() const { return inGain_; }
    KSDWSlider* OutGainSlider() const { return outGain_; }
    pf::PaintBox* HarmonicsPaintBox() const { return bars_; }
    pf::PaintBox* FunctionPaintBox() const { return plot_; }
    QTimer* EditModeTimer() const { return timer_; }
    int EditMode() const { return mode_; }
    int Anchor() const { return anchor_; }
    bool Dragging() const { return dragging_; }
    const QImage& BarBitmap() const { return barBitmap_; }
    const QImage& FunctionBitmap() const { return functionBitmap_; }
    // The plot's 127 values, 0 (top) .. 1 (bottom).
    const float* PlotValues() const { return plotValues_; }

    // ---- Bar geometry
    int BarWidth() const { return barWidth_; }
    int LeftMargin() const { return leftMargin_; }
    int Baseline() const { return baseline_; }
    // The x of bar i's line, and the y of a value 0..1.
    int BarX(int i) const;
    int ValueY(double v) const;
    // The bar and value under a pixel, the bar limited as the mode allows.
    struct BarPoint {
        int index;
        double value;
    };
    BarPoint PixelToBar(int x, int y, int mode) const;

    // Redraws both views from the weights (a weight changed elsewhere: a preset, automation, MIDI).
    void RefreshShaperViews();

private:
    void BarsMouseDown(pf::MouseButton button, unsigned shift, int x, int y);
    void BarsMouseMove(unsigned shift, int x, int y);
    void BarsMouseUp(pf::MouseButton button);
    void EditModeTimerTimer();
    void EditAt(int x, int y);
    double Weight(int i) const;
    void DrawBars();
    void ComputeAndDrawPlot();

    KSDWSlider* inGain_;
    KSDWSlider* outGain_;
    pf::PaintBox* bars_;
    pf::PaintBox* plot_;
    QTimer* timer_;
    QImage barBitmap_;
    QImage functionBitmap_;
    float plotValues_[kPlotPoints] = {};
    bool dragging_ = false;
    int anchor_ = 0;
    int mode_ = 0;
    int barWidth_ = 4;
    int halfBar_ = 2;
    int baseline_ = 100;
    int leftMargin_ = 7;
    QPoint pointer_{-1, -1};
};
