#pragma once
// The allocation entries the engine uses. Every block is 16-byte aligned; every release goes
// through MemFree (or a client release that forwards to it).
//
// STAND-IN: this is only the handful of entries the engine core needs so far, over the system
// heap. The tagged allocator (arenas, statistics, the global new/delete replacement and the
// other client entries) replaces this file and its source.
#include <cstddef>

// The tagged allocation: the block, or null for size 0 or when memory is exhausted. The tag
// names the caller's source ("quarra/core/...") and is not stored.
void* MemAllocTagged(size_t size, const char* tag) noexcept;
// Releases a block from any entry; null is ignored.
void MemFree(void* pointer) noexcept;

// The engine's allocation hook. Hint 3072 marks streaming memory, 1024 scene-file memory,
// anything else ordinary engine data.
void* QuarraAlloc(size_t size, int hint) noexcept;
void QuarraFree(void* pointer) noexcept;
