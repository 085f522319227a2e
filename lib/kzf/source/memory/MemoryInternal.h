#pragma once
// What the mapped-file records tell the allocator.
#include <cstddef>

namespace kzf::detail {

// The mapping at base is about to go: arenas built on it stop being arenas (their pointers
// are no longer ignored by MemFree, their thread allocates from the heap again).
void ForgetArenaRegion(const void* base);

// Leak checking sees through regions the heap does not own (mappings holding pointers into
// the heap). No effect without the leak checker.
void RegisterRootRegion(const void* base, size_t size);
void UnregisterRootRegion(const void* base, size_t size);

} // namespace kzf::detail
