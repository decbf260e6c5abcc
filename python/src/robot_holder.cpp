/*
 * Runs robot deletions on threads counted under the controller's address, where connecting calls
 * and the interpreter's exit wait for them, and passes each robot's address to its gate.
 */
#include "robot_holder.h"

#include "call_interruption.h"
#include "lifetime/ends_elsewhere.h"
#include "robot_gate.h"

namespace pythonBind {

namespace {

qorvex::internal::EndsElsewhere& endsElsewhere() { return qorvex::internal::EndsElsewhere::process(); }

}  // namespace

void deleteOnOwnThread(void (*deleteRobot)(void*), void* robot, const std::string& address,
                       std::shared_ptr<RobotGate> gate) {
    try {
        endsElsewhere().start(address, [deleteRobot, robot, gate] {
            deleteRobot(robot);
            // Ends the gate's hold only after the delete has returned, so handed-out objects make
            // no changing call beside it.
            endRobotDeletion(gate);
        });
    } catch (...) {
        // If start throws, the lambda never runs, so the hold must end here or changing calls
        // would stay refused.
        endRobotDeletion(gate);
        throw;
    }
}

void waitForDeletionsTo(const std::string& address) {
    if (!qorvex::internal::LifecycleRule::mayAwaitEndsElsewhere(deliveringEvent())) return;
    if (!awaitUnlessInterrupted([&](auto deadline) { return endsElsewhere().awaitKey(address, deadline); })) {
        throw CallInterrupted();
    }
}

bool waitForDeletionsOnOwnThreads() {
    return awaitUnlessInterrupted([](auto deadline) { return endsElsewhere().awaitAll(deadline); });
}

void makeRobotGate(const qorvex::BaseRobot& robot) { static_cast<void>(robotGate(robot)); }

void rememberAddress(const qorvex::BaseRobot& robot, const std::string& remoteIP) {
    robotGate(robot)->setAddress(remoteIP);
}

}  // namespace pythonBind
