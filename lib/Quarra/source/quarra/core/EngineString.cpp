#include "quarra/core/EngineString.h"

#include "kzf/memory/Memory.h"

#include <cstdio>
#include <cstdlib>

namespace quarra::detail {

void* engineAllocate(size_t bytes) {
    // The hook answers null for 0 bytes; a container may still ask for that.
    void* p = QuarraAlloc(bytes ? bytes : 1, 0);
    if (!p) {
        std::fprintf(stderr, "engine allocator: out of memory (%zu bytes)\n", bytes);
        std::abort();
    }
    return p;
}

void engineFree(void* pointer) {
    QuarraFree(pointer);
}

} // namespace quarra::detail
