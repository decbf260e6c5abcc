/*
 * Finds, reads and parses the configuration file from the working directory, reporting by status
 * why nothing was read and by exception that the text is not JSON.
 */
#include "common/sdk_config.h"

#include <fstream>
#include <sstream>
#include <string>

#include <json/json.h>

#include "logging/logger.h"
#include "platform/file_names.h"

namespace qorvex::internal {

SdkConfigStatus readSdkConfig(Json::Value& root) {
    const std::string path = workingDirectoryFile("tandusdk_config.json");
    if (path.empty()) return SdkConfigStatus::noWorkingDirectory;
    // Tested before opening, so that a missing file and one that cannot be opened get different
    // statuses.
    if (!file_exists(path)) return SdkConfigStatus::absent;
    std::ifstream file(filePath(path));
    if (!file) return SdkConfigStatus::unreadable;
    std::stringstream text;
    text << file.rdbuf();
    Json::Reader reader;
    // The last argument tells the parser not to keep comments.
    if (!reader.parse(text.str(), root, false)) {
        throw Json::RuntimeError(path + ": " + reader.getFormattedErrorMessages());
    }
    return SdkConfigStatus::read;
}

}  // namespace qorvex::internal
