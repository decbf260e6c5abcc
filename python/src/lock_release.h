#pragma once

// The guard with which a call lets other Python threads run while it waits
// in the library, in place of pybind11's gil_scoped_release.
//
// A thread that comes back for the interpreter lock once the interpreter has
// begun to finalise is ended by the interpreter with a forced unwind; from
// inside a destructor, which cannot be unwound, that aborts the process (a
// daemon thread inside a robot call when the program ends). So the guard
// takes the lock back only while the interpreter's exit has not closed the
// way back (interpreter_exit.h); after that, the thread parks for good where
// it stands, inside the guard's destructor, without touching Python again,
// as Python's own daemon threads are stopped.

#include <Python.h>

namespace pythonBind {

/// Takes the interpreter lock back with `state`, or parks the calling thread
/// for good once the interpreter's exit has closed the way back. Called by
/// LockRelease only.
void retakeInterpreterLock(PyThreadState* state) noexcept;

/// Releases the interpreter lock for its scope; needs it held on entry.
class LockRelease {
public:
    LockRelease() : state_(PyEval_SaveThread()) {}
    ~LockRelease() { retakeInterpreterLock(state_); }
    LockRelease(const LockRelease&) = delete;
    LockRelease& operator=(const LockRelease&) = delete;

private:
    PyThreadState* state_;
};

}  // namespace pythonBind
