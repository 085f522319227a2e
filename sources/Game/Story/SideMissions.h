#pragma once
// STAND-IN: the random encounters as the in-game frame and the story meet them, each call
// recorded. The random-encounter manager replaces this file and its source.
#include <cstdint>

// The random-encounter manager's frame (recorded "RandomEncounterManager::Update <ms>").
void RandomEncountersUpdate(float ms);
// Ends the running random encounter (recorded "RandomEncounterManager::EndEncounter").
void RandomEncountersEndEncounter();
// Random encounters kept off while a mission runs, and allowed again (recorded
// "RandomEncounterManager::Disable <n>", "RandomEncounterManager::Enable").
void RandomEncountersDisable(int32_t reason);
void RandomEncountersEnable();
