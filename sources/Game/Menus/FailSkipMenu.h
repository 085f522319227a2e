#pragma once
// STAND-IN: the menus' side of a mission's end as the mission meets it: the fail-and-skip offer
// (its frame and its failure counter), the retry menu's last failed mission, the skip's last
// skipped mission and the rating prompt. Calls that change what the menus show are recorded
// ("FailSkipMenu::<call>"). The menus replace this file.
#include <cstdint>

class Script;

class FailSkipMenu {
public:
    static void Update();
    static void CountFailure();
    static void ResetFailures();
    static int32_t GetFailures();
};

// The process-wide values the menus read and write around a mission.
struct MissionMenuValues {
    int32_t lastFailedMission = -1;
    Script* lastFailedScript = nullptr;
    int32_t lastSkippedMission = -1;
    // The rating prompt is asked when this is set; the player's answer stops it for good.
    bool ratingPrompt = false;
    bool ratingAnswered = false;
    // The countdown of a failure screen still to come; -9999 is none.
    int32_t failScreenCountdown = -9999;
};
MissionMenuValues& GetMissionMenuValues();
// Back to a fresh start (tests).
void ResetMissionMenuValues();
