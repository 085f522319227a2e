#pragma once
// STAND-IN: the population code's pools as the game-object manager meets them, to which pooled
// objects go back (counted per object name and recorded as "SpawnManager::Return <name>"). The
// spawn manager's pools replace this file and its source (its centres, points and zones are
// SpawnMgr's, Game/Varkon/SpawnPoint.h).
#include <map>
#include <string>
#include <vector>

class LevelObject;

class SpawnManager {
public:
    static SpawnManager* GetInstance();

    // How many times an object of each name went back to the pool.
    std::map<std::string, int> returned;

    void ReturnToSpawnPool(LevelObject* object);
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
    // camera and, while spawning is on, its zones in range are updated.
    void Update(float ms);
    // The police reinforcement for an object, spawned at a point by the caller's faction group
    // (recorded "SpawnManager::SpawnReinforcement <object> <group>").
    void SpawnReinforcement(LevelObject* object, const float position[3], int32_t factionGroup);
};
