#pragma once
#include "kzf/memory/Memory.h"

#include <cstddef>

namespace quarra::detail {

// The user allocator of the engine's Boost pools: their chunks come from the engine allocation
// hook with the given memory hint.
template <int Hint>
struct EnginePoolAllocator {
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    static char* malloc(size_type bytes) { return static_cast<char*>(QuarraAlloc(bytes, Hint)); }
    static void free(char* block) { QuarraFree(block); }
};

} // namespace quarra::detail
