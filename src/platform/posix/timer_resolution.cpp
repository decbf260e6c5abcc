#include "platform/timer_resolution.h"

namespace qorvex {
namespace internal {

FineTimers::FineTimers() = default;

FineTimers::~FineTimers() = default;

}  // namespace internal
}  // namespace qorvex
