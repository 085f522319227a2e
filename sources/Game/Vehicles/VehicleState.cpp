// STAND-IN for the vehicle's race, jump and repair values: see the header.
#include "Game/Vehicles/VehicleState.h"

#include "Core/StandInCalls.h"
#include "Game/World/LevelObject.h"

#include <cstdio>
#include <string>
#include <map>

namespace {

std::map<const LevelObject*, VehicleStandInState>& states() {
    static std::map<const LevelObject*, VehicleStandInState> table;
    return table;
}

} // namespace

namespace vehicle {

VehicleStandInState& State(const LevelObject* v) {
    return states()[v];
}

void ForgetAll() {
    states().clear();
}

void setTargetSpeed(LevelObject* v, float speed, bool forced) {
    char text[64];
    std::snprintf(text, sizeof text, " %g %d", double(speed), int(forced));
    RecordStandInCall("Vehicle::setTargetSpeed " + (v ? v->name : std::string("none")) + text);
    State(v).targetSpeed = speed;
}

bool isAirborne(const LevelObject* v) {
    return State(v).airborne;
}

void ResetSounds(LevelObject* v) {
    RecordStandInCall("Vehicle::ResetSounds " + (v ? v->name : std::string("none")));
}

void PhysicsPreStep(LevelObject* v, float seconds) {
    RecordStandInCall("Vehicle::PreStep " + v->name + " " + std::to_string(seconds));
}

void PhysicsPostStep(LevelObject* v) {
    RecordStandInCall("Vehicle::PostStep " + v->name);
}

void PostPhysicsUpdate(LevelObject* v) {
    RecordStandInCall("Vehicle::PostPhysics " + v->name);
}

} // namespace vehicle
