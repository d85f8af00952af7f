// Fuzz target of the spline path reader: any text as a path (the way a document hands one to a
// spatialiser), given to a path that already holds a valid one, then the path evaluated over and
// beyond its whole length under a transform taken from the input. No read out of bounds, no hang,
// no division by zero; a refused text leaves the path exactly as it was; every evaluated point is
// finite.
//
// Input: byte 0 picks the table capacity (1 to 256 samples); bytes 1 to 16 are four floats (native
// byte order): rotation, scale, origin x, origin y (a value that is not finite counts as 0, a scale
// of 1); the rest is the path text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "signal/SGTrigSplinePath.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr std::size_t kHeader = 1 + 4 * sizeof(float);

float FloatAt(const uint8_t* data, std::size_t index, float otherwise)
{
    float value = 0.0f;
    std::memcpy(&value, data + 1 + index * sizeof(float), sizeof value);
    return std::isfinite(value) ? value : otherwise;
}

std::vector<float> Samples(const SGTrigSplinePath& path)
{
    std::vector<float> samples(path.XTable(), path.XTable() + path.UsedLength() + 1);
    samples.insert(samples.end(), path.YTable(), path.YTable() + path.UsedLength() + 1);
    return samples;
}

void CheckFinite(const SGTrigSplinePath& path, float position)
{
    float x = NAN;
    float y = NAN;
    path.Evaluate(position, x, y);
    Check(std::isfinite(x) && std::isfinite(y));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader)
        return 0;
    const int capacity = 1 + data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);

    SGTrigSplinePath path(capacity);
    Check(path.SetPath("0,1, 1,0, 0,-1, -1,0"));
    const int countBefore = path.GetPointCount();
    const int lengthBefore = path.UsedLength();
    const std::vector<float> samplesBefore = Samples(path);
    if (!path.SetPath(text)) {
        Check(path.GetPointCount() == countBefore);
        Check(path.UsedLength() == lengthBefore);
        Check(Samples(path) == samplesBefore);
    }
    Check(path.GetPointCount() >= 1 && path.GetPointCount() <= SGTrigSplinePath::kMaxPoints);
    Check(path.UsedLength() >= 1 && path.UsedLength() <= capacity);

    path.SetRotation(FloatAt(data, 0, 0.0f));
    path.SetScale(FloatAt(data, 1, 1.0f));
    path.SetOrigin(FloatAt(data, 2, 0.0f), FloatAt(data, 3, 0.0f));
    const float count = static_cast<float>(path.GetPointCount());
    for (float position : {0.0f, -0.0f, count, -count, count * 0.5f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN,
                           count - 1e-6f, 1e-30f})
        CheckFinite(path, position);
    for (int step = -8; step <= 8 * path.GetPointCount() + 8; ++step)
        CheckFinite(path, static_cast<float>(step) * 0.125f);
    return 0;
}
