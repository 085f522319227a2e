#pragma once
// STAND-IN: the control handlers' settings as the preferences meet them: the tilt-control
// calibration value. The control handlers themselves replace this file.
#include <cstdint>

struct ControlSettings {
    int32_t tiltCalibration = 0;
};

ControlSettings& GetControlSettings();

// STAND-IN for the control manager's frame: its state machine advances (recorded
// "CControlManager::Update"), and the on-foot controls of the desktop's keyboard and mouse
// (FootControls.h) steer the current player while it is not seated; the Return key presses the
// HUD's side-mission button.
void UpdateControlManager();

// STAND-IN for the control manager's lock and handlers: whether the player's controls are
// locked (melee is refused while they are), and control handed back to the default handler
// (recorded "CControlManager::SwitchToDefault").
bool IsControlLocked();
void SetControlLocked(bool locked);
void SwitchControlToDefault();
