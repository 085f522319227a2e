/*
 * Keeps the statistics counters and unlocks achievements from them. Game events enter through the
 * small methods at the end, which map an event to counter numbers and call the primitives; a
 * primitive changes the counter and has the conditions that name it tested, and a condition that
 * holds has its achievements tried. A successful try gives the reward, sets the flag, may queue a
 * notification, and saves. This path follows the reverse lists that Link builds, so Link has to
 * run after Load before events are counted. SetCounter bypasses it: it stores a value and tests
 * nothing.
 */
#include "Game/Achievements/Achievements.h"

#include "Core/GameQueries.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Persistence/PreferencesFile.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/ParentMarker.h"
#include "Game/Varkon/Player.h"
#include "IO/DataStream/TableReader.h"
#include "Platform/GameDelegate.h"
#include "Game/Menus/GSSpaceCheckAtStartup.h"
#include "kzf/console/Console.h"
#include "kzot/TrackingManager.h"

#include <bit>
#include <cstdint>
#include <cstdio>

namespace {

// The current player's level, or the saved record's before a player exists.
int32_t PlayerLevel() {
    return Player::GetInstance()->getLevel();
}

void Track(int32_t eventId, int32_t a, int32_t b, int32_t c, int32_t d) {
    if (kzot::TrackingManager* tracker = kzot::TrackingManager::GetInstance())
        tracker->TrackEvent<kzot::A>(eventId, 0, a, b, c, d);
}

void StartScript(const char* name) {
    Script* script = ScriptManager::GetInstance()->GetScriptByName(name, ScriptManager::kStoryScripts);
    if (!script) {
        kzf::Println("Achievements: no script %s to start", name);
        return;
    }
    script->Start();
    script->Update(0);
}

// Counters are 32-bit and wrap.
int32_t Wrap(int64_t value) {
    // 2147483647 + 1 becomes -2147483648. Callers add at 64 bits and come here, as overflow in
    // signed 32-bit arithmetic would be undefined.
    return int32_t(uint32_t(uint64_t(value)));
}

} // namespace

int32_t AchievementCategoryCode(int32_t category) {
    switch (category) {
    case 0: return 9116;
    case 1: return 9117;
    case 2: return 9118;
    default: return -1;
    }
}

Achievements* Achievements::GetInstance() {
    static Achievements instance;
    return &instance;
}

// --- tables ------------------------------------------------------------------------------------

bool Achievements::Load(const char* fileName) {
    // Emptied first, so after a missing file the tables are empty and do not keep their previous
    // content.
    Release();
    const bool found = LoadTable(fileName, TableReader::Path::kWholeFile, [this](TableReader& r) {
        ReadTableList(
            r, conditions,
            [](TableReader& in, AchievementCondition& c) {
                c.kind = in.ReadInt();
                c.statistic = in.ReadInt();
                c.threshold = in.ReadInt();
            },
            12);
        ReadTableList(
            r, achievements,
            [](TableReader& in, Achievement& a) {
                a.category = in.ReadInt();
                a.menuValue = in.ReadInt();
                // The only part of varying length; with an empty list the record takes 7 ints, the
                // 28 bytes given below.
                ReadIntList(in, a.conditions);
                a.conditionText = in.ReadInt();
                a.titleText = in.ReadInt();
                a.trackingId = in.ReadInt();
                a.trophyId = in.ReadInt();
            },
            28);
        ReadTableList(
            r, statistics,
            [](TableReader& in, Statistic& s) {
                s.flags = in.ReadInt();
                s.displayType = in.ReadInt();
                s.titleText = in.ReadInt();
            },
            12);
    });
    if (!found) kzf::Println("Achievements::Load: %s not found", fileName ? fileName : "(null)");
    else if (GetStatisticCount() < kStatistics)
        kzf::Println("Achievements::Load: %s has %d statistics of the %d the game counts; the others are not kept",
                     fileName, GetStatisticCount(), kStatistics);
    return found;
}

// Builds the reverse lists: if condition 9 names statistic 5 and achievement 2 lists condition 9,
// a change of counter 5 leads to 9 and from there to 2. The lists are cleared first, so Link may
// be repeated. A condition whose statistic is out of range joins no list.
void Achievements::Link() {
    for (Statistic& s : statistics) s.conditions.clear();
    for (AchievementCondition& c : conditions) c.achievements.clear();
    for (int32_t i = 0; i < GetConditionCount(); ++i)
        if (Statistic* s = Stat(conditions[size_t(i)].statistic)) s->conditions.push_back(i);
    for (int32_t j = 0; j < GetAchievementCount(); ++j) {
        for (int32_t k : achievements[size_t(j)].conditions) {
            if (k >= 0 && k < GetConditionCount()) conditions[size_t(k)].achievements.push_back(j);
            else kzf::Println("Achievements::Link: achievement %d lists condition %d of %d; passed over", j, k,
                              GetConditionCount());
        }
    }
}

void Achievements::Release() {
    conditions.clear();
    achievements.clear();
    statistics.clear();
    pending.clear();
    jumpsDone_ = 0;
}

const Achievement* Achievements::GetAchievement(int32_t index) const {
    return index >= 0 && index < GetAchievementCount() ? &achievements[size_t(index)] : nullptr;
}

const Statistic* Achievements::GetStatistic(int32_t index) const {
    return index >= 0 && index < GetStatisticCount() ? &statistics[size_t(index)] : nullptr;
}

Statistic* Achievements::Stat(int32_t index) {
    return index >= 0 && index < GetStatisticCount() ? &statistics[size_t(index)] : nullptr;
}

bool Achievements::IsUnlocked(int32_t index) const {
    const Achievement* a = GetAchievement(index);
    return a && a->IsUnlocked();
}

int32_t Achievements::GetCounter(int32_t index) const {
    const Statistic* s = GetStatistic(index);
    return s ? s->counter : 0;
}

// Stores only. RecomputeCompletion depends on this: it can run inside an unlock, and testing
// conditions from there could start another unlock before the first had finished.
void Achievements::SetCounter(int32_t index, int32_t value) {
    if (Statistic* s = Stat(index)) s->counter = value;
}

void Achievements::FormatStatistic(int32_t index, char* buffer, size_t size) const {
    const Statistic* s = GetStatistic(index);
    if (!s || !buffer || size == 0) return;
    const int32_t v = s->counter;
    switch (s->displayType) {
    case 0: std::snprintf(buffer, size, "%s", TextManager::FormatMoney(v, 0, 0)); break;
    case 1: std::snprintf(buffer, size, "%s", TextManager::FormatMoney(v, 0, 1)); break;
    case 2: std::snprintf(buffer, size, "%i%%", v); break;
    // 3725 seconds give 01:02:05.
    case 3: std::snprintf(buffer, size, "%02i:%02i:%02i", v / 3600, v / 60 % 60, v % 60); break;
    // For counters used as bit sets: binary 1011 prints 3, the number of bits set.
    case 4: std::snprintf(buffer, size, "%d", std::popcount(uint32_t(v))); break;
    default: break;
    }
}

// --- primitives --------------------------------------------------------------------------------

void Achievements::IncrementStat(int32_t index) {
    AddToStat(index, 1);
}

void Achievements::AddToStat(int32_t index, int32_t amount) {
    Statistic* s = Stat(index);
    if (!s) return;
    s->counter = Wrap(int64_t(s->counter) + amount);
    EvaluateStatistic(index);
}

// For best values: an equal or lower value changes nothing and tests nothing.
void Achievements::RaiseStat(int32_t index, int32_t value) {
    Statistic* s = Stat(index);
    if (!s || value <= s->counter) return;
    s->counter = value;
    EvaluateStatistic(index);
}

void Achievements::SetStat(int32_t index, int32_t value) {
    Statistic* s = Stat(index);
    if (!s) return;
    s->counter = value;
    EvaluateStatistic(index);
}

void Achievements::SetStatBit(int32_t index, int32_t bit) {
    Statistic* s = Stat(index);
    if (!s) return;
    // Only the low 8 bits count: -1 becomes 255 and 256 becomes 0. Numbers from 32 to 255 set
    // nothing, since a shift that wide is undefined, but the conditions are still tested.
    const uint32_t b = uint32_t(bit) & 0xFF;
    if (b < 32) s->counter = int32_t(uint32_t(s->counter) | (1u << b));
    EvaluateStatistic(index);
}

// Taking a bit away does not undo a condition's met mark, nor an unlock.
void Achievements::ClearStatBit(int32_t index, int32_t bit) {
    Statistic* s = Stat(index);
    if (!s) return;
    const uint32_t b = uint32_t(bit) & 0xFF;
    if (b < 32) s->counter = int32_t(uint32_t(s->counter) & ~(1u << b));
    EvaluateStatistic(index);
}

// --- conditions and unlocking ------------------------------------------------------------------

bool Achievements::Holds(const AchievementCondition& c) const {
    const Statistic* s = GetStatistic(c.statistic);
    if (!s) return false;
    const int32_t v = s->counter;
    // Kind 8 asks for all bits of the threshold: with threshold 5 (bits 0 and 2), counter 7 holds
    // and counter 4 does not. Kinds not listed, 6 and 7 among them, never hold.
    switch (c.kind) {
    case 1: return v == c.threshold;
    case 2: return v > c.threshold;
    case 3: return v >= c.threshold;
    case 4: return v < c.threshold;
    case 5: return v <= c.threshold;
    case 8: return (uint32_t(v) & uint32_t(c.threshold)) == uint32_t(c.threshold);
    default: return false;
    }
}

void Achievements::EvaluateStatistic(int32_t index) {
    // By position: an unlock may save and load nothing that changes the lists, but the walk
    // does not rely on it.
    for (size_t i = 0; Stat(index) && i < Stat(index)->conditions.size(); ++i)
        EvaluateCondition(Stat(index)->conditions[i]);
}

void Achievements::EvaluateCondition(int32_t index) {
    if (index < 0 || index >= GetConditionCount()) return;
    AchievementCondition& c = conditions[size_t(index)];
    // Kinds 4 to 7 stay under test after they were met; the others are done with.
    if (c.IsMet() && (c.kind & 4) == 0) return;
    // A failed test leaves an earlier met mark in place, so for kinds 4 and 5 the mark alone does
    // not say that the condition holds now.
    if (!Holds(c)) return;
    c.state |= AchievementCondition::kMet;
    for (size_t i = 0; i < conditions[size_t(index)].achievements.size(); ++i)
        TryUnlock(conditions[size_t(index)].achievements[i]);
}

// More than a query: conditions found to hold are marked met, even if a later one in the list
// fails, and full success gives the reward before returning. Listed indices outside the table are
// passed over, as in Link.
bool Achievements::CheckAchievement(int32_t index) {
    if (index < 0 || index >= GetAchievementCount()) return false;
    for (int32_t k : achievements[size_t(index)].conditions) {
        if (k < 0 || k >= GetConditionCount()) continue;
        AchievementCondition& c = conditions[size_t(k)];
        // A met condition of kind 1, 2, 3 or 8 is not tested again, so it counts even if the
        // counter has since changed. Kind 4 is: with threshold 10, met at 3, a counter of 12 now
        // blocks the unlock.
        if (c.IsMet() && (c.kind & 4) == 0) continue;
        if (!Holds(c)) return false;
        c.state |= AchievementCondition::kMet;
    }
    GiveReward(index);
    return true;
}

void Achievements::GiveReward(int32_t index) {
    const Achievement& a = achievements[size_t(index)];
    if (a.conditions.empty()) return;
    // Tells a first success only while the unlocked flag is still clear, which is why TryUnlock
    // sets it after CheckAchievement. On a later pass the items and their tracking repeat, the
    // scripts do not.
    const bool first = !a.IsUnlocked();
    const int32_t level = PlayerLevel() + 1;
    ShopManager* shop = ShopManager::GetInstance();
    // The reward hangs on the first condition in the achievement's list, not on the achievement's
    // index, so reordering that list in the table changes or removes the reward.
    switch (a.conditions.front()) {
    case 9:
        shop->EquipItem(12345);
        Track(56562, 0, level, 9081, 9014);
        break;
    case 10:
        shop->EquipItem(12342);
        Track(56562, 0, level, 9080, 9014);
        break;
    case 11:
        shop->EquipItem(12356);
        Track(56562, 0, level, 9083, 9014);
        break;
    case 28:
        shop->EquipItem(12370);
        Track(56562, 0, level, 9098, 9014);
        if (first) StartScript("CarCollectible_Script");
        break;
    case 29:
        shop->EquipItem(12428);
        Track(56562, 0, level, 9035, 9010);
        if (first) StartScript("BallCollectible_Script");
        break;
    case 30:
        if (first) StartScript("CashCollectible_Script");
        break;
    default: break;
    }
}

void Achievements::TryUnlock(int32_t index) {
    if (!CheckAchievement(index)) return;
    Achievement& a = achievements[size_t(index)];
    // CheckAchievement can succeed again for an unlocked achievement; stopping here keeps the
    // unlock from being announced and saved a second time.
    if (a.IsUnlocked()) return;
    a.flags |= Achievement::kUnlocked;
    OnUnlocked(index, true);
    const Achievement& unlocked = achievements[size_t(index)];
    Track(9178, 0, AchievementCategoryCode(unlocked.category), unlocked.trackingId, PlayerLevel() + 1);
    NotifySocialTrophy(unlocked.trophyId);
    // An unlock met while the progress file is read would write a file holding only the records
    // read so far over the one being read; the file already holds what the unlock would save.
    if (!IsLoadingSave()) SaveFile().Save(GetSaveFileName());
}

// Unlocks without testing conditions, giving the reward, or sending the tracking event. It does
// not look whether the flag was set already, so a second call can queue another notification.
void Achievements::MarkUnlocked(int32_t index, bool save) {
    if (index < 0 || index >= GetAchievementCount()) return;
    achievements[size_t(index)].flags |= Achievement::kUnlocked;
    OnUnlocked(index, save);
    NotifySocialTrophy(achievements[size_t(index)].trophyId);
}

void Achievements::OnUnlocked(int32_t index, bool save) {
    // Nothing is queued during startup or while a save is read, so unlocks restored then are not
    // announced.
    if (!IsStartupLoading() && !IsLoadingSave()) pending.push_back(index);
    if (IsDataSaveEnabled()) RecomputeCompletion();
    if (save && !StateMachine::GetInstance()->IsTopStateOfKind(GSSpaceCheckAtStartupRtti())) PreferencesFile().Save();
}

// Oldest first, one per call; -1 means none is waiting.
int32_t Achievements::PopNotification() {
    if (pending.empty()) return -1;
    const int32_t index = pending.front();
    pending.pop_front();
    return index;
}

// Unlocked flags and queued notifications stay. The met marks have to go with the counters, as a
// condition of kind 1, 2, 3 or 8 left marked would still count as fulfilled at a counter of 0.
void Achievements::ResetStatistics() {
    for (Statistic& s : statistics) s.counter = 0;
    for (AchievementCondition& c : conditions) c.state &= ~AchievementCondition::kMet;
    // The jumps are counted again by the load that follows a reset.
    jumpsDone_ = 0;
}

void Achievements::ResetAll() {
    if (!CheatsEnabled()) return;
    ResetStatistics();
    for (Achievement& a : achievements) a.flags &= uint8_t(~Achievement::kUnlocked);
    pending.clear();
}

void Achievements::RecomputeCompletion() {
    StoryManager* story = StoryManager::GetInstance();
    const Mission* m = story->GetMission();
    const int64_t total = int64_t(m->GetMainMissionCount()) + m->GetSideMissionCount() + story->GetRace().racesTotal;
    const int64_t done = int64_t(m->mainMissionsDone) + m->sideMissionsDone + story->GetRace().racesDone;
    int32_t percent = 0;
    if (total != 0) {
        // With 30 main missions, 10 side missions and 10 races, 20 done of the 50 give 100 / 50 *
        // 20 = 40. A total of 0 skips the division and leaves 0 percent.
        const float f = 100.0f / float(total) * float(done);
        // Damaged counts must not turn an out-of-range float into an int.
        if (f >= 2147483648.0f) percent = INT32_MAX;
        else if (f < -2147483648.0f) percent = INT32_MIN;
        else if (f == f) percent = int32_t(f);
    }
    SetCounter(kCompletion, percent);
}

// --- event entry points ------------------------------------------------------------------------

void Achievements::CountEvent(const CountedCharacter& character) {
    // The player's own event raises counter 23 alone and none of those below.
    if (character.isPlayer) {
        IncrementStat(23);
        return;
    }
    // A character with classValue 4 and typeIndex 241 whose last attacker has flag 8 set raises 6,
    // 9, 12 and 19. Class, type and attacker are tested independently.
    IncrementStat(6);
    if (character.classValue == 1) IncrementStat(8);
    else if (character.classValue == 2) IncrementStat(10);
    else if (character.classValue >= 3 && character.classValue <= 5) IncrementStat(9);
    if (character.typeIndex == 241) IncrementStat(12);
    else if (character.typeIndex == 393) IncrementStat(11);
    if (character.lastAttackerTypeFlags & 8u) IncrementStat(19);
}

void Achievements::RecordStoryBest(int32_t value) { RaiseStat(7, value); }
void Achievements::CountPlayerEvent() { IncrementStat(5); }
void Achievements::CountItemUse() { IncrementStat(26); }

void Achievements::AddRadioTime(int32_t kind, int32_t seconds) {
    if (kind < 0 || kind > 4) return;
    AddToStat(77 + kind, seconds);
    // Summed anew from the five counters, so leftover seconds are not lost: two calls of 50
    // seconds give 1 minute, where dividing each call by 60 would give 0.
    int64_t sum = 0;
    for (int32_t i = 77; i <= 81; ++i) sum += GetCounter(i);
    SetCounter(kRadioMinutes, Wrap(sum / 60));
}

void Achievements::CountCharacterEvent() { IncrementStat(15); }

void Achievements::CountDistanceUnit(int32_t which) {
    static constexpr int32_t kStats[4] = {33, 36, 32, 37};
    if (which >= 0 && which < 4) IncrementStat(kStats[which]);
}

void Achievements::CountCharacterEvent2() { IncrementStat(60); }
void Achievements::AddPlayerTimeA(int32_t amount) { AddToStat(34, amount); }
void Achievements::AddPlayerTimeB(int32_t amount) { AddToStat(35, amount); }
void Achievements::RecordCarBest(int32_t value) { RaiseStat(42, value); }
void Achievements::RecordBikeBest(int32_t value) { RaiseStat(43, value); }

void Achievements::AddPickupCash(int32_t amount) {
    // Counter 1 collects both kinds of income; 3 holds the part from here and 2 the part from
    // AddMissionCash.
    AddToStat(1, amount);
    AddToStat(3, amount);
}

void Achievements::AddMissionCash(int32_t amount) {
    AddToStat(1, amount);
    AddToStat(2, amount);
}

void Achievements::CountCollectible(int32_t which, int32_t saveIndex) {
    // Both tables are indexed by `which` and have to stay in step: 0 raises count 24 and sets a
    // bit in 53. The count goes up on each call, even for a bit already set, so one collectible
    // must be reported only once.
    static constexpr int32_t kCounts[6] = {24, 44, 45, 46, 47, 25};
    static constexpr int32_t kBits[6] = {53, 73, 74, 75, 76, 54};
    if (which < 0 || which >= 6) return;
    IncrementStat(kCounts[which]);
    SetStatBit(kBits[which], saveIndex);
}

void Achievements::MarkCollectible(int32_t which, int32_t saveIndex) {
    static constexpr int32_t kBits[3] = {69, 70, 71};
    if (which >= 0 && which < 3) SetStatBit(kBits[which], saveIndex);
}

void Achievements::AddCashSpent(int32_t amount) { AddToStat(4, amount); }
void Achievements::CountVehicleCrush() { IncrementStat(17); }
void Achievements::CountVehicleEvent() { IncrementStat(30); }

void Achievements::CountPropDestroyed(int32_t propTypeIndex) {
    if (propTypeIndex != 343) IncrementStat(18);
}

void Achievements::CountContactEvent() { IncrementStat(18); }
int32_t Achievements::GetStat18() const { return GetCounter(18); }
void Achievements::MarkParrot(int32_t collectibleIndex) { SetStatBit(20, collectibleIndex); }

void Achievements::CountPurchase(int32_t price) {
    IncrementStat(29);
    RaiseStat(28, price);
}

void Achievements::RecordVehicleBestA(int32_t value) { RaiseStat(38, value); }
void Achievements::RecordVehicleBestB(int32_t value) { RaiseStat(41, value); }
void Achievements::CountPlayerEvent2() { IncrementStat(31); }

void Achievements::MarkPlayerBit(int32_t bit) {
    if (bit != -1) SetStatBit(50, bit);
}

void Achievements::CountFailureEvent() { IncrementStat(22); }
void Achievements::AddToTotal(int32_t amount) { AddToStat(21, amount); }
void Achievements::CountCharacterEvent3() { IncrementStat(16); }
void Achievements::RecordJumpBestA(int32_t metres) { RaiseStat(39, metres); }
void Achievements::RecordJumpBestB(int32_t metres) { RaiseStat(40, metres); }

void Achievements::CountJumpDone() {
    // Counted before the test below, so a jump done while the number of jumps is still 0 enters
    // the percentage later.
    ++jumpsDone_;
    const int32_t jumpCount = GetJumpState().jumpCount;
    // Dividing by 0 would give an infinity, which has no int value. Otherwise 5 of 20 jumps give
    // 25.
    if (jumpCount == 0) return;
    SetCounter(kJumpsPercent, int32_t(double(jumpsDone_) * 100.0 / double(jumpCount)));
}

void Achievements::CountScriptEvent(int32_t kind) {
    if (kind >= 0 && kind <= 4) IncrementStat(64 + kind);
}

void Achievements::RecordSideMissionBest(int32_t which, int32_t value) {
    static constexpr int32_t kStats[3] = {56, 57, 58};
    if (which >= 0 && which < 3) RaiseStat(kStats[which], value);
}

void Achievements::SetStat48(int32_t value) { SetStat(48, value); }
void Achievements::SetLevelStat(int32_t level) { SetStat(63, Wrap(int64_t(level) + 1)); }
void Achievements::SetMenuFlagA() { SetStat(61, 1); }
void Achievements::SetMenuFlagB() { SetStat(62, 1); }

void Achievements::SetWeaponBit(int32_t bit, bool clear) {
    if (clear) ClearStatBit(49, bit);
    else SetStatBit(49, bit);
}

void Achievements::SetShopItemBit(int32_t bit, bool clear, int32_t which) {
    const int32_t index = which == 1 ? 83 : 72;
    if (clear) ClearStatBit(index, bit);
    else SetStatBit(index, bit);
}

void Achievements::SetShopItemOwned(int32_t itemId, bool owned) {
    const bool high = itemId >= 20524;
    // 20485 gives bit 5 in counter 72 and 20530 gives bit 6 in counter 83; 20512 to 20523 fall
    // between the two ranges and give none.
    const int64_t bit = int64_t(itemId) - (high ? 20524 : 20480);
    // Ids outside the two ranges of 32 have no bit (modulo 256 would give them another's).
    if (bit < 0 || bit >= 32) return;
    SetShopItemBit(int32_t(bit), !owned, high ? 1 : 0);
}

void Achievements::MarkShopVisitedA(int32_t shop) { SetStatBit(51, shop); }
void Achievements::MarkShopVisitedB(int32_t shop) { SetStatBit(52, shop); }

void Achievements::CountMissionDone() {
    IncrementStat(59);
    // The percentage comes from the StoryManager's mission and race counts, not from counter 59,
    // so those have to be up to date before this call.
    RecomputeCompletion();
}

void Achievements::ResetMissionCount() {
    // Goes through SetCounter, so the return to 0 tests no condition.
    SetCounter(59, 0);
    RecomputeCompletion();
}

void Achievements::CountNpcKind(int32_t kind) {
    if (kind == 37 || kind == 248) IncrementStat(13);
    else if (kind == 309) IncrementStat(14);
}
