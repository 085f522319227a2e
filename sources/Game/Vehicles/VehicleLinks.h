#pragma once
// STAND-IN: the vehicle and character code as the game-object manager meets it: a vehicle's
// seats and driver seat, the metatypes of its possible drivers, switching off a vehicle's body,
// a train car's body and a character's collisions, a character taking the driver seat and its
// state flags. Vehicles have seats and driver metatypes when a test gives them; every call that
// changes something is recorded ("Vehicle::Driver <vehicle> <npc|none>", "Vehicle::BodyOff
// <name>", "Train::BodyOff <name>", "Character::CollisionsOff <name>", "Character::Seat <npc>
// <vehicle>", "Character::Flag <name> <hex>"). Also the character and vehicle state that the
// ground contact reads (GroundStateTable). The vehicle and character classes replace this file
// and its source.
#include "quarra/core/Geometry.h"

#include <cstdint>
#include <map>
#include <vector>

class CollisionMesh;
class LevelObject;

// What the ground contact reads of a character or a vehicle.
struct GroundOwnerState {
    // Characters: exempt from the ground gap; standing on platform (onPlatform set); the
    // current vehicle and its flag bits (bit 0: the character is inside it); the state byte
    // that keeps a character off platforms; the world box.
    bool gapExempt = false;
    LevelObject* platform = nullptr;
    bool onPlatform = false;
    LevelObject* vehicle = nullptr;
    uint32_t vehicleFlags = 0;
    uint8_t platformExcluding = 0;
    quarra::box3d box;
    // Vehicles: the wide ground gap and the collision mesh (null: none).
    bool wideGroundGap = false;
    const CollisionMesh* collisionMesh = nullptr;
    // A path owner's first occupant (its driver), and of a character: driving, and the driver
    // flag that keeps a driver to the near edge of its lane.
    LevelObject* firstOccupant = nullptr;
    bool driving = false;
    bool driverFlag = false;
    // Characters in a vehicle: the point the cameras aim at, relative to the vehicle.
    quarra::vector3d anchor;
};

// The state of the characters and vehicles that have one (tests fill it).
std::map<const LevelObject*, GroundOwnerState>& GroundStateTable();
// The object's entry, or null.
GroundOwnerState* FindGroundState(const LevelObject* object);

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
