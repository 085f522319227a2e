#pragma once
// STAND-IN: the vehicle as the checkpoint race, the stunt jumps and the garage meet it: its AI
// flags word, target and race speed, whether it is airborne, the blocking state byte tested
// before a jump starts, its health, maximum health and repair price. Vehicles get a state on
// first use; tests set what the vehicle itself would decide. Every call that changes something
// is recorded ("Vehicle::setTargetSpeed <name> <speed> <forced>", "Vehicle::ResetSounds
// <name>"). The vehicle classes replace this file and its source: each function becomes the
// vehicle's operation of the same name.
#include <cstdint>

class LevelObject;

struct VehicleStandInState {
    uint32_t aiFlags = 0;
    float targetSpeed = 0.0f;
    float raceSpeed = 0.0f;
    bool airborne = false;
    uint8_t blockingState = 0;
    int32_t health = 0;
    int32_t maxHealth = 0;
    int32_t repairPrice = 0;
};

namespace vehicle {

// The AI flag that the race clears and sets again around a new target speed.
inline constexpr uint32_t kAiFlagRaceSpeed = 1u << 29;

// The vehicle's state, made when missing.
VehicleStandInState& State(const LevelObject* vehicle);
// Every state forgotten (tests, and a new level).
void ForgetAll();

void setTargetSpeed(LevelObject* vehicle, float speed, bool forced);
bool isAirborne(const LevelObject* vehicle);
// Stops the engine's emitters and refreshes its sound.
void ResetSounds(LevelObject* vehicle);
// The physics operations of a frame: the pre-step with the step length in seconds
// ("Vehicle::PreStep <name> <s>"), the post-step ("Vehicle::PostStep <name>") and the update
// after all steps ("Vehicle::PostPhysics <name>").
void PhysicsPreStep(LevelObject* vehicle, float seconds);
void PhysicsPostStep(LevelObject* vehicle);
void PostPhysicsUpdate(LevelObject* vehicle);

} // namespace vehicle
