#pragma once
// What the vehicles and the characters' reactions ask of the population code by this name: the
// despawn of a vehicle's driver, and a STAND-IN for the police reinforcement until the police
// spawner lands (the pools, centres, points, zones and the frame are SpawnMgr's,
// Game/Varkon/SpawnPoint.h).
#include <cstdint>

class LevelObject;

class SpawnManager {
public:
    static SpawnManager* GetInstance();

    // Takes an object that a vehicle's despawn let go of (its driver) out of the world: hidden at
    // once and marked to go whatever its distance, so that the in-game despawn check hands it back
    // to the spawn manager (its pool or the collection list) on its next pass. Not at once: a
    // vehicle's despawn runs inside that check's walk of the active list, whose next object may be
    // this one.
    void Despawn(LevelObject* object);

    // The spawn configuration's number of vehicle slots (the vehicles' shared pools hold
    // instances for two more).
    int32_t vehicleSlots = 8;
    // The police reinforcement for an object, spawned at a point by the caller's faction group
    // (recorded "SpawnManager::SpawnReinforcement <object> <group>").
    void SpawnReinforcement(LevelObject* object, const float position[3], int32_t factionGroup);
};
