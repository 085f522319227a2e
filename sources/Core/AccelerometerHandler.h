#pragma once
// The device's acceleration as the game's tilt input: the scaled reading, three tilt angles
// derived from it, and a tilt event (type 6) dispatched at once for each reading. The tilt
// control handlers listen to the event; they and a menu read the third angle directly.
// Game thread only: the framework hands acceleration events over at the start of a frame.
#include "Core/Updatable.h"

#include <cstdint>

namespace kzf {
class InputManager;
struct Event;
} // namespace kzf

class AccelerometerHandler : public Updatable {
public:
    // The readings start at 0 and the angles are computed once from them (all -pi/2).
    explicit AccelerometerHandler(kzf::InputManager* owner);
    ~AccelerometerHandler() override = default;

    void Update(double elapsedMs) override;
    // Framework event 212 goes to OnAcceleration with its x, y, z; other events are ignored.
    void OnFrameworkEvent(const kzf::Event& event);
    // Scales the reading by the menus' tilt sensitivity, stores it, derives the angles and
    // dispatches the tilt event.
    virtual void OnAcceleration(float x, float y, float z);

    float GetX() const { return x_; }
    float GetY() const { return y_; }
    float GetZ() const { return z_; }
    // Radians. An axis within 0.001 of zero gives +pi/2 or -pi/2 by the sign of the angle's
    // previous value.
    float GetAngleA() const { return angleA_; }
    float GetAngleB() const { return angleB_; }
    float GetAngleC() const { return angleC_; }
    kzf::InputManager* GetOwner() const { return owner_; }

private:
    void ComputeAngles();

    kzf::InputManager* owner_;
    float x_ = 0.0f, y_ = 0.0f, z_ = 0.0f;
    float angleA_ = 0.0f, angleB_ = 0.0f, angleC_ = 0.0f;
    float previousA_ = 0.0f, previousB_ = 0.0f, previousC_ = 0.0f;
    // The previous frame's values.
    float frameX_ = 0.0f, frameY_ = 0.0f, frameZ_ = 0.0f;
};

// The application's handler: the platform's axes point the other way.
class InvertedAccelerometerHandler : public AccelerometerHandler {
public:
    using AccelerometerHandler::AccelerometerHandler;
    void OnAcceleration(float x, float y, float z) override;
};

// Tied to the platform's gyroscope: clears its three values every frame and switches the
// gyroscope off when it goes.
class MotionSensorListener : public Updatable {
public:
    explicit MotionSensorListener(kzf::InputManager* owner) : owner_(owner) {}
    ~MotionSensorListener() override;

    void Update(double elapsedMs) override;
    kzf::InputManager* GetOwner() const { return owner_; }

private:
    kzf::InputManager* owner_;
    int32_t values_[3] = {};
};
