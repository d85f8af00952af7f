/*
 * Turns a corner frequency into a one-pole feedback weight.
 */
#include "signal/Recipes.h"

#include <numbers>

namespace pf {

double OnePoleCoefficient(double cornerHz, double updateRate)
{
    // The negated comparisons catch NaN too, before the division by updateRate.
    if (!(cornerHz > 0.0) || !(updateRate > 0.0))
        return 1.0;
    const double corner = std::min(cornerHz, updateRate / 2.0);
    const double b = 2.0 - std::cos(2.0 * std::numbers::pi * corner / updateRate);
    return b - std::sqrt(b * b - 1.0);
}

} // namespace pf
