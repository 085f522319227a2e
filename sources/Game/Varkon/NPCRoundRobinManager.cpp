// STAND-IN for the scheduler of non-player character updates: see the header.
#include "Game/Varkon/NPCRoundRobinManager.h"

#include "Core/PerformanceProfile.h"

NPCRoundRobinManager::NPCRoundRobinManager() {
    const PerformanceProfile* profile = GetPerformanceProfile();
    npcsPerFrame = profile->npcUpdatesPerFrame;
    skipDistance = profile->npcAnimationSkipDistance;
}

NPCRoundRobinManager* NPCRoundRobinManager::GetInstance() {
    static NPCRoundRobinManager instance;
    return &instance;
}
