/*
 * Runs the side mission offer as a menu state over the game. Enter pauses the scripts, hides the
 * HUD and shows the offer; Update waits for an answer and accepts or declines the job; Exit
 * resumes scripts and HUD. The answer travels through the popup fields of the shared
 * NativeMenuMgr, not through this state.
 */
#include "Game/SideMissions/GSSideMissionMenu.h"

#include "Core/PerformanceProfile.h"
#include "Core/TouchTracker.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/InGameTextLayout.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Game/World/LevelObject.h"
#include "IO/Audio/SoundManager.h"

namespace {
// Any other answer counts as a refusal.
constexpr int32_t kAnswerOk = 2;
} // namespace

const RttiRecord& GSSideMissionMenuRtti() {
    // Built once on the first call and kept, so its address stays valid for records that name it
    // as their parent.
    static const RttiRecord record{kRttiMagic, &StateBaseRtti(), "GSSideMissionMenu"};
    return record;
}

void GSSideMissionMenu::Enter(StateMachine&) {
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    // The blurred background is drawn from the post effects' target: only profiles with post
    // effects have one.
    if (const PerformanceProfile* profile = GetPerformanceProfile(); profile && profile->usePostEffects)
        menus->CaptureBlurredBackground();
    SetBlockingMenuOpen(true);
    if (TouchTracker* touches = GetTouchTracker()) touches->Reset();
    ScriptManager::GetInstance()->Pause();
    CHudManager::GetInstance()->HideHud();
    if (menus->inGameTextLayout && SideMissionManager::current)
        InGameTextLayout::GetInstance()->ShowOfferPopup(SideMissionManager::current->GetOfferText());
    vehicle = SideMissionPlayerVehicle();
    if (vehicle) vehicle->Reset();
}

void GSSideMissionMenu::Update(StateMachine& machine) {
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    if (menus->popupShown && !menus->popupAnswered) InGameTextLayout::GetInstance()->PollOfferPopupKeys();
    if (!menus->popupAnswered) return;
    SoundManager* sound = SoundManager::GetInstance();
    if (menus->popupAnswer == kAnswerOk) {
        sound->playEx("menu_ok", 1.0f, 1.0f, false);
        // After the pop only locals and static calls are used, no member of this state.
        machine.PopState();
        SideMissionManager::Accept();
    } else {
        sound->playEx("menu_back", 1.0f, 1.0f, false);
        SideMissionManager::StopSideMission(1);
        // The job never started, so the stop leaves everything as it is: the refusal gives the
        // GPS route back and lets the offer come again.
        SideMissionManager::Decline();
        machine.PopState();
    }
    // These fields outlive the menu; an answer left set would settle the next offer in its first
    // update.
    menus->popupAnswered = false;
    menus->popupAnswer = 0;
    menus->popupShown = false;
}

void GSSideMissionMenu::Exit(StateMachine&) {
    SetBlockingMenuOpen(false);
    CHudManager::GetInstance()->ShowHud();
    ScriptManager::GetInstance()->Resume();
}
