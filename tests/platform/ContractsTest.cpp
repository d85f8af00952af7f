// Thread roles and the checks of the thread and lock contracts.

#include "platform/Contracts.h"
#include "platform/SGMutex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using pf::ThreadRole;

// Role scopes nest: the end of each puts back the role that was there before, Audio to
// UserInterface to Unassigned, rather than clearing it.
TEST(ThreadRole, IsPerThreadAndRestoredAfterItsScope)
{
    EXPECT_EQ(pf::CurrentThreadRole(), ThreadRole::Unassigned);
    {
        pf::ScopedThreadRole ui(ThreadRole::UserInterface);
        {
            pf::ScopedThreadRole audio(ThreadRole::Audio);
            EXPECT_EQ(pf::CurrentThreadRole(), ThreadRole::Audio);
            // Starts as Audio so that the check below passes only if the new thread really wrote
            // its own role. The join comes before the read, so a plain variable is enough.
            ThreadRole other = ThreadRole::Audio;
            std::thread([&] { other = pf::CurrentThreadRole(); }).join();
            EXPECT_EQ(other, ThreadRole::Unassigned) << "a new thread has no role";
        }
        EXPECT_EQ(pf::CurrentThreadRole(), ThreadRole::UserInterface);
    }
    EXPECT_EQ(pf::CurrentThreadRole(), ThreadRole::Unassigned);
}

// A role check fails only on a thread of the other role: threads that never said (tests, workers)
// pass both.
TEST(Contracts, ARoleCheckFailsOnlyOnTheOtherRole)
{
    // Without the checks nothing would be recorded, and the cases that expect a failure could not
    // pass.
    if (!pf::kContractChecks)
        GTEST_SKIP() << "this build does not check contracts";
    struct Case {
        ThreadRole role;
        bool audioCheckFails;
        bool uiCheckFails;
    };
    const Case cases[] = {
        {ThreadRole::Unassigned, false, false},
        {ThreadRole::UserInterface, true, false},
        {ThreadRole::Audio, false, true},
    };
    for (const Case& c : cases) {
        // A new recorder for each case starts the count at zero and lets the test go on after a
        // failed contract.
        pf::ContractRecorder recorder;
        pf::ScopedThreadRole role(c.role);
        PF_EXPECT_AUDIO_THREAD("audio member");
        EXPECT_EQ(recorder.Count(), c.audioCheckFails ? 1 : 0) << static_cast<int>(c.role);
        PF_EXPECT_UI_THREAD("user-interface member");
        // The count adds up over both checks: UserInterface gives 1 and then stays at 1, Audio
        // gives 0 and then 1, Unassigned stays at 0.
        EXPECT_EQ(recorder.Count(), (c.audioCheckFails ? 1 : 0) + (c.uiCheckFails ? 1 : 0))
            << static_cast<int>(c.role);
        if (c.uiCheckFails) {
            EXPECT_STREQ(recorder.Last(), "user-interface member");
        }
    }
}

TEST(Contracts, ALockCheckWantsTheLockHeldByThisThread)
{
    if (!pf::kContractChecks)
        GTEST_SKIP() << "this build does not check contracts";
    SGMutex mutex;
    pf::ContractRecorder recorder;
    // A lock that nobody holds fails the check too; being free of other holders is not enough.
    PF_EXPECT_LOCKED(mutex, "free");
    EXPECT_EQ(recorder.Count(), 1);
    {
        SGLock hold(mutex);
        PF_EXPECT_LOCKED(mutex, "held here");
        // Still 1 from the free lock above: the check under the held lock added nothing.
        EXPECT_EQ(recorder.Count(), 1);
        // Held by another thread is not held by this one.
        std::thread([&] { PF_EXPECT_LOCKED(mutex, "held elsewhere"); }).join();
        // The recorder made on this thread also counts the failure raised on the other one, and
        // the join ensures it has been recorded before the count is read.
        EXPECT_EQ(recorder.Count(), 2);
        EXPECT_STREQ(recorder.Last(), "held elsewhere");
    }
}
