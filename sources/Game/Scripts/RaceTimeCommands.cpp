/*
 * Carries out the script commands for races, the game clock, trains, tutorials, portable radios
 * and script variables, largely by handing their parameters to the manager that owns the state.
 * The race commands build on each other: RaceStart sets up the StoryManager's race and runs the
 * countdown, RaceAddRival adds a driver to that same race, and RaceWaitEnded updates and judges
 * it. RaceStart and RaceWaitEnded share one RaceClock, and the wanted level the first puts aside
 * is given back by the second, so a script needs them in that order.
 */
#include "Game/Scripts/RaceTimeCommands.h"

#include "Game/AI/WantedLevelManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/InGameTextLayout.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/CheckpointRace.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/GameObject/GhettoBlaster.h"
#include "Game/Varkon/GameObject/Train.h"
#include "Game/Varkon/GameObject/TrainManager.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "Game/World/Path.h"
#include "IO/Audio/SoundManager.h"

#include "kzf/console/Console.h"

#include <algorithm>
#include <string>

namespace {

CheckpointRace& Race() {
    return StoryManager::GetInstance()->GetRace();
}

void PlaySound(const char* label) {
    SoundManager::GetInstance()->playEx(nullptr, label, nullptr, false, 1.0f);
}

void SetRaceText(const std::string& text) {
    CHudManager::GetInstance()->SetText(7, text);
}

// The object a command names, or null with a line saying so.
LevelObject* Resolve(const Script* owner, const ScriptText& reference, const char* command, const char* what) {
    LevelObject* object = owner->ResolveRole(reference);
    if (!object) kzf::Println("%s: no %s \"%s\"; nothing happens", command, what, reference.c_str());
    return object;
}

} // namespace

// One clock lives as long as the program: what RaceStart leaves in it is what RaceWaitEnded counts
// on, and values of an earlier race stay until RaceStart::Start overwrites them.
RaceClock& GetRaceClock() {
    static RaceClock clock;
    return clock;
}

// --- races ---------------------------------------------------------------------------------------

void RaceStart::Start() {
    // The checkpoint is kept as the script's subject because Update reads it again at the go
    // signal; a subject changed in between would change the course.
    owner->subject = owner->ResolveRole(raceCheckpoint);
    RaceClock& clock = GetRaceClock();
    clock.countdown = kCountdownMs;
    // A race started again after an aborted countdown shows its 3 again.
    clock.shownSecond = 0;
    LevelObject* checkpoint = owner->subject;
    Path* path = checkpoint && IsOfType(checkpoint->GetTypeRecord(), &Path::kTypeRecord) ? static_cast<Path*>(checkpoint)
                                                                                           : nullptr;
    if (!path) kzf::Println("RaceStart: \"%s\" names no path; the race has no course", raceCheckpoint.c_str());
    CheckpointRace& race = Race();
    race.Start(path);
    race.SetCountdown();
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    // Saving has to come before Reset, or RestoreHeat would later bring back the cleared level.
    // RaceWaitEnded undoes the freeze after a win or in Skip.
    wanted->SaveHeat();
    wanted->Reset();
    wanted->Freeze();
    StoryManager::GetInstance()->SetObjective(kObjectiveText, true);
}

int32_t RaceStart::Update(int32_t elapsedMs) {
    // While a cinematic overlay is up no time is taken off, so the countdown stands still and goes
    // on where it was.
    if (HasCinematicOverlay()) return 0;
    RaceClock& clock = GetRaceClock();
    CHudManager* hud = CHudManager::GetInstance();
    // Tested before the subtraction below, so the update that reaches 0 still shows 1 and the go
    // signal comes with a later update.
    if (clock.countdown <= 0 || ScriptManager::GetInstance()->IsSkippingCinematic()) {
        PlaySound("race_go");
        CheckpointRace& race = Race();
        LevelObject* checkpoint = owner->subject;
        race.Start(checkpoint && IsOfType(checkpoint->GetTypeRecord(), &Path::kTypeRecord) ? static_cast<Path*>(checkpoint)
                                                                                          : nullptr);
        race.SetRunning();
        TextManager* texts = TextManager::GetInstance();
        // Without a text manager or a string the text becomes empty, since a std::string must not
        // be built from a null pointer.
        const char* text = texts ? texts->GetString(kStartText) : nullptr;
        SetRaceText(text ? text : "");
        hud->ShowHud();
        // From here on the countdown measures how long the start text stays; RaceWaitEnded::Update
        // takes the time off it.
        clock.countdown = kStartTextMs;
        hud->EnableScreenTouch();
        hud->UnblockInput();
        return 1;
    }
    // A negative step counts as 0 and the countdown stops at 0, which keeps the number below at 1
    // or more.
    clock.countdown = std::max(0, clock.countdown - std::max(0, elapsedMs));
    // A second that has begun shows its number: 2984 gives 3, 1999 gives 2, 999 gives 1, and 0
    // still gives 1.
    const int32_t n = (clock.countdown + 1000) / 1000;
    if (n != clock.shownSecond) {
        clock.shownSecond = n;
        SetRaceText(std::to_string(n));
        PlaySound("race_321");
    }
    // Repeated on each update that counts; the go branch above gives touch and input back.
    hud->DisableScreenTouch();
    hud->BlockInput();
    return 0;
}

void RaceStart::Rewind() {
    Race().Stop();
}

void RaceAddRival::Start() {
    LevelObject* car = Resolve(owner, vehicle, "RaceAddRival", "vehicle");
    if (!car) return;
    LevelObject* rival = nullptr;
    // Seats are searched from 0 up to the first occupied one. An object that is no vehicle skips
    // the search and goes straight to the spawn attempt.
    if (const Vehicle* v = AsVehicle(car))
        for (int32_t seat = 0; seat < v->GetSeatCount() && !rival; ++seat) rival = v->getOccupant(seat);
    if (!rival)
        if (GameObjectManager* objects = GameObjectManager::GetInstance())
            rival = objects->spawnNPCInVehicle(car, -1, nullptr);
    if (!rival) {
        kzf::Println("RaceAddRival: no driver for \"%s\"; no rival", vehicle.c_str());
        return;
    }
    LevelObject* course = owner->ResolveRole(path);
    Path* p = course && IsOfType(course->GetTypeRecord(), &Path::kTypeRecord) ? static_cast<Path*>(course) : nullptr;
    Race().AddRacer(rival, p, float(speed));
    character::State(rival).rivalCounter = 0;
}

int32_t RaceWaitEnded::Update(int32_t elapsedMs) {
    // Returns before the race is touched, so a mission skip neither judges the race here nor fails
    // the mission; Skip gives the wanted level back.
    if (StoryManager::GetInstance()->IsSkippingMission()) return 0;
    RaceClock& clock = GetRaceClock();
    CheckpointRace& race = Race();
    if (race.Update() == 1 && !ScriptManager::GetInstance()->IsSkippingCinematic()) {
        // The test comes before the subtraction: with 10 ms left and a 16 ms step the countdown
        // becomes -1 now, and the text goes at the next update. At exactly 0 the text still stays.
        if (clock.countdown < 0) SetRaceText("");
        // Held just below 0 once the start text has had its time: a long race cannot wrap it.
        clock.countdown = int32_t(std::max<int64_t>(-1, int64_t(clock.countdown) - elapsedMs));
        return 0;
    }
    // Reached when the race is over or a cinematic skip cuts the wait short. The result is read
    // before Stop, so stopping cannot affect it.
    const bool won = race.HasWon();
    SetRaceText("");
    race.Stop();
    StoryManager* story = StoryManager::GetInstance();
    int32_t result = 0;
    if (won) {
        WantedLevelManager* wanted = WantedLevelManager::GetInstance();
        wanted->Unfreeze();
        wanted->RestoreHeat();
        result = 1;
    } else {
        story->FailMission();
    }
    story->SetObjective(-1, true);
    return result;
}

void RaceWaitEnded::Skip() {
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    wanted->Unfreeze();
    wanted->RestoreHeat();
}

// --- the clock -----------------------------------------------------------------------------------

void TimeSet::Start() {
    DayTime::GetInstance()->SetTime(hour, minute);
}

void TimeStop::Start() {
    DayTime::GetInstance()->clockStopped = stopped != 0;
}

void TimeSleep::Start() {
    DayTime::GetInstance()->Sleep();
}

void TimeWait::Start() {
    passedMidnight = nextDay == 0;
    lastHour = DayTime::GetInstance()->GetHour();
}

int32_t TimeWait::Update(int32_t) {
    const DayTime* clock = DayTime::GetInstance();
    const int32_t h = clock->GetHour(), m = clock->GetMinute();
    if (nextDay && !passedMidnight) {
        // A drop of the hour is taken as midnight: 22, 23, 0 sets the flag at 0. A clock set back
        // to an earlier hour during the wait looks the same.
        passedMidnight = h < lastHour;
        lastHour = h;
    }
    if (!passedMidnight) return 0;
    // Compares within one day: for 6:30, 6:29 waits while 6:30 or 7:00 ends it. Without next day,
    // a wait for 6:30 begun at 22:00 therefore ends at once.
    return h > hour || (h == hour && m >= minute) ? 1 : 0;
}

void TimeWait::FastForward() {
    DayTime::GetInstance()->SetTime(hour, minute);
}

// --- trains --------------------------------------------------------------------------------------

namespace {

// The train engine a command names; null (with a line when nothing answers the name) otherwise.
EngineCar* ResolveEngine(const Script* owner, const ScriptText& train, const char* command) {
    LevelObject* object = Resolve(owner, train, command, "train");
    // Both the metatype and the type record must fit before the cast. An object of another kind
    // gives null without a log line.
    if (!object || object->metaTypeIndex != TrainCar::kEngineMetaType ||
        !IsOfType(object->GetTypeRecord(), &EngineCar::kTypeRecord))
        return nullptr;
    return static_cast<EngineCar*>(object);
}

} // namespace

void TrainDisableAll::Start() {
    TrainManager::GetInstance()->RemoveTrains();
}

void TrainDisableAll::Rewind() {
    TrainManager::GetInstance()->CreateTrains();
}

void TrainEnableAll::Start() {
    TrainManager::GetInstance()->CreateTrains();
}

void TrainSetSpeed::Start() {
    if (EngineCar* engine = ResolveEngine(owner, train, "TrainSetSpeed")) engine->SetTopSpeed(float(speed));
}

void TrainSetPosition::Start() {
    if (EngineCar* engine = ResolveEngine(owner, train, "TrainSetPosition")) engine->MoveToPathPoint(pathPoint);
}

// --- tutorials -----------------------------------------------------------------------------------

namespace {

void ShowTutorial(int32_t firstText, int32_t secondText, int32_t mode) {
    // Only bit 0 of the switch counts: 1 and 3 let the box through, 2 does not.
    if (!(StoryManager::GetInstance()->tutorialsEnabled & 1u)) return;
    if (!NativeMenuMgr::GetInstance()->inGameTextLayout) return;
    InGameTextLayout::GetInstance()->ShowTutorial(firstText, secondText, mode);
}

} // namespace

void TutorialShow::Start() {
    ShowTutorial(firstText, secondText, 0);
}

void TutorialPop::Start() {
    ShowTutorial(firstText, secondText, 1);
}

void TutorialHide::Start() {
    // The tutorial switch is not asked here, so a box opened before it went off can still be
    // closed.
    if (NativeMenuMgr* menus = NativeMenuMgr::GetInstance(); menus->inGameTextLayout) menus->CloseAllTutorials();
}

// --- the portable radio --------------------------------------------------------------------------

namespace {

GhettoBlaster* ResolveRadio(const Script* owner, const ScriptText& radio, const char* command) {
    LevelObject* object = Resolve(owner, radio, command, "radio");
    if (!object || object->metaTypeIndex != GhettoBlaster::kLockableMetaType ||
        !IsOfType(object->GetTypeRecord(), &GhettoBlaster::kTypeRecord))
        return nullptr;
    return static_cast<GhettoBlaster*>(object);
}

} // namespace

void GhettoBlasterLockTune::Start() {
    if (GhettoBlaster* blaster = ResolveRadio(owner, radio, "GhettoBlasterLockTune")) blaster->LockTune(tune.text);
}

void GhettoBlasterLockTune::Rewind() {
    // The radio is resolved by name again instead of being remembered from Start, so no pointer
    // has to outlive the time between the two calls.
    if (GhettoBlaster* blaster = ResolveRadio(owner, radio, "GhettoBlasterLockTune")) blaster->UnlockTune();
}

void GhettoBlasterUnlockTune::Start() {
    if (GhettoBlaster* blaster = ResolveRadio(owner, radio, "GhettoBlasterUnlockTune")) blaster->UnlockTune();
}

// --- script variables ----------------------------------------------------------------------------

bool CheckScriptVariable(int32_t index, const char* command, bool* reported) {
    if (index >= 0 && index < ScriptManager::kVariableCount) return true;
    // The flag belongs to the calling command: one that runs repeatedly logs once, while another
    // with a bad index still gets its own line.
    if (!*reported) {
        *reported = true;
        kzf::Println("%s: script variable %d does not exist", command, index);
    }
    return false;
}

void VarInc::Start() {
    // Checked before the reference is taken, since a bad index would reach outside the array. At
    // the top of the range, 2147483647 plus 1 becomes -2147483648.
    if (!CheckScriptVariable(index, "VarInc", &reported_)) return;
    int32_t& v = ScriptManager::GetInstance()->vars[index];
    // Wraps as a 32-bit counter does, without the undefined signed overflow.
    v = int32_t(uint32_t(v) + uint32_t(delta));
}

void VarSet::Start() {
    if (CheckScriptVariable(index, "VarSet", &reported_)) ScriptManager::GetInstance()->vars[index] = value;
}

// The parameter refers to an array of exactly kScriptCommandIds entries, so a table of another
// size does not compile. A new command class needs its own line here.
void RegisterRaceTimeCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<RaceStart>(creators);
    RegisterScriptCommand<RaceAddRival>(creators);
    RegisterScriptCommand<RaceWaitEnded>(creators);
    RegisterScriptCommand<TimeSet>(creators);
    RegisterScriptCommand<TimeStop>(creators);
    RegisterScriptCommand<TimeSleep>(creators);
    RegisterScriptCommand<TimeWait>(creators);
    RegisterScriptCommand<TrainDisableAll>(creators);
    RegisterScriptCommand<TrainEnableAll>(creators);
    RegisterScriptCommand<TrainSetSpeed>(creators);
    RegisterScriptCommand<TrainSetPosition>(creators);
    RegisterScriptCommand<TutorialShow>(creators);
    RegisterScriptCommand<TutorialPop>(creators);
    RegisterScriptCommand<TutorialHide>(creators);
    RegisterScriptCommand<GhettoBlasterLockTune>(creators);
    RegisterScriptCommand<GhettoBlasterUnlockTune>(creators);
    RegisterScriptCommand<VarInc>(creators);
    RegisterScriptCommand<VarSet>(creators);
}
