#include "PhysicsTestKit.h"
#include "physics/BlockAllocator.h"
#include "physics/Shape.h"
#include "physics/StackAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Worlds are built and stepped on more than one thread: the allocators of two worlds share no
// state, so threads that create their first allocators at the same moment and then allocate,
// clone and free at full speed never race (checked by the thread sanitizer) and every block
// keeps its own bytes.
TEST(AllocatorsStress, AllocatorsOnSeveralThreadsShareNothing) {
    constexpr int kThreads = 4;
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ready, &failures] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            // The first construction of the run on each thread, at once.
            ph::BlockAllocator blocks;
            auto stack = std::make_unique<ph::StackAllocator>();
            phtest::Random random(uint64_t(t) + 1);
            ph::phPolygonShape box;
            const ph::Vec2 v[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            box.Set(v, 4);
            std::vector<std::pair<uint8_t*, int32_t>> live;
            for (int i = 0; i < 20000; ++i) {
                if (live.size() < 64 || random.Next() % 2) {
                    int32_t size = random.Int(1, 640);
                    auto* p = static_cast<uint8_t*>(blocks.Allocate(size));
                    std::memset(p, t, size_t(size));
                    live.push_back({p, size});
                } else {
                    auto [p, size] = live.back();
                    live.pop_back();
                    if (p[0] != t || p[size - 1] != t) failures.fetch_add(1);
                    blocks.Free(p, size);
                }
                if (i % 64 == 0) {
                    ph::Shape* copy = box.Clone(&blocks);
                    void* scratch = stack->Allocate(random.Int(1, 4096));
                    stack->Free(scratch);
                    ph::Shape::Destroy(copy, &blocks);
                }
            }
            for (auto [p, size] : live) blocks.Free(p, size);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
