#pragma once
// The stereo mixers "S2Mixer" .. "S12Mixer": N stereo inlet pairs summed into one stereo outlet
// pair, each pair through its own gain (one for both sides) and all through the master gain. A
// gain change glides linearly over one block (the first value after creation is taken at once).
// A pair with one side connected is mono and feeds that side to both outlets; a pair with neither
// side connected is skipped and its ramp stands still. With no inlet connected both outlets are
// silent.
//
// Threads: as the mono mixers (PFMonoMixer.h).

#include <array>
#include <utility>

#include "modules/effects/PFMonoMixer.h"

// What the six sizes share: the master gain and the block step.
class PFStereoMixer : public SGSignalProcessor {
public:
    static constexpr double kMinGain = 0.0;
    static constexpr double kMaxGain = 1.0;

    SGDoubleProperty masterGain{0.0};

protected:
    explicit PFStereoMixer(int pairs) : SGSignalProcessor(nullptr, 2 * pairs, 2) {}
    void Mix(SGDoubleProperty* gains, SGVInterp* ramps, int pairs);

private:
    pf::LoopedInlets<2> inlets_;
};

// Inlets 2p (left) and 2p + 1 (right) form pair p, with property "Gain_<p>".
template <int N>
class PFStereoMixerOf final : public PFStereoMixer {
public:
    PFStereoMixerOf() : PFStereoMixer(N) {}

    SGPropertyTable& GetPropertyTable() override { return Bind(std::make_index_sequence<N>()); }
    void Process() override { Mix(gains.data(), ramps_.data(), N); }

    std::array<SGDoubleProperty, N> gains;

private:
    template <std::size_t... I>
    SGPropertyTable& Bind(std::index_sequence<I...>)
    {
        static SGStaticPropertyTable::ClassInfo classInfo;
        const SGPropertyUnits& gain = SGGainUnits::Instance();
        return table_.Bind(classInfo, {
            {masterGain, "MasterGain", gain, kMinGain, kMaxGain, true},
            {gains[I], pf::kGainNames[I], gain, kMinGain, kMaxGain, true}...,
        });
    }

    SGStaticPropertyTable table_;
    std::array<SGVInterp, N> ramps_;
};

using PFS2Mixer = PFStereoMixerOf<2>;
using PFS3Mixer = PFStereoMixerOf<3>;
using PFS4Mixer = PFStereoMixerOf<4>;
using PFS6Mixer = PFStereoMixerOf<6>;
using PFS8Mixer = PFStereoMixerOf<8>;
using PFS12Mixer = PFStereoMixerOf<12>;
