#pragma once
// The rotary knob of the editor windows: a pointer sweeping 270 degrees, from down-left (Min)
// through straight up to down-right (Max), on a linear or logarithmic scale. Dragging the mouse
// up turns it up: 100 pixels for the whole range, 1000 with Control held. OnChange reports every
// move of a drag; values set from code never fire it.

#include <array>
#include <functional>

#include <QImage>
#include <QPoint>
#include <QRect>

#include "controls/ScaleControl.h"

enum KSDWKnobScale { ksLinear, ksLogarithmic };

class KSDWKnob : public pf::ScaleControl {
    Q_OBJECT

public:
    explicit KSDWKnob(QWidget* parent = nullptr);
    ~KSDWKnob() override;

    std::function<void(KSDWKnob* sender, double val)> OnChange;

    double Value() const;
    void SetValue(double v);
    // Normalised position 0..1 (0 = the Min end).
    double Position() const { return position_; }

    KSDWKnobScale Scale() const { return scale_; }
    void SetScale(KSDWKnobScale scale);

    // The square the pointer is drawn in (empty until the first paint).
    QRect FaceRect() const { return face_; }
    // The corners P0..P3 of the pointer bar for position p on a face.
    static std::array<QPoint, 4> PointerCorners(const QRect& face, double p);
    // The angle of position q: 0.25 pi (down-left) .. 1.75 pi (down-right), counter-clockwise
    // from straight down in the platform's sine/cosine convention.
    static double AngleOf(double q);

protected:
    void Paint(pf::Canvas& canvas) override;
    void MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void MouseMove(pf::ShiftState shift, int x, int y) override;

private:
    pf::ScaleKind Kind() const override;
    void RangeChanged(double oldMin, double oldMax) override;
    void DrawPointer(pf::Canvas& canvas);
    void RedrawPointer();
    void DrawTick(pf::Canvas& canvas, int x, int y, int w, int h, double t, int length);
    void KnobArc(pf::Canvas& canvas, int x, int y, int w, int h, double a, double s);

    QPoint last_{0, 0};
    std::array<QPoint, 4> previous_{QPoint(-1, 0), QPoint(), QPoint(), QPoint()};
    QRect face_;
    QImage under_; // the control as painted before the pointer
    int tickLength_ = 4;
    double position_ = 0.0;
    KSDWKnobScale scale_ = ksLinear;
};
