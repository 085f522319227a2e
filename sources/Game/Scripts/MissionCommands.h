#pragma once
// The commands that frame a mission script: MissionStart makes its script the mission script and
// holds it until the mission has started, MissionStop ends the mission and lets the script go,
// MissionObjective shows the mission's objective.
//
// STAND-IN until their owners land: the player's switch back to the main character is recorded;
// the radio, the last vehicle's repair, the tutorials, the achievement notice and the wait for
// streaming are left out.
#include "Game/Scripts/ScriptCommand.h"

class MissionStart : public ScriptCommandOf<MissionStartParams> {
public:
    explicit MissionStart(Script* owner) : ScriptCommandOf(owner) {}
    // The own script becomes the mission script; the player gets the HUD back (unless a
    // cinematic plays) and the map when asked.
    void Start() override;
    // Starts the mission once none runs, then waits until it has passed its start-up.
    int32_t Update(int32_t elapsedMs) override;
    // A cinematic skip starts the mission at once, without its intro.
    void Skip() override;
    // Back before the mission: it is reset, nothing is protected any more, the player can be
    // hijacked and thrown and random encounters come back.
    void Rewind() override;
};

class MissionStop : public ScriptCommandOf<MissionStopParams> {
public:
    explicit MissionStop(Script* owner) : ScriptCommandOf(owner) {}
    // Completes the mission (with its result when it succeeded); the script is saved when it
    // finishes and is no longer the mission script.
    void Start() override;
    void FastForward() override { Start(); }
};

class MissionObjective : public ScriptCommandOf<MissionObjectiveParams> {
public:
    explicit MissionObjective(Script* owner) : ScriptCommandOf(owner) {}
    // The current mission's objective, shown as its task text; nothing without a mission.
    void Start() override;
};
