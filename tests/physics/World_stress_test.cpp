#include "PhysicsTestKit.h"
#include "SceneKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace phscene;

// A small pyramid beside a field of circles and boxes, stepped a while.
std::vector<unsigned char> RunScene(int seed) {
    auto world = MakeWorld(ph::Vec2(0, -10));
    AddGround(world.get());
    AddPyramid(world.get(), 6);
    AddRing(world.get(), 12.0f, 24, 0.5f, 0.3f);
    phtest::Random random{uint64_t(seed)};
    for (int i = 0; i < 40; ++i) {
        ph::Vec2 at(random.Float(-8, 8), random.Float(2, 9));
        ph::phBody* b = i % 2 ? AddCircle(world.get(), at, 0.3f, 1.0f, 0.3f, 0.4f) : AddBox(world.get(), at, 0.3f, 0.2f);
        b->linearVelocity = ph::Vec2(random.Float(-4, 4), random.Float(-4, 4));
    }
    for (int i = 0; i < 150; ++i) world->Step(1.0f / 60.0f, 10, 10);
    return Dump(world.get());
}

// Worlds share no state: several stepped at once on their own threads give exactly what each
// gives alone (and the thread sanitizer sees no race in the allocators, the contact classes or
// the broad phase).
TEST(WorldStress, WorldsOnSeveralThreadsShareNothing) {
    constexpr int kThreads = 4;
    std::vector<std::vector<unsigned char>> alone(kThreads);
    for (int t = 0; t < kThreads; ++t) alone[size_t(t)] = RunScene(t % 2);
    std::vector<std::vector<unsigned char>> together(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ready, &together] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            together[size_t(t)] = RunScene(t % 2);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(together[size_t(t)], alone[size_t(t)]) << t;
    EXPECT_EQ(alone[0], alone[2]);
}

} // namespace
