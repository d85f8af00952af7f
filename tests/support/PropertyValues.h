#pragma once
// A property set from a number whatever its kind, as documents and tests give values: a whole
// number to an integer (cut towards zero), non-zero as true to a switch, the number itself to a
// double. Ranges, texts and the like take no single number.

#include <cstdint>

#include "signal/SGProperty.h"

namespace pf::test {

// False (nothing set) for a kind that takes no single number.
inline bool SetNumber(SGProperty& property, double value)
{
    switch (property.Kind()) {
    case SGKindInt: {
        const int32_t v = static_cast<int32_t>(value);
        property.SetValue(&v);
        return true;
    }
    case SGKindBool: {
        const bool v = value != 0.0;
        property.SetValue(&v);
        return true;
    }
    case SGKindDouble:
        property.SetValue(&value);
        return true;
    default:
        return false;
    }
}

} // namespace pf::test
