// STAND-IN for the population code: see the header.
#include "Game/Combat/SpawnManager.h"

#include "Game/States/DebugDraw.h"
#include "Game/Varkon/SpawnPoint.h"

#include "Core/StandInCalls.h"
#include "Game/World/LevelObject.h"

#include <algorithm>
#include <cstdint>
#include <string>

SpawnManager* SpawnManager::GetInstance() {
    static SpawnManager instance;
    return &instance;
}

void SpawnManager::Despawn(LevelObject* object) {
    if (!object) return;
    RecordStandInCall("SpawnManager::Despawn " + object->name);
    object->OnDespawn();
}

void SpawnManager::SpawnReinforcement(LevelObject* object, const float[3], int32_t factionGroup) {
    RecordStandInCall("SpawnManager::SpawnReinforcement " + (object ? object->name : std::string("none")) + " " +
                      std::to_string(factionGroup));
}

void SpawnManager::Reset() {}

void SpawnManager::DrawDebug() {
    if (!debugDraw) return;
    for (int32_t kind = 0; kind < kSpawnKindCount; ++kind) {
        const SpawnCenter* c = SpawnMgr::GetCenterForKind(kind);
        DebugDraw::AddCircle(c->innerPoint, c->innerRadius, 32, 0xFF00FF00u);
        DebugDraw::AddCircle(c->outerPoint, c->outerRadius, 32, 0xFFFF0000u);
    }
}

void SpawnManager::Update(float ms) {
    RecordStandInCall("SpawnMgr::Update " + std::to_string(ms));
    // The centres move and the zones in range follow; spawning comes with the pools.
    SpawnMgr* spawns = SpawnMgr::GetInstance();
    spawns->UpdateSpawnCenters(int32_t(std::min(ms, float(INT32_MAX))));
    if (!spawns->spawnEnabled) return;
    spawns->UpdateSpawnZones();
    // What the zones in range and the wanted level ask for is made in the background, and
    // what was despawned without demand is unloaded.
    spawns->UpdateGarbageCollector();
    spawns->CheckDelayed();
}
