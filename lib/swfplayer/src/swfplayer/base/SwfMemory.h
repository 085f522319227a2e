#pragma once
// The player's allocation hooks. Every block the player takes comes from the game's allocator
// (its entry for the player, ordinary heap, never a scratch region) and goes back through
// swf_free, so the game's allocation statistics see the player's memory.
#include <cstddef>
#include <new>

namespace swfplayer {

// A block of the given size, or null. Sizes that do not fit a signed 32-bit count are refused
// (the player's sizes are 32-bit; a size computed as -1 after an overflow lands here).
void* swf_malloc(size_t size);
// The same as swf_malloc; the player's objects are constructed in such blocks.
void* swf_new(size_t size);
// A new block of newSize bytes holding the first min(oldSize, newSize) bytes of the old one,
// which is freed. A null old block copies nothing. Null when the new block is refused (the old
// block is then kept).
void* swf_realloc(void* old, size_t newSize, size_t oldSize);
// Releases a block of any of the hooks; the size is not needed; null is ignored.
void swf_free(void* block, size_t size = 0);

// The base of every player class whose objects live on the player's hooks: plain `new` and
// `delete` of such an object (and of its derived classes) go through swf_new and swf_free.
struct SwfAllocated {
    // Nothing throws: a refused block makes the new-expression answer null.
    static void* operator new(size_t size) noexcept { return swf_new(size); }
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept { swf_free(block); }
};

// Constructs a T in a block of the player's hooks (null when the block is refused), and
// destroys one made so.
template <typename T, typename... Args>
T* swf_make(Args&&... args) {
    void* block = swf_new(sizeof(T));
    return block ? ::new (block) T(static_cast<Args&&>(args)...) : nullptr;
}
template <typename T>
void swf_destroy(T* object) {
    if (!object) return;
    object->~T();
    swf_free(object);
}

} // namespace swfplayer
