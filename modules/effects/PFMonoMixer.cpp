/*
 * Sums the connected mono inlets into one outlet with a gain ramp per channel. Mix first turns
 * changed gain and master properties into ramp targets, then runs the ramps over the inlets.
 */
#include "modules/effects/PFMonoMixer.h"

#include "signal/Recipes.h"

namespace pf {
const char* const kGainNames[12] = {"Gain_0", "Gain_1", "Gain_2", "Gain_3", "Gain_4",  "Gain_5",
                                    "Gain_6", "Gain_7", "Gain_8", "Gain_9", "Gain_10", "Gain_11"};
const char* const kPanNames[12] = {"Pan_0", "Pan_1", "Pan_2", "Pan_3", "Pan_4",  "Pan_5",
                                   "Pan_6", "Pan_7", "Pan_8", "Pan_9", "Pan_10", "Pan_11"};
} // namespace pf

void PFMonoMixer::Mix(SGDoubleProperty* gains, SGVInterp* ramps, int n)
{
    inlets_.Take(*this);
    // The flag is cleared before the value is read, so a change written after the clear stays
    // flagged for the next block.
    const bool masterChanged = masterGain.TestAndClearChanged();
    const double master = pf::ClampedValue(masterGain, kMinGain, kMaxGain);
    // The channel's flag is tested ahead of masterChanged, so short-circuiting never leaves it
    // uncleared. Gain 0.5 under master 0.5 gives the target 0.25.
    for (int i = 0; i < n; ++i) {
        // Every channel, connected or not, so that a channel connected later glides to its gain
        // under the latest master.
        if (gains[i].TestAndClearChanged() || masterChanged)
            ramps[i].SetTarget(pf::ClampedValue(gains[i], kMinGain, kMaxGain) * master, SGBlockLength);
    }
    SGSignal& out = OutletSignal(0);
    bool written = false;
    for (int i = 0; i < n; ++i) {
        if (!InletConnected(i))
            continue;
        // The first connected inlet overwrites the outlet and later ones add to it, so the outlet
        // needs no clearing beforehand.
        if (written) {
            ramps[i].MultiplyAdd(inlets_.Inlet(i), out);
        } else {
            ramps[i].Multiply(inlets_.Inlet(i), out);
            written = true;
        }
    }
    if (!written)
        out = 0.0f;
}
