// A vehicle's driver despawned with it, and the police reinforcement STAND-IN: see the header.
#include "Game/Combat/SpawnManager.h"

#include "Core/StandInCalls.h"
#include "Game/World/LevelObject.h"

#include <string>

SpawnManager* SpawnManager::GetInstance() {
    static SpawnManager instance;
    return &instance;
}

void SpawnManager::Despawn(LevelObject* object) {
    if (!object) return;
    object->HideNode();
    object->flags |= LevelObject::kFlagSpawned | LevelObject::kFlagSpawnClear;
}

void SpawnManager::SpawnReinforcement(LevelObject* object, const float[3], int32_t factionGroup) {
    RecordStandInCall("SpawnManager::SpawnReinforcement " + (object ? object->name : std::string("none")) + " " +
                      std::to_string(factionGroup));
}
