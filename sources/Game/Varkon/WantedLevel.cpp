// STAND-IN: see the header.
#include "Game/Varkon/WantedLevel.h"

#include "Core/StandInCalls.h"

#include <string>

namespace {
int32_t g_wantedLevel = 0;
int32_t g_pursuitTime = 0;
} // namespace

int32_t GetWantedLevel() {
    return g_wantedLevel;
}

void SetWantedLevel(int32_t level) {
    // The level is stored as given, with no clamp to the range.
    g_wantedLevel = level;
}

int32_t GetPursuitTime() {
    return g_pursuitTime;
}

void SetPursuitTime(int32_t ms) {
    g_pursuitTime = ms;
}

// Only the call is recorded; the level and the pursuit time do not change with the frame.
void UpdateWantedLevel(double ms) {
    RecordStandInCall("WantedLevelManager::Update " + std::to_string(ms));
}

// Both values drop together, so no pursuit time outlives its level.
void ResetWantedLevel() {
    RecordStandInCall("WantedLevelManager::Reset");
    g_wantedLevel = 0;
    g_pursuitTime = 0;
}
