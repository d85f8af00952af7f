// Random editing of the graph against its invariants, allocation-free processing, and processing
// on one thread while another edits under the graph lock.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <cmath>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "GraphTestPipes.h"
#include "tests/support/AllocationCounter.h"

namespace {

bool Contains(const std::vector<SGDynSigPipe*>& pipes, const SGDynSigPipe* p)
{
    return std::find(pipes.begin(), pipes.end(), p) != pipes.end();
}

// The pipes from which some terminal pipe can be reached.
std::set<const SGDynSigPipe*> Reachable(const SGDynSigContext& context)
{
    std::set<const SGDynSigPipe*> seen;
    std::vector<const SGDynSigPipe*> todo(context.TerminalPipes().begin(), context.TerminalPipes().end());
    while (!todo.empty()) {
        const SGDynSigPipe* p = todo.back();
        todo.pop_back();
        if (!seen.insert(p).second)
            continue;
        for (int i = 0; i < p->InletCount(); ++i) {
            for (const auto& ref : p->InletSources(i))
                todo.push_back(ref.pipe);
        }
    }
    return seen;
}

void CheckInvariants(const SGDynSigContext& context)
{
    const auto& all = context.AllPipes();
    const auto& list = context.UpdateList();

    std::set<const SGDynSigPipe*> unique(list.begin(), list.end());
    ASSERT_EQ(unique.size(), list.size()) << "a pipe scheduled twice";
    for (const SGDynSigPipe* p : list)
        ASSERT_TRUE(Contains(all, p)) << "a scheduled pipe that left the graph";
    for (const SGDynSigPipe* p : all)
        ASSERT_EQ(context.IsScheduled(p), unique.count(p) == 1) << "stamp and list disagree";
    for (const SGDynSigPipe* p : Reachable(context))
        ASSERT_TRUE(context.IsScheduled(p)) << "a pipe that reaches a terminal pipe is not processed";
    for (const auto* limiter : context.ActiveLimiters())
        ASSERT_TRUE(Contains(all, limiter->pipe)) << "a limiter outlived its pipe";

    std::map<const SGDynSigPipe*, std::size_t> position;
    for (std::size_t n = 0; n < list.size(); ++n)
        position[list[n]] = n;

    for (SGDynSigPipe* p : all) {
        ASSERT_EQ(p->Context(), &context);
        for (int i = 0; i < p->InletCount(); ++i) {
            const auto& sources = p->InletSources(i);
            for (const auto& ref : sources) {
                ASSERT_TRUE(Contains(all, ref.pipe));
                // Both ends record the connection equally often.
                const auto here = std::count_if(sources.begin(), sources.end(), [&](const auto& r) {
                    return r.pipe == ref.pipe && r.outlet == ref.outlet;
                });
                const auto& targets = ref.pipe->OutletTargets(ref.outlet);
                const auto there = std::count_if(targets.begin(), targets.end(), [&](const auto& r) {
                    return r.pipe == p && r.inlet == i;
                });
                ASSERT_EQ(here, there);
                // Sources come first, except along a guarded feedback connection.
                if (context.IsScheduled(p) && context.IsScheduled(ref.pipe) &&
                    position[ref.pipe] >= position[p]) {
                    bool guarded = false;
                    for (const auto* limiter : context.ActiveLimiters())
                        guarded = guarded || (limiter->pipe == ref.pipe && limiter->outlet == ref.outlet);
                    ASSERT_TRUE(guarded) << "a source after its consumer without a limiter";
                }
            }
            const SGSignal* signal = &p->InletSignal(i);
            if (sources.empty())
                ASSERT_EQ(signal, &SGSilentSignal);
            else if (sources.size() == 1)
                ASSERT_EQ(signal, &sources[0].pipe->OutletSignal(sources[0].outlet));
            else
                ASSERT_NE(signal, &sources[0].pipe->OutletSignal(sources[0].outlet));
        }
        for (int k = 0; k < p->OutletCount(); ++k) {
            for (const auto& ref : p->OutletTargets(k))
                ASSERT_TRUE(Contains(all, ref.pipe));
        }
    }
}

TEST(GraphEdits, RandomEditsKeepEveryInvariant)
{
    std::mt19937 random(12345);
    SGDynSigContext context;
    SGLock holdContext(context.Mutex()); // edits hold the graph lock
    int nextId = 0;
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto anyPipe = [&]() -> TestPipe* {
        const auto& all = context.AllPipes();
        return static_cast<TestPipe*>(all[pick(static_cast<int>(all.size()))]);
    };
    TestPipe* parked = nullptr; // out of the graph for a while, as pooled processors are

    for (int step = 0; step < 3000; ++step) {
        const int op = pick(100);
        if (op < 15 || context.AllPipes().size() < 4) {
            auto* p = new TestPipe(&context, pick(3), pick(3), nextId++);
            p->value = 0.01f;
        } else if (op < 22) {
            delete anyPipe();
        } else if (op < 70) {
            TestPipe* s = anyPipe();
            TestPipe* d = anyPipe();
            if (s->OutletCount() > 0 && d->InletCount() > 0) {
                ASSERT_TRUE(context.Connect(s, pick(s->OutletCount()), d, pick(d->InletCount())));
            }
        } else if (op < 92) {
            TestPipe* d = anyPipe();
            if (d->InletCount() > 0) {
                const int i = pick(d->InletCount());
                if (!d->InletSources(i).empty()) {
                    const auto ref = d->InletSources(i)[pick(static_cast<int>(d->InletSources(i).size()))];
                    ASSERT_TRUE(context.Disconnect(ref.pipe, ref.outlet, d, i));
                }
            }
        } else if (op < 96) {
            if (parked) {
                parked->SetContext(&context);
                parked = nullptr;
            } else {
                parked = anyPipe();
                parked->SetContext(nullptr);
            }
        } else {
            context.BuildUpdateList();
            ASSERT_EQ(std::set<const SGDynSigPipe*>(context.UpdateList().begin(), context.UpdateList().end()),
                      Reachable(context))
                << "a fresh list holds exactly the pipes that reach a terminal pipe";
        }
        CheckInvariants(context);
        if (HasFatalFailure())
            return;
        if (step % 10 == 0)
            context.ProcessBlock();
    }
    delete parked;
}

// The counter behind the allocation checks: it must see what a counted thread allocates and
// frees, and nothing of other threads, or every "allocates nothing" check passes vacuously.
TEST(AllocationCounter, CountsTheCountedThreadOnly)
{
    int* volatile kept = nullptr; // volatile, so the pair cannot be left out

    pf::test::CountAllocationsOnThisThread();
    pf::test::StartCountingAllocations();
    kept = new int(1);
    delete kept;
    pf::test::StopCountingAllocations();
    EXPECT_EQ(pf::test::CountedAllocations(), 1);
    EXPECT_EQ(pf::test::CountedFrees(), 1);

    std::atomic<int> step{0};
    std::thread other([&] {
        while (step.load() != 1)
            std::this_thread::yield();
        int* volatile p = new int(2);
        delete p;
        step.store(2);
    });
    pf::test::StartCountingAllocations();
    step.store(1);
    while (step.load() != 2)
        std::this_thread::yield();
    pf::test::StopCountingAllocations();
    other.join();
    pf::test::CountAllocationsOnThisThread(false);
    EXPECT_EQ(pf::test::CountedAllocations(), 0);
    EXPECT_EQ(pf::test::CountedFrees(), 0);
}

TEST(GraphEdits, ProcessingAllocatesNothing)
{
    SGDynSigContext context;
    SGLock holdContext(context.Mutex()); // edits hold the graph lock
    auto* out = new TestPipe(&context, 1, 0, 0);
    TestPipe* first = nullptr;
    TestPipe* previous = nullptr;
    for (int n = 1; n <= 16; ++n) {
        auto* p = new TestPipe(&context, 2, 1, n);
        p->value = 0.1f;
        context.Connect(p, 0, out, 0); // a fan-in: a summing inlet
        if (previous)
            context.Connect(p, 0, previous, 1);
        else
            first = p;
        previous = p;
    }
    context.Connect(first, 0, previous, 1); // closes a ring: feedback
    ASSERT_FALSE(context.ActiveLimiters().empty());
    context.SetRunning(true);
    context.SetLooping(true);
    context.ProcessBlock(); // the first block may set the thread's floating-point mode

    pf::test::CountAllocationsOnThisThread();
    pf::test::StartCountingAllocations();
    for (int n = 0; n < 1000; ++n)
        context.ProcessBlock();
    pf::test::StopCountingAllocations();
    EXPECT_EQ(pf::test::CountedAllocations(), 0);
}

TEST(GraphEdits, ProcessingFlushesDenormals)
{
    SGDynSigContext context;
    SGLock holdContext(context.Mutex()); // edits hold the graph lock
    new TestPipe(&context, 1, 0, 0);
    context.ProcessBlock();
    volatile float tiny = 1e-38f;
    volatile float smaller = tiny * 1e-3f;
    EXPECT_EQ(smaller, 0.0f);
}

// What every pipe that reaches a terminal pipe must hold after a block, computed from the
// connections alone: a pipe with an outlet writes its value plus everything that reaches its
// inlets; a terminal pipe keeps what reached its first inlet. Pipes on or after a feedback loop
// have no such value (the loop's limiter treats the signal).
std::map<const SGDynSigPipe*, double> ExpectedResults(const SGDynSigContext& context)
{
    enum class State { Visiting, Known, Unknown };
    std::map<const SGDynSigPipe*, std::pair<State, double>> memo;
    std::function<std::optional<double>(const SGDynSigPipe*)> outlet;
    const auto inlet = [&](const SGDynSigPipe* p, int i) -> std::optional<double> {
        double sum = 0.0;
        for (const auto& ref : p->InletSources(i)) {
            const std::optional<double> v = outlet(ref.pipe);
            if (!v)
                return std::nullopt;
            sum += *v;
        }
        return sum;
    };
    outlet = [&](const SGDynSigPipe* p) -> std::optional<double> {
        auto found = memo.find(p);
        if (found != memo.end()) {
            if (found->second.first == State::Known)
                return found->second.second;
            return std::nullopt;  // on a loop, or after one
        }
        memo[p] = {State::Visiting, 0.0};
        std::optional<double> sum = static_cast<const TestPipe*>(p)->value;
        for (int i = 0; i < p->InletCount() && sum; ++i) {
            const std::optional<double> in = inlet(p, i);
            sum = in ? std::optional<double>(*sum + *in) : std::nullopt;
        }
        memo[p] = {sum ? State::Known : State::Unknown, sum.value_or(0.0)};
        return sum;
    };
    std::map<const SGDynSigPipe*, double> expected;
    for (const SGDynSigPipe* p : Reachable(context)) {
        std::optional<double> v;
        if (p->OutletCount() > 0)
            v = outlet(p);
        else if (p->InletCount() > 0)
            v = inlet(p, 0);
        if (v)
            expected[p] = *v;
    }
    return expected;
}

// Compares what the pipes hold after a block with what the connections give; answers how many it
// checked, or -1 at the first difference.
long CheckResults(const SGDynSigContext& context)
{
    long checked = 0;
    for (const auto& [pipe, value] : ExpectedResults(context)) {
        const auto* p = static_cast<const TestPipe*>(pipe);
        const std::vector<double> got = p->OutletCount() > 0
            ? std::vector<double>{p->OutletSignal(0)[0], p->OutletSignal(0)[SGBlockLength - 1]}
            : std::vector<double>{p->lastInput};
        for (double g : got) {
            if (!(g == value || std::abs(g - value) <= 1e-4 * std::abs(value)))
                return -1;
        }
        ++checked;
    }
    return checked;
}

// One thread processes blocks, as the audio thread does, while another edits under the graph lock
// and drives the transport without it. After each buffer, still under the lock, the audio thread
// checks everything the connections predict; after the race the graph must keep every invariant
// and still process right.
TEST(GraphThreads, EditingUnderTheLockWhileProcessing)
{
    SGDynSigContext context;
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<long> checkedResults{0};
    std::atomic<long> wrongBuffers{0};
    std::thread audio([&] {
        while (!stop.load()) {
            const long checked = [&] {
                SGLock hold(context.Mutex()); // the engine holds the lock for a whole device buffer
                for (int n = 0; n < 4; ++n)
                    context.ProcessBlock();
                return CheckResults(context);
            }();
            if (checked < 0)
                wrongBuffers.fetch_add(1);
            else
                checkedResults.fetch_add(checked);
            blocks.fetch_add(4);
            std::this_thread::yield();
        }
    });

    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 1500; ++step) {
        if (step % 5 == 0) {
            // Let the audio thread finish a buffer between the edits, so the two really interleave.
            const long seen = blocks.load();
            while (blocks.load() == seen)
                std::this_thread::yield();
        }
        context.SetRunning(step % 3 != 0);
        context.SetSamplesPerTick(918.75 + step % 7);
        if (step % 50 == 0)
            context.SetSongPosition(0.0);
        SGLock lock(context.Mutex());
        const auto& all = context.AllPipes();
        if (all.size() < 12 || pick(8) == 0) {
            auto* p = new TestPipe(&context, 1 + pick(2), pick(4) == 0 ? 0 : 1, step);
            p->value = static_cast<float>(1 + pick(3)); // whole numbers keep the sums (nearly) exact
        } else if (pick(10) == 0) {
            delete all[pick(static_cast<int>(all.size()))];
        } else {
            SGDynSigPipe* s = all[pick(static_cast<int>(all.size()))];
            SGDynSigPipe* d = all[pick(static_cast<int>(all.size()))];
            const int i = pick(d->InletCount());
            if (s->OutletCount() > 0) {
                if (pick(3) == 0)
                    context.Disconnect(s, 0, d, i);
                else
                    context.Connect(s, 0, d, i);
            }
        }
        context.SetLoopRange(0.0, 96.0);
    }
    while (blocks.load() < 100)
        std::this_thread::yield();
    stop.store(true);
    audio.join();

    EXPECT_EQ(wrongBuffers.load(), 0) << "a buffer processed during the edits disagrees with its connections";
    EXPECT_GT(checkedResults.load(), 0) << "nothing could be checked";
    CheckInvariants(context);
    context.ProcessBlock();
    EXPECT_GT(CheckResults(context), 0) << "the graph left after the edits processes wrongly";
    EXPECT_TRUE(std::isfinite(context.SongPosition()));
    EXPECT_GE(context.SongPosition(), 0.0);
}

} // namespace
