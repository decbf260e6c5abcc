/*
 * Fetches the controller's sampled path and turns the JSON answer into rows of doubles. The
 * request function sends the percentage, and only an exchange that succeeded is passed on to the
 * decoder. Decoding is all or nothing: one malformed row or value discards the points read so far
 * and leaves just the error in ec.
 */
#include "motion_control/sample_path.h"

#include <cmath>

#include "motion_control/motion_support.h"
#include "reply/error_codes.h"
#include "reply/reply_code.h"
#include "tanduSDK/error_code.h"

namespace qorvex::internal::motion {

std::vector<std::vector<double>> decodeSampleResult(const Json::Value& answer, std::error_code& ec) {
    ec = makeError(kSuccess);
    if (answer.isInt()) {
        applyReplyCode(answer, ec, kResponseUnresolved, PositiveReply::isCode, kMoveEmptyCache);
        return {};
    }
    // Indexing a JSON value that is no object can throw, so each level falls back to the shared
    // null; the one array test below then catches a wrong shape at either level.
    const Json::Value& data = answer.isObject() ? answer["data"] : Json::Value::nullSingleton();
    const Json::Value& points = data.isObject() ? data["points"] : Json::Value::nullSingleton();
    if (!points.isArray()) {
        ec = makeError(kResponseUnresolved);
        return {};
    }
    std::vector<std::vector<double>> result;
    result.reserve(points.size());
    for (const Json::Value& point : points) {
        if (!point.isArray()) {
            ec = makeError(kResponseUnresolved);
            return {};
        }
        // Rows keep their own lengths; nothing here requires them to match.
        std::vector<double>& values = result.emplace_back();
        values.reserve(point.size());
        for (const Json::Value& value : point) {
            // Booleans convert to numbers in the JSON library; they are no coordinates.
            if (!value.isNumeric() || value.isBool()) {
                ec = makeError(kResponseUnresolved);
                return {};
            }
            values.push_back(value.asDouble());
        }
    }
    return result;
}

std::vector<std::vector<double>> sampleResult(XService& service, double percent, std::error_code& ec) {
    Json::Value parameters(Json::objectValue);
    parameters["percent"] = percent;
    Json::Value answer;
    service.command("move.get_sample_result", parameters, answer, ec, service.timeouts().request);
    // The decoder begins by clearing ec, so going on after a failed exchange would lose the real
    // cause.
    if (ec) return {};
    return decodeSampleResult(answer, ec);
}

}  // namespace qorvex::internal::motion
