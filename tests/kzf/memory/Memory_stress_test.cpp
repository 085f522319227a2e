#include "MemoryTestKit.h"
#include "kzf/memory/MappedFile.h"
#include "kzf/memory/Memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Threads come and go in waves (more threads over the run than the counter slots), each
// allocating and releasing a known number of blocks while the main thread publishes. Every
// block is counted exactly once.
TEST(MemoryStress, CountersAreExactUnderConcurrentAllocation) {
    constexpr int kWaves = 12;
    constexpr int kThreadsPerWave = 16;
    constexpr int kBlocksPerThread = 2000;
    constexpr int kThreads = kWaves * kThreadsPerWave;
    static_assert(kThreads > 128, "the run must outlive the counter slots");

    MemStats before = MemGetStats();
    std::atomic<bool> done{false};
    std::thread publisher([&] {
        while (!done.load()) {
            MemPublishStats();
            std::this_thread::yield();
        }
    });
    for (int wave = 0; wave < kWaves; ++wave) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreadsPerWave; ++t) {
            threads.emplace_back([t] {
                void* live[8] = {};
                for (int i = 0; i < kBlocksPerThread; ++i) {
                    int slot = i & 7;
                    MemFree(live[slot]);
                    live[slot] = MemAllocTagged(size_t(16 + (i * 37 + t) % 300), "stress");
                    if (!live[slot]) std::abort();
                }
                for (void* p : live) MemFree(p);
            });
        }
        for (std::thread& th : threads) th.join();
    }
    done = true;
    publisher.join();
    MemStats after = MemGetStats();

    const int64_t expected = int64_t(kThreads) * kBlocksPerThread;
    const int64_t allocs = int64_t(after.numAllocs) - before.numAllocs;
    EXPECT_GE(allocs, expected);
    // Thread start-up and the test's own containers add a few; double counting would add
    // as many again.
    EXPECT_LT(allocs, expected + kThreads * 50);
    EXPECT_GE(after.largest, 16 + 299);
}

// An arena is used by its owner while other threads allocate from the heap and release blocks
// of the arena (which must be ignored, not handed to the heap).
TEST(MemoryStress, OtherThreadsReleasingArenaBlocksAreIgnored) {
    kzmemtest::WorkFolders folders;
    MappedFile file;
    ASSERT_TRUE(file.CreateMapped("../tmp/stress.bin", 1 << 20, 0));
    const char* base = static_cast<const char*>(file.GetAddress());

    std::mutex lock;
    std::vector<void*> handed;
    std::atomic<bool> ownerDone{false};
    std::vector<std::thread> others;
    for (int t = 0; t < 4; ++t) {
        others.emplace_back([&] {
            for (;;) {
                void* own = MemAllocTagged(48, "heap");
                if (own >= static_cast<const void*>(base) && own <= static_cast<const void*>(base + (1 << 20)))
                    std::abort();   // another thread's arena must never serve us
                MemFree(own);
                void* p = nullptr;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    if (!handed.empty()) {
                        p = handed.back();
                        handed.pop_back();
                    }
                }
                if (p) MemFree(p);
                else if (ownerDone.load()) break;
            }
        });
    }
    {
        MemArenaScope scope("stress", &file);
        for (int i = 0; i < 5000; ++i) {
            void* p = MemAllocTagged(size_t(8 + i % 64), "arena");
            std::lock_guard<std::mutex> guard(lock);
            handed.push_back(p);   // the vector's own blocks come from the arena, too
        }
        // Arena blocks outlive their pop: releases after it are still ignored.
    }
    ownerDone = true;
    for (std::thread& th : others) th.join();
    MemSyncMappedFile(&file);
}

} // namespace
