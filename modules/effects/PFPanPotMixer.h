#pragma once
// The pan-pot mixers "P2Mixer" .. "P12Mixer": N mono inlets mixed into a stereo outlet pair, each
// through its gain and its pan position and all through the master gain. The pan position turns
// into a left and a right gain through a pan-law table (1.0 on both sides at the centre, 1.0 and
// 0.0 at the ends); every change glides linearly over one block (the first values after creation
// are taken at once). Unconnected inlets are skipped and their ramps stand still; with no inlet
// connected both outlets are silent.
//
// Threads: as the mono mixers (PFMonoMixer.h).

#include <array>
#include <utility>

#include "modules/effects/PFMonoMixer.h"
#include "signal/SGFunctionTable.h"

// What the six sizes share: the master gain, the pan-law table and the block step.
class PFPanPotMixer : public SGSignalProcessor {
public:
    static constexpr double kMinGain = 0.0;
    static constexpr double kMaxGain = 1.0;
    static constexpr uint32_t kPanIntervals = 1024;

    SGDoubleProperty masterGain{0.0};

    // The left gain of a pan position (the right one is PanGain(1 - pan)).
    float PanGain(double pan) const;

protected:
    explicit PFPanPotMixer(int channels);
    void Mix(SGDoubleProperty* gains, SGDoubleProperty* pans, SGVInterp* left, SGVInterp* right, int n);

private:
    SGFunctionTable panTable_;
    pf::LoopedInlets<2> inlets_;
};

// Inlet i is channel i, with properties "Gain_<i>" and "Pan_<i>" (0 left, 0.5 centre, 1 right).
template <int N>
class PFPanPotMixerOf final : public PFPanPotMixer {
public:
    PFPanPotMixerOf() : PFPanPotMixer(N)
    {
        for (SGDoubleProperty& pan : pans)
            pan.SetValue(0.5);
    }

    SGPropertyTable& GetPropertyTable() override { return Bind(std::make_index_sequence<2 * N>()); }
    void Process() override { Mix(gains.data(), pans.data(), left_.data(), right_.data(), N); }

    std::array<SGDoubleProperty, N> gains;
    std::array<SGDoubleProperty, N> pans;

private:
    // Gain and pan of each channel side by side: MasterGain, Gain_0, Pan_0, Gain_1, Pan_1, ...
    template <std::size_t... J>
    SGPropertyTable& Bind(std::index_sequence<J...>)
    {
        static SGStaticPropertyTable::ClassInfo classInfo;
        return table_.Bind(classInfo, {
            {masterGain, "MasterGain", SGGainUnits::Instance(), kMinGain, kMaxGain, true},
            ChannelEntry(J)...,
        });
    }
    SGStaticPropertyTable::Entry ChannelEntry(std::size_t j)
    {
        if (j % 2 == 0)
            return {gains[j / 2], pf::kGainNames[j / 2], SGGainUnits::Instance(), kMinGain, kMaxGain, true};
        return {pans[j / 2], pf::kPanNames[j / 2], SGPanningUnits::Instance(), 0.0, 1.0, true};
    }

    SGStaticPropertyTable table_;
    std::array<SGVInterp, N> left_;
    std::array<SGVInterp, N> right_;
};

using PFP2Mixer = PFPanPotMixerOf<2>;
using PFP3Mixer = PFPanPotMixerOf<3>;
using PFP4Mixer = PFPanPotMixerOf<4>;
using PFP6Mixer = PFPanPotMixerOf<6>;
using PFP8Mixer = PFPanPotMixerOf<8>;
using PFP12Mixer = PFPanPotMixerOf<12>;
