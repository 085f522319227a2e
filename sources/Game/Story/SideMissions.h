#pragma once
// STAND-IN: the side missions as the level objects meet them: the current side mission forgets
// an object that leaves the world when it is its target (recorded as "SideMission::Forget
// <name>"). The side-mission manager replaces this file and its source.
#include <cstdint>

class LevelObject;

void SideMissionForgetTarget(LevelObject* object);
// The side-mission manager's vehicle mission for the elapsed milliseconds (recorded
// "SideMission::UpdateVehicleMission <ms>").
void SideMissionUpdateVehicleMission(uint32_t ms);
// The random-encounter manager's frame (recorded "RandomEncounterManager::Update <ms>").
void RandomEncountersUpdate(float ms);
// Ends the running random encounter (recorded "RandomEncounterManager::EndEncounter").
void RandomEncountersEndEncounter();
// Stops a running side mission for a story mission (recorded "SideMissionManager::StopSideMission
// <flag>").
void SideMissionStop(int32_t flag);
// Random encounters kept off while a mission runs, and allowed again (recorded
// "RandomEncounterManager::Disable <n>", "RandomEncounterManager::Enable").
void RandomEncountersDisable(int32_t reason);
void RandomEncountersEnable();
