#pragma once
// The keyboard's control modes: "Default" always listens; at most one other mode ("Targeting",
// "Bike", "Driving", "Melee", "Jetpacking") is current and hears the keys first. F1 to F5
// (keys 41 to 45) toggle modes 1 to 5 (keys 46 to 51 would select modes that do not exist),
// key 53 is the current mode's action. The vehicle handlers toggle "Driving" and "Jetpacking"
// themselves when they take and give up the controls. Keys are the framework's key indices;
// an event is code 204 while the key is down (every frame it stays down) and 205 when it comes
// up. One process-wide object; game thread only.
#include <cstdint>
#include <memory>
#include <vector>

namespace quarra {
class IVideoDriver;
}
class Vehicle;

struct KeyEvent {
    static constexpr uint16_t kPressed = 204;
    static constexpr uint16_t kReleased = 205;
    uint16_t code = kPressed;
    int32_t key = 0;
};

class ControlMode {
public:
    explicit ControlMode(const char* name) : name(name) {}
    virtual ~ControlMode() = default;
    virtual void Enter() { active = 1; }
    virtual void Leave() { active = 0; }
    virtual void Action() {}
    virtual void HandleEvent(const KeyEvent&) {}
    virtual void Draw3D(quarra::IVideoDriver*) {}
    virtual void Draw2D(quarra::IVideoDriver*) {}
    uint8_t active = 0;
    const char* name;
};

class DefaultControlMode : public ControlMode {
public:
    DefaultControlMode() : ControlMode("Default") {}
    void HandleEvent(const KeyEvent& event) override;
    // The four-way pad's keys held (A, D, S, W).
    bool held[4] = {};
    // The zoom of keys 66 to 69 while aiming (degrees).
    static float zoom;
    static constexpr float kKeyboardPanSpeed = 8.0f;
    static constexpr float kDebugMove = 10.0f;
};

class TargetingControlMode : public ControlMode {
public:
    TargetingControlMode() : ControlMode("Targeting") {}
    void HandleEvent(const KeyEvent& event) override;
    float aimX = 0.0f, aimY = 0.0f;
    uint8_t overlay = 0;
};

class BikeControlMode : public ControlMode {
public:
    BikeControlMode() : ControlMode("Bike") {}
    void HandleEvent(const KeyEvent& event) override;
    int32_t targetIndex = -1;
    float lean = 0.0f;
};

// The Driving and the Jetpacking modes: they act on the vehicle stored when they were entered.
class VehicleControlMode : public ControlMode {
public:
    explicit VehicleControlMode(const char* name, bool jetpack) : ControlMode(name), jetpack_(jetpack) {}
    void Enter() override;
    void Leave() override;
    void HandleEvent(const KeyEvent& event) override;
    Vehicle* vehicle = nullptr;
    int32_t selector = -1;
    float morphWeight1 = 0.0f, morphWeight2 = 0.0f;
    // The jetpack's direction keys held (10, 13, 28, 32) and the stick magnitude they pass.
    bool held[4] = {};
    static float jetpackMagnitude;
    // The direction a pressed jetpack key passes (radians), with the keys of the other axis held.
    static float JetpackDirection(int32_t key, const bool held[4]);

private:
    // One of the vehicle's four control inputs (0 throttle, 1 the second axis, 2 steering of
    // flying vehicles, 3 their fourth axis), as the driver's operations.
    void SetInput(int32_t index, float value);
    bool HandleCommon(const KeyEvent& event);
    void HandleDriving(const KeyEvent& event);
    void HandleJetpack(const KeyEvent& event);
    bool jetpack_;
};

class MeleeControlMode : public ControlMode {
public:
    MeleeControlMode() : ControlMode("Melee") {}
    void HandleEvent(const KeyEvent& event) override;
    class LevelObject* lastSpawned = nullptr;
};

class ControlModes {
public:
    enum : int32_t { kDefault = 0, kTargeting = 1, kBike = 2, kDriving = 3, kMelee = 4, kJetpacking = 5 };
    static ControlModes* GetInstance();
    void Toggle(int32_t index);
    void Route(const KeyEvent& event);
    void Draw3D();
    void Draw2D();
    int32_t GetCurrent() const { return current; }
    ControlMode* GetMode(int32_t index) const;
    int32_t GetModeCount() const { return int32_t(modes.size()); }
    // Every mode left, none current, the modes' values as at construction (tests, a new game).
    void Reset();

    std::vector<std::unique_ptr<ControlMode>> modes;
    int32_t current = 0;

private:
    ControlModes();
};
