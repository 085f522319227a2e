#pragma once
// STAND-IN: the vehicle and character code as the game-object manager meets it: a vehicle's
// seats and driver seat, the metatypes of its possible drivers, switching off a vehicle's body,
// a train car's body and a character's collisions, a character taking the driver seat and its
// state flags. Vehicles have seats and driver metatypes when a test gives them; every call that
// changes something is recorded ("Vehicle::Driver <vehicle> <npc|none>", "Vehicle::BodyOff
// <name>", "Train::BodyOff <name>", "Character::CollisionsOff <name>", "Character::Seat <npc>
// <vehicle>", "Character::Flag <name> <hex>"). The vehicle and character classes replace this
// file and its source.
#include <cstdint>
#include <map>
#include <vector>

class LevelObject;

struct VehicleSeats {
    LevelObject* driver = nullptr;
    std::vector<int32_t> driverMetaTypes;
};

// The seats of the vehicles that have them (tests fill it).
std::map<const LevelObject*, VehicleSeats>& VehicleSeatTable();

bool VehicleHasSeats(const LevelObject* vehicle);
void SetVehicleDriver(LevelObject* vehicle, LevelObject* npc);
// The metatypes of the characters that may drive the vehicle.
const std::vector<int32_t>& GetVehicleDriverMetaTypes(const LevelObject* vehicle);
void SwitchOffVehicleBody(LevelObject* vehicle);
void SwitchOffTrainCarBody(LevelObject* car);
void SwitchOffCharacterCollisions(LevelObject* character);
void TakeDriverSeat(LevelObject* npc, LevelObject* vehicle);
void SetCharacterStateFlag(LevelObject* character, uint32_t flag);
