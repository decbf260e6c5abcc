#pragma once

// Protocol waits for tests. Each test gives them to the objects it builds;
// nothing process-wide changes.

#include <chrono>
#include <ostream>

#include "lifetime/timeouts.h"

namespace qorvex::internal {

// How test failures show time-outs.
inline void PrintTo(const Timeouts& t, std::ostream* out) {
    *out << "{request " << t.request.count() << " ns, acknowledgement " << t.acknowledgement.count() << " ns, connect "
         << t.connect.count() << " ns, reconnectDelay " << t.reconnectDelay.count() << " ns, firstStatePacket "
         << t.firstStatePacket.count() << " ns}";
}

}  // namespace qorvex::internal

namespace qorvex::internal::testing {

// The deadline of a wait for something that must happen (a reply, a count of
// commands, a thread's end): only a stall reaches it. The tests run beside
// their own builds on busy, shared machines, where a step that takes
// milliseconds alone can take seconds; a wait for something that must not
// happen keeps its own short window.
inline constexpr std::chrono::seconds kStallDeadline{60};

// For objects talking to the simulated controller. A reply or a connection
// that must come is waited for until only a stall reaches the wait (the
// simulator answers within milliseconds, but not on a starved machine); a
// test that meets a lost reply, a refused connection or a silent stream on
// purpose shortens that time-out itself (changeTimeouts). Reconnection after
// a loss starts after 50 ms.
inline Timeouts testTimeouts() {
    Timeouts timeouts;
    timeouts.request = kStallDeadline;
    timeouts.connect = kStallDeadline;
    timeouts.firstStatePacket = kStallDeadline;
    timeouts.reconnectDelay = std::chrono::milliseconds(50);
    return timeouts;
}

// Changes some of an object's time-outs and keeps the others, e.g.
//   changeTimeouts(channel, [](Timeouts& t) { t.request = 100ms; });
template <class Object, class Change>
void changeTimeouts(Object& object, Change change) {
    Timeouts timeouts = object.timeouts();
    change(timeouts);
    object.setTimeouts(timeouts);
}

}  // namespace qorvex::internal::testing
