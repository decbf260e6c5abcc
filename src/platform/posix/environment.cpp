/*
 * Changes the environment through setenv and unsetenv; the 1 makes setenv replace an existing
 * value.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace qorvex {
namespace internal {

void setEnvironmentVariable(const char* name, const char* value) { ::setenv(name, value, 1); }

void unsetEnvironmentVariable(const char* name) { ::unsetenv(name); }

}  // namespace internal
}  // namespace qorvex
