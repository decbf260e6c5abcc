#include "robot_gate.h"

#include <unordered_map>

namespace pythonBind {

namespace {

// Keyed by the robot's complete object, which every view of it (BaseRobot,
// a template, a cobot class) leads to.
struct Gates {
    std::mutex mutex;
    std::unordered_map<const void*, std::shared_ptr<RobotGate>> byRobot;
};

Gates& gates() {
    static Gates instance;
    return instance;
}

}  // namespace

void RobotGate::enterShared() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (alone_ && deliveries_ == 0) {
        ++waiting_;
        changed_.wait(lock, [this] { return !alone_ || deliveries_ > 0; });
        --waiting_;
    }
    ++shared_;
}

void RobotGate::leaveShared() {
    std::lock_guard<std::mutex> lock(mutex_);
    --shared_;
    if (shared_ == 0 && waiting_ > 0) changed_.notify_all();
}

void RobotGate::enterAlone() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.wait(lock, [this] { return !alone_ && shared_ == 0; });
    --waiting_;
    alone_ = true;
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

std::shared_ptr<RobotGate> robotGate(const qorvex::BaseRobot& robot) {
    Gates& all = gates();
    const std::lock_guard<std::mutex> lock(all.mutex);
    std::shared_ptr<RobotGate>& gate = all.byRobot[dynamic_cast<const void*>(&robot)];
    if (!gate) gate = std::make_shared<RobotGate>();
    return gate;
}

std::string forgetRobotGate(const qorvex::BaseRobot& robot) {
    Gates& all = gates();
    const std::lock_guard<std::mutex> lock(all.mutex);
    const auto found = all.byRobot.find(dynamic_cast<const void*>(&robot));
    if (found == all.byRobot.end()) return {};
    std::string address = found->second->address();
    all.byRobot.erase(found);
    return address;
}

}  // namespace pythonBind
