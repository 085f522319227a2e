// The spawn manager's pools and delayed queue over metatypes the level data writer makes: demand
// from zones and the wanted level, trimming, getSpawnObject, ReleaseObject (each object held
// once), the queue's order, limit and world wait, background spawns on real workers, and what a
// level's reset leaves of them.
#include "Game/Varkon/SpawnPoint.h"

#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Varkon/Vehicle/VehicleKinds.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/World/World.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../../LogCapture.h"
#include "SpawnPoolsKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

namespace {

using namespace spawntest;

TEST_F(Pools, TheWrittenTableGivesPooledWantedLevelsAndPreloadCounts) {
    LoadTable();
    const struct {
        int32_t index;
        bool pooled;
        uint8_t preload;
        std::vector<int32_t> levels;
    } cases[] = {{kSedan, true, 3, {}}, {kVan, true, 0, {}}, {kCopBoth, true, 0, {1, 2}}, {kCopOne, true, 1, {1}},
                 {kWalker, false, 0, {}}, {kFootCop, false, 0, {0, 1, 2, 9}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const MetaType* meta = manager->GetMetaType(c.index);
        EXPECT_EQ(meta->pooled, c.pooled);
        EXPECT_EQ(meta->preloadCount, c.preload);
        EXPECT_EQ(meta->blips, c.levels);
        EXPECT_EQ(mgr->pools[c.index].preloadCount, int32_t(c.preload));
        EXPECT_EQ(mgr->pools[c.index].hasWantedLevels, !c.levels.empty());
    }
    // Levels 0 to 5 only: the police car of 1 and 2 in both pooled lists, the boat and the
    // helicopter in level 1's, the officer on foot in 0 to 2 (its 9 names no list).
    EXPECT_EQ(mgr->pooledByWantedLevel[1], (std::vector<int32_t>{kCopBoth, kCopOne, kCopBoat, kCopHeli}));
    EXPECT_EQ(mgr->pooledByWantedLevel[2], (std::vector<int32_t>{kCopBoth, kCopTwo}));
    EXPECT_EQ(mgr->pooledByWantedLevel[4], (std::vector<int32_t>{kBroken}));
    for (int32_t level : {0, 1, 2}) EXPECT_EQ(mgr->policeByWantedLevel[level], std::vector<int32_t>{kFootCop});
    EXPECT_TRUE(mgr->policeByWantedLevel[3].empty());
}

TEST_F(Pools, ZonesInRangeRaiseDemandAndRequestOnlyFromZero) {
    LoadTable();
    // Indices outside the table (and -1) in a zone's list name no pool: skipped.
    SpawnZone* first = Zone({kSedan, kVan, kWalker, -1, 5000, -7});
    SpawnZone* second = new SpawnZone(true);
    second->SetMetaType(kZoneMeta);
    second->kind = kSpawnVehicle;

    first->notifyInRange();
    EXPECT_EQ(mgr->pools[kSedan].demand, 1);
    EXPECT_EQ(mgr->pools[kVan].demand, 1);
    EXPECT_EQ(mgr->pools[kWalker].demand, 0) << "not pooled";
    EXPECT_EQ(mgr->GetDelayedCount(), 3u + 1u) << "preload 3, and at least 1";
    SpawnCounts counts;
    mgr->CountDelayed(counts);
    EXPECT_EQ(counts.vehicles, 4);
    EXPECT_EQ(counts.civilians, 4);
    EXPECT_EQ(counts.copVehicle, 4) << "every request is queued as police";

    second->notifyInRange();
    EXPECT_EQ(mgr->pools[kSedan].demand, 2);
    EXPECT_EQ(mgr->GetDelayedCount(), 4u) << "a second zone only raises demand";

    first->notifyOutOfRange();
    second->notifyOutOfRange();
    second->notifyOutOfRange();
    EXPECT_EQ(mgr->pools[kSedan].demand, 0) << "never below 0";
}

TEST_F(Pools, TheWantedLevelMovesDemandNewLevelFirstAndTrimsToThePreload) {
    LoadTable();
    WantedLevelManager::GetInstance()->level = 1;
    mgr->UpdateSpawnZones();
    EXPECT_EQ(mgr->lastWantedLevel, 1);
    for (int32_t m : {kCopBoth, kCopOne, kCopBoat, kCopHeli}) EXPECT_EQ(mgr->pools[m].demand, 1) << m;
    Drain();
    ASSERT_EQ(mgr->pools[kCopOne].freeObjects.size(), 1u);
    ASSERT_EQ(mgr->pools[kCopOne].loadedCount, 1);
    // Three level-1-only cars in the pool, two more than its preload.
    std::vector<LevelObject*> extra;
    for (int i = 0; i < 2; ++i) extra.push_back(mgr->getSpawnObject(kCopOne));
    ASSERT_EQ(extra[1], nullptr) << "pooled and loaded, but not a character: not made on the game thread";
    LevelObject* kept = extra[0];
    ASSERT_NE(kept, nullptr);
    manager->DespawnObject(kept);
    for (LevelObject* made : {manager->CreateFromMetaType(kCopOne), manager->CreateFromMetaType(kCopOne)}) {
        made->flags |= SpawnMgr::kFlagMadeBySpawnMgr;
        mgr->ReleaseObject(made);
    }
    ASSERT_EQ(mgr->pools[kCopOne].freeObjects.size(), 3u);
    LevelObject* newest = mgr->pools[kCopOne].freeObjects.back();
    const size_t queuedBefore = mgr->GetDelayedCount();

    WantedLevelManager::GetInstance()->level = 2;
    mgr->UpdateSpawnZones();
    EXPECT_EQ(mgr->pools[kCopTwo].demand, 1);
    EXPECT_EQ(mgr->GetDelayedCount(), queuedBefore + 1) << "only the level-2-only model is requested";
    EXPECT_EQ(mgr->pools[kCopBoth].demand, 1) << "listed for both levels: kept";
    EXPECT_EQ(mgr->pools[kCopOne].demand, 0);
    EXPECT_EQ(mgr->pools[kCopOne].loadedCount, 0) << "trimmed: unloaded";
    ASSERT_EQ(mgr->pools[kCopOne].freeObjects.size(), 1u) << "trimmed to its preload";
    EXPECT_EQ(mgr->pools[kCopOne].freeObjects[0], kept) << "the oldest stays, the newest go";
    EXPECT_TRUE(newest->flags & SpawnMgr::kFlagTrimmed);
    EXPECT_TRUE(manager->IsPendingDeletion(newest));
    // The deferred deletion hands the trimmed objects back; without demand they are collected.
    manager->PurgeDeleted();
    EXPECT_EQ(mgr->collectionList.size(), 2u);
    mgr->UpdateGarbageCollector();
    EXPECT_EQ(mgr->getSpawnObject(kCopOne), kept) << "what remains is still handed out first";
    manager->DestroyObject(kept, true);
}

TEST_F(Pools, ADespawnedPoliceCarInDemandIsHandedOutAgain) {
    LoadTable();
    EXPECT_EQ(mgr->getSpawnObject(kCopBoth), nullptr) << "a pooled model never made: none, though it exists";
    mgr->OnWantedLevelChanged(-1, 1);
    Drain();
    LevelObject* car = mgr->getSpawnObject(kCopBoth);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->list, manager->GetList(0));
    EXPECT_TRUE(car->flags & SpawnMgr::kFlagMadeBySpawnMgr);
    car->flags |= LevelObject::kFlagActive;
    manager->DespawnObject(car);
    EXPECT_EQ(car->list, nullptr);
    ASSERT_EQ(mgr->pools[kCopBoth].freeObjects, std::vector<LevelObject*>{car});
    // Released again while it waits: held once.
    mgr->ReleaseObject(car);
    EXPECT_EQ(mgr->pools[kCopBoth].freeObjects.size(), 1u);
    EXPECT_EQ(mgr->getSpawnObject(kCopBoth), car) << "the same object";
    EXPECT_EQ(mgr->getSpawnObject(kCopBoth), nullptr);
    manager->DestroyObject(car, true);
}

// A pooled object is in none of the manager's lists; what it remembers of an object that leaves
// the world meanwhile is forgotten all the same (a car handed out again handed the contact
// listener a deleted character).
TEST_F(Pools, AnObjectWaitingInAPoolForgetsAnObjectThatLeaves) {
    LoadTable();
    mgr->OnWantedLevelChanged(-1, 1);
    Drain();
    LevelObject* car = mgr->getSpawnObject(kCopBoth);
    ASSERT_NE(car, nullptr);
    car->flags |= LevelObject::kFlagActive;
    manager->DespawnObject(car);
    ASSERT_EQ(mgr->pools[kCopBoth].freeObjects, std::vector<LevelObject*>{car});
    Vehicle* waiting = AsVehicle(car);
    ASSERT_NE(waiting, nullptr);
    LevelObject* walker = mgr->getSpawnObject(kWalker);
    LevelObject* other = mgr->getSpawnObject(kWalker);
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(other, nullptr);
    waiting->m_sensorOther = walker;
    waiting->m_impactObject = other;
    walker->flags |= LevelObject::kFlagActive;
    manager->DespawnObject(walker);
    EXPECT_EQ(waiting->m_sensorOther, nullptr);
    EXPECT_EQ(waiting->m_impactObject, other) << "only the object that left";
    mgr->UpdateGarbageCollector();
    EXPECT_EQ(mgr->getSpawnObject(kCopBoth), car);
    waiting->m_impactObject = nullptr;
    manager->DestroyObject(car, true);
    manager->DestroyObject(other, true);
}

// A finished background spawn joins the world's scene but waits in its pool hidden (shown, it
// stood at the world's origin, walked and drawn every frame); the spawn that places it shows it.
TEST_F(Pools, APooledVehicleWaitsHiddenUntilItsSpawn) {
    // Its model from the scene-node pool (flag 0x400), each instance an empty node.
    const char* const templates = R"({"templates": [
      {"index": 0, "type": "zone", "name": "BoatZone"},
      {"index": 1, "type": "boat", "isVehicle": true, "name": "Speedboat", "pooled": true, "preloadCount": 1,
       "flags": 1024, "modelFile": "boat_pooled.bdae"}
    ]})";
    LoadTable(templates, 2);
    struct MakerReset {
        ~MakerReset() { SceneNodeManager::GetInstance()->SetModelMaker(nullptr); }
    } reset;
    SceneNodeManager::GetInstance()->SetModelMaker(
        [](const std::string&) { return quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1)); });
    SpawnZone* zone = Zone({1});
    zone->notifyInRange();
    Drain();
    ASSERT_EQ(mgr->pools[1].freeObjects.size(), 1u);
    LevelObject* boat = mgr->pools[1].freeObjects[0];
    ASSERT_NE(boat->sceneNode, nullptr);
    EXPECT_EQ(boat->sceneNode->getParent(), World::GetInstance()->GetRootNode());
    EXPECT_FALSE(boat->sceneNode->isVisible());
    ASSERT_EQ(mgr->getSpawnObject(1), boat);
    boat->onspawn();
    EXPECT_TRUE(boat->sceneNode->isVisible());
    manager->DestroyObject(boat, true);
    zone->notifyOutOfRange();
}

TEST_F(Pools, WithoutDemandAReleasedObjectIsCollectedOnce) {
    LoadTable();
    // A non-player character is made on demand, flagged, into its list.
    LevelObject* walker = mgr->getSpawnObject(kWalker);
    ASSERT_NE(walker, nullptr);
    EXPECT_NE(AsCharacter(walker), nullptr);
    EXPECT_EQ(walker->list, manager->GetList(0));
    EXPECT_TRUE(walker->flags & SpawnMgr::kFlagMadeBySpawnMgr);
    EXPECT_TRUE(walker->name.empty());
    walker->flags |= LevelObject::kFlagActive;
    manager->DespawnObject(walker);
    mgr->ReleaseObject(walker);
    mgr->ReleaseObject(walker);
    EXPECT_EQ(mgr->collectionList, std::vector<LevelObject*>{walker});
    EXPECT_FALSE(walker->IsActive());
    mgr->UpdateGarbageCollector();
    EXPECT_TRUE(mgr->collectionList.empty());
    // Objects the spawn manager did not make are not its to take.
    LevelObject* placed = manager->CreateFromMetaType(kWalker);
    mgr->ReleaseObject(placed);
    mgr->ReleaseObject(nullptr);
    EXPECT_TRUE(mgr->collectionList.empty());
    placed->Unload();
}

TEST_F(Pools, ThePoliceRequestStartsNextTheLimitDropsOnlyOthersAndTheWorldWaits) {
    LoadTable();
    SpawnZone* zone = Zone({kSedan, kVan});
    // Ten traffic requests, then one for a police model.
    for (int i = 0; i < 10; ++i) mgr->RaiseDemand(kVan, zone), mgr->LowerDemand(kVan);
    ASSERT_EQ(mgr->GetDelayedCount(), 10u);
    mgr->RaiseDemand(kCopTwo, nullptr);
    // The world not ready: nothing starts.
    mgr->worldReady = [] { return false; };
    mgr->CheckDelayed();
    EXPECT_FALSE(mgr->IsDelayedTaskRunning());
    EXPECT_EQ(mgr->GetDelayedCount(), 11u);
    mgr->worldReady = [] { return true; };
    mgr->CheckDelayed();   // started (at once: consumer mask 0)
    mgr->CheckDelayed();   // finished
    EXPECT_EQ(mgr->pools[kCopTwo].freeObjects.size(), 1u) << "the police model came first";
    EXPECT_EQ(mgr->pools[kCopTwo].loadedCount, 1);
    EXPECT_EQ(mgr->GetDelayedCount(), 10u);

    // One model loaded, limit 0: the traffic requests are dropped unmade, a police one is not.
    profile->maxVehicleInstances = 0;
    mgr->RaiseDemand(kCopBoth, nullptr);
    for (int i = 0; i < 11; ++i) mgr->CheckDelayed();
    EXPECT_EQ(mgr->GetDelayedCount(), 0u);
    EXPECT_EQ(mgr->pools[kCopBoth].freeObjects.size(), 1u);
    EXPECT_EQ(mgr->pools[kVan].loadedCount, 0);
    EXPECT_TRUE(mgr->pools[kVan].freeObjects.empty());
}

TEST_F(Pools, AFinishedSpawnWithoutObjectIsDroppedWithALine) {
    LoadTable();
    gametest::LogCapture log;
    mgr->OnWantedLevelChanged(-1, 4);
    ASSERT_EQ(mgr->GetDelayedCount(), 1u);
    Drain();
    EXPECT_EQ(mgr->GetDelayedCount(), 0u);
    EXPECT_TRUE(mgr->pools[kBroken].freeObjects.empty());
    EXPECT_EQ(mgr->pools[kBroken].loadedCount, 0);
    EXPECT_NE(log.text().find("metatype 10 made no object"), std::string::npos) << log.text();
}

TEST_F(Pools, ObjectsFinishedWithoutDemandAreCollectedAndARefillEnds) {
    LoadTable();
    static int ended = 0;
    ended = 0;
    mgr->refillEnded = [] { ++ended; };
    mgr->worldReady = [] { return false; };
    mgr->refillRequested = true;   // a refill starts without the world
    SpawnZone* zone = Zone({kVan});
    zone->notifyInRange();
    mgr->CheckDelayed();
    zone->notifyOutOfRange();
    mgr->CheckDelayed();
    EXPECT_EQ(mgr->collectionList.size(), 1u) << "demand went while it was made";
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(mgr->refillRequested);
    mgr->UpdateGarbageCollector();
}

TEST_F(Pools, WorkersMakeTheObjectsAndAResetWaitsForARunningTask) {
    LoadTable();
    quarra::CCpuTaskHandler::setWorkerCount(1, 0);
    mgr->taskConsumerMask = -1;
    SpawnZone* zone = Zone({kSedan, kVan});
    zone->kind = kSpawnVehicle;
    zone->notifyInRange();
    for (int i = 0; i < 10000 && mgr->GetDelayedCount() > 0; ++i) {
        mgr->CheckDelayed();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(mgr->GetDelayedCount(), 0u);
    ASSERT_EQ(mgr->pools[kSedan].freeObjects.size(), 3u);
    for (LevelObject* car : mgr->pools[kSedan].freeObjects) {
        EXPECT_NE(AsVehicle(car), nullptr);
        EXPECT_EQ(car->list, nullptr) << "pooled, in no list";
        EXPECT_TRUE(car->name.empty());
    }
    // A task running (or queued) when the level ends: the reset waits for it and unloads what
    // it made; nothing leaks (LeakSanitizer) and the next level starts empty.
    mgr->OnWantedLevelChanged(-1, 2);
    mgr->CheckDelayed();
    mgr->Reset();
    EXPECT_FALSE(mgr->IsDelayedTaskRunning());
    EXPECT_EQ(mgr->GetDelayedCount(), 0u);
    for (int32_t m = 0; m < kTableSize; ++m) {
        EXPECT_EQ(mgr->pools[m].demand, 0);
        EXPECT_EQ(mgr->pools[m].loadedCount, 0);
        EXPECT_TRUE(mgr->pools[m].freeObjects.empty());
    }
    EXPECT_EQ(mgr->lastWantedLevel, -1);
}

} // namespace
