/*
 * Tests the pool by itself, with small graphs and no document: handing out and taking back
 * processors, the signals it reports for a pair, and the state a released processor is left in.
 * Two ways of counting meet here. Acquire and release take an aux index from 0, while the queries
 * take a pair number in which 0 is the sound-in or sound-out and aux index n is n + 1.
 */
#include <gtest/gtest.h>

#include "IOTestSupport.h"
#include "engine/PFAux.h"
#include "engine/PFIOContraptionPool.h"
#include "engine/PFSoundIn.h"
#include "engine/PFSoundOut.h"

namespace pf {
namespace {

using iotest::TestSink;
using iotest::TestSource;

TEST(IOContraptionPool, OneProcessorPerPairReusedAfterRelease)
{
    PFIOContraptionPool pool;
    // Index 2 is pair 3, "AuxIn3".
    PFAuxIn* aux3 = pool.AcquireAuxIn(2);
    ASSERT_NE(aux3, nullptr);
    EXPECT_TRUE(pool.IsInputInUse(3));
    EXPECT_EQ(pool.AcquireAuxIn(2), nullptr);  // "AuxIn3" twice
    pool.ReleaseAuxIn(2);
    EXPECT_FALSE(pool.IsInputInUse(3));
    // The same address again: a release keeps the object for the next caller.
    EXPECT_EQ(pool.AcquireAuxIn(2), aux3);

    PFAuxOut* aux2 = pool.AcquireAuxOut(1);
    pool.ReleaseAuxOut(1);
    EXPECT_EQ(pool.AcquireAuxOut(1), aux2);  // the same processor object again

    EXPECT_EQ(pool.GetSoundIn(), nullptr);
    PFSoundIn* in = pool.AcquireSoundIn();
    EXPECT_EQ(pool.GetSoundIn(), in);
    EXPECT_EQ(pool.AcquireSoundIn(), nullptr);
    PFSoundOut* out = pool.AcquireSoundOut();
    EXPECT_EQ(pool.GetSoundOut(), out);
    EXPECT_TRUE(pool.IsOutputInUse(0));

    // One past the last index and one below the first are refused with null; pair 8, past the last
    // aux, counts as not in use.
    EXPECT_EQ(pool.AcquireAuxIn(7), nullptr);  // indices 0..6 only
    EXPECT_EQ(pool.AcquireAuxOut(-1), nullptr);
    EXPECT_FALSE(pool.IsInputInUse(8));
}

TEST(IOContraptionPool, InputSignalsOnlyWhileScheduled)
{
    PFIOContraptionPool pool;
    SGDynSigContext context;
    SGLock hold(context.Mutex()); // edits hold the graph lock
    PFAuxIn* aux = pool.AcquireAuxIn(0);
    aux->SetContext(&context);
    SGSignal* left = nullptr;
    SGSignal* right = nullptr;
    EXPECT_FALSE(pool.GetInputSignals(1, left, right));  // its outlets feed nothing
    // A refused query leaves the pointers null, so a caller holds no stale signal.
    EXPECT_EQ(left, nullptr);

    TestSink sink(&context);
    ASSERT_TRUE(context.Connect(aux, 0, &sink, 0));
    // The connection to a terminal pipe is enough to schedule the processor; no block has to run
    // first. The pointers lead to its own outlets, not to copies.
    ASSERT_TRUE(pool.GetInputSignals(1, left, right));
    EXPECT_EQ(left, &aux->OutletSignal(0));
    EXPECT_EQ(right, &aux->OutletSignal(1));

    pool.ReleaseAuxIn(0);  // leaves the graph and drops its connection
    EXPECT_FALSE(pool.GetInputSignals(1, left, right));
    EXPECT_EQ(aux->Context(), nullptr);
    EXPECT_FALSE(sink.InletConnected(0));
}

TEST(IOContraptionPool, UnconnectedAuxOutSendsSilence)
{
    PFIOContraptionPool pool;
    SGDynSigContext context;
    SGLock hold(context.Mutex()); // edits hold the graph lock
    PFAuxOut* aux = pool.AcquireAuxOut(4);
    aux->SetContext(&context);
    context.ProcessBlock();
    const SGSignal* left = nullptr;
    const SGSignal* right = nullptr;
    ASSERT_TRUE(pool.GetOutputBuffers(5, left, right));
    // With nothing connected the query still succeeds and gives the shared silent signal, so a
    // caller needs no null check after true.
    EXPECT_EQ(left, &SGSilentSignal);
    EXPECT_EQ(right, &SGSilentSignal);

    TestSource source(&context);
    source.left = 0.25f;
    context.Connect(&source, 0, aux, 0);
    context.Connect(&source, 1, aux, 1);
    context.ProcessBlock();
    ASSERT_TRUE(pool.GetOutputBuffers(5, left, right));
    // The buffer is the source's outlet itself, passed on without copying, so it is good only as
    // long as the source is.
    EXPECT_EQ(left, &source.OutletSignal(0));
    EXPECT_EQ((*left)[100], 0.25f);

    pool.ReleaseAuxOut(4);
    EXPECT_FALSE(pool.GetOutputBuffers(5, left, right));
    // The pointer held the source's outlet until now; the failed query has to clear it.
    EXPECT_EQ(left, nullptr);
}

TEST(IOContraptionPool, ReleasedSoundInAndSoundOutStartFresh)
{
    PFIOContraptionPool pool;
    SGDynSigContext context;
    SGLock hold(context.Mutex()); // edits hold the graph lock
    PFSoundIn* in = pool.AcquireSoundIn();
    in->SetContext(&context);
    // Each value set here and below differs from the default checked later, for example 250
    // against 0 and 5 against 300, so a release that resets nothing fails the test.
    in->useADC.SetValue(false);
    in->loop.SetValue(true);
    in->loopDelay.SetValue(250.0);
    PFSoundOut* out = pool.AcquireSoundOut();
    out->SetContext(&context);
    out->recordDuration.SetValue(5);
    out->punchMode.SetValue(PFSoundOut::kTimed);
    context.Connect(in, 0, out, 0);

    pool.ReleaseSoundIn();
    pool.ReleaseSoundOut();
    EXPECT_EQ(in->Context(), nullptr);
    EXPECT_FALSE(out->InletConnected(0));
    EXPECT_TRUE(in->useADC.Get());
    EXPECT_FALSE(in->loop.Get());
    EXPECT_EQ(in->loopDelay.Get(), 0.0);
    EXPECT_EQ(out->recordDuration.Get(), 300);
    EXPECT_EQ(out->punchMode.Get(), PFSoundOut::kManual);
    EXPECT_EQ(out->CurrentState(), PFSoundOut::kNoFile);
    // The next caller gets this same object, which is why settings left over from the last use
    // would show up in a new contraption.
    EXPECT_EQ(pool.AcquireSoundIn(), in);
}

} // namespace
} // namespace pf
