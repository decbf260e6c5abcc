// Keys of the real-time UDP side: which fields the state packets carry,
// where they go, when they flow, and which fields commands carry.

#include "sim/server/sim_controller.h"
#include "sim/server/udp_sim.h"
#include "sim/subsystems/subsystems.h"

namespace tandu::sim {
namespace {

// An item that is not text becomes an empty string instead of being dropped, so the other names
// keep their positions: ["a", 1, "b"] gives "a", "", "b".
std::vector<std::string> stringsOf(const Json::Value& array) {
    std::vector<std::string> names;
    for (const auto& item : array) names.push_back(item.isString() ? item.asString() : std::string());
    return names;
}

}  // namespace

void installUdpHandlers(SimController& sim) {
    sim.handle("eci.fields.out", [](HandlerContext& context) {
        if (!context.param.isArray()) return Json::Value(-1);
        auto& udp = context.sim.extension<UdpSim>();
        // The UDP side decides whether the fields are acceptable, and its refusal becomes -1.
        return Json::Value(udp.setOutputFields(stringsOf(context.param)) ? 0 : -1);
    });
    sim.handle("eci.fields.in", [](HandlerContext& context) {
        if (!context.param.isArray()) return Json::Value(-1);
        context.sim.extension<UdpSim>().change([&](UdpValues& v) { v.commandFields = stringsOf(context.param); });
        return Json::Value(0);
    });
    sim.handle("eci.ip", [](HandlerContext& context) {
        if (!context.param.isString()) return Json::Value(-1);
        // Replaces an address that "eci.port" filled in from the connection, so the two keys may
        // come in either order.
        context.sim.extension<UdpSim>().change([&](UdpValues& v) { v.clientAddress = context.param.asString(); });
        return Json::Value(0);
    });
    // A get reports the controller's ports; a set announces the client's.
    sim.handle("eci.port", [](HandlerContext& context) {
        if (context.request.verb == "g") {
            Json::Value ports(Json::objectValue);
            ports["rt"] = context.sim.options().rtPort;
            ports["broadcast"] = context.sim.options().broadcastPort;
            return ports;
        }
        const Json::Value& param = context.param;
        if (!param.isObject()) return Json::Value(-1);
        auto& udp = context.sim.extension<UdpSim>();
        // Both ports are checked before either is stored: broadcast_in 5000 with rt_in 0 answers
        // -1 and leaves both as they were. The range 1 to 65535 also makes the narrowing casts
        // below lossless.
        for (const char* member : {"broadcast_in", "rt_in"}) {
            if (!param.isMember(member)) continue;
            const Json::Value& port = param[member];
            if (!port.isIntegral() || port.asInt64() <= 0 || port.asInt64() > 65535) return Json::Value(-1);
        }
        udp.change([&](UdpValues& v) {
            // Without "eci.ip" the client is where its command connection comes from.
            if (v.clientAddress.empty()) v.clientAddress = context.peer.address().to_string();
            // A port that the request leaves out keeps its earlier value.
            if (param.isMember("broadcast_in"))
                v.statePort = static_cast<unsigned short>(param["broadcast_in"].asInt());
            if (param.isMember("rt_in")) v.commandPort = static_cast<unsigned short>(param["rt_in"].asInt());
        });
        return Json::Value(0);
    });
    sim.handle("eci.pub.start", [](HandlerContext& context) {
        if (!context.param.isIntegral()) return Json::Value(-1);
        // The parameter is the interval in whole milliseconds. Whether it can be used is left to
        // startPublishing, whose refusal answers -1.
        const auto interval = std::chrono::milliseconds(context.param.asInt64());
        return Json::Value(context.sim.extension<UdpSim>().startPublishing(interval) ? 0 : -1);
    });
    sim.handle("eci.pub.stop", [](HandlerContext& context) {
        // Ignores the parameter and answers 0 whether or not publishing was running.
        context.sim.extension<UdpSim>().stopPublishing();
        return Json::Value(0);
    });
}

}  // namespace tandu::sim
