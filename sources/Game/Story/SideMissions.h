#pragma once
// The random encounters as the in-game frame and the story meet them: each call is noted in the
// frame's step record, then handed to the random-encounter manager
// (Game/Scripts/RandomEncounterManager.h).
#include <cstdint>

// The manager's frame (noted "RandomEncounterManager::Update <ms>").
void RandomEncountersUpdate(float ms);
// Ends the running random encounter (noted "RandomEncounterManager::EndEncounter").
void RandomEncountersEndEncounter();
// Random encounters kept off while a mission or cinematic runs (the running one ended with
// 1), and allowed again (noted "RandomEncounterManager::Disable <n>",
// "RandomEncounterManager::Enable").
void RandomEncountersDisable(int32_t endRunning);
void RandomEncountersEnable();
