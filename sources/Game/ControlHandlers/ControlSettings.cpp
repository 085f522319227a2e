// STAND-IN for the control handlers' settings: see the header.
#include "Game/ControlHandlers/ControlSettings.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/ControlHandlers/FootControls.h"
#include "Game/ControlHandlers/VehicleControls.h"
#include "Game/HUD/HudManager.h"
#include "Game/Varkon/Player.h"

#include "kzf/input/InputDevice.h"
#include "kzf/input/InputManager.h"

ControlSettings& GetControlSettings() {
    static ControlSettings settings;
    return settings;
}

void UpdateControlManager() {
    RecordStandInCall("CControlManager::Update");
    // On foot the desktop's keyboard and mouse steer the current player; seated its vehicle key
    // gets it out.
    Player* player = Player::GetCurrent();
    Application* app = Application::GetInstance();
    if (!app) return;
    kzf::InputManager& input = app->GetInputManager();
    // The HUD's side-mission button has no touch on a desktop: Return presses it.
    if (const kzf::InputDevice* keyboard = input.GetKeyboard();
        keyboard && kzf::ButtonState::WasPressed(keyboard->GetButton(kzf::kKeyReturn)))
        CHudManager::GetInstance()->PressSideMissionButton();
    if (!player) return;
    // The handlers' layout switch: the driving layout in a vehicle, the on-foot one out of it.
    CHudManager* hud = CHudManager::GetInstance();
    if (player->isSeated() != hud->IsDrivingLayoutActive()) {
        if (player->isSeated()) hud->UseDrivingLayout();
        else hud->UseOnFootLayout();
    }
    VehicleControls::GetInstance()->Update(player, input.GetKeyboard(), float(app->GetFrameTime()) * 0.001f);
    FootControls::GetInstance()->Update(player, input.GetKeyboard(), input.GetMouse());
}

namespace {
bool g_controlLocked = false;
} // namespace

bool IsControlLocked() {
    return g_controlLocked;
}

void SetControlLocked(bool locked) {
    g_controlLocked = locked;
}

void SwitchControlToDefault() {
    RecordStandInCall("CControlManager::SwitchToDefault");
}
