/*
 * Both busses sum by replacement first and addition after: the first connected source overwrites
 * the outlet and later ones add to it, so nothing left in the outlet buffer leaks into the sum.
 * The local written flag carries this through the inlet loop, and zeros are stored only when the
 * loop found no source.
 */
#include "modules/effects/PFBuss.h"

void PFMonoBuss::Process()
{
    inlets_.Take(*this);
    SGSignal& out = OutletSignal(0);
    bool written = false;
    for (int i = 0; i < inletCount_; ++i) {
        if (!InletConnected(i))
            continue;
        if (written) {
            out += inlets_.Inlet(i);
        } else {
            out = inlets_.Inlet(i);
            written = true;
        }
    }
    if (!written)
        out = 0.0f;
}

void PFStereoBuss::Process()
{
    inlets_.Take(*this);
    SGSignal& outL = OutletSignal(0);
    SGSignal& outR = OutletSignal(1);
    bool written = false;
    for (int left = 0; left + 1 < inletCount_; left += 2) {
        const bool l = InletConnected(left);
        const bool r = InletConnected(left + 1);
        if (!l && !r)
            continue;
        if (l && r) {
            if (written) {
                outL += inlets_.Inlet(left);
                outR += inlets_.Inlet(left + 1);
            } else {
                outL = inlets_.Inlet(left);
                outR = inlets_.Inlet(left + 1);
            }
        } else {
            const SGSignal& side = inlets_.Inlet(l ? left : left + 1);
            if (written) {
                outL += side;
                outR += side;
            } else {
                outR = side;
                outL = outR;
            }
        }
        // One flag serves both outlets, because each branch above has written left and right
        // together.
        written = true;
    }
    if (!written) {
        outL = 0.0f;
        outR = 0.0f;
    }
}
