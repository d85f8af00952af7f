// Costs of the signal graph and of the DSP building blocks, per 256-frame block.
//
// Graph benchmarks report, besides the time per block:
//   best_ns_per_block     the fastest of 15 runs of 200 blocks (steadier than the mean on a busy
//                         machine);
//   own_work_ns           the pipes' Process calls run in a plain loop, no graph;
//   limiters_ns           the feedback limiters run on their own (dither, DC blocker, limiter);
//   overhead_ns_per_pipe  (best - own work - limiters) / pipe count: the update-list walk, the
//                         virtual calls and the inlet summing;
//   allocs_per_block      allocations made while processing (must be 0).

#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "signal/DCBlocker.h"
#include "signal/SGAllpass.h"
#include "signal/SGCmixReverb.h"
#include "signal/SGComb.h"
#include "signal/SGDelayLine.h"
#include "signal/SGDynSigPipe.h"
#include "signal/SGLimiter.h"
#include "signal/SGOscillator.h"
#include "signal/SGQuadratureOscillator.h"
#include "signal/SGSmoothedGain.h"
#include "signal/SGVInterp.h"
#include "platform/RealTime.h"
#include "tests/support/AllocationCounter.h"

namespace {

// Switches the calling thread only: these bits live in the thread's MXCSR register and stay set
// after a benchmark returns. The mask 0x8040 clears flush-to-zero (0x8000) and denormals-are-zero
// (0x0040) and leaves the rounding mode and exception bits alone.
void SetDenormalFlush(bool on)
{
    if (on)
        pf::EnableDenormalFlush();
    else
        _mm_setcsr(_mm_getcsr() & ~0x8040u);
}

// ---------------------------------------------------------------------------------------------
// Graph

// A light pipe: every outlet = the sum of its inlets x 0.5 + a constant.
class LightPipe : public SGDynSigPipe {
public:
    LightPipe(SGDynSigContext* context, int inlets, int outlets) : SGDynSigPipe(context, inlets, outlets) {}
    // The output is assigned first and added to afterwards, so nothing carries over from the
    // previous block. Down a chain the values are 0.001, 0.0015, 0.00175 and so on towards 0.002:
    // they stay small but never fall into the denormal range, which would distort the timing.
    void Process() override
    {
        for (int k = 0; k < OutletCount(); ++k) {
            SGSignal& out = OutletSignal(k);
            out = 0.001f;
            for (int i = 0; i < InletCount(); ++i)
                out.MultiplyAdd(InletSignal(i), 0.5f);
        }
        // Runs only for a pipe without outlets, whose loop above does nothing. Reading one sample
        // of each inlet gives its input a use at almost no cost.
        for (int i = 0; i < InletCount() && OutletCount() == 0; ++i)
            sink += InletSignal(i)[0];
    }
    // Running sum over all blocks processed; it is not reset between the measurements.
    float sink = 0.0f;
};

struct Graph {
    SGDynSigContext context;
    std::vector<LightPipe*> pipes; // in processing order once built

    // Appends in order of creation; DirectNsPerBlock takes the processing order from the context
    // instead. RandomEdits makes its temporary pipes without this method, so the entries of pipes
    // are never ones it deletes.
    LightPipe* Add(int inlets, int outlets)
    {
        auto* p = new LightPipe(&context, inlets, outlets);
        pipes.push_back(p);
        return p;
    }
};

// The length counts both ends: 64 gives one source, 62 pipes in the middle and one end pipe,
// joined by 63 connections. It must be at least 2, because the source and the end pipe are made in
// any case.
void BuildChain(Graph& g, int length)
{
    LightPipe* previous = g.Add(0, 1);
    for (int n = 1; n < length - 1; ++n) {
        LightPipe* p = g.Add(1, 1);
        g.context.Connect(previous, 0, p, 0);
        previous = p;
    }
    g.context.Connect(previous, 0, g.Add(1, 0), 0);
}

// All sources go to inlet 0 of a single pipe, so 16 sources make 17 pipes and an inlet with 16
// signals to sum.
void BuildFanIn(Graph& g, int sources)
{
    LightPipe* sink = g.Add(1, 0);
    for (int n = 0; n < sources; ++n)
        g.context.Connect(g.Add(0, 1), 0, sink, 0);
}

// Each loop is a pair feeding each other, a to b and b to a, with t as a listener on b. Eight
// loops make 24 pipes and 24 connections, and BM_GraphAllAfter1000Edits expects one active limiter
// for each loop.
void BuildLoops(Graph& g, int loops)
{
    for (int n = 0; n < loops; ++n) {
        LightPipe* a = g.Add(1, 1);
        LightPipe* b = g.Add(1, 1);
        LightPipe* t = g.Add(1, 0);
        g.context.Connect(a, 0, b, 0);
        g.context.Connect(b, 0, a, 0);
        g.context.Connect(b, 0, t, 0);
    }
}

// The pipes' own work: Process of every scheduled pipe in a plain loop, no graph.
double DirectNsPerBlock(Graph& g)
{
    // A copy of the schedule, so the timed loop walks a plain vector and makes no call on the
    // context.
    std::vector<SGDynSigPipe*> order(g.context.UpdateList());
    auto run = [&] {
        for (SGDynSigPipe* p : order)
            p->Process();
    };
    // Untimed runs first, to bring code and data into the caches before the clock is read.
    for (int n = 0; n < 200; ++n)
        run();
    // Larger than any real time, so the first run always replaces it. Interruptions can only add
    // time, which is why the smallest of the runs is kept; reading the clock once per 200 blocks
    // keeps its own cost out of the figure.
    double best = 1e300;
    for (int rep = 0; rep < 15; ++rep) {
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < 200; ++n)
            run();
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / 200);
    }
    return best;
}

// The feedback limiters on their own, on copies of the outlets they guard.
double LimiterNsPerBlock(Graph& g)
{
    const auto& active = g.context.ActiveLimiters();
    // A graph without feedback has nothing to time, and the zero leaves the overhead sum in
    // RunGraph correct.
    if (active.empty())
        return 0.0;
    std::vector<SGDynSigContext::OutletLimiter> limiters;
    std::vector<SGSignal> signals;
    limiters.reserve(active.size());
    signals.reserve(active.size());
    for (const auto* l : active) {
        // The limiter is copied along with its signal, so the timed runs work on the copies and
        // not on the graph's own limiter objects. Entry n of one vector belongs to entry n of the
        // other.
        limiters.push_back(*l);
        signals.emplace_back(l->pipe->OutletSignal(l->outlet));
    }
    auto run = [&] {
        for (std::size_t n = 0; n < limiters.size(); ++n) {
            // Process works in place, so the block is refilled each time; otherwise a limiter
            // would be fed its own output. The fill is part of the time reported.
            signals[n] = 0.5f;
            limiters[n].Process(signals[n]);
        }
    };
    for (int n = 0; n < 200; ++n)
        run();
    double best = 1e300;
    for (int rep = 0; rep < 15; ++rep) {
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < 200; ++n)
            run();
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / 200);
    }
    return best;
}

// Uses the same warm-up, run length and choice of the fastest run as the two functions above,
// because RunGraph subtracts their results from this one. Change the three together.
double GraphNsPerBlock(Graph& g)
{
    for (int n = 0; n < 200; ++n)
        g.context.ProcessBlock();
    double best = 1e300;
    for (int rep = 0; rep < 15; ++rep) {
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < 200; ++n)
            g.context.ProcessBlock();
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / 200);
    }
    return best;
}

// Measures the parts, then the whole, and only then runs the library's own loop. The graph must be
// fully built and have at least one scheduled pipe, since the overhead is divided by their number.
void RunGraph(benchmark::State& state, Graph& g)
{
    SetDenormalFlush(true);
    g.context.SetRunning(true);
    const double pipes = static_cast<double>(g.context.UpdateList().size());
    const double direct = DirectNsPerBlock(g);
    const double limiters = LimiterNsPerBlock(g);
    const double graph = GraphNsPerBlock(g);

    // Counting starts only after the thousands of blocks above, so allocations made while the
    // graph first runs are not charged to steady processing.
    pf::test::CountAllocationsOnThisThread();
    pf::test::StartCountingAllocations();
    for (auto _ : state)
        g.context.ProcessBlock();
    // Stopped before the counters are filled in, because adding entries to that map allocates.
    pf::test::StopCountingAllocations();
    const long allocations = pf::test::CountedAllocations();

    state.counters["pipes"] = pipes;
    state.counters["limiters"] = static_cast<double>(g.context.ActiveLimiters().size());
    state.counters["best_ns_per_block"] = graph;
    state.counters["own_work_ns"] = direct;
    state.counters["limiters_ns"] = limiters;
    // For example, 6400 ns for the graph, 3200 ns of own work and no limiters over 64 pipes give
    // 50 ns a pipe.
    state.counters["overhead_ns_per_pipe"] = (graph - direct - limiters) / pipes;
    state.counters["allocs_per_block"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_GraphChain64(benchmark::State& state)
{
    Graph g;
    BuildChain(g, 64);
    RunGraph(state, g);
}
BENCHMARK(BM_GraphChain64);

void BM_GraphFanIn16(benchmark::State& state)
{
    Graph g;
    BuildFanIn(g, 16);
    RunGraph(state, g);
}
BENCHMARK(BM_GraphFanIn16);

void BM_GraphFeedbackLoops8(benchmark::State& state)
{
    Graph g;
    BuildLoops(g, 8);
    RunGraph(state, g);
}
BENCHMARK(BM_GraphFeedbackLoops8);

// Three separate patches in one context: 64 + 17 + 24 = 105 pipes and 63 + 16 + 24 = 103
// connections, with cycles only in the last.
void BuildAll(Graph& g)
{
    BuildChain(g, 64);
    BuildFanIn(g, 16);
    BuildLoops(g, 8);
}

// The reference for BM_GraphAllAfter1000Edits, which times the same graph after a history of
// edits; the difference between the two is what that history costs.
void BM_GraphAllFresh(benchmark::State& state)
{
    Graph g;
    BuildAll(g);
    RunGraph(state, g);
}
BENCHMARK(BM_GraphAllFresh);

// 1000 random edits (connections made and undone, pipes added and removed, connections cut and
// made again, pipes moved out of the graph and back) that leave the same graph behind.
void RandomEdits(Graph& g, int edits)
{
    // The fixed seed repeats the same edits on every call, so results can be compared between
    // runs.
    std::mt19937 random(2024);
    // The count must not be zero; the cases that draw from extra or added check for that first.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    struct Link {
        SGDynSigPipe* s;
        int k;
        SGDynSigPipe* d;
        int i;
    };
    std::vector<Link> extra;
    // Kept apart from g.pipes, so the cases that draw from g.pipes never meet a pipe that has
    // since been deleted.
    std::vector<LightPipe*> added;
    for (int e = 0; e < edits; ++e) {
        // Held for one edit and released at the end of each pass. The list of pipes is fetched
        // again under it, since the previous edit may have changed it.
        SGLock lock(g.context.Mutex());
        const auto& all = g.context.AllPipes();
        switch (random() % 5) {
        case 0: { // an extra connection between pipes of the graph, undone later
            SGDynSigPipe* s = g.pipes[pick(g.pipes.size())];
            SGDynSigPipe* d = g.pipes[pick(g.pipes.size())];
            // A draw that gives a source without outlets or a target without inlets is a pass
            // without an edit. Every connection made is recorded, even if the same pair is drawn
            // twice, so each Connect gets its own Disconnect.
            if (s->OutletCount() > 0 && d->InletCount() > 0) {
                g.context.Connect(s, 0, d, 0);
                extra.push_back({s, 0, d, 0});
            }
            break;
        }
        case 1: // undo an extra connection
            if (!extra.empty()) {
                const std::size_t n = pick(extra.size());
                g.context.Disconnect(extra[n].s, extra[n].k, extra[n].d, extra[n].i);
                extra.erase(extra.begin() + static_cast<long>(n));
            }
            break;
        case 2: { // a pipe added and wired, removed later
            auto* p = new LightPipe(&g.context, 1, 1);
            // Draws from all pipes of the context, not only the original ones, so temporary pipes
            // can come to feed each other.
            SGDynSigPipe* s = all[pick(all.size())];
            if (s->OutletCount() > 0)
                g.context.Connect(s, 0, p, 0);
            added.push_back(p);
            break;
        }
        case 3:
            if (!added.empty()) {
                const std::size_t n = pick(added.size());
                // No Disconnect comes first, so this also exercises removing a pipe that is still
                // wired.
                delete added[n];
                added.erase(added.begin() + static_cast<long>(n));
            }
            break;
        default: { // cut one of the original connections and make it again
            LightPipe* d = g.pipes[pick(g.pipes.size())];
            if (d->InletCount() > 0 && !d->InletSources(0).empty()) {
                // Copied, not referenced: Disconnect changes the list that front() points into,
                // and Connect still needs the values. The source found may be one of the extra
                // connections; since it is made again at once, its record in extra still holds.
                const auto ref = d->InletSources(0).front();
                g.context.Disconnect(ref.pipe, ref.outlet, d, 0);
                g.context.Connect(ref.pipe, ref.outlet, d, 0);
            }
            break;
        }
        }
    }
    // Held to the end of the function, over the removal of everything the passes left behind.
    SGLock lock(g.context.Mutex());
    for (const Link& l : extra)
        g.context.Disconnect(l.s, l.k, l.d, l.i);
    for (LightPipe* p : added)
        delete p;
}

void BM_GraphAllAfter1000Edits(benchmark::State& state)
{
    Graph g;
    BuildAll(g);
    const std::size_t scheduled = g.context.UpdateList().size();
    RandomEdits(g, 1000);
    // Checks the counts before anything is timed, so a graph that lost pipes or gained limiters is
    // reported as an error and not as a speed. The 8 is the number of loops BuildAll makes.
    if (g.context.UpdateList().size() != scheduled || g.context.ActiveLimiters().size() != 8) {
        fprintf(stderr, "scheduled %zu -> %zu, limiters %zu\n", scheduled, g.context.UpdateList().size(),
                g.context.ActiveLimiters().size());
        state.SkipWithError("the edits did not restore the graph");
        return;
    }
    RunGraph(state, g);
}
BENCHMARK(BM_GraphAllAfter1000Edits);

void BM_OutletLimiter(benchmark::State& state)
{
    SetDenormalFlush(true);
    // Made without a pipe, as the block is handed straight to Process.
    SGDynSigContext::OutletLimiter limiter(nullptr, 0);
    SGSignal x;
    float level = 0.5f;
    for (auto _ : state) {
        x = level;
        // Climbs by one percent a block from 0.5 until it passes 3.0, about 180 blocks, then
        // starts over, so the limiter meets both quiet and loud input.
        level = level > 3.0f ? 0.5f : level * 1.01f;
        limiter.Process(x);
        benchmark::DoNotOptimize(x.Samples());
    }
}
BENCHMARK(BM_OutletLimiter);

// ---------------------------------------------------------------------------------------------
// DSP kernels

SGSignal NoiseBlock()
{
    // Seeded the same way on each call, so every kernel that uses it works on identical samples.
    SGSignal x;
    std::mt19937 random(1);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        x[i] = d(random);
    return x;
}

// Serves both SGComb and SGAllpass, which have delay and gain members with the same SetTarget.
template <typename Filter>
void SetUpRecirculating(Filter& f, double delay, double gain)
{
    f.delay.SetTarget(delay, SGBlockLength);
    f.gain.SetTarget(gain, SGBlockLength);
}

void BM_CombProcess(benchmark::State& state)
{
    SetDenormalFlush(true);
    SGComb comb(0.1);
    SetUpRecirculating(comb, 1234.5, 0.8);
    const SGSignal in = NoiseBlock();
    SGSignal out;
    double target = 1000.0;
    for (auto _ : state) {
        // Starts at 1007.25 and reaches 3001 after 276 blocks, then jumps back to 1000. This
        // replaces the delay of 1234.5 set above before the first block is processed; the gain of
        // 0.8 stays.
        target = target > 3000.0 ? 1000.0 : target + 7.25; // a gliding delay
        comb.delay.SetTarget(target, SGBlockLength);
        comb.Process(in, out);
        benchmark::DoNotOptimize(out.Samples());
    }
}
BENCHMARK(BM_CombProcess);

void BM_CombProcessAdd(benchmark::State& state)
{
    SetDenormalFlush(true);
    SGComb comb(0.1);
    SetUpRecirculating(comb, 1234.5, 0.8);
    const SGSignal in = NoiseBlock();
    // Starts at zero because the loop never clears it: each block is added to what is already
    // there.
    SGSignal out(0.0f);
    for (auto _ : state) {
        comb.ProcessAdd(in, out, 0.25f);
        benchmark::DoNotOptimize(out.Samples());
    }
}
BENCHMARK(BM_CombProcessAdd);

// Delay and gain are those of BM_CombProcessAdd and stay fixed, so the two can be compared without
// the cost of a gliding delay.
void BM_CombProcessBlockDelay(benchmark::State& state)
{
    SetDenormalFlush(true);
    SGComb comb(0.1);
    SetUpRecirculating(comb, 1234.5, 0.8);
    const SGSignal in = NoiseBlock();
    SGSignal out;
    for (auto _ : state) {
        comb.ProcessBlockDelay(in, out);
        benchmark::DoNotOptimize(out.Samples());
    }
}
BENCHMARK(BM_CombProcessBlockDelay);

void BM_AllpassProcess(benchmark::State& state)
{
    SetDenormalFlush(true);
    SGAllpass allpass(0.1);
    SetUpRecirculating(allpass, 220.25, 0.7);
    const SGSignal in = NoiseBlock();
    SGSignal out;
    for (auto _ : state) {
        allpass.Process(in, out);
        benchmark::DoNotOptimize(out.Samples());
    }
}
BENCHMARK(BM_AllpassProcess);

// Same settings and input as BM_AllpassProcess, so any difference lies in the method called.
void BM_AllpassProcessBlockDelay(benchmark::State& state)
{
    SetDenormalFlush(true);
    SGAllpass allpass(0.1);
    SetUpRecirculating(allpass, 220.25, 0.7);
    const SGSignal in = NoiseBlock();
    SGSignal out;
    for (auto _ : state) {
        allpass.ProcessBlockDelay(in, out);
        benchmark::DoNotOptimize(out.Samples());
    }
}
BENCHMARK(BM_AllpassProcessBlockDelay);

void BM_Reverb(benchmark::State& state)
{
    SetDenormalFlush(true);
    SGCmixReverb reverb;
    const SGSignal in = NoiseBlock();
    SGSignal out1, out2;
    for (auto _ : state) {
        reverb.Process(in, out1, out2);
        benchmark::DoNotOptimize(out2.Samples());
    }
}
BENCHMARK(BM_Reverb);

// The DC blocker the reverb runs first: a recursion, so bound by its latency per sample.
void BM_DCBlocker(benchmark::State& state)
{
    SetDenormalFlush(true);
    // Carries the recursion from block to block, so it lives outside the loop.
    DCBlockerState dc;
    const SGSignal in = NoiseBlock();
    SGSignal out;
    for (auto _ : state) {
        DCBlockerProcess(dc, in, out);
        benchmark::DoNotOptimize(out.Samples());
    }
}
BENCHMARK(BM_DCBlocker);

// The reverb over 400 blocks (2.3 s, about 140 dB of decay at a reverb time of 1 s), per block.
// mode 0: steady state, noise in all along; mode 1: the tail after an impulse of 1 (it stays in
// the normal float range); mode 2: the tail after an impulse of 1e-36 (it runs through the
// denormal range). flush: whether the thread flushes denormals. With the flush on (as on every
// processing thread), the tails must cost no more than the steady state.
void BM_ReverbBlocks(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    SetDenormalFlush(state.range(1) != 0);
    const SGSignal noise = NoiseBlock();
    SGSignal impulse(0.0f), silence(0.0f), out1, out2;
    // The smallest normal float is about 1.2e-38, some 39 dB below 1e-36, so with 140 dB of decay
    // the small impulse gets there in roughly the first third of the run. The impulse of 1 only
    // falls to about 1e-7.
    impulse[0] = mode == 2 ? 1e-36f : 1.0f;
    const SGSignal& input = mode == 0 ? noise : silence;
    constexpr int kBlocks = 400;
    for (auto _ : state) {
        state.PauseTiming();
        // A new reverb for each iteration, so every tail starts from the same state. Making it,
        // feeding the first block with the impulse and deleting it are all kept out of the time.
        auto* reverb = new SGCmixReverb;
        reverb->Process(mode == 0 ? noise : impulse, out1, out2);
        state.ResumeTiming();
        for (int n = 0; n < kBlocks; ++n) {
            reverb->Process(input, out1, out2);
            benchmark::DoNotOptimize(out2.Samples());
        }
        state.PauseTiming();
        delete reverb;
        state.ResumeTiming();
    }
    // A rate turned upside down: the time divided by iterations x 400. An iteration of 400
    // microseconds shows as 1 microsecond per block.
    state.counters["per_block"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlocks,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The setting outlives this function, and several benchmarks below, the oscillators among
    // them, do not set it themselves; without this line they would run with whatever the last case
    // here left behind.
    SetDenormalFlush(true);
}
// Mode 1 without the flush is left out: its tail stays in the normal range, where the flush has
// nothing to act on.
BENCHMARK(BM_ReverbBlocks)
    ->ArgNames({"mode", "flush"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({0, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMicrosecond);

void BM_DelayLineReadShifted(benchmark::State& state)
{
    SetDenormalFlush(true);
    SGDelayLine line(1.0);
    const SGSignal in = NoiseBlock();
    SGSignal out;
    double delay = 0.5;
    for (auto _ : state) {
        line.Write(in);
        // Brings the delay back to 0.9, below the 1.0 the line was made with, once it has become
        // short.
        if (delay < 0.05)
            delay = 0.9;
        line.ReadShifted(out, delay, 1.5);
        benchmark::DoNotOptimize(out.Samples());
    }
}
BENCHMARK(BM_DelayLineReadShifted);

void BM_Oscillator(benchmark::State& state)
{
    SGFunctionTable table(4096);
    table.AddSinePartial(1.0f, 1.0f, 0.0f, 0.0f);
    SGOscillator osc(&table);
    // Table entries to advance per sample, so the 4096 must match the table's size. At 44100
    // samples a second, 440 Hz comes to about 40.87 entries.
    osc.increment = 440.0 * 4096 / SGSampleRate;
    SGSignal out;
    for (auto _ : state) {
        float* x = out.Samples();
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            x[i] = osc.NextSample();
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_Oscillator);

// The same oscillator a block at a time.
void BM_OscillatorFill(benchmark::State& state)
{
    // Table and increment match BM_Oscillator, so the gap between the two is the cost of fetching
    // samples one call at a time.
    SGFunctionTable table(4096);
    table.AddSinePartial(1.0f, 1.0f, 0.0f, 0.0f);
    SGOscillator osc(&table);
    osc.increment = 440.0 * 4096 / SGSampleRate;
    SGSignal out;
    for (auto _ : state) {
        osc.Fill(out.Samples(), SGBlockLength);
        benchmark::DoNotOptimize(out.Samples());
    }
}
BENCHMARK(BM_OscillatorFill);

void BM_FMOscillator(benchmark::State& state)
{
    SGFunctionTable table(4096);
    table.AddSinePartial(1.0f, 1.0f, 0.0f, 0.0f);
    SGFMOscillator carrier(&table);
    SGOscillator modulator(&table);
    modulator.increment = 3.0 * 4096 / SGSampleRate;
    const double base = 220.0 * 4096 / SGSampleRate;
    SGSignal out;
    for (auto _ : state) {
        float* x = out.Samples();
        for (uint32_t i = 0; i < SGBlockLength; ++i) {
            // With the modulator between -1 and 1 the factor runs from -1 to 3, so the carrier
            // sweeps from -220 to 660 Hz and its table position also moves backwards.
            carrier.increment = base * (1.0 + 2.0 * modulator.NextSample()); // through zero
            x[i] = carrier.NextSample();
        }
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_FMOscillator);

void BM_QuadratureOscillator(benchmark::State& state)
{
    SGQuadratureOscillator osc;
    osc.SetStep(2764.601402282715 / SGSampleRate);
    SGSignal out;
    for (auto _ : state) {
        osc.Process(out);
        benchmark::DoNotOptimize(out.Samples());
    }
}
BENCHMARK(BM_QuadratureOscillator);

void BM_Limiter(benchmark::State& state)
{
    SetDenormalFlush(true);
    SGLimiter limiter;
    SGSignal in = NoiseBlock();
    in *= 3.0f; // peaks keep restarting the attack
    SGSignal out;
    for (auto _ : state) {
        limiter.Process(in, out);
        benchmark::DoNotOptimize(out.Samples());
    }
}
BENCHMARK(BM_Limiter);

void BM_SmoothedGain(benchmark::State& state)
{
    SetDenormalFlush(true);
    SGSmoothedGain gain;
    const SGSignal in = NoiseBlock();
    SGSignal out;
    int n = 0;
    for (auto _ : state) {
        // Bit 6 of the counter changes every 64 blocks: blocks 1 to 63 aim at 0.25, 64 to 127 at
        // 1.0, 128 to 191 at 0.25 again. The timing thus covers both the glide and what follows
        // it.
        gain.SetTarget((++n & 64) ? 1.0 : 0.25);
        gain.Multiply(in, out);
        benchmark::DoNotOptimize(out.Samples());
    }
}
BENCHMARK(BM_SmoothedGain);

void BM_VInterpMultiply(benchmark::State& state)
{
    SGVInterp ramp;
    ramp.SetTarget(0.5, SGBlockLength);
    const SGSignal in = NoiseBlock();
    SGSignal out;
    int n = 0;
    for (auto _ : state) {
        // Odd blocks aim at 1.0 and even ones at 0.25, so the target differs from the last one
        // every time; a repeated target would leave nothing to ramp.
        ramp.SetTarget((++n & 1) ? 1.0 : 0.25, SGBlockLength); // ramping every block
        ramp.Multiply(in, out);
        benchmark::DoNotOptimize(out.Samples());
    }
}
BENCHMARK(BM_VInterpMultiply);

} // namespace

// Supplies main, which runs the benchmarks one after another on the same thread; that is why the
// denormal setting carries over from one to the next.
BENCHMARK_MAIN();
