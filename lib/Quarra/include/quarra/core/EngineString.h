#pragma once
#include <cstddef>
#include <string>

namespace quarra {

namespace detail {
// Out of line so that this header does not pull in the allocator's.
void* engineAllocate(size_t bytes);
void engineFree(void* pointer);
} // namespace detail

// A standard allocator over the engine's allocation hook (memory hint 0). Running out of memory
// inside a container has no way back: it is reported and ends the process.
template <class T>
struct EngineAllocator {
    using value_type = T;

    EngineAllocator() noexcept = default;
    template <class U>
    EngineAllocator(const EngineAllocator<U>&) noexcept {}

    T* allocate(size_t n) { return static_cast<T*>(detail::engineAllocate(n * sizeof(T))); }
    void deallocate(T* p, size_t) noexcept { detail::engineFree(p); }

    template <class U>
    bool operator==(const EngineAllocator<U>&) const noexcept {
        return true;
    }
};

// Engine texts: standard strings on the engine allocator. Wide characters are 32-bit.
using EngineString = std::basic_string<char, std::char_traits<char>, EngineAllocator<char>>;
using EngineWString = std::basic_string<wchar_t, std::char_traits<wchar_t>, EngineAllocator<wchar_t>>;
static_assert(sizeof(wchar_t) == 4, "engine wide texts hold 32-bit characters");

} // namespace quarra
