#pragma once

// What the library does around a fork of the process. The child of a fork has
// one thread, the one that forked: every other thread of the library is gone
// there, though the objects that own them were copied. The handlers let those
// owners forget the threads in the child instead of joining threads that do
// not exist.

namespace qorvex {
namespace internal {

/// Runs `prepare` in the forking thread right before each fork of the process,
/// then `parent` in the parent and `child` in the child right after it (in the
/// child, on its one thread). Handlers added later run their `prepare` first
/// and their `parent` and `child` last. Handlers stay for the life of the
/// process; none may throw. Does nothing where processes do not fork
/// (Windows).
void addForkHandlers(void (*prepare)(), void (*parent)(), void (*child)());

}  // namespace internal
}  // namespace qorvex
