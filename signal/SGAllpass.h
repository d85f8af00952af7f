#pragma once
// SGAllpass shares its ring and ramps with SGComb.
#include "signal/SGComb.h"
