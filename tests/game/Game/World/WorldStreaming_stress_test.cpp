// The world's streaming with its threads at once: four threads make, add and remove segment
// extensions of both city parts while the main thread runs the streaming update (worker passes,
// aborts by long jumps, part switches) and polls the readiness; every extension is freed once.
#include "WorldStreamingKit.h"

#include "Batching/SegmentExt.h"

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace worldtest;

TEST_F(StreamingWorlds, ExtensionsFromFourThreadsWhilePartsSwitchAndPassesAbort) {
    Load();
    World* world = World::GetInstance();
    const int32_t live = SegmentExt::gAllocated;
    quarra::IStreamedBatchMesh* meshes[2] = {Part(0).batchMesh.get(), Part(1).batchMesh.get()};
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(uint32_t(t) + 7);
            std::vector<SegmentExt*> mine;
            for (int round = 0; round < 4000 && !stop; ++round) {
                if (mine.size() < 40 && rng() % 3 != 0) {
                    auto* ext = new SegmentExt(meshes[rng() % 2], int32_t(rng() % 64), -1);
                    const int16_t kinds[] = {1, 2, 3, 5, -1};
                    ext->kind = kinds[rng() % 5];
                    if (rng() % 2) ext->bodyDef = std::make_unique<SBodyRecord>();
                    world->AddSegmentExt(ext);
                    mine.push_back(ext);
                    made.fetch_add(1, std::memory_order_relaxed);
                } else if (!mine.empty()) {
                    const size_t k = rng() % mine.size();
                    world->RemoveSegmentExt(mine[k]);
                    mine[k] = mine.back();
                    mine.pop_back();
                }
                if (round % 64 == 0) std::this_thread::yield();
            }
            for (SegmentExt* ext : mine) world->RemoveSegmentExt(ext);
        });
    }
    // The main thread: short moves, long jumps (aborting running passes) and switches between
    // the parts, with readiness polls and billboards turning.
    UseCamera({0, -100, 10}, {0, 0, 10});
    const quarra::vector3d stops[] = {{0, 0, 0}, {100, 0, 0}, {900, 0, 0}, {150000, 0, 0}, {150300, 0, 0}, {-400, 300, 0}};
    int frames = 0, ready = 0;
    for (int i = 0; frames < 400; ++i, ++frames) {
        Update(stops[i % 6]);
        ready += world->IsReady();
        world->UpdateBillboards();
        app_.GetDevice()->getFrameTaskConsumer()->consume(false);
    }
    for (std::thread& t : threads) t.join();
    WaitForPasses();
    Update({0, 0, 0});
    Update({150000, 0, 0});
    Update({0, 0, 0});
    EXPECT_GT(made.load(), 1000);
    EXPECT_EQ(world->GetQueuedAddCount(), 0u);
    EXPECT_EQ(world->GetQueuedRemoveCount(), 0u);
    // What the parts' own streaming still holds is theirs; every extension of the threads went.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(Part(i).toRemove.empty());
        for (SegmentExt* ext : Part(i).billboards) EXPECT_EQ(ext->tag, SegmentExt::kAliveTag);
    }
    world->Init("no_world.gmap");
    EXPECT_EQ(SegmentExt::gAllocated, live) << "no extension lost, none freed twice";
    (void)ready;
}
