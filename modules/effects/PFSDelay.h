#pragma once
// "SDelay": a two-line feedback delay whose times are given in milliseconds or in semiquavers of
// the song clock. Outlet 0 is the left line read LeftDelay behind, outlet 1 the right line read
// RightDelay behind; the right output recirculates into both lines by Feedback. With inlet 1
// unconnected both lines hear inlet 0; with it connected the right line hears inlet 0 and the left
// line inlet 1 (so inlet 0 is heard on the right and inlet 1 once on the left). Delays are read at
// 20 .. 2000 ms, whatever the properties hold; an equal-power wet/dry mix closes the block.
// Delay and feedback changes apply at the next block without smoothing; a tempo change moves
// semiquaver delays at the next block. The lines keep their contents through transport stops.
//
// Threads: Process runs on the audio thread under the graph lock and reads the song clock once per
// block; the properties are written without a lock by the user interface, presets, MIDI and
// automation (the unit switch writes three of them one after another, so one block may see the new
// unit with the old times or the reverse).

#include "modules/effects/LoopedInlets.h"
#include "signal/Recipes.h"
#include "signal/SGDelayLine.h"
#include "signal/SGNoise.h"
#include "signal/SGSignalProcessor.h"

class PFSDelay final : public SGSignalProcessor {
public:
    static constexpr int kMilliseconds = 0;
    static constexpr int kSemiquavers = 1;
    static constexpr int32_t kMinDelay = 1;      // the properties' range
    static constexpr int32_t kMaxDelay = 2000;
    static constexpr double kShortestRead = 20.0; // ms
    static constexpr double kLongestRead = 2000.0;
    static constexpr double kLineSeconds = 2.1;

    PFSDelay();

    SGPropertyTable& GetPropertyTable() override;
    void Process() override;
    // Back to a new delay's state with the current properties: both lines empty, the dither from
    // its seed. (Transport starts and stops do not reset: the lines keep ringing through them.)
    void Reset() override;

    // Milliseconds per semiquaver (6 ticks) at a clock of samplesPerTick.
    static double MillisecondsPerSemiquaver(double samplesPerTick);
    // The delay a line is read at for a LeftDelay or RightDelay value under the given unit and
    // clock: semiquavers turned into whole milliseconds, then held within 20 .. 2000 ms.
    static double ReadMilliseconds(int32_t value, int32_t units, double samplesPerTick);

    SGIntProperty delayUnits{kMilliseconds};
    SGIntProperty leftDelay{200};
    SGIntProperty rightDelay{200};
    SGDoubleProperty feedback{0.3};
    SGDoubleProperty wetDryMix{1.0};

    const SGDelayLine& LeftLine() const { return left_; }
    const SGDelayLine& RightLine() const { return right_; }
    const pf::WetDryPair& WetDry() const { return wetDry_; }

private:
    SGStaticPropertyTable table_;
    SGDelayLine left_{kLineSeconds};
    SGDelayLine right_{kLineSeconds};
    pf::WetDryPair wetDry_;
    SGNoise dither_;
    SGSignal ditherBlock_;
    pf::LoopedInlets<2> inlets_;
};

// Reads one block of a line delaySeconds behind its write index: the position p = write index -
// delaySeconds x SGSampleRate (wrapped into the ring), then per sample the value interpolated at p
// with one fraction for the whole block. Read before the block is written, a delay of a block or
// more never reaches the samples being written.
void ReadDelayLine(const SGDelayLine& line, SGSignal& out, double delaySeconds);
