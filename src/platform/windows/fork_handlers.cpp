#include "platform/fork_handlers.h"

namespace qorvex {
namespace internal {

void addForkHandlers(void (*)(), void (*)(), void (*)()) {}

}  // namespace internal
}  // namespace qorvex
