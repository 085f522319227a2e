// STAND-IN: see the header.
#include "Game/HUD/HudControls.h"

#include "Core/StandInCalls.h"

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
}

void HudControls::Reset() {
    *this = HudControls();
}
