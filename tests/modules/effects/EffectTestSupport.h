/*
 * Lets tests reach properties by name instead of by concrete processor type, create a mixer whose
 * channel count is known only at run time, and flatten a block source into one vector. The harness
 * overloads pass on to the processor ones, which go through PropertyOf().
 */
#pragma once
// Shared by the effects tests: setting a processor's properties by name, and building the
// processor of a family for a channel count.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modules/effects/PFMonoMixer.h"
#include "modules/effects/PFPanPotMixer.h"
#include "modules/effects/PFStereoMixer.h"
#include "signal/SGSignalProcessor.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/SignalMeasures.h"

namespace pf::test {

// The name has to exist in the processor's table; a miss is reported with the name.
inline SGProperty& PropertyOf(SGSignalProcessor& p, const std::string& name)
{
    SGPropertyTable& table = p.GetPropertyTable();
    const int index = table.IndexOf(name);
    EXPECT_GE(index, 0) << "no property " << name;
    return table.GetProperty(index);
}
inline void SetDouble(SGSignalProcessor& p, const std::string& name, double value)
{
    PropertyOf(p, name).SetValue(&value);
}
inline void SetInt(SGSignalProcessor& p, const std::string& name, int32_t value)
{
    PropertyOf(p, name).SetValue(&value);
}
inline void SetDouble(ProcessorHarness& h, const std::string& name, double value) { SetDouble(h.Processor(), name, value); }
inline void SetInt(ProcessorHarness& h, const std::string& name, int32_t value) { SetInt(h.Processor(), name, value); }

// These are exactly the sizes MakeMixer() can build, so tests may loop over them.
inline const int kMixerSizes[] = {2, 3, 4, 6, 8, 12};

// A template argument must be a constant, so each size needs its own case. Any other count, such
// as 5, gives null.
template <template <int> class Mixer>
std::unique_ptr<SGSignalProcessor> MakeMixer(int n)
{
    switch (n) {
    case 2: return std::make_unique<Mixer<2>>();
    case 3: return std::make_unique<Mixer<3>>();
    case 4: return std::make_unique<Mixer<4>>();
    case 6: return std::make_unique<Mixer<6>>();
    case 8: return std::make_unique<Mixer<8>>();
    case 12: return std::make_unique<Mixer<12>>();
    default: return nullptr;
    }
}

// A block of samples of a block source, frames from `first` on.
inline std::vector<float> SourceSamples(const BlockSource& source, std::size_t frames)
{
    std::vector<float> samples;
    std::vector<float> block(SGBlockLength);
    for (std::size_t first = 0; first < frames; first += SGBlockLength) {
        source(static_cast<int64_t>(first), block.data());
        samples.insert(samples.end(), block.begin(), block.end());
    }
    // The source fills whole blocks, so the last one may run past the requested length and is cut
    // here.
    samples.resize(frames);
    return samples;
}

} // namespace pf::test
