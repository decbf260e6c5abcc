// Counts every heap allocation of a benchmark program. Include it in exactly
// one translation unit: it replaces the global allocation functions.
//
// malloc itself is replaced, because Eigen (under KDL's joint arrays)
// allocates with malloc directly; operator new goes through malloc, so each
// allocation counts once. Sanitizer runtimes own malloc; there only operator
// new is counted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::atomic<unsigned long long> g_allocations{0};
// The allocations of the calling thread alone, for a program whose other
// threads (a simulated controller) allocate at the same time.
thread_local unsigned long long t_allocations = 0;
}  // namespace

#if defined(TANDU_ADDRESS_SANITIZER) || defined(TANDU_THREAD_SANITIZER)
#define TANDU_BENCH_COUNT_MALLOC 0
#else
#define TANDU_BENCH_COUNT_MALLOC 1
#endif

#if TANDU_BENCH_COUNT_MALLOC
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);

void* malloc(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
    return __libc_realloc(p, size);
}
}
#endif

void* operator new(std::size_t size) {
#if !TANDU_BENCH_COUNT_MALLOC
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
#endif
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
#if !TANDU_BENCH_COUNT_MALLOC
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
#endif
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Kept out of line: inlined into a caller, GCC takes free() after new for a mismatch.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
