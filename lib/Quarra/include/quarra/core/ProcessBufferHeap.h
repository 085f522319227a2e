#pragma once
#include <cstddef>
#include <cstdint>

namespace quarra {

class IEngineLogger;

// A thread's scratch heap: one block from which buffers are taken like a stack, with merging
// of buffers released out of order and an optional fall-back to the general allocator.
//
// The block is made of 8-byte words. Each buffer is a header word, its payload rounded up to
// 16 bytes, and a footer word; header and footer hold the buffer's size in words (positive
// while allocated, negated when free). `begin` sits 8 bytes past a 16-byte boundary, so every
// payload is 16-byte aligned. The word before `begin` is a 0 sentinel.
struct ProcessBufferHeap {
    int64_t* begin;     // first usable word, null without a block
    int64_t* end;       // one past the last word
    int64_t* top;       // first free word above the stacked buffers
    uint32_t capacity;  // bytes of the block made on first use when there is none
    bool fallback;      // requests that do not fit go to the general allocator
    // Owned by the material renderer builder: the renderer under construction on this thread
    // (null when none) and the id a refused begin leaves for the end (0xFFFF when none).
    void* rendererInConstruction = nullptr;
    uint16_t pendingRendererID = 0xFFFF;

    size_t blockBytes() const { return begin ? static_cast<size_t>(end - begin) * sizeof(int64_t) : 0; }
    bool hasAllocatedBuffers() const { return top != begin; }
};

// The size of the frame thread's block, made by the engine start.
inline constexpr uint32_t kFrameThreadScratchBytes = 262144;

// The calling thread's heap record; a thread starts with no block, capacity 0 and fall-back on.
ProcessBufferHeap* getProcessBufferHeap();

namespace detail {
extern thread_local constinit ProcessBufferHeap t_processBufferHeap;
void* allocProcessBufferSlow(size_t size);
void freeProcessBufferSlow(void* pointer);
} // namespace detail

// A buffer of `size` bytes, 16-byte aligned: from the calling thread's block, else from the
// general allocator when fall-back is on, else null.
inline void* allocProcessBuffer(size_t size) {
    // Inline for the common case, a buffer that fits on top of the stack.
    ProcessBufferHeap& h = detail::t_processBufferHeap;
    if (h.begin) {
        size_t freeWords = static_cast<size_t>(h.end - h.top);
        if (size < freeWords * sizeof(int64_t)) {
            size_t n = ((size + 15) >> 4) * 2 + 2;
            if (n <= freeWords) {
                int64_t* header = h.top;
                header[0] = static_cast<int64_t>(n);
                header[n - 1] = static_cast<int64_t>(n);
                h.top = header + n;
                return header + 1;
            }
        }
    }
    return detail::allocProcessBufferSlow(size);
}

// Returns a buffer to the calling thread's heap; a pointer outside its block is taken for a
// general allocation and released as one. Null does nothing.
inline void freeProcessBuffer(void* pointer) {
    // Inline for the common case: the top buffer, with no free run below it.
    ProcessBufferHeap& h = detail::t_processBufferHeap;
    auto* payload = static_cast<int64_t*>(pointer);
    if (payload > h.begin && payload < h.top) {
        int64_t* header = payload - 1;
        if (header + header[0] == h.top && header[-1] >= 0) {
            h.top = header;
            return;
        }
    }
    detail::freeProcessBufferSlow(pointer);
}

bool getProcessBufferHeapFallback();
// Returns the calling thread's heap record.
ProcessBufferHeap* setProcessBufferHeapFallback(bool fallback);

// Gives the calling thread's heap a block of `size` bytes (rounded up to 16) and makes it the
// heap's capacity. 0 on success, also when the block already has that size or `size` is 0
// (no block then); 1 when the current block still holds buffers (nothing changes); 2 when the
// block cannot be allocated.
int prepareProcessBufferHeap(uint32_t size);

// Passes "0x%08lx: %8d" (payload address, payload bytes) of every allocated buffer of the
// calling thread, bottom to top, to the logger when one is given; returns their number.
int listProcessBufferBlocks(IEngineLogger* logger, int level);

namespace detail {
// The framework thread hooks that give every thread its record and release its block.
void processBufferHeapThreadStart(void* argument);
void processBufferHeapThreadEnd(void* argument);
} // namespace detail

} // namespace quarra
