#pragma once
// Runs one signal processor without a document, the way the graph runs it: the harness puts the
// processor into a graph of its own between a feeder (one outlet per inlet of the processor) and a
// sink (one inlet per outlet), so every block goes through the graph's own block step: inlets
// read their sources, the processor runs, the song clock advances while the transport runs. Inlets
// stay unconnected (they read SGSilentSignal) until the test gives them a source; the outlets'
// samples are kept, frame after frame, until the test clears them.
//
// Noise: every noise source seeds itself from SGNoiseSeedFromClock. A harness fixes that clock
// (pf::SetNoiseSeedSeconds) for its lifetime, to the seconds given to it, so two harnesses built
// alike produce the same samples; build the processor after the harness (or pass seconds) when
// its noise must be known.
//
// Threads: one thread; the processor's properties may be set between blocks.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "signal/SGDynSigContext.h"
#include "signal/SGSignalProcessor.h"

namespace pf::test {

// Fills one block of an inlet: firstFrame counts the frames the harness has run.
using BlockSource = std::function<void(int64_t firstFrame, float* block)>;

BlockSource Constant(float value);
// A unit-or-given impulse at one frame.
BlockSource Impulse(float amplitude = 1.0f, int64_t atFrame = 0);
// amplitude x sin(2 pi hz t + phase), computed in double precision per frame.
BlockSource Sine(double hz, double amplitude = 1.0, double phase = 0.0);
// Uniform noise in -amplitude .. amplitude from a generator of its own.
BlockSource WhiteNoise(uint32_t seed, float amplitude = 1.0f);
// The given samples from frame 0, zeros after them.
BlockSource Samples(std::vector<float> samples);

class ProcessorHarness {
public:
    // The seconds the noise sources are seeded from while no harness says otherwise.
    static constexpr int64_t kDefaultNoiseSeconds = 12345;

    // Takes a processor in no graph and owns it.
    explicit ProcessorHarness(std::unique_ptr<SGSignalProcessor> processor,
                              int64_t noiseSeconds = kDefaultNoiseSeconds);
    // Runs a processor in no graph that someone else owns (a contraption's); it leaves the
    // harness's graph when the harness goes, before its owner deletes it.
    explicit ProcessorHarness(SGSignalProcessor& processor, int64_t noiseSeconds = kDefaultNoiseSeconds);
    // A harness around a new P built from args, with the noise clock fixed first.
    template <class P, class... Args>
    static std::unique_ptr<ProcessorHarness> Make(Args&&... args)
    {
        auto harness = std::unique_ptr<ProcessorHarness>(new ProcessorHarness(kDefaultNoiseSeconds));
        harness->Adopt(std::make_unique<P>(std::forward<Args>(args)...));
        return harness;
    }
    ~ProcessorHarness();
    ProcessorHarness(const ProcessorHarness&) = delete;
    ProcessorHarness& operator=(const ProcessorHarness&) = delete;

    SGSignalProcessor& Processor() { return *processor_; }
    template <class P>
    P& As()
    {
        return dynamic_cast<P&>(*processor_);
    }
    SGDynSigContext& Graph() { return graph_; }

    // ---- Inlets
    void Connect(int inlet, BlockSource source);
    void Disconnect(int inlet);

    // ---- Song clock
    void SetTempo(double beatsPerMinute); // 24 ticks a beat
    void SetSamplesPerTick(double samplesPerTick);
    void SetSongPosition(double ticks);
    void Play();
    void Stop();

    // ---- Running
    // Runs whole blocks through the graph's block step.
    void Run(int blocks = 1);
    // Runs the fewest whole blocks that cover `frames` more frames.
    void RunFrames(int64_t frames);
    // Frames run so far.
    int64_t Frame() const { return frame_; }

    // ---- Outlets
    // What outlet k produced since the last ClearOutlets, frame by frame.
    const std::vector<float>& Outlet(int k) const { return captured_[static_cast<std::size_t>(k)]; }
    // The outlet's last block.
    const SGSignal& LastBlock(int k) const;
    void ClearOutlets();
    // Keeping samples can be switched off for long runs (LastBlock still works).
    void KeepOutlets(bool keep) { keep_ = keep; }

private:
    class Feeder;
    class Sink;

    explicit ProcessorHarness(int64_t noiseSeconds);
    void Adopt(std::unique_ptr<SGSignalProcessor> processor);
    void Attach(SGSignalProcessor& processor);

    SGDynSigContext graph_;
    std::unique_ptr<SGSignalProcessor> owned_;
    SGSignalProcessor* processor_ = nullptr;
    std::unique_ptr<Feeder> feeder_;
    std::unique_ptr<Sink> sink_;
    std::vector<std::vector<float>> captured_;
    int64_t frame_ = 0;
    bool keep_ = true;
};

} // namespace pf::test
