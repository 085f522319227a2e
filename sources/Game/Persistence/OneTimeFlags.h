#pragma once
// STAND-IN: the one-time hint flags that the progress file keeps for their owners (the script
// manager, the wanted-level manager, the failure menu, the story, the motorbike, the helicopter
// and the player's cover). Each owner keeps its flag once it exists; they replace this file.
#include <cstdint>

struct OneTimeFlags {
    bool scriptControls = false;   // TCON, script manager
    bool wantedLevel = false;      // TWAN, wanted-level manager
    bool failDied = false;         // CDIE, failure menu
    bool failBusted = false;       // CBUS, failure menu
    bool failFailed = false;       // CFAL, failure menu
    bool scriptWeapons = false;    // TWEP, scripts
    bool failSave = false;         // TSAV, failure menu
    bool storyCamera = false;      // TCAM, story
    bool storySniper = false;      // TSNI, story
    bool motorbike = false;        // TMOT, motorbike
    bool helicopter = false;       // THEL, helicopter
    bool cover = false;            // TCOV, the player's cover
};

OneTimeFlags& GetOneTimeFlags();
// Sets a flag and records the call under its tag.
void SetOneTimeFlag(bool& flag, const char* tag, bool value);
