/*
 * Checks raising a thread's priority and flushing denormals to zero. Each test works on a thread
 * of its own, so the changed settings end with it and do not reach other tests.
 */
#include "platform/RealTime.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <thread>

TEST(RealTime, RaiseReportsWhatItGot)
{
    std::thread t([] {
        const bool raised = pf::RaiseToRealTime();
        // The system may refuse the raise, so only agreement between the answer and the actual
        // state is required.
        EXPECT_EQ(raised, pf::IsRealTime());
        pf::SetNormalPriority();
        EXPECT_FALSE(pf::IsRealTime());
    });
    t.join();
}

TEST(RealTime, DenormalFlushMakesTinyValuesZero)
{
    std::thread t([] {
        pf::EnableDenormalFlush();
        EXPECT_TRUE(pf::DenormalFlushEnabled());
        // volatile makes the multiplication happen at run time, under the thread's flush setting.
        volatile float tiny = FLT_MIN;
        volatile float half = tiny * 0.5f; // a denormal without flushing
        EXPECT_EQ(static_cast<float>(half), 0.0f);
    });
    t.join();
}
