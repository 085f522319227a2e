#pragma once
// The commands that frame a mission script: MissionStart makes its script the mission script and
// holds it until the mission has started, MissionStop ends the mission and lets the script go,
// MissionObjective shows the mission's objective. Between them: GameSave stores a checkpoint,
// ItemPlace and ItemRemoveAll place and take away pick-ups, FactionStatus switches a faction,
// MissionReward shows the reward screen and MissionChapterEndAchievement reports a chapter's end.
#include "Game/Scripts/ScriptCommand.h"

class MissionStart : public ScriptCommandOf<MissionStartParams> {
public:
    explicit MissionStart(Script* owner) : ScriptCommandOf(owner) {}
    // The own script becomes the mission script; the radio stops, a wrecked last vehicle is
    // repaired, the main player is controlled again, the tutorials close; the player gets the HUD
    // back (unless a cinematic plays) and the map when asked.
    void Start() override;
    // Starts the mission once none runs and no level-unlock popup is up, then waits until it has
    // passed its start-up (with the map, the world is streamed in first).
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

// A mission checkpoint of the own script at the current mission's step.
class GameSave : public ScriptCommandOf<GameSaveParams> {
public:
    explicit GameSave(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// A pick-up of the metatype at the named object; a rewind removes every pick-up scripts placed.
// A name that resolves to nothing places nothing (one log line).
class ItemPlace : public ScriptCommandOf<ItemPlaceParams> {
public:
    explicit ItemPlace(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

class ItemRemoveAll : public ScriptCommandOf<ItemRemoveAllParams> {
public:
    explicit ItemRemoveAll(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The faction's switch; a rewind always switches it on.
class FactionStatus : public ScriptCommandOf<FactionStatusParams> {
public:
    explicit FactionStatus(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

// The replayable-mission-complete screen with its two texts, and the music when one is named.
class MissionReward : public ScriptCommandOf<MissionRewardParams> {
public:
    explicit MissionReward(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class MissionChapterEndAchievement : public ScriptCommandOf<MissionChapterEndAchievementParams> {
public:
    explicit MissionChapterEndAchievement(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void FastForward() override { Start(); }
};

void RegisterMissionCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
