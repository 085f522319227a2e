#include "PhysicsTestKit.h"
#include "physics/BlockAllocator.h"
#include "physics/StackAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using ph::BlockAllocator;
using ph::StackAllocator;
using phtest::AllocationCounter;
using phtest::AssertCounter;

bool Aligned16(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}

// The first blocks of a fresh class lie one block size apart, so the distance between two
// consecutive requests shows the class a size was served from.
TEST(BlockAllocator, SizesAreServedFromTheSmallestClassThatHoldsThem) {
    const struct {
        int32_t size;
        intptr_t blockSize;
    } cases[] = {{1, 16}, {16, 16}, {17, 32}, {33, 64}, {65, 96}, {100, 128}, {257, 320},
                 {449, 512}, {513, 640}, {640, 640}};
    for (const auto& c : cases) {
        BlockAllocator allocator;
        char* a = static_cast<char*>(allocator.Allocate(c.size));
        char* b = static_cast<char*>(allocator.Allocate(c.size));
        EXPECT_EQ(b - a, c.blockSize) << "size " << c.size;
        EXPECT_EQ(allocator.ChunkCount(), 1);
    }
}

TEST(BlockAllocator, AFreedBlockIsReusedByTheNextRequestOfItsClass) {
    BlockAllocator allocator;
    void* a = allocator.Allocate(28);
    void* other = allocator.Allocate(28);
    allocator.Free(a, 28);
    EXPECT_EQ(allocator.Allocate(20), a);
    // A request of another class does not take it.
    allocator.Free(other, 28);
    EXPECT_NE(allocator.Allocate(40), other);
}

TEST(BlockAllocator, ChunksAndTheChunkArrayGrowWhenFull) {
    BlockAllocator allocator;
    for (int i = 0; i < 256; ++i) allocator.Allocate(16);
    EXPECT_EQ(allocator.ChunkCount(), 1);
    allocator.Allocate(16);
    EXPECT_EQ(allocator.ChunkCount(), 2);

    // 640-byte blocks: six to a chunk. 129 chunks of them (and the two above) grow the array.
    BlockAllocator big;
    std::vector<char*> blocks;
    for (int i = 0; i < 128 * 6; ++i) blocks.push_back(static_cast<char*>(big.Allocate(640)));
    EXPECT_EQ(big.ChunkCount(), 128);
    EXPECT_EQ(big.ChunkCapacity(), 128);
    for (size_t i = 0; i < blocks.size(); ++i) std::memset(blocks[i], int(i & 0xFF), 640);
    blocks.push_back(static_cast<char*>(big.Allocate(640)));
    EXPECT_EQ(big.ChunkCount(), 129);
    EXPECT_EQ(big.ChunkCapacity(), 256);
    // Growing the array moves the records, never the blocks.
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
        ASSERT_EQ(uint8_t(blocks[i][0]), uint8_t(i & 0xFF));
        ASSERT_EQ(uint8_t(blocks[i][639]), uint8_t(i & 0xFF));
    }
}

TEST(BlockAllocator, SizeZeroGivesNullAndItsFreeDoesNothing) {
    BlockAllocator allocator;
    EXPECT_EQ(allocator.Allocate(0), nullptr);
    void* a = allocator.Allocate(16);
    allocator.Free(a, 0);   // not given back
    EXPECT_NE(allocator.Allocate(16), a);
    EXPECT_EQ(allocator.ChunkCount(), 1);
}

TEST(BlockAllocator, RequestsAboveTheLargestClassAssertAndComeFromTheFrameworkOneByOne) {
    AssertCounter asserts;
    BlockAllocator allocator;
    char* p = static_cast<char*>(allocator.Allocate(641));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(asserts.Fired(), AssertCounter::Expected(1));
    EXPECT_TRUE(Aligned16(p));
    EXPECT_EQ(phAllocSize(p), 641u);
    std::memset(p, 0x5A, 641);
    EXPECT_EQ(allocator.ChunkCount(), 0);
    allocator.Free(p, 641);   // back to the framework (the leak check sees it)
}

// A seeded mix of sizes, frees and reuse: every live block keeps its own bytes (no two live
// blocks overlap), every block is 16-byte aligned, and once the chunks exist nothing more is
// taken from the framework.
TEST(BlockAllocator, LiveBlocksNeverOverlapAndRecycledBlocksNeedNoNewMemory) {
    BlockAllocator allocator;
    phtest::Random random(44);
    struct Live {
        uint8_t* p;
        int32_t size;
        uint8_t fill;
    };
    std::vector<Live> live;
    auto check = [&](const Live& b) {
        for (int32_t k = 0; k < b.size; ++k)
            if (b.p[k] != b.fill) return false;
        return true;
    };
    for (int round = 0; round < 2; ++round) {
        AllocationCounter counter;
        for (int i = 0; i < 20000; ++i) {
            bool allocate = live.size() < 50 || (random.Next() % 100) < 50;
            if (allocate && live.size() < 400) {
                int32_t size = random.Int(1, 640);
                uint8_t* p = static_cast<uint8_t*>(allocator.Allocate(size));
                ASSERT_TRUE(Aligned16(p));
                uint8_t fill = uint8_t(random.Next());
                std::memset(p, fill, size_t(size));
                live.push_back({p, size, fill});
            } else if (!live.empty()) {
                // Mostly last-in first-out, some from anywhere.
                size_t index = random.Next() % 4 ? live.size() - 1 : random.Next() % live.size();
                ASSERT_TRUE(check(live[index])) << "block overwritten";
                allocator.Free(live[index].p, live[index].size);
                live.erase(live.begin() + ptrdiff_t(index));
            }
        }
        for (const Live& b : live) ASSERT_TRUE(check(b));
        for (const Live& b : live) allocator.Free(b.p, b.size);
        live.clear();
        // The second round runs on the chunks of the first one.
        if (round == 1) {
            EXPECT_EQ(counter.Count(), 0);
        }
    }
}

// --- stack allocator -----------------------------------------------------------------------

bool OnStack(const StackAllocator& s, const void* p) {
    auto begin = reinterpret_cast<uintptr_t>(&s);
    auto q = reinterpret_cast<uintptr_t>(p);
    return q >= begin && q < begin + sizeof(StackAllocator);
}

TEST(StackAllocator, WhatDoesNotFitComesFromTheFrameworkWhileLaterSmallRequestsUseTheStack) {
    auto stack = std::make_unique<StackAllocator>();
    std::vector<int32_t> indexes{stack->GetIndex()};
    void* a = stack->Allocate(100000);
    indexes.push_back(stack->GetIndex());
    void* b = stack->Allocate(5000);   // 2400 bytes left: does not fit
    indexes.push_back(stack->GetIndex());
    void* c = stack->Allocate(100);
    indexes.push_back(stack->GetIndex());
    EXPECT_TRUE(OnStack(*stack, a));
    EXPECT_FALSE(OnStack(*stack, b));
    EXPECT_TRUE(OnStack(*stack, c));
    EXPECT_EQ(indexes[2], indexes[1]);
    for (void* p : {a, b, c}) EXPECT_TRUE(Aligned16(p));
    std::memset(b, 1, 5000);
    std::memset(c, 2, 100);
    EXPECT_EQ(stack->GetAllocation(), 105100);
    EXPECT_EQ(stack->GetMaxAllocation(), 105100);

    // Freeing in reverse restores each index exactly.
    stack->Free(c);
    EXPECT_EQ(stack->GetIndex(), indexes[2]);
    stack->Free(b);
    EXPECT_EQ(stack->GetIndex(), indexes[1]);
    stack->Free(a);
    EXPECT_EQ(stack->GetIndex(), indexes[0]);
    EXPECT_EQ(stack->GetAllocation(), 0);

    // The high-water mark stays.
    void* d = stack->Allocate(10);
    EXPECT_EQ(stack->GetMaxAllocation(), 105100);
    stack->Free(d);
}

// The largest overflow block given back is kept: steps whose islands outgrow the stack by the
// same amount allocate nothing after the first.
TEST(StackAllocator, OverflowBlocksAreKeptForReuse) {
    auto stack = std::make_unique<StackAllocator>();
    void* base = stack->Allocate(100000);
    void* first = stack->Allocate(20000);
    stack->Free(first);
    EXPECT_EQ(stack->GetSpareSize(), 28672);   // a quarter more, in pages
    {
        AllocationCounter counter;
        for (int32_t size : {20000, 5000, 28672}) {
            void* again = stack->Allocate(size);
            EXPECT_EQ(again, first);
            std::memset(again, 3, size_t(size));
            EXPECT_EQ(stack->GetSpareSize(), 0);
            stack->Free(again);
        }
        EXPECT_EQ(counter.Count(), 0);
    }
    // A larger request takes new memory; given back, it replaces the kept block.
    void* larger = stack->Allocate(30000);
    void* nested = stack->Allocate(8000);   // the kept block serves this one meanwhile
    EXPECT_EQ(nested, first);
    stack->Free(nested);
    stack->Free(larger);
    EXPECT_EQ(stack->GetSpareSize(), 40960);
    EXPECT_EQ(stack->GetMaxAllocation(), 138000);
    stack->Free(base);
    EXPECT_EQ(stack->GetIndex(), 0);
}

TEST(StackAllocator, OddSizesKeepLaterBlocksAligned) {
    auto stack = std::make_unique<StackAllocator>();
    std::vector<void*> blocks;
    for (int32_t size : {1, 7, 24, 33, 0, 100}) {
        blocks.push_back(stack->Allocate(size));
        EXPECT_TRUE(Aligned16(blocks.back())) << size;
    }
    EXPECT_EQ(stack->GetMaxAllocation(), 1 + 7 + 24 + 33 + 0 + 100);
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) stack->Free(*it);
    EXPECT_EQ(stack->GetIndex(), 0);
}

TEST(StackAllocator, MoreThanThirtyTwoLiveEntriesAssertAndStillWork) {
    AssertCounter asserts;
    auto stack = std::make_unique<StackAllocator>();
    std::vector<char*> blocks;
    for (int i = 0; i < 34; ++i) {
        blocks.push_back(static_cast<char*>(stack->Allocate(64)));
        std::memset(blocks.back(), i, 64);
    }
    EXPECT_EQ(asserts.Fired(), AssertCounter::Expected(2));
    EXPECT_EQ(stack->GetAllocation(), 34 * 64);
    for (int i = 33; i >= 0; --i) {
        ASSERT_EQ(blocks[size_t(i)][63], char(i));
        stack->Free(blocks[size_t(i)]);
    }
    EXPECT_EQ(stack->GetIndex(), 0);
    EXPECT_EQ(stack->GetAllocation(), 0);
    EXPECT_EQ(stack->GetEntryCount(), 0);
}

} // namespace
