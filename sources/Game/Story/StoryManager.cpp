#include "Game/Story/StoryManager.h"

#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Varkon/Player.h"
#include "Game/World/LevelObject.h"
#include "IO/DataStream/TableReader.h"

#include "kzf/console/Console.h"
#include "quarra/core/Timer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string str(int32_t v) {
    return std::to_string(v);
}

constexpr uint32_t kStreakGapMs = 4999;
constexpr int32_t kStreakRespect = 7;
constexpr int32_t kStreakText = 12828;
constexpr size_t kStreakTextBytes = 256;

} // namespace

// Only integer conversions take the values, and only as many as there are; anything else is
// printed as it stands, so a translated text can neither read past the values nor write past
// the buffer.
std::string FormatStreakText(const char* format, int32_t count, int32_t respect) {
    std::string out;
    const int32_t values[2] = {count, respect};
    int next = 0;
    for (const char* p = format ? format : ""; *p && out.size() < kStreakTextBytes - 1; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        // Flags and a width of digits are allowed; the conversion must be d, i or u.
        const char* q = p + 1;
        while (*q && std::strchr("-+ 0#", *q)) ++q;
        while (*q >= '0' && *q <= '9') ++q;
        if ((*q == 'd' || *q == 'i' || *q == 'u') && next < 2) {
            char piece[kStreakTextBytes];
            const std::string spec(p, size_t(q - p));
            std::snprintf(piece, sizeof piece, (spec.size() < 12 ? spec + "d" : std::string("%d")).c_str(),
                          values[next++]);
            out += piece;
            p = q;
        } else {
            out += *p;
        }
    }
    if (out.size() > kStreakTextBytes - 1) out.resize(kStreakTextBytes - 1);
    return out;
}

namespace {

// STAND-INs for the in-game text layout's streak slot and the statistics' streak record.
void ShowStreakText(const std::string& text) {
    RecordStandInCall("InGameTextLayout::SetInGameText11 " + text);
}

void RecordKillStreak(int32_t count) {
    RecordStandInCall("Achievements::RecordKillStreak " + str(count));
}

// N rows of "count, values" after a row count that is not used: rows the bytes cannot hold come
// out empty.
template <class T, class ReadValue>
void ReadRows(TableReader& reader, const char* what, std::vector<std::vector<T>>& rows, size_t levels,
              int32_t minValueBytes, ReadValue&& readValue) {
    reader.ReadInt();
    rows.assign(levels, {});
    for (std::vector<T>& row : rows) {
        row.resize(size_t(reader.ReadBoundedCount(what, minValueBytes)));
        for (T& value : row) readValue(value);
    }
}

} // namespace

StoryManager::StoryManager() : mission_(std::make_unique<Mission>()), clock_(&quarra::Timer::getRealTime) {}

StoryManager* StoryManager::GetInstance() {
    static StoryManager instance;
    return &instance;
}

void StoryManager::Reset() {
    mission_ = std::make_unique<Mission>();
    race_ = CheckpointRace();
    escapeList_.clear();
    protectList_.clear();
    respectThresholds_.clear();
    levelSlotGrants_.clear();
    for (ItemRows& rows : levelItems_) rows.clear();
    levelRevealNames_.clear();
    clock_ = &quarra::Timer::getRealTime;
    failText = -1;
    failureFlag = true;
    failedMission = nullptr;
    lastWave = bestWave = 0;
    streakTime = 0;
    streakCount = 0;
    failPending = savedInvulnerable = skipping = false;
    savedReadyFlag = true;
    purchaseCounter = 0;
    revealFlag = false;
    flagWord = 1;
    missionCollectedCash = 0;
}

// --- reputation table --------------------------------------------------------------------

bool StoryManager::LoadReputationLevels(const char* path) {
    TableReader reader(path, TableReader::Path::kWholeFile);
    respectThresholds_.clear();
    if (!reader.IsOpen()) {
        kzf::Println("StoryManager: %s is missing: no levels", path);
        return false;
    }
    reader.ReadInt();
    // Every level takes its threshold and five row counts at least.
    respectThresholds_.resize(size_t(reader.ReadBoundedCount("level", 6 * 4)));
    for (int32_t& threshold : respectThresholds_) threshold = reader.ReadInt();
    const size_t levels = respectThresholds_.size();
    ReadRows(reader, "slot", levelSlotGrants_, levels, 4, [&](int32_t& v) { v = reader.ReadInt(); });
    const char* itemNames[3] = {"first item", "second item", "third item"};
    for (int k = 0; k < 3; ++k)
        ReadRows(reader, itemNames[k], levelItems_[k], levels, 4, [&](int32_t& v) { v = reader.ReadInt(); });
    ReadRows(reader, "reveal name", levelRevealNames_, levels, 4, [&](std::string& s) { reader.ReadString(s); });
    if (levels == 0) kzf::Println("StoryManager: %s has no levels", path);
    UnlockLevelItems(0, 1);
    RevealLevelObjects(0);
    return true;
}

int32_t StoryManager::GetLevelValue(int32_t level) const {
    if (level < 0 || respectThresholds_.empty()) return 0;
    return respectThresholds_[std::min(size_t(level), respectThresholds_.size() - 1)];
}

int32_t StoryManager::LevelForRespect(int32_t respect) const {
    for (size_t i = respectThresholds_.size(); i-- > 0;)
        if (respectThresholds_[i] <= respect) return int32_t(i);
    // Below the first threshold is the first level, not the top one.
    return 0;
}

std::vector<int32_t> StoryManager::GetLevelSlotGrants(int32_t level) const {
    if (level < 0 || size_t(level) >= levelSlotGrants_.size()) return {};
    return levelSlotGrants_[size_t(level)];
}

const std::vector<std::string>& StoryManager::GetLevelRevealNames(int32_t level) const {
    static const std::vector<std::string> kNone;
    return level >= 0 && size_t(level) < levelRevealNames_.size() ? levelRevealNames_[size_t(level)] : kNone;
}

int32_t StoryManager::FindUnlockLevel(const ItemRows& rows, int32_t itemId) {
    for (size_t level = 0; level < rows.size(); ++level)
        if (std::find(rows[level].begin(), rows[level].end(), itemId) != rows[level].end()) return int32_t(level);
    return -1;
}

// --- object lists --------------------------------------------------------------------------

void StoryManager::RemoveFirst(std::vector<StoryObjectEntry>& list, const LevelObject* object) {
    auto it = std::find_if(list.begin(), list.end(), [&](const StoryObjectEntry& e) { return e.object == object; });
    if (it != list.end()) list.erase(it);
}

bool StoryManager::IsProtected(const LevelObject* object) const {
    return std::any_of(protectList_.begin(), protectList_.end(),
                       [&](const StoryObjectEntry& e) { return e.object == object; });
}

bool StoryManager::CheckProtected() {
    for (const StoryObjectEntry& entry : protectList_) {
        if (!entry.object || !entry.object->IsInWorld()) {
            failText = entry.value;
            return true;
        }
    }
    return false;
}

void StoryManager::RemoveTarget(std::vector<LevelObject*>& list, const LevelObject* object) {
    auto it = std::find(list.begin(), list.end(), object);
    if (it != list.end()) list.erase(it);
}

void StoryManager::ClearFailConditions() {
    mission_->ClearConditions();
    protectList_.clear();
}

// --- kill streak -------------------------------------------------------------------------

void StoryManager::CountKillStreak() {
    const uint32_t now = clock_();
    if (now - streakTime > kStreakGapMs) {
        streakCount = 1;
        ShowStreakText("");
    } else {
        const int32_t before = streakCount++;
        if (before >= 1) {
            Player* player = Player::GetInstance();
            player->setRespect(player->respectPoints + kStreakRespect);
            TextManager* texts = TextManager::GetInstance();
            ShowStreakText(FormatStreakText(texts ? texts->GetString(kStreakText) : nullptr, streakCount,
                                            kStreakRespect * streakCount));
            RecordKillStreak(streakCount);
        }
    }
    streakTime = now;
}

// --- recorded stand-ins ------------------------------------------------------------------

void StoryManager::ResetProgress(int32_t mode, int32_t level) {
    RecordStandInCall("StoryManager::ResetProgress " + str(mode) + " " + str(level));
    race_.racesDone = 0;
    ClearMissionCheckpoint();
    Achievements::GetInstance()->ResetStatistics();
    Achievements::GetInstance()->ResetMissionCount();
}

void StoryManager::HideRevealedObjects() {
    RecordStandInCall("StoryManager::HideRevealedObjects");
}

void StoryManager::RefreshShopItems() {
    RecordStandInCall("StoryManager::RefreshShopItems");
}

void StoryManager::UnlockLevelItems(int32_t level, int32_t flag) {
    RecordStandInCall("StoryManager::UnlockLevelItems " + str(level) + " " + str(flag));
}

void StoryManager::RevealLevelObjects(int32_t level) {
    RecordStandInCall("StoryManager::RevealLevelObjects " + str(level));
}

void StoryManager::RelockLevelItems(int32_t level) {
    RecordStandInCall("StoryManager::RelockLevelItems " + str(level));
}

void StoryManager::HideLevelObjects(int32_t level) {
    RecordStandInCall("StoryManager::HideLevelObjects " + str(level));
}

void StoryManager::SetUpStartOfGameLevel() {
    RecordStandInCall("StoryManager::SetUpStartOfGameLevel");
}

void StoryManager::SetBestWave(int32_t wave) {
    RecordStandInCall("StoryManager::SetBestWave " + str(wave));
    bestWave = wave;
}

void StoryManager::SetRacesDone(int32_t count) {
    RecordStandInCall("StoryManager::SetRacesDone " + str(count));
    race_.racesDone = count;
}

void StoryManager::SetRevealFlag(bool flag) {
    RecordStandInCall("StoryManager::SetRevealFlag " + str(flag));
    revealFlag = flag;
}

void StoryManager::Resume() {
    RecordStandInCall("StoryManager::Resume");
}
