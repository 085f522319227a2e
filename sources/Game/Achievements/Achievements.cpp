// STAND-IN for the achievements' statistics: see the header.
#include "Game/Achievements/Achievements.h"

#include "Core/StandInCalls.h"

#include <string>

Achievements* Achievements::GetInstance() {
    static Achievements instance;
    return &instance;
}

int32_t Achievements::GetCounter(int32_t index) const {
    return index >= 0 && index < GetStatisticCount() ? counters[size_t(index)] : 0;
}

void Achievements::SetCounter(int32_t index, int32_t value) {
    if (index < 0 || index >= GetStatisticCount()) return;
    RecordStandInCall("Achievements::SetCounter " + std::to_string(index) + " " + std::to_string(value));
    counters[size_t(index)] = value;
}

void Achievements::EvaluateStatistic(int32_t index) {
    RecordStandInCall("Achievements::EvaluateStatistic " + std::to_string(index));
}

void Achievements::CountJumpDone() {
    RecordStandInCall("Achievements::CountJumpDone");
}

void Achievements::ResetStatistics() {
    RecordStandInCall("Achievements::ResetStatistics");
    for (int32_t& c : counters) c = 0;
}

void Achievements::ResetMissionCount() {
    RecordStandInCall("Achievements::ResetMissionCount");
}

void Achievements::MarkUnlocked(int32_t index, bool save) {
    if (index < 0 || index >= GetAchievementCount()) return;
    RecordStandInCall("Achievements::MarkUnlocked " + std::to_string(index) + " " + std::to_string(save));
    unlocked[size_t(index)] = true;
    pendingNotifications.push_back(index);
}

void Achievements::ClearPendingNotifications() {
    RecordStandInCall("Achievements::ClearPendingNotifications");
    pendingNotifications.clear();
}
