#pragma once

#include <array>
#include <cstddef>

namespace qorvex {
namespace internal {

/// Rows of the standard exception texts; row 12 is unassigned (empty).
constexpr std::size_t kExceptionTextCount = 37;
using ExceptionTexts = std::array<const char*, kExceptionTextCount>;

extern const ExceptionTexts Exception_CN;
extern const ExceptionTexts Exception_EN;
/// By message language: Chinese, English, Korean (which reads the English).
extern const std::array<const ExceptionTexts*, 3> ExceptionInfoStr;

}  // namespace internal
}  // namespace qorvex
