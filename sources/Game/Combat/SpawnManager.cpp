// STAND-IN for the population code: see the header.
#include "Game/Combat/SpawnManager.h"

#include "Core/StandInCalls.h"
#include "Game/World/LevelObject.h"

SpawnManager* SpawnManager::GetInstance() {
    static SpawnManager instance;
    return &instance;
}

void SpawnManager::ReturnToSpawnPool(LevelObject* object) {
    ++returned[object->name];
    RecordStandInCall("SpawnManager::Return " + object->name);
}

void SpawnManager::Reset() {
    objects.clear();
    returned.clear();
}

Lock* Lock::GetInstance() {
    static Lock instance;
    return &instance;
}

void SetInVehicleBehavior(LevelObject* character) {
    RecordStandInCall("Behavior::InVehicle " + character->name);
}
