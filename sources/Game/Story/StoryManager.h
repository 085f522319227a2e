#pragma once
// STAND-IN: the story manager and the mission object as the progress and mission files meet
// them: the mission counts and script values, the level set-up operations, the best wave, the
// reveal flag and the flag word, each change recorded. The story itself (missions, chapters,
// cinematics) replaces this file; the checkpoint race it owns stays.
#include "Game/Varkon/CheckpointRace.h"

#include <cstdint>
#include <memory>

class Mission {
public:
    int32_t skipCount = 0;
    int32_t mainDone = 0;
    int32_t mainTotal = 0;
    int32_t sideDone = 0;
    int32_t sideTotal = 0;
    int32_t currentStep = 0;
    int32_t pendingSteps[2] = {-1, -1};
    int32_t scriptValues[8] = {};
    // The mission's state (kRunning: the application's shutdown saves no progress then).
    static constexpr int32_t kRunning = 5;
    int32_t state = 0;
    int32_t GetState() const { return state; }

    void SetSkipCount(int32_t value);
    void SetMainDone(int32_t value);
    void SetSideDone(int32_t value);
    void SetScriptValue(int32_t index, int32_t value);
    // Sets the step back (both pending steps to -1) and restarts the mission there.
    void RestartStep(int32_t step);
    // STAND-IN for the mission's task text: shows the text id (4000 ms; "mission_task_appear"
    // when it differs from the one shown), recorded as "Mission::ShowTaskText <id>".
    void ShowTaskText(int32_t textId);
    int32_t shownTaskText = -1;
};

class StoryManager {
public:
    static StoryManager* GetInstance();

    // The current mission object, or null.
    Mission* GetMission() { return mission_.get(); }
    // The current mission object, made when missing.
    Mission* GetOrCreateMission();

    // Mode 1 before a load, 0 for a new game: also clears the mission checkpoint and resets
    // the statistics and the mission count.
    void ResetProgress(int32_t mode, int32_t level);
    void HideRevealedObjects();
    void RefreshShopItems();
    void UnlockLevelItems(int32_t level, int32_t flag);
    void RevealLevelObjects(int32_t level);
    // Take back what a level gave: its shop items locked again, its revealed objects hidden
    // (recorded).
    void RelockLevelItems(int32_t level);
    void HideLevelObjects(int32_t level);
    void SetUpStartOfGameLevel();
    void SetBestWave(int32_t wave);
    // The race's completed races (from the progress file).
    void SetRacesDone(int32_t count);
    void SetRevealFlag(bool flag);

    int32_t bestWave = 0;
    // The counter the weapon shop raises with item 324 (at most 99).
    int32_t purchaseCounter = 0;
    // The one checkpoint race; it also holds the race missions' counts.
    CheckpointRace& GetRace() { return race_; }
    // The missions' reveal flag.
    bool revealFlag = false;
    // Bit 0: the tutorials switch (kept in the preferences).
    uint32_t flagWord = 1;
    // Lets the story go on after the main menu (recorded).
    void Resume();

    // STAND-IN: whether a story mission is running, and the cash collected during it.
    bool missionRunning = false;
    int32_t missionCollectedCash = 0;

    void Reset();
    // STAND-IN for the story's 2D drawing (counted).
    void Draw2D() { ++draw2DCount; }
    int32_t draw2DCount = 0;

private:
    std::unique_ptr<Mission> mission_;
    CheckpointRace race_;
};
