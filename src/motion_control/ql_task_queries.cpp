// The tools and work objects of the robot-language project the controller
// has loaded.

#include <array>
#include <exception>

#include "common/json_conversions.h"
#include "motion_control/ql_task.h"
#include "network/xservice.h"
#include "reply/error_codes.h"
#include "reply/reply_code.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

using namespace internal::error_codes;

using QlTask = MotionControl<MotionControlMode::NrtQLTask>;
using internal::makeError;

namespace {

std::array<double, 3> firstThree(const Json::Value& value) {
    std::array<double, 3> out{};
    internal::jsonToDoubles(value, out.begin(), 3);
    return out;
}

// One entry as the controller lists it; throws Json::LogicError for members
// of a type that is no number or bool where one is expected, and for a
// boolean among the frame's or the load's coordinates.
WorkToolInfo readEntry(const std::string& name, const Json::Value& entry) {
    const Json::Value& load = entry["load"];
    const Json::Value& coord = entry["coord"];
    std::array<double, 6> frame{};
    if (internal::jsonToDoubles(coord["trans"], frame.begin(), 3) == 0) {
        internal::jsonToDoubles(coord["rot"], frame.begin() + 3, 3);
    }
    return WorkToolInfo(name, entry["held"].asBool(), Frame(frame),
                        Load(load["mass"].asDouble(), firstThree(load["cog"]), firstThree(load["inertia"])));
}

}  // namespace

QlTask::MotionControl(std::shared_ptr<XService> service) : BaseMotionControl(std::move(service)) {}

QlTask::~MotionControl() = default;

std::vector<WorkToolInfo> QlTask::getToolWobjInfo(std::string&& kind, std::error_code& ec) const {
    Json::Value reply;
    _service().get("project." + kind + ".info", reply, ec);
    if (ec) return {};
    if (reply.isInt()) {
        internal::applyReplyCode(reply, ec, kSuccess);
        return {};
    }
    // Anything but an integer code or the listing is a reply the library
    // cannot read.
    const Json::Value* listing = reply.isObject() ? reply.find(kind.data(), kind.data() + kind.size()) : nullptr;
    if (!listing || !listing->isObject()) {
        ec = makeError(kResponseUnresolved);
        return {};
    }
    std::vector<WorkToolInfo> infos;
    try {
        for (const auto& name : listing->getMemberNames()) {
            const Json::Value& entry = (*listing)[name];
            if (!entry.isObject()) throw Json::LogicError("entry is not an object");
            infos.push_back(readEntry(name, entry));
        }
    } catch (const std::exception&) {
        ec = makeError(kResponseUnresolved);
        return {};
    }
    return infos;
}

std::vector<WorkToolInfo> QlTask::getToolsInfo(std::error_code& ec) { return getToolWobjInfo("tool", ec); }

std::vector<WorkToolInfo> QlTask::getWobjsInfo(std::error_code& ec) { return getToolWobjInfo("wobj", ec); }

}  // namespace qorvex
