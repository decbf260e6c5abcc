/*
 * Passes a channel's notifications and connection changes to the robot through a shared gate.
 * open() fills the gate before installing the two handlers, so neither finds it open but empty.
 * close() shuts it, and awaitConnectionHandlers() then waits for connection calls already inside.
 */
#include "robot_impl/channel_handlers.h"

#include <utility>

namespace qorvex::internal {

ChannelHandlers::ChannelHandlers(XService& service) : service_(service), applicationHandler_([](bool) {}) {}

void ChannelHandlers::open(Notification onNotification, ConnectionChange onConnection) {
    {
        std::lock_guard<std::mutex> lock(gate_->mutex);
        gate_->onNotification = std::move(onNotification);
        gate_->onConnection = std::move(onConnection);
        gate_->open = true;
    }
    // Held weakly, so handlers still stored in the service do not keep the gate alive.
    std::weak_ptr<Gate> weakGate = gate_;
    service_.setNotificationCallback([weakGate](const Json::Value& message) {
        auto gate = weakGate.lock();
        if (!gate) return;
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->open) gate->onNotification(message);
    });
    service_.setConnectionHandler([weakGate](bool connected) {
        auto gate = weakGate.lock();
        if (!gate) return;
        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            if (!gate->open) return;
            // Counted under the lock that checked `open`: a handler entering before close() makes
            // the count 1 and is waited for, a later one never raises it.
            ++gate->connectionHandlers;
        }
        // Lowers the count even if onConnection throws; otherwise the waiter would never wake.
        struct Leave {
            Gate& gate;
            ~Leave() {
                {
                    std::lock_guard<std::mutex> lock(gate.mutex);
                    --gate.connectionHandlers;
                }
                gate.connectionHandlerLeft.notify_all();
            }
        } leave{*gate};
        // Set once by open() before the channel starts, and never again.
        gate->onConnection(connected);
    });
}

void ChannelHandlers::close() noexcept {
    try {
        service_.setNotificationCallback([](const Json::Value&) {});
    } catch (...) {
    }
    // A notification in progress holds this mutex, so close() waits for it and must not be called
    // from onNotification.
    std::lock_guard<std::mutex> lock(gate_->mutex);
    gate_->open = false;
}

void ChannelHandlers::awaitConnectionHandlers() noexcept {
    std::unique_lock<std::mutex> lock(gate_->mutex);
    // Never on the command channel's thread: the end of a robot goes to a
    // thread of its own there.
    gate_->connectionHandlerLeft.wait(lock, [this] { return gate_->connectionHandlers == 0; });
}

void ChannelHandlers::setApplicationHandler(const std::function<void(bool)>& handler) {
    std::lock_guard<std::mutex> lock(applicationMutex_);
    applicationHandler_ = handler;
}

std::function<void(bool)> ChannelHandlers::applicationHandler() const {
    std::lock_guard<std::mutex> lock(applicationMutex_);
    // Returns a copy, which the caller can run without the mutex.
    return applicationHandler_;
}

}  // namespace qorvex::internal
