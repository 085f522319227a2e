// STAND-IN for the side missions: see the header.
#include "Game/Story/SideMissions.h"

#include "Core/StandInCalls.h"
#include "Game/World/LevelObject.h"

#include <string>

void SideMissionForgetTarget(LevelObject* object) {
    RecordStandInCall("SideMission::Forget " + object->name);
}

void SideMissionUpdateVehicleMission(uint32_t ms) {
    RecordStandInCall("SideMission::UpdateVehicleMission " + std::to_string(ms));
}

void RandomEncountersUpdate(float ms) {
    RecordStandInCall("RandomEncounterManager::Update " + std::to_string(ms));
}

void RandomEncountersEndEncounter() {
    RecordStandInCall("RandomEncounterManager::EndEncounter");
}

void SideMissionStop(int32_t flag) {
    RecordStandInCall("SideMissionManager::StopSideMission " + std::to_string(flag));
}

void RandomEncountersDisable(int32_t reason) {
    RecordStandInCall("RandomEncounterManager::Disable " + std::to_string(reason));
}

void RandomEncountersEnable() {
    RecordStandInCall("RandomEncounterManager::Enable");
}
