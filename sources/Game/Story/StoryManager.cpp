// STAND-IN for the story manager and the mission object: see the header.
#include "Game/Story/StoryManager.h"

#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Persistence/SaveFile.h"

#include <string>

namespace {
std::string str(int32_t v) {
    return std::to_string(v);
}
} // namespace

void Mission::SetSkipCount(int32_t value) {
    RecordStandInCall("Mission::SetSkipCount " + str(value));
    skipCount = value;
}

void Mission::SetMainDone(int32_t value) {
    RecordStandInCall("Mission::SetMainDone " + str(value));
    mainDone = value;
}

void Mission::SetSideDone(int32_t value) {
    RecordStandInCall("Mission::SetSideDone " + str(value));
    sideDone = value;
}

void Mission::SetScriptValue(int32_t index, int32_t value) {
    if (index < 0 || index >= 8) return;
    RecordStandInCall("Mission::SetScriptValue " + str(index) + " " + str(value));
    scriptValues[index] = value;
}

void Mission::ShowTaskText(int32_t textId) {
    RecordStandInCall("Mission::ShowTaskText " + str(textId));
    shownTaskText = textId;
}

void Mission::RestartStep(int32_t step) {
    RecordStandInCall("Mission::RestartStep " + str(step));
    pendingSteps[0] = pendingSteps[1] = -1;
    currentStep = step;
}

StoryManager* StoryManager::GetInstance() {
    static StoryManager instance;
    return &instance;
}

void StoryManager::Reset() {
    mission_.reset();
    bestWave = 0;
    purchaseCounter = 0;
    race_ = CheckpointRace();
    revealFlag = false;
    flagWord = 1;
    missionRunning = false;
    missionCollectedCash = 0;
}

Mission* StoryManager::GetOrCreateMission() {
    if (!mission_) {
        RecordStandInCall("StoryManager::CreateMission");
        mission_ = std::make_unique<Mission>();
    }
    return mission_.get();
}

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
