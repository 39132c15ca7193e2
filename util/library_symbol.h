#pragma once
// Taking a function from a library opened at run time, so that a library
// used by one feature is loaded only when that feature is first used.

#include <dlfcn.h>

namespace pimo {

/// Points `function` at `symbol` of the opened `library`; false (and a null
/// pointer) when the library lacks it.
template <typename Function>
bool TakeLibrarySymbol(void* library, const char* symbol, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, symbol));
    return function != nullptr;
}

}  // namespace pimo
