// The process allocator: the tagged core entry, its client entries, the global new/delete
// replacement, scoped arenas and the statistics.
//
// The heap path is malloc/free (glibc and the sanitizers' heaps give 16-byte alignment). In
// front of it each thread keeps a few released small blocks per size class, filled by the
// sized delete forms (what compiled C++ calls) and emptied by the next allocations of that
// class; it saves the heap's call and bookkeeping on the commonest path. The address
// sanitizer's build goes without it so that every block stays visible to the sanitizer.
//
// The only real policy is the arena. Arena state is per thread, so the hot path reads one
// thread-local pointer; the arena records themselves are process-wide, because a block of an
// arena may be released by any thread and must then be recognised and ignored.
#include "kzf/memory/Memory.h"

#include "MemoryInternal.h"
#include "kzf/console/Console.h"
#include "kzf/console/Format.h"
#include "kzf/debugger/MemoryMonitor.h"
#include "kzf/debugger/PerfCounters.h"
#include "kzf/memory/MappedFile.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KZ_SANITIZER_HEAP 1
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

static_assert(alignof(std::max_align_t) >= kMemAlignment, "the heap must give 16-byte blocks");

// One arena record. Everything but used and wasted is written before the record goes live and
// never again (records are not reused), so any thread may read it once it sees the state.
struct MemArena {
    const char* tag = nullptr;
    char* base = nullptr;
    size_t capacity = 0;
    size_t used = 0;                     // owner thread only
    std::atomic<size_t> wasted{0};       // written by the owner, read by the statistics
    std::atomic<uint64_t> allocs{0};     // blocks served; likewise
    const void* owner = nullptr;         // the owner thread's marker
    bool ownsBlock = false;
    std::atomic<int> state{0};
};

namespace {

constexpr const char* kUntrappedTag = "untrapped alloc memory";
constexpr const char* kOwnSource = "kzf/memory/Memory.cpp";

enum ArenaState : int { kArenaUnused = 0, kArenaLive = 1, kArenaGone = 2 };

// --- arenas --------------------------------------------------------------------------------

MemArena g_arenas[kMemArenaRecords];
std::atomic<int> g_arenasHandedOut{0};
std::mutex g_arenaLock;
// The span of every live region, a quick filter in front of the record scan in MemFree.
std::atomic<uintptr_t> g_regionLow{UINTPTR_MAX};
std::atomic<uintptr_t> g_regionHigh{0};

struct ThreadArenas {
    MemArena* stack[kMemArenaDepth];
    int depth;
    MemArena* current;
};
thread_local ThreadArenas t_arenas;

const void* ThreadMarker() {
    return &t_arenas;
}

char g_emptyString[1] = {0};

// Recomputes the live span; the caller holds the arena lock.
void UpdateRegionSpan() {
    uintptr_t low = UINTPTR_MAX, high = 0;
    int count = g_arenasHandedOut.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        const MemArena& a = g_arenas[i];
        if (a.state.load(std::memory_order_relaxed) != kArenaLive || !a.base) continue;
        uintptr_t begin = reinterpret_cast<uintptr_t>(a.base);
        if (begin < low) low = begin;
        if (begin + a.capacity > high) high = begin + a.capacity;
    }
    g_regionLow.store(low, std::memory_order_release);
    g_regionHigh.store(high, std::memory_order_release);
}

bool InLiveRegion(uintptr_t p) {
    int count = g_arenasHandedOut.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        const MemArena& a = g_arenas[i];
        if (a.state.load(std::memory_order_acquire) != kArenaLive || !a.base) continue;
        uintptr_t begin = reinterpret_cast<uintptr_t>(a.base);
        if (p >= begin && p <= begin + a.capacity) return true;
    }
    return false;
}

// --- counters ----------------------------------------------------------------------------
// Each thread counts into a slot of its own with plain loads and stores (atomic, yet no
// locked instruction on the hot path); the statistics add the slots up. Threads beyond the
// slots, and threads past their own end, share one slot counted with read-modify-writes.

struct alignas(64) CountSlot {
    std::atomic<uint64_t> allocs{0};
    std::atomic<uint64_t> frees{0};
    std::atomic<uint64_t> largest{0};
    std::atomic<bool> taken{false};
};

constexpr int kCountSlots = 128;
CountSlot g_slots[kCountSlots];
CountSlot g_sharedSlot;
thread_local CountSlot* t_slot = nullptr;
thread_local bool t_slotGiven = false;   // the thread has had (or failed to get) a slot

inline void Increment(std::atomic<uint64_t>& c) {
    c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// --- per-thread block cache -----------------------------------------------------------------

#if !defined(__SANITIZE_ADDRESS__)
#define KZ_BLOCK_CACHE 1
#endif

// Classes follow the heap's own chunk sizes (16-byte steps, header of 8): requests of one class
// share a chunk size. A miss allocates the class's largest request, so any block of a class
// serves any request of it whatever heap lies below.
constexpr size_t kCacheMaxRequest = 248;
constexpr int kCacheClasses = 17;
constexpr uint8_t kCacheDepth = 16;

inline int CacheClass(size_t size) {
    size_t chunk = (size + 8 + 15) & ~size_t(15);
    return int((chunk < 32 ? 32 : chunk) >> 4);
}

inline size_t CacheClassRequest(int cls) {
    return size_t(cls) * 16 - 8;
}

struct ThreadCache {
    void* head[kCacheClasses];
    uint8_t count[kCacheClasses];
    bool keep;         // the thread-end hook is armed and the thread is not ending
    bool registered;   // the hook was armed (or tried) once
};
thread_local ThreadCache t_cache;

// --- thread end --------------------------------------------------------------------------------

void ThreadEnds(void*) {
#ifdef KZ_BLOCK_CACHE
    ThreadCache& cache = t_cache;
    cache.keep = false;
    for (int c = 0; c < kCacheClasses; ++c) {
        while (void* p = cache.head[c]) {
            cache.head[c] = *static_cast<void**>(p);
            std::free(p);
        }
        cache.count[c] = 0;
    }
#endif
    if (CountSlot* slot = t_slot) {
        t_slot = nullptr;
        slot->taken.store(false, std::memory_order_release);
    }
}

pthread_key_t ThreadKey() {
    static pthread_key_t key = [] {
        pthread_key_t k;
        pthread_key_create(&k, &ThreadEnds);
        return k;
    }();
    return key;
}

// Arms the thread-end hook, once per thread. True while the thread may keep blocks (the hook
// is armed and has not run).
bool RegisterThread() {
    ThreadCache& cache = t_cache;
    if (!cache.registered) {
        cache.registered = true;
        cache.keep = pthread_setspecific(ThreadKey(), &t_cache) == 0;
    }
    return cache.keep;
}

CountSlot* ClaimSlot() {
    if (t_slotGiven) return nullptr;
    t_slotGiven = true;
    if (!RegisterThread()) return nullptr;
    for (CountSlot& slot : g_slots) {
        bool expected = false;
        if (!slot.taken.load(std::memory_order_relaxed) &&
            slot.taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
            t_slot = &slot;
            return &slot;
        }
    }
    return nullptr;
}

[[gnu::noinline]] void CountAllocShared(size_t size) {
    if (CountSlot* s = ClaimSlot()) {
        Increment(s->allocs);
        if (size > s->largest.load(std::memory_order_relaxed)) s->largest.store(size, std::memory_order_relaxed);
        return;
    }
    g_sharedSlot.allocs.fetch_add(1, std::memory_order_relaxed);
    uint64_t seen = g_sharedSlot.largest.load(std::memory_order_relaxed);
    while (size > seen && !g_sharedSlot.largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

[[gnu::noinline]] void CountFreeShared() {
    if (CountSlot* s = ClaimSlot()) {
        Increment(s->frees);
        return;
    }
    g_sharedSlot.frees.fetch_add(1, std::memory_order_relaxed);
}

inline void CountAlloc(size_t size) {
    if (CountSlot* s = t_slot) [[likely]] {
        Increment(s->allocs);
        if (size > s->largest.load(std::memory_order_relaxed)) [[unlikely]]
            s->largest.store(size, std::memory_order_relaxed);
        return;
    }
    CountAllocShared(size);
}

inline void CountFree() {
    if (CountSlot* s = t_slot) [[likely]] {
        Increment(s->frees);
        return;
    }
    CountFreeShared();
}

struct Totals {
    uint64_t allocs = 0;
    uint64_t frees = 0;
    uint64_t largest = 0;
};

Totals SumSlots() {
    Totals t;
    // Arena blocks count where they were served.
    int arenas = g_arenasHandedOut.load(std::memory_order_acquire);
    for (int i = 0; i < arenas; ++i) t.allocs += g_arenas[i].allocs.load(std::memory_order_relaxed);
    auto add = [&t](const CountSlot& s) {
        t.allocs += s.allocs.load(std::memory_order_relaxed);
        t.frees += s.frees.load(std::memory_order_relaxed);
        uint64_t largest = s.largest.load(std::memory_order_relaxed);
        if (largest > t.largest) t.largest = largest;
    };
    for (const CountSlot& s : g_slots) add(s);
    add(g_sharedSlot);
    return t;
}

// The publication thread's marks: the totals at the last publication.
std::atomic<uint64_t> g_frameAllocBase{0};
std::atomic<uint64_t> g_frameFreeBase{0};
std::atomic<uint64_t> g_peak{0};
std::atomic<int32_t> g_wastedCategory{-1};

int32_t Clamp32(uint64_t value) {
    return value > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(value);
}

uint64_t HeapBytesInUse() {
#ifdef KZ_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return uint64_t(info.uordblks) + uint64_t(info.hblkhd);
#endif
}

// --- allocation paths ----------------------------------------------------------------------

// A block from the arena, or null when it does not fit (then counted as waste). The fit test
// takes the size as requested; the bump advances by whole 16-byte units, so used stays a
// multiple of 16 (or equal to the capacity, when the last block reached past it).
inline void* ArenaTake(MemArena* a, size_t size) {
    size_t used = a->used;
    if (size < a->capacity - used && a->state.load(std::memory_order_relaxed) == kArenaLive) [[likely]] {
        size_t end = used + ((size + kMemAlignment - 1) & ~(kMemAlignment - 1));
        a->used = end < a->capacity ? end : a->capacity;
        Increment(a->allocs);
        return a->base + used;
    }
    a->wasted.store(a->wasted.load(std::memory_order_relaxed) + size, std::memory_order_relaxed);
    return nullptr;
}

// The same for alignments above 16: the start moves up to the alignment first.
void* ArenaTakeAligned(MemArena* a, size_t size, size_t alignment) {
    if (a->state.load(std::memory_order_relaxed) != kArenaLive) return nullptr;
    uintptr_t base = reinterpret_cast<uintptr_t>(a->base);
    size_t start = ((base + a->used + alignment - 1) & ~(alignment - 1)) - base;
    if (start < a->capacity && size < a->capacity - start) {
        size_t end = start + ((size + kMemAlignment - 1) & ~(kMemAlignment - 1));
        a->used = end < a->capacity ? end : a->capacity;
        Increment(a->allocs);
        return a->base + start;
    }
    a->wasted.store(a->wasted.load(std::memory_order_relaxed) + size, std::memory_order_relaxed);
    return nullptr;
}

inline void* HeapAlloc(size_t size) {
    size_t request = size;
#ifdef KZ_BLOCK_CACHE
    if (size <= kCacheMaxRequest) {
        int cls = CacheClass(size);
        ThreadCache& cache = t_cache;
        if (void* p = cache.head[cls]) {
            cache.head[cls] = *static_cast<void**>(p);
            --cache.count[cls];
            CountAlloc(size);
            return p;
        }
        request = CacheClassRequest(cls);
    }
#endif
    void* p = std::malloc(request);
    if (p) [[likely]] CountAlloc(size);
    return p;
}

void* HeapAllocAligned(size_t size, size_t alignment) {
    if (size > SIZE_MAX - alignment) return nullptr;
    void* p = std::aligned_alloc(alignment, (size + alignment - 1) & ~(alignment - 1));
    if (p) CountAlloc(size);
    return p;
}

// The global forms may not return null: exhaustion ends the process with a message that
// reaches standard error even while the console is off.
[[noreturn, gnu::noinline, gnu::cold]] void OutOfMemory(size_t size) {
    char line[128];
    int n = kzf::Format(line, sizeof line, "out of memory: %zu bytes requested\n", size);
    if (n > int(sizeof line) - 1) n = int(sizeof line) - 1;
    ssize_t written = write(2, line, size_t(n));
    (void)written;
    kzf::ReportError("%s", line);
    std::abort();
}

// The heap paths are out of line, so that the entries reach them with a jump and the arena
// path needs no frame of its own.
[[gnu::noinline]] void* HeapEntry(size_t size) {
    if (size == 0) return nullptr;
    return HeapAlloc(size);
}

[[gnu::noinline]] void* HeapEntryOrDie(size_t size) {
    void* p = HeapAlloc(size);
    if (!p) [[unlikely]] OutOfMemory(size);
    return p;
}

inline void* AllocCore(size_t size) {
    MemArena* a = t_arenas.current;
    if (!a) [[likely]] return HeapEntry(size);
    if (void* p = ArenaTake(a, size)) return p;
    return HeapEntry(size);
}

void* AllocCoreAligned(size_t size, size_t alignment) {
    if (alignment <= kMemAlignment) return AllocCore(size);
    if ((alignment & (alignment - 1)) != 0) return nullptr;
    if (MemArena* a = t_arenas.current) {
        if (void* p = ArenaTakeAligned(a, size, alignment)) return p;
    }
    if (size == 0) return nullptr;
    return HeapAllocAligned(size, alignment);
}

// Size 0 gets a block of its own like any other.
inline void* GlobalNew(size_t size) {
    size_t n = size ? size : 1;
    MemArena* a = t_arenas.current;
    if (!a) [[likely]] return HeapEntryOrDie(n);
    if (void* p = ArenaTake(a, n)) return p;
    return HeapEntryOrDie(n);
}

inline void* GlobalNewAligned(size_t size, std::align_val_t alignment) {
    void* p = AllocCoreAligned(size ? size : 1, size_t(alignment));
    if (!p) [[unlikely]] OutOfMemory(size);
    return p;
}

} // namespace

// --- core entries --------------------------------------------------------------------------

void* operator new(size_t size, const char* /*tag*/, int /*line*/) noexcept {
    return AllocCore(size);
}

void operator delete(void* pointer, const char*, int) noexcept {
    MemFree(pointer);
}

namespace {

// What MemFree leaves alone: arena blocks and the shared empty string.
inline bool NotAHeapBlock(void* pointer) {
    uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    if (p >= g_regionLow.load(std::memory_order_relaxed) && p <= g_regionHigh.load(std::memory_order_relaxed))
        [[unlikely]] {
        if (InLiveRegion(p)) return true;
    }
    return pointer == g_emptyString;
}

#ifdef KZ_BLOCK_CACHE
// Keeps the block for the thread's next allocation of the class; false when the class is full
// or the thread cannot keep blocks.
inline bool CacheKeep(void* pointer, int cls) {
    ThreadCache& cache = t_cache;
    if (cache.count[cls] < kCacheDepth && (cache.keep || RegisterThread())) [[likely]] {
        *static_cast<void**>(pointer) = cache.head[cls];
        cache.head[cls] = pointer;
        ++cache.count[cls];
        return true;
    }
    return false;
}
#endif

// A release that knows the size the block was requested with (the sized delete forms).
inline void MemFreeSized(void* pointer, size_t size) {
    if (!pointer || NotAHeapBlock(pointer)) return;
    CountFree();
#ifdef KZ_BLOCK_CACHE
    if (size <= kCacheMaxRequest && CacheKeep(pointer, CacheClass(size))) return;
#else
    (void)size;
#endif
    std::free(pointer);
}

// A release without the size: the heap tells how much the block holds, and the block joins
// the largest class whose every request fits.
inline void MemFreeUnsized(void* pointer) {
    CountFree();
#ifdef KZ_BLOCK_CACHE
    size_t usable = malloc_usable_size(pointer);
    if (usable <= kCacheMaxRequest) {
        int cls = int((usable + 8) >> 4);
        if (cls >= 2 && CacheKeep(pointer, cls)) return;
    }
#endif
    std::free(pointer);
}

} // namespace

void MemFree(void* pointer) noexcept {
    if (!pointer || NotAHeapBlock(pointer)) return;
    MemFreeUnsized(pointer);
}

char* MemEmptyString() noexcept {
    return g_emptyString;
}

// --- client entries ------------------------------------------------------------------------

void* MemAllocDefault(size_t size) noexcept {
    return AllocCore(size);
}

void* operator new(size_t size, int, int, const char*, int) noexcept {
    return AllocCore(size);
}

void* operator new[](size_t size, int, int, const char*, int) noexcept {
    return AllocCore(size);
}

void operator delete(void* pointer, int, int, const char*, int) noexcept {
    MemFree(pointer);
}

void operator delete[](void* pointer, int, int, const char*, int) noexcept {
    MemFree(pointer);
}

void* QuarraAlloc(size_t size, int /*hint*/) noexcept {
    return AllocCore(size);
}

void QuarraFree(void* pointer) noexcept {
    MemFree(pointer);
}

void* SonraNew(size_t size, int) noexcept {
    return AllocCore(size);
}

void* SonraAlloc(size_t size) noexcept {
    return AllocCore(size);
}

void SonraFree(void* pointer) noexcept {
    MemFree(pointer);
}

void* MemAllocFile(size_t size) noexcept {
    return AllocCore(size);
}

void MemFreeFile(void* pointer) noexcept {
    MemFree(pointer);
}

void* MemAllocTagged(size_t size, const char* /*tag*/) noexcept {
    return AllocCore(size);
}

namespace {
constexpr size_t kPhHeader = kMemAlignment;
}

void* phAlloc(size_t size) noexcept {
    if (size > UINT32_MAX) {
        kzf::ReportError("phAlloc: %zu bytes do not fit the size word\n", size);
        return nullptr;
    }
    char* block = static_cast<char*>(AllocCore(size + kPhHeader));
    if (!block) return nullptr;
    char* p = block + kPhHeader;
    reinterpret_cast<uint32_t*>(p)[-1] = uint32_t(size);
    return p;
}

void phFree(void* pointer) noexcept {
    if (!pointer) return;
    MemFree(static_cast<char*>(pointer) - kPhHeader);
}

uint32_t phAllocSize(const void* pointer) noexcept {
    return pointer ? reinterpret_cast<const uint32_t*>(pointer)[-1] : 0;
}

void* MemAllocFlash(size_t size, int mode) noexcept {
    return MemAllocLinear(size, mode, kOwnSource, __LINE__);
}

void MemFreeFlash(void* pointer) noexcept {
    MemFree(pointer);
}

void* MemAllocLinear(size_t size, int mode, const char*, int) noexcept {
    if (mode == 1) {
        if (size > SIZE_MAX - kMemAlignment) return nullptr;
        size = (size + kMemAlignment - 1) & ~(kMemAlignment - 1);
    }
    return AllocCore(size);
}

// --- global new and delete -----------------------------------------------------------------
// Every form is replaced, so that no block is ever released by an allocator other than the
// one that made it.

void* operator new(size_t size) {
    return GlobalNew(size);
}
void* operator new[](size_t size) {
    return GlobalNew(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return AllocCore(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return AllocCore(size ? size : 1);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return GlobalNewAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return GlobalNewAligned(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocCoreAligned(size ? size : 1, size_t(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocCoreAligned(size ? size : 1, size_t(alignment));
}

void operator delete(void* pointer) noexcept {
    MemFree(pointer);
}
void operator delete[](void* pointer) noexcept {
    MemFree(pointer);
}
void operator delete(void* pointer, size_t size) noexcept {
    MemFreeSized(pointer, size);
}
void operator delete[](void* pointer, size_t size) noexcept {
    MemFreeSized(pointer, size);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    MemFree(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    MemFree(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
    MemFree(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
    MemFree(pointer);
}
void operator delete(void* pointer, size_t, std::align_val_t) noexcept {
    MemFree(pointer);
}
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept {
    MemFree(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    MemFree(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    MemFree(pointer);
}

// --- arenas --------------------------------------------------------------------------------

MemArenaScope::MemArenaScope(const char* tag, MappedFile* file) {
    MemPushArena(this, tag, file);
}

MemArenaScope::~MemArenaScope() {
    MemPopArena(this);
}

bool MemPushArena(MemArenaScope* scope, const char* tag, MappedFile* file) {
    MemInitStats();
    scope->arena_ = nullptr;
    ThreadArenas& thread = t_arenas;
    if (thread.depth >= kMemArenaDepth) {
        kzf::ReportError("arena %s refused: %d arenas already nested on this thread\n", tag, thread.depth);
        return false;
    }
    MemArena* a;
    {
        std::lock_guard<std::mutex> guard(g_arenaLock);
        int index = g_arenasHandedOut.load(std::memory_order_relaxed);
        if (index >= kMemArenaRecords) {
            kzf::ReportError("arena %s refused: all %d arena records are used\n", tag, kMemArenaRecords);
            return false;
        }
        a = &g_arenas[index];
        g_arenasHandedOut.store(index + 1, std::memory_order_release);
    }
    a->tag = tag;
    if (file && file->GetAddress()) {
        a->base = static_cast<char*>(file->GetAddress());
        a->capacity = file->GetLength();
        a->ownsBlock = false;
    } else {
        size_t length = file ? file->GetLength() : 0;
        a->base = static_cast<char*>(AllocCore(length));
        a->capacity = a->base ? length : 0;
        a->ownsBlock = a->base != nullptr;
    }
    a->used = 0;
    a->wasted.store(0, std::memory_order_relaxed);
    a->owner = ThreadMarker();
    {
        std::lock_guard<std::mutex> guard(g_arenaLock);
        a->state.store(kArenaLive, std::memory_order_release);
        UpdateRegionSpan();
    }
    thread.stack[thread.depth++] = a;
    thread.current = a;
    scope->arena_ = a;
    return true;
}

void MemPopArena(MemArenaScope* scope) {
    MemArena* a = scope->arena_;
    if (!a) return;
    scope->arena_ = nullptr;
    ThreadArenas& thread = t_arenas;
    if (thread.depth == 0 || thread.stack[thread.depth - 1] != a) {
        kzf::ReportError("arena %s: popped on another thread or out of order, ignored\n", a->tag);
        return;
    }
    kzf::ReportError("wasted block size %s -> %lld\n", a->tag, (long long)(a->capacity - a->used));
    --thread.depth;
    thread.current = thread.depth > 0 ? thread.stack[thread.depth - 1] : nullptr;
}

void MemFreeArenaBlocks() {
    for (int i = kMemArenaRecords - 1; i >= 0; --i) {
        MemArena& a = g_arenas[i];
        void* block = nullptr;
        {
            std::lock_guard<std::mutex> guard(g_arenaLock);
            if (i >= g_arenasHandedOut.load(std::memory_order_relaxed) || !a.ownsBlock) continue;
            if (a.state.load(std::memory_order_relaxed) != kArenaLive) continue;
            a.state.store(kArenaGone, std::memory_order_release);
            UpdateRegionSpan();
            block = a.base;
        }
        // After the record is gone, so that MemFree no longer ignores the block itself (a
        // block taken from an outer arena is still ignored, as it should be).
        MemFree(block);
    }
}

namespace kzf::detail {

void ForgetArenaRegion(const void* base) {
    if (!base) return;
    std::lock_guard<std::mutex> guard(g_arenaLock);
    int count = g_arenasHandedOut.load(std::memory_order_relaxed);
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        MemArena& a = g_arenas[i];
        if (a.ownsBlock || a.base != base || a.state.load(std::memory_order_relaxed) != kArenaLive) continue;
        a.state.store(kArenaGone, std::memory_order_release);
        changed = true;
    }
    if (changed) UpdateRegionSpan();
}

void RegisterRootRegion(const void* base, size_t size) {
#if defined(__SANITIZE_ADDRESS__)
    if (base && size) __lsan_register_root_region(base, size);
#else
    (void)base;
    (void)size;
#endif
}

void UnregisterRootRegion(const void* base, size_t size) {
#if defined(__SANITIZE_ADDRESS__)
    if (base && size) __lsan_unregister_root_region(base, size);
#else
    (void)base;
    (void)size;
#endif
}

} // namespace kzf::detail

// --- statistics ----------------------------------------------------------------------------

void MemInitStats() {
    static const bool once = [] {
        g_wastedCategory.store(kzf::MemoryMonitor::GetInstance()->RegisterCategory("wasted"),
                               std::memory_order_relaxed);
        std::atexit(&MemFreeArenaBlocks);
        return true;
    }();
    (void)once;
}

namespace {

// glibc answers the heap figure by walking every free chunk of every arena: a tenth of a
// millisecond and more once a game has run a while, a twentieth of its frame. The frame's
// publication asks for it on its first call and then once every this many calls (a few times
// a second), and publishes the figure it holds in between; MemGetStats always asks afresh.
constexpr uint32_t kHeapRefreshPublications = 16;
std::atomic<uint32_t> g_publications{0};
std::atomic<uint64_t> g_publishedHeap{0};

MemStats StatsFrom(const Totals& totals, uint64_t inUse) {
    uint64_t peak = g_peak.load(std::memory_order_relaxed);
    while (inUse > peak && !g_peak.compare_exchange_weak(peak, inUse, std::memory_order_relaxed)) {
    }
    if (inUse > peak) peak = inUse;
    uint64_t waste = 0;
    int count = g_arenasHandedOut.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) waste += g_arenas[i].wasted.load(std::memory_order_relaxed);

    MemStats stats;
    stats.allocated = Clamp32(inUse);
    stats.pageWaste = Clamp32(waste);
    stats.peak = Clamp32(peak);
    stats.largest = Clamp32(totals.largest);
    stats.numAllocs = Clamp32(totals.allocs);
    stats.numAllocsThisFrame = Clamp32(totals.allocs - g_frameAllocBase.load(std::memory_order_relaxed));
    stats.numFreeThisFrame = Clamp32(totals.frees - g_frameFreeBase.load(std::memory_order_relaxed));
    stats.wastedCategory = g_wastedCategory.load(std::memory_order_relaxed);
    return stats;
}

} // namespace

MemStats MemGetStats() {
    MemInitStats();
    return StatsFrom(SumSlots(), HeapBytesInUse());
}

void MemPublishStats() {
    MemInitStats();
    // The frame marks are taken from the same totals the values came from, so nothing counted
    // while publishing is lost to the next frame.
    const Totals totals = SumSlots();
    uint64_t heap = g_publishedHeap.load(std::memory_order_relaxed);
    if (g_publications.fetch_add(1, std::memory_order_relaxed) % kHeapRefreshPublications == 0) {
        heap = HeapBytesInUse();
        g_publishedHeap.store(heap, std::memory_order_relaxed);
    }
    const MemStats stats = StatsFrom(totals, heap);
    SetDebugCounter("mem.allocated", stats.allocated);
    SetDebugCounter("mem.pageWaste", stats.pageWaste);
    SetDebugCounter("mem.peak", stats.peak);
    SetDebugCounter("mem.largest", stats.largest);
    SetDebugCounter("mem.numAllocs", stats.numAllocs);
    SetDebugCounter("mem.numAllocsThisFrame", stats.numAllocsThisFrame);
    SetDebugCounter("mem.numFreeThisFrame", stats.numFreeThisFrame);
    g_frameAllocBase.store(totals.allocs, std::memory_order_relaxed);
    g_frameFreeBase.store(totals.frees, std::memory_order_relaxed);
}
