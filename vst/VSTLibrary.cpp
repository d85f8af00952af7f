/*
 * Loads plug-in libraries and finds their entry points through the system's dynamic loader.
 */
#include "vst/VSTLibrary.h"

#include <dlfcn.h>
#include <fenv.h>

namespace pf::vst {

void MaskFloatingPointExceptions() { fedisableexcept(FE_ALL_EXCEPT); }

void* LoadPluginLibrary(const std::string& path, std::string& error)
{
    MaskFloatingPointExceptions();
    // Clears any older error, so the reason read below belongs to this load.
    dlerror();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        error = reason ? reason : "the library could not be loaded";
    }
    MaskFloatingPointExceptions();
    return library;
}

VSTEntryProc FindEntryPoint(void* library)
{
    if (!library)
        return nullptr;
    // The order of the names decides when a library exports several.
    for (const char* name : kVSTEntryNames) {
        if (void* symbol = dlsym(library, name))
            return reinterpret_cast<VSTEntryProc>(symbol);
    }
    return nullptr;
}

} // namespace pf::vst
