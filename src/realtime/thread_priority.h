#pragma once

// The argument check of setThreadPriority before the system is touched, with
// the raising passed in so that a test can watch it.

#include <functional>

namespace qorvex::internal::rt {

// ArgumentException outside 0..90; otherwise raise(priority).
void setThreadPriority(int priority, const std::function<void(int)>& raise);

}  // namespace qorvex::internal::rt
