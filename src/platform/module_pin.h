#pragma once

// Keeping the library's code loaded for the rest of the process once it has
// left something behind that outlives its callers: the log registry's flush
// thread, which the registry's end joins, and the fiber-local slots whose
// callbacks destroy a thread's objects as the thread ends.
//
// A DLL linking the library (a plug-in) may be unloaded while they live. The
// unload would run the library's static destructors under the loader lock,
// where joining a thread deadlocks (the thread cannot end without that
// lock), and a thread ending afterwards would call back into code that is no
// longer there. Pinned, the library's DLL stays: FreeLibrary returns at once
// and the unload leaves it alone; the process's exit ends it as ever. Elsewhere
// nothing is needed: a shared object with thread-local destructors pending
// stays loaded, and joining a thread in a destructor run by dlclose is safe.
//
// Header-only: the simulated controller, which links none of the library,
// keeps its own code (its threadOwned slots) loaded the same way.

#if defined(_WIN32)
#include "windows/windows_api.h"
#endif

namespace qorvex {
namespace internal {

/// Keeps the module that holds this code (the DLL or program it is linked
/// into) loaded until the process ends; later calls do nothing. Does nothing
/// where modules need no pinning.
inline void keepModuleLoaded() {
#if defined(_WIN32)
    // Each module has a copy of its own of this function: its address names
    // the module holding the caller.
    static const bool pinned = [] {
        HMODULE module = nullptr;
        return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                  reinterpret_cast<LPCWSTR>(&keepModuleLoaded), &module) != 0;
    }();
    static_cast<void>(pinned);
#endif
}

}  // namespace internal
}  // namespace qorvex
