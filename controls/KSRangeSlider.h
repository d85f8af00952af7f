#pragma once
// A range in one groove: the low thumb for Value0, the high thumb for Value1, over Min..Max on a
// linear, logarithmic or octave scale. Where the press lands chooses what a drag moves (the high
// thumb is tested first, then the low thumb, else the band between them); Shift and Alt, read at
// every move, change it: Alt swaps the grabbed thumb for the other, Shift adds the other thumb
// (moving the same way, or the opposite way with Alt too). The thumbs that will move are drawn
// pressed. Dragging keeps the low thumb at or below the high one and stops a band at the ends as
// a whole; OnChange reports (low, high) on every move.

#include <functional>
#include <utility>

#include <QImage>
#include <QPoint>

#include "controls/ScaleControl.h"

enum KSRangeSliderOrientation { rsHorizontal, rsVertical };
enum KSRangeSliderScale { rscLinear, rscLogarithmic, rscOctave };

class KSRangeSlider : public pf::ScaleControl {
    Q_OBJECT

public:
    explicit KSRangeSlider(QWidget* parent = nullptr);
    ~KSRangeSlider() override;

    std::function<void(KSRangeSlider* sender, double val0, double val1)> OnChange;

    double Value0() const;
    void SetValue0(double v);
    double Value1() const;
    void SetValue1(double v);
    double LowPosition() const { return low_; }
    double HighPosition() const { return high_; }

    bool EndTicks() const { return endTicks_; }
    void SetEndTicks(bool on) { endTicks_ = on; }
    KSRangeSliderOrientation Orientation() const { return orientation_; }
    void SetOrientation(KSRangeSliderOrientation orientation);
    KSRangeSliderScale Scale() const { return scale_; }
    void SetScale(KSRangeSliderScale scale);

    // What the last press grabbed: 0 the band or elsewhere, 1 the high thumb, 2 the low thumb.
    int GrabbedPart() const { return grabbed_; }
    bool LowPressed() const { return lowPressed_; }
    bool HighPressed() const { return highPressed_; }
    // How the low and high thumbs move (-1, 0 or 1 times the drag step) for a grabbed part and
    // the Shift and Alt keys.
    static std::pair<int, int> MoveDirections(int grabbed, bool shift, bool alt);

protected:
    void Paint(pf::Canvas& canvas) override;
    void MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void MouseMove(pf::ShiftState shift, int x, int y) override;
    void MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void KeyDown(int& key, pf::ShiftState shift) override;
    void KeyUp(int& key, pf::ShiftState shift) override;

private:
    struct Windows {
        pf::Rect dest[2];   // [0] the window at the far end from the split, [1] the other
        pf::Rect source[2];
        bool operator==(const Windows&) const = default;
    };

    bool Vertical() const { return orientation_ == rsVertical; }
    int Length() const { return Vertical() ? height() : width(); }
    int Margin() const { return TickStyle() != tsNone ? 5 : 0; }
    int Span() const { return Length() - 16; }
    pf::ScaleKind Kind() const override;
    void RangeChanged(double oldMin, double oldMax) override;
    Windows ComputeWindows() const;
    void BuildBitmaps();
    void LayOut(pf::Canvas* canvas, bool forced);
    void DrawWindows(pf::Canvas& canvas);
    std::pair<int, int> MovesFor(pf::ShiftState shift) const
    {
        return MoveDirections(grabbed_, (shift & pf::ssShift) != 0, (shift & pf::ssAlt) != 0);
    }
    // Draws pressed the thumbs a drag with these keys moves; redraws when that changes, or always
    // when forced.
    void ShowPressed(pf::ShiftState shift, bool forced);

    double low_ = 0.0;
    double high_ = 0.0;
    bool endTicks_ = true;
    KSRangeSliderOrientation orientation_ = rsVertical;
    KSRangeSliderScale scale_ = rscLinear;
    QPoint last_{0, 0};
    int grabbed_ = 0;
    Windows windows_{};
    bool lowPressed_ = false;
    bool highPressed_ = false;
    QImage body_;
    QImage pressedBody_;
};
