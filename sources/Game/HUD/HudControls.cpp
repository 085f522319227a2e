// STAND-IN: see the header.
#include "Game/HUD/HudControls.h"

#include "Core/StandInCalls.h"
#include "Game/HUD/HudCarousel.h"
#include "Game/HUD/HudManager.h"

#include <string>

HudControls* HudControls::GetInstance() {
    static HudControls controls;
    return &controls;
}

void HudControls::HideActionButton(bool timed, uint32_t now) {
    actionShown = false;
    actionTimed = timed;
    actionHiddenAt = now;
}

void HudControls::UpdateActionButton(uint32_t now) {
    if (actionShown || !actionTimed) return;
    if (now - actionHiddenAt < kActionReshowMs) return;
    actionShown = true;
    actionTimed = false;
}

void HudControls::ShowWeapon(int32_t kind) {
    shownWeapon = kind;
    RecordStandInCall("HudControls::ShowWeapon " + std::to_string(kind));
    // The weapon selector shows the weapon taken in hand.
    if (auto* selector = dynamic_cast<HudWeaponSelector*>(CHudManager::GetInstance()->weaponSelector)) selector->SetWeapon(kind);
}

void HudControls::Reset() {
    *this = HudControls();
}
