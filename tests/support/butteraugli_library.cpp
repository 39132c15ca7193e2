// The perceptual distance's library, loaded on first use.

#include "tests/support/butteraugli_library.h"

#include <dlfcn.h>

#include <mutex>

#include "util/library_symbol.h"

namespace pimo::engine {

// The library name is fixed at build time by a macro.
const char* const kButteraugliLibraryName = PIMO_JXL_LIBRARY_NAME;

bool OpenButteraugliLibrary(const char* name, ButteraugliLibrary& library, std::string& error) {
    // RTLD_NOW resolves every symbol of the library at load, so a broken install fails here rather
    // than at a later call. RTLD_LOCAL keeps its symbols out of the global scope of later loads.
    void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = std::string("The perceptual comparison needs the JPEG XL library (") + name +
                "), which could not be loaded: install libjxl.";
        return false;
    }
    // All seven entry points go into a local copy first, so the caller's `library` changes only
    // when every one was found.
    ButteraugliLibrary taken;
    if (!TakeLibrarySymbol(handle, "JxlButteraugliApiCreate", taken.apiCreate) ||
        !TakeLibrarySymbol(handle, "JxlButteraugliApiDestroy", taken.apiDestroy) ||
        !TakeLibrarySymbol(handle, "JxlButteraugliApiSetIntensityTarget",
                           taken.setIntensityTarget) ||
        !TakeLibrarySymbol(handle, "JxlButteraugliApiSetHFAsymmetry", taken.setHfAsymmetry) ||
        !TakeLibrarySymbol(handle, "JxlButteraugliCompute", taken.compute) ||
        !TakeLibrarySymbol(handle, "JxlButteraugliResultGetDistmap", taken.resultDistances) ||
        !TakeLibrarySymbol(handle, "JxlButteraugliResultDestroy", taken.resultDestroy)) {
        ::dlclose(handle);
        error = std::string("The perceptual comparison needs the JPEG XL library (") + name +
                "), but the one installed lacks what it calls: update libjxl.";
        return false;
    }
    // On success the handle is never closed, so the taken pointers stay valid for the rest of the
    // process.
    library = taken;
    return true;
}

const ButteraugliLibrary* SharedButteraugliLibrary(std::string& error) {
    static std::once_flag once;
    static ButteraugliLibrary library;
    static std::string loadError;
    static bool loaded = false;
    // call_once runs the load once, even with concurrent first callers. A failure is stored too,
    // so later calls get nullptr and the same text without retrying the load.
    std::call_once(
        once, [] { loaded = OpenButteraugliLibrary(kButteraugliLibraryName, library, loadError); });
    if (!loaded) error = loadError;
    return loaded ? &library : nullptr;
}

}  // namespace pimo::engine
