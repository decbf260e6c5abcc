#include "platform/module_pin.h"

#include <dlfcn.h>

#include <atomic>

namespace qorvex {
namespace internal {

namespace {

// Of internal linkage, so in whichever module this unit is linked into: its
// address names the copy of the library that calls.
const char moduleAnchor = 0;

// A flag, not a guarded static: a thread waiting on another's first pin
// while an unload holds the loader's lock and waits for it would deadlock.
// Two first calls at once both pin, which is harmless.
std::atomic<bool> pinned{false};

}  // namespace

void keepModuleLoaded() {
    if (pinned.load(std::memory_order_acquire)) return;
    Dl_info info{};
    if (dladdr(&moduleAnchor, &info) != 0 && info.dli_fname != nullptr) {
        // Finds the object already loaded (NOLOAD) and marks it never to be
        // unloaded (NODELETE); the handle is kept open for good on purpose.
        // The program itself is not found by its name, and needs no pin.
        static_cast<void>(dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE));
    }
    pinned.store(true, std::memory_order_release);
}

}  // namespace internal
}  // namespace qorvex
