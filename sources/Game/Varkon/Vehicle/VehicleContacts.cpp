// What the contact listener and the physics queries tell a vehicle.
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "Core/StandInCalls.h"

#include <cstdio>
#include <string>

namespace {

std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

} // namespace

void Vehicle::OnCollisionImpulse(float value) {
    RecordStandInCall("Vehicle::Impulse " + name + " " + number(value));
}

void Vehicle::OnHitStatic() {
    RecordStandInCall("Vehicle::HitStatic " + name);
}

void Vehicle::OnPlayerTouch() {
    m_playerContactHandled = true;
    RecordStandInCall("Vehicle::PlayerTouch " + name);
}

void Vehicle::OnTouch(int32_t kind, LevelObject* other) {
    // Told every step of a touch: kept, not recorded.
    ++m_touchCount;
    m_touchKind = kind;
    m_touchOther = other;
}

void Vehicle::OnHandImpulse(float impulse) {
    RecordStandInCall("Vehicle::HandImpulse " + name + " " + number(impulse));
}

void Vehicle::OnPushEnd(Vehicle* pushed) {
    RecordStandInCall("Vehicle::PushEnd " + name + " " + pushed->name);
}
