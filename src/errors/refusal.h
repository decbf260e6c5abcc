#pragma once

// Why a call refuses what it was given, for the line it logs: the checks of
// a call run in order through one Refusal, which keeps the first that fails
// as "field: reason", so that a refusal's log line names the field and the
// reason instead of the bare code.

#include <cmath>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "checks/command_ranges.h"

namespace qorvex::internal {

class Refusal {
public:
    // Each check returns whether the value passes; the first that does not
    // is kept.
    bool require(bool passes, const char* field, const char* reason) {
        if (!passes && text_.empty()) text_ = fmt::format("{}: {}", field, reason);
        return passes;
    }
    bool require(bool passes, const char* field, const std::string& reason) {
        return require(passes, field, reason.c_str());
    }
    bool finite(double value, const char* field) { return require(std::isfinite(value), field, "not finite"); }
    template <class Values>
    bool allFinite(const Values& values, const char* field) {
        for (double value : values) {
            if (!finite(value, field)) return false;
        }
        return true;
    }
    bool within(double value, Range range, const char* field) {
        const bool passes = internal::within(value, range);
        if (!passes && text_.empty()) {
            const char opening = range.lowestEnd == Lowest::included ? '[' : '(';
            text_ = fmt::format("{}: {} outside {}{}, {}]", field, value, opening, range.lowest, range.highest);
        }
        return passes;
    }

    // Puts where the refused field lies ("command 2") ahead of it.
    void locate(const std::string& where) {
        if (!text_.empty()) text_ = where + ", " + text_;
    }

    bool refused() const { return !text_.empty(); }
    // "field: reason", or empty while nothing was refused.
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Every call that refuses what it was given before sending anything ends
// here: ec becomes `code` and one line, "uid: <uid> | <call> refused, <why>
// (<ec>)", is written at error level to the process-wide logger and then to
// `robotLogger` (when the robot has one), in place of the call's end line.
// `why` names the refused field and the reason ("rate: 1.5 outside [0.01, 1]",
// Refusal::text), so that a user reading the log sees what to change.
void refuse(const std::shared_ptr<spdlog::logger>& robotLogger, const char* call, const std::string& why, int code,
            std::error_code& ec) noexcept;
inline void refuse(const std::shared_ptr<spdlog::logger>& robotLogger, const char* call, const Refusal& why, int code,
                   std::error_code& ec) noexcept {
    refuse(robotLogger, call, why.text(), code, ec);
}
void refuse(const std::shared_ptr<spdlog::logger>& robotLogger, const char* call, const char* field,
            const std::string& reason, int code, std::error_code& ec) noexcept;

// The few refusals whose line keeps a wording of its own, which readers of
// the log know (tanduSDK/robot.h lists them: a project rate, a network
// tolerance or a force sensor axis over-range, a singularity method the
// robot does not offer, the I/O panel's bus checks, the real-time
// controller's settings outside their bounds or frames that are no
// transform), end here too: ec becomes `code` and "uid: <uid> |
// <line>" is written at `level`, the same way as above. Every other refusal
// takes the form above.
void refuseWithOwnLine(const std::shared_ptr<spdlog::logger>& robotLogger, spdlog::level::level_enum level,
                       const std::string& line, int code, std::error_code& ec) noexcept;

}  // namespace qorvex::internal
