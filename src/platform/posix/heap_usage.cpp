/*
 * Adds up malloc's bytes in use and its separately mapped blocks.
 */
#include "platform/heap_usage.h"

#include <malloc.h>

namespace qorvex {
namespace internal {

std::size_t heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace internal
}  // namespace qorvex
