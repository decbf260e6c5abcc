#include "interpreter_exit.h"

#include <pybind11/pybind11.h>

#include <chrono>
#include <thread>

#include "event_watcher.h"
#include "lock_release.h"
#include "robot_holder.h"

namespace py = pybind11;

namespace pythonBind {

namespace {

// The way back into the interpreter for calls that released its lock. Atomics
// alone, as the delivery gate: parked threads and library threads may pass
// them while the process destroys its statics.
InterpreterExitGate& retakeGate() {
    static InterpreterExitGate gate;
    return gate;
}

bool interpreterFinalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

// Set on the thread that runs the exit steps, the one that goes on to
// finalise the interpreter: it always gets the lock back.
thread_local bool runsInterpreterExit = false;

[[noreturn]] void parkForGood() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Runs at interpreter exit with the lock held (see the header's steps).
void closeAtExit() {
    runsInterpreterExit = true;
    deliveryGate().close();
    releaseEventCallables();
    // Taken back as always: this thread is the one that goes on to finalise.
    py::gil_scoped_release release;
    deliveryGate().waitUntilEmpty();
    waitForDeletionsOnOwnThreads();
    retakeGate().close();
    retakeGate().waitUntilEmpty();
}

}  // namespace

InterpreterExitGate& deliveryGate() {
    static InterpreterExitGate gate;
    return gate;
}

void registerInterpreterExit() {
    static bool registered = false;
    if (registered) return;
    py::module_::import("atexit").attr("register")(py::cpp_function(&closeAtExit));
    registered = true;
}

void retakeInterpreterLock(PyThreadState* state) noexcept {
    if (runsInterpreterExit) {
        PyEval_RestoreThread(state);
        return;
    }
    {
        const InterpreterExitGate::Pass pass(retakeGate());
        // The second test covers an interpreter that finalises without having
        // run the atexit phase's steps.
        if (pass.admitted() && !interpreterFinalizing()) {
            PyEval_RestoreThread(state);
            return;
        }
    }
    parkForGood();
}

}  // namespace pythonBind
