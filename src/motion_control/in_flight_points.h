#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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
// Ending every claim (a lost connection) forgets them as a clear does, and
// hands their commands to the caller, which answers for them from then on:
// a give-back that comes later says so.
//
// The count is read without a lock; every change takes one. Every member may
// be called from any thread.
class InFlightPoints {
public:
    // What a give-back found of a command's claim.
    enum class Claim {
        held,       // given back now
        forgotten,  // none: never claimed, all reported finished, or cleared
        ended,      // none: ended by endAll() since the last clear
    };

    std::uint32_t points() const { return points_.load(); }

    // Claims `points` for the command `id` (ids are unique); nothing for 0.
    void claim(const std::string& id, std::uint32_t points) {
        if (points == 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        Open& open = open_[id];
        if (open.points == 0) open.order = nextOrder_++;
        open.points += points;
        points_ += points;
    }

    // Takes back what `id` still holds, and says what it found.
    Claim takeBack(const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = open_.find(id);
        if (found == open_.end()) return ended_.count(id) > 0 ? Claim::ended : Claim::forgotten;
        points_ -= found->second.points;
        open_.erase(found);
        return Claim::held;
    }

    // Takes back what `id` still holds; false when it holds nothing.
    bool giveBack(const std::string& id) { return takeBack(id) == Claim::held; }

    // One point of `id` reported finished; false when `id` holds none.
    bool releaseOne(const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = open_.find(id);
        if (found == open_.end()) return false;
        if (--found->second.points == 0) open_.erase(found);
        --points_;
        return true;
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_.clear();
        ended_.clear();
        points_ = 0;
    }

    // Forgets every claim, as clear() does, and returns the commands that
    // held points, in the order of their first claims. Until the next
    // clear(), a give-back of one of them finds it `ended`.
    std::vector<std::string> endAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::pair<std::uint64_t, std::string>> byOrder;
        byOrder.reserve(open_.size());
        for (const auto& [id, open] : open_) byOrder.emplace_back(open.order, id);
        std::sort(byOrder.begin(), byOrder.end());
        std::vector<std::string> ids;
        ids.reserve(byOrder.size());
        for (auto& entry : byOrder) {
            ended_.insert(entry.second);
            ids.push_back(std::move(entry.second));
        }
        open_.clear();
        points_ = 0;
        return ids;
    }

private:
    struct Open {
        std::uint32_t points = 0;
        std::uint64_t order = 0;  // of the command's first claim
    };

    mutable std::mutex mutex_;
    // Points not yet reported finished, by command; only commands claimed
    // since the last clear or end, each holding at least one point.
    std::unordered_map<std::string, Open> open_;
    // Commands endAll() handed out since the last clear; at most the commands
    // in flight at each loss of the connection in between.
    std::unordered_set<std::string> ended_;
    std::uint64_t nextOrder_ = 0;
    std::atomic<std::uint32_t> points_{0};  // the sum of open_
};

}  // namespace qorvex::internal::motion
