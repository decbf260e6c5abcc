#pragma once

// Function-local statics made as the library is loaded.
//
// A function-local static is made by the first thread that reaches it, which
// holds the static's guard meanwhile; any other thread reaching it waits for
// the guard. The child of a fork has one thread: a static that another thread
// of the parent was making at the fork stays half made in the child, its
// guard held for good, and the child's first use waits forever (a child
// making a robot of its own while its parent's threads connected theirs hung
// on the table of file logs that way). So each function-local static of the
// library is reached once more, right after its function, while the library
// is loaded, before any thread of the library runs:
//
//     const MadeAtLoad fileLogTableMadeAtLoad{&fileLogTable};
//
// Only the static itself is made then: a value whose making opens a file,
// writes a log or starts a thread stays made on first use, under a lock each
// fork holds (MadeOnce, log_fork_gate.h). A static reached only on one thread
// (thread_local) needs nothing. A test reads the library's symbol table and
// names any static still unmade when a program's main starts.
//
// Where processes do not fork (Windows) nothing is made at load: a DLL's
// static objects are made under the loader lock, and the statics stay made
// on first use.

namespace qorvex {
namespace internal {

struct MadeAtLoad {
    /// Calls `make` as the library is loaded (not on Windows). `make` reaches
    /// the statics and does nothing else; a throw ends the process, as a
    /// library that cannot allocate its statics cannot load.
    template <class Make>
    explicit MadeAtLoad(Make make) noexcept {
#if !defined(_WIN32)
        make();
#else
        static_cast<void>(make);
#endif
    }
};

}  // namespace internal
}  // namespace qorvex
