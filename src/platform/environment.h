#pragma once

// Setting the process's environment, which POSIX and Windows spell
// differently. The library only reads its environment; tests set the
// variables the locale comes from.

namespace qorvex {
namespace internal {

/// Sets the variable; `value` may be empty.
void setEnvironmentVariable(const char* name, const char* value);
/// Removes the variable; nothing when it is not set.
void unsetEnvironmentVariable(const char* name);

}  // namespace internal
}  // namespace qorvex
