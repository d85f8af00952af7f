#pragma once
// The contraption types of the sound sources. The application registers them, with every other
// type, in the program's one fixed order; this library never registers anything by itself. Each
// type's editor window is given to its maker by the user interface (pf::InstallSourceWindows).

#include <vector>

class PFContraptionMaker;

namespace pf {
// The makers of every source type (static objects of this library), in no particular order.
std::vector<PFContraptionMaker*> SourceMakers();
} // namespace pf
