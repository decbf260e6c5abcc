#pragma once

// Ends that run on threads of their own. An object whose end may not run
// where it is destroyed (inside one of its own callbacks, on a thread the
// end joins) ends on a detached thread instead (lifecycle_rule.h). Such an
// end still talks to the controller (a moving robot's stop, the end of its
// state stream), so a program waits for it before it acts on that
// controller again, and before the process goes on to destroy its statics.
// Each end is counted from its start until it has returned, under a key (a
// controller's address, or none); a wait is for the ends under one key or
// for all of them.
//
// The process's count (process()) is shared by the library's robots and the
// Python module's deletions, and never destroyed: a detached end may still
// run while the process destroys its statics. In the child of a fork it
// forgets every end: their threads are the parent's, and none runs there.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace qorvex::internal {

class EndsElsewhere {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    /// Starts a detached thread that runs `run`; throws std::system_error,
    /// having started nothing, when no thread can be started.
    using Spawn = void (*)(std::function<void()> run);

    /// The process's count. Any thread.
    static EndsElsewhere& process();

    /// A count of its own, whose threads `spawn` starts (tests).
    explicit EndsElsewhere(Spawn spawn = &spawnDetached) : spawn_(spawn) {}
    EndsElsewhere(const EndsElsewhere&) = delete;
    EndsElsewhere& operator=(const EndsElsewhere&) = delete;

    /// Runs `end`, which must not throw, on a thread of its own, counted
    /// under `key` (empty: under none) until it has returned. Throws
    /// std::system_error when no thread can be started, with nothing run
    /// and nothing counted.
    void start(const std::string& key, std::function<void()> end);

    /// Waits until no end counted under `key` runs, or until `deadline`:
    /// true when none runs. True at once for the empty key.
    bool awaitKey(const std::string& key, Deadline deadline = Deadline::max());
    /// Waits until no end runs at all, or until `deadline`: true when none
    /// runs.
    bool awaitAll(Deadline deadline = Deadline::max());

    /// Starts a detached std::thread.
    static void spawnDetached(std::function<void()> run);

private:
    void counts(const std::string& key);
    void uncounts(const std::string& key) noexcept;
    template <class Ready>
    bool await(Deadline deadline, Ready ready);
    static void forgetInForkedChild();

    const Spawn spawn_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::map<std::string, int> byKey_;  // the keyed ends, none at zero
    int total_ = 0;                     // every end, keyed or not
};

}  // namespace qorvex::internal
