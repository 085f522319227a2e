#pragma once
// The one story mission that can run at a time: the mission table ("./Missions.gmap"), the
// current mission's index and state, the conditions that watch it for failure, the progress
// counters the progress file keeps and the completed-mission bits per chapter.
// A small state machine frames the mission's script: the fade and the intro screen before it,
// the running phase in which the conditions watch it, the result after success, the failed
// state. Starts, completions and skips are reported to the event tracking (event 13786).
#include "Game/Scripts/HeldObjectWatch.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum MissionType : int32_t {
    kMissionMain = 0,
    kMissionSecondary = 1,
    kMissionRace = 2,
    kMissionTutorial = 3,
    kMissionReplayable = 4,
};

enum MissionState : int32_t {
    kMissionNone = 0,
    kMissionFadingOut = 1,
    kMissionWaitingForScript = 2,
    kMissionIntro = 3,
    kMissionStarting = 4,
    kMissionRunning = 5,
    kMissionCompleted = 6,
    kMissionFailed = 7,
};

// One mission of the table, its fields in file order.
struct MissionRecord {
    int32_t cashReward = 0;
    int32_t chapter = 0;
    int32_t endText = 0;
    std::string giver;
    int32_t characterText = 0;
    int32_t locationText = 0;
    int32_t number = 0;
    int32_t type = 0;
    std::string title;
    int32_t group = 0;
    int32_t reserved = 0;
    int32_t respectReward = 0;
    int32_t titleText = 0;
    int32_t trackingId = 0;
    int32_t typeText = 0;
};

// What watches a running mission: asked each frame, 0 means the mission has failed.
class MissionCondition {
public:
    virtual ~MissionCondition() = default;
    virtual int32_t Update(int32_t elapsedMs) = 0;
    // Called once per drawn frame while the mission runs.
    virtual void Draw() {}
    // The text id of the failure reason, -1 for none.
    virtual int32_t GetFailText() const { return -1; }
};

class Character;

// The watch over an actor the player must get past unseen. The actor is marked (variant 2, on
// the minimap and the pause map; the marker itself only when asked for) while it is watched.
// Once the actor has spotted the player (its target is the player or the player's vehicle or,
// detecting by sight, the player is in its detection range and in its line of sight) the
// mission fails 2000 ms later; at once when the actor is gone (removed from the world) or dead.
class SneakWatcher : public MissionCondition, public HeldObjectWatch {
public:
    static constexpr int32_t kFailText = 12511;
    static constexpr int32_t kSpottedMs = 2000;
    static constexpr int32_t kMarkerVariant = 2;

    SneakWatcher(Character* actor, bool showMarker, bool detectBySight);
    ~SneakWatcher() override;
    SneakWatcher(const SneakWatcher&) = delete;
    SneakWatcher& operator=(const SneakWatcher&) = delete;
    int32_t Update(int32_t elapsedMs) override;
    int32_t GetFailText() const override { return kFailText; }
    void ForgetObject(const LevelObject* object) override;

    Character* actor;
    int32_t timer = 0;
    bool spotted = false;
    bool detectBySight;
};

class Mission {
public:
    static constexpr int32_t kMaxConditions = 8;
    static constexpr int32_t kCompletedWords = 8;
    static constexpr int32_t kMaxSkips = 99;
    // The survival mission: the wave counts are kept for it.
    static constexpr int32_t kSurvivalChapter = 7;
    static constexpr int32_t kSurvivalNumber = 10;
    // Kept for the callers that ask whether a mission runs (the shutdown saves no progress then).
    static constexpr int32_t kRunning = kMissionRunning;

    Mission();
    virtual ~Mission();
    Mission(const Mission&) = delete;
    Mission& operator=(const Mission&) = delete;

    // Reads the mission table and counts the main, secondary and race missions and the
    // chapters. A table already read is replaced. False when the file is missing.
    bool LoadRecords(const char* path);
    const MissionRecord* GetRecord(int32_t index) const;
    // The record's chapter, -1 outside the table.
    int32_t GetChapter(int32_t index) const;
    int32_t GetRecordCount() const { return int32_t(records_.size()); }
    int32_t GetChapterCount() const { return chapterCount; }
    int32_t GetMainMissionCount() const { return mainMissionCount; }
    int32_t GetSideMissionCount() const { return sideMissionCount; }

    // Starts the mission of that index: with an intro (a fade to black unless the screen is
    // already faded, then the intro screen) or without. The progress and missions files are
    // written first. False for an index outside the table.
    bool Start(int32_t index, int32_t timer, bool withoutIntro);
    // The frame: the timer, the state's step, the conditions while running, the result.
    void Update(int32_t elapsedMs);
    // The running mission fails (nothing in any other state).
    void Fail();
    // The current mission succeeded: rewards, counters, completed bit, tracking; the result is
    // shown for 3 s. False without a current mission.
    bool Complete(bool showResult);
    // No mission: the counters and completed bits stay.
    void Reset();
    // The fade while the mission starts, else the conditions' drawing.
    void Draw();
    // The skip's tracking event.
    void TrackSkip();
    // The fade's black, 0..255, for the state and timer (the state-1 and state-3 fades).
    int32_t FadeAlpha() const;

    int32_t GetState() const { return state; }
    void SetState(int32_t value) { state = value; }
    int32_t GetCurrentIndex() const { return currentIndex; }
    const MissionRecord* GetCurrentRecord() const { return GetRecord(currentIndex); }
    void SetIndexIfIdle(int32_t index);
    // A mission checkpoint's restore: the mission of that index runs again from its start state
    // (4). False for an index outside the table.
    bool ResumeRunning(int32_t index);
    void SetFailText(int32_t id) { failText = id; }
    int32_t GetFailText() const { return failText; }

    // The objective: shown as the task text unless kept hidden. Returns 1.
    int32_t SetObjective(int32_t textId, bool keepHidden);
    // The objective while the mission runs, else -1.
    int32_t GetObjectiveText() const;
    // Shows the task text for 4000 ms (-1 takes it away); a text that is not on screen yet
    // comes with the task sound.
    void ShowTaskText(int32_t textId);

    // The conditions are owned: a full list (8) takes no more. False when the condition was not
    // taken; it is destroyed then (its destructor takes down what it set up).
    bool AddCondition(std::unique_ptr<MissionCondition> condition);
    // Destroys the condition when it is held; the later ones move up. A condition may remove
    // itself from its own Update (and must return at once then).
    void RemoveCondition(const MissionCondition* condition);
    void ClearConditions();
    int32_t GetConditionCount() const { return int32_t(conditions_.size()); }
    MissionCondition* GetCondition(int32_t index) const;

    void SetFaded() { faded = true; }
    void ClearFaded() { faded = false; }
    int32_t GetFailCount() const { return failCount; }
    void SetFailCount(int32_t n) { failCount = n; }
    bool IsReplayableRunning() const;

    // The completed-mission bits: word chapter - 1, bit 5 x group + number - 6. Records whose
    // bit falls outside the word or whose chapter is outside 1..8 have none.
    std::array<uint32_t, kCompletedWords>& GetCompletedBits() { return completedBits; }
    static bool CompletedBit(const MissionRecord& record, int32_t& word, int32_t& bit);
    void SetCompleted(const MissionRecord& record);
    bool IsCompleted(const MissionRecord& record) const;

    // The progress file's counters. Skips from a saved game add to those held, at most 99.
    void SetSkipsLeft(int32_t value);
    void AddSavedSkips(int32_t value);
    void SetMainMissionsDone(int32_t value);
    void SetSideMissionsDone(int32_t value);

    int32_t currentIndex = -1;
    int32_t timer = -1;
    int32_t timerTotal = 0;
    int32_t fadeToBlack = 1;
    int32_t shownTaskText = -1;
    int32_t objectiveText = -1;
    int32_t mainMissionsDone = 0;
    int32_t completedCount = 0;
    int32_t sideMissionsDone = 0;
    int32_t skipsLeft = 0;
    int32_t state = kMissionNone;
    bool isChapterStart = false;
    int32_t failText = -1;
    int32_t failCount = 0;
    bool hudWasShown = false;
    bool faded = false;
    int32_t killCount = 0;
    float cashCollected = 0.0f;
    float killRespect = 0.0f;
    bool showResultPending = false;
    std::array<uint32_t, kCompletedWords> completedBits{};
    // The engine time (ms) the tracked mission started at.
    uint32_t startTime = 0;
    // Counted by LoadRecords.
    int32_t chapterCount = 0;
    int32_t mainMissionCount = 0;
    int32_t sideMissionCount = 0;

    static constexpr int32_t kTrackingEvent = 13786;
    // The event's type code for a record type, 0 for one that is not tracked.
    static int32_t TrackingTypeCode(int32_t type);

private:
    void FailByCondition(const MissionCondition& condition);
    void RecordWaves(const MissionRecord& record);
    void UpdateResult();
    void Track(const MissionRecord& record, int32_t step, int32_t recordCode, uint32_t elapsedSeconds);

    std::vector<std::unique_ptr<MissionRecord>> records_;
    std::vector<std::unique_ptr<MissionCondition>> conditions_;
};
