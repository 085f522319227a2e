#pragma once
// STAND-IN: the population code as the game-object manager meets it. The spawn manager's
// objects, each with its character name, and its pool, to which pooled objects go back
// (counted per object name and recorded as "SpawnManager::Return <name>"); the target lock's
// marker. The spawn manager and the target lock replace this file and its source.
#include <map>
#include <string>
#include <vector>

class LevelObject;

class SpawnManager {
public:
    static SpawnManager* GetInstance();

    struct Entry {
        LevelObject* object = nullptr;
        std::string characterName;
    };
    // Its objects, in its order.
    std::vector<Entry> objects;
    // How many times an object of each name went back to the pool.
    std::map<std::string, int> returned;

    void ReturnToSpawnPool(LevelObject* object);
    // Takes an object out of the world the way the population despawns it (recorded
    // "SpawnManager::Despawn <name>").
    void Despawn(LevelObject* object);
    void Reset();

    // The spawn centres with their two radii, and the manager's own overlay switch: two
    // 32-segment circles per centre while it is on.
    struct SpawnCentre {
        float position[3] = {};
        float innerRadius = 0.0f;
        float outerRadius = 0.0f;
    };
    std::vector<SpawnCentre> centres;
    // The points spawned vehicles and pedestrians are kept around (the despawn check's
    // reference points).
    float vehicleSpawnCentre[3] = {};
    // The spawn configuration's number of vehicle slots (the vehicles' shared pools hold
    // instances for two more).
    int32_t vehicleSlots = 8;
    float pedestrianSpawnCentre[3] = {};
    bool debugDraw = false;
    void DrawDebug();
    // The population's frame (recorded "SpawnMgr::Update <ms>").
    void Update(float ms);
    // The police reinforcement for an object, spawned at a point by the caller's faction group
    // (recorded "SpawnManager::SpawnReinforcement <object> <group>").
    void SpawnReinforcement(LevelObject* object, const float position[3], int32_t factionGroup);
};

// The target lock's marker: the object it is on, or null.
class Lock {
public:
    static Lock* GetInstance();
    LevelObject* GetTarget() const { return target_; }
    void SetTarget(LevelObject* object) { target_ = object; }
    // The lock's frame (recorded "Lock::Update").
    void Update();

private:
    LevelObject* target_ = nullptr;
};
