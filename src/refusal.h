#pragma once

// Why a call refuses what it was given, for the line it logs: the checks of
// a call run in order through one Refusal, which keeps the first that fails
// as "field: reason", so that a refusal's log line names the field and the
// reason instead of the bare code.

#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "command_ranges.h"

namespace qorvex::internal {

class Refusal {
public:
    // Each check returns whether the value passes; the first that does not
    // is kept.
    bool require(bool passes, const char* field, const char* reason) {
        if (!passes && text_.empty()) text_ = fmt::format("{}: {}", field, reason);
        return passes;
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
            text_ = fmt::format("{}: {} outside [{}, {}]", field, value, range.lowest, range.highest);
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

}  // namespace qorvex::internal
