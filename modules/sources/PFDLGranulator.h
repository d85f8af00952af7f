#pragma once
// "DLGranulator": the delay-line granulator (PFGrainDelay.h), whose grains play the delayed input
// as it is. One inlet (mono), two outlets (left, right).

#include "modules/sources/PFGrainDelay.h"
#include "patch/PFContraptionMaker.h"

// One grain of the delay-line granulator: the envelope and read of every delay grain, nothing of
// its own.
struct PFDLGrain : pf::DelayGrain {
    struct Own {
        void Seed(int32_t, int) {}
        void Restart() {}
        void TakeRanges() {}
    };
    void DrawOwn(Own&) {}
    void Treat(SGSignal&) {}
};

class PFDLGranulator final : public pf::GrainDelay<PFDLGrain> {
public:
    SGPropertyTable& GetPropertyTable() override;
};

extern template class pf::GrainDelay<PFDLGrain>;

namespace pf {
// The maker of "DLGranulator" (category "Effects"), one object for the program.
PFContraptionMaker& DLGranulatorMaker();
} // namespace pf
