/*
 * Keeps the logging locks usable in a child process made by fork. Each ForkHeldMutex links itself
 * into one list for its lifetime; the fork handlers take the log creation lock, the registry lock
 * and then every listed mutex, and parent and child each release them in the opposite order. The
 * child therefore inherits no such mutex from a thread that does not exist there.
 */
#include "logging/log_fork_gate.h"

#include "lifetime/made_at_load.h"
#include "lifetime/never_destroyed.h"
#include "platform/fork_handlers.h"

namespace qorvex {
namespace internal {

// Every ForkHeldMutex alive, linked through the mutexes themselves.
struct ForkHeldList {
    std::mutex mutex;  // guards the links; a leaf too
    ForkHeldMutex* first = nullptr;

    // Returns with the list's own mutex still held, so no mutex can join or leave before unlockAll
    // walks the same links.
    static void lockAll(ForkHeldList& list) {
        list.mutex.lock();
        for (ForkHeldMutex* held = list.first; held != nullptr; held = held->next_) held->mutex_.lock();
    }
    static void unlockAll(ForkHeldList& list) {
        for (ForkHeldMutex* held = list.first; held != nullptr; held = held->next_) held->mutex_.unlock();
        list.mutex.unlock();
    }
    static void enlist(ForkHeldList& list, ForkHeldMutex& held) {
        std::lock_guard<std::mutex> lock(list.mutex);
        held.next_ = list.first;
        if (list.first != nullptr) list.first->previous_ = &held;
        list.first = &held;
    }
    static void leave(ForkHeldList& list, ForkHeldMutex& held) {
        std::lock_guard<std::mutex> lock(list.mutex);
        // Without a predecessor the mutex is the head, so the list's start moves on instead.
        if (held.previous_ != nullptr) {
            held.previous_->next_ = held.next_;
        } else {
            list.first = held.next_;
        }
        if (held.next_ != nullptr) held.next_->previous_ = held.previous_;
    }
};

namespace {

// Never destroyed: sinks of loggers that outlive the statics leave it last.
ForkHeldList& forkHeldList() {
    static NeverDestroyed<ForkHeldList> list;
    return list.get();
}

// The listed mutexes come last because they are leaves: held earlier, they could stall a thread
// that needs one before it gives up a lock awaited here.
void lockForFork() {
    lockLogCreationForFork();
    lockLogRegistryForFork();
    ForkHeldList::lockAll(forkHeldList());
}

void unlockInParent() {
    ForkHeldList::unlockAll(forkHeldList());
    unlockLogRegistryInParent();
    unlockLogCreationAfterFork();
}

void unlockInChild() {
    ForkHeldList::unlockAll(forkHeldList());
    unlockLogRegistryInChild();
    unlockLogCreationAfterFork();
}

}  // namespace

ForkHeldMutex::ForkHeldMutex() {
    holdLogLocksAcrossForks();
    ForkHeldList::enlist(forkHeldList(), *this);
}

ForkHeldMutex::~ForkHeldMutex() { ForkHeldList::leave(forkHeldList(), *this); }

ForkHeldMutex& ForkHeldConsoleMutex::mutex() {
    // Never destroyed, as the list: console sinks may outlive the statics.
    static NeverDestroyed<ForkHeldMutex> mutex;
    return mutex.get();
}

void holdLogLocksAcrossForks() {
    // The static's initialiser runs once even when threads race here. A second registration would
    // make one fork lock the same mutexes twice and hang.
    static const bool installed = [] {
        addForkHandlers(&lockForFork, &unlockInParent, &unlockInChild);
        return true;
    }();
    static_cast<void>(installed);
}

namespace {
const MadeAtLoad gateMadeAtLoad{[] {
    forkHeldList();
    ForkHeldConsoleMutex::mutex();
    holdLogLocksAcrossForks();
}};
}  // namespace

void holdBeforeLogLocks(void (*lock)(), void (*unlock)()) {
    // Handlers added later run their prepare first.
    holdLogLocksAcrossForks();
    // The same unlock serves parent and child. Unlike the gate's own registration, this one has no
    // guard against repeated calls.
    addForkHandlers(lock, unlock, unlock);
}

}  // namespace internal
}  // namespace qorvex
