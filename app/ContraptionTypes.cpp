/*
 * Turns the makers that the sound-card, aux, source and effect libraries supply into one
 * registration order and enters them in the factory. ProgramContraptionMakers gathers them,
 * OrderContraptionMakers drops nulls and repeats and sorts by the fixed name list, and
 * RegisterContraptionMakers sorts once more before handing them to the factory singleton. The name
 * list is built on first use and lives until the program ends; makers are passed as plain pointers
 * and are not owned here.
 */
#include "app/ContraptionTypes.h"

#include <algorithm>
#include <map>
#include <string>

#include "engine/PFIOContraptionMakers.h"
#include "modules/effects/EffectMakers.h"
#include "modules/sources/SourceMakers.h"
#include "modules/sources/SourceWindows.h"
#include "patch/PFContraptionFactory.h"
#include "patch/PFContraptionMaker.h"

namespace pf {

const std::vector<std::string_view>& ContraptionTypeOrder()
{
    // Positions count from zero: TestGen is 0, SoundIn is 1, and Nebuliser, the last of 76, is 75.
    // A name inserted in the middle moves those after it up by one.
    static const std::vector<std::string_view> order = {
        "TestGen",      "SoundIn",      "SoundOut",    "AuxOut1",   "AuxOut2",       "AuxOut3",
        "AuxOut4",      "AuxOut5",      "AuxOut6",     "AuxOut7",   "AuxIn1",        "AuxIn2",
        "AuxIn3",       "AuxIn4",       "AuxIn5",      "AuxIn6",    "AuxIn7",        "Drums",
        "Bassline",     "10Harmonics",  "NastyReverb", "M2Buss",    "M3Buss",        "M4Buss",
        "M6Buss",       "M8Buss",       "M12Buss",     "S2Buss",    "S3Buss",        "S4Buss",
        "S6Buss",       "S8Buss",       "S12Buss",     "Crossfader", "M2Mixer",      "M3Mixer",
        "M4Mixer",      "M6Mixer",      "M8Mixer",     "M12Mixer",  "S2Mixer",       "S3Mixer",
        "S4Mixer",      "S6Mixer",      "S8Mixer",     "S12Mixer",  "P2Mixer",       "P3Mixer",
        "P4Mixer",      "P6Mixer",      "P8Mixer",     "P12Mixer",  "Flanger",       "Phaser",
        "5Combs",       "DLGranulator", "BubbleBlower", "RingAM",   "SDelay",        "SSpat",
        "LoopPlayer",   "4x4Matrix",    "8x8Matrix",   "Shaper",    "DigiGrunge",    "Invert",
        "MGain",        "SGain",        "QGain",       "OGain",     "RissetFilters", "MParaEQ",
        "SParaEQ",      "Arpeggiator",  "RissetTones", "Nebuliser",
    };
    return order;
}

std::vector<PFContraptionMaker*> OrderContraptionMakers(const std::vector<PFContraptionMaker*>& makers)
{
    // The keys are views of the list's string literals, so no text is copied.
    std::map<std::string_view, int> place;
    const auto& order = ContraptionTypeOrder();
    for (int i = 0; i < static_cast<int>(order.size()); ++i)
        place.emplace(order[static_cast<std::size_t>(i)], i);

    std::vector<PFContraptionMaker*> unique;
    for (PFContraptionMaker* maker : makers) {
        if (maker && std::find(unique.begin(), unique.end(), maker) == unique.end())
            unique.push_back(maker);
    }
    // One past the last listed place (76), so unlisted makers rank equal to one another and behind
    // the listed ones.
    const int unlisted = static_cast<int>(order.size());
    auto rank = [&](const PFContraptionMaker* maker) {
        const auto it = place.find(maker->TypeName());
        return it == place.end() ? unlisted : it->second;
    };
    // Stability is what keeps equal ranks in the order given. An unlisted X, SoundOut and TestGen
    // rank 76, 2 and 0 and come out as TestGen, SoundOut, X.
    std::stable_sort(unique.begin(), unique.end(),
                     [&](const PFContraptionMaker* a, const PFContraptionMaker* b) { return rank(a) < rank(b); });
    return unique;
}

std::vector<PFContraptionMaker*> ProgramContraptionMakers(const std::vector<PFContraptionMaker*>& extra)
{
    std::vector<PFContraptionMaker*> makers;
    makers.push_back(&SoundInMaker());
    makers.push_back(&SoundOutMaker());
    for (PFContraptionMaker* m : AuxOutMakers())
        makers.push_back(m);
    for (PFContraptionMaker* m : AuxInMakers())
        makers.push_back(m);
    for (PFContraptionMaker* m : SourceMakers())
        makers.push_back(m);
    for (PFContraptionMaker* m : EffectMakers())
        makers.push_back(m);
    makers.insert(makers.end(), extra.begin(), extra.end());
    return OrderContraptionMakers(makers);
}

int RegisterContraptionMakers(const std::vector<PFContraptionMaker*>& makers)
{
    PFContraptionFactory& factory = PFContraptionFactory::Instance();
    int refused = 0;
    for (PFContraptionMaker* maker : OrderContraptionMakers(makers)) {
        // A refusal only adds to the count; the makers after it are still tried.
        if (factory.RegisterMaker(*maker) < 0)
            ++refused;
    }
    return refused;
}

void InstallContraptionWindows()
{
    InstallSourceWindows();
}

} // namespace pf
