#include "platform/heap_usage.h"

#include <malloc.h>

#include "platform/windows/windows_api.h"

namespace qorvex {
namespace internal {

// The C runtime allocates from a heap of the system's; the whole walk holds
// that heap's lock, so the sum is of one moment while other threads allocate.
// Blocks too large for the heap's own segments are walked as busy entries too.
std::size_t heapInUse() {
    const HANDLE heap = reinterpret_cast<HANDLE>(_get_heap_handle());
    std::size_t used = 0;
    if (!HeapLock(heap)) return 0;
    PROCESS_HEAP_ENTRY entry{};
    entry.lpData = nullptr;
    while (HeapWalk(heap, &entry)) {
        if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) used += entry.cbData;
    }
    HeapUnlock(heap);
    return used;
}

}  // namespace internal
}  // namespace qorvex
