// Keys every robot connection asks: its identity and its real-time ports.

#include "sim/server/sim_controller.h"
#include "sim/subsystems/subsystems.h"

namespace tandu::sim {

void installRobotHandlers(SimController& sim) {
    sim.handle("sys.info", [](HandlerContext& context) {
        const RobotIdentity& identity = context.sim.options().identity;
        Json::Value info(Json::objectValue);
        info["id"] = identity.id;
        info["mac"] = identity.mac;
        info["version"] = identity.version;
        info["type"] = identity.type;
        info["joint_num"] = identity.jointNum;
        if (!identity.workType.empty()) {
            info["work_type"] = identity.workType;
        }
        return info;
    });
    // A get reports the controller's ports; a set announces the client's
    // ({"broadcast_in": port} or {"rt_in": port}) and is accepted.
    sim.handle("eci.port", [](HandlerContext& context) {
        if (context.request.verb != "g") {
            return Json::Value(0);
        }
        Json::Value ports(Json::objectValue);
        ports["rt"] = context.sim.options().rtPort;
        ports["broadcast"] = context.sim.options().broadcastPort;
        return ports;
    });
}

}  // namespace tandu::sim
