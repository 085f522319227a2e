#pragma once
// The player's hash table: open addressing with chains threaded through the slots, a power of
// two of slots (at least 4) kept at most two thirds full. Member tables, dictionaries, string
// tables and the native registry are all of this kind. The table is one block, absent while
// the table is empty.
//
// Keys come with a traits class that hashes them and tells them equal; lookups may pass any
// key form the traits accept (a member table keyed by interned string pointers is searched
// with a plain SwfString).
#include "swfplayer/base/SwfMemory.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/base/SwfUtf8.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace swfplayer {

// Fixed-size keys (integers, pointers): hashed over their bytes from the last in memory to the
// first, compared bitwise.
template <typename K>
struct SwfFixedKeyTraits {
    static int32_t hash(const K& key) {
        unsigned char bytes[sizeof(K)];
        std::memcpy(bytes, &key, sizeof(K));
        uint32_t h = 5381;
        for (size_t i = sizeof(K); i-- > 0;) h = h * 65599u + bytes[i];
        int32_t result = int32_t(h);
        return result == -1 ? (-1 ^ 0x8000) : result;
    }
    static bool equal(const K& a, const K& b) { return std::memcmp(&a, &b, sizeof(K)) == 0; }
};

inline const SwfString& swfKeyText(const SwfString& s) { return s; }
inline const SwfString& swfKeyText(const SwfString* s) { return *s; }

// String keys held as SwfString copies or as pointers (interned names), compared without
// regard to ASCII case: the names of scripts.
struct SwfStringNoCaseTraits {
    template <typename A>
    static int32_t hash(const A& key) { return swfKeyText(key).tableHash(); }
    template <typename A, typename B>
    static bool equal(const A& a, const B& b) {
        const SwfString& x = swfKeyText(a);
        const SwfString& y = swfKeyText(b);
        return &x == &y || swf_stricmp(x.c_str(), y.c_str()) == 0;
    }
};

// The same keys compared byte for byte: the player's own bookkeeping (interned strings).
struct SwfStringExactTraits {
    template <typename A>
    static int32_t hash(const A& key) { return swfKeyText(key).tableHash(); }
    template <typename A, typename B>
    static bool equal(const A& a, const B& b) {
        const SwfString& x = swfKeyText(a);
        const SwfString& y = swfKeyText(b);
        return &x == &y || x.equals(y);
    }
};

template <typename K>
struct SwfDefaultKeyTraits : SwfFixedKeyTraits<K> {};
template <>
struct SwfDefaultKeyTraits<SwfString> : SwfStringNoCaseTraits {};

template <typename K, typename V, typename Traits = SwfDefaultKeyTraits<K>>
class SwfHash {
public:
    static constexpr int32_t kEmpty = -2;
    static constexpr int32_t kEndOfChain = -1;
    static constexpr int32_t kRemoved = -1;

    struct Entry {
        int32_t nextInChain;
        int32_t hashValue;
        K key;
        V value;
    };

    SwfHash() = default;
    SwfHash(const SwfHash&) = delete;
    SwfHash& operator=(const SwfHash&) = delete;
    SwfHash(SwfHash&& other) noexcept : table_(other.table_) { other.table_ = nullptr; }
    SwfHash& operator=(SwfHash&& other) noexcept {
        if (this != &other) {
            clear();
            table_ = other.table_;
            other.table_ = nullptr;
        }
        return *this;
    }
    ~SwfHash() { clear(); }

    int32_t size() const { return table_ ? table_->entryCount : 0; }
    bool empty() const { return size() == 0; }
    // The slot count (0 while there is no table).
    int32_t slotCount() const { return table_ ? table_->sizeMask + 1 : 0; }
    bool hasTable() const { return table_ != nullptr; }

    // The slot holding the key, or -1.
    template <typename Q>
    int32_t findIndex(const Q& key) const {
        if (!table_) return -1;
        int32_t h = Traits::hash(key);
        int32_t index = h & table_->sizeMask;
        const Entry* e = slot(index);
        if (e->nextInChain == kEmpty) return -1;
        if (e->hashValue != kRemoved && (e->hashValue & table_->sizeMask) != index) return -1;
        for (int32_t guard = 0; guard <= table_->sizeMask; ++guard) {
            if (e->hashValue == h && Traits::equal(e->key, key)) return index;
            index = e->nextInChain;
            if (index == kEndOfChain) return -1;
            e = slot(index);
        }
        return -1;
    }

    template <typename Q>
    V* find(const Q& key) {
        int32_t i = findIndex(key);
        return i < 0 ? nullptr : &slot(i)->value;
    }
    template <typename Q>
    const V* find(const Q& key) const {
        int32_t i = findIndex(key);
        return i < 0 ? nullptr : &slot(i)->value;
    }
    template <typename Q>
    bool get(const Q& key, V* out) const {
        const V* v = find(key);
        if (!v) return false;
        if (out) *out = *v;
        return true;
    }
    template <typename Q>
    bool contains(const Q& key) const { return findIndex(key) >= 0; }

    // Adds an entry for a key the caller knows to be absent; the new entry heads its chain,
    // so among repeated keys the one added last is found.
    void add(const K& key, const V& value) { emplace(K(key), V(value)); }
    void add(K&& key, V&& value) { emplace(std::move(key), std::move(value)); }

    // Replaces the value of a present key, or adds it.
    void set(const K& key, const V& value) {
        if (V* v = find(key)) {
            *v = value;
            return;
        }
        add(key, value);
    }

    // Removes the key's entry; lookups then pass over its slot, and growth drops it.
    template <typename Q>
    bool remove(const Q& key) {
        int32_t i = findIndex(key);
        if (i < 0) return false;
        Entry* e = slot(i);
        e->key.~K();
        e->value.~V();
        e->hashValue = kRemoved;
        --table_->entryCount;
        ++table_->removedCount;
        return true;
    }

    // n <= 0 frees the table; otherwise the slot count becomes the smallest power of two at
    // least n (and at least 4), re-adding the live entries in slot order.
    void setCapacity(int32_t n) {
        if (n <= 0) {
            clear();
            return;
        }
        int32_t slots = 4;
        while (slots < n && slots < (1 << 30)) slots <<= 1;
        if (slots == slotCount()) return;
        rebuild(slots);
    }

    void clear() {
        if (!table_) return;
        for (int32_t i = 0; i <= table_->sizeMask; ++i) {
            Entry* e = slot(i);
            if (isLive(e)) {
                e->key.~K();
                e->value.~V();
            }
        }
        swf_free(table_);
        table_ = nullptr;
    }

    // Iteration in slot order over the live entries.
    class Iterator {
    public:
        Iterator(const SwfHash* hash, int32_t index) : hash_(hash), index_(index) { skip(); }
        Entry& operator*() const { return *const_cast<Entry*>(hash_->slot(index_)); }
        Entry* operator->() const { return const_cast<Entry*>(hash_->slot(index_)); }
        Iterator& operator++() {
            ++index_;
            skip();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return index_ != other.index_; }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }
        int32_t index() const { return index_; }

    private:
        void skip() {
            int32_t end = hash_->slotCount();
            while (index_ < end && !isLive(hash_->slot(index_))) ++index_;
        }
        const SwfHash* hash_;
        int32_t index_;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, slotCount()); }

    // Direct slot access for findIndex results.
    Entry& at(int32_t index) { return *slot(index); }
    const Entry& at(int32_t index) const { return *slot(index); }

private:
    struct Header {
        int32_t entryCount;
        int32_t sizeMask;
        // Removed entries still occupying slots: they count against the load so that the
        // probe for a blank slot always finds one.
        int32_t removedCount;
    };
    static constexpr size_t kSlotsOffset = (sizeof(Header) + alignof(Entry) - 1) / alignof(Entry) * alignof(Entry);

    static bool isLive(const Entry* e) { return e->nextInChain != kEmpty && e->hashValue != kRemoved; }

    Entry* slot(int32_t i) {
        return reinterpret_cast<Entry*>(reinterpret_cast<char*>(table_) + kSlotsOffset) + i;
    }
    const Entry* slot(int32_t i) const {
        return reinterpret_cast<const Entry*>(reinterpret_cast<const char*>(table_) + kSlotsOffset) + i;
    }

    void rebuild(int32_t slots) {
        Header* old = table_;
        int32_t oldSlots = slotCount();
        size_t bytes = kSlotsOffset + size_t(slots) * sizeof(Entry);
        Header* block = static_cast<Header*>(swf_malloc(bytes));
        if (!block) return;
        block->entryCount = 0;
        block->sizeMask = slots - 1;
        block->removedCount = 0;
        table_ = block;
        for (int32_t i = 0; i < slots; ++i) slot(i)->nextInChain = kEmpty;
        if (!old) return;
        Entry* oldSlotsBase = reinterpret_cast<Entry*>(reinterpret_cast<char*>(old) + kSlotsOffset);
        for (int32_t i = 0; i < oldSlots; ++i) {
            Entry* e = oldSlotsBase + i;
            if (!isLive(e)) continue;
            place(e->hashValue, std::move(e->key), std::move(e->value));
            e->key.~K();
            e->value.~V();
        }
        swf_free(old);
    }

    void emplace(K&& key, V&& value) {
        if (!table_) {
            rebuild(8);
            if (!table_) return;
        } else {
            int32_t slots = table_->sizeMask + 1;
            if (table_->entryCount * 3 > slots * 2) {
                rebuild(slots * 2);
            } else if ((table_->entryCount + table_->removedCount) * 3 > slots * 2) {
                rebuild(slots);
            }
        }
        // A refused rebuild leaves a full table: there would be no blank slot to probe for.
        if ((table_->entryCount + table_->removedCount) >= table_->sizeMask + 1) return;
        int32_t h = Traits::hash(key);
        place(h, std::move(key), std::move(value));
    }

    void place(int32_t h, K&& key, V&& value) {
        int32_t mask = table_->sizeMask;
        ++table_->entryCount;
        int32_t index = h & mask;
        Entry* natural = slot(index);
        if (natural->nextInChain == kEmpty) {
            construct(natural, kEndOfChain, h, std::move(key), std::move(value));
            return;
        }
        if (natural->hashValue == kRemoved) {
            --table_->removedCount;
            construct(natural, natural->nextInChain, h, std::move(key), std::move(value));
            return;
        }
        int32_t blank = index;
        do {
            blank = (blank + 1) & mask;
        } while (slot(blank)->nextInChain != kEmpty);
        Entry* blankSlot = slot(blank);
        int32_t occupantHome = natural->hashValue & mask;
        if (occupantHome == index) {
            // The occupant heads this chain: it moves aside and the new entry takes the head.
            construct(blankSlot, natural->nextInChain, natural->hashValue, std::move(natural->key), std::move(natural->value));
            natural->key.~K();
            natural->value.~V();
            construct(natural, blank, h, std::move(key), std::move(value));
            return;
        }
        // The occupant belongs to another chain: find its predecessor there and re-link it.
        int32_t predecessor = occupantHome;
        for (int32_t guard = 0; guard <= mask; ++guard) {
            int32_t next = slot(predecessor)->nextInChain;
            if (next == index || next < 0) break;
            predecessor = next;
        }
        construct(blankSlot, natural->nextInChain, natural->hashValue, std::move(natural->key), std::move(natural->value));
        natural->key.~K();
        natural->value.~V();
        slot(predecessor)->nextInChain = blank;
        construct(natural, kEndOfChain, h, std::move(key), std::move(value));
    }

    static void construct(Entry* e, int32_t next, int32_t h, K&& key, V&& value) {
        e->nextInChain = next;
        e->hashValue = h;
        ::new (static_cast<void*>(&e->key)) K(std::move(key));
        ::new (static_cast<void*>(&e->value)) V(std::move(value));
    }

    Header* table_ = nullptr;
};

} // namespace swfplayer
