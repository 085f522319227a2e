// Background spawns on real workers of the task handler: cars and characters of the writer's
// metatypes are made on the workers while the game thread moves zones in and out of range,
// follows the wanted level, counts the queue, hands objects out and takes them back, and
// collects; a level's reset comes while a task runs. The queue and the task's result are the
// only things both sides see.
#include "Game/Varkon/SpawnPoint.h"

#include "Game/Varkon/Character.h"

#include "SpawnPoolsKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace spawntest;

TEST_F(Pools, WorkersMakeCarsAndCharactersWhileTheGameThreadCountsReleasesAndSpawns) {
    LoadTable();
    quarra::CCpuTaskHandler::setWorkerCount(2, 16384);
    mgr->taskConsumerMask = -1;
    SpawnZone* cars = Zone({kSedan, kVan});
    auto* cops = new SpawnZone(true);
    cops->SetMetaType(kZoneMeta);
    cops->kind = kSpawnCops;

    std::vector<LevelObject*> out;
    int32_t handedOut = 0, counted = 0;
    for (int round = 0; round < 400; ++round) {
        // Zones come and go, the wanted level changes: requests, and trims of what is pooled.
        if (round % 40 == 0) cars->notifyInRange();
        if (round % 40 == 30) cars->notifyOutOfRange();
        if (round % 25 == 0) mgr->OnWantedLevelChanged(round / 25 % 3, (round / 25 + 1) % 3);
        if (round % 10 == 0) {
            // A character made on demand while a worker makes others.
            if (LevelObject* walker = mgr->getSpawnObject(kWalker)) out.push_back(walker);
        }
        mgr->CheckDelayed();
        SpawnCounts counts;
        mgr->CountDelayed(counts);
        counted += counts.vehicles;
        for (int32_t m : {kSedan, kVan, kCopBoth, kCopOne, kCopTwo})
            if (LevelObject* o = mgr->getSpawnObject(m)) {
                out.push_back(o);
                ++handedOut;
            }
        // Despawned again a few rounds later, through the manager's despawn path.
        while (out.size() > 6) {
            LevelObject* o = out.front();
            out.erase(out.begin());
            o->flags |= LevelObject::kFlagActive;
            manager->DespawnObject(o);
        }
        mgr->UpdateGarbageCollector();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_GT(handedOut, 0) << "objects made on the workers reached the game thread";
    EXPECT_GT(counted, 0);
    for (LevelObject* o : out) manager->DespawnObject(o);

    // The level ends while a task runs (or is queued): the reset waits for it and leaves nothing.
    mgr->OnWantedLevelChanged(0, 2);
    cars->notifyInRange();
    mgr->CheckDelayed();
    mgr->Reset();
    EXPECT_FALSE(mgr->IsDelayedTaskRunning());
    EXPECT_EQ(mgr->GetDelayedCount(), 0u);
    EXPECT_TRUE(mgr->collectionList.empty());
    for (int32_t m = 0; m < kTableSize; ++m) EXPECT_TRUE(mgr->pools[m].freeObjects.empty()) << m;
}

} // namespace
