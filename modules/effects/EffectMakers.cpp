/*
 * Holds one maker object for each contraption type listed here and hands out pointers to them,
 * either all together in list order or a single one looked up by type name. The makers are members
 * of one static struct, built at the first call to either public function, so both functions give
 * out the same objects and a setting made on a maker through one is seen through the other. No
 * window is attached here; InstallEffectWindows does that by finding the makers by name.
 */
#include "modules/effects/EffectMakers.h"

#include "modules/effects/PF5Combs.h"
#include "modules/effects/PFBuss.h"
#include "modules/effects/PFCmixReverb.h"
#include "modules/effects/PFCrossfader.h"
#include "modules/effects/PFFlanger.h"
#include "modules/effects/PFGain.h"
#include "modules/effects/PFMatrix.h"
#include "modules/effects/PFMonoMixer.h"
#include "modules/effects/PFPanPotMixer.h"
#include "modules/effects/PFPhaser.h"
#include "modules/effects/PFRingAM.h"
#include "modules/effects/PFSDelay.h"
#include "modules/effects/PFSSpat.h"
#include "modules/effects/PFShaper.h"
#include "modules/effects/PFStereoMixer.h"

namespace pf {

namespace {

// Takes the type name, the group and the help context, in that order.
template <class P>
using Maker = PFFormlessContraptionMakerTemplate<P>;

// Help contexts of the types.
constexpr int kStereoMixerHelp = 1014;
constexpr int kPanPotMixerHelp = 1015;
constexpr int kMonoMixerHelp = 1016;
// One context serves a whole family: the six mono busses share 1018 and the six stereo ones 1019,
// whatever their channel count.
constexpr int kMonoBussHelp = 1018;
constexpr int kStereoBussHelp = 1019;
constexpr int kInvertHelp = 1028;
constexpr int kGainHelp = 1029;
constexpr int kSDelayHelp = 1008;
constexpr int kReverbHelp = 1009;
// The crossfader, the matrices and the ring modulator.
constexpr int kCrossfaderHelp = 1017;
constexpr int kMatrixHelp = 1023;
constexpr int kRingAMHelp = 1007;
// The swept effects and the tuned combs.
constexpr int kFlangerHelp = 1010;
constexpr int kPhaserHelp = 1022;
constexpr int kCombsHelp = 1012;
// The spatialiser and the waveshaper.
constexpr int kSSpatHelp = 1020;
constexpr int kShaperHelp = 1027;

// Member order decides only the order of construction; the program's list follows All(). A new
// type needs a member here and an entry there, since a maker left out of All() is neither returned
// by EffectMakers nor found by name.
struct Makers {
    // The first argument is the key that FindEffectMaker compares and that the table in
    // InstallEffectWindows repeats, so a type with a window has to be renamed in both places.
    Maker<PFCmixReverb> reverb{"NastyReverb", "Effects", kReverbHelp};
    // The buss makers are classes of their own and take no group argument.
    TMonoBuss_2_Maker m2Buss{"M2Buss", kMonoBussHelp};
    TMonoBuss_3_Maker m3Buss{"M3Buss", kMonoBussHelp};
    TMonoBuss_4_Maker m4Buss{"M4Buss", kMonoBussHelp};
    TMonoBuss_6_Maker m6Buss{"M6Buss", kMonoBussHelp};
    TMonoBuss_8_Maker m8Buss{"M8Buss", kMonoBussHelp};
    TMonoBuss_12_Maker m12Buss{"M12Buss", kMonoBussHelp};
    TStereoBuss_2_Maker s2Buss{"S2Buss", kStereoBussHelp};
    TStereoBuss_3_Maker s3Buss{"S3Buss", kStereoBussHelp};
    TStereoBuss_4_Maker s4Buss{"S4Buss", kStereoBussHelp};
    TStereoBuss_6_Maker s6Buss{"S6Buss", kStereoBussHelp};
    TStereoBuss_8_Maker s8Buss{"S8Buss", kStereoBussHelp};
    TStereoBuss_12_Maker s12Buss{"S12Buss", kStereoBussHelp};
    Maker<PFM2Mixer> m2Mixer{"M2Mixer", "Mixers", kMonoMixerHelp};
    Maker<PFM3Mixer> m3Mixer{"M3Mixer", "Mixers", kMonoMixerHelp};
    Maker<PFM4Mixer> m4Mixer{"M4Mixer", "Mixers", kMonoMixerHelp};
    Maker<PFM6Mixer> m6Mixer{"M6Mixer", "Mixers", kMonoMixerHelp};
    Maker<PFM8Mixer> m8Mixer{"M8Mixer", "Mixers", kMonoMixerHelp};
    Maker<PFM12Mixer> m12Mixer{"M12Mixer", "Mixers", kMonoMixerHelp};
    Maker<PFS2Mixer> s2Mixer{"S2Mixer", "Mixers", kStereoMixerHelp};
    Maker<PFS3Mixer> s3Mixer{"S3Mixer", "Mixers", kStereoMixerHelp};
    Maker<PFS4Mixer> s4Mixer{"S4Mixer", "Mixers", kStereoMixerHelp};
    Maker<PFS6Mixer> s6Mixer{"S6Mixer", "Mixers", kStereoMixerHelp};
    Maker<PFS8Mixer> s8Mixer{"S8Mixer", "Mixers", kStereoMixerHelp};
    Maker<PFS12Mixer> s12Mixer{"S12Mixer", "Mixers", kStereoMixerHelp};
    Maker<PFP2Mixer> p2Mixer{"P2Mixer", "Mixers", kPanPotMixerHelp};
    Maker<PFP3Mixer> p3Mixer{"P3Mixer", "Mixers", kPanPotMixerHelp};
    Maker<PFP4Mixer> p4Mixer{"P4Mixer", "Mixers", kPanPotMixerHelp};
    Maker<PFP6Mixer> p6Mixer{"P6Mixer", "Mixers", kPanPotMixerHelp};
    Maker<PFP8Mixer> p8Mixer{"P8Mixer", "Mixers", kPanPotMixerHelp};
    Maker<PFP12Mixer> p12Mixer{"P12Mixer", "Mixers", kPanPotMixerHelp};
    // The swept effects and the tuned combs.
    Maker<PFFlanger> flanger{"Flanger", "Effects", kFlangerHelp};
    Maker<PFPhaser> phaser{"Phaser", "Effects", kPhaserHelp};
    // A C++ name cannot begin with a digit, so the member is combs5 while the type name stays
    // "5Combs"; the matrices do the same.
    Maker<PF5Combs> combs5{"5Combs", "Filters", kCombsHelp};
    Maker<PFSDelay> sDelay{"SDelay", "Effects", kSDelayHelp};
    Maker<PFSSpat> sSpat{"SSpat", "Effects", kSSpatHelp};
    Maker<PFShaper> shaper{"Shaper", "Effects", kShaperHelp};
    Maker<PFInvert> invert{"Invert", "Mixers", kInvertHelp};
    Maker<PFMGain> mGain{"MGain", "Mixers", kGainHelp};
    Maker<PFSGain> sGain{"SGain", "Mixers", kGainHelp};
    Maker<PFQGain> qGain{"QGain", "Mixers", kGainHelp};
    Maker<PFOGain> oGain{"OGain", "Mixers", kGainHelp};
    // The crossfader, the matrices and the ring modulator.
    Maker<PFCrossfader> crossfader{"Crossfader", "Mixers", kCrossfaderHelp};
    Maker<PFRingAM> ringAM{"RingAM", "Effects", kRingAMHelp};
    Maker<PF4x4Matrix> matrix4x4{"4x4Matrix", "Mixers", kMatrixHelp};
    Maker<PF8x8Matrix> matrix8x8{"8x8Matrix", "Mixers", kMatrixHelp};

    // In the order the types appear in the program's list.
    std::vector<PFContraptionMaker*> All()
    {
        // The vector is new at each call, but its pointers lead to members of this object and stay
        // valid as long as it does. They must come from the one static object, as a copy of Makers
        // would have other addresses.
        return {&reverb,   &m2Buss,   &m3Buss,   &m4Buss,   &m6Buss,   &m8Buss,   &m12Buss,  &s2Buss,
                &s3Buss,   &s4Buss,   &s6Buss,   &s8Buss,   &s12Buss,
                &crossfader,
                &m2Mixer,  &m3Mixer,  &m4Mixer,
                &m6Mixer,  &m8Mixer,  &m12Mixer, &s2Mixer,  &s3Mixer,  &s4Mixer,  &s6Mixer,  &s8Mixer,
                &s12Mixer, &p2Mixer,  &p3Mixer,  &p4Mixer,  &p6Mixer,  &p8Mixer,  &p12Mixer,
                // The swept effects and the tuned combs.
                &flanger, &phaser, &combs5,
                &ringAM,
                &sDelay,
                &sSpat,
                &matrix4x4, &matrix8x8,
                &shaper,
                &invert,   &mGain,    &sGain,    &qGain,    &oGain};
    }
};

Makers& TheMakers()
{
    // Built once, at the first call, so it does not depend on the order in which globals of other
    // files are initialised.
    static Makers makers;
    return makers;
}

} // namespace

std::vector<PFContraptionMaker*> EffectMakers() { return TheMakers().All(); }

PFContraptionMaker* FindEffectMaker(std::string_view typeName)
{
    // The temporary vector lives until the loop ends, and the maker returned outlives it because
    // the vector holds only pointers.
    for (PFContraptionMaker* maker : TheMakers().All()) {
        // The whole name must match, case included: "M2Mixer" is found, "m2mixer" is not.
        if (maker->TypeName() == typeName)
            return maker;
    }
    // An unknown name is an ordinary result, so callers have to test for null.
    return nullptr;
}

} // namespace pf
