#include "Game/Scripts/Mission.h"

#include "Game/HUD/HudManager.h"
#include "Game/Story/StoryManager.h"
#include "IO/Audio/SoundManager.h"
#include "IO/DataStream/TableReader.h"

#include "kzf/console/Console.h"

#include <algorithm>

namespace {

// Thirteen numbers and two string lengths: the least a record takes in the file.
constexpr int32_t kMinRecordBytes = 15 * 4;
constexpr int32_t kTaskTextMs = 4000;

void ReadRecord(TableReader& reader, MissionRecord& r) {
    r.cashReward = reader.ReadInt();
    r.chapter = reader.ReadInt();
    r.endText = reader.ReadInt();
    reader.ReadString(r.giver);
    r.characterText = reader.ReadInt();
    r.locationText = reader.ReadInt();
    r.number = reader.ReadInt();
    r.type = reader.ReadInt();
    reader.ReadString(r.title);
    r.group = reader.ReadInt();
    r.reserved = reader.ReadInt();
    r.respectReward = reader.ReadInt();
    r.titleText = reader.ReadInt();
    r.trackingId = reader.ReadInt();
    r.typeText = reader.ReadInt();
}

bool Tracked(int32_t type) {
    return type == kMissionMain || type == kMissionSecondary || type == kMissionRace || type == kMissionReplayable;
}

} // namespace

Mission::Mission() = default;

Mission::~Mission() {
    ClearConditions();
}

bool Mission::LoadRecords(const char* path) {
    records_.clear();
    chapterCount = mainMissionCount = sideMissionCount = 0;
    CheckpointRace& race = StoryManager::GetInstance()->GetRace();
    race.racesTotal = 0;
    TableReader reader(path, TableReader::Path::kWholeFile);
    if (!reader.IsOpen()) {
        kzf::Println("Mission: %s is missing: no missions", path);
        return false;
    }
    const int32_t count = reader.ReadBoundedCount("mission", kMinRecordBytes);
    records_.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        auto record = std::make_unique<MissionRecord>();
        ReadRecord(reader, *record);
        switch (record->type) {
        case kMissionMain: ++mainMissionCount; break;
        case kMissionSecondary: ++sideMissionCount; break;
        case kMissionRace: ++race.racesTotal; break;
        default: break;
        }
        // The table lists its chapters in ascending order without gaps: a higher chapter is
        // the next one, whatever its number.
        if (Tracked(record->type) && record->chapter > chapterCount) ++chapterCount;
        records_.push_back(std::move(record));
    }
    return true;
}

const MissionRecord* Mission::GetRecord(int32_t index) const {
    return index >= 0 && index < GetRecordCount() ? records_[size_t(index)].get() : nullptr;
}

int32_t Mission::GetChapter(int32_t index) const {
    const MissionRecord* record = GetRecord(index);
    return record ? record->chapter : -1;
}

void Mission::SetIndexIfIdle(int32_t index) {
    if (state == kMissionNone) currentIndex = index;
}

bool Mission::ResumeRunning(int32_t index) {
    if (!GetRecord(index)) return false;
    currentIndex = index;
    state = kMissionStarting;
    // The script manager does not name its mission script yet: no chapter start.
    isChapterStart = false;
    CHudManager::GetInstance()->ResetMissionDisplay();
    return true;
}

int32_t Mission::SetObjective(int32_t textId, bool keepHidden) {
    objectiveText = textId;
    if (!keepHidden) ShowTaskText(textId);
    return 1;
}

int32_t Mission::GetObjectiveText() const {
    return state == kMissionRunning ? objectiveText : -1;
}

void Mission::ShowTaskText(int32_t textId) {
    if (textId != shownTaskText) {
        shownTaskText = textId;
        if (textId != -1) SoundManager::GetInstance()->playEx("mission_task_appear", 1.0f, 1.0f, false);
    }
    timer = timerTotal = textId == -1 ? 0 : kTaskTextMs;
    CHudManager::GetInstance()->ShowTaskText(textId, timerTotal);
}

void Mission::AddCondition(std::unique_ptr<MissionCondition> condition) {
    if (!condition || GetConditionCount() >= kMaxConditions) return;
    conditions_.push_back(std::move(condition));
}

void Mission::RemoveCondition(const MissionCondition* condition) {
    for (auto it = conditions_.begin(); it != conditions_.end(); ++it) {
        if (it->get() == condition) {
            conditions_.erase(it);
            return;
        }
    }
}

void Mission::ClearConditions() {
    conditions_.clear();
}

MissionCondition* Mission::GetCondition(int32_t index) const {
    return index >= 0 && index < GetConditionCount() ? conditions_[size_t(index)].get() : nullptr;
}

bool Mission::IsReplayableRunning() const {
    const MissionRecord* record = GetCurrentRecord();
    return record && record->type == kMissionReplayable;
}

bool Mission::CompletedBit(const MissionRecord& record, int32_t& word, int32_t& bit) {
    if (record.chapter < 1 || record.chapter > kCompletedWords) return false;
    const int64_t index = 5 * int64_t(record.group) + record.number - 6;
    // A bit below 0 would be a shift by a negative count.
    if (index < 0 || index >= 32) return false;
    word = record.chapter - 1;
    bit = int32_t(index);
    return true;
}

void Mission::SetCompleted(const MissionRecord& record) {
    int32_t word = 0, bit = 0;
    if (CompletedBit(record, word, bit)) completedBits[size_t(word)] |= 1u << bit;
}

bool Mission::IsCompleted(const MissionRecord& record) const {
    int32_t word = 0, bit = 0;
    return CompletedBit(record, word, bit) && (completedBits[size_t(word)] >> bit & 1u) != 0;
}

void Mission::SetSkipsLeft(int32_t value) {
    skipsLeft = value;
}

void Mission::AddSavedSkips(int32_t value) {
    skipsLeft = int32_t(std::min<int64_t>(kMaxSkips, int64_t(skipsLeft) + value));
}

void Mission::SetMainMissionsDone(int32_t value) {
    mainMissionsDone = value;
}

void Mission::SetSideMissionsDone(int32_t value) {
    sideMissionsDone = value;
}
