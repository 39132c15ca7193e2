// The perceptual distance's library, loaded on first use.

#include "engine/butteraugli_library.h"

#include <dlfcn.h>

#include <mutex>

namespace pimo::engine {

const char* const kButteraugliLibraryName = PIMO_JXL_LIBRARY_NAME;

namespace {

// Looks `symbol` up in the open library and stores it as the pointer type of `function`; false
// when the symbol is absent, leaving `function` null.
template <typename Function>
bool Take(void* library, const char* symbol, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, symbol));
    return function != nullptr;
}

}  // namespace

bool OpenButteraugliLibrary(const char* name, ButteraugliLibrary& library, std::string& error) {
    // RTLD_NOW resolves the library's own dependencies at once, so a broken install fails here
    // rather than at a later call.
    void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = std::string("The perceptual comparison needs the JPEG XL library (") + name +
                "), which could not be loaded: install libjxl.";
        return false;
    }
    // Filled in a local so that `library` changes only once all seven symbols are found.
    ButteraugliLibrary taken;
    if (!Take(handle, "JxlButteraugliApiCreate", taken.apiCreate) ||
        !Take(handle, "JxlButteraugliApiDestroy", taken.apiDestroy) ||
        !Take(handle, "JxlButteraugliApiSetIntensityTarget", taken.setIntensityTarget) ||
        !Take(handle, "JxlButteraugliApiSetHFAsymmetry", taken.setHfAsymmetry) ||
        !Take(handle, "JxlButteraugliCompute", taken.compute) ||
        !Take(handle, "JxlButteraugliResultGetDistmap", taken.resultDistances) ||
        !Take(handle, "JxlButteraugliResultDestroy", taken.resultDestroy)) {
        ::dlclose(handle);
        error = std::string("The perceptual comparison needs the JPEG XL library (") + name +
                "), but the one installed lacks what it calls: update libjxl.";
        return false;
    }
    library = taken;
    return true;
}

// The first caller loads the library; later calls, even after a failure, return the same result
// and error without trying again, and concurrent first callers wait for that one load.
const ButteraugliLibrary* SharedButteraugliLibrary(std::string& error) {
    static std::once_flag once;
    static ButteraugliLibrary library;
    static std::string loadError;
    static bool loaded = false;
    std::call_once(
        once, [] { loaded = OpenButteraugliLibrary(kButteraugliLibraryName, library, loadError); });
    if (!loaded) error = loadError;
    return loaded ? &library : nullptr;
}

}  // namespace pimo::engine
