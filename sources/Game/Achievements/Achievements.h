#pragma once
// The player's statistics, the conditions that compare them with thresholds and the
// achievements that unlock when all their conditions hold, from "./Achievements.gmap". Game
// events raise the statistics through the entry points below; an unlock gives its reward, posts
// tracking event 9178, tells the social service, queues a notification, saves the preferences
// and the progress. One process-wide instance; game thread only.
//
// Statistic indices are fixed by the entry points (up to 83): a file with fewer than 84
// statistics is logged at load, and an index outside the table is passed over.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct AchievementCondition {
    static constexpr int32_t kMet = 2;
    // 1 =, 2 >, 3 >=, 4 <, 5 <=, 6 and 7 never, 8 all threshold bits set.
    int32_t kind = 0;
    int32_t statistic = 0;
    int32_t threshold = 0;
    int32_t state = 0;
    // The achievements that use the condition (Link).
    std::vector<int32_t> achievements;

    bool IsMet() const { return (state & kMet) != 0; }
};

struct Achievement {
    static constexpr uint8_t kUnlocked = 2;
    // 0, 1, 2 select the tracking codes 9116, 9117, 9118.
    int32_t category = 0;
    int32_t menuValue = 0;
    // Condition indices in file order; the first also selects the reward.
    std::vector<int32_t> conditions;
    int32_t conditionText = 0;
    int32_t titleText = 0;
    int32_t trackingId = 0;
    int32_t trophyId = 0;
    uint8_t flags = 0;

    bool IsUnlocked() const { return (flags & kUnlocked) != 0; }
};

struct Statistic {
    static constexpr int32_t kListed = 1;
    int32_t flags = 0;
    // 0 grouped number, 1 money, 2 percentage, 3 hours:minutes:seconds, 4 bits set.
    int32_t displayType = 0;
    int32_t titleText = 0;
    int32_t counter = 0;
    // The conditions that test the statistic (Link).
    std::vector<int32_t> conditions;
};

// Achievements unlocked but not yet announced, oldest first.
using PendingUnlocks = std::deque<int32_t>;

// What CountEvent needs of a character that died or a vehicle that exploded.
struct CountedCharacter {
    bool isPlayer = false;
    // 1, 2, or 3 to 5; other values count nothing of their own.
    int32_t classValue = 0;
    int32_t typeIndex = 0;
    // The flags of the last attacker's type (bit 3 is counted).
    uint32_t lastAttackerTypeFlags = 0;
};

class Achievements {
public:
    // The statistics the entry points address.
    static constexpr int32_t kStatistics = 84;
    static constexpr int32_t kCompletion = 0;
    static constexpr int32_t kRadioMinutes = 27;
    static constexpr int32_t kJumpsPercent = 82;

    static Achievements* GetInstance();

    // Reads the three tables (a missing file leaves them empty). False when the file was not
    // found.
    bool Load(const char* fileName);
    // Lists each condition under its statistic and each achievement under its conditions.
    void Link();
    void Release();

    int32_t GetAchievementCount() const { return int32_t(achievements.size()); }
    int32_t GetStatisticCount() const { return int32_t(statistics.size()); }
    int32_t GetConditionCount() const { return int32_t(conditions.size()); }
    // Null outside the tables.
    const Achievement* GetAchievement(int32_t index) const;
    const Statistic* GetStatistic(int32_t index) const;
    bool IsUnlocked(int32_t index) const;
    // 0 outside the table.
    int32_t GetCounter(int32_t index) const;
    // Sets a counter without evaluating (the progress reader evaluates after each record).
    void SetCounter(int32_t index, int32_t value);

    // The statistic's value as the statistics screen shows it, into buffer (of size bytes).
    // Types outside 0..4 and statistics outside the table leave the buffer unchanged.
    void FormatStatistic(int32_t index, char* buffer, size_t size) const;

    // The primitives: each changes the counter, then evaluates the statistic's conditions.
    void IncrementStat(int32_t index);
    void AddToStat(int32_t index, int32_t amount);
    // Only a larger value is taken (and only then evaluated).
    void RaiseStat(int32_t index, int32_t value);
    void SetStat(int32_t index, int32_t value);
    // Bit b modulo 256; bits of 32 and more change nothing.
    void SetStatBit(int32_t index, int32_t bit);
    void ClearStatBit(int32_t index, int32_t bit);

    void EvaluateStatistic(int32_t index);
    void EvaluateCondition(int32_t index);
    void TryUnlock(int32_t index);
    // True when every condition of the achievement holds; gives the reward of its first
    // condition index then.
    bool CheckAchievement(int32_t index);
    // Marks the achievement unlocked and tells the social service, without reward, tracking
    // event or progress save (the preferences reader, with save false).
    void MarkUnlocked(int32_t index, bool save);
    void OnUnlocked(int32_t index, bool save);

    // Every counter 0 and every met flag cleared; unlocks stay.
    void ResetStatistics();
    // Also the unlocks and the notifications, only while the developer cheats are on.
    void ResetAll();

    bool HasPendingNotification() const { return !pending.empty(); }
    // The oldest pending achievement, removed; -1 when none.
    int32_t PopNotification();
    void ClearPendingNotifications() { pending.clear(); }

    // Statistic 0 from the missions and races done and in total (0 when there are none).
    void RecomputeCompletion();

    // --- event entry points --------------------------------------------------------------------
    void CountEvent(const CountedCharacter& character);
    void RecordStoryBest(int32_t value);
    void CountPlayerEvent();
    void CountItemUse();
    // Kinds 0..4 (others are passed over); statistic 27 becomes the radio minutes.
    void AddRadioTime(int32_t kind, int32_t seconds);
    void CountCharacterEvent();
    // The four travel distances 0..3.
    void CountDistanceUnit(int32_t which);
    void CountCharacterEvent2();
    void AddPlayerTimeA(int32_t amount);
    void AddPlayerTimeB(int32_t amount);
    void RecordCarBest(int32_t value);
    void RecordBikeBest(int32_t value);
    void AddPickupCash(int32_t amount);
    void AddMissionCash(int32_t amount);
    // The six collectible kinds 0..5 with the item's save index.
    void CountCollectible(int32_t which, int32_t saveIndex);
    // The three marked kinds 0..2.
    void MarkCollectible(int32_t which, int32_t saveIndex);
    void AddCashSpent(int32_t amount);
    void CountVehicleCrush();
    void CountVehicleEvent();
    void CountPropDestroyed(int32_t propTypeIndex);
    void CountContactEvent();
    int32_t GetStat18() const;
    // The objects the player destroyed (props of kind 343 aside) and the things its vehicle hit.
    int32_t GetHitCount() const { return GetStat18(); }
    void MarkParrot(int32_t collectibleIndex);
    void CountPurchase(int32_t price);
    void RecordVehicleBestA(int32_t value);
    void RecordVehicleBestB(int32_t value);
    void CountPlayerEvent2();
    // Nothing for -1.
    void MarkPlayerBit(int32_t bit);
    void CountFailureEvent();
    void AddToTotal(int32_t amount);
    void CountCharacterEvent3();
    void RecordJumpBestA(int32_t metres);
    void RecordJumpBestB(int32_t metres);
    // One more jump done; statistic 82 becomes the percentage of the jumps (left as it is
    // while there are no jumps).
    void CountJumpDone();
    int32_t GetJumpsDone() const { return jumpsDone_; }
    // Kinds 0..4.
    void CountScriptEvent(int32_t kind);
    // The three side-mission kinds 0..2.
    void RecordSideMissionBest(int32_t which, int32_t value);
    void SetStat48(int32_t value);
    void SetLevelStat(int32_t level);
    void SetMenuFlagA();
    void SetMenuFlagB();
    void SetWeaponBit(int32_t bit, bool clear);
    // Bit of statistic 83 (which 1) or 72 (which 0).
    void SetShopItemBit(int32_t bit, bool clear, int32_t which);
    // The shop item's bit as owning (set) or giving up (clear) the item: ids up to 20523 use
    // bit id - 20480 of 72, ids from 20524 bit id - 20524 of 83.
    void SetShopItemOwned(int32_t itemId, bool owned);
    void MarkShopVisitedA(int32_t shop);
    void MarkShopVisitedB(int32_t shop);
    void CountMissionDone();
    void ResetMissionCount();
    void CountNpcKind(int32_t kind);

    std::vector<AchievementCondition> conditions;
    std::vector<Achievement> achievements;
    std::vector<Statistic> statistics;
    PendingUnlocks pending;

private:
    Achievements() = default;

    bool Holds(const AchievementCondition& condition) const;
    void GiveReward(int32_t achievement);
    Statistic* Stat(int32_t index);

    int32_t jumpsDone_ = 0;
};

// The tracking code of an achievement category: 9116, 9117, 9118 for 0, 1, 2, else -1.
int32_t AchievementCategoryCode(int32_t category);
