#pragma once
// "Nebuliser": the delay-line granulator (PFGrainDelay.h) with a band-pass filter on every grain.
// Each new grain first draws a sharpness from "FilterQ" (0..1, giving a Q of 1..50) and a centre
// frequency from "FilterFrequency", then the values every delay grain draws; its block of delayed
// input runs through its own band-pass section, from rest at the grain's start, before the
// envelope. The filtered grains are what the feedback path carries back into the line.
// One inlet (mono), two outlets (left, right).

#include "modules/sources/PFGrainDelay.h"
#include "patch/PFContraptionMaker.h"
#include "signal/BandPassSection.h"

// One grain of the nebuliser: a delay grain with its band-pass section.
struct PFNebuliserGrain : pf::DelayGrain {
    // The two ranges of the nebuliser's own and their generators, drawn once a grain as the shared
    // ones are.
    struct Own {
        SGRangeProperty filterFrequency{100.0f, 2000.0f};
        SGRangeProperty filterQ{0.02f, 0.1f};
        SGNoise frequencyGenerator;
        SGNoise qGenerator;

        // Seeds the generators as the instance's generators `first` and `first` + 1.
        void Seed(int32_t clockSeed, int first)
        {
            frequencyGenerator.Seed(pf::RangeGeneratorSeed(clockSeed, first));
            qGenerator.Seed(pf::RangeGeneratorSeed(clockSeed, first + 1));
        }
        void Restart()
        {
            frequencyGenerator.Restart();
            qGenerator.Restart();
        }
        void TakeRanges();
    };

    PFNebuliserGrain() { section.Design(440.0, 1.0); }
    // Draws q, then f, and designs the section for centre f and Q = q x 49 + 1, from rest.
    void DrawOwn(Own& own);
    // The whole block through the section, in place.
    void Treat(SGSignal& block);

    BandPassSection section;
};

class PFNebuliser final : public pf::GrainDelay<PFNebuliserGrain> {
public:
    static constexpr double kLowestFrequency = 20.0;
    static constexpr double kHighestFrequency = 18000.0;

    SGPropertyTable& GetPropertyTable() override;

    SGRangeProperty& filterFrequency = own_.filterFrequency;
    SGRangeProperty& filterQ = own_.filterQ;
    const SGNoise& FrequencyGenerator() const { return own_.frequencyGenerator; }
    const SGNoise& QGenerator() const { return own_.qGenerator; }
};

extern template class pf::GrainDelay<PFNebuliserGrain>;

namespace pf {
// The maker of "Nebuliser" (category "Beta", no help page), one object for the program.
PFContraptionMaker& NebuliserMaker();
} // namespace pf
