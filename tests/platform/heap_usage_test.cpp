// The allocator's count of memory in use, which the network tests read to see
// buffers given back: it must follow small blocks and the large ones that
// allocators map on their own, in both directions.

#include <cstddef>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/heap_usage.h"

namespace heap_usage_test {
namespace {

using qorvex::internal::heapInUse;

TEST(HeapUsageTest, FollowsAllocationsAndFrees) {
#if defined(TANDU_ADDRESS_SANITIZER) || defined(TANDU_THREAD_SANITIZER)
    GTEST_SKIP() << "the sanitizers' allocators keep no statistics of their own to report";
#endif
    struct Case {
        const char* what;
        std::size_t blockSize;
        std::size_t blocks;
    };
    const Case cases[] = {
        {"many small blocks", 200, 40000},    // 8 MB in blocks from the heap's segments
        {"one large block", 16u << 20, 1},    // mapped on its own
        {"a few large blocks", 3u << 20, 4},  // 12 MB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t total = c.blockSize * c.blocks;
        const std::size_t before = heapInUse();
        std::vector<std::unique_ptr<char[]>> held;
        held.reserve(c.blocks);
        for (std::size_t i = 0; i < c.blocks; ++i) {
            held.push_back(std::make_unique<char[]>(c.blockSize));  // zeroed: the pages are touched
        }
        const std::size_t during = heapInUse();
        EXPECT_GE(during, before + total);
        EXPECT_LT(during, before + total + total / 2);  // a block's bookkeeping, not a page per block
        held.clear();
        held.shrink_to_fit();
        EXPECT_LT(heapInUse(), before + total / 8);
    }
}

}  // namespace
}  // namespace heap_usage_test
