#include "realtime/thread_priority.h"

#include <string>

#include "platform/thread_priority.h"
#include "tanduSDK/error_code.h"
#include "tanduSDK/exception.h"
#include "tanduSDK/rt_motion_control.h"

namespace qorvex {
namespace internal::rt {

void setThreadPriority(int priority, const std::function<void(int)>& raise) {
    if (static_cast<unsigned>(priority) > static_cast<unsigned>(kHighestRealtimePriority)) {
        // The number alone would not say what it is: the text names the
        // parameter and its range.
        throw ArgumentException(apiErrorCategory().message(258) + " " + std::to_string(priority) + " (priority: 0 to " +
                                std::to_string(kHighestRealtimePriority) + ")");
    }
    raise(priority);
}

}  // namespace internal::rt

void setThreadPriority(int priority) {
    internal::rt::setThreadPriority(priority, [](int checked) { internal::raiseThreadPriority(checked); });
}

}  // namespace qorvex
