#include "quarra/core/ProcessBufferHeap.h"

#include "quarra/core/EngineHooks.h"
#include "quarra/core/Log.h"

#include "kzf/memory/Memory.h"

#include <cstdio>

namespace quarra {

namespace {

constexpr const char* kTag = "quarra/core/ProcessBufferHeap";
constexpr size_t kWord = sizeof(int64_t);
constexpr size_t kAlign = 16;

constexpr ProcessBufferHeap kInitialHeap{nullptr, nullptr, nullptr, 0, true, nullptr, 0xFFFF};

void ReleaseBlock(ProcessBufferHeap* h) {
    if (!h->begin) return;
    MemFree(h->begin - 1);
    h->begin = h->end = h->top = nullptr;
}

// A thread that ends without the framework's end hooks (one not started or attached by the
// framework) still gives its block back, through this object's destructor at thread exit.
struct ThreadExitRelease {
    ~ThreadExitRelease() { detail::processBufferHeapThreadEnd(nullptr); }
};
thread_local ThreadExitRelease t_exitRelease;

// `bytes` is a multiple of 16. The allocation starts 16-aligned with the sentinel word, which
// puts `begin` at 8 past a boundary: header word, then an aligned payload.
bool MakeBlock(ProcessBufferHeap* h, size_t bytes) {
    auto* base = static_cast<int64_t*>(MemAllocTagged(bytes + kWord, kTag));
    if (!base) return false;
    (void)&t_exitRelease;  // arms the release at thread exit
    base[0] = 0;
    h->begin = h->top = base + 1;
    h->end = h->begin + bytes / kWord;
    return true;
}

size_t RoundBytes(size_t size) {
    return (size + kAlign - 1) & ~(kAlign - 1);
}

void FormatBlock(char* out, size_t outSize, const int64_t* header) {
    std::snprintf(out, outSize, "0x%08lx: %8d", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(header + 1)),
                  static_cast<int>(*header * static_cast<int64_t>(kWord) - 2 * static_cast<int64_t>(kWord)));
}

// Logs every allocated buffer through the installed logger.
void PrintBlocks(const ProcessBufferHeap* h, int level) {
    char line[64];
    for (const int64_t* w = h->begin; w < h->top; w += (*w < 0 ? -*w : *w)) {
        if (*w <= 0) continue;
        FormatBlock(line, sizeof line, w);
        printLog(line, level);
    }
}

// Engine start (1): the starting thread gets the frame thread's block unless its block already
// has that size or is in use. Engine stop (0): the block goes, reported when still in use.
void EngineHook(int start) {
    if (start) {
        ProcessBufferHeap* h = &detail::t_processBufferHeap;
        if (h->begin && (h->blockBytes() == kFrameThreadScratchBytes || h->hasAllocatedBuffers())) return;
        ReleaseBlock(h);
        MakeBlock(h, kFrameThreadScratchBytes);
        return;
    }
    ProcessBufferHeap* h = &detail::t_processBufferHeap;
    if (!h->begin) return;
    if (h->hasAllocatedBuffers()) {
        printLog("Freeing process buffer heap would fail due to the following allocated blocks:", ELL_ERROR);
        PrintBlocks(h, ELL_ERROR);
        printLog("Freeing anyways (at Quarra exit)", ELL_ERROR);
    }
    ReleaseBlock(h);
}

[[maybe_unused]] const int g_engineHookCount = registerEngineInitCallback(&EngineHook);

} // namespace

namespace detail {
// The record lives in the thread's own static storage: buffers in stack order then cost a few
// word writes, not a lookup of a thread key per call. It needs no allocation, so every thread
// has one from its start; the framework's thread-end hook releases its block.
constinit thread_local ProcessBufferHeap t_processBufferHeap = kInitialHeap;
} // namespace detail

ProcessBufferHeap* getProcessBufferHeap() {
    return &detail::t_processBufferHeap;
}

void* detail::allocProcessBufferSlow(size_t size) {
    ProcessBufferHeap* h = &detail::t_processBufferHeap;
    if (!h->begin && h->capacity != 0) MakeBlock(h, RoundBytes(h->capacity));
    if (h->begin) {
        size_t freeWords = static_cast<size_t>(h->end - h->top);
        // Compared in bytes first so that no rounding below can overflow.
        if (size <= freeWords * kWord) {
            size_t n = RoundBytes(size) / kWord + 2;
            if (n <= freeWords) {
                int64_t* header = h->top;
                header[0] = static_cast<int64_t>(n);
                header[n - 1] = static_cast<int64_t>(n);
                h->top += n;
                return header + 1;
            }
        }
    }
    return h->fallback ? MemAllocTagged(size, kTag) : nullptr;
}

void detail::freeProcessBufferSlow(void* pointer) {
    if (!pointer) return;
    ProcessBufferHeap* h = &detail::t_processBufferHeap;
    auto* payload = static_cast<int64_t*>(pointer);
    if (!h->begin || payload <= h->begin || payload >= h->end) {
        MemFree(pointer);
        return;
    }
    int64_t* header = payload - 1;
    int64_t n = header[0];
    header[0] = -n;
    header[n - 1] = -n;

    // A free run on top of the stack: drop it, and the free run below it (runs are always
    // merged, so there is at most one).
    if (h->top[-1] < 0) {
        h->top += h->top[-1];
        if (h->top[-1] < 0) h->top += h->top[-1];
        return;
    }
    // Below an allocated buffer: merge with free neighbours. The neighbour above exists, since
    // the top buffer is allocated.
    int64_t* start = header;
    int64_t size = n;
    if (start[-1] < 0) {
        start += start[-1];
        size -= header[-1];
        start[0] = -size;
        start[size - 1] = -size;
    }
    int64_t* next = start + size;
    if (next[0] < 0) {
        size -= next[0];
        start[0] = -size;
        start[size - 1] = -size;
    }
}

bool getProcessBufferHeapFallback() {
    return detail::t_processBufferHeap.fallback;
}

ProcessBufferHeap* setProcessBufferHeapFallback(bool fallback) {
    detail::t_processBufferHeap.fallback = fallback;
    return &detail::t_processBufferHeap;
}

int prepareProcessBufferHeap(uint32_t size) {
    ProcessBufferHeap* h = &detail::t_processBufferHeap;
    size_t bytes = RoundBytes(size);
    if (h->begin && h->blockBytes() == bytes) return 0;
    if (h->begin && h->hasAllocatedBuffers()) return 1;
    ReleaseBlock(h);
    h->capacity = size;
    if (bytes == 0) return 0;
    return MakeBlock(h, bytes) ? 0 : 2;
}

int listProcessBufferBlocks(IEngineLogger* logger, int level) {
    ProcessBufferHeap* h = &detail::t_processBufferHeap;
    if (!h->begin) return 0;
    int count = 0;
    char line[64];
    for (const int64_t* w = h->begin; w < h->top; w += (*w < 0 ? -*w : *w)) {
        if (*w <= 0) continue;
        ++count;
        if (logger) {
            FormatBlock(line, sizeof line, w);
            logger->log(line, level);
        }
    }
    return count;
}

namespace detail {

// Every thread has its record from the start; nothing to make.
void processBufferHeapThreadStart(void*) {}

void processBufferHeapThreadEnd(void*) {
    ProcessBufferHeap* h = &detail::t_processBufferHeap;
    if (h->begin && h->hasAllocatedBuffers()) {
        printLog("Destroying process buffer heap with allocated blocks:", ELL_ERROR);
        PrintBlocks(h, ELL_ERROR);
    }
    ReleaseBlock(h);
    *h = kInitialHeap;
}

} // namespace detail

} // namespace quarra
