// STAND-IN for the control handlers' settings: see the header.
#include "Game/ControlHandlers/ControlSettings.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/ControlHandlers/FootControls.h"
#include "Game/Varkon/Player.h"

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
    if (!player || !app) return;
    kzf::InputManager& input = app->GetInputManager();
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
