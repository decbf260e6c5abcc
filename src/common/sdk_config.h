#pragma once

// tandusdk_config.json in the working directory, read by whoever needs one of
// its settings ("language", "rt").

#include <json/value.h>

namespace qorvex::internal {

enum class SdkConfigStatus { noWorkingDirectory, absent, unreadable, read };

// The parsed file in `root` when the status is `read`. Throws
// Json::RuntimeError when the file exists but is not valid JSON, its text
// starting with the file's full path.
SdkConfigStatus readSdkConfig(Json::Value& root);

}  // namespace qorvex::internal
