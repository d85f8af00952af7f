#pragma once
// An editor of a closed curve through a ring of control points in the square -1..1 (x to the
// right, y upward), drawn with the trigonometric spline the spatialiser follows. A press on a
// point grabs it and a drag moves it (kept within -0.98..0.98); a press on the curve inserts a
// point there and grabs it; Ctrl+press deletes a point (never below three); Shift+press makes a
// point the one the path text starts with (drawn red); a press elsewhere drags the whole curve,
// which stops at the control's edges. The path is published as CommaText, "x,y, x,y, ...";
// OnChange is called at every mouse release on the editor, whatever happened.
//
// A path text from a document or preset is untrusted: SetCommaText reads it as the spatialiser
// does (pf::ReadPathText: 1 to 100 points, the first 100 of a longer text) and refuses, keeping
// its points, what the spatialiser refuses (its window then shows the default path, which the
// spatialiser plays), so that the editor shows the path that is heard.
// Mouse insertion stops at 100 points.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QPoint>

#include "controls/CustomControl.h"

class SGTrigSplinePath;

enum KSTrigSplineEditMode { emEdit, emMove };

struct TFloatPoint {
    float x;
    float y;
};

class KSTrigSplineEdit : public pf::CustomControl {
    Q_OBJECT

public:
    static constexpr int kMinPoints = 3;
    static constexpr int kMaxPoints = 100;
    static constexpr int kSegmentSamples = 256; // samples drawn per segment
    static constexpr float kPointLimit = 0.98f; // a dragged point stays within +-this

    explicit KSTrigSplineEdit(QWidget* parent = nullptr);
    ~KSTrigSplineEdit() override;

    NotifyEvent OnChange;

    KSTrigSplineEditMode EditMode() const { return editMode_; }
    void SetEditMode(KSTrigSplineEditMode mode);
    int SegmentCount() const { return static_cast<int>(points_.size()); }

    // The points from the current one once around the ring: "0,0.5, -0.5,-0.2, 0.5,-0.2".
    std::string CommaText() const;
    // Replaces the points and makes the first one current; does not call OnChange. A text
    // pf::ReadPathText refuses changes nothing and returns false.
    bool SetCommaText(std::string_view text);

    const std::vector<TFloatPoint>& Points() const { return points_; }
    int CurrentPoint() const { return current_; }

    // Pixels per unit and the pixel of the origin, from the client size.
    float ScaleX() const;
    float ScaleY() const;
    int CentreX() const { return width() / 2; }
    int CentreY() const { return height() / 2; }
    // The pixel a point is drawn at, and the point under a pixel.
    QPoint ToPixel(TFloatPoint p) const;
    TFloatPoint ToPoint(int x, int y) const;
    // The first point (in ring order) whose marker holds the pixel, or -1.
    int PointAt(int x, int y) const;
    // The first segment whose drawn curve passes through the 9 x 9 box round the pixel, or -1.
    int SegmentAt(int x, int y) const;
    // Sample k (0..255) of segment j in pixels. Segment j starts at point j - 1 and runs toward
    // point j - 2.
    QPoint SegmentSample(int j, int k) const;
    // Pixel bounding box of the points, widened by 5 on each side, as the last press saw it.
    pf::Rect Extent() const { return extent_; }

    // Whether the segments ab and cd meet (touching and overlapping count).
    static bool SegmentsIntersect(QPoint a, QPoint b, QPoint c, QPoint d);

protected:
    void Paint(pf::Canvas& canvas) override;
    void MouseDown(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void MouseMove(pf::ShiftState shift, int x, int y) override;
    void MouseUp(pf::MouseButton button, pf::ShiftState shift, int x, int y) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PointsChanged();
    void ComputeExtent();
    const SGTrigSplinePath& Curve() const;

    KSTrigSplineEditMode editMode_ = emEdit;
    std::vector<TFloatPoint> points_;
    int current_ = 0;
    int grabbed_ = -1;
    QPoint last_;
    pf::Rect extent_{};
    // The curve sampled from the published text, rebuilt when the points change.
    mutable std::unique_ptr<SGTrigSplinePath> curve_;
    mutable bool curveValid_ = false;
};
