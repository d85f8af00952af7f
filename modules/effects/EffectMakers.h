#pragma once
// The makers of this library's contraption types: the mono, stereo and pan-pot mixers, the busses,
// the gains and Invert, the stereo delay, the reverb, the flanger, the phaser, the tuned combs, the
// crossfader, the matrix mixers, the ring modulator, the spatialiser and the waveshaper. The
// application registers them, in its own order, with the others; nothing here registers itself.
//
// Threads: user-interface thread (start-up).

#include <string_view>
#include <vector>

#include "patch/PFContraptionMaker.h"

namespace pf {

// Every maker of this library, built on first use (static objects that live until exit).
std::vector<PFContraptionMaker*> EffectMakers();
// The maker of one of this library's types, or none.
PFContraptionMaker* FindEffectMaker(std::string_view typeName);

} // namespace pf
