/*
 * Registers the three handlers with pthread_atfork, which provides their calling order.
 */
#include "platform/fork_handlers.h"

#include <pthread.h>

namespace qorvex {
namespace internal {

void addForkHandlers(void (*prepare)(), void (*parent)(), void (*child)()) { ::pthread_atfork(prepare, parent, child); }

}  // namespace internal
}  // namespace qorvex
