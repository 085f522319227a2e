#include "Game/Story/SideMissions.h"

#include "Core/StandInCalls.h"
#include "Game/Scripts/RandomEncounterManager.h"

#include <algorithm>
#include <string>

void RandomEncountersUpdate(float ms) {
    RecordStandInCall("RandomEncounterManager::Update " + std::to_string(ms));
    // A frame time that is not a number or out of the int range (a clock that jumped) counts as
    // a whole cycle at most: the countdown never wraps.
    const float bounded = ms > 0.0f ? std::min(ms, float(RandomEncounterManager::kCycleMs)) : 0.0f;
    RandomEncounterManager::GetInstance()->Update(int32_t(bounded));
}

void RandomEncountersEndEncounter() {
    RecordStandInCall("RandomEncounterManager::EndEncounter");
    RandomEncounterManager::GetInstance()->EndEncounter();
}

void RandomEncountersDisable(int32_t endRunning) {
    RecordStandInCall("RandomEncounterManager::Disable " + std::to_string(endRunning));
    RandomEncounterManager::GetInstance()->Disable(endRunning);
}

void RandomEncountersEnable() {
    RecordStandInCall("RandomEncounterManager::Enable");
    RandomEncounterManager::GetInstance()->Enable();
}
