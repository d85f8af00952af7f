/*
 * Fills and reshapes a table of N regular entries and a guard. Normalize and AddSinePartial work
 * on the regular entries and then copy entry 0 into the guard, while the pan and square-root
 * curves compute the guard as their true end point. ReadRaw16 leaves the guard alone, so it
 * matches the new samples only after WrapGuardPoint or ExtendGuardPoint.
 */
#include "signal/SGFunctionTable.h"

#include "signal/SGSignal.h"

#include <cmath>
#include <fstream>
#include <vector>

SGFunctionTable::SGFunctionTable(uint32_t count) : count_(count), data_(new float[count + 1u]())
{
}

SGFunctionTable::~SGFunctionTable()
{
    delete[] data_;
}

void SGFunctionTable::Clear()
{
    for (uint32_t i = 0; i <= count_; ++i)
        data_[i] = 0.0f;
}

void SGFunctionTable::WrapGuardPoint()
{
    data_[count_] = data_[0];
}

void SGFunctionTable::ExtendGuardPoint()
{
    if (count_ > 0)
        data_[count_] = data_[count_ - 1];
}

void SGFunctionTable::Normalize(float peak)
{
    float maximum = -3.4028235e38f;
    for (uint32_t i = 0; i < count_; ++i) {
        const float v = data_[i];
        const float magnitude = v > 0.0f ? v : -v;
        if (magnitude > maximum)
            maximum = magnitude;
    }
    // Entries 0.5 and -2 with peak 1 give maximum 2 and factor 0.5, so they become 0.25 and -1.
    // The test for 0 avoids dividing by zero on a silent table.
    const float factor = maximum != 0.0f ? peak / maximum : 0.0f;
    for (uint32_t i = 0; i < count_; ++i)
        data_[i] *= factor;
    data_[count_] = data_[0];
}

void SGFunctionTable::AddSinePartial(float harmonic, float amplitude, float phaseDegrees, float offset)
{
    constexpr double pi = pf::kTruncatedPi; // the partials have always been laid out with this value
    const double phase = phaseDegrees * (1.0 / 180.0) * pi;
    for (uint32_t i = 0; i < count_; ++i) {
        const double x = static_cast<double>(i) / count_ * pi * 2.0 * harmonic + phase;
        // Adds to what is there, so successive calls build up a wave, and their offsets add up
        // too.
        data_[i] = static_cast<float>(data_[i] + amplitude * std::sin(x) + offset);
    }
    data_[count_] = data_[0];
}

void SGFunctionTable::FillPanCurve()
{
    if (count_ == 0) {
        data_[0] = 1.0f;
        return;
    }
    for (uint32_t i = 0; i <= count_; ++i) {
        const double x = static_cast<float>(static_cast<double>(i) / count_) * 1.5707963;
        // sin(x + pi/4) times the square root of 2 is sin x + cos x. At i = N/2, x is pi/4 and
        // both factors are about 1.
        data_[i] = static_cast<float>(std::sin(x + 0.785398163) * (std::cos(x) * 1.41421356));
    }
}

void SGFunctionTable::FillSquareRoot()
{
    if (count_ == 0) {
        data_[0] = 0.0f;
        return;
    }
    for (uint32_t i = 0; i <= count_; ++i)
        data_[i] = static_cast<float>(std::sqrt(static_cast<double>(i) / count_));
}

void SGFunctionTable::Fill(uint32_t first, uint32_t count, float value)
{
    if (first > count_)
        return;
    // Compares count with the room left, so that first + count cannot wrap. With N = 4, first = 3
    // and count = 10 the room is 2, and entries 3 and 4 are set.
    const uint32_t last = count > count_ + 1u - first ? count_ + 1u : first + count;
    for (uint32_t i = first; i < last; ++i)
        data_[i] = value;
}

int SGFunctionTable::ReadRaw16(const std::string& path, uint32_t startFrame, int channel,
                               int channelsPerFrame, uint32_t dataOffset)
{
    if (channelsPerFrame <= 0 || channel < 0 || channel >= channelsPerFrame)
        return 0;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return 0;
    const std::size_t frameBytes = static_cast<std::size_t>(channelsPerFrame) * 2;
    file.seekg(static_cast<std::streamoff>(dataOffset) +
               static_cast<std::streamoff>(startFrame) * static_cast<std::streamoff>(frameBytes));
    std::vector<unsigned char> frame(frameBytes);
    uint32_t i = 0;
    if (file) {
        for (; i < count_; ++i) {
            if (!file.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frameBytes)))
                break;
            const unsigned char* s = frame.data() + static_cast<std::size_t>(channel) * 2;
            // The low byte comes first whatever the host's order; bytes 00 80 give -32768, which
            // scales to -1.
            const int16_t sample = static_cast<int16_t>(static_cast<uint16_t>(s[0] | (s[1] << 8)));
            data_[i] = sample * 0.000030517578125f;
        }
    }
    for (; i < count_; ++i)
        data_[i] = 0.0f;
    return 1;
}
