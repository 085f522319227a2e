#pragma once
// The control handlers: one per way of moving. A handler, once entered, selects its camera kind
// and shows its HUD layout; once activated it listens for the HUD's input events (sticks,
// steering, pedals, buttons) and the tilt samples and turns them into calls on the player or its
// vehicle. The control manager owns them and switches between them. Every handler ignores input
// while the controls are locked (on foot and on the jetpack the player's mash mode still
// passes), while a cinematic plays, while the scripts block input and without a target; the
// pause button passes all of that but the lock. Game thread only.
#include "Core/EventDispatcher.h"

#include <cstdint>

class CControlManager;
class GameInputEvent;
class LevelObject;
class Player;
class Vehicle;

// The accelerometer's low-pass values and high-pass remainders.
struct TiltFilter {
    float lx = 0.0f, ly = 0.0f, lz = 0.0f;
    float hx = 0.0f, hy = 0.0f, hz = 0.0f;
    void Clear() { *this = TiltFilter(); }
    void Step(float x, float y, float z);
};

// The tilt throttle: 0 across the dead band [c - 4/9, c + 1/9] around the calibration
// c = calibrationDegrees / 90, rising linearly to -1 at c - 2/3 and +1 at c + 1/3.
float TiltThrottle(float x, int32_t calibrationDegrees);
// The device's pitch (radians) from a tilt sample of unit gravity.
float TiltPitch(float x, float y, float z);
// The screen orientation the tilt is read in (1 or 3; a desktop is 3). Inputs are negated in 1.
int32_t& ControlScreenOrientation();

class ControlHandler : public InputListener {
public:
    ~ControlHandler() override;
    int HandleEvent(GameEvent* event, EventDispatcher* dispatcher) override;
    // Switches the camera (blend < 0: no blend).
    virtual void Enter(float cameraBlendTime) = 0;
    virtual void Reset() {}
    virtual bool IsEntered() { return true; }
    virtual bool IsLeft() { return true; }
    // Shows the layout and listens.
    virtual void Activate();
    virtual void Deactivate();
    virtual void SetTarget(LevelObject* object) { target = object; }
    LevelObject* GetTarget() const { return target; }
    bool IsListening() const { return listening_; }
    virtual const char* Name() const = 0;

protected:
    ControlHandler(CControlManager& manager, const int32_t* types, int32_t typeCount);
    // An event that passed the gate.
    virtual void OnEvent(const GameEvent& event) = 0;
    // On foot and on the jetpack the player's mash mode passes the lock.
    virtual bool PassesLockInMashMode() const { return false; }
    virtual bool NeedsActiveTarget() const { return false; }
    bool PassesGate(const GameEvent& event) const;
    void Listen(bool on);
    // The player the handler acts for: its target when that is the current player, else the
    // current player.
    Player* GetPlayer() const;

    CControlManager& manager_;
    LevelObject* target = nullptr;

private:
    int32_t types_[5] = {};
    int32_t typeCount_ = 0;
    bool listening_ = false;
};

// The object as the player character (null for anything else).
Player* AsPlayer(LevelObject* object);

// The seat action that enters the vehicle the proximity pass offers; again while the player is
// still on the way to the door, the request is withdrawn. Once the entry's steps run (the door
// opening, the character hung at it) withdrawing would drop them half done and leave the
// character held at the door for good: the press waits for the seat.
void EnterNearestVehicle(Player* player);

// Buttons several handlers share; false when the id is not one of them.
bool HandleCommonButton(const GameInputEvent& event, Player* player);
// The pause button (released): unless a menu runs, sound paused, screen touch off, the pause
// sound and the in-game menu's script.
void PauseGame();

class OnFootControlHandler : public ControlHandler {
public:
    const char* Name() const override { return "on-foot"; }
    explicit OnFootControlHandler(CControlManager& manager);
    void Enter(float cameraBlendTime) override;
    void Reset() override;
    bool IsEntered() override;
    void Activate() override;

protected:
    void OnEvent(const GameEvent& event) override;
    bool PassesLockInMashMode() const override { return true; }
    void OnButton(const GameInputEvent& event, Player* player);
};

class DrivingControlHandler : public ControlHandler {
public:
    const char* Name() const override { return "driving"; }
    explicit DrivingControlHandler(CControlManager& manager);
    void Enter(float cameraBlendTime) override;
    void Reset() override;
    void Activate() override;
    void Deactivate() override;
    Vehicle* GetVehicle() const;
    TiltFilter filter;
    uint8_t flag = 0;

protected:
    DrivingControlHandler(CControlManager& manager, const int32_t* types, int32_t typeCount);
    void OnEvent(const GameEvent& event) override;
    bool NeedsActiveTarget() const override { return true; }
    // The tilt sample: steering, throttle and roll.
    void Tilt(float x, float y, float z);
    void OnButton(const GameInputEvent& event, Player* player);
};

class FlightControlHandler : public DrivingControlHandler {
public:
    const char* Name() const override { return "flight"; }
    explicit FlightControlHandler(CControlManager& manager);
    void Enter(float cameraBlendTime) override;
    void Activate() override;
    void Deactivate() override;
    int32_t savedSteeringMethod = 0;

protected:
    void OnEvent(const GameEvent& event) override;
    void FlightTilt(float pitch, float y, float z, bool roll);
};

class SniperControlHandler : public ControlHandler {
public:
    const char* Name() const override { return "sniper"; }
    explicit SniperControlHandler(CControlManager& manager);
    ~SniperControlHandler() override;
    void Enter(float cameraBlendTime) override;
    void Reset() override;
    bool IsEntered() override;
    void Activate() override;
    void Deactivate() override;
    // The scope's touch block (the scope camera ignores touches while it is set).
    bool touchBlock = false;

protected:
    void OnEvent(const GameEvent& event) override;
};

class JetpackControlHandler : public ControlHandler {
public:
    const char* Name() const override { return "jetpack"; }
    explicit JetpackControlHandler(CControlManager& manager);
    void Enter(float cameraBlendTime) override;
    void Reset() override;
    bool IsEntered() override;
    void Activate() override;
    void Deactivate() override;
    TiltFilter filter;
    uint8_t flag = 0;

protected:
    void OnEvent(const GameEvent& event) override;
    bool PassesLockInMashMode() const override { return true; }
};
