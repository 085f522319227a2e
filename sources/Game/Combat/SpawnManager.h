#pragma once
// STAND-IN: what the vehicles, the characters' reactions and the debug overlay still ask of the
// population code by this name (the pools, centres, points and zones are SpawnMgr's,
// Game/Varkon/SpawnPoint.h, where these move as their owners land).
#include <cstdint>

class LevelObject;

class SpawnManager {
public:
    static SpawnManager* GetInstance();

    // Takes an object out of the world the way the population despawns it (recorded
    // "SpawnManager::Despawn <name>").
    void Despawn(LevelObject* object);
    void Reset();

    // The spawn configuration's number of vehicle slots (the vehicles' shared pools hold
    // instances for two more).
    int32_t vehicleSlots = 8;
    // The manager's own overlay switch: two 32-segment circles per spawn centre (its inner
    // circle round its inner point, its outer circle round its outer point) while it is on.
    bool debugDraw = false;
    void DrawDebug();
    // The population's frame (recorded "SpawnMgr::Update <ms>"): SpawnMgr's centres move with the
    // camera and, while spawning is on, its zones in range are updated, the collection list
    // unloaded and the delayed queue checked.
    void Update(float ms);
    // The police reinforcement for an object, spawned at a point by the caller's faction group
    // (recorded "SpawnManager::SpawnReinforcement <object> <group>").
    void SpawnReinforcement(LevelObject* object, const float position[3], int32_t factionGroup);
};
