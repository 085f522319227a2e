// STAND-IN for the game-object manager: see the header.
#include "Game/World/GameObjectManager.h"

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
