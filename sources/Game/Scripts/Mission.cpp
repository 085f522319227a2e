/*
 * Loads the mission table and carries one mission at a time from start to result. Start saves the
 * game and begins the fade or the wait, Update moves the state on through the intro to the running
 * phase, and Complete or Fail ends it; a completed mission goes idle after its result, while a
 * failed one stays failed until a reset or a new start. The mission owns its conditions and asks
 * them each frame while it runs; the first to return 0 fails it. One timer serves fades, waits,
 * task text and result, so setting it for one replaces the time left for another.
 */
#include "Game/Scripts/Mission.h"

#include "Game/Scripts/ObjectiveMarks.h"

#include "Core/Application.h"
#include "Core/GameQueries.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Achievements/Achievements.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/FailSkipMenu.h"
#include "Game/Menus/GSMissionIntro.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Scripts/ObjectiveMarks.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "IO/Audio/SoundManager.h"
#include "IO/DataStream/TableReader.h"
#include "StateMachine/StateMachine.h"

#include "kzf/console/Console.h"
#include "kzot/TrackingManager.h"
#include "quarra/IDevice.h"
#include "quarra/core/Timer.h"
#include "quarra/video/C2DHelper.h"

#include <algorithm>

namespace {

// Thirteen numbers and two string lengths: the least a record takes in the file.
constexpr int32_t kMinRecordBytes = 15 * 4;
constexpr int32_t kTaskTextMs = 4000;
// The fades before the intro and after it, and the result on screen.
constexpr int32_t kFadeMs = 100;
constexpr int32_t kIntroEndMs = 500;
constexpr int32_t kResultMs = 3000;
constexpr int32_t kRatingEvery = 7;
constexpr int32_t kReplayableCompleteTitle = 12869;
constexpr int32_t kSurvivalWaveVariable = 87;

// The event's step codes (start, completion, skip) and record codes.
constexpr int32_t kStepStart = 9005;
constexpr int32_t kStepSkip = 9006;
constexpr int32_t kStepComplete = 9007;
constexpr int32_t kRecordRewards = 9009;
constexpr int32_t kRecordCollected = 9008;

// The collected record's values 7 and 8 (cash collected, respect of the kills) are decimals.
using CollectedValues = kzot::TrackVariant<kzot::TrackType::Integer, kzot::TrackType::Integer, kzot::TrackType::Integer,
                                           kzot::TrackType::Integer, kzot::TrackType::Integer, kzot::TrackType::Integer,
                                           kzot::TrackType::Real, kzot::TrackType::Real>;

// Each read moves the reader on, so the order of these lines is the record's layout in the file;
// moving one shifts the values after it.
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

// Chooses the records that count toward the chapters and that send tracking events. Start sets
// startTime only for these, so the elapsed times rest on the same test.
bool Tracked(int32_t type) {
    return type == kMissionMain || type == kMissionSecondary || type == kMissionRace || type == kMissionReplayable;
}

bool IsSurvival(const MissionRecord& record) {
    return record.chapter == Mission::kSurvivalChapter && record.number == Mission::kSurvivalNumber;
}

bool IsChapterStartScript() {
    ScriptManager* scripts = ScriptManager::GetInstance();
    return scripts->missionScript && scripts->IsChapterStartupScript(scripts->missionScript);
}

void DrawBlack(int32_t alpha) {
    quarra::IDevice* device = Application::GetDevice();
    quarra::C2DHelper* helper = device ? device->get2DHelper() : nullptr;
    if (!helper) return;
    int32_t width = 0, height = 0;
    Application::GetRenderTargetSize(width, height);
    helper->draw2DRectangle(quarra::color(0, 0, 0, uint8_t(alpha)), quarra::rect(0, 0, width, height), nullptr);
}

} // namespace

Mission::Mission() = default;

int32_t Mission::TrackingTypeCode(int32_t type) {
    switch (type) {
    case kMissionMain: return 8941;
    case kMissionSecondary: return 8942;
    case kMissionRace: return 8943;
    case kMissionReplayable: return 20847;
    default: return 0;
    }
}

Mission::~Mission() {
    ClearConditions();
}

bool Mission::LoadRecords(const char* path) {
    records_.clear();
    // Cleared before the file is opened, so a missing table leaves zero missions instead of the
    // counts of an earlier load.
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

// Goes straight to the starting state: no saving, no intro, no wanted-level reset and no start
// event. The next Update then makes the mission run.
bool Mission::ResumeRunning(int32_t index) {
    if (!GetRecord(index)) return false;
    currentIndex = index;
    state = kMissionStarting;
    isChapterStart = IsChapterStartScript();
    CHudManager::GetInstance()->ResetMissionDisplay();
    return true;
}

int32_t Mission::SetObjective(int32_t textId, bool keepHidden) {
    if (textId != -1 && textId != objectiveText)
        kzf::Println("Mission: mission %d's objective is text %d", int(currentIndex), int(textId));
    objectiveText = textId;
    if (!keepHidden) ShowTaskText(textId);
    return 1;
}

// Outside the running state the stored text is hidden behind -1, so a script comparing objectives
// finds none during the intro or after the end.
int32_t Mission::GetObjectiveText() const {
    return state == kMissionRunning ? objectiveText : -1;
}

// Showing the same text again while it is up restarts its four seconds without the sound. Once
// Update has found the time over and cleared shownTaskText, the same text counts as new and sounds
// again.
void Mission::ShowTaskText(int32_t textId) {
    if (textId != shownTaskText) {
        shownTaskText = textId;
        if (textId != -1) SoundManager::GetInstance()->playEx("mission_task_appear", 1.0f, 1.0f, false);
    }
    timer = timerTotal = textId == -1 ? 0 : kTaskTextMs;
    CHudManager::GetInstance()->ShowTaskText(textId, timerTotal);
}

// Takes ownership either way: a refused condition is destroyed with the parameter, so a refused
// SneakWatcher takes its marks down again through its destructor.
bool Mission::AddCondition(std::unique_ptr<MissionCondition> condition) {
    if (!condition || GetConditionCount() >= kMaxConditions) return false;
    conditions_.push_back(std::move(condition));
    return true;
}

// Destroys the condition at once. One that removes itself from inside its own Update must not
// touch its members afterwards; the loop in Mission::Update only compares the pointer before going
// on.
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

// Judged by the current record's type and not by the state, so it holds from Start on, through the
// intro and the result, until the index is given up.
bool Mission::IsReplayableRunning() const {
    const MissionRecord* record = GetCurrentRecord();
    return record && record->type == kMissionReplayable;
}

// Finds the word and bit for a record: one 32-bit word per chapter, five numbers to a group. Group
// 1 number 1 gives 5 + 1 - 6 = bit 0, group 2 number 3 gives 10 + 3 - 6 = bit 7, and group 7
// number 2 gives the last one, 31. A record outside this range has no bit: SetCompleted ignores it
// and IsCompleted reports false. The 64-bit sum keeps a large group from overflowing.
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

// --- the mission's frame -------------------------------------------------------------------

bool Mission::Start(int32_t index, int32_t timerMs, bool withoutIntro) {
    killCount = 0;
    cashCollected = 0.0f;
    killRespect = 0.0f;
    const MissionRecord* record = GetRecord(index);
    if (!record) return false;
    SaveFile save;
    // Both files are written before the index, the state and the wanted level change, so they
    // catch the game as it stood before this mission.
    save.Save(GetSaveFileName());
    save.SaveMissions(GetMissionsSaveFileName());
    currentIndex = index;
    failText = -1;
    objectiveText = -1;
    kzf::Println("Mission: mission %d starts%s", int(index), withoutIntro ? " without its intro" : "");
    CHudManager* hud = CHudManager::GetInstance();
    hud->ResetMissionDisplay();
    if (withoutIntro) {
        faded = false;
        state = kMissionWaitingForScript;
        timer = timerTotal = kFadeMs;
    } else {
        state = kMissionFadingOut;
        hud->DisableScreenTouch();
        timer = timerTotal = timerMs;
        // -1 asks for the standard 100 ms fade to black; another value is taken as the time
        // itself.
        if (timerMs == -1) {
            timer = timerTotal = kFadeMs;
            // A cinematic left the screen black: no fade of our own.
            if (faded) {
                faded = false;
                state = kMissionWaitingForScript;
            } else {
                fadeToBlack = 1;
            }
        }
        // Cleared before the intro is pushed: a flag left from an earlier intro would end the new
        // one as soon as the intro state looks at it.
        NativeMenuMgr::GetInstance()->missionIntroDone = false;
        StateMachine::GetInstance()->PushState(new GSMissionIntro(record->titleText));
        hud->BlockInput();
        hudWasShown = hud->IsHudShown();
        if (hudWasShown) hud->HideHud();
    }
    SideMissionManager::StopSideMission(0);
    WantedLevelManager::GetInstance()->Reset();
    if (Tracked(record->type)) {
        startTime = quarra::Timer::getTime();
        Track(*record, kStepStart, kRecordRewards, 0);
    }
    return true;
}

void Mission::Update(int32_t elapsedMs) {
    if (timer >= 1) timer -= elapsedMs;
    FailSkipMenu::Update();
    ScriptManager* scripts = ScriptManager::GetInstance();
    CHudManager* hud = CHudManager::GetInstance();
    // A cinematic being skipped ends every wait at once.
    const bool skip = scripts->IsSkippingCinematic();
    switch (state) {
    case kMissionFadingOut:
        if (timer < 1 || skip) {
            state = kMissionWaitingForScript;
            timer = timerTotal = kFadeMs;
        }
        break;
    case kMissionWaitingForScript:
        // The tap is polled first, and so on every frame of the wait. A tap, a skip or the end of
        // the time moves on; setting fadeToBlack to 0 then makes the next fade clear the black
        // instead of building it up.
        if (!scripts->PollScreenTap() && !skip && timerTotal >= 1 && timer > 0) break;
        timer = timerTotal = kFadeMs;
        state = kMissionIntro;
        fadeToBlack = 0;
        if (!GSMissionIntro::IsActive() || skip) {
            state = kMissionStarting;
            timer = timerTotal = 0;
            isChapterStart = IsChapterStartScript();
        }
        break;
    case kMissionIntro:
        if (timer >= 1 && !skip) break;
        timer = timerTotal = 0;
        if (skip || !GSMissionIntro::IsActive()) {
            state = kMissionStarting;
            isChapterStart = IsChapterStartScript();
            // The intro screen mutes the effects while it is up; without it, the stored
            // settings are what was in force before.
            SoundManager::GetInstance()->applyVolumeSettings();
        } else if (NativeMenuMgr::GetInstance()->missionIntroDone) {
            // Reached on each frame after the fade until the intro reports itself done. Another
            // state may lie on top by then, and popping only the intro's own kind keeps that one
            // from being removed.
            StateMachine* machine = StateMachine::GetInstance();
            GameState* top = machine->GetTopState();
            if (top && top->IsKindOf(GSMissionIntroRtti())) machine->PopState();
            state = kMissionStarting;
            timer = timerTotal = kIntroEndMs;
        }
        break;
    case kMissionStarting:
        // Lasts one frame and undoes what Start set: touch, HUD and input come back before the
        // conditions are first asked on the next frame. During a cinematic the HUD stays down.
        hud->EnableScreenTouch();
        if (hudWasShown && !scripts->IsCinematicPlaying()) hud->ShowHud();
        hud->UnblockInput();
        state = kMissionRunning;
        StoryManager::GetInstance()->SetFailureFlag(true);
        break;
    case kMissionRunning:
        // Only the first failing condition is asked; the failure destroys the others. A
        // condition that removed itself is gone and the next one has moved into its place.
        for (size_t i = 0; i < conditions_.size();) {
            MissionCondition* condition = conditions_[i].get();
            const int32_t result = condition->Update(elapsedMs);
            // With conditions A, B and C, when B removes itself C moves to index 1 and is asked
            // next, because i is not raised. If C then removes itself, the size test comes first
            // and keeps the index from reading past the end.
            if (i >= conditions_.size() || conditions_[i].get() != condition) continue;
            if (result == 0) {
                FailByCondition(*condition);
                break;
            }
            ++i;
        }
        break;
    case kMissionCompleted:
        UpdateResult();
        break;
    default:
        break;
    }
    if (shownTaskText >= 0 && !(timerTotal >= 1 && timer > 0)) shownTaskText = -1;
}

void Mission::RecordWaves(const MissionRecord&) {
    StoryManager* story = StoryManager::GetInstance();
    // A variable of 8 records 7 as the last wave. The save file is written only for a better
    // result, not for an equal one.
    const int32_t last = ScriptManager::GetInstance()->GetVariable(kSurvivalWaveVariable) - 1;
    story->SetLastWave(last);
    if (story->GetBestWave() < last) {
        story->SetBestWave(last);
        SaveFile().Save(GetSaveFileName());
    }
}

void Mission::FailByCondition(const MissionCondition& condition) {
    StoryManager* story = StoryManager::GetInstance();
    const MissionRecord* record = GetCurrentRecord();
    if (record && IsSurvival(*record)) {
        // The survival mission ends by failing: its result is the waves reached.
        story->SetFailureFlag(false);
        RecordWaves(*record);
        NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
        if (menus->inGameTextLayout) menus->ShowWaveResult(false, record->chapter, record->number);
    } else {
        story->SetFailureFlag(true);
        // Read before Fail, which destroys the conditions and with them the one passed in here;
        // the reference must not be used after that call.
        failText = condition.GetFailText();
        story->SetFailText(failText);
    }
    Fail();
}

// Acts only on a running mission, so a second failure in the same run is not counted. The index
// stays set afterwards, and the running state is left before the conditions are destroyed.
void Mission::Fail() {
    const MissionRecord* record = GetCurrentRecord();
    if (!record || state != kMissionRunning) return;
    if (record->type != kMissionReplayable) FailSkipMenu::CountFailure();
    MissionMenuValues& menus = GetMissionMenuValues();
    menus.lastFailedMission = currentIndex;
    menus.lastFailedScript = ScriptManager::GetInstance()->missionScript;
    ++failCount;
    state = kMissionFailed;
    kzf::Println("Mission: mission %d failed", int(currentIndex));
    timer = timerTotal = 0;
    shownTaskText = -1;
    ClearConditions();
    Player::GetInstance()->syncSavedValue();
}

// Needs only a current record, not the running state. Grants the rewards, updates the counters and
// leaves the state at completed, from where Update runs the result for up to three seconds.
bool Mission::Complete(bool showResult) {
    const MissionRecord* record = GetCurrentRecord();
    if (!record) return false;
    FailSkipMenu::ResetFailures();
    ClearConditions();
    timer = timerTotal = kResultMs;
    if (showResult) showResultPending = true;
    PlayerStandIn* player = Player::GetInstance();
    player->addCash(record->cashReward, kResultMs);
    Achievements::GetInstance()->AddMissionCash(record->cashReward);
    player->addRespect(record->respectReward);
    player->syncSavedValue();
    state = kMissionCompleted;
    isChapterStart = false;
    switch (record->type) {
    case kMissionRace: ++StoryManager::GetInstance()->GetRace().racesDone; break;
    case kMissionSecondary: ++sideMissionsDone; break;
    case kMissionMain: ++mainMissionsDone; break;
    default: break;
    }
    MissionMenuValues& menus = GetMissionMenuValues();
    // A mission the player skipped does not count toward the rating prompt.
    if (currentIndex != menus.lastSkippedMission) ++completedCount;
    // Due at 7, 14, 21 and so on; the test for at least 1 matters because 0 % 7 is also 0. Once
    // answered, the prompt does not come due again.
    menus.ratingPrompt = completedCount >= 1 && completedCount % kRatingEvery == 0 && !menus.ratingAnswered;
    Achievements::GetInstance()->CountMissionDone();
    WantedLevelManager::GetInstance()->Reset();
    failCount = 0;
    SetCompleted(*record);
    kzf::Println("Mission: mission %d completed: %d cash and %d respect", int(currentIndex), int(record->cashReward),
                 int(record->respectReward));
    if (Tracked(record->type)) {
        // Milliseconds to whole seconds, the rest dropped: 95500 gives 95. The first event carries
        // the record's rewards, the second what was collected during the mission.
        const uint32_t elapsed = (quarra::Timer::getTime() - startTime) / 1000;
        Track(*record, kStepComplete, kRecordRewards, elapsed);
        Track(*record, kStepComplete, kRecordCollected, elapsed);
    }
    return true;
}

void Mission::UpdateResult() {
    const MissionRecord* record = GetCurrentRecord();
    SoundManager* sound = SoundManager::GetInstance();
    if (showResultPending) {
        // Returning here also passes over the end test below, so the mission cannot go idle before
        // its result has been handled, though the timer goes on counting.
        if (!IsWorldReady()) return;
        showResultPending = false;
        sound->stop("mission_start", 0.0f);
        sound->stop("mission_end", 0.0f);
        sound->playMusic("mission_end");
        NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
        if (record && !AreMissionResultsSuppressed() && menus->inGameTextLayout) {
            if (record->type == kMissionReplayable && IsSurvival(*record)) {
                StoryManager::GetInstance()->SetFailureFlag(false);
                RecordWaves(*record);
                menus->ShowWaveResult(true, record->chapter, record->number);
            } else if (record->type == kMissionReplayable) {
                menus->ShowReplayableMissionComplete(kReplayableCompleteTitle, record->endText);
            } else {
                menus->SetInGameText1(record->endText, kResultMs);
                shownTaskText = record->endText;
                CHudManager::GetInstance()->SetInGameText(record->endText, timerTotal);
            }
        }
    }
    if (timerTotal < 1 || timer < 1 || ScriptManager::GetInstance()->IsSkippingCinematic()) {
        state = kMissionNone;
        sound->applyVolumeSettings();
        currentIndex = -1;
        shownTaskText = -1;
        NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
        if (menus->inGameTextLayout) menus->SetInGameText1(-1, 0);
    }
}

// Drops the mission without a result: no rewards, no completed bit, no failure counted and no
// event.
void Mission::Reset() {
    shownTaskText = -1;
    currentIndex = -1;
    timer = timerTotal = 0;
    ClearConditions();
    state = kMissionNone;
}

// The share of 255 still left on the timer: 25 of 100 ms gives 25 * 255 / 100 = 63, or 255 - 63 =
// 192 when fading to black. A total of 0 would divide by zero, so totals below 1 are answered
// first.
int32_t Mission::FadeAlpha() const {
    int32_t a = 0;
    if (timerTotal < 1) a = state == kMissionFadingOut ? 255 : 0;
    // A frame longer than the time left leaves the timer below 0: the fade is then over.
    else a = int32_t(std::clamp<int64_t>(int64_t(timer) * 255 / timerTotal, 0, 255));
    return fadeToBlack == 1 ? 255 - a : a;
}

void Mission::Draw() {
    switch (state) {
    case kMissionFadingOut:
    case kMissionIntro:
        DrawBlack(FadeAlpha());
        break;
    case kMissionWaitingForScript:
    case kMissionCompleted:
        break;
    // Conditions are drawn in the starting state too, although Update asks them only while the
    // mission runs.
    default:
        for (const std::unique_ptr<MissionCondition>& condition : conditions_) condition->Draw();
        break;
    }
}

// --- tracking ------------------------------------------------------------------------------

void Mission::TrackSkip() {
    // Works from the current record, so the skip has to be reported before Reset or the end of the
    // result clears the index.
    const MissionRecord* record = GetCurrentRecord();
    if (!record || !Tracked(record->type)) return;
    Track(*record, kStepSkip, kRecordCollected, (quarra::Timer::getTime() - startTime) / 1000);
}

// The values keep one order in all three forms: a start sends zeros for time, cash and respect,
// the collected form sends what the mission brought in, and the last form sends the record's
// rewards. The level goes out one higher than the player's value, so 0 is sent as 1. Without a
// tracker nothing is sent.
void Mission::Track(const MissionRecord& record, int32_t step, int32_t recordCode, uint32_t elapsedSeconds) {
    kzot::TrackingManager* tracker = kzot::TrackingManager::GetInstance();
    if (!tracker) return;
    const PlayerStandIn* player = Player::GetInstance();
    const int32_t type = TrackingTypeCode(record.type);
    const int32_t level = player->getLevel() + 1;
    if (recordCode == kRecordCollected) {
        tracker->TrackEvent<CollectedValues>(kTrackingEvent, 0, type, record.trackingId, step, recordCode,
                                             elapsedSeconds, level, cashCollected, killRespect, player->getCash());
    } else if (step == kStepStart) {
        tracker->TrackEvent<kzot::A>(kTrackingEvent, 0, type, record.trackingId, step, recordCode, 0, level, 0, 0,
                                     player->getCash());
    } else {
        tracker->TrackEvent<kzot::A>(kTrackingEvent, 0, type, record.trackingId, step, recordCode, elapsedSeconds,
                                     level, record.cashReward, record.respectReward, player->getCash());
    }
}

// --- the sneak watcher ---------------------------------------------------------------------

SneakWatcher::SneakWatcher(Character* watched, bool showMarker, bool bySight)
    : actor(watched), detectBySight(bySight) {
    // Without an actor nothing is marked, and the first Update returns 0, which fails the mission.
    if (!actor) return;
    MarkObjectForPlayer(actor, kMarkerVariant);
    // The map entries stay; only the marker over the actor is left out.
    if (!showMarker) actor->SetMarker(-1);
}

SneakWatcher::~SneakWatcher() {
    UnmarkObjectForPlayer(actor);
}

void SneakWatcher::ForgetObject(const LevelObject* object) {
    if (object != actor) return;
    // Clears the map entries by address instead of calling UnmarkObjectForPlayer as the destructor
    // does, because the object may already be in deletion. With actor null, the next Update
    // returns 0 and fails the mission.
    CHudManager::GetInstance()->SetObjectOnMiniMap(object, false, 1);
    NativeMenuMgr::GetInstance()->RemoveMapPoints(object);
    actor = nullptr;
}

int32_t SneakWatcher::Update(int32_t elapsedMs) {
    if (!actor || actor->IsDead()) return 0;
    if (spotted) {
        timer -= elapsedMs;
    } else {
        LevelObject* player = GetPlayerObject();
        const Character* playerCharacter = AsCharacter(player);
        const LevelObject* target = actor->m_target;
        // The target is tested for null first, because the player's current vehicle may be null as
        // well and the two would otherwise match.
        bool seen = player && target &&
                    (target == player || (playerCharacter && target == playerCharacter->getCurrentVehicle()));
        if (!seen && detectBySight && player)
            seen = character::isInDetectionRange(actor, player) && actor->canSee(player);
        if (seen) {
            // Stays set: hiding again does not help, and the mission fails once kSpottedMs have
            // run out, counted from the next frame.
            spotted = true;
            timer = kSpottedMs;
        }
    }
    return !spotted || timer > 0 ? 1 : 0;
}
