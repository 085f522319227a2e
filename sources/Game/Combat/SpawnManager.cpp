// STAND-IN for the population code: see the header.
#include "Game/Combat/SpawnManager.h"

#include "Game/States/DebugDraw.h"
#include "Game/Varkon/SpawnPoint.h"

#include "Core/StandInCalls.h"
#include "Game/World/LevelObject.h"
#include "Game/World/LevelTriangleQueries.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

bool SpawnManager::FindFreeSpot(const quarra::vector3d& near, bool large, quarra::vector3d& position,
                                quarra::quaternion& rotation) {
    RecordStandInCall("SpawnManager::FindFreeSpot " + std::to_string(large));
    std::vector<SpawnZone*> zones;
    SpawnMgr::GetInstance()->GetVisibleSpawnZones(zones);
    const SpawnLocation* best = nullptr;
    float bestDistance = 40000000.0f;
    for (const SpawnZone* zone : zones) {
        if (zone->kind != kSpawnParkedVehicle) continue;
        for (const SpawnLocation& location : zone->locations) {
            const int32_t metaType = location.object ? location.object->metaTypeIndex : -1;
            if (metaType == SpawnMgr::kPlayerCarMetaType || metaType == SpawnMgr::kPlayerBoatMetaType ||
                metaType == SpawnMgr::kPlayerAircraftMetaType)
                continue;
            const float d = (location.position - near).getLengthSQ();
            if (d >= bestDistance) continue;
            bestDistance = d;
            best = &location;
            if (d < 5.0f) break;
        }
        if (best && bestDistance < 5.0f) break;
    }
    if (!best) return false;
    position = best->position;
    const float* q = best->rotation;
    const bool turned = q[0] != 0.0f || q[1] != 0.0f || q[2] != 0.0f || q[3] != 0.0f;
    rotation = turned ? quarra::quaternion(q[0], q[1], q[2], q[3]) : quarra::quaternion();
    return true;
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
