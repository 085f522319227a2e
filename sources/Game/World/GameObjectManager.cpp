// STAND-IN for the game-object manager: see the header.
#include "Game/World/GameObjectManager.h"

#include "Core/StandInCalls.h"

GameObjectManager* GameObjectManager::GetInstance() {
    static GameObjectManager instance;
    return &instance;
}

void GameObjectManager::ApplyLodOverrides(const std::vector<LodOverride>& overrides) {
    applied_ = overrides;
    ++applications_;
}

void GameObjectManager::ResetRecords() {
    applied_.clear();
    applications_ = 0;
}

void GameObjectManager::SetDestroyed(GameProp& prop, bool destroyed) {
    RecordStandInCall("GameObject::SetDestroyed " + prop.name + " " + std::to_string(destroyed));
    prop.destroyed = destroyed;
}
