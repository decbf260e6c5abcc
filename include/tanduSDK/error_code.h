#pragma once

#include <atomic>
#include <string>
#include <system_error>

#include "tanduSDK/export.h"

namespace qorvex {
namespace internal {

/// Error category of every std::error_code the library reports. Positive codes
/// 255..770 are the library's own; negative codes come from the controller
/// (or are the controller's code for a condition the library detects itself).
class TANDU_API ApiErrorCategory : public std::error_category {
public:
    /// The category's name.
    const char* name() const noexcept override;
    /// Text of `code` in the language current at the time of the call; a code
    /// the table does not know gives the text of -1.
    std::string message(int code) const override;
};

/// The one instance of the library's error category.
TANDU_API const ApiErrorCategory& apiErrorCategory();

/// Process-wide message language of error texts, exception texts and
/// real-time error texts: 0 Chinese, 1 English, 2 Korean. Starts at 0; a robot
/// object's construction selects it. Atomic because log lines on library
/// threads read it while an application thread may construct a robot.
extern TANDU_API std::atomic<int> LangIndex;

/// `code` in the library's category.
inline std::error_code makeError(int code) { return std::error_code(code, apiErrorCategory()); }

}  // namespace internal
}  // namespace qorvex
