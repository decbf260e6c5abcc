/*
 * Runs each end on a detached thread and keeps two counts under one mutex, per key and in total.
 * start() raises them, the thread lowers them once the end is over, and each change downwards
 * wakes the waiters, which test their own count again. An end without a key shows only in the
 * total, so awaitAll alone waits for it.
 */
#include "lifetime/ends_elsewhere.h"

#include <thread>
#include <utility>

#include "lifetime/made_at_load.h"
#include "lifetime/never_destroyed.h"
#include "platform/fork_handlers.h"

namespace qorvex::internal {

EndsElsewhere& EndsElsewhere::process() {
    static NeverDestroyed<EndsElsewhere> ends;
    static const bool forgetsInForkedChild = [] {
        forgetInForkedChild();
        return true;
    }();
    static_cast<void>(forgetsInForkedChild);
    return ends.get();
}

namespace {
const MadeAtLoad endsMadeAtLoad{&EndsElsewhere::process};
}  // namespace

void EndsElsewhere::forgetInForkedChild() {
    // Held across the fork, so that the child finds the count whole and its
    // lock free.
    addForkHandlers([] { process().mutex_.lock(); }, [] { process().mutex_.unlock(); },
                    [] {
                        // The forking thread locked the mutex before the fork and is the one that
                        // lives on in the child, so it clears without locking again. Counts left
                        // standing would make a wait there last for ever, as no thread would lower
                        // them.
                        EndsElsewhere& ends = process();
                        ends.byKey_.clear();
                        ends.total_ = 0;
                        ends.mutex_.unlock();
                    });
}

void EndsElsewhere::spawnDetached(std::function<void()> run) { std::thread(std::move(run)).detach(); }

void EndsElsewhere::start(const std::string& key, std::function<void()> end) {
    // Counted before the thread starts, so that its return cannot come first.
    counts(key);
    try {
        spawn_([this, key, end = std::move(end)] {
            // Uncounted on a forced unwind of the end as well.
            struct Uncount {
                EndsElsewhere& ends;
                const std::string& key;
                ~Uncount() { ends.uncounts(key); }
            } const uncount{*this, key};
            end();
        });
    } catch (...) {
        uncounts(key);
        throw;
    }
}

void EndsElsewhere::counts(const std::string& key) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!key.empty()) ++byKey_[key];
    ++total_;
}

void EndsElsewhere::uncounts(const std::string& key) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!key.empty()) {
        const auto found = byKey_.find(key);
        // Two ends under one key go from 2 to 1 to no entry; awaitKey tests for the missing entry,
        // not for a zero.
        if (--found->second == 0) byKey_.erase(found);
    }
    --total_;
    // Wakes all, since waiters may wait for different keys or for the total.
    ended_.notify_all();
}

template <class Ready>
bool EndsElsewhere::await(Deadline deadline, Ready ready) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (deadline == Deadline::max()) {
        ended_.wait(lock, ready);
        return true;
    }
    // Returns the condition's value at the end, so a deadline already past still gives true when
    // nothing runs.
    return ended_.wait_until(lock, deadline, ready);
}

bool EndsElsewhere::awaitKey(const std::string& key, Deadline deadline) {
    if (key.empty()) return true;
    return await(deadline, [&] { return byKey_.count(key) == 0; });
}

bool EndsElsewhere::awaitAll(Deadline deadline) {
    return await(deadline, [&] { return total_ == 0; });
}

}  // namespace qorvex::internal
