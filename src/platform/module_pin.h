#pragma once

// Keeping the library's code loaded for the rest of the process once it has
// left something behind that outlives its callers: loggers, sinks and error
// handlers in spdlog's registry, which another copy of the library in the
// process (the Python module beside a plug-in linked to the shared library)
// shares and calls; the log registry's flush thread, which the registry's
// end joins; and the fiber-local slots whose callbacks destroy a thread's
// objects as the thread ends.
//
// A plug-in linking the library may be unloaded while they live. Were the
// library's code unloaded with it, the other copy's next line would run
// sink code that is no longer there. On Windows the unload would also run
// the library's static destructors under the loader lock, where joining a
// thread deadlocks (the thread cannot end without that lock), and a thread
// ending afterwards would call back into code that is gone. Pinned, the
// library stays: the unload returns at once and leaves it alone; the
// process's exit ends it as ever.
//
// On Windows header-only: the simulated controller, which links none of the
// library, keeps its own code (its threadOwned slots) loaded the same way.
// Elsewhere threads need no pinning (a shared object with thread-local
// destructors pending stays loaded), and the function lives in the library
// (platform/posix/module_pin.cpp).

#if defined(_WIN32)
#include "windows/windows_api.h"
#endif

namespace qorvex {
namespace internal {

#if defined(_WIN32)

/// Keeps the module that holds this code (the DLL or program it is linked
/// into) loaded until the process ends; later calls do nothing.
inline void keepModuleLoaded() {
    // Each module has a copy of its own of this function: its address names
    // the module holding the caller.
    static const bool pinned = [] {
        HMODULE module = nullptr;
        return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                  reinterpret_cast<LPCWSTR>(&keepModuleLoaded), &module) != 0;
    }();
    static_cast<void>(pinned);
}

#else

/// Keeps the shared object that holds the library's code (the shared library,
/// or the plug-in or module it is linked into) loaded until the process ends;
/// later calls do nothing. Takes the dynamic loader's lock on the first call:
/// call it before taking a lock that code run by an unload takes.
void keepModuleLoaded();

#endif

}  // namespace internal
}  // namespace qorvex
