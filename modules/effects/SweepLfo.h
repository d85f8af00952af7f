#pragma once
// The slow sweep the flanger and the phaser share: a block-rate sine LFO over a 1024-entry table
// of 0.5 + 0.5 sin (values 0 .. 1), read once per block, whose reading places a frequency between
// the two ends of a range property. The first block reads phase 0, the middle of the sweep.
//
// Threads: SetRate and Next run on the audio thread inside Process, Restart with audio stopped;
// allocation-free after construction (the table is built in the constructor).

#include "signal/Recipes.h"
#include "signal/SGFunctionTable.h"
#include "signal/SGOscillator.h"
#include "signal/SGProperty.h"

namespace pf {

class SweepLfo {
public:
    static constexpr double kMinRate = 0.001; // Hz
    static constexpr double kMaxRate = 100.0;
    static constexpr double kMinFrequency = 20.0; // the range property's ends
    static constexpr double kMaxFrequency = 4000.0;
    static constexpr uint32_t kTableEntries = 1024;

    SweepLfo() : table_(kTableEntries), lfo_(&table_)
    {
        table_.AddSinePartial(1.0f, 0.5f, 0.0f, 0.5f);
        Restart();
    }
    SweepLfo(const SweepLfo&) = delete;
    SweepLfo& operator=(const SweepLfo&) = delete;

    // Table entries per block for a rate in Hz (held within 0.001 .. 100 Hz): the LFO advances
    // once per block, 1024 / ((44100 / 256) / rate) entries.
    static double IncrementFor(double rateHz)
    {
        return kTableEntries / ((SGSampleRate / SGBlockLength) / Clamped(rateHz, kMinRate, kMaxRate));
    }
    void SetRate(double rateHz) { lfo_.increment = IncrementFor(rateHz); }
    double Increment() const { return lfo_.increment; }
    double Phase() const { return lfo_.phase; }
    // Back to where a new sweep starts: phase 0, one entry a block until a rate is set.
    void Restart()
    {
        lfo_.phase = 0.0;
        lfo_.increment = 1.0;
    }

    // This block's sweep frequency in single precision: low + a (high - low) with a the LFO's next
    // value, each end held within 20 .. 4000 Hz (a low end above the high end sweeps the other way).
    float Next(const SGRangeProperty& range)
    {
        const float a = lfo_.NextSample();
        const SGRange r = range.Get();
        const float low = static_cast<float>(Clamped(r.low, kMinFrequency, kMaxFrequency));
        const float high = static_cast<float>(Clamped(r.high, kMinFrequency, kMaxFrequency));
        return low + a * (high - low);
    }

private:
    SGFunctionTable table_;
    SGOscillator lfo_;
};

} // namespace pf
