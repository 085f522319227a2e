// STAND-IN for the vehicle's race, jump and repair values: see the header.
#include "Game/Vehicles/VehicleState.h"

#include "Core/StandInCalls.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/LevelObject.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <map>

namespace {

std::map<const LevelObject*, VehicleStandInState>& states() {
    static std::map<const LevelObject*, VehicleStandInState> table;
    return table;
}

// The record's line of a call made for every vehicle in every physics step, built in one kept
// buffer: the same text the concatenation of the parts makes, without a string made per part.
void recordStepCall(const char* call, const std::string& name, const char* tail) {
    if (!StandInCallsRecorded()) return;
    thread_local std::string line;
    line.assign(call);
    line += name;
    if (tail) {
        line += ' ';
        line += tail;
    }
    RecordStandInCall(line);
}

// std::to_string's text of the step's length ("%f"), made again only when the length changes:
// every step of a run has the same.
const char* stepText(float seconds) {
    thread_local uint32_t bits = 0;
    thread_local bool made = false;
    thread_local char text[64];
    if (!made || std::bit_cast<uint32_t>(seconds) != bits) {
        std::snprintf(text, sizeof text, "%f", double(seconds));
        bits = std::bit_cast<uint32_t>(seconds);
        made = true;
    }
    return text;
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
    if (Vehicle* x = AsVehicle(v))
        x->setTargetSpeed(speed, forced);
    else
        State(v).targetSpeed = speed;
}

void setRaceSpeedLock(LevelObject* v, bool on) {
    if (Vehicle* x = AsVehicle(v)) {
        x->m_driveFlags = on ? x->m_driveFlags | Vehicle::kDriveSpeedLocked
                             : x->m_driveFlags & ~uint32_t(Vehicle::kDriveSpeedLocked);
        return;
    }
    uint32_t& flags = State(v).aiFlags;
    flags = on ? flags | kAiFlagRaceSpeed : flags & ~kAiFlagRaceSpeed;
}

void setRaceSpeed(LevelObject* v, float speed) {
    if (Vehicle* x = AsVehicle(v))
        x->m_scriptedSpeed = speed;
    else
        State(v).raceSpeed = speed;
}

uint32_t getAiFlags(const LevelObject* v) {
    if (const Vehicle* x = AsVehicle(v)) return x->m_driveFlags;
    return State(v).aiFlags;
}

float getRaceSpeed(const LevelObject* v) {
    if (const Vehicle* x = AsVehicle(v)) return x->m_scriptedSpeed;
    return State(v).raceSpeed;
}

int32_t getHealth(const LevelObject* v) {
    if (const Vehicle* x = AsVehicle(v)) return x->m_health;
    return State(v).health;
}

int32_t getMaxHealth(const LevelObject* v) {
    if (const Vehicle* x = AsVehicle(v)) return x->m_maxHealth;
    return State(v).maxHealth;
}

int32_t getRepairPrice(const LevelObject* v) {
    if (const Vehicle* x = AsVehicle(v)) return x->m_repairPrice;
    return State(v).repairPrice;
}

bool isAirborne(const LevelObject* v) {
    if (const Vehicle* x = AsVehicle(v)) return x->isAirborne();
    return State(v).airborne;
}

void ResetSounds(LevelObject* v) {
    RecordStandInCall("Vehicle::ResetSounds " + (v ? v->name : std::string("none")));
    if (Vehicle* x = AsVehicle(v)) x->StopSounds();
}

void PhysicsPreStep(LevelObject* v, float seconds) {
    recordStepCall("Vehicle::PreStep ", v->name, stepText(seconds));
    // The crush test marks the wheels anew in every step.
    if (Vehicle* x = AsVehicle(v)) {
        x->ResetContacts();
        x->Simulate(seconds);
    }
}

void PhysicsPostStep(LevelObject* v) {
    recordStepCall("Vehicle::PostStep ", v->name, nullptr);
    if (Vehicle* x = AsVehicle(v)) x->SyncTransform();
}

void PostPhysicsUpdate(LevelObject* v) {
    recordStepCall("Vehicle::PostPhysics ", v->name, nullptr);
    if (Vehicle* x = AsVehicle(v)) x->PostPhysicsUpdate();
}

} // namespace vehicle
