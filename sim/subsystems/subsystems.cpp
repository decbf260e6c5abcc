/*
 * Registers the handlers of a controller's subsystems in a fixed order: UDP follows the robot
 * connection to take over "eci.port", and the robot classes follow the robot API to wrap its
 * "device.io".
 */
#include "sim/subsystems/subsystems.h"

namespace tandu::sim {

void installSubsystems(SimController& sim) {
    installChannelHandlers(sim);
    installRobotHandlers(sim);
    installUdpHandlers(sim);
    installMotionHandlers(sim);
    installMotionSampleHandlers(sim);
    installRobotStateHandlers(sim);
    installRobotApiHandlers(sim);
    installRobotClassHandlers(sim);
    installPathRecordingHandlers(sim);
    installForceControlHandlers(sim);
    installRtControlHandlers(sim);
    installModelHandlers(sim);
    installArcWeldingHandlers(sim);
    installBaseWeldingHandlers(sim);
}

}  // namespace tandu::sim
