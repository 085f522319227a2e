#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quarra {

// One interned text: a use count followed directly by the NUL-terminated text, in one
// allocation. Entries live in the process-wide shared-string table between the first engine
// start and the last engine stop; the empty text is one static entry that is never freed.
struct SSharedStringHeapEntry {
    std::atomic<int32_t> count;

    explicit constexpr SSharedStringHeapEntry(int32_t initial) : count(initial) {}
    SSharedStringHeapEntry(const SSharedStringHeapEntry&) = delete;
    SSharedStringHeapEntry& operator=(const SSharedStringHeapEntry&) = delete;

    const char* text() const { return reinterpret_cast<const char*>(this) + sizeof(SSharedStringHeapEntry); }
    char* text() { return reinterpret_cast<char*>(this) + sizeof(SSharedStringHeapEntry); }
    int32_t getCount() const { return count.load(std::memory_order_acquire); }
    void grab() { count.fetch_add(1); }

    // The entry of `text` with its count raised, or null: for a null text, and for a text not
    // in the table when `create` is false. The empty text gives the static empty entry.
    static SSharedStringHeapEntry* acquire(const char* text, bool create);
    // Drops one use; the entry leaves the table and is freed when its count reaches 0.
    static void release(SSharedStringHeapEntry* entry);
    // The static empty entry.
    static SSharedStringHeapEntry* empty();
};

static_assert(sizeof(SSharedStringHeapEntry) == 4, "the text follows the 32-bit count");

namespace detail {
// The shared-string table's hash of a text of `length` bytes: Boost's hash_combine over its
// 64-bit words, the last one padded with zeros.
size_t sharedStringHash(const char* text, size_t length);
// The table's bucket count (0 without a table), for the debugger's statistics and tests.
size_t getSharedStringBucketCount();
} // namespace detail

} // namespace quarra
