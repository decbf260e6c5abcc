#pragma once

#include <new>
#include <utility>

namespace qorvex::internal {

// Holds a process-wide object that is built on first use and never
// destroyed. For the library's state that robots use until they end: a robot
// with static storage is destroyed during the process's exit, after every
// function-local static built later than it (while it connected, say), so
// such state must not go away before the last robot. Declared as a
// function-local static: `static NeverDestroyed<std::mutex> mutex;`.
//
// What the object holds stays reachable from static storage, so leak checkers
// do not report it.
template <class T>
class NeverDestroyed {
public:
    template <class... Args>
    explicit NeverDestroyed(Args&&... args) {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    const T& get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace qorvex::internal
