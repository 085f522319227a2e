// What the contact listener and the physics queries tell a vehicle.
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "Core/StandInCalls.h"

#include <cstdio>

void Vehicle::OnCollisionImpulse(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    RecordStandInCall("Vehicle::Impulse " + name + " " + text);
}

void Vehicle::OnHitStatic() {
    RecordStandInCall("Vehicle::HitStatic " + name);
}
