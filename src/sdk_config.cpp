/*
 * Parses the JSON settings file in the process's working directory into `root`; outcomes short of
 * parsing come back as a status, while malformed JSON throws.
 */
#include "sdk_config.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <json/json.h>

#include "logger.h"

namespace qorvex::internal {

SdkConfigStatus readSdkConfig(Json::Value& root) {
    char buffer[256];
    // A path that does not fit in 256 bytes with its terminator fails here too.
    if (::getcwd(buffer, sizeof buffer) == nullptr) return SdkConfigStatus::noWorkingDirectory;
    const std::string path = std::string(buffer) + "/tandusdk_config.json";
    if (!file_exists(path)) return SdkConfigStatus::absent;
    std::ifstream file(path);
    if (!file) return SdkConfigStatus::unreadable;
    std::stringstream text;
    text << file.rdbuf();
    Json::Reader reader;
    if (!reader.parse(text.str(), root, false)) throw Json::RuntimeError(reader.getFormattedErrorMessages());
    return SdkConfigStatus::read;
}

}  // namespace qorvex::internal
