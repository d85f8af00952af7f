#include "signal/SGTrigSplinePath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/NumberText.h"
#include "platform/SGOpt.h"
#include "signal/SGSignal.h"

SGTrigSplinePath::SGTrigSplinePath(int capacity)
    : capacity_(capacity > 0 ? capacity : 1)
    , usedLength_(capacity_)
    , x_(new float[capacity_ + 1]())
    , y_(new float[capacity_ + 1]())
{
    for (int i = 0; i < kBasisSize; ++i) {
        const float t = static_cast<float>(i * (1.0 / 1024.0)) * 1.5707963f; // a quarter circle
        const float s = static_cast<float>(std::sin(t));
        const float c = static_cast<float>(std::cos(t));
        basis_[0][i] = 0.5f * c * (c - 1.0f);
        basis_[1][i] = 0.5f * s * (s + 1.0f);
        basis_[2][i] = 0.5f * c * (c + 1.0f);
        basis_[3][i] = 0.5f * s * (s - 1.0f);
    }
}

SGTrigSplinePath::~SGTrigSplinePath()
{
    delete[] x_;
    delete[] y_;
}

namespace {

// One number of a path text: blanks around it allowed, nothing else; finite and within float range.
bool ParseCoordinate(std::string_view text, float& value)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    const auto parsed = pf::ParseDoublePrefix(text);
    if (!parsed || parsed->length != text.size())
        return false;
    if (!(std::fabs(parsed->value) <= FLT_MAX))
        return false;
    value = static_cast<float>(parsed->value);
    return true;
}

// A value as a float: beyond the float range it is limited to the largest float of its sign, and
// not a number (only from a transform that is none itself) becomes 0, so that a path of the
// largest coordinates a text can hold, blown up by its scale, still gives finite points.
float ToFloat(double value)
{
    if (!(value == value))
        return 0.0f;
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

bool IsBlank(std::string_view text)
{
    for (char ch : text) {
        if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n')
            return false;
    }
    return true;
}

} // namespace

namespace pf {

bool ReadPathText(std::string_view text, PathPoints& points)
{
    // The text's numbers, split at the commas (x, y, x, y, ...); those beyond the 100th point are
    // checked but not kept.
    constexpr std::size_t kKept = 2 * SGTrigSplinePath::kMaxPoints;
    float numbers[kKept];
    std::size_t numberCount = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view field =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const bool last = comma == std::string_view::npos;
        if (last && IsBlank(field))
            break; // the end of the text, or a trailing comma
        float value = 0.0f;
        if (!ParseCoordinate(field, value))
            return false;
        if (numberCount < kKept)
            numbers[numberCount] = value;
        ++numberCount;
        if (last)
            break;
        start = comma + 1;
    }

    std::size_t count = numberCount / 2; // an x without its y is passed over
    if (count > static_cast<std::size_t>(SGTrigSplinePath::kMaxPoints))
        count = SGTrigSplinePath::kMaxPoints;
    if (count == 0)
        return false;
    std::copy(numbers, numbers + 2 * count, points.xy);
    points.count = static_cast<int>(count);
    return true;
}

} // namespace pf

bool SGTrigSplinePath::SetPath(std::string_view text)
{
    pf::PathPoints points;
    if (!pf::ReadPathText(text, points))
        return false;
    const float* numbers = points.xy;
    int count = points.count;
    if (count > capacity_)
        count = capacity_;

    const int n = capacity_ / count;
    pointCount_ = count;
    usedLength_ = count * n;
    auto px = [&](int q) { return numbers[2 * (((q % count) + count) % count)]; };
    auto py = [&](int q) { return numbers[2 * (((q % count) + count) % count) + 1]; };
    int out = 0;
    for (int q = 0; q < count; ++q) {
        // Segment q runs from control point q - 2 toward q - 1.
        const float x0 = px(q - 3), x1 = px(q - 2), x2 = px(q - 1), x3 = px(q);
        const float y0 = py(q - 3), y1 = py(q - 2), y2 = py(q - 1), y3 = py(q);
        for (int l = 0; l < n; ++l) {
            int k = static_cast<int>(1024.0 - static_cast<double>(l) / n * 1024.0);
            if (k < 0)
                k = 0;
            if (k > 1024)
                k = 1024;
            // In double: two weights may exceed 1, so coordinates near the float limit would
            // overflow a float sum.
            x_[out] = ToFloat(static_cast<double>(x0) * basis_[0][k] + static_cast<double>(x1) * basis_[1][k] +
                              static_cast<double>(x2) * basis_[2][k] + static_cast<double>(x3) * basis_[3][k]);
            y_[out] = ToFloat(static_cast<double>(y0) * basis_[0][k] + static_cast<double>(y1) * basis_[1][k] +
                              static_cast<double>(y2) * basis_[2][k] + static_cast<double>(y3) * basis_[3][k]);
            ++out;
        }
    }
    x_[usedLength_] = x_[0];
    y_[usedLength_] = y_[0];
    return true;
}

void SGTrigSplinePath::Evaluate(float position, float& x, float& y) const
{
    constexpr double pi = pf::kTruncatedPi;
    const float count = static_cast<float>(pointCount_);
    if (!(position >= 0.0f && position < count)) {
        position = std::fmod(position, count);
        if (position < 0.0f)
            position += count;
        if (!(position >= 0.0f && position < count))
            position = 0.0f; // not a number, or rounded onto the end
    }
    const float p = static_cast<float>(static_cast<double>(position) / pointCount_ * usedLength_);
    int32_t i = SGTruncate(p);
    if (i > usedLength_ - 1)
        i = usedLength_ - 1;
    if (i < 0)
        i = 0;
    const float f = p - static_cast<float>(i);
    // In double: the difference of two samples of opposite sign near the float limit overflows a
    // float; the point between them does not.
    float px = static_cast<float>((static_cast<double>(x_[i + 1]) - x_[i]) * f + x_[i]);
    float py = static_cast<float>((static_cast<double>(y_[i + 1]) - y_[i]) * f + y_[i]);
    if (px > -0.001f && px < 0.001f)
        px = 0.0f;
    if (py > -0.001f && py < 0.001f)
        py = 0.0f;

    // Polar form. The negative radius for x <= 0 and the swapped angles for x = 0 together give
    // the right point in every quadrant.
    double angle;
    if (px != 0.0f)
        angle = std::atan(static_cast<double>(py) / px);
    else
        angle = py > 0.0f ? 1.5 * pi : 0.5 * pi;
    double radius = std::sqrt(static_cast<double>(px) * px + static_cast<double>(py) * py) *
                    (px > 0.0f ? 1.0 : -1.0);
    angle = static_cast<float>(angle) + rotation_;
    radius = ToFloat(radius * scale_);
    float rx = ToFloat(std::cos(angle) * radius + originX_);
    float ry = ToFloat(std::sin(angle) * radius + originY_);
    if (rx > -1e-6f && rx < 1e-6f)
        rx = 0.0f;
    if (ry > -1e-6f && ry < 1e-6f)
        ry = 0.0f;
    x = rx;
    y = ry;
}
