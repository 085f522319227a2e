// The script manager's frame and mission control: the per-frame update in its order, the holds
// that stop the story, the mission's end, the overlays, and the services and queries the
// commands and menus use.
#include "Game/Scripts/ScriptManager.h"

#include "Core/Application.h"
#include "Core/EventDispatcher.h"
#include "Core/GameQueries.h"
#include "Core/StandInCalls.h"
#include "Core/TouchTracker.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Combat/ExplosionEffects.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Scripts/DialogCommands.h"
#include "Game/Scripts/HeldObjectWatch.h"
#include "Game/Scripts/ObjectiveMarks.h"
#include "Game/Scripts/ScriptCommands.h"
#include "Game/Scripts/ScriptKeyEvent.h"
#include "Game/States/GS3DStuff.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerMissionEnd.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "IO/Audio/SoundManager.h"

#include "kzf/console/Console.h"
#include "kzf/debugger/Profiler.h"
#include "quarra/IDevice.h"
#include "quarra/video/C2DHelper.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Command ids the queries look for beyond the runner's.
constexpr int32_t kCmdStoryWaitCheckpointVehicle = 209;
constexpr int32_t kCmdStoryWaitStolen = 217;

// Character state flags of the mission-end tests (the second word above the first).
constexpr uint64_t kDyingBit = 0x1000;
constexpr uint64_t kDeadBit = 0x2000;
// Bit 32 is the lowest bit of the second word, so it must be tested on the 64-bit flags; a copy
// narrowed to 32 bits would lose it.
constexpr uint64_t kBusyBit32 = uint64_t(1) << 32;

// Mission-end bits.
constexpr int32_t kEndDied = 5;
// kEndDied above is 5, that is this bit plus kEndDeathBit (1 + 4): a death therefore answers a
// test for kEndDeathBit, while a plain failure, 1, does not.
constexpr int32_t kEndFailed = 1;
constexpr int32_t kEndBusted = 2;
constexpr int32_t kEndDeathBit = 4;
constexpr int32_t kEndProtectedLost = 8;
constexpr int32_t kEndArrested = 0x20;

constexpr int32_t kTextWantedTooLow = 12314;
constexpr int32_t kTextStreamingWait = 16384;
// Shortest time between two achievement popups, counted down in UpdateAchievements.
constexpr int32_t kAchievementGapMs = 5000;
constexpr int32_t kSurvivalWaveVariable = 87;
constexpr int32_t kGameEndVariable = 53;
// Spawn node kinds the player comes back at after a death and after an arrest.
constexpr int32_t kRespawnAfterDeath = 388;
constexpr int32_t kRespawnAfterArrest = 387;

// The counter's localised format with the value: the first integer conversion (flags, a width and
// a precision of at most two digits each, an h or l length) takes the value; "%%" is a percent
// sign; every other '%' and every conversion after the first is copied as it stands, so that the
// text can neither read a missing argument nor write through one. At most size - 1 bytes.
void FormatCounter(const char* format, int32_t value, char* out, size_t size) {
    // n counts the bytes written and stays at or below size - 1, which leaves room for the
    // terminator. The size must be at least 1: with 0 the subtraction would wrap round.
    size_t n = 0;
    // Appends as much of the text as fits and drops the rest without a sign to the caller.
    auto put = [&](const char* text, size_t length) {
        const size_t room = size - 1 - n;
        length = std::min(length, room);
        std::memcpy(out + n, text, length);
        n += length;
    };
    bool used = false;
    // A null format gives an empty text.
    for (const char* p = format ? format : ""; *p && n + 1 < size;) {
        if (*p != '%') {
            put(p++, 1);
            continue;
        }
        if (p[1] == '%') {
            put("%", 1);
            p += 2;
            continue;
        }
        // q runs ahead over the conversion while p stays on its '%', so that a rejected one can
        // still be copied as plain text. In the flag loop below, *q is tested before strchr
        // because strchr also finds the terminating zero; up to five flags are taken.
        const char* q = p + 1;
        while (*q && std::strchr("-+ 0#", *q) && q - p < 6) ++q;
        // Up to three digits are read although two are allowed: the third is what shows that the
        // width is too long. "%123d" ends with digits at 3, is not valid and comes out unchanged.
        int digits = 0;
        while (*q >= '0' && *q <= '9' && digits < 3) ++q, ++digits;
        bool valid = digits <= 2;
        if (*q == '.') {
            ++q;
            digits = 0;
            while (*q >= '0' && *q <= '9' && digits < 3) ++q, ++digits;
            valid = valid && digits <= 2;
        }
        while (*q == 'h' || *q == 'l') ++q;
        // With the value 7, "%03ld" builds the spec "%03d" and gives "007", and "%d/%d" gives
        // "7/%d" because used is set after the first conversion.
        if (!used && valid && *q && std::strchr("diuxXo", *q)) {
            // The spec without its length letters, with int's own.
            char spec[16];
            // The longest accepted spec is '%', five flags, two digits, a dot, two digits and the
            // letter: 12 characters and the terminator, which fits in 16. The bound k + 2 keeps
            // room for the letter and the terminator in any case.
            size_t k = 0;
            for (const char* c = p; c < q && k + 2 < sizeof(spec); ++c)
                if (*c != 'h' && *c != 'l') spec[k++] = *c;
            spec[k++] = *q;
            spec[k] = '\0';
            // Width and precision are at most 99, so the digits with a sign or a "0x" prefix fit.
            char number[128];
            const int written = std::snprintf(number, sizeof(number), spec, value);
            // snprintf returns the length it wanted to write, or a negative number on failure, so
            // it is bounded before it is used as a copy length. A result of 0 is possible too:
            // "%.0d" with the value 0 prints nothing.
            if (written > 0) put(number, std::min(size_t(written), sizeof(number) - 1));
            used = true;
            p = q + 1;
            continue;
        }
        // Copies the '%' alone; the loop then takes the rest of the rejected conversion as
        // ordinary characters.
        put(p++, 1);
    }
    out[n] = '\0';
}

// Hands events from the dispatcher to the script manager. The result is OnEvent's: 0 when the skip
// key was taken, 1 for any other event.
class ScriptEventListener : public InputListener {
public:
    int HandleEvent(GameEvent* event, EventDispatcher*) override { return ScriptManager::GetInstance()->OnEvent(event); }
};

// Init registers this object by address, which is why it has static lifetime and is not a local.
ScriptEventListener g_listener;

// Callers use the result without a null test, so the story manager must have its mission before
// the first frame runs.
Mission* CurrentMission() {
    return StoryManager::GetInstance()->GetMission();
}

} // namespace

// Puts the frame's state back to its start values. It sets fields and does not undo their effects:
// paused scripts are not resumed and a marked vehicle is not unmarked here.
void ScriptManager::ResetFrame() {
    paused.store(false);
    streamingWaitShown.store(false);
    waitForStreaming.store(false);
    ResetCinematics();
    missionVehicle_ = nullptr;
    missionVehicleLeft_ = false;
    wantedLock_ = WantedLock();
    missionEndFlags = 0;
    failScriptIndex = -1;
    runningFailScript = nullptr;
    failScriptTaken_ = false;
    missionSkipRequest = false;
    bustedHandled = false;
    screenTapped = false;
    counterFormat_ = nullptr;
    counterVar_ = -1;
    counterShown_ = -1;
    counterText_[0] = '\0';
    currentDialog_ = nullptr;
    tapToSkipAllowed_ = true;
    releaseVarWaits_ = false;
    trackedObjectCount = 0;
    achievementCooldown = 0;
    savedObjective = -1;
    missionScript = nullptr;
    // The entries are recognised by script address and command count. A newly loaded script could
    // get an old address with the same count, so the cache has to be emptied along with the rest.
    missionIds_.clear();
    // The hold lists carry plain pointers to scripts owned by categories_. They are dropped
    // without a look at the scripts, unlike in ReleaseStory.
    vehicleHeld_.clear();
    wantedHeld_.clear();
}

// --- start-up and input ------------------------------------------------------------------------

void ScriptManager::Init() {
    if (EventDispatcher* dispatcher = GetEventDispatcher()) dispatcher->AddListener(ScriptKeyEvent::kType, &g_listener);
}

int32_t ScriptManager::OnEvent(const GameEvent* event) {
    if (!event || event->GetType() != ScriptKeyEvent::kType) return 1;
    // The cast relies on the type test above; the key's code and phase may not be read before it.
    const auto* key = static_cast<const GameInputEvent*>(event);
    if (key->code != ScriptKeyEvent::kSkipKey || key->phase != ScriptKeyEvent::kPressed) return 1;
    SkipCinematic();
    // The press has been used up by the skip, so a tap noted earlier is not left for a command to
    // read.
    screenTapped = false;
    return 0;
}

// --- the frame ---------------------------------------------------------------------------------

void ScriptManager::Update(int32_t elapsedMs) {
    // 1. Menus hold everything.
    if (paused.load(std::memory_order_acquire)) return;
    // 2. The wait for streaming holds the rest of the frame.
    if (waitForStreaming.load(std::memory_order_relaxed)) {
        // While the wait lasts, the mission, the scripts, the counter and the achievements all
        // stand still; this call is what ends it.
        UpdateStreamingWait();
        return;
    }
    // 3. to 5. The mission vehicle, the menu's skip, the wanted-level lock.
    if (missionVehicle_) UpdateMissionVehicle();
    // Comes after the vehicle step, which may still hold or release scripts for this frame, and
    // before the mission update, so that the skip script's first commands have run by then.
    if (missionSkipRequest) UpdateMissionSkip();
    // The vehicle hold and this lock both keep the replaced objective in savedObjective. The lock
    // is not stepped while the player is away from the mission vehicle, otherwise one would
    // overwrite the objective the other has to bring back.
    if (!missionVehicleLeft_ && wantedLock_.on) UpdateWantedLock(elapsedMs);
    // 6. The cinematic overlay.
    if (IsCinematicPlaying() && !IsMenuBackground() && HasCinematicOverlay()) UpdateCinematicOverlay(elapsedMs);
    // 7., 8.
    UpdateCounterText();
    StepCinematicState();
    // 9., 10. The mission's end, else the mission and the story scripts.
    if (UpdateMissionEnd(elapsedMs)) {
        {
            // The mission goes first, so the scripts see its state of this frame. The inner braces
            // end this profile scope before the one for the scripts opens.
            kzf::ProfileScope scope("mission update");
            CurrentMission()->Update(elapsedMs);
        }
        kzf::ProfileScope scope("scripts update");
        // Sound ends reported on the audio thread reach the dialogue lines first.
        DeliverDialogSoundEvents();
        // The state is read as each script's turn comes: one started by an earlier script in this
        // pass still runs this frame, and one paused by it does not. The list itself must not grow
        // or shrink during the loop.
        for (const std::unique_ptr<Script>& s : categories_[kStoryScript].scripts)
            if (s->state == kScriptRunning) s->Update(elapsedMs);
    }
    // 11. to 16.
    UpdateAchievements(elapsedMs);
    UpdateWeaponTutorial();
    StepCinematicScene();
    // Allowed again at the end of each full frame, so a ban on tapping lasts no longer than the
    // frame unless it is set anew.
    tapToSkipAllowed_ = true;
    OfferMissions();
}

// Refreshes the wait from the world's state. The result is false on every path and Update ignores
// it.
bool ScriptManager::UpdateStreamingWait() {
    const bool ready = IsWorldReady();
    waitForStreaming.store(!ready, std::memory_order_relaxed);
    if (!ready) {
        // Speed 0 stops the cinematic's timeline, which would otherwise run on while the scripts
        // are held.
        if (timeline_) SetCinematicTimelineSpeed(0.0f);
        return false;
    }
    if (fadeAlpha.load(std::memory_order_relaxed) != kNoFade) return false;
    if (timeline_) SetCinematicTimelineSpeed(1.0f);
    HideStreamingWait();
    return false;
}

// Compares whether the player sits in the mission vehicle with missionVehicleLeft_, the answer of
// the last frame. Only a change acts, so the objective is saved and the scripts are paused once
// per exit, not on each frame outside.
void ScriptManager::UpdateMissionVehicle() {
    // A requested skip frees the story at once. missionVehicleLeft_ keeps its value: if the player
    // was already out, the next frame sees no change and does not hold the scripts again.
    if (missionScript && missionScript->missionSkipRequested) {
        UnmarkMissionVehicle(missionVehicle_);
        ReleaseStory(vehicleHeld_);
        missionScript->missionSkipRequested = 0;
        return;
    }
    // A player who is still getting in or out does not count as seated, so the story is released
    // once the sequence is over.
    const bool seated = GetPlayerVehicle() == missionVehicle_ && !PlayerIsInVehicleSequence() &&
                        PlayerGetProperty(141) == 0 && PlayerGetProperty(139) == 0;
    if (seated) {
        if (missionVehicleLeft_) {
            UnmarkMissionVehicle(missionVehicle_);
            ReleaseStory(vehicleHeld_);
            missionVehicleLeft_ = false;
        }
    } else if (!missionVehicleLeft_) {
        missionVehicleLeft_ = true;
        // The marking saves the current objective before it replaces it, which is why it must
        // happen just once per exit.
        MarkMissionVehicle(missionVehicle_);
        HoldStory(vehicleHeld_);
    }
}

// Carries out the skip asked for by missionSkipRequest. The mission script is made idle and the
// story's flags are set before the skip script starts, because StartNamedScript runs its first
// commands at once.
void ScriptManager::UpdateMissionSkip() {
    if (missionScript) missionScript->SetState(kScriptIdle, -1);
    StoryManager* story = StoryManager::GetInstance();
    story->SetSkipFlag();
    story->ClearFailConditions();
    story->SavePlayerFlagA();
    story->SavePlayerFlagB();
    StartNamedScript(PlayerDrivesVehicle() ? "SKIP_inVehicleScript" : "SKIP_onFootScript");
    missionSkipRequest = false;
}

// Holds the story until the wanted level reaches the threshold. With threshold 3 and delay 2000:
// at level 1 the objective is replaced and the scripts pause; when the level becomes 3 the level
// is put on hold and countdown is 2000; the next frame restores the objective and the scripts; the
// hold on the level ends once the 2000 ms have run down.
void ScriptManager::UpdateWantedLock(int32_t elapsedMs) {
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    StoryManager* story = StoryManager::GetInstance();
    WantedLock& w = wantedLock_;
    const int32_t level = wanted->GetLevel();
    // Without the test of waiting, the next frame would save the replacement text as the objective
    // to bring back.
    if (level < w.threshold && !w.waiting) {
        w.waiting = true;
        savedObjective = CurrentMission()->GetObjectiveText();
        story->SetObjective(kTextWantedTooLow, false);
        HoldStory(wantedHeld_);
    } else if ((w.lastLevel < w.threshold || w.firstCheck) && level >= w.threshold) {
        // On the first check the level may already be high enough. The branch above has then saved
        // nothing, yet the countdown below will restore savedObjective, so it is filled here.
        if (w.firstCheck) savedObjective = CurrentMission()->GetObjectiveText();
        wanted->SetHold(true);
        w.countdown = w.delay;
    } else if (w.countdown >= 1) {
        // Equal to the delay only until the first elapsed time is taken off, which makes this the
        // one-time start of the countdown.
        if (w.countdown == w.delay) {
            story->SetObjective(savedObjective, false);
            w.waiting = false;
            ReleaseStory(wantedHeld_);
        }
        w.countdown -= elapsedMs;
        if (w.countdown <= 0) wanted->SetHold(false);
    }
    // Both are written after the branches, which compare this frame's level with the one before.
    w.firstCheck = false;
    w.lastLevel = level;
}

// Rebuilds the counter's text when its variable has changed and leaves it alone otherwise.
void ScriptManager::UpdateCounterText() {
    const bool layout = NativeMenuMgr::GetInstance()->inGameTextLayout;
    if (counterVar_ != -1) {
        // Guards the read of vars below, since the index comes from a script command.
        if (counterVar_ < 0 || counterVar_ >= kVariableCount) {
            kzf::Println("ScriptManager: counter variable %d is not a script variable: the counter is cleared",
                         counterVar_);
            ClearCounterText();
            return;
        }
        const int32_t value = vars[counterVar_];
        if (value == counterShown_) return;
        counterShown_ = value;
        FormatCounter(counterFormat_, value, counterText_, sizeof(counterText_));
        if (layout) SetInGameText8(counterText_);
    } else if (counterShown_ != -1) {
        // Reached after the counter was switched off with the index -1. Setting counterShown_ to
        // -1 below keeps this from being repeated on later frames.
        counterFormat_ = nullptr;
        counterText_[0] = '\0';
        if (layout) SetInGameText8("");
        counterShown_ = -1;
    }
}

// Tells whether the mission and the story scripts may run this frame. The end takes several
// frames: the frame that finds it calls EndMission, the following ones run the fail script if
// there is one, and after that the scripts are rewound, the flags are cleared and the result is
// true again.
bool ScriptManager::UpdateMissionEnd(int32_t elapsedMs) {
    if (missionEndFlags == 0) {
        // No tests while the pause menu is up or the player is getting in or out of a vehicle.
        if (IsPauseMenuOpen() || PlayerIsInVehicleSequence() || (GetPlayerStateFlags64() & kBusyBit32)) return true;
        if (!TestMissionEnd()) return true;
        EndMission();
        return false;
    }
    if (failScriptIndex >= 0) {
        // The fail script is started on one frame and updated on the next ones until it no longer
        // runs. If no script has that index, runningFailScript stays null and the following frame
        // goes straight to the last branch, so the failure state is still pushed.
        if (!failScriptTaken_) {
            failScriptTaken_ = true;
            runningFailScript = GetScript(failScriptIndex, kStoryScript);
            if (runningFailScript) {
                runningFailScript->Start();
                runningFailScript->Update(0);
            }
        } else if (runningFailScript && runningFailScript->state == kScriptRunning) {
            runningFailScript->Update(elapsedMs);
        } else {
            failScriptIndex = -1;
            runningFailScript = nullptr;
            failScriptTaken_ = false;
            PushFailureState();
        }
        // The other story scripts stay still while the fail script plays.
        return false;
    }
    // This cause is not cleared here: the scripts stay stopped until missionEndFlags is reset from
    // elsewhere, as ResetFrame does.
    if (missionEndFlags & kEndBusted) return false;
    LevelObject* player = GetPlayerObject();
    // Copied so that the handler below still gets the cause, whatever the restart and the switch
    // do to the member.
    const int32_t flags = missionEndFlags;
    // Must come before HandleSwitchedCharacterFailure. The restart sets suspended scripts running,
    // so it would undo the suspension made there.
    RestartScripts(kCmdScriptRewindStop);
    if (player && player != GetMainPlayerObject()) {
        PlayerSwitchTo(player);
        HandleSwitchedCharacterFailure(flags);
    }
    missionEndFlags = 0;
    return true;
}

// Looks for a cause of the mission's end and stores the first that applies, so the order of the
// tests is their priority: a death wins over a mission that has failed in the same frame.
bool ScriptManager::TestMissionEnd() {
    StoryManager* story = StoryManager::GetInstance();
    Mission* mission = CurrentMission();
    const uint64_t flags = GetPlayerStateFlags64();
    // The death counts when the dying flag has gone: flags of 0x3000 still wait, 0x2000 ends the
    // mission.
    if ((flags & kDeadBit) && !(flags & kDyingBit) && !PlayerIsControlLayoutShown()) {
        missionEndFlags = kEndDied;
        story->SetFailureFlag(true);
        // Keeps the record the player died in, read now while it is still the current one.
        story->SetFailedMission(mission->GetCurrentRecord());
    } else if (mission->GetState() == kMissionFailed) {
        missionEndFlags = kEndFailed;
    } else if (PlayerIsArrested()) {
        missionEndFlags = kEndArrested;
    } else if (PlayerIsBeingBusted() && !bustedHandled) {
        missionEndFlags = kEndBusted;
        // Stops the same bust from ending the mission a second time; ResetFrame arms the test
        // again.
        bustedHandled = true;
    } else if (mission->GetState() == kMissionRunning && story->CheckProtected()) {
        missionEndFlags = kEndProtectedLost;
    }
    return missionEndFlags != 0;
}

// Does the work due once when an end is found: stops what is running around the mission, then
// shows the result or pushes the failure state.
void ScriptManager::EndMission() {
    StoryManager* story = StoryManager::GetInstance();
    story->ClearProtectList();
    SetCinematicState(0);
    SideMissionManager::StopSideMission(0);
    ExplosionEffects::SetCameraShake(0.0f);
    if (PlayerIsControlLayoutShown()) CControlManager::GetInstance()->SwitchToDefault(true);
    // With a fail script waiting, the result has to come after it: UpdateMissionEnd pushes the
    // failure state when that script is done.
    if (failScriptIndex > -1) return;
    if (story->GetFailureFlag()) PushFailureState();
    const MissionRecord* record = CurrentMission()->GetCurrentRecord();
    if (record && record->chapter == Mission::kSurvivalChapter && record->number == Mission::kSurvivalNumber) {
        // Cleared only after the failure state has been pushed above. From here on the survival
        // mission counts as finished, so the result panel at the end is shown too.
        story->SetFailureFlag(false);
        // The variable is one ahead of the wave recorded: a value of 8 gives wave 7. With a best
        // of 5 that becomes the new best and the game is saved; an equal wave saves nothing.
        const int32_t lastWave = vars[kSurvivalWaveVariable] - 1;
        story->SetLastWave(lastWave);
        if (story->GetBestWave() < lastWave) {
            story->SetBestWave(lastWave);
            SaveFile save;
            save.Save(GetSaveFileName());
        }
        NativeMenuMgr::GetInstance()->ShowWaveResult(true, record->chapter, record->number);
    }
    if (!story->GetFailureFlag()) ShowMissionResultPanel();
}

void ScriptManager::UpdateAchievements(int32_t elapsedMs) {
    // Held at 0 from below because the player's own notification tests for exactly 0: with 10 ms
    // left and 16 ms elapsed the plain difference would be -6.
    if (achievementCooldown >= 1) achievementCooldown = std::max(achievementCooldown - elapsedMs, 0);
    Achievements* achievements = Achievements::GetInstance();
    if (achievements->HasPendingNotification() && !IsCinematicPlaying() && achievementCooldown <= 0) {
        achievementCooldown = kAchievementGapMs;
        // Taken off the queue even when the in-game layout is not up; the sound then plays without
        // a popup.
        const int32_t id = achievements->PopNotification();
        if (NativeMenuMgr::GetInstance()->inGameTextLayout) ShowAchievementPopup(id);
        SoundManager::GetInstance()->playEx("trophy", 1.0f, 1.0f, false);
    }
    // 12. The player's own notification waits for the achievements.
    if (!achievements->HasPendingNotification() && achievementCooldown == 0 && PlayerHasPendingNotification() &&
        IsGameplayInteractive())
        PlayerShowPendingNotification();
}

// Shows the weapon tutorial the first time the player is armed outside a cinematic, with no
// mission or a running one.
void ScriptManager::UpdateWeaponTutorial() {
    const StoryManager* story = StoryManager::GetInstance();
    if (!(story->tutorialsEnabled & 1) || IsCinematicPlaying() || IsWeaponTutorialShown()) return;
    const int32_t state = StoryManager::GetInstance()->GetMission()->GetState();
    if (state != kMissionNone && state != kMissionRunning) return;
    if (!WeaponManager::IsArmed(Player::GetInstance()->getInventory())) return;
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    if (menus->inGameTextLayout) menus->ShowTutorial(12568, 12569, 0);
    CHudManager::GetInstance()->HighlightElement(6);
    // Closes the test at the top, so the tutorial is not repeated on the next frame.
    SetWeaponTutorialShown(true);
}

// Steps or unloads the loaded scene. If the timeline has ended during a skip, this call still runs
// one frame and then drops the skipping flag; the next call finds the flag down and unloads.
void ScriptManager::StepCinematicScene() {
    if (!HasCinematicScene()) return;
    if (timelineEnded && !IsSkippingCinematic())
        UnloadCinematic();
    else
        CinematicFrame();
    if (timelineEnded) SetSkippingCinematic(false);
}

// Works only while no mission is current, and looks for a story script standing at a variable wait
// whose wait can be set to its target.
void ScriptManager::OfferMissions() {
    Mission* mission = CurrentMission();
    if (mission->GetCurrentIndex() != -1 || !IsDataSaveEnabled() || !IsGameplayInteractive() || IsMenuBackground() ||
        IsMainMenuOpen())
        return;
    // Nothing is offered once the game is over.
    if (vars[kGameEndVariable] != 0) return;
    // Only the first script waiting at a variable of a story chapter is offered: the chapter is
    // looked up until one is found.
    int32_t firstOffer = -1;
    const std::vector<std::unique_ptr<Script>>& story = categories_[kStoryScript].scripts;
    // Grown only; entries beyond the number of scripts are not read.
    if (missionIds_.size() < story.size()) missionIds_.resize(story.size());
    for (size_t i = 0; i < story.size(); ++i) {
        const Script* s = story[i].get();
        if (s->state != kScriptRunning || s->current < 0 || s->current >= s->count) continue;
        // The mission id is known once per loaded script, the current command's id once per
        // cursor position: a script that waits costs no command call here.
        MissionIdEntry& e = missionIds_[i];
        // The -1 for the position matches no valid cursor, so the command's id is read right after
        // a refill.
        if (e.script != s || e.count != s->count) e = {s, s->count, s->GetMissionId(), -1, -1};
        if (e.at != s->current) {
            e.at = s->current;
            e.commandId = s->commands[size_t(s->current)]->GetId();
        }
        const int32_t id = e.commandId;
        const bool offer = id == kCmdStoryWaitLevel || id == kCmdStoryWaitCheckpoint || id == kCmdScriptLock;
        if (!offer && id != kCmdVarWait) continue;
        if (e.id == -1) continue;
        if (offer) {
            // A script waiting to offer a mission of no record or of a story chapter holds every
            // offer back: the pass ends at the first such script.
            const MissionRecord* record = mission->GetRecord(e.id);
            // Returns rather than continues, and so also drops a firstOffer found earlier. If
            // script 0 waits at a variable in chapter 3 and script 4 waits at a level for chapter
            // 2, nothing is offered.
            if (!record || record->chapter < 6) return;
        } else if (firstOffer < 0 && mission->GetChapter(e.id) <= 5) {
            firstOffer = int32_t(i);
        }
    }
    if (firstOffer < 0) return;
    const Script* first = story[size_t(firstOffer)].get();
    // The cast confirms that the command really carries the parameters of a variable wait; if not,
    // nothing is set.
    if (const auto* wait = dynamic_cast<const VarWaitParams*>(first->GetCommandAt(first->current)))
        SetVarWaitToTarget(*wait);
}

// Shares the cache with OfferMissions, whichever comes first fills the entry. Gives -1 when there
// is no script at the index.
int32_t ScriptManager::GetStoryMissionId(int32_t index) {
    const Script* s = GetScript(index, kStoryScript);
    if (!s) return -1;
    if (missionIds_.size() <= size_t(index)) missionIds_.resize(categories_[kStoryScript].scripts.size());
    MissionIdEntry& e = missionIds_[size_t(index)];
    // A script's commands do not change once it is loaded: its id is computed once.
    if (e.script != s || e.count != s->count) e = {s, s->count, s->GetMissionId(), -1, -1};
    return e.id;
}

// Starts the story script and runs it once with no elapsed time, so its first commands take effect
// within this call and not on the next frame. Returns null if there is none of that name.
Script* ScriptManager::StartNamedScript(const char* name) {
    Script* s = GetScriptByName(name, kStoryScript);
    if (s) {
        s->Start();
        s->Update(0);
    }
    return s;
}

// --- the overlays ------------------------------------------------------------------------------

int32_t ScriptManager::DrawOverlays() {
    if (paused.load(std::memory_order_acquire)) return 0;
    if (IsCinematicPlaying() && HasCinematicOverlay()) DrawCinematicOverlay();
    // Read once, so the test and the drawing use the same value even if the fade changes
    // meanwhile.
    int32_t alpha = fadeAlpha.load(std::memory_order_relaxed);
    if (alpha != kNoFade) {
        alpha = std::clamp(alpha, 0, 255);
        quarra::IDevice* device = Application::GetDevice();
        quarra::C2DHelper* helper = device ? device->get2DHelper() : nullptr;
        if (alpha >= 1 && helper) {
            int32_t width = 0, height = 0;
            Application::GetRenderTargetSize(width, height);
            // The alpha goes into the top byte and the colour bytes stay zero: 128 gives
            // 0x80000000, half-covering black.
            helper->draw2DRectangle(quarra::color::fromWord(uint32_t(alpha) << 24), quarra::rect(0, 0, width, height),
                                    nullptr);
        }
    }
    // Drawn after the fade, so the rectangle does not cover it.
    StoryManager::GetInstance()->DrawMission();
    return 0;
}

// --- holds and the mission vehicle -------------------------------------------------------------

void ScriptManager::PauseAll() {
    for (const std::unique_ptr<Script>& s : categories_[kStoryScript].scripts)
        if (s->state == kScriptRunning) s->Pause();
}

// Resumes every paused story script, whoever paused it, including those in the two hold lists.
// ReleaseStory is the one that keeps to its own scripts.
void ScriptManager::ResumeAll() {
    for (const std::unique_ptr<Script>& s : categories_[kStoryScript].scripts)
        if (s->state == kScriptPaused) s->Resume();
}

// Pauses the running scripts and notes them in the list. Scripts already paused are not added, so
// a script belongs to the hold that paused it and another hold's release leaves it alone.
void ScriptManager::HoldStory(std::vector<Script*>& held) {
    for (const std::unique_ptr<Script>& s : categories_[kStoryScript].scripts)
        if (s->state == kScriptRunning) {
            s->Pause();
            held.push_back(s.get());
        }
}

// A script may have been stopped or restarted since the hold began, so only those still paused are
// resumed.
void ScriptManager::ReleaseStory(std::vector<Script*>& held) {
    for (Script* s : held)
        if (s->state == kScriptPaused) s->Resume();
    held.clear();
}

// Takes the player as seated at first. If that is not so, the next Update sees the change, marks
// the vehicle and holds the story.
void ScriptManager::SetMissionVehicle(LevelObject* vehicle) {
    missionVehicle_ = vehicle;
    missionVehicleLeft_ = false;
}

// The order matters where both numbers apply: kind 6 with type index 5 gives 12521, but kind 7
// with type index 5 gives 12523. A null vehicle has -1 for both and gets the general text, 12520.
int32_t ScriptManager::GetReturnToVehicleText(const LevelObject* vehicle) {
    const int32_t kind = vehicle ? vehicle->GetKind() : -1;
    const int32_t index = vehicle ? vehicle->metaTypeIndex : -1;
    if (kind == 6) return 12521;
    if (kind == 5 || index == 5) return 12523;
    if (kind == 7) return 12522;
    return 12520;
}

void ScriptManager::MarkMissionVehicle(LevelObject* vehicle) {
    savedObjective = CurrentMission()->GetObjectiveText();
    StoryManager::GetInstance()->SetObjective(GetReturnToVehicleText(vehicle), false);
    MarkObjectForPlayer(vehicle, 1);
}

void ScriptManager::UnmarkMissionVehicle(LevelObject* vehicle) {
    // A negative value means that no objective was saved.
    if (savedObjective >= 0) StoryManager::GetInstance()->SetObjective(savedObjective, false);
    UnmarkObjectForPlayer(vehicle);
}

// firstCheck is needed when the level is high enough already: with level 4 and threshold 3,
// lastLevel starts at 4, no rise would be seen and the lock would do nothing.
void ScriptManager::LockWantedLevel(int32_t threshold, int32_t delay, bool on) {
    wantedLock_.threshold = threshold;
    wantedLock_.lastLevel = WantedLevelManager::GetInstance()->GetLevel();
    wantedLock_.delay = delay;
    wantedLock_.on = on;
    wantedLock_.firstCheck = true;
    wantedLock_.waiting = false;
}

// Has to be called before the object is destroyed, since the other holders are given its pointer
// to drop. The mission vehicle is recognised by address.
void ScriptManager::OnObjectRemoved(const LevelObject* object) {
    if (!object) return;
    ForgetCinematicObject(object);
    HeldObjectWatch::NotifyRemoved(object);
    StoryManager::GetInstance()->ForgetObject(object);
    if (object != missionVehicle_) return;
    // The hold of a vehicle that is gone could never end: the story goes on without it.
    missionVehicle_ = nullptr;
    ReleaseStory(vehicleHeld_);
    missionVehicleLeft_ = false;
}

// --- services ----------------------------------------------------------------------------------

void ScriptManager::SetWaitForStreaming(bool wait) {
    waitForStreaming.store(wait, std::memory_order_relaxed);
    EnterMapMode();
}

void ScriptManager::ShowStreamingWait() {
    if (IsMenuBackground()) return;
    if (NativeMenuMgr::GetInstance()->inGameTextLayout) SetInGameText9(kTextStreamingWait);
    streamingWaitShown.store(true, std::memory_order_release);
}

void ScriptManager::HideStreamingWait() {
    if (IsMenuBackground()) return;
    // The text id -1 stands for no text.
    if (NativeMenuMgr::GetInstance()->inGameTextLayout) SetInGameText9(-1);
    streamingWaitShown.store(false, std::memory_order_release);
}

// Reports a tap anywhere on the render target. Without a tracker the answer is false, which also
// clears an earlier screenTapped.
bool ScriptManager::PollScreenTap() {
    bool tapped = false;
    if (TouchTracker* tracker = GetTouchTracker()) {
        int32_t width = 0, height = 0;
        Application::GetRenderTargetSize(width, height);
        tapped = tracker->WasTapped(TouchRect{0.0f, 0.0f, float(width), float(height)});
        // Reset after the question, so the same tap is not reported by the next poll.
        tracker->Reset();
    }
    screenTapped = tapped;
    return tapped;
}

void ScriptManager::SetCounterText(int32_t varIndex, const char* format) {
    if (varIndex != -1 && (varIndex < 0 || varIndex >= kVariableCount)) {
        kzf::Println("ScriptManager: counter variable %d is not a script variable: the counter is cleared", varIndex);
        ClearCounterText();
        return;
    }
    // The pointer is kept and read again whenever the value changes, so the text must live as long
    // as the counter. The index -1 is accepted and makes UpdateCounterText clear the display on
    // its next call.
    counterFormat_ = format;
    counterVar_ = varIndex;
}

// Clears the shown text at once, without waiting for the next UpdateCounterText.
void ScriptManager::ClearCounterText() {
    counterShown_ = -1;
    counterFormat_ = nullptr;
    counterVar_ = -1;
    counterText_[0] = '\0';
    if (NativeMenuMgr::GetInstance()->inGameTextLayout) SetInGameText8("");
}

void ScriptManager::OnTrackedObjectRemoved() {
    if (trackedObjectCount > 0) --trackedObjectCount;
}

LevelObject* ScriptManager::FindObjectByName(const char* name) {
    if (!name) return nullptr;
    if (std::strcmp(name, "Player") == 0) return GetPlayerObject();
    // Answered before the search, so "Me" is not looked up among the level's objects.
    if (std::strcmp(name, "Me") == 0) return nullptr;
    if (LevelObject* object = GameObjectManager::GetInstance()->FindObject(name, false)) return object;
    if (LevelObject* main = GetMainPlayerObject(); main && main->name == name) return main;
    if (LevelObject* player = GetPlayerObject(); player && player->name == name) return player;
    return nullptr;
}

// Suspends the running scripts of one character, -1 meaning the current one. A null except spares
// none.
void ScriptManager::SuspendCharacterScripts(Script* except, int32_t character, int32_t stopAtId) {
    if (character == -1) character = GetCurrentCharacter();
    for (const std::unique_ptr<Script>& s : categories_[kStoryScript].scripts)
        if (s->state == kScriptRunning && s->ownerCharacter == character && s.get() != except) s->Suspend(stopAtId);
}

// Goes by the current character, so it has to be called after a switch, not before.
void ScriptManager::ResumeCharacterScripts() {
    const int32_t character = GetCurrentCharacter();
    for (const std::unique_ptr<Script>& s : categories_[kStoryScript].scripts)
        if (s->state == kScriptSuspended && s->ownerCharacter == character) s->SetState(kScriptRunning, -1);
}

// Brings the current character's scripts back to a rewind point after the mission has ended: first
// the holds are lifted, then each script is rewound and given its new state.
void ScriptManager::RestartScripts(int32_t commandId) {
    CurrentMission()->Reset();
    fadeAlpha.store(kNoFade);
    fadeRemaining.store(kNoFade);
    if (missionVehicle_) {
        UnmarkObjectForPlayer(missionVehicle_);
        missionVehicle_ = nullptr;
        // Without the vehicle nothing could end its hold: the wanted-level lock must not wait on it.
        missionVehicleLeft_ = false;
        vehicleHeld_.clear();
        // The loop below passes over paused scripts, so the held ones must be running before it or
        // they would not be rewound.
        ResumeAll();
    }
    if (wantedLock_.on) {
        wantedLock_.on = false;
        wantedHeld_.clear();
        ResumeAll();
    }
    const int32_t character = GetCurrentCharacter();
    for (const std::unique_ptr<Script>& s : categories_[kStoryScript].scripts) {
        Script* script = s.get();
        if (script->ownerCharacter != character) continue;
        switch (script->state) {
        // A script waiting for a call is rewound and runs again, while the one it called goes idle
        // below. If A had called B, A then reaches its call again and starts B afresh; B left
        // running would play twice.
        case kScriptSuspended:
        case kScriptWaitingForCall:
            script->Rewind(commandId, false);
            script->SetState(kScriptRunning, -1);
            break;
        case kScriptRunning:
            script->Rewind(commandId, false);
            // A called script is restarted by its caller.
            script->SetState(script->caller ? kScriptIdle : kScriptRunning, -1);
            break;
        default:
            break;
        }
    }
    ResetPlayerCamera();
}

// Chooses the camera for the player on foot (0) or in a vehicle. The vehicle's kind and the
// camera's kind are separate numbers: a vehicle of kind 7 gets camera 2, and camera 7 is for the
// jetpack types.
void ScriptManager::ResetPlayerCamera() {
    CameraManager* camera = CameraManager::GetInstance();
    if (LevelObject* vehicle = GetPlayerVehicle()) {
        int32_t kind = 1;
        if (vehicle->GetKind() == 7)
            kind = 2;
        else if (GameObjectManager::GetInstance()->IsJetpackType(vehicle->metaTypeIndex))
            kind = 7;
        camera->SetCamera(kind, vehicle, 0.0f, 0);
        return;
    }
    camera->SetCamera(0, GetPlayerObject(), 0.0f, 0);
}

// Follows a failure while the player is a character other than the main one. The cause picks the
// respawn place and the script: 5 holds the death bit, 0x20 is the arrest, and 1 or 8 take the
// last branch, which has no respawn.
void ScriptManager::HandleSwitchedCharacterFailure(int32_t flags) {
    PlayerStandIn* player = Player::GetInstance();
    // The index is asked first, so the startup test is made only on a script that is still in the
    // list.
    if (GetScriptIndex(missionScript) >= 0 && IsChapterStartupScript(missionScript)) {
        PlayerSwitchTo(GetMainPlayerObject());
        if (flags & kEndDeathBit) player->respawn(kRespawnAfterDeath, 1);
        return;
    }
    Script* started = nullptr;
    if (flags & kEndDeathBit) {
        player->respawn(kRespawnAfterDeath, 1);
        started = StartNamedScript("PlayerSwitchDead");
    } else if (flags & kEndArrested) {
        player->respawn(kRespawnAfterArrest, 1);
        started = StartNamedScript("PlayerSwitchBusted");
    } else {
        started = StartNamedScript("PlayerSwitchMissionFailed");
    }
    // Comes after the start, because the new script must be known to be spared.
    SuspendCharacterScripts(started, -1, -1);
}

// --- queries -----------------------------------------------------------------------------------

int32_t ScriptManager::CollectMissionScripts(std::vector<Script*>& list, bool includeCurrent) {
    const int32_t current = CurrentMission()->GetCurrentIndex();
    const std::vector<std::unique_ptr<Script>>& story = categories_[kStoryScript].scripts;
    for (size_t i = 0; i < story.size(); ++i) {
        Script* s = story[i].get();
        const ScriptCommand* command = s->state == kScriptRunning ? s->GetCommandAt(s->current) : nullptr;
        if (!command) continue;
        const int32_t m = GetStoryMissionId(int32_t(i));
        if (m == -1) continue;
        const int32_t id = command->GetId();
        // Other missions count while they wait at a checkpoint or a lock; the current one counts
        // at any command, but only if the caller asks for it.
        if ((m != current && (id == kCmdStoryWaitCheckpoint || id == kCmdScriptLock)) || (includeCurrent && m == current))
            list.push_back(s);
    }
    return int32_t(list.size());
}

int32_t ScriptManager::CollectChapterEndScripts(std::vector<Script*>& list) {
    Mission* mission = CurrentMission();
    const int32_t current = mission->GetCurrentIndex();
    const std::vector<std::unique_ptr<Script>>& story = categories_[kStoryScript].scripts;
    for (size_t i = 0; i < story.size(); ++i) {
        Script* s = story[i].get();
        const ScriptCommand* command = s->state == kScriptRunning ? s->GetCommandAt(s->current) : nullptr;
        if (!command) continue;
        const int32_t m = GetStoryMissionId(int32_t(i));
        if (mission->GetChapter(m) != 7) continue;
        const int32_t id = command->GetId();
        // Unlike CollectMissionScripts, a script waiting at a variable counts here too, and the
        // current mission needs no request.
        if (m == current || id == kCmdStoryWaitCheckpoint || id == kCmdVarWait || id == kCmdScriptLock) list.push_back(s);
    }
    return int32_t(list.size());
}

// The first running script at one of the two checkpoint waits decides, in the order of the list;
// its subject is returned even if it is null.
LevelObject* ScriptManager::GetActiveCheckpoint() const {
    for (const std::unique_ptr<Script>& s : categories_[kStoryScript].scripts) {
        const ScriptCommand* command = s->state == kScriptRunning ? s->GetCommandAt(s->current) : nullptr;
        if (command && (command->GetId() == kCmdStoryWaitCheckpoint || command->GetId() == kCmdStoryWaitCheckpointVehicle))
            return s->subject;
    }
    return nullptr;
}

// Works like GetActiveCheckpoint, for the script that waits for a theft.
LevelObject* ScriptManager::GetVehicleToSteal() const {
    for (const std::unique_ptr<Script>& s : categories_[kStoryScript].scripts) {
        const ScriptCommand* command = s->state == kScriptRunning ? s->GetCommandAt(s->current) : nullptr;
        if (command && command->GetId() == kCmdStoryWaitStolen) return s->subject;
    }
    return nullptr;
}

void ScriptManager::StopScript(Script* script) {
    if (script) script->Stop();
}

void ScriptManager::ShowTaskText(int32_t textId) {
    CurrentMission()->ShowTaskText(textId);
}
