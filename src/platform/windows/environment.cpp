#include "platform/environment.h"

#include <cstdlib>

namespace qorvex {
namespace internal {

// The C library's copy, which getenv reads.
void setEnvironmentVariable(const char* name, const char* value) { _putenv_s(name, value); }

// An empty value removes the variable.
void unsetEnvironmentVariable(const char* name) { _putenv_s(name, ""); }

}  // namespace internal
}  // namespace qorvex
