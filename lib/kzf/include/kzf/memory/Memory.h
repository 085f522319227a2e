#pragma once
// The process allocator. Every allocation of the framework, the engine, the game and the
// libraries they host comes through one core entry, the tagged allocation; every release goes
// through MemFree. Blocks are 16-byte aligned.
//
// A loader can make every allocation of its thread bump-allocate out of one region (a scoped
// arena, usually a mapped work file) so that the data it builds ends up laid out in that file;
// see MemArenaScope.
//
// The global operator new and delete (every form) are replaced by this module as well; they
// are defined in its source and need no declaration.
#include <cstddef>
#include <cstdint>

class MappedFile;

// --- core entries ------------------------------------------------------------------------

// The tagged allocation (size, origin tag, line). Inside the calling thread's arena the block
// is the arena's bump position (a size of 0 included); otherwise the heap's block, or null for
// size 0 and when memory is exhausted. The tag and line name the caller's source position and
// are not kept.
void* operator new(size_t size, const char* tag, int line) noexcept;
void operator delete(void* pointer, const char* tag, int line) noexcept;

// Releases a block from any entry. Null, the shared empty string and any pointer inside an
// arena region that still exists (from its base to its end, both included) are ignored,
// whichever thread releases them.
void MemFree(void* pointer) noexcept;

// The zero byte that readers hand out for an empty string; MemFree never releases it.
char* MemEmptyString() noexcept;

// --- client entries ----------------------------------------------------------------------

// The game's own allocations (the global new goes the same way).
void* MemAllocDefault(size_t size) noexcept;

// Engine object and array allocation: size, two hints (ignored), source file, line.
void* operator new(size_t size, int hint1, int hint2, const char* file, int line) noexcept;
void* operator new[](size_t size, int hint1, int hint2, const char* file, int line) noexcept;
void operator delete(void* pointer, int hint1, int hint2, const char* file, int line) noexcept;
void operator delete[](void* pointer, int hint1, int hint2, const char* file, int line) noexcept;

// The engine's allocation hook. Hint 3072 marks streaming memory, 1024 scene-file memory,
// anything else ordinary engine data.
void* QuarraAlloc(size_t size, int hint) noexcept;
void QuarraFree(void* pointer) noexcept;

// The audio engine's objects (hint ignored) and buffers.
void* SonraNew(size_t size, int hint) noexcept;
void* SonraAlloc(size_t size) noexcept;
void SonraFree(void* pointer) noexcept;

// The framework file stream's buffers.
void* MemAllocFile(size_t size) noexcept;
void MemFreeFile(void* pointer) noexcept;

// The tagged allocation without a line (audio decoders, engine helpers).
void* MemAllocTagged(size_t size, const char* tag) noexcept;

// The physics library's blocks: the requested size is kept as a 32-bit word just before the
// returned address, in a 16-byte header, so the block stays 16-byte aligned. Sizes that do not
// fit 32 bits are refused (null, logged). phFree takes the address phAlloc returned.
void* phAlloc(size_t size) noexcept;
void phFree(void* pointer) noexcept;
// The size word phAlloc kept for the block.
uint32_t phAllocSize(const void* pointer) noexcept;

// The Flash player's allocations (it passes mode 0).
void* MemAllocFlash(size_t size, int mode) noexcept;
void MemFreeFlash(void* pointer) noexcept;
// Mode 1 asks for the linear region; none is ever installed, so every mode is the tagged
// allocation (of the size rounded up to the block alignment for mode 1).
void* MemAllocLinear(size_t size, int mode, const char* tag, int line) noexcept;

// --- scoped arenas -----------------------------------------------------------------------

inline constexpr int kMemArenaRecords = 16;   // arena records for the whole run
inline constexpr int kMemArenaDepth = 8;      // nested arenas per thread
inline constexpr size_t kMemAlignment = 16;

struct MemArena;

// While a scope lives, the allocations of the thread that made it come from the region of
// its mapped file (the mapping; or, for a file without mapping, a block of the file's length
// that lives until the process ends). Allocations that do not fit go to the heap and count as
// waste. Keep the scope on the loader's stack, and let it end before the mapped file closes.
class MemArenaScope {
public:
    MemArenaScope(const char* tag, MappedFile* file);
    ~MemArenaScope();
    MemArenaScope(const MemArenaScope&) = delete;
    MemArenaScope& operator=(const MemArenaScope&) = delete;

    // Whether the push took effect (a push beyond the limits is refused and logged).
    bool IsActive() const { return arena_ != nullptr; }

private:
    friend bool MemPushArena(MemArenaScope*, const char*, MappedFile*);
    friend void MemPopArena(MemArenaScope*);
    MemArena* arena_ = nullptr;
};

// The scope's construction and destruction. A push takes the next of the 16 arena records and
// makes it the calling thread's current arena; the 17th push of the run, or a 9th nested push
// on one thread, is refused with a log line (false) and leaves allocation as it was. A pop
// prints the space left over and makes the previous arena of the thread current again; the
// pop of a refused push does nothing.
bool MemPushArena(MemArenaScope* scope, const char* tag, MappedFile* file);
void MemPopArena(MemArenaScope* scope);

// Releases, last record first, the blocks that pushes allocated for files without mapping.
// MemInitStats registers it to run at exit.
void MemFreeArenaBlocks();

// --- statistics --------------------------------------------------------------------------

struct MemStats {
    int32_t allocated = 0;            // heap bytes in use, as the heap reports them
    int32_t pageWaste = 0;            // bytes that did not fit into their arena
    int32_t peak = 0;                 // the most heap bytes in use seen by a reading of the heap
    int32_t largest = 0;              // the largest single request
    int32_t numAllocs = 0;            // allocations served since start
    int32_t numAllocsThisFrame = 0;   // since the last publication
    int32_t numFreeThisFrame = 0;     // releases since the last publication
    int32_t wastedCategory = -1;      // the memory monitor's index of "wasted"
};

// The one-time set-up: registers "wasted" with the memory monitor and MemFreeArenaBlocks to
// run at exit. Later calls do nothing. Thread-safe.
void MemInitStats();
// The counters as they stand (values beyond 32 bits are clamped); the heap is read afresh.
MemStats MemGetStats();
// Sets the seven "mem." debugger counters in order, then starts the frame counters anew.
// Called once a frame. The heap's figures ("mem.allocated", "mem.peak") come from its first
// call and then from every 16th: in between they repeat the last reading, since reading the
// heap costs a good part of a frame.
void MemPublishStats();
