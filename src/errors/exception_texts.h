#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qorvex {
namespace internal {

/// Rows of the standard exception texts; row 12 is unassigned (empty).
constexpr std::size_t kExceptionTextCount = 39;
using ExceptionTexts = std::array<const char*, kExceptionTextCount>;

extern const ExceptionTexts Exception_CN;
extern const ExceptionTexts Exception_EN;
/// By message language: Chinese, English, Korean (which reads the English).
extern const std::array<const ExceptionTexts*, 3> ExceptionInfoStr;

/// "<message> (<detail>)": a text of the tables above (or of the error-code table)
/// followed by what caused it. The message is kept as it stands; a blank it already
/// ends with serves as the separator.
inline std::string withDetail(std::string message, std::string_view detail) {
    if (!message.empty() && message.back() != ' ') message += ' ';
    message += '(';
    message += detail;
    message += ')';
    return message;
}

}  // namespace internal
}  // namespace qorvex
