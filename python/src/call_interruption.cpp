#include "call_interruption.h"

#include <pythread.h>

#include <atomic>

namespace pythonBind {

namespace {

// 0 until the module is imported: no thread counts as the main thread.
std::atomic<unsigned long> mainThread{0};

}  // namespace

void registerCallInterruption() {
    mainThread.store(pybind11::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>());
    pybind11::register_local_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const CallInterrupted&) {
            // The handler's exception is still set on this thread.
            if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
        }
    });
}

bool onMainThread() {
    const unsigned long main = mainThread.load();
    return main != 0 && PyThread_get_thread_ident() == main;
}

bool signalHandlerRaised() {
    if (!onMainThread()) return false;
    const PyGILState_STATE state = PyGILState_Ensure();
    const bool raised = PyErr_CheckSignals() != 0;
    PyGILState_Release(state);
    return raised;
}

}  // namespace pythonBind
