#pragma once

// A shared_ptr that threads load and store at once, whose lock each fork of
// the process holds across it.
//
// Not std::atomic_load/std::atomic_store: the C++ runtime guards those with
// locks of its own, which a fork does not hold and the library cannot reach.
// A parent thread inside such an operation at a fork left its lock held for
// good in the child, whose own robot then waited on it as it connected.

#include <memory>
#include <mutex>

#include "logging/log_fork_gate.h"

namespace qorvex {
namespace internal {

/// Holds one shared_ptr. load() and store() may run on any threads at once;
/// a load sees the pointer of the last store whole, and what it points to
/// lives as long as the copy it returns. The lock is a ForkHeldMutex: a fork
/// holds it across, so the child finds it free. It is a leaf: under it the
/// slot only copies or swaps the pointer; a pointee a store replaces is
/// released after the lock.
template <class T>
class SharedSlot {
public:
    SharedSlot() = default;
    SharedSlot(const SharedSlot&) = delete;
    SharedSlot& operator=(const SharedSlot&) = delete;

    std::shared_ptr<T> load() const {
        std::lock_guard<ForkHeldMutex> lock(mutex_);
        return value_;
    }

    void store(std::shared_ptr<T> value) {
        {
            std::lock_guard<ForkHeldMutex> lock(mutex_);
            value_.swap(value);
        }
        // `value` now holds the previous pointee, released here, unlocked.
    }

private:
    mutable ForkHeldMutex mutex_;
    std::shared_ptr<T> value_;  // guarded by mutex_
};

}  // namespace internal
}  // namespace qorvex
