#include "quarra/core/detail/SSharedStringHeapEntry.h"

#include "quarra/core/EngineHooks.h"
#include "quarra/core/EngineString.h"
#include "quarra/core/Log.h"
#include "quarra/core/SSharedString.h"

#include "kzf/memory/Memory.h"
#include "kzf/thread/ReadWriteLock.h"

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

struct EntryHash {
    size_t operator()(const Entry* e) const { return detail::sharedStringHash(e->text()); }
};
struct EntryEqual {
    bool operator()(const Entry* a, const Entry* b) const { return std::strcmp(a->text(), b->text()) == 0; }
};

// Looking up by text needs no entry: the key carries the text and its hash, computed once.
struct TextKey {
    const char* text;
    size_t hash;
};
struct TextKeyHash {
    size_t operator()(const TextKey& k) const { return k.hash; }
};
struct TextKeyEqual {
    bool operator()(const TextKey& k, const Entry* e) const { return std::strcmp(k.text, e->text()) == 0; }
};

using EntrySet = boost::unordered_set<Entry*, EntryHash, EntryEqual, EngineAllocator<Entry*>>;

struct Table {
    kzf::ReadWriteLock lock;
    EntrySet set{10};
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
    size_t length = 0;
    TextKey key{text, detail::sharedStringHash(text, &length)};
    {
        kzf::ReadLockGuard guard(table->lock);
        auto it = table->set.find(key, TextKeyHash(), TextKeyEqual());
        if (it != table->set.end()) {
            // Raised under the read lock: a release to 0 needs the write lock, so the entry
            // cannot be removed meanwhile.
            (*it)->grab();
            return *it;
        }
    }
    if (!create) return nullptr;

    kzf::WriteLockGuard guard(table->lock);
    auto it = table->set.find(key, TextKeyHash(), TextKeyEqual());
    if (it != table->set.end()) {
        (*it)->grab();
        return *it;
    }
    Entry* entry = NewEntry(text, length);
    if (!entry) {
        printLogWithHint("shared string: out of memory", text, ELL_ERROR);
        return nullptr;
    }
    table->set.insert(entry);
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
        auto it = table->set.find(entry);
        if (it != table->set.end() && *it == entry) table->set.erase(it);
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
    for (const Entry* e : table->set) total += std::strlen(e->text()) + 9;
    return total;
}

size_t dumpSharedStrings(void* buffer, size_t capacity) {
    Table* table = g_table;
    if (!table || !buffer) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    size_t used = 0;
    kzf::ReadLockGuard guard(table->lock);
    for (const Entry* e : table->set) {
        size_t length = std::strlen(e->text());
        if (capacity - used < length + 9) break;
        int32_t size = static_cast<int32_t>(length + 1);
        int32_t count = e->getCount();
        std::memcpy(out + used, &size, 4);
        std::memcpy(out + used + 4, e->text(), length + 1);
        std::memcpy(out + used + 4 + length + 1, &count, 4);
        used += length + 9;
    }
    return used;
}

namespace detail {
size_t getSharedStringBucketCount() {
    Table* table = g_table;
    if (!table) return 0;
    kzf::ReadLockGuard guard(table->lock);
    return table->set.bucket_count();
}
} // namespace detail

} // namespace quarra
