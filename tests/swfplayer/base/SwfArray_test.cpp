/*
 * Pins down how SwfArray sizes its storage, how it behaves on a block the caller supplies, and
 * whether elements owning memory survive reallocation and copying; each test builds its own
 * arrays.
 */
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfString.h"

#include <gtest/gtest.h>

#include <vector>

using swfplayer::SwfArray;
using swfplayer::SwfString;

namespace {

TEST(SwfArray, GrowthRules) {
    SwfArray<int32_t> a;
    // pushBack on a full array: size + (size + 1) / 2 + 1 slots (0, 1, 3, 6, 10, 16).
    std::vector<int32_t> capacities;
    // Sixteen pushes exactly fill the last block; a seventeenth would grow it to 16 + 8 + 1 = 25
    // and add an entry.
    for (int32_t i = 0; i < 16; ++i) {
        int32_t before = a.capacity();
        a.pushBack(i);
        if (a.capacity() != before) capacities.push_back(a.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 3, 6, 10, 16}));
    for (int32_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], i);

    // resize beyond the capacity: n + n / 2; down to 0 keeps the block.
    SwfArray<int32_t> b;
    b.resize(10);
    EXPECT_EQ(b.capacity(), 15);
    EXPECT_EQ(b[9], 0);
    b.resize(0);
    EXPECT_EQ(b.capacity(), 15);
    b.clear();
    EXPECT_EQ(b.capacity(), 0);
    EXPECT_EQ(b.data(), nullptr);

    b.pushBack(1);
    b.pushBack(3);
    b.insert(1, 2);
    b.insert(3, 4);
    // An index equal to the size appends, as insert(3, 4) did, but one past it is refused and
    // leaves 1, 2, 3, 4 unchanged.
    EXPECT_FALSE(b.insert(9, 5));
    b.removeAt(0);
    ASSERT_EQ(b.size(), 3);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[2], 4);
}

TEST(SwfArray, FixedBlocksNeverGrowOrFree) {
    int32_t block[3] = {};
    {
        SwfArray<int32_t> a(block, 3);
        EXPECT_TRUE(a.pushBack(7));
        EXPECT_TRUE(a.resize(3));
        EXPECT_FALSE(a.pushBack(8));
        EXPECT_FALSE(a.resize(4));
        EXPECT_EQ(a.size(), 3);
        a.clear();
        EXPECT_EQ(a.capacity(), 3);
    }
    // Read after the array's destruction: neither clear nor the destructor may wipe or free the
    // caller's block.
    EXPECT_EQ(block[0], 7);
}

TEST(SwfArray, ElementsWithOwnershipSurviveGrowth) {
    SwfArray<SwfString> names;
    for (int i = 0; i < 50; ++i) names.pushBack(SwfString(("a name long enough for the heap " + std::to_string(i)).c_str()));
    names.resize(60);
    EXPECT_TRUE(names[59].empty());
    EXPECT_STREQ(names[49].c_str(), "a name long enough for the heap 49");
    SwfArray<SwfString> copy(names);
    // Shrinking destroys names[10], so the copy must hold its own text.
    names.resize(1);
    EXPECT_STREQ(copy[10].c_str(), "a name long enough for the heap 10");
}

} // namespace
