#include "interpreter_exit.h"

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "call_interruption.h"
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

// The events whose callbacks are still running, by their Python names, as
// "moveExecution, safety". Needs the lock.
std::string runningCallbacks() {
    std::string names;
    for (std::size_t index = 0; index < eventWatchers().size(); ++index) {
        if (!eventWatchers()[index].delivering()) continue;
        if (!names.empty()) names += ", ";
        names += py::str(py::cast(static_cast<qorvex::Event>(index)).attr("name")).cast<std::string>();
    }
    return names;
}

// Ctrl-C ended a wait of the exit steps: a callback has not returned (one
// that waits for a lifecycle call of its own robot that it handed to another
// thread never does), or a deletion waits for such a callback. The
// interpreter cannot finalise beside a thread that is inside Python, nor the
// process destroy its statics beside the library's threads, so the process
// ends here, by SIGINT, as Python ends one that Ctrl-C interrupted, once it
// has said what it waited for and flushed the standard streams.
// Needs the lock.
[[noreturn]] void endAfterInterruption() {
    PyErr_Clear();  // the KeyboardInterrupt that ended the wait
    try {
        const std::string running = runningCallbacks();
        const py::module_ sys = py::module_::import("sys");
        sys.attr("stderr").attr("write")("tanduSDK: Ctrl-C at exit, which was waiting for " +
                                         (running.empty() ? std::string("the deletion of a robot to end")
                                                          : "the event callbacks of " + running + " to return") +
                                         "; the process ends without them\n");
        for (const char* stream : {"stdout", "stderr"}) sys.attr(stream).attr("flush")();
        const py::module_ signal = py::module_::import("signal");
        const py::module_ os = py::module_::import("os");
        signal.attr("signal")(signal.attr("SIGINT"), signal.attr("SIG_DFL"));
        os.attr("kill")(os.attr("getpid")(), signal.attr("SIGINT"));
    } catch (...) {
        // Nothing is left to report it to; the process ends all the same.
    }
    std::_Exit(128 + 2);  // as a shell reports an end by SIGINT
}

// Runs at interpreter exit with the lock held (see the header's steps).
void closeAtExit() {
    runsInterpreterExit = true;
    deliveryGate().close();
    releaseEventCallables();
    bool waited = false;
    {
        // Taken back as always: this thread is the one that goes on to finalise.
        const py::gil_scoped_release release;
        waited = deliveryGate().waitUntilEmpty(signalHandlerRaised) && waitForDeletionsOnOwnThreads();
        if (waited) {
            retakeGate().close();
            waited = retakeGate().waitUntilEmpty(signalHandlerRaised);
        }
    }
    if (!waited) endAfterInterruption();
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
