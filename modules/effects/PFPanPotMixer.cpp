/*
 * Mixes the connected mono inlets into a left and a right outlet. Mix turns changed gain, pan and
 * master values into a pair of ramp targets per channel, then runs both ramps over each connected
 * inlet. The pan-law table is filled once at construction and only read afterwards.
 */
#include "modules/effects/PFPanPotMixer.h"

#include "signal/Recipes.h"

PFPanPotMixer::PFPanPotMixer(int channels) : SGSignalProcessor(nullptr, channels, 2), panTable_(kPanIntervals)
{
    panTable_.FillEqualPower();
}

float PFPanPotMixer::PanGain(double pan) const { return pf::PanLawLookup(panTable_, pan); }

void PFPanPotMixer::Mix(SGDoubleProperty* gains, SGDoubleProperty* pans, SGVInterp* left, SGVInterp* right, int n)
{
    inlets_.Take(*this);
    const bool masterChanged = masterGain.TestAndClearChanged();
    const double master = pf::ClampedValue(masterGain, kMinGain, kMaxGain);
    for (int i = 0; i < n; ++i) {
        // Both flags are taken, whichever changed.
        const bool gainChanged = gains[i].TestAndClearChanged();
        const bool panChanged = pans[i].TestAndClearChanged();
        if (gainChanged || panChanged || masterChanged) {
            const double g = pf::ClampedValue(gains[i], kMinGain, kMaxGain) * master;
            const double pan = pans[i].Get();
            left[i].SetTarget(PanGain(pan) * g, SGBlockLength);
            // The right side reads the same table mirrored: pan 0.25 looks up 0.25 for the left
            // and 0.75 for the right. At the centre, gain 0.5 and master 0.5 give 0.25 on both
            // sides.
            right[i].SetTarget(PanGain(1.0 - pan) * g, SGBlockLength);
        }
    }
    SGSignal& outL = OutletSignal(0);
    SGSignal& outR = OutletSignal(1);
    bool written = false;
    for (int i = 0; i < n; ++i) {
        if (!InletConnected(i))
            continue;
        const SGSignal& in = inlets_.Inlet(i);
        // One flag covers both outlets, since they are always written together.
        if (written) {
            left[i].MultiplyAdd(in, outL);
            right[i].MultiplyAdd(in, outR);
        } else {
            left[i].Multiply(in, outL);
            right[i].Multiply(in, outR);
            written = true;
        }
    }
    if (!written) {
        outL = 0.0f;
        outR = 0.0f;
    }
}
