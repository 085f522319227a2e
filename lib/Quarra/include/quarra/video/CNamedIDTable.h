#pragma once
// A registry of objects by unique name and by a small id: shaders, shader stages, look-up tables
// and global parameters all live in one. Ids are reused lowest first, so they stay dense and can
// index arrays; names are kept in byte order, which is the order every sweep over the table
// follows.
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"

#include "kzf/thread/SpinLock.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarra {

// The node slot of a table whose kind keeps nothing per name.
struct SNoNodeSlot {};

// How a table tells an empty entry and whether anyone besides the table holds an entry's
// object. Counted references are covered here; a table of other values passes its own traits
// with the same two functions.
template <class Value>
struct SNamedIDTableTraits;

template <class T>
struct SNamedIDTableTraits<RefPtr<T>> {
    static bool isEmpty(const RefPtr<T>& object) { return !object; }
    // The table's own reference is one of the count.
    static bool isHeldElsewhere(const RefPtr<T>& object) { return object->getReferenceCount() != 1; }
};

// `Value` is what an entry holds (a counted reference, or a record the traits understand);
// `Slot` is the per-name data of the table's kind (the shader table's cached binding, a look-up
// table's generator, a global parameter's use count), constructed with the node and destroyed
// when the name goes.
//
// Adding and removing take the table's spin lock. getID and the by-id readers take none: they
// are for the thread that registers (the rendering context's), or for callers holding getLock().
// The locked readers (getIDLocked, find, getIDsInNameOrder, forEachInNameOrder) are safe from any
// thread.
template <class Value, class Slot = SNoNodeSlot, class Traits = SNamedIDTableTraits<Value>>
class CNamedIDTable {
public:
    static constexpr uint16_t INVALID_ID = 0xFFFF;

    struct SNode {
        // The map's key; the table's own copy when OwnsName is set.
        const char* Name = nullptr;
        bool OwnsName = false;
        Slot Extra{};
        uint16_t ID = INVALID_ID;
    };

    struct SEntry {
        Value Object{};
        SNode* Node = nullptr;
    };

    CNamedIDTable() = default;
    ~CNamedIDTable() { clear(); }
    CNamedIDTable(const CNamedIDTable&) = delete;
    CNamedIDTable& operator=(const CNamedIDTable&) = delete;

    // Registers the object under the name with the lowest free id and returns that id. With
    // ownsName the table keeps its own copy of the name; otherwise the caller's text must stay
    // unchanged for as long as the entry exists. INVALID_ID (and nothing stored) for a null name,
    // an empty object, a name that is already registered or a full table (ids 0 to 0xfffe).
    uint16_t add(const char* name, Value object, bool ownsName) {
        return add(name, std::move(object), ownsName, [](Slot&) {});
    }
    // The same, with initSlot(Slot&) run on the new node's slot under the lock, before any
    // other thread can see the entry.
    template <class InitSlot>
    uint16_t add(const char* name, Value object, bool ownsName, InitSlot&& initSlot);

    // The id of the name, or INVALID_ID. Takes no lock.
    uint16_t getID(const char* name) const {
        if (!name) return INVALID_ID;
        auto it = Names.find(name);
        return it == Names.end() ? INVALID_ID : it->second.ID;
    }
    // getID under the lock, for threads other than the registering one.
    uint16_t getIDLocked(const char* name) const {
        Lock.Lock();
        const uint16_t id = getID(name);
        Lock.Unlock();
        return id;
    }
    // A copy of the object registered under the name (an empty value when none), under the lock.
    Value find(const char* name) const {
        Lock.Lock();
        Value object = getEntry(getID(name)).Object;
        Lock.Unlock();
        return object;
    }

    // Removes the entry and its name. Unless forced, an object that someone besides the table
    // holds stays. Returns true when removed. The object and the slot are released after the
    // lock is let go, so their destructors may use the table.
    bool remove(uint16_t id, bool force);
    // remove for every entry in name order; returns how many went.
    uint32_t removeUnreferenced(bool force) {
        uint32_t removed = 0;
        for (uint16_t id : getIDsInNameOrder())
            if (remove(id, force)) ++removed;
        return removed;
    }
    // Removes every entry, held elsewhere or not, and lets the entry vector go.
    void clear();

    // The entry of an id; ids past the vector read as one empty entry. Takes no lock.
    const SEntry& getEntry(uint16_t id) const {
        static const SEntry empty{};
        return id < Entries.size() ? Entries[id] : empty;
    }
    const Value& getObject(uint16_t id) const { return getEntry(id).Object; }
    SNode* getNode(uint16_t id) const { return getEntry(id).Node; }

    // The ids of every entry in name order, read under the lock.
    std::vector<uint16_t> getIDsInNameOrder() const {
        std::vector<uint16_t> ids;
        Lock.Lock();
        ids.reserve(Names.size());
        for (const auto& [name, node] : Names) ids.push_back(node.ID);
        Lock.Unlock();
        return ids;
    }
    // Calls f(SNode&, const SEntry&) for every entry in name order while holding the lock: f
    // must not call back into the table's locking operations.
    template <class F>
    void forEachInNameOrder(F&& f) {
        Lock.Lock();
        for (auto& [name, node] : Names) f(node, static_cast<const SEntry&>(Entries[node.ID]));
        Lock.Unlock();
    }

    // The lowest id known to be empty (the vector's size when none).
    uint16_t getNextFreeID() const { return NextFreeID; }
    // Occupied entries.
    uint16_t getCount() const { return Count; }
    // Length of the entry vector, empty entries included.
    size_t getEntryVectorSize() const { return Entries.size(); }
    kzf::SpinLock& getLock() const { return Lock; }

private:
    struct SNameLess {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };
    using NameMap = std::map<const char*, SNode, SNameLess, EngineAllocator<std::pair<const char* const, SNode>>>;

    static char* copyName(const char* name) {
        const size_t length = std::strlen(name);
        char* copy = new char[length + 1];
        std::memcpy(copy, name, length + 1);
        return copy;
    }
    // Erases the node (under the lock) and frees its name when owned.
    void eraseNode(SNode* node) {
        auto it = Names.find(node->Name);
        const char* owned = node->OwnsName ? node->Name : nullptr;
        Names.erase(it);
        delete[] owned;
    }

    NameMap Names;
    std::vector<SEntry, EngineAllocator<SEntry>> Entries;
    uint16_t NextFreeID = 0;
    uint16_t Count = 0;
    mutable kzf::SpinLock Lock;
};

template <class Value, class Slot, class Traits>
template <class InitSlot>
uint16_t CNamedIDTable<Value, Slot, Traits>::add(const char* name, Value object, bool ownsName,
                                                 InitSlot&& initSlot) {
    if (!name || Traits::isEmpty(object)) return INVALID_ID;
    char* copy = ownsName ? copyName(name) : nullptr;
    const char* key = copy ? copy : name;

    Lock.Lock();
    const uint16_t id = NextFreeID;
    if (id == INVALID_ID || Names.find(key) != Names.end()) {
        Lock.Unlock();
        delete[] copy;
        return INVALID_ID;
    }
    SNode& node = Names.try_emplace(key).first->second;
    node.Name = key;
    node.OwnsName = copy != nullptr;
    node.ID = id;
    initSlot(node.Extra);

    // The slot at the first free id is empty by construction; what a forced removal may have
    // left standing there is let go after the lock.
    [[maybe_unused]] Value previous{};
    if (id == Entries.size()) {
        Entries.push_back(SEntry{std::move(object), &node});
    } else {
        previous = std::exchange(Entries[id].Object, std::move(object));
        Entries[id].Node = &node;
    }
    ++Count;
    uint32_t next = uint32_t(id) + 1;
    while (next < Entries.size() && !Traits::isEmpty(Entries[next].Object)) ++next;
    NextFreeID = next > INVALID_ID ? INVALID_ID : uint16_t(next);
    Lock.Unlock();
    return id;
}

template <class Value, class Slot, class Traits>
bool CNamedIDTable<Value, Slot, Traits>::remove(uint16_t id, bool force) {
    Value object{};
    // Slots that cannot move out (atomic counters) go with their node under the lock.
    constexpr bool movableSlot = std::is_move_constructible_v<Slot>;
    [[maybe_unused]] std::conditional_t<movableSlot, Slot, SNoNodeSlot> slot{};

    Lock.Lock();
    if (id >= Entries.size() || Traits::isEmpty(Entries[id].Object) ||
        (!force && Traits::isHeldElsewhere(Entries[id].Object))) {
        Lock.Unlock();
        return false;
    }
    SEntry& entry = Entries[id];
    if (entry.Node) {
        if constexpr (movableSlot) slot = std::move(entry.Node->Extra);
        eraseNode(entry.Node);
    }
    object = std::move(entry.Object);
    entry.Object = Value{};
    entry.Node = nullptr;
    --Count;
    if (id < NextFreeID) NextFreeID = id;
    size_t size = Entries.size();
    while (size > 0 && Traits::isEmpty(Entries[size - 1].Object)) --size;
    // A table whose every entry is empty keeps its vector.
    if (size > 0) Entries.resize(size);
    Lock.Unlock();
    return true;
}

template <class Value, class Slot, class Traits>
void CNamedIDTable<Value, Slot, Traits>::clear() {
    std::vector<SEntry, EngineAllocator<SEntry>> entries;
    NameMap names;
    Lock.Lock();
    entries.swap(Entries);
    names.swap(Names);
    NextFreeID = 0;
    Count = 0;
    Lock.Unlock();
    // Objects first, then the nodes with their slots, then the names the nodes were keyed by.
    entries.clear();
    std::vector<const char*> owned;
    for (auto& [name, node] : names)
        if (node.OwnsName) owned.push_back(node.Name);
    names.clear();
    for (const char* name : owned) delete[] name;
}

} // namespace quarra
