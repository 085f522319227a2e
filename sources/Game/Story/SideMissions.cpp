// STAND-IN for the random encounters: see the header.
#include "Game/Story/SideMissions.h"

#include "Core/StandInCalls.h"

#include <string>

void RandomEncountersUpdate(float ms) {
    RecordStandInCall("RandomEncounterManager::Update " + std::to_string(ms));
}

void RandomEncountersEndEncounter() {
    RecordStandInCall("RandomEncounterManager::EndEncounter");
}

void RandomEncountersDisable(int32_t reason) {
    RecordStandInCall("RandomEncounterManager::Disable " + std::to_string(reason));
}

void RandomEncountersEnable() {
    RecordStandInCall("RandomEncounterManager::Enable");
}
