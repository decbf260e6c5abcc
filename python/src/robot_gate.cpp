#include "robot_gate.h"

#include <atomic>
#include <unordered_map>

#include "call_interruption.h"
#include "platform/fork_handlers.h"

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

std::atomic<unsigned> forksSinceLoad{0};

// The map's mutex is held across a fork, so that the child finds it free
// and whole.
void keepGatesWholeAcrossForks() {
    static std::once_flag once;
    std::call_once(once, [] {
        qorvex::internal::addForkHandlers([] { gates().mutex.lock(); }, [] { gates().mutex.unlock(); },
                                          [] {
                                              forksSinceLoad.fetch_add(1);
                                              gates().mutex.unlock();
                                          });
    });
}

}  // namespace

unsigned processGeneration() { return forksSinceLoad.load(); }

MadeInAnotherProcess::MadeInAnotherProcess()
    : std::runtime_error(
          "this robot (or an object it handed out) was made in the parent of this forked process; its connection "
          "and threads belong to the parent, so it cannot be used here: make a new robot in this process") {}

RobotGate::RobotGate() : process_(processGeneration()) {}

bool RobotGate::madeInAnotherProcess() const { return process_ != processGeneration(); }

template <class Ready>
bool RobotGate::waitUntil(std::unique_lock<std::mutex>& lock, Ready ready) {
    return waitUnlessInterrupted(changed_, lock, ready);
}

bool RobotGate::lifecycleUnderway() const { return alone_ || lifecyclesWaiting_ > 0 || aloneInDeliveries_ > 0; }

RobotGate::Entry RobotGate::enterShared(bool reading) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!reading) {
        if (lifecycleUnderway()) return Entry::refused;
        ++shared_;
        return Entry::entered;
    }
    // Refused rather than left waiting where the lifecycle call may wait for
    // a delivery that waits for this call.
    const auto stuck = [this] { return alone_ && deliveries_ > 0; };
    if (alone_ || lifecyclesWaiting_ > 0) {
        ++waiting_;
        const bool waited = waitUntil(lock, [&] { return stuck() || (!alone_ && lifecyclesWaiting_ == 0); });
        --waiting_;
        if (!waited) return Entry::interrupted;
        if (stuck()) return Entry::refused;
    }
    ++shared_;
    return Entry::entered;
}

void RobotGate::leaveShared() {
    std::lock_guard<std::mutex> lock(mutex_);
    --shared_;
    if (shared_ == 0 && waiting_ > 0) changed_.notify_all();
}

RobotGate::Entry RobotGate::enterAlone(bool waits) {
    std::unique_lock<std::mutex> lock(mutex_);
    // It would change what the lifecycle call under way sets up or ends.
    if (lifecycleUnderway()) return Entry::refused;
    if (!waits) {
        // On a delivering thread, the holder of a shared passage may be
        // joining this very thread.
        ++aloneInDeliveries_;
        return Entry::entered;
    }
    ++waiting_;
    ++lifecyclesWaiting_;
    const bool waited = waitUntil(lock, [this] { return !alone_ && aloneInDeliveries_ == 0 && shared_ == 0; });
    --lifecyclesWaiting_;
    --waiting_;
    if (!waited) {
        // Calls held back for this one may go on.
        changed_.notify_all();
        return Entry::interrupted;
    }
    alone_ = true;
    // Reading calls waiting while an event is delivered are refused now.
    if (waiting_ > 0) changed_.notify_all();
    return Entry::entered;
}

void RobotGate::leaveAlone(bool waited) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!waited) {
        --aloneInDeliveries_;
    } else {
        alone_ = false;
    }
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

RobotCall::RobotCall(const qorvex::BaseRobot& robot, Kind kind) : RobotCall(robotGate(robot), kind) {}

RobotCall::RobotCall(std::shared_ptr<RobotGate> gate, Kind kind) : kind_(kind), delivering_(deliveringEvent()) {
    if (gate->madeInAnotherProcess()) throw MadeInAnotherProcess();
    if (delivering_ && kind_ == reading) return;
    const RobotGate::Entry entry =
        kind_ == lifecycle ? gate->enterAlone(!delivering_) : gate->enterShared(kind_ == reading);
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
        gate_->leaveAlone(!delivering_);
    } else {
        gate_->leaveShared();
    }
}

std::shared_ptr<RobotGate> robotGate(const qorvex::BaseRobot& robot) {
    Gates& all = gates();
    const std::lock_guard<std::mutex> lock(all.mutex);
    std::shared_ptr<RobotGate>& gate = all.byRobot[completeObject(robot)];
    if (!gate) {
        keepGatesWholeAcrossForks();
        gate = std::make_shared<RobotGate>();
    }
    return gate;
}

std::shared_ptr<RobotGate> gateInThisProcess(const qorvex::BaseRobot& robot) {
    std::shared_ptr<RobotGate> gate = robotGate(robot);
    if (gate->madeInAnotherProcess()) throw MadeInAnotherProcess();
    return gate;
}

std::shared_ptr<RobotGate> beginRobotDeletion(const qorvex::BaseRobot& robot, std::string& address) {
    std::shared_ptr<RobotGate> gate;
    {
        Gates& all = gates();
        const std::lock_guard<std::mutex> lock(all.mutex);
        const auto found = all.byRobot.find(completeObject(robot));
        if (found == all.byRobot.end()) return nullptr;
        gate = std::move(found->second);
        all.byRobot.erase(found);
    }
    address = gate->address();
    // Without waiting for the calls under way of the objects the robot
    // handed out (a force-control wait may last minutes): they hold their
    // own share of the connection. Refused only beside a lifecycle call
    // of the robot's own callback, which then still runs.
    if (gate->enterAlone(false) != RobotGate::Entry::entered) return nullptr;
    return gate;
}

void endRobotDeletion(const std::shared_ptr<RobotGate>& gate) {
    if (gate) gate->leaveAlone(false);
}

}  // namespace pythonBind
