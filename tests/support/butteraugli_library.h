#pragma once
// The few entry points of the JPEG XL library that the perceptual scores
// call, taken from the runtime library when the first score starts rather
// than when the program starts: linked in, it and the libraries it brings
// (its SIMD layer, Brotli) were loaded, relocated and initialised by every
// run of the program, most of which never score.

#include <jxl/butteraugli.h>

#include <memory>
#include <string>

namespace pimo::engine {

/// The runtime library's name (its version is the one the program is built against).
extern const char* const kButteraugliLibraryName;

struct ButteraugliLibrary {
    decltype(&JxlButteraugliApiCreate) apiCreate = nullptr;
    decltype(&JxlButteraugliApiDestroy) apiDestroy = nullptr;
    decltype(&JxlButteraugliApiSetIntensityTarget) setIntensityTarget = nullptr;
    decltype(&JxlButteraugliApiSetHFAsymmetry) setHfAsymmetry = nullptr;
    decltype(&JxlButteraugliCompute) compute = nullptr;
    decltype(&JxlButteraugliResultGetDistmap) resultDistances = nullptr;
    decltype(&JxlButteraugliResultDestroy) resultDestroy = nullptr;
};

/// Opens the library `name` and takes its entry points; on failure returns
/// false and sets `error` to a text for the user. The library stays loaded.
bool OpenButteraugliLibrary(const char* name, ButteraugliLibrary& library, std::string& error);

/// The process's library, opened once on first use; nullptr with `error`
/// set when it cannot be loaded.
const ButteraugliLibrary* SharedButteraugliLibrary(std::string& error);

/// A library instance, destroyed through the library it came from.
struct ButteraugliApiDeleter {
    const ButteraugliLibrary* library = nullptr;
    void operator()(JxlButteraugliApi* api) const { library->apiDestroy(api); }
};
using ButteraugliApiPtr = std::unique_ptr<JxlButteraugliApi, ButteraugliApiDeleter>;

/// A computed distance map, destroyed through the library it came from.
struct ButteraugliResultDeleter {
    const ButteraugliLibrary* library = nullptr;
    void operator()(JxlButteraugliResult* result) const { library->resultDestroy(result); }
};
using ButteraugliResultPtr = std::unique_ptr<JxlButteraugliResult, ButteraugliResultDeleter>;

}  // namespace pimo::engine
