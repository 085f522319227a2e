// STAND-IN for the tagged allocator: see the header.
#include "kzf/memory/Memory.h"

#include <cstdlib>

namespace {

constexpr size_t kAlignment = 16;

const char* QuarraTag(int hint) {
    if (hint == 3072) return "quarra streaming ";
    if (hint == 1024) return "quarra bdae ";
    return "quarra internal_new ";
}

} // namespace

void* MemAllocTagged(size_t size, const char* /*tag*/) noexcept {
    if (size == 0) return nullptr;
    // aligned_alloc wants a multiple of the alignment; the rounding cannot overflow for any
    // size the heap could satisfy.
    if (size > static_cast<size_t>(-1) - kAlignment) return nullptr;
    size_t rounded = (size + kAlignment - 1) & ~(kAlignment - 1);
    return std::aligned_alloc(kAlignment, rounded);
}

void MemFree(void* pointer) noexcept {
    std::free(pointer);
}

void* QuarraAlloc(size_t size, int hint) noexcept {
    return MemAllocTagged(size, QuarraTag(hint));
}

void QuarraFree(void* pointer) noexcept {
    MemFree(pointer);
}
