// STAND-IN for the scheduler of non-player character updates: see the header.
#include "Game/Varkon/NPCRoundRobinManager.h"

#include "Core/PerformanceProfile.h"
#include "Core/StandInCalls.h"
#include "Game/World/LevelObject.h"

NPCRoundRobinManager::NPCRoundRobinManager() {
    const PerformanceProfile* profile = GetPerformanceProfile();
    npcsPerFrame = profile->npcUpdatesPerFrame;
    skipDistance = profile->npcAnimationSkipDistance;
}

NPCRoundRobinManager* NPCRoundRobinManager::GetInstance() {
    static NPCRoundRobinManager instance;
    return &instance;
}

void NPCRoundRobinManager::Register(LevelObject* object) {
    RecordStandInCall("RoundRobin::Add " + object->name);
}

void NPCRoundRobinManager::Unregister(LevelObject* object) {
    RecordStandInCall("RoundRobin::Remove " + object->name);
}

void NPCRoundRobinManager::Advance() {
    RecordStandInCall("RoundRobin::Advance");
}
