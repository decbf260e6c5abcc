#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace qorvex::internal::motion {

// The motion queue's count of points sent and not yet reported finished.
//
// A send claims its points before it leaves and gives them back when it
// fails. Clearing the count (a reset, an error from the controller) forgets
// every claim made so far, so it starts a new epoch: giving back a claim of an
// earlier epoch changes nothing, and can never take points off claims made
// since. Count and epoch share one atomic word, so no step sees one without
// the other. Every member may be called from any thread.
class InFlightPoints {
public:
    // What one send added; handed back to giveBack when the send fails.
    struct Claim {
        std::uint32_t points = 0;
        std::uint32_t epoch = 0;
    };

    std::uint32_t points() const { return pointsOf(word_.load()); }

    Claim claim(std::uint32_t points) { return {points, epochOf(word_.fetch_add(points))}; }

    // False when the claim was already forgotten by a clear.
    bool giveBack(const Claim& claim) {
        std::uint64_t current = word_.load();
        while (epochOf(current) == claim.epoch) {
            const std::uint32_t left = pointsOf(current) - std::min(pointsOf(current), claim.points);
            if (word_.compare_exchange_weak(current, compose(claim.epoch, left))) return true;
        }
        return false;
    }

    // One point reported finished; false when none was counted.
    bool releaseOne() {
        std::uint64_t current = word_.load();
        while (pointsOf(current) > 0) {
            if (word_.compare_exchange_weak(current, current - 1)) return true;
        }
        return false;
    }

    void clear() {
        std::uint64_t current = word_.load();
        while (!word_.compare_exchange_weak(current, compose(epochOf(current) + 1, 0))) {
        }
    }

private:
    static std::uint32_t pointsOf(std::uint64_t word) { return static_cast<std::uint32_t>(word); }
    static std::uint32_t epochOf(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }
    static std::uint64_t compose(std::uint32_t epoch, std::uint32_t points) {
        return (static_cast<std::uint64_t>(epoch) << 32) | points;
    }

    // Epoch in the high half, points in the low half. The count stays far
    // below 2^32 (the cache size plus one request's points), so adding to it
    // never carries into the epoch.
    std::atomic<std::uint64_t> word_{0};
};

}  // namespace qorvex::internal::motion
