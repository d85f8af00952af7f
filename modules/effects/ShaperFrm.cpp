#include "modules/effects/PFShaper.h"
