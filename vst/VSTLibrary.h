#pragma once
// Loading plug-in libraries. A library is opened with every symbol resolved at once and kept to
// itself (its symbols do not serve other libraries), and is never unloaded: plug-ins stay loaded for
// the rest of the run. A library may unmask floating-point exceptions as it loads; the loader masks
// them all again, before and after.
//
// User-interface thread.

#include <string>

#include "vst/VSTPluginABI.h"

namespace pf::vst {

// Masks every floating-point exception of the calling thread.
void MaskFloatingPointExceptions();

// The library's handle, or none with the loader's reason in error.
void* LoadPluginLibrary(const std::string& path, std::string& error);

// The library's entry point, looked up under each of kVSTEntryNames in turn (only in the library
// and what it depends on); none when it exports none of them.
VSTEntryProc FindEntryPoint(void* library);

} // namespace pf::vst
