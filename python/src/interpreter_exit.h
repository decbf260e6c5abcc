#pragma once

// What the module does when the interpreter exits, in the interpreter's
// atexit phase, while it still works fully (after Python has joined its
// non-daemon threads, before it begins to finalise):
//  1. no library thread enters Python any more (event deliveries are
//     refused, deliveryGate) and the event slots let go of their callables;
//  2. the event callbacks that are running finish: exit waits for them as
//     Python waits for its non-daemon threads, without a limit;
//  3. the robots being deleted on threads of their own finish their
//     deletion, which stops a moving robot: as long as that takes, which the
//     deletion's own request time-outs bound;
//  4. calls that released the interpreter lock (lock_release.h) no longer
//     take it back: a thread that returns from one from now on parks for
//     good; those already on their way back get the lock first.
// Steps 2 to 4 wait with the interpreter lock released. Ctrl-C ends each of
// their waits on the main thread: a callback that waits for a lifecycle call
// of its own robot that it handed to another thread never returns, and
// neither does a deletion that waits for it. The process then says which
// callbacks it waited for and ends by SIGINT at once: the interpreter cannot
// finalise beside a thread that stays inside Python.

#include "interpreter_exit_gate.h"

namespace pythonBind {

/// Registers the exit steps with atexit, once per module; needs the lock.
void registerInterpreterExit();

/// The passage of library threads into Python (step 1).
InterpreterExitGate& deliveryGate();

}  // namespace pythonBind
