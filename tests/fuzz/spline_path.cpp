// Fuzz target of the spline path reader: any text as a path (the way a document hands one to a
// spatialiser), then the path evaluated over and beyond its whole length. No read out of bounds,
// no hang, no division by zero; a refused text leaves the path as it was.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "signal/SGTrigSplinePath.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the table capacity (1 to 256 samples), the rest is the path text.
    const int capacity = size > 0 ? 1 + data[0] : 64;
    const std::string_view text =
        size > 0 ? std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string_view();

    SGTrigSplinePath path(capacity);
    const int countBefore = path.GetPointCount();
    const int lengthBefore = path.UsedLength();
    const bool taken = path.SetPath(text);
    if (!taken) {
        Check(path.GetPointCount() == countBefore);
        Check(path.UsedLength() == lengthBefore);
    }
    Check(path.GetPointCount() >= 1 && path.GetPointCount() <= SGTrigSplinePath::kMaxPoints);
    Check(path.UsedLength() >= 1 && path.UsedLength() <= capacity);

    const float count = static_cast<float>(path.GetPointCount());
    const float positions[] = {0.0f, -0.0f, count, -count, count * 0.5f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN,
                               count - 1e-6f, 1e-30f};
    for (float position : positions) {
        float x = 0.0f, y = 0.0f;
        path.Evaluate(position, x, y);
    }
    for (int step = -8; step <= 8 * path.GetPointCount() + 8; ++step) {
        float x = 0.0f, y = 0.0f;
        path.Evaluate(static_cast<float>(step) * 0.125f, x, y);
    }
    path.SetRotation(1.0);
    path.SetScale(-2.0);
    path.SetOrigin(0.5f, -0.5f);
    float x = 0.0f, y = 0.0f;
    path.Evaluate(0.5f, x, y);
    return 0;
}
