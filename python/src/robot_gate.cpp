#include "robot_gate.h"

#include <chrono>
#include <unordered_map>

#include "call_interruption.h"

#include "tanduSDK/error_code.h"

namespace pythonBind {

namespace {

// Keyed by the robot's complete object, which every view of it (BaseRobot,
// a template, a cobot class) leads to.
struct Gates {
    std::mutex mutex;
    std::unordered_map<const void*, std::shared_ptr<RobotGate>> byRobot;
};

// The robot's complete object. Not checked by the undefined-behaviour
// sanitizer's dynamic type check: under clang that check names BaseRobot's
// type information, which lives in the robot area, and the test-support
// extension that shares this file carries no robot (it would not load). A
// robot gone by now is still reported: reading its vtable pointer is a read
// of freed memory to AddressSanitizer.
__attribute__((no_sanitize("vptr"))) const void* completeObject(const qorvex::BaseRobot& robot) {
    return dynamic_cast<const void*>(&robot);
}

Gates& gates() {
    static Gates instance;
    return instance;
}

// How often a wait on the main thread looks at the signals: Ctrl-C ends the
// wait within about this time.
constexpr std::chrono::milliseconds kSignalPoll{50};

}  // namespace

template <class Ready>
bool RobotGate::waitUntil(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (!onMainThread()) {
        changed_.wait(lock, ready);
        return true;
    }
    while (!changed_.wait_for(lock, kSignalPoll, ready)) {
        // Not under the gate's mutex: the interpreter lock's holder may be
        // on its way into the gate.
        lock.unlock();
        const bool raised = signalHandlerRaised();
        lock.lock();
        if (raised) return false;
    }
    return true;
}

RobotGate::Entry RobotGate::enterShared(bool starts, bool mayWait) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto held = [this] { return (alone_ || lifecyclesWaiting_ > 0) && deliveries_ == 0; };
    if (mayWait && held()) {
        ++waiting_;
        const bool waited = waitUntil(lock, [&] { return !held(); });
        --waiting_;
        if (!waited) return Entry::interrupted;
    }
    if (starts && alone_) return Entry::refused;
    ++shared_;
    return Entry::entered;
}

void RobotGate::leaveShared() {
    std::lock_guard<std::mutex> lock(mutex_);
    --shared_;
    if (shared_ == 0 && waiting_ > 0) changed_.notify_all();
}

RobotGate::Entry RobotGate::enterAlone() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The running callback may be waiting for this call (handed to another
    // thread), while the holder waits for the callback.
    if (alone_ && deliveries_ > 0) return Entry::refused;
    ++waiting_;
    ++lifecyclesWaiting_;
    const bool waited = waitUntil(lock, [this] { return !alone_ && shared_ == 0; });
    --lifecyclesWaiting_;
    --waiting_;
    if (!waited) {
        // Ordinary calls held back for this one may go on.
        changed_.notify_all();
        return Entry::interrupted;
    }
    alone_ = true;
    return Entry::entered;
}

bool RobotGate::lifecycleUnderway() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return alone_;
}

void RobotGate::leaveAlone() {
    std::lock_guard<std::mutex> lock(mutex_);
    alone_ = false;
    if (waiting_ > 0) changed_.notify_all();
}

void RobotGate::deliveryBegins() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++deliveries_;
    if (waiting_ > 0) changed_.notify_all();
}

void RobotGate::deliveryEnds() {
    std::lock_guard<std::mutex> lock(mutex_);
    --deliveries_;
}

void RobotGate::setAddress(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    address_ = address;
}

std::string RobotGate::address() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return address_;
}

std::error_code refusedBesideLifecycle() { return qorvex::internal::makeError(255); }

RobotCall::RobotCall(const qorvex::BaseRobot& robot, Kind kind) : kind_(kind) {
    const bool delivering = deliveringEvent();
    if (delivering && kind_ == ordinary) return;
    std::shared_ptr<RobotGate> gate = robotGate(robot);
    if (kind_ == lifecycle && delivering) {
        // The holder of the gate may be joining this very thread: the call
        // passes without the gate, unless another lifecycle call is under way.
        refused_ = gate->lifecycleUnderway();
        return;
    }
    const RobotGate::Entry entry =
        kind_ == lifecycle ? gate->enterAlone() : gate->enterShared(kind_ == starting, !delivering);
    switch (entry) {
        case RobotGate::Entry::entered:
            gate_ = std::move(gate);
            break;
        case RobotGate::Entry::refused:
            refused_ = true;
            break;
        case RobotGate::Entry::interrupted:
            throw CallInterrupted();
    }
}

RobotCall::~RobotCall() {
    if (!gate_) return;
    if (kind_ == lifecycle) {
        gate_->leaveAlone();
    } else {
        gate_->leaveShared();
    }
}

std::shared_ptr<RobotGate> robotGate(const qorvex::BaseRobot& robot) {
    Gates& all = gates();
    const std::lock_guard<std::mutex> lock(all.mutex);
    std::shared_ptr<RobotGate>& gate = all.byRobot[completeObject(robot)];
    if (!gate) gate = std::make_shared<RobotGate>();
    return gate;
}

std::string forgetRobotGate(const qorvex::BaseRobot& robot) {
    Gates& all = gates();
    const std::lock_guard<std::mutex> lock(all.mutex);
    const auto found = all.byRobot.find(completeObject(robot));
    if (found == all.byRobot.end()) return {};
    std::string address = found->second->address();
    all.byRobot.erase(found);
    return address;
}

}  // namespace pythonBind
