// Every source type of the library, run as the engine runs it (in a graph, its outlets heard, the
// transport playing) for a thousand blocks with every parameter at its lowest and then its highest
// value: the sound stays finite and within a few times full scale, and no block after the first
// allocates memory.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "modules/sources/SourceMakers.h"
#include "patch/PFContraption.h"
#include "patch/PFContraptionMaker.h"
#include "signal/SGDynSigContext.h"
#include "signal/SGSignalProcessor.h"
#include "tests/support/AllocationCounter.h"

namespace {

// Hears every outlet of a source.
class OutletListener final : public SGDynSigPipe {
public:
    OutletListener(SGDynSigContext* context, int inlets) : SGDynSigPipe(context, inlets, 0) {}
    void Process() override {}
};

// Every property whose range is not a single value, set to one end of it.
void SetAllToEnd(SGPropertyTable& table, bool high)
{
    for (int i = 0; i < table.Count(); ++i) {
        const SGPropertyInfo& info = table.GetPropertyInfo(i);
        if (!(info.Minimum() < info.Maximum()))
            continue;
        const double value = high ? info.Maximum() : info.Minimum();
        SGProperty& property = table.GetProperty(i);
        switch (property.Kind()) {
        case SGKindBool:
            static_cast<SGBoolProperty&>(property).SetValue(high);
            break;
        case SGKindInt:
            static_cast<SGIntProperty&>(property).SetValue(static_cast<int32_t>(value));
            break;
        case SGKindDouble:
            static_cast<SGDoubleProperty&>(property).SetValue(value);
            break;
        case SGKindRange:
            static_cast<SGRangeProperty&>(property).SetValue(static_cast<float>(value), static_cast<float>(value));
            break;
        default:
            break;
        }
    }
}

TEST(EverySource, StaysFiniteBoundedAndAllocationFreeAtEveryEndOfItsRanges)
{
    ASSERT_FALSE(pf::SourceMakers().empty());
    for (PFContraptionMaker* maker : pf::SourceMakers()) {
        for (bool high : {false, true}) {
            SCOPED_TRACE(maker->TypeName() + (high ? " at the highest values" : " at the lowest values"));
            SGDynSigContext context;
            SGLock hold(context.Mutex()); // edits hold the graph lock
            context.SetRunning(true);
            std::unique_ptr<PFContraption> contraption(maker->CreateContraption({}));
            ASSERT_NE(contraption, nullptr);
            SGSignalProcessor& processor = contraption->Processor();
            processor.SetContext(&context);
            OutletListener listener(&context, processor.OutletCount());
            for (int k = 0; k < processor.OutletCount(); ++k)
                ASSERT_TRUE(context.Connect(&processor, k, &listener, k));
            SetAllToEnd(processor.GetPropertyTable(), high);

            context.ProcessBlock();
            pf::test::CountAllocationsOnThisThread();
            pf::test::StartCountingAllocations();
            float peak = 0.0f;
            bool finite = true;
            for (int block = 1; block < 1000; ++block) {
                context.ProcessBlock();
                for (int k = 0; k < processor.OutletCount(); ++k) {
                    for (uint32_t i = 0; i < SGBlockLength; ++i) {
                        const float x = processor.OutletSignal(k)[i];
                        finite = finite && std::isfinite(x);
                        peak = std::fmax(peak, std::fabs(x));
                    }
                }
            }
            pf::test::StopCountingAllocations();
            pf::test::CountAllocationsOnThisThread(false);
            EXPECT_TRUE(finite);
            EXPECT_LE(peak, 4.0f);
            EXPECT_EQ(pf::test::CountedAllocations(), 0);
            processor.SetContext(nullptr);
        }
    }
}

} // namespace
