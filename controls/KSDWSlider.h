#pragma once
// The single-thumb slider of the editor windows: a sunken groove with a raised 9-pixel thumb,
// vertical or horizontal, on a linear, logarithmic or octave scale, with optional ticks on both
// long sides. Dragging anywhere moves the thumb by the pointer's motion (pixel for pixel, a tenth
// as fast with Control held); it never jumps to the pointer. The groove with its thumb is
// pre-rendered twice the slider's length (normal and pressed), and a move copies one window of
// that picture, only when the thumb's pixel offset changes.

#include <functional>

#include <QImage>
#include <QPoint>

#include "controls/ScaleControl.h"

enum KSDWSliderOrientation { soHorizontal, soVertical };
enum KSDWSliderScale { scLinear, scLogarithmic, scOctave };

class KSDWSlider : public pf::ScaleControl {
    Q_OBJECT

public:
    explicit KSDWSlider(QWidget* parent = nullptr);
    ~KSDWSlider() override;

    std::function<void(KSDWSlider* sender, double val)> OnChange;

    double Value() const;
    void SetValue(double v);
    double Position() const { return position_; }

    bool EndTicks() const { return endTicks_; }
    void SetEndTicks(bool on) { endTicks_ = on; }
    KSDWSliderOrientation Orientation() const { return orientation_; }
    void SetOrientation(KSDWSliderOrientation orientation);
    KSDWSliderScale Scale() const { return scale_; }
    void SetScale(KSDWSliderScale scale);

    // Start of the window copied from the body picture (1 at the Min end ... L - 10 at the Max end).
    int ThumbOffset() const { return offset_; }
    const QImage& BodyBitmap() const { return body_; }
    const QImage& PressedBodyBitmap() const { return pressedBody_; }
    // Thumb offset for position p on a slider of the given size.
    static int OffsetFor(KSDWSliderOrientation orientation, int width, int height, double p);

protected:
    void Paint(pf::Canvas& canvas) override;
    void MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void MouseMove(pf::ShiftState shift, int x, int y) override;
    void MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;

private:
    bool Vertical() const { return orientation_ == soVertical; }
    int Length() const { return Vertical() ? height() : width(); }
    int Margin() const { return TickStyle() != tsNone ? 5 : 0; }
    pf::ScaleKind Kind() const override;
    void RangeChanged(double oldMin, double oldMax) override;
    void BuildBitmaps();
    void PlaceThumb(pf::Canvas* canvas, bool pressed, bool forced);
    void DrawThumbWindow(pf::Canvas& canvas, bool pressed);

    double position_ = 0.0;
    bool endTicks_ = true;
    KSDWSliderOrientation orientation_ = soVertical;
    KSDWSliderScale scale_ = scLinear;
    QPoint last_{0, 0};
    int offset_ = 0;
    QImage body_;
    QImage pressedBody_;
};
