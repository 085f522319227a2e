#pragma once
// Counts the allocations of a benchmark's measured loop, through the C library's malloc, which
// the engine allocator and the peer libraries all reach. Include it in one file of a program:
// it replaces the C library's allocation entries.
#include <atomic>
#include <cstddef>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

inline std::atomic<bool> g_counting{false};
inline std::atomic<long> g_allocations{0};

// Counting stand-ins for the C library's allocation entries; they forward to its own.
extern "C" void* malloc(size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

// Counts the allocations made while it lives.
struct Counted {
    Counted() {
        g_allocations.store(0);
        g_counting.store(true);
    }
    ~Counted() { g_counting.store(false); }
};

