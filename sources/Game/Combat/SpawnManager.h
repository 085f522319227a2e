#pragma once
// STAND-IN: what the vehicles, the characters' reactions and the debug overlay still ask of the
// population code by this name (the pools, centres, points and zones are SpawnMgr's,
// Game/Varkon/SpawnPoint.h, where these move as their owners land).
#include "quarra/core/Quaternion.h"
#include "quarra/core/Vector.h"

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
    // The free-spot search for a vehicle moved near a point: over the shown zones of parked
    // vehicles, the location nearest the point (squared distance below 40000000; the search
    // stops at one nearer than squared 5), skipping the player's own vehicle points; its
    // position and turn (identity for a location without one). False when there is none. The
    // large size class searches the same zones as the others (recorded
    // "SpawnManager::FindFreeSpot <large>").
    bool FindFreeSpot(const quarra::vector3d& near, bool large, quarra::vector3d& position,
                      quarra::quaternion& rotation);
    // The police reinforcement for an object, spawned at a point by the caller's faction group
    // (recorded "SpawnManager::SpawnReinforcement <object> <group>").
    void SpawnReinforcement(LevelObject* object, const float position[3], int32_t factionGroup);
};
