/*
 * Computes band-pass coefficients, raw and then divided by a0, so that filtering needs no division
 * per sample.
 */
#include "signal/BandPassSection.h"

#include <cmath>

#include "signal/SGSignal.h"

void BandPassSection::Design(double frequency, double q)
{
    // Written as a negated comparison so that a NaN q also becomes 0.001.
    if (!(q >= 0.001))
        q = 0.001; // a Q of 0 would make the bandwidth infinite
    const double w = 6.283185307179586 * frequency / SGSampleRate;
    const double alpha = std::sinh(1.0 / (2.0 * q)) * std::sin(w);
    b0 = alpha;
    b2 = -alpha;
    a0 = 1.0 + alpha;
    a1 = -2.0 * std::cos(w);
    a2 = 1.0 - alpha;
    nb0 = b0 / a0;
    nb2 = b2 / a0;
    na1 = a1 / a0;
    na2 = a2 / a0;
}
