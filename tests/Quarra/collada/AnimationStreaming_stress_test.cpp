// Animation block streaming shared between threads: eight animators play two libraries across
// block boundaries (forwards, backwards, jumping, switching libraries and clips, letting go) under
// a budget smaller than the blocks in use, while another thread trims the cache, changes the
// budget and drops the libraries' cache entries. Every key an animator asks for is covered by
// the block it then holds, whose key data stays readable.
#include "AnimationLibraryTestKit.h"

#include <barrier>
#include <random>
#include <thread>

using namespace animtest;

namespace {

// The start barrier is sized from this count, one place more for the thread that trims the cache.
constexpr int kAnimators = 8;

struct AnimationStreamingStress : testing::Test, LibraryFixture {};

// Each block spans ten keys. With 4 blocks the range is 0 to 39 and the clip runs from 5 to 34, so
// it starts and ends inside a block, not on its edge.
LibraryDesc library(int blocks) {
    LibraryDesc d;
    d.Range = {"all", 0, 10 * blocks - 1};
    d.Animations = {{"node", 1, 3}, {"head", 5, 4}};
    d.Blocks.clear();
    for (int b = 0; b < blocks; ++b) d.Blocks.push_back({10 * b, 10 * b + 9});
    d.Clips = {{"loop", 5, 10 * blocks - 6}};
    return d;
}

} // namespace

TEST_F(AnimationStreamingStress, AnimatorsCrossBlocksWhileTheCacheIsTrimmedAndLibrariesRemoved) {
    const CColladaDatabase libraries[2] = {open("a.bdae", library(6)), open("b.bdae", library(4))};
    ASSERT_TRUE(libraries[0].isLoaded() && libraries[1].isLoaded());
    const int32_t blockSize = int32_t(libraries[0].getRoot()->OnDemand[0]->Size);
    Streaming->setMaximumCacheSize(3 * blockSize);

    std::atomic<bool> playing{true};
    std::atomic<int> failures{0};
    // The ninth place is the keeper's: no thread begins until it has arrived too.
    std::barrier start(kAnimators + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kAnimators; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random(uint32_t(t) * 7919u + 1);
            SStreamedAnimationBlock* handle = nullptr;
            start.arrive_and_wait();
            for (int step = 0; step < 4000; ++step) {
                // Each animator changes library every 500 steps, and neighbours start on different
                // ones. Thread 3 at step 1200 gets (2 + 3) % 2 = 1.
                const CColladaDatabase& lib = libraries[(step / 500 + t) % 2];
                const SColladaRange* clip = (t % 3 == 0) ? lib.getAnimationClip(0) : nullptr;
                // This must stay a reference: the check below compares its address with the
                // block's Clip, which for a null clip is the library's DefaultRange.
                const SColladaRange& range = clip ? *clip : lib.getRoot()->DefaultRange;
                const uint32_t span = uint32_t(range.End - range.Start + 1);
                uint32_t key;
                switch (random() % 4) {
                case 0: key = uint32_t(range.Start) + uint32_t(step) % span; break;              // forwards
                case 1: key = uint32_t(range.End) - uint32_t(step) % span; break;                // backwards
                default: key = uint32_t(range.Start) + uint32_t(random() % span); break;         // jumps
                }
                Streaming->acquireBlock(SAnimationBlockRequest{&lib, clip, key}, handle);
                // A failed check only adds to the shared counter, which is read once after the
                // joins.
                if (!handle || handle->Clip != &range || int64_t(key) < handle->FirstKey ||
                    int64_t(key) > handle->LastKey || handle->KeyData.Count != 3 ||
                    handle->KeyData.Arrays[0].Size != 8) {
                    failures.fetch_add(1);
                } else {
                    int32_t first;
                    // The data of the first array begins with the block's first key, so a mismatch
                    // means the bytes are no longer this block's.
                    std::memcpy(&first, handle->KeyData.Arrays[0].Data, 4);
                    if (first != handle->FirstKey) failures.fetch_add(1);
                }
                if (random() % 64 == 0) {
                    Streaming->releaseBlock(handle);
                    handle = nullptr;
                }
            }
            // The handle is null here if the last step released it.
            Streaming->releaseBlock(handle);
        });

    std::thread keeper([&] {
        start.arrive_and_wait();
        for (int round = 0; playing.load(); ++round) {
            // The budget cycles through 0, 1 and 2 blocks.
            Streaming->setMaximumCacheSize((round % 3) * blockSize);
            Streaming->trimCache();
            Streaming->removeLibrary(libraries[round % 2]);
            std::this_thread::yield();
        }
    });
    for (std::thread& t : threads) t.join();
    // The flag falls only after every animator has finished, so trimming overlaps all their steps.
    // Joining the keeper before this would wait forever.
    playing = false;
    keeper.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Streaming->getBlockCount(), 0u);
    // The keeper's last round may leave a budget above 0, with data still cached, so both
    // libraries are removed before usage is compared with 0.
    Streaming->removeLibrary(libraries[0]);
    Streaming->removeLibrary(libraries[1]);
    EXPECT_EQ(Streaming->getMemoryUsage(), 0);
    for (const CColladaDatabase& lib : libraries)
        for (SResOnDemand* record : lib.getRoot()->OnDemand) EXPECT_EQ(record->getUserCount(), 0);
}
