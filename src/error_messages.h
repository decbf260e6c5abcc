#pragma once

#include <array>
#include <cstddef>
#include <unordered_map>

namespace qorvex {
namespace internal {

constexpr std::size_t kErrorRowCount = 211;
using ErrorTexts = std::array<const char*, kErrorRowCount>;

/// Texts of the error messages by row: Chinese, English, Korean (UTF-8).
extern const ErrorTexts msg_cn;
extern const ErrorTexts msg_en;
extern const ErrorTexts msg_kr;
/// The three text tables indexed by message language.
extern const std::array<const ErrorTexts*, 3> ErrorMsg;
/// Error code to row. Built once at load time and never written afterwards.
extern const std::unordered_map<int, int> CodeToIndex;

/// Text of `code` in message language `language` (an index of ErrorMsg); a
/// code the table does not know gives the text of -1.
const char* errorMessage(int code, int language);

}  // namespace internal
}  // namespace qorvex
