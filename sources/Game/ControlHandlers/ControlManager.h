#pragma once
// STAND-IN: the control manager as the player meets it: its lock flag, the return to the default
// control handler, the reset of the inputs and the HUD control mode (0 default, 1 and 2 the two
// menu modes, 3 and 4 the two aiming modes). Changes are recorded ("CControlManager::<call>").
// The control manager replaces this file and its source.
#include <cstdint>

class CControlManager {
public:
    static CControlManager* GetInstance();

    // With transition the handler change runs the leave-enter transition of the aiming modes.
    void SwitchToDefault(bool transition);
    // The handler of the vehicle the player sits in takes the controls (recorded
    // "CControlManager::SwitchToVehicle"); the default handler takes them back.
    void SwitchToVehicle();
    bool vehicleHandler = false;
    void ResetInputs();
    bool IsLocked() const { return locked; }
    void SetLocked(bool on) { locked = on; }
    // Whether a handler change is under way (set while its transition runs).
    bool IsSwitching() const { return switching; }
    bool switching = false;
    // The player's controls locked and unlocked by the scripts (recorded "CControlManager::Lock",
    // "CControlManager::Unlock").
    void Lock();
    void Unlock();
    // The HUD's control mode.
    int32_t mode = 0;
    // The player aims: the HUD is in one of its two aiming modes (the sniper scope).
    bool InAimingMode() const { return mode == 3 || mode == 4; }
    bool locked = false;
    // The stick's lock on foot, which the control modes read: held by the player's frame while
    // it walks, floating while it drives, is in cover or takes the scripts' inputs.
    bool stickLocked = false;

    void Reset();
};
