#pragma once

#include <array>
#include <cstddef>

namespace qorvex {
namespace internal {

constexpr std::size_t kErrorRowCount = 211;
/// Codes in the table; one code has two rows.
constexpr std::size_t kErrorCodeCount = 210;
using ErrorTexts = std::array<const char*, kErrorRowCount>;

/// A code and the row of its message.
struct CodeRow {
    int code;
    int row;
};

/// Texts of the error messages by row: Chinese, English, Korean (UTF-8).
extern const ErrorTexts msg_cn;
extern const ErrorTexts msg_en;
extern const ErrorTexts msg_kr;
/// The three text tables indexed by message language.
extern const std::array<const ErrorTexts*, 3> ErrorMsg;
/// Error code to row, ordered by code, each code once with its first row.
/// Made by the compiler: error codes are read while the process exits, by
/// threads of robots that live on through it.
extern const std::array<CodeRow, kErrorCodeCount> CodeToIndex;

/// Text of `code` in message language `language` (an index of ErrorMsg); a
/// code the table does not know gives the text of -1.
const char* errorMessage(int code, int language);

}  // namespace internal
}  // namespace qorvex
