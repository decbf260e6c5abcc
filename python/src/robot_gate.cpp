#include "robot_gate.h"

#include <mutex>
#include <unordered_map>

namespace pythonBind {

namespace {

// Keyed by the robot's complete object, which every view of it (BaseRobot,
// a template, a cobot class) leads to. Entries are never moved: a call holds
// the reference to its gate while it runs.
struct Gates {
    std::mutex mutex;
    std::unordered_map<const void*, std::unique_ptr<std::shared_mutex>> byRobot;
};

Gates& gates() {
    static Gates instance;
    return instance;
}

}  // namespace

std::shared_mutex& robotGate(const qorvex::BaseRobot& robot) {
    Gates& all = gates();
    const std::lock_guard<std::mutex> lock(all.mutex);
    std::unique_ptr<std::shared_mutex>& gate = all.byRobot[dynamic_cast<const void*>(&robot)];
    if (!gate) gate = std::make_unique<std::shared_mutex>();
    return *gate;
}

void forgetRobotGate(const qorvex::BaseRobot& robot) {
    Gates& all = gates();
    const std::lock_guard<std::mutex> lock(all.mutex);
    all.byRobot.erase(dynamic_cast<const void*>(&robot));
}

}  // namespace pythonBind
