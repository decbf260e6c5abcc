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

// The passages this thread holds: more than none only inside a call, where an
// event delivered within it made another.
thread_local int passagesHeld = 0;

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

void RobotGate::changed() {
    if (waiting_ > 0) changed_.notify_all();
}

RobotGate::Entry RobotGate::enterShared(bool reading, CallingThread thread) {
    std::unique_lock<std::mutex> lock(mutex_);
    GateRule::Step step = rule_.ordinary(reading, thread);
    if (step == GateRule::Step::wait) {
        ++waiting_;
        const bool waited = waitUnlessInterrupted(
            changed_, lock, [&] { return (step = rule_.ordinary(reading, thread)) != GateRule::Step::wait; });
        --waiting_;
        if (!waited) return Entry::interrupted;
    }
    if (step == GateRule::Step::refuse) return Entry::refused;
    rule_.ordinaryEnters();
    return Entry::entered;
}

void RobotGate::leaveShared() {
    std::lock_guard<std::mutex> lock(mutex_);
    rule_.ordinaryLeaves();
    changed();
}

RobotGate::Entry RobotGate::enterAlone(CallingThread thread) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!rule_.lifecycleArrives(thread)) return Entry::refused;
    // Under way from here: calls arriving now wait or are refused.
    if (!rule_.lifecycleMayRun()) {
        ++waiting_;
        const bool waited = waitUnlessInterrupted(changed_, lock, [this] { return rule_.lifecycleMayRun(); });
        --waiting_;
        if (!waited) {
            rule_.lifecycleGivesUp();
            // Calls held back for this one may go on.
            changed();
            return Entry::interrupted;
        }
    }
    rule_.lifecycleRuns();
    return Entry::entered;
}

bool RobotGate::enterForDeletion() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rule_.deletionBegins();
}

void RobotGate::leaveAlone() {
    std::lock_guard<std::mutex> lock(mutex_);
    rule_.lifecycleEnds();
    changed();
}

void RobotGate::deliveryBegins() {
    std::lock_guard<std::mutex> lock(mutex_);
    rule_.deliveryBegins();
    // Reading calls waiting for a lifecycle call are refused now.
    changed();
}

void RobotGate::deliveryEnds() {
    std::lock_guard<std::mutex> lock(mutex_);
    rule_.deliveryEnds();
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

RobotCall::RobotCall(std::shared_ptr<RobotGate> gate, Kind kind) : kind_(kind) {
    // Before anything that takes a lock: in the child of a fork the gate's
    // mutex may have been held by a thread of the parent.
    if (gate->madeInAnotherProcess()) throw MadeInAnotherProcess();
    const CallingThread thread{deliveringEvent(), passagesHeld > 0};
    const RobotGate::Entry entry =
        kind_ == lifecycle ? gate->enterAlone(thread) : gate->enterShared(kind_ == reading, thread);
    switch (entry) {
        case RobotGate::Entry::entered:
            gate_ = std::move(gate);
            ++passagesHeld;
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
    --passagesHeld;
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
    // own share of the connection. A lifecycle call of the robot holds the
    // robot, so none is under way here; were one, the deletion would go on
    // without the gate.
    if (!gate->enterForDeletion()) return nullptr;
    return gate;
}

void endRobotDeletion(const std::shared_ptr<RobotGate>& gate) {
    if (gate) gate->leaveAlone();
}

}  // namespace pythonBind
