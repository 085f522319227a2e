/*
 * Puts the player's allocations on the game's allocator, with one size limit in swf_malloc that
 * swf_new and swf_realloc pass through.
 */
#include "swfplayer/base/SwfMemory.h"

#include "kzf/memory/Memory.h"

#include <cstdint>
#include <cstring>

namespace swfplayer {

namespace {
// The player passes hint 0: ordinary heap.
constexpr int kPlayerHint = 0;
constexpr size_t kLargestBlock = size_t(INT32_MAX);
} // namespace

void* swf_malloc(size_t size) {
    if (size > kLargestBlock) return nullptr;
    return MemAllocFlash(size, kPlayerHint);
}

void* swf_new(size_t size) {
    return swf_malloc(size);
}

void* swf_realloc(void* old, size_t newSize, size_t oldSize) {
    void* block = swf_malloc(newSize);
    if (!block) return nullptr;
    if (old) {
        // Growing from 16 to 32 bytes copies 16 and leaves the rest unset, so callers clear the
        // tail themselves.
        std::memcpy(block, old, oldSize < newSize ? oldSize : newSize);
        swf_free(old);
    }
    return block;
}

void swf_free(void* block, size_t) {
    if (block) MemFree(block);
}

} // namespace swfplayer
