#include "quarra/core/detail/SSharedStringHeapEntry.h"

#include "quarra/core/EngineHooks.h"
#include "quarra/core/EngineString.h"
#include "quarra/core/Log.h"
#include "quarra/core/SSharedString.h"

#include "kzf/memory/Memory.h"
#include "kzf/thread/ReadWriteLock.h"

#include <boost/container_hash/hash.hpp>
#include <boost/unordered_set.hpp>

#include <cstring>
#include <new>

namespace quarra {

namespace {

constexpr const char* kTag = "quarra/core/detail/SSharedStringHeapEntry";

struct StaticEmptyEntry {
    SSharedStringHeapEntry entry{1};
    char text[4] = {0, 0, 0, 0};
};
static_assert(offsetof(StaticEmptyEntry, text) == sizeof(SSharedStringHeapEntry));
constinit StaticEmptyEntry g_emptyEntry;

using Entry = SSharedStringHeapEntry;

// What the set holds for an entry: its address, with the hash and length of its text kept
// beside it, so that a lookup compares hashes and lengths before any text and rehashing reads
// no text at all. A lookup passes a key of the same shape with no entry.
struct TableRecord {
    Entry* entry;
    const char* text;
    size_t length;
    size_t hash;
};

struct RecordHash {
    size_t operator()(const TableRecord& r) const { return r.hash; }
};
struct RecordEqual {
    bool operator()(const TableRecord& a, const TableRecord& b) const {
        return a.hash == b.hash && a.length == b.length && std::memcmp(a.text, b.text, a.length) == 0;
    }
};

TableRecord KeyOf(const char* text, size_t length) {
    return TableRecord{nullptr, text, length, detail::sharedStringHash(text, length)};
}

using RecordSet = boost::unordered_set<TableRecord, RecordHash, RecordEqual, EngineAllocator<TableRecord>>;

struct Table {
    kzf::ReadWriteLock lock;
    RecordSet set{10};
    Table() { set.max_load_factor(1.0f); }
};

// Created by the first engine start and destroyed by the last stop, while no other thread uses
// shared strings.
Table* g_table = nullptr;

Entry* NewEntry(const char* text, size_t length) {
    size_t bytes = length + 5 < 8 ? 8 : length + 5;
    void* memory = MemAllocTagged(bytes, kTag);
    if (!memory) return nullptr;
    auto* entry = new (memory) Entry(0);
    std::memcpy(entry->text(), text, length + 1);
    return entry;
}

void FreeEntry(Entry* entry) {
    entry->~Entry();
    MemFree(entry);
}

void TableHook(int start) {
    if (start) {
        if (!g_table) g_table = new Table;
        return;
    }
    // Entries still held by someone stay allocated; their last release frees them.
    delete g_table;
    g_table = nullptr;
}

bool g_registered = false;

// Static initialisation registers the table's hook ahead of any module that does not call
// registerSharedStringHeap itself.
[[maybe_unused]] const bool g_registeredAtStart = (registerSharedStringHeap(), true);

} // namespace

void registerSharedStringHeap() {
    if (g_registered) return;
    g_registered = true;
    registerEngineInitCallback(&TableHook);
}

SSharedStringHeapEntry* SSharedStringHeapEntry::empty() {
    return &g_emptyEntry.entry;
}

SSharedStringHeapEntry* SSharedStringHeapEntry::acquire(const char* text, bool create) {
    if (!text) return nullptr;
    if (!*text) {
        g_emptyEntry.entry.grab();
        return &g_emptyEntry.entry;
    }
    Table* table = g_table;
    if (!table) {
        printLogWithHint("shared string used while no engine device exists", text, ELL_ERROR);
        return nullptr;
    }
    size_t length = std::strlen(text);
    TableRecord key = KeyOf(text, length);
    {
        kzf::ReadLockGuard guard(table->lock);
        auto it = table->set.find(key);
        if (it != table->set.end()) {
            // Raised under the read lock: a release to 0 needs the write lock, so the entry
            // cannot be removed meanwhile.
            it->entry->grab();
            return it->entry;
        }
    }
    if (!create) return nullptr;

    kzf::WriteLockGuard guard(table->lock);
    auto it = table->set.find(key);
    if (it != table->set.end()) {
        it->entry->grab();
        return it->entry;
    }
    Entry* entry = NewEntry(text, length);
    if (!entry) {
        printLogWithHint("shared string: out of memory", text, ELL_ERROR);
        return nullptr;
    }
    key.entry = entry;
    key.text = entry->text();
    table->set.insert(key);
    entry->grab();
    return entry;
}

void SSharedStringHeapEntry::release(SSharedStringHeapEntry* entry) {
    if (!entry) return;
    // The static entry is never removed, so it needs no table (which may not exist).
    if (entry == &g_emptyEntry.entry) {
        entry->count.fetch_sub(1);
        return;
    }
    Table* table = g_table;
    if (!table) {
        if (entry->count.fetch_sub(1) == 1) FreeEntry(entry);
        return;
    }
    {
        kzf::WriteLockGuard guard(table->lock);
        if (entry->count.fetch_sub(1) != 1) return;
        auto it = table->set.find(KeyOf(entry->text(), std::strlen(entry->text())));
        if (it != table->set.end() && it->entry == entry) table->set.erase(it);
    }
    FreeEntry(entry);
}

size_t getSharedStringCount() {
    Table* table = g_table;
    if (!table) return 0;
    kzf::ReadLockGuard guard(table->lock);
    return table->set.size();
}

size_t getSharedStringDumpSize() {
    Table* table = g_table;
    if (!table) return 0;
    kzf::ReadLockGuard guard(table->lock);
    size_t total = 0;
    for (const TableRecord& r : table->set) total += r.length + 9;
    return total;
}

size_t dumpSharedStrings(void* buffer, size_t capacity) {
    Table* table = g_table;
    if (!table || !buffer) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    size_t used = 0;
    kzf::ReadLockGuard guard(table->lock);
    for (const TableRecord& r : table->set) {
        size_t length = r.length;
        if (capacity - used < length + 9) break;
        int32_t size = static_cast<int32_t>(length + 1);
        int32_t count = r.entry->getCount();
        std::memcpy(out + used, &size, 4);
        std::memcpy(out + used + 4, r.text, length + 1);
        std::memcpy(out + used + 4 + length + 1, &count, 4);
        used += length + 9;
    }
    return used;
}

namespace detail {

// Eight bytes a step: the table is asked far more often than it changes. The words are read
// as little-endian, the only byte order this is built for.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
size_t sharedStringHash(const char* text, size_t length) {
    size_t h = 0;
    size_t i = 0;
    uint64_t word;
    for (; i + 8 <= length; i += 8) {
        std::memcpy(&word, text + i, 8);
        boost::hash_combine(h, word);
    }
    size_t rest = length - i;
    if (rest == 0) return h;
    if (length >= 8) {
        // The last eight bytes, shifted down to the ones not hashed yet (little-endian), which
        // spares a variable-length copy.
        std::memcpy(&word, text + length - 8, 8);
        word >>= (8 - rest) * 8;
    } else {
        word = 0;
        for (size_t k = 0; k < rest; ++k) word |= static_cast<uint64_t>(static_cast<unsigned char>(text[i + k])) << (8 * k);
    }
    boost::hash_combine(h, word);
    return h;
}

size_t getSharedStringBucketCount() {
    Table* table = g_table;
    if (!table) return 0;
    kzf::ReadLockGuard guard(table->lock);
    return table->set.bucket_count();
}
} // namespace detail

} // namespace quarra
