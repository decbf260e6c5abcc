#pragma once

// An object of each thread, made on the thread's first use and destroyed when
// the thread ends: what a thread_local object is, without mingw-w64's fault.
// There GCC emulates thread-local storage and gives a thread's storage back
// before the destructors of the thread_local objects in it run, which then
// write to freed memory. On Windows the object therefore lives on the heap,
// found through a fiber-local slot whose callback destroys it as the thread
// ends; elsewhere it is an ordinary thread_local. The slot's callback lives
// in the module using it, which stays loaded from the slot's making on
// (module_pin.h): a thread ending after a plug-in that linked the library was
// unloaded still finds it.
//
// Header-only, so that the simulated controller, which links none of the
// library, uses it too.

#include "lifetime/exit_time_destructor.h"

#if defined(_WIN32)
#include <memory>

#include "module_pin.h"
#include "windows/windows_api.h"
#endif

namespace qorvex {
namespace internal {

/// The calling thread's T (default-constructed on first use); T is a type of
/// the caller's own, as each type has one object per thread. nullptr once
/// the thread's T was destroyed: code that runs after that (the main thread's
/// static objects being destroyed at exit) must do without it.
template <class T>
T* threadOwned();

#if defined(_WIN32)

template <class T>
T* threadOwned() {
    static const DWORD slot = [] {
        keepModuleLoaded();
        return FlsAlloc([](void* object) { std::unique_ptr<T>(static_cast<T*>(object)).reset(); });
    }();
    if (slot == FLS_OUT_OF_INDEXES) return nullptr;
    if (void* object = FlsGetValue(slot)) return static_cast<T*>(object);
    auto made = std::make_unique<T>();
    if (!FlsSetValue(slot, made.get())) return nullptr;
    return made.release();
}

#else

template <class T>
T* threadOwned() {
    // Without a destructor of its own the flag stays readable to the
    // thread's very end.
    thread_local bool destroyed = false;
    struct Holder {
        T object;
        ~Holder() { destroyed = true; }
    };
    if (destroyed) return nullptr;
    // Destroyed as its thread ends (the main thread's by an exit), and
    // reached by that thread alone, which then finds the flag set.
    TANDU_EXIT_TIME_DESTRUCTOR_BEGIN
    thread_local Holder holder;
    TANDU_EXIT_TIME_DESTRUCTOR_END
    return &holder.object;
}

#endif

}  // namespace internal
}  // namespace qorvex
