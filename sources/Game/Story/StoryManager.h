#pragma once
// The keeper of the story's progress outside the scripts: the mission object and the checkpoint
// race it owns, the reputation table (respect per player level and what each level unlocks), the
// objects the running mission asks the player to protect or to escape from, the reason of the
// last failure, the survival mission's waves and the kill streak.
#include "Game/Scripts/Mission.h"
#include "Game/Varkon/CheckpointRace.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class LevelObject;
class TableReader;

// The start record of the start-level file ("Level.gmap"), after its 8-byte header: the last level
// whose items the start state unlocks, the start cash, two level objects revealed at the start,
// and the start points of the skills "heal", "strength", "driving" and "shooting".
struct StartLevelRecord {
    static constexpr int32_t kSkillCount = 4;
    int32_t level = 0;
    int32_t cash = 0;
    std::string objectA;
    std::string objectB;
    // A skill the record does not list starts with 0 points; entries past the fourth are not read.
    int32_t skillPoints[kSkillCount] = {};
};

// An object of the protect or escape list with its value: the failure text when a protected
// object is lost, the distance to reach for one to escape from.
struct StoryObjectEntry {
    LevelObject* object = nullptr;
    int32_t value = 0;
};

// The kill streak's text: the localised format (text 12828) with the kill count and the respect
// they gave, at most 255 bytes.
std::string FormatStreakText(const char* format, int32_t count, int32_t respect);

class StoryManager {
public:
    static StoryManager* GetInstance();

    // The mission object; there always is one.
    Mission* GetMission() { return mission_.get(); }

    // --- reputation table ---
    // Reads the reputation file: the thresholds and the four unlock tables and the reveal names
    // per level. Counts are bounded by the bytes left (logged); a missing file leaves no levels.
    bool LoadReputationLevels(const char* path);
    int32_t GetLevelCount() const { return int32_t(respectThresholds_.size()); }
    // The respect from which the level is reached: 0 below level 0, the last threshold past the
    // last level (0 without levels).
    int32_t GetLevelValue(int32_t level) const;
    // The highest level whose threshold the respect reaches; 0 below the first threshold and
    // without levels.
    int32_t LevelForRespect(int32_t respect) const;
    std::vector<int32_t> GetLevelSlotGrants(int32_t level) const;
    // The first level whose first, second or third item row holds the item; -1 when none.
    int32_t FindUnlockLevel1(int32_t itemId) const { return FindUnlockLevel(levelItems_[0], itemId); }
    int32_t FindUnlockLevel2(int32_t itemId) const { return FindUnlockLevel(levelItems_[1], itemId); }
    int32_t FindUnlockLevel3(int32_t itemId) const { return FindUnlockLevel(levelItems_[2], itemId); }
    const std::vector<std::string>& GetLevelRevealNames(int32_t level) const;

    // --- whole game ---
    // A continued game from the saved progress, else (or when the missions file cannot be
    // read) a new one; the story's scripts start either way. True for a continued game.
    bool StartGame(bool newGame);
    // All progress back to a new game's: the mission, the checkpoints on the map, the player,
    // the wanted level, the weapons, the progress flags and counters, the script variables and
    // story scripts, the camera, the revealed objects and the pick-ups. Recorded step by step
    // ("StoryManager::ResetProgress <noStart> <startScript>").
    void ResetProgress(bool noStart, int32_t startScript);
    // The start-level file ("Level.gmap"): the player's shown level, the items of every level up
    // to it, the skills' starting levels and two objects revealed.
    void ApplyStartLevel();
    // The start record as the start-level file holds it. Counts and lengths are bounded by the
    // bytes left (logged); what the bytes do not hold stays as a fresh record has it. False when
    // the file is missing (logged).
    static bool ReadStartRecord(StartLevelRecord& out);
    static void ReadStartRecord(TableReader& reader, StartLevelRecord& out);
    // The skills of the start record, in its order.
    static const char* GetStartSkillName(int32_t index);
    void RefreshShopItems();
    void ResetShopItemFlags();
    void TakeBackAllShopItems();

    // --- what levels unlock ---
    // The level's three item rows, in order, given to the player (quiet: without showing them
    // as new); the relock takes them back. Recorded ("StoryManager::UnlockLevelItems <level>
    // <quiet>" and so on), as the progress file's reader is checked by them.
    void UnlockLevelItems(int32_t level, bool quiet);
    void RelockLevelItems(int32_t level);
    void RevealLevelObjects(int32_t level);
    // The level number (counted from 1) the player has just reached, for the level notice.
    void NotifyLevel(int32_t number) { notifiedLevel = number; }
    int32_t notifiedLevel = 0;
    void HideLevelObjects(int32_t level);
    // One tracking event (56562) per item the level unlocks.
    void TrackLevelUnlocks(int32_t level);
    // The display ids of the level's unlocks for the level-up pop-up: the second row (without
    // what was bought already when skipBought), then the first, then the third.
    std::vector<int32_t> ListLevelUnlocks(int32_t level, bool skipBought) const;

    // --- level objects ---
    // An object not yet active is marked on the pause map and the minimap and activated.
    void RevealObject(const std::string& name);
    // An active object leaves the maps and the world.
    void HideObject(const std::string& name);
    // Every revealable object (flag 0x40000) that is active is hidden.
    void HideRevealedObjects();
    // Lets the story go on after the main menu (recorded).
    void Resume();

    // --- mission ---
    bool IsMissionRunning() const { return mission_->GetState() != kMissionNone; }
    void SetObjective(int32_t textId, bool keepHidden) { mission_->SetObjective(textId, keepHidden); }
    void SetMissionFaded() { mission_->SetFaded(); }
    void ClearMissionFaded() { mission_->ClearFaded(); }
    // The mission's conditions go, and with them the objects to protect.
    void ClearFailConditions();
    // Starts the mission; the failure state is cleared and random encounters are kept off
    // while it runs.
    void StartMission(int32_t missionIndex, int32_t timer, bool withoutIntro);
    // Completes the mission; the protect list empties, the player can be hijacked and thrown
    // again and random encounters come back.
    void StopMission(bool showResult);
    void FailMission() { mission_->Fail(); }
    // The story scripts back to their start, the GPS cleared, the main player controlled again.
    void AbortMission();
    void DrawMission() { mission_->Draw(); }
    // The menu's skip has run its scripts: the skip is tracked, the mission script is rewound to
    // its mission's start and fast-forwarded to its end, and the player's flags saved for the
    // skip are put back.
    void SkipMission();
    // The player's invulnerability and ready flag kept aside while a skip runs.
    void SavePlayerFlagA();
    void SavePlayerFlagB();

    // --- object lists ---
    void AddEscapeObject(LevelObject* object, int32_t value) { escapeList_.push_back({object, value}); }
    void RemoveEscapeObject(const LevelObject* object) { RemoveFirst(escapeList_, object); }
    std::vector<StoryObjectEntry>& GetEscapeObjects() { return escapeList_; }
    void ClearEscapeObjects() { escapeList_.clear(); }
    void AddProtectedObject(LevelObject* object, int32_t failTextId) { protectList_.push_back({object, failTextId}); }
    void RemoveProtectedObject(const LevelObject* object) { RemoveFirst(protectList_, object); }
    bool IsProtected(const LevelObject* object) const;
    void ClearProtectList() { protectList_.clear(); }
    const std::vector<StoryObjectEntry>& GetProtectedObjects() const { return protectList_; }
    // True at the first protected object no longer in the world; its text becomes the failure
    // text.
    bool CheckProtected();
    // An object leaving the world stays in the protect and escape lists as an empty entry: a
    // protected one is lost, one to escape from is left behind, and neither is touched again.
    void ForgetObject(const LevelObject* object);
    static void AddTarget(std::vector<LevelObject*>& list, LevelObject* object) { list.push_back(object); }
    static void RemoveTarget(std::vector<LevelObject*>& list, const LevelObject* object);
    static int32_t CountTargets(const std::vector<LevelObject*>& list) { return int32_t(list.size()); }
    // The targets that are done leave the list, the others keep their order: an inactive object;
    // a vehicle wrecked, disabled or (a boat) stranded; a dead object when killed is asked for;
    // a knocked-out character when it is not (healed to full, as the fight is over). A character
    // that stays while seated carries its marker onto its vehicle. With removeMarks a target that
    // leaves takes its markers, its vehicle's, its minimap entry and its pause-map entries along.
    static void UpdateTargets(std::vector<LevelObject*>& list, bool killed, bool removeMarks);

    // --- failure, skip and waves ---
    void SetFailText(int32_t id) { failText = id; }
    int32_t GetFailText() const { return failText; }
    void SetFailureFlag(bool value) { failureFlag = value; }
    bool GetFailureFlag() const { return failureFlag; }
    void SetFailedMission(const MissionRecord* record) { failedMission = record; }
    const MissionRecord* GetFailedMission() const { return failedMission; }
    void SetLastWave(int32_t n) { lastWave = n; }
    int32_t GetLastWave() const { return lastWave; }
    void SetBestWave(int32_t wave);
    int32_t GetBestWave() const { return bestWave; }
    bool IsFailPending() const { return failPending; }
    void SetSkipFlag() { skipping = true; }
    bool IsSkippingMission() const { return skipping; }

    // --- kill streak ---
    // A kill by the player: kills at most 4999 ms apart make a streak; from its second kill
    // each one gives 7 respect and shows the streak.
    void CountKillStreak();
    // A character the player (or the player's vehicle) killed: the kill streak counts it, and
    // while a mission runs the mission counts the kill and the respect the victim is worth.
    void NotifyKill(const LevelObject* victim);
    // The real-time clock the streak reads (milliseconds); tests give their own.
    void SetClock(std::function<uint32_t()> clock) { clock_ = std::move(clock); }

    // The race's completed races (from the progress file).
    void SetRacesDone(int32_t count);
    void SetRevealFlag(bool flag);

    int32_t failText = -1;
    bool failureFlag = true;
    const MissionRecord* failedMission = nullptr;
    int32_t lastWave = 0;
    int32_t bestWave = 0;
    uint32_t streakTime = 0;
    int32_t streakCount = 0;
    bool failPending = false;
    bool savedInvulnerable = false;
    bool savedReadyFlag = true;
    bool skipping = false;
    // The counter the weapon shop raises with item 324 (at most 99).
    int32_t purchaseCounter = 0;
    // The one checkpoint race; it also holds the race missions' counts.
    CheckpointRace& GetRace() { return race_; }
    // The missions' reveal flag.
    bool revealFlag = false;
    // Bit 0: the tutorials switch (kept in the preferences).
    uint32_t tutorialsEnabled = 1;

    // Back to a fresh manager: a new mission object, no tables, no lists (tests and shutdown).
    void Reset();

    static constexpr uint32_t kRevealableFlag = 0x40000;
    static constexpr int32_t kLevelUnlockEvent = 56562;

private:
    StoryManager();
    void HideActiveObject(LevelObject* object);
    template <class Each>
    void ForEachLevelItem(int32_t level, Each&& each) const;
    using ItemRows = std::vector<std::vector<int32_t>>;
    static int32_t FindUnlockLevel(const ItemRows& rows, int32_t itemId);
    static void RemoveFirst(std::vector<StoryObjectEntry>& list, const LevelObject* object);

    std::unique_ptr<Mission> mission_;
    CheckpointRace race_;
    std::vector<StoryObjectEntry> escapeList_;
    std::vector<StoryObjectEntry> protectList_;
    std::vector<int32_t> respectThresholds_;
    ItemRows levelSlotGrants_;
    ItemRows levelItems_[3];
    std::vector<std::vector<std::string>> levelRevealNames_;
    std::function<uint32_t()> clock_;
};
