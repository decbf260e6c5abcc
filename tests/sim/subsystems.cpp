/*
 * Installs the channel handlers, then the robot handlers, on one simulated controller.
 */
#include "sim/subsystems.h"

namespace tandu::sim {

void installSubsystems(SimController& sim) {
    installChannelHandlers(sim);
    installRobotHandlers(sim);
}

}  // namespace tandu::sim
