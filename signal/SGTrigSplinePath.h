#pragma once
// A closed curve through a list of control points, blended with trigonometric weights and sampled
// into tables once per path, so that evaluating a point needs no blending at run time. A sound is
// moved along it by position (in control points), with a rotation, scale and origin applied.

#include <cstddef>
#include <cstdint>
#include <string_view>

class SGTrigSplinePath {
public:
    static constexpr int kMaxPoints = 100;
    static constexpr int kBasisSize = 1025;
    // The longest number of a path text as the point editor writes it: a float in the general
    // format with 6 significant digits, "-1.23457e+38".
    static constexpr std::size_t kMaxNumberLength = 12;
    // The longest path text the point editor writes: 100 points of two such numbers, joined by ", ".
    static constexpr std::size_t kMaxTextLength = kMaxPoints * (2 * kMaxNumberLength + 1) + (kMaxPoints - 1) * 2;

    explicit SGTrigSplinePath(int capacity); // samples the tables can hold (at least 1)
    ~SGTrigSplinePath();
    SGTrigSplinePath(const SGTrigSplinePath&) = delete;
    SGTrigSplinePath& operator=(const SGTrigSplinePath&) = delete;

    // Takes a path text (read as pf::ReadPathText reads it) and samples the closed curve through
    // its points, no more points than the capacity. A text ReadPathText refuses leaves the path as
    // it was and returns false. Allocates nothing.
    bool SetPath(std::string_view text);

    int GetPointCount() const { return pointCount_; }
    int UsedLength() const { return usedLength_; }

    void SetOrigin(float x, float y)
    {
        originX_ = x;
        originY_ = y;
    }
    void SetRotation(double radians) { rotation_ = radians; }
    void SetScale(double scale) { scale_ = scale; }

    // The transformed point of the path at a position in control points (wrapped into 0..count).
    // The point is always finite: a coordinate the transform takes beyond the float range is
    // limited to the largest float of its sign.
    void Evaluate(float position, float& x, float& y) const;

    const float* XTable() const { return x_; }
    const float* YTable() const { return y_; }

private:
    int capacity_;
    int usedLength_;
    int pointCount_ = 1;
    float* x_;
    float* y_;
    float originX_ = 0.0f;
    float originY_ = 0.0f;
    double rotation_ = 0.0;
    double scale_ = 1.0;
    float basis_[4][kBasisSize];
};

namespace pf {

// The control points of a path text, x then y of each.
struct PathPoints {
    float xy[2 * SGTrigSplinePath::kMaxPoints];
    int count = 0;
};

// Reads a path text "x,y, x,y, ..." the one way the spatialiser plays it and its point editor
// shows it: numbers with '.' whatever the locale, finite and within the float range, split at the
// commas, with blanks allowed around each. Only the first 100 points are kept (the numbers past
// them must still be numbers); a trailing comma or an x without its y is passed over. A text with
// no point, or with something that is not a number where a number belongs, is refused: the
// result is false and points is left as it was. Allocates nothing.
bool ReadPathText(std::string_view text, PathPoints& points);

} // namespace pf
