#pragma once
// STAND-IN for the wanted level (0 to 5) of the police system until it lands.
#include <cstdint>

int32_t GetWantedLevel();
void SetWantedLevel(int32_t level);
// The running pursuit's time in milliseconds (it drops when a pursuit ends).
int32_t GetPursuitTime();
void SetPursuitTime(int32_t ms);
// The wanted-level manager's frame (recorded "WantedLevelManager::Update <ms>").
void UpdateWantedLevel(double ms);
// The wanted level and the pursuit dropped, as a mission starts or ends (recorded
// "WantedLevelManager::Reset").
void ResetWantedLevel();
