#pragma once

// The fixed waits of the controller's protocols, carried by each object that
// waits: the command channel and its TCP clients, the state receiver, the
// motion controllers and the robot that builds them all. Applications never
// change them; tests give short ones to the objects they build, so that
// time-out paths run in milliseconds.

#include <chrono>
#include <mutex>

namespace qorvex::internal {

struct Timeouts {
    // A reply to a request on the command channel.
    std::chrono::nanoseconds request = std::chrono::seconds(10);
    // The controller's acknowledgement of an uploaded file.
    std::chrono::nanoseconds acknowledgement = std::chrono::seconds(300);
    // One TCP connection attempt.
    std::chrono::nanoseconds connect = std::chrono::seconds(5);
    // Between two connection attempts after a loss.
    std::chrono::nanoseconds reconnectDelay = std::chrono::seconds(1);
    // The first packet of the state stream.
    std::chrono::nanoseconds firstStatePacket = std::chrono::seconds(3);
};

inline bool operator==(const Timeouts& a, const Timeouts& b) {
    return a.request == b.request && a.acknowledgement == b.acknowledgement && a.connect == b.connect &&
           a.reconnectDelay == b.reconnectDelay && a.firstStatePacket == b.firstStatePacket;
}
inline bool operator!=(const Timeouts& a, const Timeouts& b) { return !(a == b); }

// An object's time-outs. A test may replace them while the object's threads
// run; each wait reads its value when it begins.
class TimeoutSetting {
public:
    explicit TimeoutSetting(const Timeouts& initial = Timeouts()) : value_(initial) {}

    TimeoutSetting(const TimeoutSetting&) = delete;
    TimeoutSetting& operator=(const TimeoutSetting&) = delete;

    Timeouts get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    void set(const Timeouts& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = value;
    }

private:
    mutable std::mutex mutex_;
    Timeouts value_;
};

}  // namespace qorvex::internal
