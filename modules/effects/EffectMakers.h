#pragma once
// The makers of every contraption type this library holds (effects, filters, mixers and routing),
// in no particular order. The application registers them in the program's own order; the library
// registers nothing itself.

#include <vector>

class PFContraptionMaker;

namespace pf {

std::vector<PFContraptionMaker*> EffectMakers();

} // namespace pf
