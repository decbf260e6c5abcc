/*
 * Turns a two-part reply into a code and message, builds a frame's JSON and cuts a path down to
 * its file name.
 */
#include "robot/robot_api_common.h"

#include "common/json_conversions.h"
#include "platform/file_names.h"

namespace qorvex::internal::api {

void decodeTwoPart(const Json::Value& reply, std::error_code& ec, std::string& message) {
    // A failed request keeps its own code; the reply is not decoded over it.
    if (ec) return;
    try {
        process_imol_result(reply, ec, message);
    } catch (const Json::Exception&) {
        ec = makeError(kProtocolMismatch);
    }
}

Json::Value frameTransRot(const Frame& frame) {
    Json::Value out(Json::objectValue);
    out["trans"] = numbers(frame.trans);
    out["rot"] = numbers(frame.rpy);
    return out;
}

std::string getFileName(const std::string& path) { return fileNameOfPath(pathOfFileName(path).filename()); }

}  // namespace qorvex::internal::api
