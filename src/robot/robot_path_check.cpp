// Reachability checks of lines, chains of lines and arcs before they run.
// The controller answers with the joint angles at the target, or why the
// path cannot be run (for a chain, also which target failed).

#include <fmt/ranges.h>

#include "checks/axis_checks.h"
#include "checks/enum_checks.h"
#include "common/json_conversions.h"
#include "errors/refusal.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "robot/robot_api_common.h"
#include "tanduSDK/robot.h"

namespace qorvex {

using namespace internal::error_codes;

namespace {

using internal::makeError;
namespace api = internal::api;

// A value of the request and the name a refusal gives it.
template <class T>
struct Named {
    // Refers to the caller's object without copying it, so a Named must not outlive the call it is
    // built for.
    const T& value;
    const char* field;
};
// Lets Named{start, "start"} deduce T from its first argument. Before C++20 an aggregate needs
// this guide for that.
template <class T>
Named(const T&, const char*) -> Named<T>;

// The overloads of finite() give sendableRequest one spelling for a number, a pose and a list of
// poses.
bool finite(const Named<double>& angle, internal::Refusal& why) { return why.finite(angle.value, angle.field); }

bool finite(const Named<CartesianPosition>& pose, internal::Refusal& why) {
    const CartesianPosition& p = pose.value;
    // The && chain stops at the first part that fails, so `why` keeps the reason of that part.
    // Each part is reported under the name of the whole pose.
    return why.allFinite(p.trans, pose.field) && why.allFinite(p.rpy, pose.field) && why.finite(p.elbow, pose.field) &&
           why.allFinite(p.external, pose.field);
}

bool finite(const Named<std::vector<CartesianPosition>>& poses, internal::Refusal& why) {
    for (const CartesianPosition& p : poses.value) {
        // Wrapping the element in a Named of its own selects the pose overload. A bad pose is
        // reported under the name of the list, without its index.
        if (!finite(Named{p, poses.field}, why)) return false;
    }
    return true;
}

// The start joints are none (the controller chooses the solution at the
// start) or fill the robot's axes, and every number is finite; else `why`
// names the field and the reason.
template <class... Values>
bool sendableRequest(const BaseRobot::Impl& impl, internal::Refusal& why, const std::vector<double>& joints,
                     const Values&... values) {
    const long long axes = impl.info_.joint_num;
    // require(false, ...) is reached only when the joint count does not fit. It records the reason
    // and yields false, which ends the chain: five joints for a 6-axis robot give "5 values for a
    // 6-axis robot". The fold then checks the remaining values in argument order and stops at the
    // first that fails.
    return (internal::guidesAxes(joints.size(), axes) ||
            why.require(false, "start_joint", fmt::format("{} values for a {}-axis robot", joints.size(), axes))) &&
           why.allFinite(joints, "start_joint") && (finite(values, why) && ...);
}

Json::Value startPoint(const CartesianPosition& start, const std::vector<double>& startJoint) {
    Json::Value point = internal::postureToJson(start, false);
    // Of the points in a request only point0 carries joints. They travel inside the pose object,
    // so they are added after the conversion.
    point["near"] = api::numbers(startJoint);
    return point;
}

// The default branch serves the named values without a case of their own. The arc check refuses a
// rot_type that has no name before it calls this.
const char* rotTypeName(MoveCFCommand::RotType type) {
    switch (type) {
        case MoveCFCommand::rotAxis:
            return "rot_axis";
        case MoveCFCommand::fixedAxis:
            return "fixed_axis";
        default:
            return "const_pose";
    }
}

// Sends the check and decodes its reply: the target joints on success; on
// failure `zeros` zeros. `reply` keeps the controller's answer.
std::vector<double> runCheck(const BaseRobot::Impl& impl, const Json::Value& data, std::size_t zeros,
                             Json::Value& reply, std::error_code& ec) {
    impl.command("move.path.check", data, reply, ec);
    // decodeTwoPart needs somewhere to put the controller's text. The text is not used further
    // here.
    std::string message;
    api::decodeTwoPart(reply, ec, message);
    std::vector<double> joints;
    if (!ec) {
        const Json::Value& result = internal::json::member(reply, "data");
        // An object, a null or an integer is an accepted shape of reply. If the decoding above
        // left ec clear and there is no "data" array, the returned joints stay empty, so a caller
        // must allow for an empty vector without an error.
        if (!reply.isObject() && !reply.isNull() && !reply.isIntegral()) {
            ec = makeError(kProtocolMismatch);
        } else if (result.isArray() && !internal::json::doubles(result, joints)) {
            ec = makeError(kProtocolMismatch);
        }
    }
    // Runs last so that it also replaces anything a failed conversion left in `joints`. Callers
    // pass the size of start_joint: six start joints give six zeros, and an empty start gives an
    // empty vector.
    if (ec) joints.assign(zeros, 0.0);
    return joints;
}

}  // namespace

std::vector<double> BaseRobot::checkPath(const CartesianPosition& start, const std::vector<double>& start_joint,
                                         const CartesianPosition& target, std::error_code& ec) {
    internal::Refusal why;
    // Runs before the request is built, so a refused call sends nothing. The zeros returned then
    // have the same shape as those of a failed check.
    if (!sendableRequest(*impl_, why, start_joint, Named{start, "start"}, Named{target, "target"})) {
        impl_->refuse("checkPath", why, kArgumentInvalid, ec);
        return std::vector<double>(start_joint.size(), 0.0);
    }
    Json::Value data(Json::objectValue);
    data["point0"] = startPoint(start, start_joint);
    data["point1"] = internal::postureToJson(target, false);
    Json::Value reply;
    const std::vector<double> result = runCheck(*impl_, data, start_joint.size(), reply, ec);
    // Written for success and failure alike; the printed ec tells them apart.
    impl_->logInfo("checkPath end, start: {}, start_joint: {}, target: {}, ec: ({}), ret: {}", start, start_joint,
                   target, ec, result);
    return result;
}

// Returns the index in `points` of the target that failed, or 0 when none can be named. As 0 also
// comes with a refusal or with an error that names no target, the caller must test ec to recognise
// success.
int BaseRobot::checkPath(const std::vector<double>& start_joint, const std::vector<CartesianPosition>& points,
                         std::vector<double>& target_joint_calculated, std::error_code& ec) {
    internal::Refusal why;
    // The count is tested first, and || stops there on failure. That guarantees points.front() and
    // at least one step in "path" further down.
    if (!why.require(points.size() >= 2, "points",
                     fmt::format("{} given, a chain needs its start and at least one target", points.size())) ||
        !sendableRequest(*impl_, why, start_joint, Named{points, "points"})) {
        impl_->refuse("checkPath", why, kArgumentInvalid, ec);
        // Returns before target_joint_calculated is assigned, so a refused call leaves the
        // caller's vector as it was.
        return 0;
    }
    Json::Value data(Json::objectValue);
    data["point0"] = startPoint(points.front(), start_joint);
    // The reference lets the loop append directly to the array inside `data`.
    Json::Value& path = data["path"] = Json::Value(Json::arrayValue);
    // Starts at 1 because points[0] has already gone into point0.
    for (std::size_t i = 1; i < points.size(); ++i) {
        Json::Value step(Json::objectValue);
        step["point1"] = internal::postureToJson(points[i], false);
        path.append(step);
    }
    Json::Value reply;
    // Overwrites the caller's vector on failure too, then with zeros.
    target_joint_calculated = runCheck(*impl_, data, start_joint.size(), reply, ec);
    if (ec) {
        const Json::Value& index = internal::json::member(internal::json::member(reply, "data"), "index");
        if (index.isIntegral()) {
            // The controller counts the targets of "path"; points[0] is the
            // start. An index naming no target of the request is a reply the
            // library cannot read, not a position to hand on.
            const int target = index.isInt() ? index.asInt() : -1;
            // With four points "path" holds three targets, so 0 to 2 are accepted and 3 is
            // refused. An integer too large for int was turned into -1 above and is refused here
            // as well.
            if (target < 0 || static_cast<std::size_t>(target) >= points.size() - 1) {
                // Replaces the controller's own error. Control then falls through to the common
                // log line and the return of 0.
                ec = makeError(kProtocolMismatch);
            } else {
                // Shifts from counting targets to indexing `points`: index 1 from the controller
                // is returned as 2, which is points[2]. The result is therefore at least 1 and
                // cannot be confused with 0.
                const int failing = target + 1;
                impl_->logError(
                    "checkPath end, start_joint: {}, targets: {}, target_joint_calculated: {}, ec: ({}), ret:{}",
                    start_joint, points, target_joint_calculated, ec, failing);
                return failing;
            }
        }
    }
    impl_->logInfo("checkPath end, start_joint: {}, targets: {}, target_joint_calculated: {}, ec: ({})", start_joint,
                   points, target_joint_calculated, ec);
    return 0;
}

std::vector<double> BaseRobot::checkPath(const CartesianPosition& start, const std::vector<double>& start_joint,
                                         const CartesianPosition& aux, const CartesianPosition& target,
                                         std::error_code& ec, double angle, MoveCFCommand::RotType rot_type) {
    internal::Refusal why;
    // rot_type is checked even when the angle is 0 and it will not be sent, so a value without a
    // name is refused in either case.
    if (!sendableRequest(*impl_, why, start_joint, Named{start, "start"}, Named{aux, "aux"}, Named{target, "target"},
                         Named{angle, "angle"}) ||
        !why.require(internal::namedValue(rot_type), "rot_type",
                     fmt::format("{} names no rotation", static_cast<int>(rot_type)))) {
        impl_->refuse("checkPath", why, kArgumentInvalid, ec);
        return std::vector<double>(start_joint.size(), 0.0);
    }
    Json::Value data(Json::objectValue);
    data["point0"] = startPoint(start, start_joint);
    data["point1"] = internal::postureToJson(aux, false);
    data["point2"] = internal::postureToJson(target, false);
    // An angle of exactly 0 leaves "circle" out of the request altogether, and rot_type with it.
    // Any other finite value, negative ones included, sends both.
    if (angle != 0.0) {
        data["circle"]["angle"] = angle;
        data["circle"]["rot_type"] = rotTypeName(rot_type);
    }
    Json::Value reply;
    const std::vector<double> result = runCheck(*impl_, data, start_joint.size(), reply, ec);
    impl_->logInfo(
        "checkPath end, start: {}, start_joint: {}, aux: {}, target: {}, angle: {}, rot_type: {}, ec: ({}), ret: {}",
        start, start_joint, aux, target, angle, rot_type, ec, result);
    return result;
}

}  // namespace qorvex
