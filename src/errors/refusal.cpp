#include "errors/refusal.h"

#include "logging/formatters.h"
#include "logging/logger.h"
#include "tanduSDK/error_code.h"

namespace qorvex::internal {

void refuse(const std::shared_ptr<spdlog::logger>& robotLogger, const char* call, const std::string& why, int code,
            std::error_code& ec) noexcept {
    ec = makeError(code);
    try {
        robotlog::writeBoth(robotLogger, spdlog::level::err,
                            fmt::format("uid: {} | {} refused, {} ({})", GlobalLogger::uid, call, why, ec));
    } catch (...) {
        // A line that cannot be made is dropped: the code still tells the caller.
    }
}

void refuse(const std::shared_ptr<spdlog::logger>& robotLogger, const char* call, const char* field,
            const std::string& reason, int code, std::error_code& ec) noexcept {
    try {
        refuse(robotLogger, call, fmt::format("{}: {}", field, reason), code, ec);
    } catch (...) {
        ec = makeError(code);
    }
}

void refuseWithOwnLine(const std::shared_ptr<spdlog::logger>& robotLogger, spdlog::level::level_enum level,
                       const std::string& line, int code, std::error_code& ec) noexcept {
    ec = makeError(code);
    try {
        robotlog::writeBoth(robotLogger, level, fmt::format("uid: {} | {}", GlobalLogger::uid, line));
    } catch (...) {
        // As above: the code still tells the caller.
    }
}

}  // namespace qorvex::internal
