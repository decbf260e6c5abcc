#pragma once

// How much memory the C library's allocator holds for the process, which each
// system reports its own way. Tests use it to see that a buffer grown for a
// burst of data is given back.

#include <cstddef>

namespace qorvex {
namespace internal {

/// Bytes handed out by malloc (and so by operator new) and not yet freed,
/// large blocks mapped on their own included. Reads the allocator's own
/// records: on Linux glibc's statistics, on Windows a walk of the C runtime's
/// heap, which takes time in proportion to the number of blocks.
std::size_t heapInUse();

}  // namespace internal
}  // namespace qorvex
