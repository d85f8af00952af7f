/*
 * Checks that ReadProperties loads a record, resets the processor once and reports one change,
 * holding the context's mutex during the notification if there is a context.
 */
#include <gtest/gtest.h>

#include "TestProcessor.h"

using pf::TextReader;
using pf::TextWriter;

TEST(SignalProcessor, ReadPropertiesResetsReadsAndNotifiesUnderTheGraphLock)
{
    SGDynSigContext context;
    AllKindsProcessor* p = nullptr;
    {
        // The processor is created under the context's mutex; the block releases it before
        // ReadProperties runs.
        SGLock hold(context.Mutex());
        p = new AllKindsProcessor(&context); // the context deletes its pipes
    }
    TextReader in("{ 0, 2, 0.5, 21 22, \"hat.wav\" }\tafter");
    p->ReadProperties(in);
    EXPECT_TRUE(in.Good());
    EXPECT_EQ(p->resets, 1);
    EXPECT_EQ(p->changes, 1);
    EXPECT_TRUE(p->lockHeld);
    // The lock must be released again on return.
    EXPECT_FALSE(context.Mutex().HeldByCurrentThread());
    EXPECT_EQ(p->voices.Get(), 2);
    EXPECT_EQ(p->file.Get(), "hat.wav");
    EXPECT_EQ(in.Rest(), "\tafter");

    TextWriter out;
    p->WriteProperties(out);
    EXPECT_EQ(out.Text(), "{ 0, 2, 0.5, 21 22, \"hat.wav\" }");
}

TEST(SignalProcessor, ReadPropertiesWithoutContext)
{
    AllKindsProcessor p;
    TextReader in("{ 1 }");
    p.ReadProperties(in);
    EXPECT_EQ(p.changes, 1);
    EXPECT_FALSE(p.lockHeld);
}
