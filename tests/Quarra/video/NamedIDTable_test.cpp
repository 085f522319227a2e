/*
 * Exercises a table that files objects under both a name and a 16-bit ID, from adding and lookup
 * to removal and clearing. Counted objects and node slots write to a string log as they are
 * destroyed, so the order of release can be read back from it. IDs expected late in a test follow
 * from the adds and removals before them, so the order of those calls matters. The later tests
 * replace the slot, the object type and the traits to show what the table asks of each. Logs are
 * declared before the tables that feed them and so outlast the last destructor.
 */
#include "quarra/video/CNamedIDTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace quarra;

namespace {

// A counted object that notes its name in a log when it goes.
class Thing : public IRefCounted {
public:
    Thing(std::string name, std::vector<std::string>* log = nullptr) : name(std::move(name)), log(log) {}
    ~Thing() override {
        if (log) log->push_back(name);
    }
    std::string name;
    std::vector<std::string>* log;
};

using Table = CNamedIDTable<RefPtr<Thing>>;

// Passing true makes the table copy the name, which fill relies on: it hands over the buffer of a
// temporary string. After the call the table holds the sole reference to the new object.
uint16_t addThing(Table& table, const char* name, std::vector<std::string>* log = nullptr) {
    return table.add(name, RefPtr<Thing>(new Thing(name, log)), true);
}

std::string nameOf(int i) {
    return "n" + std::to_string(i);
}

// A table whose entries are 0..count-1, named n0, n1, ...
void fill(Table& table, int count) {
    // A failed ASSERT_EQ returns from fill alone; the calling test carries on with a partly filled
    // table.
    for (int i = 0; i < count; ++i) ASSERT_EQ(addThing(table, nameOf(i).c_str()), i);
}

} // namespace

// Trimming starts when the last entry is removed and works back to the nearest occupied one. With
// six entries and removals 3, 2, 5, 4, removing 5 leaves length 5 because 4 is still occupied;
// removing 4 then drops 4, 3 and 2 together, leaving 2. When no occupied entry is left to stop at,
// the length stays as it was.
TEST(NamedIDTable, IdsAreReusedLowestFirstAndTrailingEmptiesAreTrimmed) {
    struct Case {
        const char* what;
        int filled;
        std::vector<uint16_t> removed;
        size_t vectorSize;            // after the removals
        std::vector<uint16_t> added;  // ids of the following adds
    };
    const Case cases[] = {
        {"a hole is filled before the end grows", 6, {3}, 6, {3, 6}},
        {"the only entry leaves one empty entry", 1, {0}, 1, {0, 1}},
        {"removing the last trims to the occupied ones", 5, {4}, 4, {4, 5}},
        {"trailing holes go with the last entry", 6, {3, 2, 5, 4}, 2, {2, 3, 4}},
        {"holes before an occupied entry stay", 6, {2, 3, 5}, 5, {2, 3, 5}},
        {"an all-empty table keeps its length", 3, {0, 1, 2}, 3, {0, 1, 2, 3}},
        {"holes are taken in ascending order", 6, {4, 1}, 6, {1, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table table;
        fill(table, c.filled);
        // Nothing but the table refers to these objects, so the unforced removal succeeds.
        for (uint16_t id : c.removed) EXPECT_TRUE(table.remove(id, false));
        EXPECT_EQ(table.getEntryVectorSize(), c.vectorSize);
        EXPECT_EQ(table.getCount(), c.filled - int(c.removed.size()));
        for (size_t i = 0; i < c.added.size(); ++i)
            EXPECT_EQ(addThing(table, ("new" + std::to_string(i)).c_str()), c.added[i]);
    }
}

TEST(NamedIDTable, EntriesPastTheEndReadAsEmptyAndBadRemovalsDoNothing) {
    Table table;
    fill(table, 2);
    // The first unused ID, one far past the end and the reserved value take the same path, and
    // even a forced removal reports false for them.
    for (uint16_t id : {uint16_t(2), uint16_t(100), Table::INVALID_ID}) {
        EXPECT_FALSE(table.getObject(id));
        EXPECT_EQ(table.getNode(id), nullptr);
        EXPECT_FALSE(table.remove(id, true));
    }
    EXPECT_TRUE(table.remove(0, false));
    EXPECT_FALSE(table.remove(0, true)) << "an empty entry";
    EXPECT_EQ(table.getCount(), 1);
    EXPECT_EQ(table.getID("n0"), Table::INVALID_ID);
    EXPECT_EQ(table.getID("n1"), 1);
    EXPECT_EQ(table.getID(nullptr), Table::INVALID_ID);
}

TEST(NamedIDTable, AnEntryHeldElsewhereGoesOnlyWhenForced) {
    std::vector<std::string> gone;
    Table table;
    addThing(table, "shared", &gone);
    // This second reference is what makes the unforced removal below fail. Forcing it drops the
    // table's reference alone, taking the count from 2 to 1.
    RefPtr<Thing> pass = table.getObject(0);

    EXPECT_FALSE(table.remove(0, false));
    EXPECT_EQ(table.getCount(), 1);
    EXPECT_TRUE(table.remove(0, true));
    EXPECT_EQ(table.getCount(), 0);
    EXPECT_TRUE(gone.empty()) << "the other holder keeps it alive";
    EXPECT_EQ(pass->getReferenceCount(), 1);
    pass = nullptr;
    EXPECT_EQ(gone, std::vector<std::string>{"shared"});
}

TEST(NamedIDTable, RemoveUnreferencedGoesInNameOrderAndCountsRemovals) {
    std::vector<std::string> gone;
    Table table;
    // IDs follow the order of adding (delta 0, alpha 1, Charlie 2, bravo 3, echo 4), while the
    // sweep below follows the names, so the two orders can be told apart.
    for (const char* name : {"delta", "alpha", "Charlie", "bravo", "echo"}) addThing(table, name, &gone);
    RefPtr<Thing> held = table.getObject(table.getID("bravo"));

    EXPECT_EQ(table.removeUnreferenced(false), 4u);
    // Byte order: upper case first.
    EXPECT_EQ(gone, (std::vector<std::string>{"Charlie", "alpha", "delta", "echo"}));
    EXPECT_EQ(table.getCount(), 1);
    // Four neighbours are gone, yet the survivor keeps its ID: entries are emptied in place and
    // not moved down.
    EXPECT_EQ(table.getID("bravo"), 3);
    EXPECT_EQ(table.removeUnreferenced(false), 0u);
    // The forced sweep counts bravo as removed although held still keeps the object alive.
    EXPECT_EQ(table.removeUnreferenced(true), 1u);
    EXPECT_EQ(table.getCount(), 0);
}

TEST(NamedIDTable, OwnedNamesAreCopiesAndBorrowedOnesAreTheCallersText) {
    Table table;
    char owned[8] = "alpha";
    ASSERT_EQ(table.add(owned, RefPtr<Thing>(new Thing("a")), true), 0);
    // Overwriting the caller's buffer after the add would change the stored name too if the table
    // had kept the pointer.
    std::strcpy(owned, "zulu");
    EXPECT_EQ(table.getID("alpha"), 0) << "the table's own copy";
    EXPECT_EQ(table.getID("zulu"), Table::INVALID_ID);
    EXPECT_TRUE(table.getNode(0)->OwnsName);
    EXPECT_NE(table.getNode(0)->Name, owned);

    // A borrowed name is kept as a pointer, so its text has to last as long as the node does.
    static const char borrowed[] = "beta";
    ASSERT_EQ(table.add(borrowed, RefPtr<Thing>(new Thing("b")), false), 1);
    EXPECT_FALSE(table.getNode(1)->OwnsName);
    EXPECT_EQ(table.getNode(1)->Name, borrowed);
    EXPECT_EQ(table.getNode(1)->ID, 1);
}

TEST(NamedIDTable, RefusedAddsStoreNothing) {
    Table table;
    fill(table, 2);
    RefPtr<Thing> extra(new Thing("x"));
    EXPECT_EQ(table.add("n1", extra, true), Table::INVALID_ID) << "names are unique";
    EXPECT_EQ(table.add(nullptr, extra, true), Table::INVALID_ID);
    EXPECT_EQ(table.add("empty", RefPtr<Thing>(), true), Table::INVALID_ID);
    // A count of 1 shows that none of the three refused adds kept a reference.
    EXPECT_EQ(extra->getReferenceCount(), 1);
    EXPECT_EQ(table.getCount(), 2);
    EXPECT_EQ(table.getNextFreeID(), 2);
    EXPECT_EQ(table.getObject(1)->name, "n1");
}

TEST(NamedIDTable, TheLastIdIsNeverHandedOut) {
    Table table;
    RefPtr<Thing> shared(new Thing("all"));
    char name[16];
    // This fills IDs 0 to 0xFFFE, 65535 entries, with one object shared by all to keep it cheap.
    // The zero-padded names are distinct and sort in the same order as the IDs.
    for (uint32_t i = 0; i < Table::INVALID_ID; ++i) {
        std::snprintf(name, sizeof name, "%05u", i);
        ASSERT_EQ(table.add(name, shared, true), i);
    }
    EXPECT_EQ(table.getCount(), 0xFFFF);
    EXPECT_EQ(table.add("one more", shared, true), Table::INVALID_ID) << "0xffff means none";
    // The object is held by the other entries and by shared, so removal has to be forced. The hole
    // it leaves is then the one ID still to be had.
    EXPECT_TRUE(table.remove(0x1234, true));
    EXPECT_EQ(table.add("one more", shared, true), 0x1234);
    EXPECT_EQ(table.add("and another", shared, true), Table::INVALID_ID);
    table.clear();
    EXPECT_EQ(shared->getReferenceCount(), 1);
}

namespace {

// A slot that notes when it is let go.
struct RecordingSlot {
    std::vector<std::string>* log = nullptr;
    std::string tag;
    RecordingSlot() = default;
    // Taking the log pointer out of the source keeps a moved-from slot silent when it is
    // destroyed, so a move adds no false entry to the log.
    RecordingSlot(RecordingSlot&& o) noexcept : log(std::exchange(o.log, nullptr)), tag(std::move(o.tag)) {}
    RecordingSlot& operator=(RecordingSlot&& o) noexcept {
        log = std::exchange(o.log, nullptr);
        tag = std::move(o.tag);
        return *this;
    }
    ~RecordingSlot() {
        if (log) log->push_back("slot " + tag);
    }
};

// A table of records that are not counted: occupied while named, never in use elsewhere.
struct Record {
    // The name doubles as the mark of occupancy: a default record has none and counts as empty.
    const char* Name = nullptr;
    int Value = 0;
};
// These two answers replace what a counted pointer would tell the table. Since a record is never
// held elsewhere, an unforced removal of one succeeds.
struct RecordTraits {
    static bool isEmpty(const Record& r) { return r.Name == nullptr; }
    static bool isHeldElsewhere(const Record&) { return false; }
};

} // namespace

TEST(NamedIDTable, NodeSlotsAreMadeWithTheNodeAndGoWithItsRemovalBeforeTheObject) {
    std::vector<std::string> log;
    CNamedIDTable<RefPtr<Thing>, RecordingSlot> table;
    auto init = [&](const char* tag) {
        return [&log, tag](RecordingSlot& slot) {
            slot.log = &log;
            slot.tag = tag;
        };
    };
    ASSERT_EQ(table.add("a", RefPtr<Thing>(new Thing("a", &log)), false, init("a")), 0);
    ASSERT_EQ(table.add("b", RefPtr<Thing>(new Thing("b", &log)), true), 1);
    EXPECT_EQ(table.getNode(0)->Extra.tag, "a");
    EXPECT_EQ(table.getNode(1)->Extra.log, nullptr) << "default slot";

    EXPECT_TRUE(table.remove(0, false));
    EXPECT_EQ(log, (std::vector<std::string>{"slot a", "a"}));
    // Node 1 was added without an initializer, so its slot has no log yet and would go unrecorded
    // in the clearing below.
    table.getNode(1)->Extra.log = &log;
    table.getNode(1)->Extra.tag = "b";
    log.clear();
    table.clear();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "slot b"})) << "clearing: objects, then nodes";
    EXPECT_EQ(table.getEntryVectorSize(), 0u);
    EXPECT_EQ(table.getNextFreeID(), 0);
}

TEST(NamedIDTable, RecordsWithAnAtomicCountInTheSlot) {
    CNamedIDTable<Record, std::atomic<int32_t>, RecordTraits> table;
    static const char* const names[] = {"FogColor0", "DynamicLight0", "SceneAmbientLight"};
    // An atomic can be neither copied nor moved, so the initializer sets the count on the slot in
    // place.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(table.add(names[i], Record{names[i], i}, false, [](std::atomic<int32_t>& c) { c = 1; }), i);
    EXPECT_EQ(table.getEntry(2).Object.Value, 2);
    table.getNode(table.getID("DynamicLight0"))->Extra.fetch_add(1);
    EXPECT_EQ(table.getNode(1)->Extra.load(), 2);
    EXPECT_EQ(table.getEntry(7).Object.Name, nullptr) << "an empty record past the end";

    std::vector<std::string> order;
    table.forEachInNameOrder([&](auto& node, const auto& entry) {
        order.push_back(entry.Object.Name);
        EXPECT_EQ(node.Name, entry.Object.Name);
    });
    EXPECT_EQ(order, (std::vector<std::string>{"DynamicLight0", "FogColor0", "SceneAmbientLight"}));
    EXPECT_TRUE(table.remove(0, false));
    EXPECT_EQ(table.getIDLocked("FogColor0"), Table::INVALID_ID);
    // The removed record's ID 0 is the lowest free one and goes out again, here with a default
    // slot.
    EXPECT_EQ(table.add("Again", Record{"Again", 9}, false), 0);
}
