/*
 * Runs a cinematic from script commands: camera, controls, fades, scene playback and the return to
 * play. Start prepares a command, Update returns 1 once it is done, and Skip jumps to an end state
 * without waiting. The commands share the ScriptManager: fadeAlpha and fadeRemaining carry a fade
 * from frame to frame, and cinematicState is set to 1 by CineStart and brought towards 0 by
 * CineStop. CinePlay holds the other scripts and pauses the day clock, so its normal end, Skip and
 * Rewind each release the scripts and restart a clock that was running before.
 */
#include "Game/Scripts/CinematicCommands.h"

#include "Core/TouchTracker.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Combat/ExplosionEffects.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Scripts/CinematicServices.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerMissionEnd.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicQueries.h"
#include "IO/Audio/SoundManager.h"

#include "kzf/console/Console.h"

namespace {

constexpr int32_t kNoFade = ScriptManager::kNoFade;
// The level-object flag a follower of the player loses for a cinematic.
constexpr uint32_t kFollowerObjectFlag = 0x80;
constexpr int32_t kExplosionKind = 2;

ScriptManager* Scripts() {
    return ScriptManager::GetInstance();
}

// The player's vehicle when the player is seated in it and it is active in the world.
LevelObject* SeatedVehicle() {
    LevelObject* vehicle = GetPlayerVehicle();
    return vehicle && vehicle->IsActive() ? vehicle : nullptr;
}

// Concerns the last vehicle even when the player is not sitting in it; a health of 10 or more is
// left as it is.
void RepairLastVehicle() {
    LevelObject* last = PlayerLastVehicle();
    if (last && last->GetHealth() <= 9) cine::VehicleRepair(last);
}

// The characters that follow the player without a name of their own.
bool IsAnonymousFollower(LevelObject* o, LevelObject* player) {
    return player && IsCharacterObject(o) && character::getFollowTarget(o) == player && !o->IsNamedOrAliased();
}

} // namespace

// --- fades ---------------------------------------------------------------------------------------

int32_t StepFadeToBlack(int32_t dt, int32_t d) {
    ScriptManager* m = Scripts();
    // A fade without length is finished at once, which also keeps 0 out of the division below.
    if (d <= 0) {
        m->fadeAlpha = 255;
        m->fadeRemaining = kNoFade;
        return 1;
    }
    // A fade starts only while no alpha is set, so a screen already darkened is not reset to
    // clear. The first call only sets the start values and does not count its dt.
    if (m->fadeAlpha == kNoFade) {
        m->fadeAlpha = 0;
        m->fadeRemaining = d;
        return 0;
    }
    if (m->fadeRemaining > 0) {
        m->fadeRemaining -= dt;
        // With d 1000 and steps of 250 the alpha goes 0, 64, 128, 192, 255, and the call after
        // that returns 1. The product is 64-bit because a remaining time above about 8.4 million
        // ms times 255 would overflow 32 bits.
        m->fadeAlpha = 255 - int32_t(int64_t(m->fadeRemaining.load()) * 255 / d);
        return 0;
    }
    m->fadeRemaining = kNoFade;
    m->fadeAlpha = 255;
    return 1;
}

int32_t StepFadeFromBlack(int32_t dt, int32_t d) {
    ScriptManager* m = Scripts();
    if (d <= 0) {
        m->fadeRemaining = kNoFade;
        m->fadeAlpha = kNoFade;
        return 1;
    }
    // The start is recognised by fadeRemaining and not by fadeAlpha, since a finished fade to
    // black leaves the alpha at 255 and only this field at kNoFade.
    if (m->fadeRemaining == kNoFade) {
        m->fadeAlpha = 255;
        m->fadeRemaining = d;
        return 0;
    }
    if (m->fadeRemaining > 0) {
        m->fadeRemaining -= dt;
        // The reverse of the other fade: with d 1000 and 750 left the alpha is 191, with 250 left
        // it is 63.
        m->fadeAlpha = int32_t(int64_t(m->fadeRemaining.load()) * 255 / d);
        return 0;
    }
    m->fadeRemaining = kNoFade;
    // Ends at kNoFade rather than 0, because StepFadeToBlack takes that value as the sign that it
    // may start.
    m->fadeAlpha = kNoFade;
    return 1;
}

// --- camera and controls -------------------------------------------------------------------------

void CamDefault::Start() {
    cine::SetSceneCamera(nullptr, false);
    CameraManager* camera = CameraManager::GetInstance();
    // The command holds milliseconds and the camera gets seconds: 1500 becomes 1.5.
    const float blend = float(blendMs) / 1000.0f;
    if (LevelObject* vehicle = SeatedVehicle()) {
        GameObjectManager* objects = GameObjectManager::GetInstance();
        int32_t kind = 1;
        if (vehicle->GetKind() == 7 || objects->IsAirplaneType(vehicle->metaTypeIndex))
            kind = 2;
        else if (objects->IsJetpackType(vehicle->metaTypeIndex))
            kind = 7;
        camera->SetCamera(kind, vehicle, blend, 0);
        return;
    }
    camera->SetCamera(0, GetPlayerObject(), blend, 0);
}

void CamDefault::Skip() {
    cine::SetSceneCamera(nullptr, false);
    CameraManager* camera = CameraManager::GetInstance();
    if (LevelObject* vehicle = SeatedVehicle()) {
        if (vehicle->GetKind() == 7)
            camera->SetCamera(2, vehicle, 0.0f, 0);
        else if (GameObjectManager::GetInstance()->IsJetpackType(vehicle->metaTypeIndex))
            camera->SetCamera(7, vehicle, float(blendMs) / 1000.0f, 0);
        else
            camera->SetCamera(1, vehicle, 0.0f, 0);
        return;
    }
    camera->SetCamera(0, GetPlayerObject(), 0.0f, 0);
}

LevelObject* CamSet::Camera() {
    LevelObject* object = owner->ResolveRole(camera);
    // Start and Skip can both come through here, so the flag keeps an unresolved camera to one log
    // line per command.
    if (!object && !reported_) {
        reported_ = true;
        kzf::Println("CamSet: camera \"%s\" names no object; the camera stays as it is", camera.c_str());
    }
    return object;
}

void CamSet::Start() {
    LevelObject* object = Camera();
    if (!object) return;
    // Kept as the script's subject, which Skip takes before it looks at the camera text.
    owner->subject = object;
    cine::SetSceneCamera(object, moveWithTarget != 0);
    CameraManager::GetInstance()->SetCamera(3, owner->ResolveRole(target), float(blendMs) / 1000.0f, 0);
}

void CamSet::Skip() {
    // The subject counts whichever command set it; the camera text is resolved only when there is
    // none.
    LevelObject* object = owner->subject ? owner->subject : Camera();
    if (!object) return;
    owner->subject = object;
    cine::SetSceneCamera(object, moveWithTarget != 0);
    // A skip cuts with no blend and hands over no target.
    CameraManager::GetInstance()->SetCamera(3, nullptr, 0.0f, 0);
}

void CamToggleSniperScope::Start() {
    // Any value other than 1 hides the scope.
    cine::SetSniperScopeShown(show == 1);
}

void ControlsSetLock::Start() {
    // A script whose subject is anything but the player leaves the lock alone, for example after
    // CamSet has made a camera the subject. Without a subject the lock is changed.
    if (owner->subject && owner->subject != GetPlayerObject()) return;
    if (lock)
        CControlManager::GetInstance()->Lock();
    else
        CControlManager::GetInstance()->Unlock();
}

// --- the cinematic state -------------------------------------------------------------------------

void CineStart::Start() {
    Scripts()->controlSwitchFlag = switchFlag;
    cine::PlayerSetProperty(120, 1);
}

int32_t CineStart::Update(int32_t) {
    // Nothing below runs while the controls are still switching, so the changes are made once, in
    // the frame that returns 1.
    if (CControlManager::GetInstance()->IsSwitching()) return 0;
    LevelObject* player = GetPlayerObject();
    GameObjectManager* objects = GameObjectManager::GetInstance();
    // The first function picks the objects, the second changes them. CineStop gives the flag back
    // with the same test.
    objects->ForEachInList(
        0, [player](LevelObject* o, int32_t&) { return IsAnonymousFollower(o, player); },
        [](LevelObject* o, int32_t) {
            o->flags &= ~kFollowerObjectFlag;
            cine::CharacterSetFlag400(o, true);
        });
    // This pass takes every character in the list, named ones too, not only the followers handled
    // above.
    objects->ForEachInList(
        0, [](LevelObject* o, int32_t&) { return IsCharacterObject(o); },
        [](LevelObject* o, int32_t) {
            character::setMoveTarget(o, nullptr);
            character::setTarget(o, nullptr);
            o->SetProperty(146, 0);
            o->SetProperty(145, 0);
        });
    RepairLastVehicle();
    Scripts()->SetCinematicState(1);
    owner->isCinematic = 1;
    return 1;
}

void CineStop::Start() {
    ScriptManager* m = Scripts();
    // Only state 2 is moved on to 3; from any other state nothing is changed here, and Update
    // simply waits until the state reads 0.
    if (m->cinematicState.load() == 2) {
        owner->isCinematic = 0;
        m->SetCinematicState(3);
    }
    cine::PlayerSetProperty(120, 0);
    if (cine::PlayerIsScriptControlled()) cine::PlayerClearOrders();
    LevelObject* player = GetPlayerObject();
    // The followers are looked up afresh, so one that began to follow during the cinematic gets
    // the flag as well.
    GameObjectManager::GetInstance()->ForEachInList(
        0, [player](LevelObject* o, int32_t&) { return IsAnonymousFollower(o, player); },
        [](LevelObject* o, int32_t) {
            o->flags |= kFollowerObjectFlag;
            cine::CharacterClearFlag400(o, false);
        });
}

int32_t CineStop::Update(int32_t) {
    return Scripts()->cinematicState.load() == 0 ? 1 : 0;
}

void CineStop::Skip() {
    // Goes through 3 on the way to 0 instead of jumping there, the value Start also sets for a
    // normal stop.
    Scripts()->SetCinematicState(3);
    Scripts()->SetCinematicState(0);
}

// --- the scene -----------------------------------------------------------------------------------

void CinePlay::Start() {
    ScriptManager* m = Scripts();
    m->HoldOtherScripts(owner);
    // Read before the pause, so that a clock already stopped by something else stays stopped when
    // the scene ends.
    savedClockPaused = cine::IsDayClockPaused();
    cine::SetDayClockPaused(true);
    RepairLastVehicle();
    m->StartFadeIn(100);
    // A step of 0 runs the fade in this same frame without using up any of its time.
    m->UpdateFade(0);
    if (!cine::IsHudSuppressed()) cine::StopAllSfx();
    m->LoadCinematic(scene.c_str(), anchor.c_str(), sound.c_str());
    // Cleared on each start, or a repeated scene would get no fade-out.
    fadeOutStarted = false;
}

int32_t CinePlay::Update(int32_t elapsedMs) {
    ScriptManager* m = Scripts();
    // In map mode the scene waits here, but once the fade-out has begun the command carries on to
    // its end.
    if (!fadeOutStarted && IsInMapMode()) return 0;
    if (cine::IsTouchResetRequested()) {
        cine::SetTouchResetRequested(false);
        if (TouchTracker* tracker = GetTouchTracker()) tracker->Reset();
    }
    if (m->IsFading()) m->UpdateFade(elapsedMs);
    if (m->scenePlaying.load()) {
        // Playing is set but no scene is there yet, so there is no length to compare and the
        // command waits.
        if (!m->HasCinematicScene()) return 0;
        // The fade-out of 500 begins with 700 left, so it can finish before the scene does: a
        // scene of 10000 starts it at 9300 and is dark near 9800. The flag keeps it from starting
        // again every frame.
        if (!fadeOutStarted && m->GetCinematicLength() - m->GetCinematicTime() <= 700.0f) {
            m->StartFadeOut(500);
            fadeOutStarted = true;
        }
        return 0;
    }
    if (!savedClockPaused) cine::SetDayClockPaused(false);
    // The screen is left black; a later fade such as CineFadeIn has to lift it.
    m->fadeAlpha = 255;
    m->ReleaseHeldScripts();
    return 1;
}

void CinePlay::Skip() {
    ScriptManager* m = Scripts();
    m->StopCinematicSound();
    m->UnloadCinematic();
    if (!savedClockPaused) cine::SetDayClockPaused(false);
    m->fadeAlpha = 255;
    m->ReleaseHeldScripts();
}

void CinePlay::Rewind() {
    ScriptManager* m = Scripts();
    // A scene that has already ended is not unloaded again, but the clock and the held scripts are
    // dealt with either way. Unlike Skip, this does not set the screen to black.
    if (m->scenePlaying.load()) {
        m->StopCinematicSound();
        m->UnloadCinematic();
    }
    if (!savedClockPaused) cine::SetDayClockPaused(false);
    m->ReleaseHeldScripts();
}

// --- fades ---------------------------------------------------------------------------------------

int32_t CineEnd::Update(int32_t elapsedMs) {
    if (!StepFadeToBlack(elapsedMs, durationMs)) return 0;
    StoryManager::GetInstance()->SetMissionFaded();
    // Comes only after the screen is fully black, so the jump is not seen.
    Scripts()->JumpCinematicToEnd();
    return 1;
}

int32_t CineFadeIn::Update(int32_t elapsedMs) {
    if (!StepFadeFromBlack(elapsedMs, durationMs)) return 0;
    StoryManager::GetInstance()->ClearMissionFaded();
    // During a playing cinematic, or while the HUD is suppressed, the fade ends without bringing
    // the HUD and its input back.
    if (!cine::IsHudSuppressed() && !Scripts()->IsCinematicPlaying()) {
        CHudManager* hud = CHudManager::GetInstance();
        hud->ShowHud();
        hud->EnableScreenTouch();
        hud->UnblockInput();
    }
    return 1;
}

void CineFadeIn::Skip() {
    Scripts()->fadeRemaining = kNoFade;
    Scripts()->fadeAlpha = kNoFade;
    StoryManager::GetInstance()->ClearMissionFaded();
}

void CineFadeOut::Start() {
    // Touch and HUD go before the first fade step, so neither is in use while the screen darkens.
    CHudManager::GetInstance()->DisableScreenTouch();
    CHudManager::GetInstance()->HideHud();
}

int32_t CineFadeOut::Update(int32_t elapsedMs) {
    if (!StepFadeToBlack(elapsedMs, durationMs)) return 0;
    StoryManager::GetInstance()->SetMissionFaded();
    return 1;
}

void CineFadeOut::Skip() {
    // The same end values StepFadeToBlack leaves. The HUD calls of Start are repeated below, so
    // the result holds even if Start never ran.
    Scripts()->fadeAlpha = 255;
    Scripts()->fadeRemaining = kNoFade;
    StoryManager::GetInstance()->SetMissionFaded();
    CHudManager::GetInstance()->DisableScreenTouch();
    CHudManager::GetInstance()->HideHud();
}

// --- explosion -----------------------------------------------------------------------------------

void CineExplosion::Start() {
    LevelObject* target = owner->ResolveRole(object);
    if (!target) {
        if (!reported_) {
            reported_ = true;
            kzf::Println("CineExplosion: \"%s\" names no object; no explosion", object.c_str());
        }
        return;
    }
    ExplosionEffects::Spawn(kExplosionKind, target->GetPosition(), quarra::vector3d(1, 1, 1), true);
    SoundManager* sound = SoundManager::GetInstance();
    // The override covers this one sound and must be switched off again after it, or it would stay
    // on for later sounds.
    cine::SetSoundOverride(true);
    EmitterHandle handle;
    sound->playEx(&handle, "car_explode", nullptr, false, 0.0f);
    sound->resetEmitter(handle);
    cine::SetSoundOverride(false);
}

// Each command class of this group needs a line here to get its creator into the table.
void RegisterCinematicCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<CamDefault>(creators);
    RegisterScriptCommand<CamSet>(creators);
    RegisterScriptCommand<CamToggleSniperScope>(creators);
    RegisterScriptCommand<ControlsSetLock>(creators);
    RegisterScriptCommand<CineStart>(creators);
    RegisterScriptCommand<CineStop>(creators);
    RegisterScriptCommand<CinePlay>(creators);
    RegisterScriptCommand<CineEnd>(creators);
    RegisterScriptCommand<CineFadeIn>(creators);
    RegisterScriptCommand<CineFadeOut>(creators);
    RegisterScriptCommand<CineExplosion>(creators);
}
