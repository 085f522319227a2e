#pragma once
// The population tests' surroundings: a metatype table written by the level data writer (cars,
// police cars, a boat, a helicopter, characters, police on foot, a zone metatype), the spawn
// manager set back before and after each test, background spawns run at once unless a test
// starts workers, and the world taken as ready.
#include "Game/Varkon/SpawnPoint.h"

#include "Core/PerformanceProfile.h"
#include "Game/AI/WantedLevelManager.h"
#include "quarra/task/CCpuTaskHandler.h"

#include "../../GameDataKit.h"
#include "../World/LevelObjectKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace spawntest {

// Indices of the written table.
enum : int32_t {
    kZoneMeta = 0,   // a zone metatype whose pool lists the models below
    kSedan = 1,      // pooled car, preload 3
    kVan = 2,        // pooled car, no preload
    kCopBoth = 3,    // pooled police car of levels 1 and 2
    kCopOne = 4,     // pooled police car of level 1, preload 1
    kCopTwo = 5,     // pooled police car of level 2
    kWalker = 6,     // non-player character
    kFootCop = 7,    // police on foot, levels 0 to 2
    kCopBoat = 8,    // pooled police boat of level 1
    kCopHeli = 9,    // pooled police helicopter of level 1
    kBroken = 10,    // pooled, but its template makes no object (a zone's kind)
    kTableSize = 11,
};

const char* const kTemplates = R"({"templates": [
  {"index": 0, "type": "zone", "name": "TrafficZone"},
  {"index": 1, "type": "car", "isVehicle": true, "name": "Sedan", "pooled": true, "preloadCount": 3, "modelFile": "sedan.bdae"},
  {"index": 2, "type": "car", "isVehicle": true, "name": "Van", "pooled": true, "modelFile": "van.bdae"},
  {"index": 3, "type": "car", "isVehicle": true, "name": "CopCarA", "pooled": true, "wantedLevels": [1, 2], "modelFile": "cop.bdae"},
  {"index": 4, "type": "car", "isVehicle": true, "name": "CopCarB", "pooled": true, "wantedLevels": [1], "preloadCount": 1, "modelFile": "copb.bdae"},
  {"index": 5, "type": "car", "isVehicle": true, "name": "CopCarC", "pooled": true, "wantedLevels": [2], "modelFile": "copc.bdae"},
  {"index": 6, "type": "npc", "name": "Walker", "modelFile": "walker.bdae"},
  {"index": 7, "type": "npc", "name": "FootCop", "wantedLevels": [0, 1, 2, 9]},
  {"index": 8, "type": "boat", "isVehicle": true, "name": "CopBoat", "pooled": true, "wantedLevels": [1]},
  {"index": 9, "type": "helicopter", "isVehicle": true, "name": "CopHeli", "pooled": true, "wantedLevels": [1]},
  {"index": 10, "type": "zone", "name": "Broken", "pooled": true, "wantedLevels": [4]}
]})";

class Pools : public leveltest::LevelObjects {
protected:
    Pools() : mgr(SpawnMgr::GetInstance()), profile(GetPerformanceProfile()) {
        savedInstances_ = profile->maxVehicleInstances;
        Fresh();
    }
    ~Pools() override {
        Fresh();
        mgr->worldReady = nullptr;
        mgr->taskConsumerMask = -1;
        profile->maxVehicleInstances = savedInstances_;
        quarra::CCpuTaskHandler::setWorkerCount(0, 0);
        WantedLevelManager::Destroy();
    }
    void Fresh() {
        // Before the base empties the metatype table: pooled objects unload with their metatype.
        mgr->Reset();
        mgr->worldReady = [] { return true; };
        mgr->taskConsumerMask = 0;
        mgr->refillRequested = false;
        mgr->refillEnded = nullptr;
        mgr->gamePaused = nullptr;
        mgr->trySpawn = nullptr;
        profile->maxVehicleInstances = 100;
    }
    // The writer's table, loaded by the manager, and the pools set up for the level.
    void LoadTable(const char* templates = kTemplates, size_t size = kTableSize) {
        kztest::TempDir dir;
        const std::string file = dir.file("metatypes.gmap");
        std::string out;
        ASSERT_TRUE(gametest::RunTool("level_data.py", "metatypes " + kztest::shellQuote(file) + " -", templates, &out))
            << out;
        // The table's templates (an int32 count, then each one's int32 size and bytes), each as
        // the manager's reader takes it.
        const std::vector<uint8_t> bytes = kztest::readFile(file);
        auto int32At = [&](size_t at) {
            int32_t v = 0;
            if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
            return v;
        };
        size_t at = 4;
        for (int32_t i = 0; i < int32At(0) && at + 4 <= bytes.size(); ++i) {
            const size_t size = size_t(int32At(at));
            at += 4;
            ASSERT_LE(at + size, bytes.size());
            manager->metaTypes.emplace_back();
            manager->metaTypes.back().SetTemplate(bytes.data() + at, int32_t(size));
            at += size;
        }
        manager->IndexMetaTypes();
        ASSERT_EQ(manager->metaTypes.size(), size);
        mgr->Init();
    }
    SpawnZone* Zone(std::vector<int32_t> list) {
        auto* zone = new SpawnZone(true);
        zone->SetMetaType(kZoneMeta);
        mgr->pools[kZoneMeta].configured = SpawnMgr::GetSpawnTypeConfig(kSpawnVehicle);
        mgr->pools[kZoneMeta].metatypes = std::move(list);
        zone->kind = kSpawnVehicle;
        return zone;
    }
    // The queue's metatypes, in order, read through the count of a zone-less snapshot.
    void Drain(int rounds = 64) {
        for (int i = 0; i < rounds && (mgr->GetDelayedCount() > 0 || mgr->IsDelayedTaskRunning()); ++i)
            mgr->CheckDelayed();
    }
    static int32_t Count(const std::vector<LevelObject*>& list, int32_t metatype) {
        return int32_t(std::count_if(list.begin(), list.end(),
                                     [&](const LevelObject* o) { return o->metaTypeIndex == metatype; }));
    }

    SpawnMgr* mgr;
    PerformanceProfile* profile;
    int32_t savedInstances_ = 0;
};

} // namespace spawntest
