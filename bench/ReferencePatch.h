#pragma once
// The engine benchmark's reference patch for offline rendering, for benchmarks that compare with
// its figure: a 440 Hz table oscillator -> reverb (2 s) -> 375 ms feedback delay -> SoundOut.
// Register the makers, then build the patch in the document with BuildReferencePatch. PlainRender
// is the engine benchmark's offline render of whatever patch a document holds, which benchmarks
// time or set beside the export.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundOut.h"
#include "engine/PFWaveOutFile.h"
#include "engine/RealTimeEngMeters.h"
#include "patch/PFContraption.h"
#include "patch/PFDocument.h"
#include "patch/testing/PFTestTypes.h"
#include "signal/SGCmixReverb.h"
#include "signal/SGDelayLine.h"
#include "signal/SGFunctionTable.h"
#include "signal/SGOscillator.h"

namespace pf::bench {

// The level the patch's output peaks at, as a fraction of full scale: about two thirds, so that a
// broken render shows as too quiet or as limited samples.
inline constexpr double kReferencePeakLow = 0.5;
inline constexpr double kReferencePeakHigh = 0.9;

// A 440 Hz sine from a 4096-entry table, at an amplitude that leaves the reverb and the feedback
// delay's build-up below full scale.
class TableOscillator final : public SGSignalProcessor {
public:
    TableOscillator() : SGSignalProcessor(nullptr, 0, 1), table_(4096), osc_(&table_)
    {
        table_.AddSinePartial(1.0f, 0.15f, 0.0f, 0.0f);
        osc_.increment = 440.0 * 4096.0 / SGSampleRate;
    }
    void Process() override { osc_.Fill(OutletSignal(0).Samples(), SGBlockLength); }

private:
    SGFunctionTable table_;
    SGOscillator osc_;
};

// Mono in, stereo out.
class Reverb final : public SGSignalProcessor {
public:
    Reverb() : SGSignalProcessor(nullptr, 1, 2) { reverb_.SetReverbTime(2.0); }
    void Process() override { reverb_.Process(InletSignal(0), OutletSignal(0), OutletSignal(1)); }

private:
    SGCmixReverb reverb_;
};

// Stereo: out = in + 0.5 x (the output 375 ms ago, to the nearest sample), per channel; the ring
// is an SGDelayLine read at a whole-sample delay.
class FeedbackDelay final : public SGSignalProcessor {
public:
    FeedbackDelay() : SGSignalProcessor(nullptr, 2, 2), left_(0.5), right_(0.5) {}
    void Process() override
    {
        Channel(left_, InletSignal(0), OutletSignal(0));
        Channel(right_, InletSignal(1), OutletSignal(1));
    }

private:
    static constexpr int32_t kDelay = 16538;  // 375 ms

    static void Channel(SGDelayLine& line, const SGSignal& in, SGSignal& out)
    {
        const int32_t length = static_cast<int32_t>(line.Length());
        int32_t read = line.WriteIndex() - kDelay;
        if (read < 0)
            read += length;
        const float* ring = line.Buffer();
        float* o = out.Samples();
        const float* x = in.Samples();
        // The block's samples lie in one or two runs of the ring.
        const int32_t first = std::min<int32_t>(static_cast<int32_t>(SGBlockLength), length - read);
        for (int32_t i = 0; i < first; ++i)
            o[i] = x[i] + 0.5f * ring[read + i];
        for (int32_t i = first; i < static_cast<int32_t>(SGBlockLength); ++i)
            o[i] = x[i] + 0.5f * ring[i - first];
        line.Write(out);
    }
    SGDelayLine left_;
    SGDelayLine right_;
};

struct ReferenceMakers {
    test::TestMaker<TableOscillator> osc{"Oscillator", "Sources"};
    test::TestMaker<Reverb> reverb{"Reverb", "Effects"};
    test::TestMaker<FeedbackDelay> delay{"Delay", "Effects"};
};

// Clears the document and builds the patch afresh (so every render starts from the same state).
inline void BuildReferencePatch(PFDocument& doc)
{
    doc.Clear();
    PFContraption* osc = doc.CreateContraptionByType("Oscillator");
    PFContraption* reverb = doc.CreateContraptionByType("Reverb");
    PFContraption* delay = doc.CreateContraptionByType("Delay");
    PFContraption* out = doc.CreateContraptionByType("SoundOut");
    doc.Connect(*osc, 0, *reverb, 0);
    doc.Connect(*reverb, 0, *delay, 0);
    doc.Connect(*reverb, 1, *delay, 1);
    doc.Connect(*delay, 0, *out, 0);
    doc.Connect(*delay, 1, *out, 1);
    doc.ResetProcessors();
}

// The plain offline render of the document's patch: the block step, the device conversion with its
// peaks a whole block at a time, and writes of one SoundOut buffer of frames to a 16-bit stereo
// file at `path`; a short last block keeps only its frames. Returns the largest peak the
// conversion saw (of full scale).
inline float PlainRender(PFDocument& doc, const std::string& path, uint32_t frames)
{
    static_assert(PFSoundOut::kBufferFrames % SGBlockLength == 0, "the chunk holds whole blocks");
    std::vector<int16_t> chunk(PFSoundOut::kBufferFrames * 2);
    PFWaveOutFile file(path.c_str(), 44100, 2, true);
    PFIOContraptionPool& pool = PFIOContraptionPool::Instance();
    float peak = 0.0f;
    uint32_t done = 0;
    std::size_t used = 0;
    while (done < frames) {
        doc.ProcessBlock();
        const SGSignal* l = nullptr;
        const SGSignal* r = nullptr;
        pool.GetOutputBuffers(0, l, r);
        const uint32_t n = std::min<uint32_t>(SGBlockLength, frames - done);
        float peakLeft = 0.0f;
        float peakRight = 0.0f;
        pf::WriteOutputPair(chunk.data() + used, 0, 2, l->Samples(), r->Samples(), peakLeft, peakRight);
        peak = std::max({peak, peakLeft, peakRight});
        used += 2 * n;
        done += n;
        if (used == chunk.size() || done == frames) {
            file.Write(chunk.data(), static_cast<uint32_t>(used / 2));
            used = 0;
        }
    }
    return peak;
}

} // namespace pf::bench
