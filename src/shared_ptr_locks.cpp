#include "shared_ptr_locks.h"

#include <array>
#include <memory>
#include <new>

#if defined(__GLIBCXX__)
#include <bits/functional_hash.h>
#endif

#include "never_destroyed.h"

namespace qorvex {
namespace internal {

#if defined(__GLIBCXX__)

namespace {

constexpr std::size_t kPoolSize = 16;

// One address for each mutex of the pool, and the lockers holding them
// across a fork (built in the prepare handler, destroyed after the fork).
struct SharedPtrPool {
    SharedPtrPool() {
        // The runtime picks the mutex of an address by its hash, as here.
        std::array<bool, kPoolSize> found{};
        std::size_t missing = kPoolSize;
        for (const unsigned char& byte : probes) {
            const void* address = &byte;
            const std::size_t key = std::_Hash_impl::hash(address) & (kPoolSize - 1);
            if (found[key]) continue;
            found[key] = true;
            addresses[key] = address;
            if (--missing == 0) break;
        }
        complete = missing == 0;
    }

    std::array<unsigned char, 4096> probes{};
    std::array<const void*, kPoolSize> addresses{};
    bool complete = false;  // an address for every mutex; else none is taken
    alignas(std::_Sp_locker) unsigned char lockers[kPoolSize][sizeof(std::_Sp_locker)];
};

SharedPtrPool& sharedPtrPool() {
    static NeverDestroyed<SharedPtrPool> pool;
    return pool.get();
}

}  // namespace

void lockSharedPtrPoolForFork() {
    SharedPtrPool& pool = sharedPtrPool();
    if (!pool.complete) return;
    for (std::size_t key = 0; key < kPoolSize; ++key) {
        ::new (static_cast<void*>(pool.lockers[key])) std::_Sp_locker(pool.addresses[key]);
    }
}

void unlockSharedPtrPoolAfterFork() {
    SharedPtrPool& pool = sharedPtrPool();
    if (!pool.complete) return;
    for (std::size_t key = kPoolSize; key-- > 0;) {
        std::launder(reinterpret_cast<std::_Sp_locker*>(pool.lockers[key]))->~_Sp_locker();
    }
}

#else

void lockSharedPtrPoolForFork() {}
void unlockSharedPtrPoolAfterFork() {}

#endif

}  // namespace internal
}  // namespace qorvex
