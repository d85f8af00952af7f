/*
 * Gives every grain of the shared delay-line granulator its own band-pass filter. TakeRanges
 * carries changed ranges into the two generators, DrawOwn takes a value from each to design a
 * grain's section, and Treat filters the grain's blocks. The generators sit in Own, while the
 * filter memory sits in the grain, so overlapping grains do not disturb each other.
 */
#include "modules/sources/PFNebuliser.h"

#include "modules/sources/PFGrainDelayImpl.h"

// The header's extern template declaration keeps other sources from instantiating this class, so
// they link against this one.
template class pf::GrainDelay<PFNebuliserGrain>;

void PFNebuliserGrain::Own::TakeRanges()
{
    if (filterFrequency.TestAndClearChanged()) {
        const SGRange r = filterFrequency.Get();
        pf::SetGeneratorRange(frequencyGenerator,
                              pf::Clamped(r.low, PFNebuliser::kLowestFrequency, PFNebuliser::kHighestFrequency),
                              pf::Clamped(r.high, PFNebuliser::kLowestFrequency, PFNebuliser::kHighestFrequency));
    }
    if (filterQ.TestAndClearChanged()) {
        const SGRange r = filterQ.Get();
        pf::SetGeneratorRange(qGenerator, pf::Clamped(r.low, 0.0, 1.0), pf::Clamped(r.high, 0.0, 1.0));
    }
}

void PFNebuliserGrain::DrawOwn(Own& own)
{
    const float q = own.qGenerator.Next();
    const float f = own.frequencyGenerator.Next();
    // The default FilterQ range of 0.02 to 0.1 gives a Q between 1.98 and 5.9.
    section.Design(f, q * 49.0 + 1.0);
    section.ClearState();
}

void PFNebuliserGrain::Treat(SGSignal& block)
{
    const double b0 = section.nb0, b2 = section.nb2, a1 = section.na1, a2 = section.na2;
    float x1 = section.x1, x2 = section.x2, y1 = section.y1, y2 = section.y2;
    float* s = block.Samples();
    for (uint32_t i = 0; i < SGBlockLength; ++i) {
        const float x = s[i];
        const float y = static_cast<float>(b0 * x + b2 * x2 - a1 * y1 - a2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        s[i] = y;
    }
    // The next block of the same grain continues from these values; losing them would break the
    // filtered signal at each block edge.
    section.x1 = x1;
    section.x2 = x2;
    section.y1 = y1;
    section.y2 = y2;
}

SGPropertyTable& PFNebuliser::GetPropertyTable()
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    return BindTable(classInfo, {
        {own_.filterFrequency, "FilterFrequency", SGFrequencyUnits::Instance(), kLowestFrequency, kHighestFrequency, true},
        {own_.filterQ, "FilterQ", SGAbstractUnits::Instance(), 0.0, 1.0, true},
    });
}

namespace pf {

PFContraptionMaker& NebuliserMaker()
{
    static PFFormlessContraptionMakerTemplate<PFNebuliser> maker("Nebuliser", "Beta", 0);
    return maker;
}

} // namespace pf
