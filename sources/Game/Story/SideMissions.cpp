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
