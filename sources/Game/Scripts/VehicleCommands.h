#pragma once
// The Vehicle commands of mission scripts: blow a vehicle up, switch the car radio, fix a
// vehicle's cruise speed, send a driver after the player, mark the mission vehicle, bounce a
// vehicle on its suspension, lock or unlock its doors. Each is done in the frame it starts in
// except VehicleDestroy, which explodes its vehicle in its first update. A vehicle or driver
// text that names nothing (or no vehicle) leaves the command without effect, with one log line.
#include "Game/Scripts/ScriptCommand.h"

// With the player seated and the HUD's radio selector not switched off: the radio on (and the
// radio-on flag set) or off. A rewind does the opposite under the same conditions.
class VehicleEnableRadio : public ScriptCommandOf<VehicleEnableRadioParams> {
public:
    explicit VehicleEnableRadio(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

// The vehicle becomes the Subject; the first update explodes it with the command's sound and
// effect, a skip explodes it silently and without an effect.
class VehicleDestroy : public ScriptCommandOf<VehicleDestroyParams> {
public:
    explicit VehicleDestroy(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void Skip() override;
};

// The cruise speed in km/h, kept under the speed lock against later unforced changes.
class VehicleSetSpeed : public ScriptCommandOf<VehicleSetSpeedParams> {
public:
    explicit VehicleSetSpeed(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The driver (seated at once when not in the world) turns on the player and drives recklessly.
// A rewind removes the driver from the world at once.
class VehicleChasePlayer : public ScriptCommandOf<VehicleChasePlayerParams> {
public:
    explicit VehicleChasePlayer(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

// The script manager's mission vehicle: the named one when lock is set, else none; a rewind
// leaves none.
class VehicleSetLock : public ScriptCommandOf<VehicleSetLockParams> {
public:
    explicit VehicleSetLock(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

// The front half of the wheels (index below count / 2) takes the front value, the rest the rear.
class VehicleBounce : public ScriptCommandOf<VehicleBounceParams> {
public:
    explicit VehicleBounce(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Nobody gets in while the doors are locked; a rewind unlocks them.
class VehicleLockDoors : public ScriptCommandOf<VehicleLockDoorsParams> {
public:
    explicit VehicleLockDoors(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

class VehicleUnlockDoors : public ScriptCommandOf<VehicleUnlockDoorsParams> {
public:
    explicit VehicleUnlockDoors(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

void RegisterVehicleCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
