/*
 * Framework events of one type are scaled, stored and turned into angles before the tilt event
 * goes out, so a listener reading the handler finds values that match the event. Update only
 * copies the latest reading aside. The inverted variant enters the same path with negated input.
 */
#include "Core/AccelerometerHandler.h"

#include "Core/EventDispatcher.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Platform/GameDelegate.h"

#include "kzf/event/Event.h"

#include <cmath>
#include <numbers>

namespace {

// The angle of (num, den) in double precision; with den within 0.001 of zero, a quarter turn
// with the sign the angle had before.
float tiltAngle(float num, float den, float previous) {
    constexpr double kQuarter = std::numbers::pi / 2.0;
    // The sign of num plays no part here: num -5 with a previous angle of 0.3 still gives +pi/2. A
    // previous angle of exactly 0 gives -pi/2.
    if (std::fabs(double(den)) < 0.001) return float(previous > 0.0f ? kQuarter : -kQuarter);
    return float(std::atan2(double(num), double(den)));
}

} // namespace

AccelerometerHandler::AccelerometerHandler(kzf::InputManager* owner) : owner_(owner) {
    ComputeAngles();
}

void AccelerometerHandler::Update(double) {
    frameX_ = x_;
    frameY_ = y_;
    frameZ_ = z_;
}

void AccelerometerHandler::OnFrameworkEvent(const kzf::Event& event) {
    if (event.type != kzf::IET_GAMEPAD_SENSOR_ACCELEROMETER_CHANGED) return;
    // The cast relies on the type check above.
    const auto& sensor = static_cast<const kzf::SensorEvent&>(event);
    OnAcceleration(sensor.values[0], sensor.values[1], sensor.values[2]);
}

void AccelerometerHandler::ComputeAngles() {
    previousA_ = angleA_;
    angleA_ = tiltAngle(y_, x_, previousA_);
    previousB_ = angleB_;
    angleB_ = tiltAngle(z_, y_, previousB_);
    previousC_ = angleC_;
    angleC_ = tiltAngle(x_, z_, previousC_);
}

void AccelerometerHandler::OnAcceleration(float x, float y, float z) {
    const float sensitivity = NativeMenuMgr::GetInstance()->tiltSensitivity;
    x_ = x * sensitivity;
    y_ = y * sensitivity;
    z_ = z * sensitivity;
    ComputeAngles();
    TiltGameEvent event(x_, y_, z_);
    GetEventDispatcher()->Dispatch(&event);
}

void InvertedAccelerometerHandler::OnAcceleration(float x, float y, float z) {
    // The explicit class name selects the base version; an unqualified call would come back here
    // without end.
    AccelerometerHandler::OnAcceleration(-x, -y, -z);
}

MotionSensorListener::~MotionSensorListener() {
    DisableGameViewGyroscope();
}

void MotionSensorListener::Update(double) {
    values_[0] = values_[1] = values_[2] = 0;
}
