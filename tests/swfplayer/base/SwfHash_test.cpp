/*
 * Exercises the chained hash table through adding, overwriting, removing, resizing and iterating.
 * Slot counts and slot markers are read directly, so the tests pin the table's growth and layout
 * as well as its answers. One test holds it against std::map over a long, repeatable sequence of
 * operations; others cover keys found by their text and values that own objects. Several rest on
 * one difference: add inserts without looking for an equal key, whereas set replaces one that is
 * present.
 */
#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfRefCounted.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using swfplayer::SwfHash;
using swfplayer::SwfString;

namespace {

TEST(SwfHash, SlotCountsFollowTheLoadRule) {
    SwfHash<int32_t, int32_t> table;
    EXPECT_EQ(table.slotCount(), 0);
    table.add(1, 10);
    EXPECT_EQ(table.slotCount(), 8);
    for (int32_t k = 2; k <= 6; ++k) table.add(k, k * 10);
    EXPECT_EQ(table.slotCount(), 8);
    // Six present: 6 * 3 > 8 * 2, so the seventh doubles the table first.
    table.add(7, 70);
    EXPECT_EQ(table.slotCount(), 16);
    for (int32_t k = 1; k <= 7; ++k) EXPECT_EQ(*table.find(k), k * 10);

    struct Capacity {
        int32_t asked;
        int32_t slots;
    };
    // Requests round up to a power of two, with a floor of 4: 5 becomes 8, 9 becomes 16 and 1
    // becomes 4.
    for (const Capacity& c : {Capacity{5, 8}, Capacity{1, 4}, Capacity{8, 8}, Capacity{9, 16}, Capacity{4, 4}}) {
        SwfHash<int32_t, int32_t> t;
        t.setCapacity(c.asked);
        EXPECT_EQ(t.slotCount(), c.slots) << c.asked;
    }
    // Capacity 0 discards the table along with its seven entries, and a lookup without a table
    // must return null.
    table.setCapacity(0);
    EXPECT_FALSE(table.hasTable());
    EXPECT_EQ(table.find(1), nullptr);
}

TEST(SwfHash, LookupsPassOverRemovedEntriesAndGrowthDropsThem) {
    // Keys 0, 8 and 16 share a chain in 8 slots (the fixed-size hash of a 32-bit key differs
    // from the key, so find three that collide).
    SwfHash<int32_t, int32_t> probe;
    probe.setCapacity(8);
    std::vector<int32_t> chain;
    for (int32_t k = 0; chain.size() < 3; ++k)
        if ((swfplayer::SwfFixedKeyTraits<int32_t>::hash(k) & 7) == 3) chain.push_back(k);

    SwfHash<int32_t, int32_t> table;
    for (int32_t k : chain) table.add(k, k + 100);
    ASSERT_EQ(table.slotCount(), 8);
    // The two older keys are reached through this slot, so removing it must not cut the chain
    // behind it.
    EXPECT_TRUE(table.remove(chain[2]));   // the head: the last one added
    EXPECT_FALSE(table.remove(chain[2]));
    EXPECT_EQ(table.size(), 2);
    EXPECT_EQ(*table.find(chain[0]), chain[0] + 100);
    EXPECT_EQ(*table.find(chain[1]), chain[1] + 100);
    EXPECT_EQ(table.find(chain[2]), nullptr);
    int visited = 0;
    // The removed key would add 100, so a total of 2 means both live entries were met once and the
    // removed one was skipped.
    for (auto& e : table) visited += e.key == chain[2] ? 100 : 1;
    EXPECT_EQ(visited, 2);

    table.setCapacity(64);
    EXPECT_EQ(table.size(), 2);
    // A removed slot shows as a hash of -1 with a link other than kEmpty. Moving to new slots must
    // carry over live entries only.
    int removedSlots = 0;
    for (int32_t i = 0; i < table.slotCount(); ++i)
        if (table.at(i).nextInChain != SwfHash<int32_t, int32_t>::kEmpty && table.at(i).hashValue == -1) ++removedSlots;
    EXPECT_EQ(removedSlots, 0);
    EXPECT_EQ(*table.find(chain[1]), chain[1] + 100);
}

TEST(SwfHash, RepeatedKeysFindTheLastAdded) {
    SwfHash<SwfString, int> table;
    table.add(SwfString("label"), 1);
    table.add(SwfString("LABEL"), 2);
    EXPECT_EQ(table.size(), 2);
    EXPECT_EQ(*table.find(SwfString("Label")), 2);
    // set overwrites the entry that find meets; the older duplicate stays in the table, so the
    // size remains 2.
    table.set(SwfString("label"), 3);
    EXPECT_EQ(*table.find(SwfString("label")), 3);
    EXPECT_EQ(table.size(), 2);
}

TEST(SwfHash, AgreesWithAMapUnderRandomChurn) {
    // Adds and removals over a small key range, checked against std::map after every step:
    // chains cross, occupants of other chains move, removed slots are reused and dropped, and
    // a table whose slots fill with removed entries still finds a blank slot.
    std::mt19937 random(1234);
    SwfHash<int32_t, int32_t> table;
    std::map<int32_t, int32_t> model;
    for (int step = 0; step < 20000; ++step) {
        int32_t key = int32_t(random() % 48);
        if (random() % 3 != 0) {
            // add would store a second entry for a key already present, which std::map cannot
            // mirror, so present keys go through set.
            if (model.count(key)) {
                table.set(key, step);
            } else {
                table.add(key, step);
            }
            model[key] = step;
        } else {
            EXPECT_EQ(table.remove(key), model.erase(key) == 1);
        }
        ASSERT_EQ(table.size(), int32_t(model.size()));
        if (step % 97 == 0) {
            for (int32_t k = 0; k < 48; ++k) {
                const int32_t* v = table.find(k);
                auto it = model.find(k);
                ASSERT_EQ(v != nullptr, it != model.end()) << "step " << step << " key " << k;
                if (v) {
                    ASSERT_EQ(*v, it->second);
                }
            }
            int32_t iterated = 0;
            for (auto& e : table) {
                ASSERT_EQ(model.at(e.key), e.value);
                ++iterated;
            }
            ASSERT_EQ(iterated, int32_t(model.size()));
        }
    }
    // At most 48 keys are live. By the load rule, 64 slots double when a key is added to 43 (43 *
    // 3 = 129 > 128), but 128 slots would need 86 present. A larger table would mean that removed
    // entries had counted as load.
    EXPECT_LE(table.slotCount(), 128);
}

TEST(SwfHash, PointerKeysFindByText) {
    // Member tables key on interned name objects and are searched with any string of the
    // same letters.
    SwfString interned("onEnterFrame");
    SwfHash<const SwfString*, int, swfplayer::SwfStringNoCaseTraits> members;
    // The table stores the address and not the text, so the name object must outlive the table.
    // The traits class decides whether case matters.
    members.add(&interned, 7);
    EXPECT_EQ(*members.find(SwfString("ONENTERFRAME")), 7);
    EXPECT_EQ(*members.find(&interned), 7);
    EXPECT_EQ(members.find(SwfString("onEnterFrame2")), nullptr);

    SwfHash<const SwfString*, int, swfplayer::SwfStringExactTraits> exact;
    exact.add(&interned, 1);
    EXPECT_EQ(exact.find(SwfString("ONENTERFRAME")), nullptr);
    EXPECT_NE(exact.find(SwfString("onEnterFrame")), nullptr);
}

TEST(SwfHash, ValuesWithOwnershipAreReleased) {
    struct Counted : swfplayer::SwfRefCounted {
        explicit Counted(int* alive) : alive(alive) { ++*alive; }
        ~Counted() override { --*alive; }
        int* alive;
    };
    int alive = 0;
    {
        SwfHash<SwfString, swfplayer::SwfPtr<Counted>> table;
        // Forty adds make the table grow several times. Moving entries must neither drop a
        // reference, which would lower the count here, nor leak one, which would keep the final
        // count above 0.
        for (int i = 0; i < 40; ++i) table.add(SwfString(("name with a long text " + std::to_string(i)).c_str()), new Counted(&alive));
        EXPECT_EQ(alive, 40);
        table.remove(SwfString("name with a long text 3"));
        EXPECT_EQ(alive, 39);
        // The new object adds one and the replaced one is released, so the count stays at 39.
        table.set(SwfString("name with a long text 4"), new Counted(&alive));
        EXPECT_EQ(alive, 39);
    }
    EXPECT_EQ(alive, 0);
}

} // namespace
