#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <json/value.h>

#include "network/xservice.h"

namespace qorvex {

// Where one waiting request receives its reply. Each waiter has its own lock
// and condition variable, so a reply wakes its caller only and the woken
// caller does not queue behind the reply table's lock.
//
// Lock order: a table lock (reply or string) before a slot's lock.
struct XService::Slot {
    std::mutex mutex;
    std::condition_variable cv;
    // Set under mutex; read without it by a waiter that reads the connection
    // itself and so fills its own slot.
    std::atomic<bool> filled{false};
    bool offered = false;          // guarded by mutex: the connection may have no reader
    Json::Value message;           // guarded by mutex
    std::uint64_t generation = 0;  // the connection the request was sent on
    // Set before the slot is registered: the request is answered twice, and
    // a second message is kept for its caller in a slot of its own.
    bool secondMessage = false;
    // Set before the slot is registered: the slot keeps the first message
    // that comes and drops any later one under the same id, which would
    // otherwise replace a result its caller has not read yet.
    bool keepsFirst = false;

    // An empty slot on the same connection, where the second message of a
    // request answered twice is kept for its caller.
    std::shared_ptr<Slot> slotForSecondMessage() const {
        auto second = std::make_shared<Slot>();
        second->generation = generation;
        second->keepsFirst = true;
        return second;
    }

    // Stores a reply and wakes the waiter. Called without any table lock,
    // which the woken waiter needs next.
    void fill(Json::Value reply) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (filled && keepsFirst) return;
            message = std::move(reply);
            filled = true;
        }
        cv.notify_all();
    }

    // Wakes the waiter after a change of the state its wait checks besides
    // the reply (the connection's generation and state). Taking the lock
    // first makes sure a waiter that has just checked is already asleep.
    void wake() {
        { std::lock_guard<std::mutex> lock(mutex); }
        cv.notify_all();
    }

    // Wakes the waiter to try reading the connection itself.
    void offerReading() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            offered = true;
        }
        cv.notify_all();
    }

    // Waits until the slot is filled, `gone()` holds, reading is offered or
    // the deadline passes. `gone` must only read atomics.
    //
    // The waiter sleeps at once rather than spinning for its reply: a caller
    // that spins keeps the core its send has just woken the peer on, so on a
    // busy machine the reply comes later, not sooner (measured about twice
    // the round trip against the simulated controller).
    template <class Gone>
    void wait(std::chrono::steady_clock::time_point deadline, Gone gone) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_until(lock, deadline, [&] { return filled || offered || gone(); });
        offered = false;
    }

    Json::Value take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(message);
    }
};

}  // namespace qorvex
