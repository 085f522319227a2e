#pragma once
// What the character's steps of getting into and out of a vehicle share with their callers: the
// per-door variant of each step, the vehicles some steps treat apart, and the interaction codes
// of "ActorInteractWithVehicle" as the steps they run.
#include <cstdint>

class Character;
class Vehicle;

// The steps that play a door variant.
enum class VehicleDoorStep : int32_t {
    kEnter,
    kExit,
    kEject,
    kCloseDoorFromInside,
    kOpenDoor,
    kCloseDoor,
    kThrownOut,
    kThrowDriverOut,
    kPushedOut,
    kPushOut,
};

// The logical animation of the step at the door: doors 0 and 2 on the left, 1 and 3 on the
// right; any other door (negative ones too) has none, -1.
int32_t VehicleDoorVariant(VehicleDoorStep step, int32_t door);

// Riders sit on these and keep their armour parts on (vehicle kind 5, id 5, id 408).
bool IsMotorbikeLike(const Vehicle* vehicle);
// The vehicles of kind 5 stand on two wheels; none of them has a stand a rider lands on.
bool IsTwoWheeler(const Vehicle* vehicle);

// "ActorInteractWithVehicle": codes 12 to 27 run their steps on the character (the door is the
// character's m_doorIndex where a step takes one); any other code does nothing.
void InteractWithVehicle(Character* character, Vehicle* vehicle, int32_t code);
