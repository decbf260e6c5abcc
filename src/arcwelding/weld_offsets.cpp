// Weld offsets: the controller applies measured or planned offsets to taught
// points and answers the corrected points.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "arcwelding/base_welding_impl.h"
#include "logging/formatters.h"
#include "reply/error_codes.h"
#include "reply/json_read.h"
#include "tanduSDK/error_code.h"

namespace qorvex {

namespace {

using namespace internal::error_codes;
using internal::makeError;
using internal::weld::codeIn;
using internal::weld::frameFromJson;
using internal::weld::frameJson;
using internal::weld::isNumber;
using internal::weld::replyInteger;
namespace json = internal::json;

constexpr const char* kCalcOffset = "utils.calc.offset";
// "adjacent points": how the controller's refusal of an offset is reported.
constexpr int kAdjacentPoints = -50003;

// The point and its offset travel side by side and are not added up here; the sum is the
// controller's work.
Json::Value pointWithOffset(const Frame& point, const Frame& offset) {
    Json::Value out(Json::objectValue);
    out["point"] = frameJson(point);
    out["offset"] = frameJson(offset);
    return out;
}

// The points of one offset calculation; aux is null for the forms without one.
struct OffsetPoints {
    // The frames without const are both input and output: calcOffsets sends them and then
    // overwrites them with the corrected points. The struct only refers to the caller's objects,
    // so it must not outlive the call it is built for.
    Frame& start;
    const Frame& startOffset;
    Frame& target;
    const Frame& targetOffset;
    // aux and auxOffset are set together or are both null. calcOffsets tests aux alone and then
    // dereferences both.
    Frame* aux;
    const Frame* auxOffset;
};

// Does the work of all four calcWeldOffset forms. The caller's points are written only after every
// check on the reply has passed, so an error found on the way leaves them as they were taught.
void calcOffsets(BaseWelding::Impl& impl, const OffsetPoints& points, bool calculatedZ, std::error_code& ec) {
    Json::Value body(Json::objectValue);
    body["start"] = pointWithOffset(points.start, points.startOffset);
    body["target"] = pointWithOffset(points.target, points.targetOffset);
    if (points.aux) body["aux"] = pointWithOffset(*points.aux, *points.auxOffset);
    // The member is sent only when it is true; for the plain forms it is absent, not false.
    if (calculatedZ) body["calculated_z"] = true;

    const Json::Value reply = impl.command(kCalcOffset, body, ec);
    if (ec) return;
    // A bare number carries a code and no points, so the call ends here whatever codeIn makes of
    // it.
    if (isNumber(reply)) {
        ec = codeIn(reply);
        return;
    }
    // The mere presence of "error" decides: its content is not read, and every such refusal
    // becomes kAdjacentPoints. transformOffsetByTeaching, in contrast, decodes the member.
    if (json::find(reply, "error")) {
        ec = makeError(kAdjacentPoints);
        return;
    }
    const Json::Value* data = json::find(reply, "data");
    if (!data || !data->isObject()) {
        ec = makeError(kResponseUnresolved);
        return;
    }
    // From here on the caller's frames are replaced. start and target are assigned without asking
    // whether the answer names them; only aux is looked up first.
    points.start = frameFromJson(json::member(*data, "start"));
    points.target = frameFromJson(json::member(*data, "target"));
    // The aux point is answered under its own name; without one the
    // caller's point stays as it was.
    if (points.aux) {
        if (const Json::Value* aux = json::find(*data, "aux")) *points.aux = frameFromJson(*aux);
    }
}

// The first three numbers of an array of more than two; false otherwise.
bool readResult(const Json::Value& value, std::array<double, 3>& out) {
    // Further entries are ignored: [1, 2, 3, 4] gives {1, 2, 3}, while [1, 2] is turned down.
    if (!value.isArray() || value.size() < 3) return false;
    // The numbers are gathered in a local array so that a bad entry, even the third, leaves out
    // exactly as the caller had it instead of partly overwritten.
    std::array<double, 3> read{};
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        const auto number = json::toDouble(value[i]);
        if (!number) return false;
        read[i] = *number;
    }
    out = read;
    return true;
}

// {"trans": [x, y, z], "rot": [rx, ry, rz], "x_end": x_end} from
// {x, x_end, y, z, rx, ry, rz}.
Json::Value multiOffsetJson(const std::array<double, 7>& offset) {
    // The second entry is x_end and sits between x and y, so the indices for trans skip it: {1, 2,
    // 3, 4, 5, 6, 7} gives trans [1, 3, 4], rot [5, 6, 7] and x_end 2.
    Json::Value out(Json::objectValue);
    for (double value : {offset[0], offset[2], offset[3]}) out["trans"].append(value);
    for (double value : {offset[4], offset[5], offset[6]}) out["rot"].append(value);
    out["x_end"] = offset[1];
    return out;
}

// Starting from an array value makes an empty list go out as [] and not as null.
Json::Value framesJson(const std::vector<Frame>& frames) {
    Json::Value out(Json::arrayValue);
    for (const auto& frame : frames) out.append(frameJson(frame));
    return out;
}

// Written to the robot's log only, without the connection id.
void logMulti(const BaseWelding::Impl& impl, spdlog::level::level_enum level, const std::vector<Frame>& points,
              int index, const std::error_code& ec, const std::string& message) noexcept {
    try {
        if (auto logger = impl.service()->logger_.load()) {
            logger->log(level, fmt::format("calcWeldOffset_Multi points [{}], idx {} ({}{})", fmt::join(points, ", "),
                                           index, ec, message));
        }
    } catch (...) {
        // A line that cannot be made is dropped: logging never fails an operation.
    }
}

}  // namespace

void BaseWelding::calcWeldOffset(Frame& start, const Frame& startOffset, Frame& target, const Frame& targetOffset,
                                 std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    // The four public forms differ only in the last two pointers and the flag: null pointers leave
    // "aux" out of the request, and the flag adds "calculated_z".
    calcOffsets(*impl, {start, startOffset, target, targetOffset, nullptr, nullptr}, false, ec);
}

void BaseWelding::calcWeldOffset(Frame& start, const Frame& startOffset, Frame& target, const Frame& targetOffset,
                                 Frame& aux, const Frame& auxOffset, std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    calcOffsets(*impl, {start, startOffset, target, targetOffset, &aux, &auxOffset}, false, ec);
}

void BaseWelding::calcWeldOffsetCalculatedZ(Frame& start, const Frame& startOffset, Frame& target,
                                            const Frame& targetOffset, std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    calcOffsets(*impl, {start, startOffset, target, targetOffset, nullptr, nullptr}, true, ec);
}

void BaseWelding::calcWeldOffsetCalculatedZ(Frame& start, const Frame& startOffset, Frame& target,
                                            const Frame& targetOffset, Frame& aux, const Frame& auxOffset,
                                            std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    calcOffsets(*impl, {start, startOffset, target, targetOffset, &aux, &auxOffset}, true, ec);
}

void BaseWelding::transformOffsetByTeaching(const Frame& start, const Frame& target, const Frame& teachPoint1,
                                            double teachOffset1, const Frame& teachPoint2, double teachOffset2,
                                            std::array<double, 3>& startResult, std::array<double, 3>& targetResult,
                                            std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return;
    Json::Value body(Json::objectValue);
    body["start"] = frameJson(start);
    body["target"] = frameJson(target);
    // The pairs hold pointers so that the frames are not copied into the list. The order matters:
    // the first teaching point becomes entry 0 of "teach_point" and the second entry 1.
    for (const auto& [point, offset] : {std::pair(&teachPoint1, teachOffset1), std::pair(&teachPoint2, teachOffset2)}) {
        Json::Value taught(Json::objectValue);
        taught["point"] = frameJson(*point);
        taught["offset"] = offset;
        body["teach_point"].append(taught);
    }

    const Json::Value reply = impl->command("utils.transform_offset", body, ec);
    if (ec) return;
    if (isNumber(reply)) {
        ec = codeIn(reply);
        return;
    }
    if (const Json::Value* error = json::find(reply, "error")) {
        // Unlike a bare number, an "error" member ends the call only when codeIn turns it into an
        // error; otherwise the results are still read.
        ec = codeIn(*error);
        if (ec) return;
    }
    const Json::Value& data = json::member(reply, "data");
    // The two results are read independently of each other, and each array is written only when
    // three numbers could be read for it.
    readResult(json::member(data, "start"), startResult);
    readResult(json::member(data, "target"), targetResult);
}

// Returns one list of frames for each path in the answer. index is written only when the reply
// leads to an error; a refused argument, an answer without points and a success all leave the
// caller's value in place.
std::vector<std::vector<Frame>> BaseWelding::calcWeldOffset_Multi(const std::vector<Frame>& pathPoints,
                                                                  const std::vector<Frame>& teachPoints,
                                                                  const std::vector<std::array<double, 7>>& offsets,
                                                                  int& index, std::error_code& ec) noexcept {
    auto* impl = Impl::ready(impl_, ec);
    if (!impl) return {};
    // The first requirement that fails stops the test, so the refusal names one argument. With 4
    // path points either 0 or 3 teaching points pass, one for each stretch between neighbours.
    // Adding 1 to the teaching count avoids subtracting from an unsigned size.
    internal::Refusal why;
    if (!why.require(pathPoints.size() >= 2, "pathPoints",
                     fmt::format("{} given, at least 2 needed", pathPoints.size())) ||
        !why.require(teachPoints.empty() || teachPoints.size() + 1 == pathPoints.size(), "teachPoints",
                     fmt::format("{} given for {} path points: none or one fewer than the path points",
                                 teachPoints.size(), pathPoints.size()))) {
        impl->refuse("calcWeldOffset_Multi", why, kArgumentInvalid, ec);
        return {};
    }
    Json::Value body(Json::objectValue);
    body["path"] = framesJson(pathPoints);
    // Without teaching points the member is left out altogether, whereas "offsets" below is
    // present even when the list is empty.
    if (!teachPoints.empty()) body["teach_points"] = framesJson(teachPoints);
    Json::Value& offsetList = body["offsets"] = Json::Value(Json::arrayValue);
    for (const auto& offset : offsets) offsetList.append(multiOffsetJson(offset));

    const Json::Value reply = impl->command("utils.calc.offset.multi", body, ec);
    // Taken before ec is examined because the error branch below looks in it for "index". It may
    // refer into reply, so reply has to stay alive as long as data is used.
    const Json::Value& data = json::member(reply, "data");
    std::string message;
    if (!ec) {
        if (isNumber(reply)) {
            // A positive number is the controller's "done".
            const auto code = replyInteger(reply);
            // A reply of 1 leaves ec clear here, but a bare number brings no offset_points, so the
            // call still ends with kResponseUnresolved further down. Zero, a negative number or
            // one that replyInteger cannot read goes through codeIn.
            if (!code || *code <= 0) ec = codeIn(reply);
        } else if (reply.isObject()) {
            if (const Json::Value* error = json::find(reply, "error")) ec = codeIn(*error);
            // The text is either "data" itself or its "msg". It is used for the log line only; the
            // caller gets just the code in ec.
            if (data.isString()) {
                message = data.asString();
            } else if (const Json::Value& msg = json::member(data, "msg"); msg.isString()) {
                message = msg.asString();
            }
        }
    }
    if (ec) {
        // On an error the controller may name the point at fault. index becomes -1 when it names
        // none or when the value cannot be read as an integer, so a caller can tell "unknown" from
        // point 0.
        const auto named = json::find(data, "index") ? replyInteger(json::member(data, "index")) : std::nullopt;
        index = named.value_or(-1);
        logMulti(*impl, spdlog::level::err, pathPoints, index, ec, message);
        return {};
    }
    const Json::Value& offsetPoints = json::member(data, "offset_points");
    // Reached with ec clear, so an answer without the list has to be turned into an error here;
    // otherwise the caller would take the empty return for a success.
    if (!offsetPoints.isArray()) {
        ec = makeError(kResponseUnresolved);
        logMulti(*impl, spdlog::level::err, pathPoints, index, ec, message);
        return {};
    }
    std::vector<std::vector<Frame>> paths;
    for (const Json::Value& path : offsetPoints) {
        // The first entry that is no list ends the answer.
        if (!path.isArray()) break;
        // The reference into paths is good only until the next emplace_back, which may move the
        // elements. It is fetched anew for each path and not kept beyond the round.
        std::vector<Frame>& frames = paths.emplace_back();
        frames.reserve(path.size());
        for (const Json::Value& frame : path) frames.push_back(frameFromJson(frame));
    }
    logMulti(*impl, spdlog::level::info, pathPoints, index, ec, message);
    return paths;
}

}  // namespace qorvex
