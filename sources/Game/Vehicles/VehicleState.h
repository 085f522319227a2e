#pragma once
// STAND-IN: the vehicle as the checkpoint race, the stunt jumps and the garage meet it: its AI
// flags word, target and race speed, whether it is airborne, the blocking state byte tested
// before a jump starts, its health, maximum health and repair price. Vehicles get a state on
// first use; tests set what the vehicle itself would decide. Every call that changes something
// is recorded ("Vehicle::setTargetSpeed <name> <speed> <forced>", "Vehicle::ResetSounds
// <name>"). For a Vehicle object the functions work on its own fields (drive flags, target and
// scripted speed, wheels, health, repair price) and operations; the table keeps only the
// blocking state byte, which no vehicle part names, and everything of other objects. Each
// function goes when its callers call the vehicle.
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
// The race's speed lock: the flag (bit 29 of a Vehicle's drive flags) and the speed it keeps.
void setRaceSpeedLock(LevelObject* vehicle, bool on);
void setRaceSpeed(LevelObject* vehicle, float speed);
uint32_t getAiFlags(const LevelObject* vehicle);
float getRaceSpeed(const LevelObject* vehicle);
// Health, maximum health and repair price.
int32_t getHealth(const LevelObject* vehicle);
int32_t getMaxHealth(const LevelObject* vehicle);
int32_t getRepairPrice(const LevelObject* vehicle);
bool isAirborne(const LevelObject* vehicle);
// Stops the engine's emitters and refreshes its sound.
void ResetSounds(LevelObject* vehicle);
// The physics operations of a frame: the pre-step with the step length in seconds
// ("Vehicle::PreStep <name> <s>": a vehicle's driving step), the post-step ("Vehicle::PostStep
// <name>": a vehicle's node placed from its body) and the update after all steps
// ("Vehicle::PostPhysics <name>": a vehicle's post-physics update).
void PhysicsPreStep(LevelObject* vehicle, float seconds);
void PhysicsPostStep(LevelObject* vehicle);
void PostPhysicsUpdate(LevelObject* vehicle);

} // namespace vehicle
