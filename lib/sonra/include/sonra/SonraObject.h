#pragma once
// Every object of the audio engine lives in the engine allocator's memory. Deriving from
// SonraObject makes a plain `new` and `delete` go there: the allocation answers null instead of
// throwing when memory runs out (the constructor is then not run), and callers treat null as
// an allocation failure.
#include "kzf/memory/Memory.h"

#include <cstddef>
#include <new>

namespace sonra {

struct SonraObject {
    static void* operator new(size_t size) noexcept { return SonraNew(size, 0); }
    static void operator delete(void* pointer) noexcept { SonraFree(pointer); }
    // Placement forms stay reachable for code that builds into memory of its own.
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
};

// A copy of a zero-terminated text in a buffer of the engine allocator (null for null or when
// memory runs out); release it with SonraFree.
char* CopyText(const char* text);
// The concatenation of two texts (either may be null) in the engine allocator's memory.
char* JoinTexts(const char* first, const char* second);

// One log line of the audio engine, tagged "[sonra]", through the framework's console.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace sonra
