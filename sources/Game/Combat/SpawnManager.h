#pragma once
// STAND-IN: what the vehicles and the characters' reactions still ask of the population code
// by this name, until the police spawner and the population's despawn path land (the pools,
// centres, points, zones and the frame are SpawnMgr's, Game/Varkon/SpawnPoint.h).
#include <cstdint>

class LevelObject;

class SpawnManager {
public:
    static SpawnManager* GetInstance();

    // Takes an object out of the world the way the population despawns it (recorded
    // "SpawnManager::Despawn <name>").
    void Despawn(LevelObject* object);

    // The spawn configuration's number of vehicle slots (the vehicles' shared pools hold
    // instances for two more).
    int32_t vehicleSlots = 8;
    // The police reinforcement for an object, spawned at a point by the caller's faction group
    // (recorded "SpawnManager::SpawnReinforcement <object> <group>").
    void SpawnReinforcement(LevelObject* object, const float position[3], int32_t factionGroup);
};
