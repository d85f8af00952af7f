// Scheduling, summing inlets and feedback limiters of the signal graph.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

#include "GraphTestPipes.h"
#include "platform/Contracts.h"

namespace {

// Builds small signal graphs out of TestPipe objects, runs blocks through them and compares the
// results with hand-worked values. A test edits the graph through Connect, Disconnect, SetContext
// or delete, then looks at the processing order, the signal an inlet refers to, or the limiters
// that guard feedback outlets. The order comes from the log the pipes append to while processing,
// and the sample values from what a pipe without outlets last read. Edits need the graph lock, so
// it is taken before the first pipe is created. The context deletes the pipes still in it when it
// goes away.
std::vector<int> Ids(const std::vector<SGDynSigPipe*>& pipes)
{
    std::vector<int> ids;
    // The cast is unchecked, so a graph whose lists are passed here may hold nothing but TestPipe
    // objects.
    for (SGDynSigPipe* p : pipes)
        ids.push_back(static_cast<TestPipe*>(p)->Id());
    return ids;
}

// Member order matters. The pipes keep a pointer to the log, so it is declared before the context
// that deletes them. The lock comes last because it needs the context's mutex, and reverse
// destruction releases it before that mutex goes away.
class GraphTest : public ::testing::Test {
protected:
    TestPipe* Make(int inlets, int outlets, int id)
    {
        // Tests keep the raw pointer without owning the pipe: the context deletes it, unless a
        // test deletes it first or moves it out of the graph.
        return new TestPipe(&context, inlets, outlets, id, &log);
    }
    std::vector<int> ProcessOnce()
    {
        // Without clearing, the result would also hold the ids of earlier blocks and the order
        // comparisons would fail.
        log.clear();
        context.ProcessBlock();
        return log;
    }

    std::vector<int> log;
    SGDynSigContext context;
    SGLock hold{context.Mutex()}; // edits hold the graph lock, also with no audio running
};

using Order = std::vector<int>;

TEST_F(GraphTest, PipeWithoutOutletsIsProcessedBeforeAnyConnection)
{
    Make(1, 0, 7);
    EXPECT_EQ(ProcessOnce(), Order({7}));
}

TEST_F(GraphTest, OnlyPipesThatReachATerminalPipeAreProcessed)
{
    // Only the pipe with id 3 has no outlets, so the schedule is found from there. Until middle
    // feeds it, the other two lead to no terminal pipe and stay idle.
    TestPipe* source = Make(0, 1, 1);
    TestPipe* middle = Make(1, 1, 2);
    TestPipe* out = Make(1, 0, 3);
    ASSERT_TRUE(context.Connect(source, 0, middle, 0));
    EXPECT_EQ(ProcessOnce(), Order({3})) << "a chain leading nowhere is not processed";
    EXPECT_FALSE(context.IsScheduled(source));

    ASSERT_TRUE(context.Connect(middle, 0, out, 0));
    EXPECT_EQ(ProcessOnce(), Order({1, 2, 3}));
}

TEST_F(GraphTest, ChainThenSecondTerminalKeepsEachPipeOnce)
{
    TestPipe* a = Make(0, 1, 1);
    TestPipe* b = Make(1, 1, 2);
    TestPipe* c = Make(1, 0, 3);
    context.Connect(a, 0, b, 0);
    context.Connect(b, 0, c, 0);
    EXPECT_EQ(ProcessOnce(), Order({1, 2, 3}));

    // The new terminal pipe shares its sources a and b with c. Collecting the sources of both
    // terminals meets a and b twice, yet they may be listed only once, or they would run twice in
    // a block.
    TestPipe* t = Make(1, 0, 4);
    context.Connect(b, 0, t, 0);
    EXPECT_EQ(ProcessOnce(), Order({1, 2, 3, 4}));
    EXPECT_EQ(Ids(context.TerminalPipes()), Order({3, 4}));
}

TEST_F(GraphTest, SignalsFlowAlongTheOrder)
{
    TestPipe* a = Make(0, 1, 1);
    TestPipe* b = Make(1, 1, 2);
    TestPipe* c = Make(1, 0, 3);
    // The value grows along the chain: a writes 0.25, b writes 0.5 + 0.25 = 0.75, and c reads 0.75
    // in the very first block. A pipe running ahead of its source would miss that block's share.
    a->value = 0.25f;
    b->value = 0.5f;
    context.Connect(a, 0, b, 0);
    context.Connect(b, 0, c, 0);
    context.ProcessBlock();
    EXPECT_FLOAT_EQ(c->lastInput, 0.75f) << "every pipe reads the current block of its sources";
}

TEST_F(GraphTest, SummingInletFollowsItsConnectionCount)
{
    // An inlet has three states, told apart here by the address of its signal: the shared silent
    // signal with no source, the source's own outlet with one, and a separate sum buffer with two
    // or more.
    TestPipe* a = Make(0, 1, 1);
    TestPipe* b = Make(0, 1, 2);
    TestPipe* d = Make(1, 0, 3);
    a->value = 1.0f;
    b->value = 2.0f;

    EXPECT_EQ(&d->InletSignal(0), &SGSilentSignal);
    EXPECT_FALSE(d->InletConnected(0));

    context.Connect(a, 0, d, 0);
    EXPECT_EQ(&d->InletSignal(0), &a->OutletSignal(0)) << "one connection reads the outlet, no copy";

    context.Connect(b, 0, d, 0);
    const SGSignal* sum = &d->InletSignal(0);
    EXPECT_NE(sum, &a->OutletSignal(0));
    EXPECT_NE(sum, &b->OutletSignal(0));
    context.ProcessBlock();
    EXPECT_FLOAT_EQ(d->lastInput, 3.0f);

    // The same pair again counts as one more source.
    context.Connect(b, 0, d, 0);
    // Duplicates are not merged: 1 + 2 + 2 = 5. Each Disconnect takes away a single entry, so
    // removing one of b's two connections returns the sum to 1 + 2 = 3.
    context.ProcessBlock();
    EXPECT_FLOAT_EQ(d->lastInput, 5.0f);
    context.Disconnect(b, 0, d, 0);
    context.ProcessBlock();
    EXPECT_FLOAT_EQ(d->lastInput, 3.0f);

    // With one source left the inlet must drop its sum buffer and refer to an outlet again, this
    // time b's rather than the one it started with.
    context.Disconnect(a, 0, d, 0);
    EXPECT_EQ(&d->InletSignal(0), &b->OutletSignal(0)) << "back to reading the other outlet";
    context.ProcessBlock();
    EXPECT_FLOAT_EQ(d->lastInput, 2.0f);

    context.Disconnect(b, 0, d, 0);
    EXPECT_EQ(&d->InletSignal(0), &SGSilentSignal);
    context.ProcessBlock();
    EXPECT_FLOAT_EQ(d->lastInput, 0.0f);
}

TEST_F(GraphTest, IndexChecksRefuseAndChangeNothing)
{
    // Two outlets on a and two inlets on d make 0 and 1 the valid indices, so the refused cases
    // sit just outside at 2 and -1.
    TestPipe* a = Make(1, 2, 1);
    TestPipe* d = Make(2, 0, 2);
    struct Case {
        int outlet;
        int inlet;
        bool ok;
    };
    const Case cases[] = {{0, 0, true}, {1, 1, true}, {2, 0, false}, {0, 2, false}, {-1, 0, false}, {0, -1, false}};
    for (const Case& c : cases) {
        // Each accepted connection is undone in the same pass, so the lists checked after the loop
        // are empty unless a refused call left something behind.
        EXPECT_EQ(context.Connect(a, c.outlet, d, c.inlet), c.ok) << c.outlet << "," << c.inlet;
        EXPECT_EQ(context.Disconnect(a, c.outlet, d, c.inlet), c.ok) << c.outlet << "," << c.inlet;
    }
    EXPECT_TRUE(a->OutletTargets(0).empty());
    EXPECT_TRUE(d->InletSources(0).empty());
    // Disconnecting what is not connected is fine.
    EXPECT_TRUE(context.Disconnect(a, 0, d, 0));

    // The second graph has a mutex of its own, so the fixture's lock does not cover creating a
    // pipe in it.
    SGDynSigContext other;
    SGLock holdOther(other.Mutex()); // edits hold the graph lock
    TestPipe* stranger = new TestPipe(&other, 1, 1, 9);
    EXPECT_FALSE(context.Connect(a, 0, stranger, 0)) << "pipes of another graph";
}

TEST_F(GraphTest, FeedbackConsumerReadsThePreviousBlock)
{
    // a -> b -> a, b -> c (terminal). A value injected at a comes back to a one block late.
    TestPipe* a = Make(1, 1, 1);
    TestPipe* b = Make(1, 1, 2);
    TestPipe* c = Make(1, 0, 3);
    // In the order a, b, c the connection from b to a runs backwards, so it closes the loop. The
    // limiter belongs to the outlet that feeds it, b's outlet 0, and not to the inlet of a that
    // reads it.
    context.Connect(a, 0, b, 0);
    context.Connect(b, 0, a, 0);
    context.Connect(b, 0, c, 0);
    EXPECT_EQ(Ids(context.UpdateList()), Order({1, 2, 3}));
    ASSERT_EQ(context.ActiveLimiters().size(), 1u);
    EXPECT_EQ(context.ActiveLimiters()[0]->pipe, b);
    EXPECT_EQ(context.ActiveLimiters()[0]->outlet, 0);

    a->value = 0.5f;
    context.ProcessBlock();
    EXPECT_NEAR(c->lastInput, 0.5f, 1e-6f) << "c runs after b in the same block: untreated";
    a->value = 0.0f;
    context.ProcessBlock();
    // a read b's treated previous block: 0.5 after dither and DC blocking (x 0.999827).
    EXPECT_NEAR(c->lastInput, 0.5f, 1e-3f);
    EXPECT_LT(c->lastInput, 0.5f);
}

TEST_F(GraphTest, LimiterSurvivesUnrelatedRebuildWithItsState)
{
    TestPipe* a = Make(1, 1, 1);
    TestPipe* b = Make(1, 1, 2);
    TestPipe* c = Make(2, 0, 3);
    context.Connect(a, 0, b, 0);
    context.Connect(b, 0, a, 0);
    context.Connect(b, 0, c, 0);
    a->value = 0.6f; // the loop grows until the limiter holds it
    // Left alone, the loop would add 0.6 per block: 0.6, then 1.2, then 1.8. It passes the
    // limiter's threshold of 1.0 in the second block, so twenty blocks are enough to pull the gain
    // down.
    for (int n = 0; n < 20; ++n)
        context.ProcessBlock();
    ASSERT_EQ(context.ActiveLimiters().size(), 1u);
    SGDynSigContext::OutletLimiter* limiter = context.ActiveLimiters()[0];
    const float gain = limiter->limiter.gain;
    EXPECT_LT(gain, 1.0f);
    // The bound is the limiter's clip level of 2.0, not its threshold of 1.0.
    for (uint32_t n = 0; n < SGBlockLength; ++n)
        ASSERT_LE(std::fabs(b->OutletSignal(0)[n]), 2.0f);

    TestPipe* s = Make(0, 1, 4);
    // Read after s is created, so that a changed number can only come from the Connect call below.
    const int32_t generation = context.Generation();
    context.Connect(s, 0, c, 1); // c is scheduled: rebuild
    EXPECT_NE(context.Generation(), generation);
    ASSERT_EQ(context.ActiveLimiters().size(), 1u);
    // The same object with exactly the same gain shows that the rebuild kept the limiter. A fresh
    // one would start without gain reduction and let the loop jump in level.
    EXPECT_EQ(context.ActiveLimiters()[0], limiter);
    EXPECT_EQ(limiter->limiter.gain, gain);

    // Cutting the loop removes the limiter at once: the outlet now feeds c only, and must reach
    // it untreated.
    context.Disconnect(b, 0, a, 0);
    EXPECT_TRUE(context.ActiveLimiters().empty());
    // 3.0 lies above both the threshold and the clip level, so a limiter still acting on what c
    // reads would show as a smaller value.
    a->value = 3.0f;
    context.ProcessBlock();
    context.ProcessBlock();
    EXPECT_FLOAT_EQ(c->lastInput, 3.0f);
}

TEST_F(GraphTest, CuttingOneOfTwoFeedbackConnectionsKeepsTheLimiter)
{
    TestPipe* a = Make(2, 1, 1);
    TestPipe* b = Make(1, 1, 2);
    TestPipe* c = Make(1, 0, 3);
    context.Connect(a, 0, b, 0);
    context.Connect(b, 0, a, 0);
    context.Connect(b, 0, a, 1);
    context.Connect(b, 0, c, 0);
    ASSERT_EQ(context.ActiveLimiters().size(), 1u);
    SGDynSigContext::OutletLimiter* limiter = context.ActiveLimiters()[0];
    // Inlet 0 of a still reads b's outlet. Dropping the limiter with the first of the two
    // connections would leave a closed loop unguarded, and replacing it would lose its gain.
    context.Disconnect(b, 0, a, 1);
    ASSERT_EQ(context.ActiveLimiters().size(), 1u);
    EXPECT_EQ(context.ActiveLimiters()[0], limiter) << "the loop is still closed";
}

TEST_F(GraphTest, OneLimiterPerOutletWhateverTheNumberOfFeedbackConnections)
{
    TestPipe* a = Make(2, 1, 1);
    TestPipe* b = Make(1, 1, 2);
    TestPipe* c = Make(2, 0, 3);
    context.Connect(a, 0, b, 0);
    context.Connect(b, 0, a, 0);
    context.Connect(b, 0, a, 1);
    context.Connect(b, 0, c, 0);
    EXPECT_EQ(context.ActiveLimiters().size(), 1u);

    TestPipe* self = Make(1, 1, 4);
    context.Connect(self, 0, self, 0);
    // Feeding itself is not enough to get a limiter: the pipe must also reach a terminal pipe to
    // be scheduled, which it does through c's second inlet.
    context.Connect(self, 0, c, 1);
    EXPECT_EQ(context.ActiveLimiters().size(), 2u) << "a pipe feeding itself is a loop too";
}

TEST_F(GraphTest, RemovingAFeedbackSourceLeavesNoLimiterBehind)
{
    // t1 <- p <- s, s <- p (loop), s -> t2. The disconnections that remove p rebuild nothing
    // (s still feeds t2, p is no longer scheduled); p's limiter must go all the same.
    TestPipe* s = Make(1, 1, 1);
    TestPipe* p = Make(1, 1, 2);
    TestPipe* t1 = Make(1, 0, 3);
    TestPipe* t2 = Make(1, 0, 4);
    context.Connect(s, 0, p, 0);
    context.Connect(p, 0, s, 0);
    context.Connect(p, 0, t1, 0);
    context.Connect(s, 0, t2, 0);
    bool guardsP = false;
    for (auto* limiter : context.ActiveLimiters())
        guardsP = guardsP || limiter->pipe == p;
    // Makes sure the loop was cut at p. If the limiter sat on s instead, the checks after the
    // deletion would pass without testing anything.
    ASSERT_TRUE(guardsP);

    // Deleting a pipe also takes it out of the graph along with its connections. From here on p
    // serves only as an address to compare with and must not be dereferenced.
    delete p;
    for (auto* limiter : context.ActiveLimiters())
        EXPECT_NE(limiter->pipe, static_cast<SGDynSigPipe*>(p));
    for (SGDynSigPipe* q : context.UpdateList())
        EXPECT_NE(q, static_cast<SGDynSigPipe*>(p));
    context.ProcessBlock(); // a stale limiter would touch the deleted pipe here
    EXPECT_EQ(&t1->InletSignal(0), &SGSilentSignal);
}

TEST_F(GraphTest, RemovingPipesKeepsTheRestConsistent)
{
    TestPipe* a = Make(0, 1, 1);
    TestPipe* b = Make(1, 1, 2);
    TestPipe* c = Make(1, 0, 3);
    TestPipe* d = Make(1, 0, 4);
    context.Connect(a, 0, b, 0);
    context.Connect(b, 0, c, 0);
    context.Connect(a, 0, d, 0);

    // Both connections of b go with it. Pipe a still reaches the terminal d, so the old order
    // stays valid with b simply taken out, and c runs on with a silent inlet.
    delete b;
    EXPECT_EQ(Ids(context.AllPipes()), Order({1, 3, 4}));
    EXPECT_EQ(ProcessOnce(), Order({1, 3, 4})) << "no rebuild: a keeps its place";
    EXPECT_EQ(a->OutletTargets(0).size(), 1u);

    delete d; // a terminal pipe: a leads nowhere now
    EXPECT_EQ(ProcessOnce(), Order({3}));
    EXPECT_EQ(Ids(context.TerminalPipes()), Order({3}));
    EXPECT_TRUE(a->OutletTargets(0).empty());
}

TEST_F(GraphTest, SetContextMovesAPipeOutAndBackWithoutItsConnections)
{
    TestPipe* a = Make(0, 1, 1);
    TestPipe* out = Make(1, 0, 2);
    context.Connect(a, 0, out, 0);
    // Leaving the graph cuts the connections at both ends: a loses its target and out falls back
    // to the silent signal. No terminal pipe remains, so nothing is processed.
    out->SetContext(nullptr);
    EXPECT_EQ(a->OutletTargets(0).size(), 0u);
    EXPECT_EQ(&out->InletSignal(0), &SGSilentSignal);
    EXPECT_EQ(ProcessOnce(), Order({}));

    // Connections do not come back with the pipe. Only out runs, as a terminal pipe, while a has
    // no target.
    out->SetContext(&context);
    EXPECT_EQ(ProcessOnce(), Order({2}));
    EXPECT_EQ(out->Context(), &context);
    out->SetContext(&context); // unchanged: nothing happens
    EXPECT_EQ(Ids(context.AllPipes()), Order({1, 2}));
    // Outside the graph the context no longer deletes the pipe, so the test has to.
    out->SetContext(nullptr);
    delete out;
}

TEST_F(GraphTest, ResetAllResetsScheduledPipesOnly)
{
    TestPipe* a = Make(0, 1, 1);
    TestPipe* out = Make(1, 0, 2);
    // Has an outlet but feeds nothing, so it is in the graph without being scheduled.
    TestPipe* idle = Make(0, 1, 3);
    context.Connect(a, 0, out, 0);
    context.ResetAll();
    EXPECT_EQ(a->resets, 1);
    EXPECT_EQ(out->resets, 1);
    EXPECT_EQ(idle->resets, 0);
}

// Every edit of the graph checks its contract: the graph lock held, and not on the audio thread.
TEST(GraphContract, EveryEditHoldsTheLockOffTheAudioThread)
{
    // With the checks compiled out no violation is ever counted, and the ways that expect one
    // would fail.
    if (!pf::kContractChecks)
        GTEST_SKIP() << "this build does not check contracts";
    struct Edit {
        const char* name;
        // The pipes are passed as references to pointers so that the deleting edit can clear the
        // caller's pointer, which is tested again after the run.
        std::function<void(SGDynSigContext&, TestPipe*& source, TestPipe*& sink)> run;
    };
    const Edit edits[] = {
        {"creating a pipe in the graph", [](SGDynSigContext& c, TestPipe*&, TestPipe*&) { new TestPipe(&c, 0, 1, 9); }},
        {"deleting a pipe", [](SGDynSigContext&, TestPipe*& source, TestPipe*&) { delete source; source = nullptr; }},
        {"moving a pipe out", [](SGDynSigContext&, TestPipe*&, TestPipe*& sink) { sink->SetContext(nullptr); }},
        {"connecting", [](SGDynSigContext& c, TestPipe*& source, TestPipe*& sink) { c.Connect(source, 0, sink, 0); }},
        {"disconnecting", [](SGDynSigContext& c, TestPipe*& source, TestPipe*& sink) { c.Disconnect(source, 0, sink, 0); }},
        {"rebuilding the order", [](SGDynSigContext& c, TestPipe*&, TestPipe*&) { c.BuildUpdateList(); }},
    };
    struct Way {
        const char* name;
        bool lock;
        pf::ThreadRole role;
        bool broken;
    };
    const Way ways[] = {
        {"under the lock", true, pf::ThreadRole::Unassigned, false},
        {"under the lock on the user-interface thread", true, pf::ThreadRole::UserInterface, false},
        {"without the lock", false, pf::ThreadRole::Unassigned, true},
        {"under the lock on the audio thread", true, pf::ThreadRole::Audio, true},
    };
    for (const Edit& edit : edits) {
        for (const Way& way : ways) {
            // Every pair of edit and way gets a new graph, since an edit may delete or move the
            // pipes the next one needs.
            SGDynSigContext context;
            TestPipe* source = nullptr;
            TestPipe* sink = nullptr;
            {
                // The setup obeys the contract and ends before the recorder exists, so only the
                // edit itself can be counted. Its lock must also be released here, or the case
                // without the lock would still hold it.
                SGLock hold(context.Mutex());
                source = new TestPipe(&context, 0, 1, 1);
                sink = new TestPipe(&context, 1, 0, 2);
                context.Connect(source, 0, sink, 0);
            }
            pf::ContractRecorder recorder;
            {
                pf::ScopedThreadRole role(way.role);
                // Deferred, so the mutex is taken only in the ways that ask for it.
                std::unique_lock<SGMutex> hold(context.Mutex(), std::defer_lock);
                if (way.lock)
                    hold.lock();
                edit.run(context, source, sink);
            }
            EXPECT_EQ(recorder.Count() > 0, way.broken) << edit.name << " " << way.name;
            // A sink that was moved out belongs to no context and would leak. One still in the
            // graph is left for the context to delete.
            if (sink && !sink->Context())
                delete sink;
        }
    }
}

TEST(OutletLimiter, DitherThenDCBlockerThenLimiter)
{
    // No pipe is needed, because Process works on the signal it is given.
    SGDynSigContext::OutletLimiter guard(nullptr, 0);
    EXPECT_EQ(guard.limiter.threshold, 1.0f);
    EXPECT_EQ(guard.limiter.clipLevel, 2.0f);
    EXPECT_EQ(guard.limiter.attackLength, 2205);
    EXPECT_EQ(guard.limiter.holdLength, 0);
    EXPECT_EQ(guard.limiter.releaseLength, 2205);
    // The offset is minus half the scale, which shifts the dither range down by half its width.
    EXPECT_EQ(guard.dither.offset, -3.0517578125e-8);
    EXPECT_EQ(guard.dither.scale, 6.103515625e-8);
    EXPECT_EQ(guard.dither.seed & 0xFFFF, 0);

    // The same three stages run one after the other over whole blocks.
    SGNoise noise = guard.dither;
    DCBlockerState dc;
    SGLimiter limiter = guard.limiter;
    // The sine peaks at 3.5 with its offset, well above the clip level, and the constant 0.5 gives
    // the DC blocker something to remove. Counting the phase on from block to block avoids jumps
    // at the block edges.
    for (int block = 0; block < 30; ++block) {
        SGSignal x;
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            x[i] = 3.0f * std::sin(0.05f * (block * 256 + i)) + 0.5f;
        SGSignal expected(x);
        noise.AddTo(expected);
        DCBlockerProcess(dc, expected, expected);
        limiter.Process(expected, expected);
        guard.Process(x);
        for (uint32_t i = 0; i < SGBlockLength; ++i)
            ASSERT_EQ(x[i], expected[i]) << block << " " << i;
    }
    // Proves that the limiter was really reducing the level; otherwise the comparison would say
    // little about the third stage.
    EXPECT_LT(guard.limiter.gain, 1.0f);
}

// One non-finite sample in a loop must not silence it for good: the guard replaces the sample by 0
// and keeps its own state finite, so the loop and all it feeds recover at once.
TEST_F(GraphTest, NonFiniteSampleInAFeedbackLoopIsForgottenAtOnce)
{
    // The last value is finite but close to the float maximum of about 3.4e38. Swinging from it to
    // its negative spans 6e38, which no float can hold.
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY, 3.0e38f};
    for (float value : bad) {
        SCOPED_TRACE(value);
        SGDynSigContext graph;
        SGLock holdGraph(graph.Mutex()); // edits hold the graph lock
        // a -> b -> a, b -> c: a adds its value to what b gave it one block before.
        auto* a = new TestPipe(&graph, 1, 1, 1);
        auto* b = new TestPipe(&graph, 1, 1, 2);
        auto* c = new TestPipe(&graph, 1, 0, 3);
        graph.Connect(a, 0, b, 0);
        graph.Connect(b, 0, a, 0);
        graph.Connect(b, 0, c, 0);
        ASSERT_EQ(graph.ActiveLimiters().size(), 1u);
        a->value = 0.25f;
        for (int n = 0; n < 5; ++n)
            graph.ProcessBlock();
        a->value = value;
        graph.ProcessBlock();
        a->value = -value; // a huge value of each sign in turn overflows the DC blocker
        graph.ProcessBlock();
        a->value = 0.25f;
        graph.ProcessBlock();
        for (int n = 0; n < 3; ++n) {
            graph.ProcessBlock();
            const SGSignal& guarded = b->OutletSignal(0);
            for (uint32_t i = 0; i < SGBlockLength; ++i)
                ASSERT_TRUE(std::isfinite(guarded[i])) << "block " << n << " sample " << i;
        }
        EXPECT_TRUE(std::isfinite(c->lastInput));
        // Pipe a adds 0.25 in each block, so a reading above 0.2 tells a living loop from one
        // stuck at zero.
        EXPECT_GT(c->lastInput, 0.2f) << "the loop plays on";
        const SGDynSigContext::OutletLimiter* guard = graph.ActiveLimiters()[0];
        // These values carry over from block to block. A NaN or infinity left in one of them could
        // spoil later blocks even after the bad sample itself is gone.
        EXPECT_TRUE(std::isfinite(guard->dcBlocker.x1) && std::isfinite(guard->dcBlocker.y1));
        EXPECT_TRUE(std::isfinite(guard->limiter.gain) && std::isfinite(guard->limiter.gainStep));
    }
}

TEST(GraphLifetime, ContextDeletesItsPipes)
{
    // Declared outside the inner scope because the pipes' destructors still count into it while
    // the context is being destroyed.
    int destroyed = 0;
    {
        SGDynSigContext context;
        SGLock holdContext(context.Mutex()); // edits hold the graph lock
        TestPipe* p[3];
        for (int id = 0; id < 3; ++id) {
            p[id] = new TestPipe(&context, 1, 1, id);
            p[id]->CountDestruction(&destroyed);
        }
        auto* out = new TestPipe(&context, 1, 0, 9);
        context.Connect(p[0], 0, out, 0);
        // Pipes 0 and 1 feed each other and pipe 2 is connected to nothing. Teardown must cope
        // with the loop and reach the idle pipe too, deleting each exactly once. The sink is not
        // counted, hence 3.
        context.Connect(p[1], 0, p[0], 0);
        context.Connect(p[0], 0, p[1], 0);
        context.ProcessBlock();
    }
    EXPECT_EQ(destroyed, 3);
}

TEST(GraphDump, ListsEveryList)
{
    SGDynSigContext context;
    SGLock holdContext(context.Mutex()); // edits hold the graph lock
    // A single pipe without outlets is enough to fill all three lists: it is in the graph,
    // terminal and scheduled.
    new TestPipe(&context, 1, 0, 1);
    std::ostringstream out;
    context.Dump(out);
    const std::string text = out.str();
    // Position 0 requires the dump to start with this list; the other two may follow anywhere.
    EXPECT_EQ(text.find("All Pipes:\n\tTestPipe\t [ "), 0u) << text;
    EXPECT_NE(text.find("Terminal Pipes:\n\tTestPipe\t [ "), std::string::npos);
    EXPECT_NE(text.find("Update List:\n\tTestPipe\t [ "), std::string::npos);
}

TEST(SilentSignal, IsSharedZeros)
{
    for (uint32_t i = 0; i < SGBlockLength; ++i)
        ASSERT_EQ(SGSilentSignal[i], 0.0f);
    // Other tests recognise an unconnected inlet by this address, so both names must refer to one
    // object and not to two equal signals.
    EXPECT_EQ(&SGSilentSignal, &SGSignal::SharedSilence());
}

} // namespace
