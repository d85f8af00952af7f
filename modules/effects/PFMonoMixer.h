#pragma once
// The mono mixers "M2Mixer" .. "M12Mixer": N mono inlets summed into one outlet, each through its
// own gain and all through the master gain. A gain change glides linearly over one block (the
// first value after creation is taken at once). Unconnected inlets are skipped and their ramps
// stand still until they are connected again; with no inlet connected the outlet is silent.
//
// Threads: Process runs on the audio thread under the graph lock; the user interface, presets,
// MIDI and automation write the gains and their changed flags without a lock, and Process takes a
// change at the start of its next block.

#include <array>
#include <utility>

#include "modules/effects/LoopedInlets.h"
#include "signal/SGSignalProcessor.h"
#include "signal/SGVInterp.h"

// What the six sizes share: the master gain and the block step.
class PFMonoMixer : public SGSignalProcessor {
public:
    static constexpr double kMinGain = 0.0;
    static constexpr double kMaxGain = 1.0;

    SGDoubleProperty masterGain{0.0};

protected:
    explicit PFMonoMixer(int channels) : SGSignalProcessor(nullptr, channels, 1) {}
    // One block over the channels' gain properties and ramps (n of each).
    void Mix(SGDoubleProperty* gains, SGVInterp* ramps, int n);

private:
    pf::LoopedInlets<1> inlets_;
};

// The mixer of N channels; inlet i is channel i with property "Gain_<i>".
template <int N>
class PFMonoMixerOf final : public PFMonoMixer {
public:
    PFMonoMixerOf() : PFMonoMixer(N) {}

    SGPropertyTable& GetPropertyTable() override { return Bind(std::make_index_sequence<N>()); }
    void Process() override { Mix(gains.data(), ramps_.data(), N); }

    std::array<SGDoubleProperty, N> gains;

private:
    template <std::size_t... I>
    SGPropertyTable& Bind(std::index_sequence<I...>);

    SGStaticPropertyTable table_;
    std::array<SGVInterp, N> ramps_;
};

using PFM2Mixer = PFMonoMixerOf<2>;
using PFM3Mixer = PFMonoMixerOf<3>;
using PFM4Mixer = PFMonoMixerOf<4>;
using PFM6Mixer = PFMonoMixerOf<6>;
using PFM8Mixer = PFMonoMixerOf<8>;
using PFM12Mixer = PFMonoMixerOf<12>;

namespace pf {
// "Gain_0" .. "Gain_11" and "Pan_0" .. "Pan_11": the names of the per-channel properties.
extern const char* const kGainNames[12];
extern const char* const kPanNames[12];
} // namespace pf

template <int N>
template <std::size_t... I>
SGPropertyTable& PFMonoMixerOf<N>::Bind(std::index_sequence<I...>)
{
    static SGStaticPropertyTable::ClassInfo classInfo;
    const SGPropertyUnits& gain = SGGainUnits::Instance();
    return table_.Bind(classInfo, {
        {masterGain, "MasterGain", gain, kMinGain, kMaxGain, true},
        {gains[I], pf::kGainNames[I], gain, kMinGain, kMaxGain, true}...,
    });
}
