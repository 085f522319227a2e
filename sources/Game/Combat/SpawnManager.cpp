// STAND-IN for the population code: see the header.
#include "Game/Combat/SpawnManager.h"

#include "Game/States/DebugDraw.h"

#include "Core/StandInCalls.h"
#include "Game/World/LevelObject.h"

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

void SpawnManager::ReturnToSpawnPool(LevelObject* object) {
    ++returned[object->name];
    RecordStandInCall("SpawnManager::Return " + object->name);
}

void SpawnManager::Reset() {
    objects.clear();
    returned.clear();
    centres.clear();
    for (int i = 0; i < 3; ++i) vehicleSpawnCentre[i] = pedestrianSpawnCentre[i] = 0.0f;
}

void SpawnManager::DrawDebug() {
    if (!debugDraw) return;
    for (const SpawnCentre& c : centres) {
        const quarra::vector3d p(c.position[0], c.position[1], c.position[2]);
        DebugDraw::AddCircle(p, c.innerRadius, 32, 0xFF00FF00u);
        DebugDraw::AddCircle(p, c.outerRadius, 32, 0xFFFF0000u);
    }
}

Lock* Lock::GetInstance() {
    static Lock instance;
    return &instance;
}

void SpawnManager::Update(float ms) {
    RecordStandInCall("SpawnMgr::Update " + std::to_string(ms));
}

void Lock::Update() {
    RecordStandInCall("Lock::Update");
}
