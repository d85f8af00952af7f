/*
 * Runs one signal processor in a small graph of its own, so a test can feed it, run it block by
 * block and look at what comes out. Attach places it between a Feeder, whose outlets are filled by
 * BlockSource functions, and a Sink that takes its outlets. Run processes a block, copies the
 * outlets if they are to be kept, then advances the frame counter the sources are given. Connect
 * and Disconnect edit the graph under its lock and rebuild the update list. A processor must be
 * attached before any of these are used.
 */
#include "tests/support/ProcessorHarness.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "platform/SGMutex.h"
#include "signal/SGNoise.h"

namespace pf::test {

namespace {

// The noise seed is shared by the harnesses alive at one time, so this count tells the destructor
// when the last one goes.
int liveHarnesses = 0;

} // namespace

BlockSource Constant(float value)
{
    return [value](int64_t, float* block) {
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            block[i] = value;
    };
}

// The pulse lands in the one block that contains atFrame; a frame before the run starts gives
// silence throughout.
BlockSource Impulse(float amplitude, int64_t atFrame)
{
    return [amplitude, atFrame](int64_t first, float* block) {
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            block[i] = first + i == atFrame ? amplitude : 0.0f;
    };
}

BlockSource Sine(double hz, double amplitude, double phase)
{
    return [hz, amplitude, phase](int64_t first, float* block) {
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            // Time comes from the absolute frame and not from a running phase, so the wave joins
            // up across blocks and a block can be made again on its own.
            const double t = static_cast<double>(first + i) / SGSampleRate;
            block[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * t + phase));
        }
    };
}

BlockSource WhiteNoise(uint32_t seed, float amplitude)
{
    // Held by pointer, so copies of the source share one generator and carry on the same sequence.
    // Unlike the other sources, this one ignores the frame and depends on how often it was called.
    auto state = std::make_shared<uint32_t>(seed);
    return [state, amplitude](int64_t, float* block) {
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            *state = *state * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly: 0 gives -1, 8388608 gives 0 and 16777215 gives
            // just under 1, before the amplitude.
            block[i] = amplitude * (static_cast<float>(*state >> 8) / 8388608.0f - 1.0f);
        }
    };
}

BlockSource Samples(std::vector<float> samples)
{
    // Copies of the source share this one vector. Frames before its start or past its end read as
    // silence.
    auto data = std::make_shared<const std::vector<float>>(std::move(samples));
    return [data](int64_t first, float* block) {
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            const int64_t n = first + i;
            block[i] = n >= 0 && n < static_cast<int64_t>(data->size()) ? (*data)[static_cast<std::size_t>(n)] : 0.0f;
        }
    };
}

// One outlet per inlet of the processor under test; each connected one is filled from its source.
class ProcessorHarness::Feeder final : public SGDynSigPipe {
public:
    Feeder(int outlets, const int64_t& frame) : SGDynSigPipe(nullptr, 0, outlets), sources(outlets), frame_(frame) {}
    void Process() override
    {
        for (int k = 0; k < OutletCount(); ++k) {
            if (sources[static_cast<std::size_t>(k)])
                sources[static_cast<std::size_t>(k)](frame_, OutletSignal(k).Samples());
        }
    }
    std::vector<BlockSource> sources;

private:
    // Refers to the harness's own counter, so the feeder sees it advance without being told and
    // must not outlive the harness.
    const int64_t& frame_;
};

// One inlet per outlet of the processor under test; it keeps the processor scheduled.
class ProcessorHarness::Sink final : public SGDynSigPipe {
public:
    explicit Sink(int inlets) : SGDynSigPipe(nullptr, inlets, 0) {}
    void Process() override {}
};

ProcessorHarness::ProcessorHarness(int64_t noiseSeconds)
{
    ++liveHarnesses;
    SetNoiseSeedSeconds(noiseSeconds);
}

ProcessorHarness::ProcessorHarness(std::unique_ptr<SGSignalProcessor> processor, int64_t noiseSeconds)
    : ProcessorHarness(noiseSeconds)
{
    // The delegated constructor has finished by now, so if this throws, the destructor still runs
    // and the harness count and seed are put right.
    Adopt(std::move(processor));
}

ProcessorHarness::ProcessorHarness(SGSignalProcessor& processor, int64_t noiseSeconds) : ProcessorHarness(noiseSeconds)
{
    Attach(processor);
}

void ProcessorHarness::Adopt(std::unique_ptr<SGSignalProcessor> processor)
{
    if (!processor)
        throw std::invalid_argument("the harness takes a processor in no graph");
    Attach(*processor);
    // Attach keeps a plain pointer; this is what keeps an adopted processor alive.
    owned_ = std::move(processor);
}

void ProcessorHarness::Attach(SGSignalProcessor& processor)
{
    if (processor.Context() != nullptr)
        throw std::invalid_argument("the harness takes a processor in no graph");
    processor_ = &processor;
    processor_->GetPropertyTable(); // binds the table, as the maker's contraption does
    feeder_ = std::make_unique<Feeder>(processor_->InletCount(), frame_);
    sink_ = std::make_unique<Sink>(processor_->OutletCount());
    SGLock lock(graph_.Mutex());
    feeder_->SetContext(&graph_);
    processor_->SetContext(&graph_);
    sink_->SetContext(&graph_);
    // The outlets are wired up from the start, while an inlet stays unconnected until Connect
    // gives it a source.
    for (int k = 0; k < processor_->OutletCount(); ++k)
        graph_.Connect(processor_, k, sink_.get(), k);
    graph_.BuildUpdateList();
    captured_.assign(static_cast<std::size_t>(processor_->OutletCount()), {});
}

ProcessorHarness::~ProcessorHarness()
{
    {
        // The inner block ends the lock before the members, and the graph's mutex with them, are
        // destroyed.
        SGLock lock(graph_.Mutex());
        if (sink_)
            sink_->SetContext(nullptr);
        // A processor passed by reference belongs to the caller and must still be alive here, as
        // it is taken out of the graph.
        if (processor_)
            processor_->SetContext(nullptr);
        if (feeder_)
            feeder_->SetContext(nullptr);
    }
    if (--liveHarnesses == 0)
        SetNoiseSeedSeconds(-1);
}

void ProcessorHarness::Connect(int inlet, BlockSource source)
{
    if (inlet < 0 || inlet >= processor_->InletCount())
        throw std::out_of_range("no such inlet");
    SGLock lock(graph_.Mutex());
    // The presence of a source stands for the connection, so a new source for a connected inlet
    // replaces the old one without a second connection.
    if (!feeder_->sources[static_cast<std::size_t>(inlet)])
        graph_.Connect(feeder_.get(), inlet, processor_, inlet);
    feeder_->sources[static_cast<std::size_t>(inlet)] = std::move(source);
    graph_.BuildUpdateList();
}

void ProcessorHarness::Disconnect(int inlet)
{
    if (inlet < 0 || inlet >= processor_->InletCount())
        throw std::out_of_range("no such inlet");
    SGLock lock(graph_.Mutex());
    // An inlet that has no source has no connection to remove, so disconnecting twice does no
    // harm.
    if (feeder_->sources[static_cast<std::size_t>(inlet)])
        graph_.Disconnect(feeder_.get(), inlet, processor_, inlet);
    feeder_->sources[static_cast<std::size_t>(inlet)] = nullptr;
    graph_.BuildUpdateList();
}

// Counts 24 ticks to a beat: at 120 beats a minute a tick lasts 60 / (120 * 24) = 1/48 of a
// second.
void ProcessorHarness::SetTempo(double beatsPerMinute) { SetSamplesPerTick(SGSampleRate * 60.0 / (beatsPerMinute * 24.0)); }
void ProcessorHarness::SetSamplesPerTick(double samplesPerTick) { graph_.SetSamplesPerTick(samplesPerTick); }
void ProcessorHarness::SetSongPosition(double ticks) { graph_.SetSongPosition(ticks); }
void ProcessorHarness::Play() { graph_.SetRunning(true); }
void ProcessorHarness::Stop() { graph_.SetRunning(false); }

void ProcessorHarness::Run(int blocks)
{
    for (int b = 0; b < blocks; ++b) {
        graph_.ProcessBlock();
        if (keep_) {
            for (int k = 0; k < processor_->OutletCount(); ++k) {
                const float* samples = processor_->OutletSignal(k).Samples();
                auto& into = captured_[static_cast<std::size_t>(k)];
                into.insert(into.end(), samples, samples + SGBlockLength);
            }
        }
        // Moved on after the block, so that during it the sources were given its first frame.
        frame_ += SGBlockLength;
    }
}

// Rounds up to whole blocks: one frame runs one block, and SGBlockLength + 1 frames run two. Zero
// or less runs nothing.
void ProcessorHarness::RunFrames(int64_t frames)
{
    if (frames > 0)
        Run(static_cast<int>((frames + SGBlockLength - 1) / SGBlockLength));
}

// Reads the processor's own outlet and not the kept samples, so it works when nothing is being
// kept.
const SGSignal& ProcessorHarness::LastBlock(int k) const { return processor_->OutletSignal(k); }

void ProcessorHarness::ClearOutlets()
{
    // Empties the samples but leaves one vector per outlet, which Run indexes. The frame counter
    // goes on from where it was.
    for (auto& samples : captured_)
        samples.clear();
}

} // namespace pf::test
