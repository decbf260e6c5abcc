#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qorvex::internal::motion {

// The motion queue's count of points sent and not yet reported finished, kept
// by the command that claimed them.
//
// A send claims its command's points before it leaves and gives them back
// when it fails; each finish report of the command releases one of them.
// Clearing the count (a reset, an error from the controller) forgets every
// claim made so far: a give-back or a finish report that arrives later for a
// forgotten command changes nothing, and can never take points off commands
// claimed since. A command never releases more points than it claimed.
//
// The count is read without a lock; every change takes one. Every member may
// be called from any thread.
class InFlightPoints {
public:
    std::uint32_t points() const { return points_.load(); }

    // Claims `points` for the command `id` (ids are unique); nothing for 0.
    void claim(const std::string& id, std::uint32_t points) {
        if (points == 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        open_[id] += points;
        points_ += points;
    }

    // Takes back what `id` still holds; false when it holds nothing (never
    // claimed, all reported finished, or forgotten by a clear).
    bool giveBack(const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = open_.find(id);
        if (found == open_.end()) return false;
        points_ -= found->second;
        open_.erase(found);
        return true;
    }

    // One point of `id` reported finished; false when `id` holds none.
    bool releaseOne(const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = open_.find(id);
        if (found == open_.end()) return false;
        if (--found->second == 0) open_.erase(found);
        --points_;
        return true;
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_.clear();
        points_ = 0;
    }

private:
    mutable std::mutex mutex_;
    // Points not yet reported finished, by command; only commands claimed
    // since the last clear, each holding at least one point.
    std::unordered_map<std::string, std::uint32_t> open_;
    std::atomic<std::uint32_t> points_{0};  // the sum of open_
};

}  // namespace qorvex::internal::motion
