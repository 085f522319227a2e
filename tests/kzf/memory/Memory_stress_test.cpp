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

namespace {

// Blocks handed out at the same time never overlap, whichever way they were released before
// (sized, unsized, by another thread) and whichever entry made them: every block is filled
// with its own byte over its whole size and checked before release.
TEST(MemoryStress, LiveBlocksNeverOverlapAcrossReleaseForms) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    constexpr int kLive = 96;
    std::mutex lock;
    std::vector<std::pair<unsigned char*, size_t>> shared;   // released by whoever takes them
    std::atomic<int> failures{0};
    auto fill = [](unsigned char* p, size_t n, unsigned char v) {
        for (size_t i = 0; i < n; ++i) p[i] = v;
    };
    auto intact = [](const unsigned char* p, size_t n, unsigned char v) {
        for (size_t i = 0; i < n; ++i)
            if (p[i] != v) return false;
        return true;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            uint32_t x = 77u + uint32_t(t);
            for (int round = 0; round < kRounds; ++round) {
                unsigned char* blocks[kLive];
                size_t sizes[kLive];
                for (int i = 0; i < kLive; ++i) {
                    x = x * 1664525u + 1013904223u;
                    sizes[i] = 1 + (x >> 8) % 300;
                    switch (x % 3) {
                    case 0: blocks[i] = static_cast<unsigned char*>(::operator new(sizes[i])); break;
                    case 1: blocks[i] = static_cast<unsigned char*>(MemAllocTagged(sizes[i], "t")); break;
                    default: blocks[i] = new unsigned char[sizes[i]]; break;
                    }
                    fill(blocks[i], sizes[i], static_cast<unsigned char>(i + 1));
                }
                for (int i = 0; i < kLive; ++i) {
                    if (!intact(blocks[i], sizes[i], static_cast<unsigned char>(i + 1))) failures.fetch_add(1);
                    switch ((x >> 4) % 4) {
                    case 0: ::operator delete(blocks[i], sizes[i]); break;
                    case 1: MemFree(blocks[i]); break;
                    case 2: ::operator delete(blocks[i]); break;
                    default: {
                        std::lock_guard<std::mutex> guard(lock);
                        shared.emplace_back(blocks[i], sizes[i]);
                        break;
                    }
                    }
                    x = x * 1664525u + 1013904223u;
                }
                // Release a few blocks other threads made.
                for (int k = 0; k < 16; ++k) {
                    std::pair<unsigned char*, size_t> b{nullptr, 0};
                    {
                        std::lock_guard<std::mutex> guard(lock);
                        if (shared.empty()) break;
                        b = shared.back();
                        shared.pop_back();
                    }
                    ::operator delete(b.first, b.second);
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (auto& b : shared) MemFree(b.first);
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
