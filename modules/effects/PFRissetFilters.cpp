#include "modules/effects/PFRissetFilters.h"

#include <algorithm>
#include <cmath>

#include "signal/Recipes.h"

// ---- One filter

namespace {

// One sample of the section: y = b0 x + b2 x2 - a1 y1 - a2 y2, states shifted in single precision.
inline float Step(BandPassSection& s, float x)
{
    const float y = static_cast<float>(s.nb0 * x + s.nb2 * s.x2 - s.na1 * s.y1 - s.na2 * s.y2);
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

} // namespace

void PFRissetFilter::ProcessReplace(const SGSignal& in, SGSignal& out)
{
    const float* x = in.Samples();
    float* y = out.Samples();
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        const float v = Step(section, x[i]);
        gain.Advance();
        y[i] = static_cast<float>(gain.value * v);
    }
}

void PFRissetFilter::ProcessAdd(const SGSignal& in, SGSignal& out)
{
    const float* x = in.Samples();
    float* y = out.Samples();
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        const float v = Step(section, x[i]);
        gain.Advance();
        y[i] = static_cast<float>(y[i] + gain.value * v);
    }
}

// ---- The bank

PFRissetFilters::PFRissetFilters() : SGSignalProcessor(nullptr, 1, 1), dither_(pf::MakeDitherSource())
{
    StartRing();
}

void PFRissetFilters::StartRing()
{
    for (int i = 0; i < kRingSize; ++i) {
        PFRissetFilter& f = ring_[static_cast<std::size_t>(i)];
        f = PFRissetFilter{};
        f.frequency = (i + 1) * 100.0;
    }
    ringStart_ = 0;
    active_ = 0;
}

void PFRissetFilters::Reset()
{
    StartRing();
    blocker_ = DCBlockerState{};
    dither_.Restart();
    MarkPropertiesChanged();
}

SGPropertyTable& PFRissetFilters::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& hz = SGFrequencyUnits::Instance();
    const SGPropertyUnits& abstract = SGAbstractUnits::Instance();
    return table_.Bind(classInfo, {
        {rate, "Rate", hz, -kMaxRate, kMaxRate, true},
        {spacing, "Spacing", SGTranspositionUnits::Instance(), kMinSpacing, kMaxSpacing, true},
        {range, "Range", hz, kMinFrequency, kMaxFrequency, true},
        {maxFilters, "MaxFilters", abstract, 1.0, kRingSize, true},
        {filterQ, "FilterQ", abstract, 0.0, 1.0, true},
    });
}

int PFRissetFilters::PlaceFilters(float low, float high, double s, int most)
{
    // The lowest filter: the first from the ring start at or above the bottom (or the ring start
    // moved to the bottom when none is); one above the top starts again at the bottom.
    double f = At(ringStart_).frequency;
    if (f < low) {
        int i = ringStart_;
        int found = -1;
        for (int n = 0; n < kRingSize && found < 0; ++n, ++i) {
            if (At(i).frequency >= low)
                found = i;
        }
        if (found >= 0)
            ringStart_ = static_cast<int>(Index(found));
        else
            At(ringStart_).frequency = low;
    } else if (f > high) {
        At(ringStart_).frequency = low;
    }
    f = At(ringStart_).frequency;

    // The series above it: those below the top are active, at most `most`.
    int count = 1;
    for (int k = 1; k < kRingSize; ++k) {
        f *= s;
        At(ringStart_ + k).frequency = f;
        if (f < high && count < most)
            ++count;
    }

    // Extension downward: the filter before the ring start, when it has left at the top, comes
    // in below the lowest while that stays above the bottom.
    while (count < most) {
        PFRissetFilter& before = At(ringStart_ - 1);
        if (!(before.frequency > high))
            break;
        before.frequency = At(ringStart_).frequency / s;
        if (!(before.frequency > low))
            break;
        ringStart_ = static_cast<int>(Index(ringStart_ - 1));
        ++count;
    }
    return count;
}

void PFRissetFilters::Glide(float low, float high, double s, int count)
{
    const double ratio = std::pow(std::pow(2.0, pf::ClampedValue(rate, -kMaxRate, kMaxRate)), 1.0 / pf::kBlockRate);
    const float steps = static_cast<float>(std::log(s));
    const float half = static_cast<float>(std::log(static_cast<double>(high) / low) / steps * 0.5);
    constexpr double kPi = 3.141592653589793;
    for (int k = 0; k < count; ++k) {
        PFRissetFilter& filter = At(ringStart_ + k);
        filter.frequency *= ratio;
        // 0 at the bottom, 1 in the middle, 2 at the top of the range.
        const float u = static_cast<float>(static_cast<float>(std::log(filter.frequency / low) / steps) / half);
        const float g = static_cast<float>(std::exp((std::cos(kPi * u) + 1.0) * -4.8283));
        filter.gain.SetTarget(g, static_cast<int>(SGBlockLength));
    }
}

void PFRissetFilters::Process()
{
    inlets_.Take(*this);
    const double s = pf::ClampedValue(spacing, kMinSpacing, kMaxSpacing);
    const int most = pf::ClampedValue(maxFilters, 1, kRingSize);
    const double q = pf::ClampedValue(filterQ, 0.0, 1.0);
    const SGRange r = range.Get();
    const float low = std::clamp(r.low, static_cast<float>(kMinFrequency), static_cast<float>(kMaxFrequency));
    float high = std::clamp(r.high, static_cast<float>(kMinFrequency), static_cast<float>(kMaxFrequency));
    // The range spans one spacing at least: a top below that is raised, and shown raised.
    const float lowest = static_cast<float>(low * s);
    if (high < lowest) {
        high = lowest;
        range.SetValue(low, high);
    }

    const int count = PlaceFilters(low, high, s, most);
    active_ = count;
    if (rate.Get() != 0.0)
        Glide(low, high, s, count);

    dither_.AddTo(inlets_.Inlet(0), work_);
    DCBlockerProcess(blocker_, work_, work_);
    SGSignal& out = OutletSignal(0);
    for (int k = 0; k < count; ++k) {
        PFRissetFilter& filter = At(ringStart_ + k);
        const double design = std::min(filter.frequency, kHighestDesign);
        filter.section.Design(design, k == 0 ? q * 49.0 + 1.0 : q * 100.0 + 1.0);
        if (k == 0)
            filter.ProcessReplace(work_, out);
        else
            filter.ProcessAdd(work_, out);
    }
    // The rest fall silent and rest, to fade in from 0 when they come back.
    for (int k = count; k < kRingSize; ++k) {
        PFRissetFilter& filter = At(ringStart_ + k);
        filter.gain.stepsLeft = 0;
        filter.gain.value = 0.0;
        filter.section.ClearState();
    }
}
