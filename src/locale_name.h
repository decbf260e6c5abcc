#pragma once

#include <string>

namespace qorvex {
namespace internal {

/// Name of the user's preferred locale (the locale of the empty name). When
/// the environment names a locale that is not installed, the first non-empty
/// of LC_ALL, LC_MESSAGES and LANG is returned instead, and "C" when all are
/// empty, so the caller can still tell the user's language. Never throws for
/// a missing locale.
std::string userLocaleName();

}  // namespace internal
}  // namespace qorvex
