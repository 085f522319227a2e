// Animation block streaming over writer-made libraries whose keys lie in on-demand blocks: the
// fetch-ahead of the next block of a clip (its own successor for a clip in one block, the first
// block at the end of a looping clip), playback inside the held block without the lock, chain
// walks both ways, one read for every user of a block, the byte-budget cache (nothing kept at 0,
// eviction skipping data in use, growth past the budget with its log line), removal of one
// library's entries, libraries without keyed animations and blocks whose keys fail the check.
#include "AnimationLibraryTestKit.h"

using namespace animtest;

namespace {

struct AnimationStreamingTest : testing::Test, LibraryFixture {
    // Three blocks over the clip 0 to 30.
    LibraryDesc threeBlocks() const {
        LibraryDesc d;
        d.Animations = {{"node", 1, 3}, {"head", 5, 4}};
        d.Blocks = {{0, 9}, {10, 19}, {20, 30}};
        return d;
    }
    SStreamedAnimationBlock* acquire(const CColladaDatabase& library, uint32_t key, SStreamedAnimationBlock*& handle,
                                     const SColladaRange* clip = nullptr) {
        Streaming->acquireBlock(SAnimationBlockRequest{&library, clip, key}, handle);
        return handle;
    }
    // Drops the handle's reference and empties it, as an animator does.
    void release(SStreamedAnimationBlock*& handle) {
        Streaming->releaseBlock(handle);
        handle = nullptr;
    }
    SResOnDemand& record(const CColladaDatabase& library, uint32_t i) { return *library.getRoot()->OnDemand[i]; }
};

TEST_F(AnimationStreamingTest, AClipInOneBlockIsItsOwnSuccessor) {
    LibraryDesc d;
    d.Animations = {{"node", 1, 3}};
    const CColladaDatabase library = open("one.bdae", d);
    SStreamedAnimationBlock* handle = nullptr;
    ASSERT_NE(acquire(library, 5, handle), nullptr);
    EXPECT_EQ(handle->Successor, handle);
    EXPECT_EQ(handle->UseCount, 2);
    EXPECT_EQ(Streaming->getBlockCount(), 1u);
    EXPECT_EQ(handle->KeyData.Count, 2u);
    EXPECT_EQ(handle->KeyData.Kind, 1u);
    release(handle);
    EXPECT_EQ(Streaming->getBlockCount(), 0u);
}

TEST_F(AnimationStreamingTest, BlocksFetchTheNextOneAndTheEndOfALoopingClipFetchesItsFirstKey) {
    const CColladaDatabase library = open("three.bdae", threeBlocks());
    SStreamedAnimationBlock* last = nullptr;
    ASSERT_NE(acquire(library, 25, last), nullptr);
    EXPECT_EQ(last->FirstKey, 20);
    ASSERT_NE(last->Successor, nullptr);
    EXPECT_EQ(last->Successor->FirstKey, 0);
    EXPECT_EQ(last->Successor->Predecessor, last);
    EXPECT_EQ(last->Successor->UseCount, 1);
    EXPECT_EQ(record(library, 0).getUserCount(), 1); // loaded ahead, cache off
    SStreamedAnimationBlock* edge = nullptr;
    ASSERT_NE(acquire(library, 19, edge), nullptr);
    EXPECT_EQ(edge->FirstKey, 10); // a block's own last key
    EXPECT_EQ(edge->Successor, last);
    release(edge);

    // A clip of its own: blocks are per clip range; its end (15) lies in the middle block.
    LibraryDesc withClip = threeBlocks();
    withClip.Clips = {{"walk", 5, 15}};
    const CColladaDatabase clipped = open("clip.bdae", withClip);
    const SColladaRange* walk = clipped.getAnimationClip(0);
    SStreamedAnimationBlock* first = nullptr;
    ASSERT_NE(acquire(clipped, 5, first, walk), nullptr);
    EXPECT_EQ(first->Clip, walk);
    ASSERT_NE(first->Successor, nullptr);
    EXPECT_EQ(first->Successor->FirstKey, 10);
    SStreamedAnimationBlock* end = nullptr;
    acquire(clipped, 15, end, walk);
    EXPECT_EQ(end, first->Successor);
    ASSERT_NE(end->Successor, nullptr);
    EXPECT_EQ(end->Successor, first); // loops back to the block of key 5
    release(end);
    release(first);
    release(last);
    EXPECT_EQ(Streaming->getBlockCount(), 0u);
    EXPECT_EQ(record(library, 0).getUserCount(), 0);
    EXPECT_EQ(record(library, 2).getUserCount(), 0);
}

TEST_F(AnimationStreamingTest, PlaybackInsideTheHeldBlockTakesNoLockAndChainsAreWalkedBothWays) {
    const CColladaDatabase library = open("three.bdae", threeBlocks());
    const std::string stream = library.getFile()->getStreamFileName();
    SStreamedAnimationBlock* handle = nullptr;
    ASSERT_NE(acquire(library, 0, handle), nullptr);
    SStreamedAnimationBlock* first = handle;
    const uint64_t locks = Streaming->getLockCount();
    for (uint32_t key = 0; key <= 9; ++key) EXPECT_EQ(acquire(library, key, handle), first);
    EXPECT_EQ(acquire(library, 31, handle), first); // outside the clip: nothing changes
    EXPECT_EQ(Streaming->getLockCount(), locks);

    // Another animator keeps the first block, so that the chain leads back to it.
    SStreamedAnimationBlock* keeper = nullptr;
    EXPECT_EQ(acquire(library, 0, keeper), first);
    const int opens = FileSystem->opens(stream);
    SStreamedAnimationBlock* second = first->Successor;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(acquire(library, 12, handle), second); // forwards along the chain
    EXPECT_EQ(first->UseCount, 2);
    EXPECT_EQ(second->UseCount, 2);
    ASSERT_NE(second->Successor, nullptr); // fetched on its first use
    EXPECT_EQ(second->Successor->FirstKey, 20);
    EXPECT_EQ(second->Predecessor, first);
    EXPECT_EQ(acquire(library, 3, handle), first); // backwards along the chain
    EXPECT_EQ(FileSystem->opens(stream), opens + 1); // only the third block was read
    EXPECT_EQ(Streaming->getLockCount(), locks + 3); // the second animator, forwards, backwards
    EXPECT_EQ(Streaming->getBlockCount(), 2u); // the third went with the second's last user
    release(handle);
    release(keeper);
    EXPECT_EQ(Streaming->getBlockCount(), 0u);
}

TEST_F(AnimationStreamingTest, TwoAnimatorsShareOneReadOfABlock) {
    LibraryDesc d;
    d.Animations = {{"node", 1, 3}};
    const CColladaDatabase library = open("one.bdae", d);
    const std::string stream = library.getFile()->getStreamFileName();
    const int opens = FileSystem->opens(stream);
    SStreamedAnimationBlock* a = nullptr;
    SStreamedAnimationBlock* b = nullptr;
    acquire(library, 3, a);
    acquire(library, 20, b);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->UseCount, 3);
    EXPECT_EQ(FileSystem->opens(stream), opens + 1);
    EXPECT_EQ(record(library, 0).getUserCount(), 1);
    release(a);
    release(b);
}

TEST_F(AnimationStreamingTest, WithTheMaximumAtZeroReleasedDataIsFreedAtOnce) {
    const CColladaDatabase library = open("three.bdae", threeBlocks());
    SStreamedAnimationBlock* handle = nullptr;
    acquire(library, 25, handle);
    EXPECT_EQ(Streaming->getCacheEntryCount(), 0u);
    release(handle);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(record(library, i).getUserCount(), 0) << i;
        EXPECT_EQ(record(library, i).getData(), nullptr) << i;
    }
    EXPECT_EQ(Streaming->getMemoryUsage(), 0);
}

TEST_F(AnimationStreamingTest, EvictionSkipsDataInUseAndTheCacheGrowsPastItsBudgetWithALogLine) {
    const CColladaDatabase library = open("three.bdae", threeBlocks());
    const int32_t size = int32_t(record(library, 0).Size);
    ASSERT_EQ(record(library, 2).Size, uint32_t(size));
    Streaming->setMaximumCacheSize(2 * size);
    SStreamedAnimationBlock* h1 = nullptr;
    SStreamedAnimationBlock* h2 = nullptr;
    acquire(library, 0, h1); // loads 0-9 and fetches 10-19
    EXPECT_EQ(Streaming->getMemoryUsage(), 2 * size);
    EXPECT_FALSE(Log->contains("exceed maximum cache size"));
    acquire(library, 25, h2); // 20-30: nothing is evictable
    EXPECT_TRUE(Log->contains("AnimationStreamingManager : Memory usage exceed maximum cache size", ELL_WARNING));
    EXPECT_EQ(Streaming->getMemoryUsage(), 3 * size);
    EXPECT_EQ(Streaming->getCacheEntryCount(), 3u);

    // The newest entry is the only one no block uses: trimming evicts it and skips the others.
    release(h2);
    Log->clear();
    Streaming->trimCache();
    EXPECT_FALSE(Log->contains("exceed"));
    EXPECT_EQ(Streaming->getMemoryUsage(), 2 * size);
    EXPECT_EQ(Streaming->getCacheEntryCount(), 2u);
    EXPECT_EQ(record(library, 2).getData(), nullptr);
    EXPECT_EQ(record(library, 0).getUserCount(), 2);
    EXPECT_EQ(record(library, 1).getUserCount(), 2);

    // Released data stays cached; a later user finds it without a read.
    const std::string stream = library.getFile()->getStreamFileName();
    release(h1);
    EXPECT_EQ(record(library, 0).getUserCount(), 1);
    const int opens = FileSystem->opens(stream);
    acquire(library, 15, h1);
    EXPECT_EQ(FileSystem->opens(stream), opens + 1); // only 20-30, fetched ahead, is read again
    release(h1);

    // Nothing evictable while over: the line again.
    Streaming->setMaximumCacheSize(1);
    acquire(library, 0, h1);
    Log->clear();
    Streaming->trimCache();
    EXPECT_TRUE(Log->contains("AnimationStreamingManager : Memory usage exceed maximum cache size", ELL_WARNING));
    EXPECT_GT(Streaming->getMemoryUsage(), 1);
    release(h1);
}

TEST_F(AnimationStreamingTest, RemovingALibraryRemovesExactlyItsEntriesAndSizes) {
    const CColladaDatabase one = open("one.bdae", threeBlocks());
    LibraryDesc small;
    small.Animations = {{"node", 1, 3}};
    const CColladaDatabase two = open("two.bdae", small);
    Streaming->setMaximumCacheSize(1 << 20);
    SStreamedAnimationBlock* a = nullptr;
    SStreamedAnimationBlock* b = nullptr;
    acquire(one, 0, a);
    acquire(two, 0, b);
    release(a);
    release(b);
    ASSERT_EQ(Streaming->getCacheEntryCount(), 3u);
    const int64_t twoSize = record(two, 0).Size;
    Streaming->removeLibrary(one);
    EXPECT_EQ(Streaming->getCacheEntryCount(), 1u);
    EXPECT_EQ(Streaming->getMemoryUsage(), twoSize);
    EXPECT_EQ(record(one, 0).getData(), nullptr);
    EXPECT_EQ(record(two, 0).getUserCount(), 1);
    Streaming->removeLibrary(two);
    EXPECT_EQ(Streaming->getMemoryUsage(), 0);
}

TEST_F(AnimationStreamingTest, AFileLeavingTheCacheTakesItsEntriesAlong) {
    Streaming->setMaximumCacheSize(1 << 20);
    {
        const CColladaDatabase library = open("one.bdae", threeBlocks());
        SStreamedAnimationBlock* h = nullptr;
        acquire(library, 0, h);
        release(h);
        EXPECT_EQ(Streaming->getCacheEntryCount(), 2u);
    }
    EXPECT_EQ(Cache->getFileCount(), 0u);
    EXPECT_EQ(Streaming->getCacheEntryCount(), 0u);
    EXPECT_EQ(Streaming->getMemoryUsage(), 0);

    // A file forced out of the cache while used goes when its last handle does.
    {
        const CColladaDatabase library = open("two.bdae", threeBlocks());
        SStreamedAnimationBlock* h = nullptr;
        acquire(library, 0, h);
        release(h);
        EXPECT_EQ(Cache->unload(library.getFileName(), true), 1);
        EXPECT_EQ(Streaming->getCacheEntryCount(), 2u);
    }
    EXPECT_EQ(Streaming->getCacheEntryCount(), 0u);
}

TEST_F(AnimationStreamingTest, LibrariesWithoutKeysAndBlocksFailingTheCheckLeaveTheHandleAsItWas) {
    const CColladaDatabase library = open("three.bdae", threeBlocks());
    LibraryDesc none;
    none.Blocks.clear();
    const CColladaDatabase empty = open("none.bdae", none);
    LibraryDesc broken = threeBlocks();
    broken.Blocks[1].Short = true;
    const CColladaDatabase bad = open("bad.bdae", broken);

    SStreamedAnimationBlock* handle = nullptr;
    acquire(empty, 0, handle);
    EXPECT_EQ(handle, nullptr);
    acquire(library, 0, handle);
    SStreamedAnimationBlock* held = handle;
    ASSERT_NE(held, nullptr);
    acquire(empty, 0, handle);
    EXPECT_EQ(handle, held);

    Log->clear();
    SStreamedAnimationBlock* other = nullptr;
    acquire(bad, 0, other); // its fetch-ahead fails the check
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Successor, nullptr);
    EXPECT_TRUE(Log->contains("bad.bdae", ELL_ERROR));
    acquire(bad, 15, other);
    EXPECT_EQ(other->FirstKey, 0);
    EXPECT_EQ(record(bad, 1).getUserCount(), 0);
    acquire(bad, 25, other); // the blocks around it still play
    EXPECT_EQ(other->FirstKey, 20);
    release(other);
    release(handle);
    EXPECT_EQ(Streaming->getBlockCount(), 0u);
}

} // namespace
