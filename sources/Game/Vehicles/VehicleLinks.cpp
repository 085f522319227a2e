// STAND-IN for the vehicle and character code: see the header.
#include "Game/Vehicles/VehicleLinks.h"

#include "Core/StandInCalls.h"
#include "Game/World/LevelObject.h"

#include <cstdio>

std::map<const LevelObject*, VehicleSeats>& VehicleSeatTable() {
    static std::map<const LevelObject*, VehicleSeats> table;
    return table;
}

std::map<const LevelObject*, GroundOwnerState>& GroundStateTable() {
    static std::map<const LevelObject*, GroundOwnerState> table;
    return table;
}

GroundOwnerState* FindGroundState(const LevelObject* object) {
    auto it = GroundStateTable().find(object);
    return it == GroundStateTable().end() ? nullptr : &it->second;
}

bool VehicleHasSeats(const LevelObject* vehicle) {
    return VehicleSeatTable().count(vehicle) != 0;
}

void SetVehicleDriver(LevelObject* vehicle, LevelObject* npc) {
    auto it = VehicleSeatTable().find(vehicle);
    if (it == VehicleSeatTable().end()) return;
    it->second.driver = npc;
    RecordStandInCall("Vehicle::Driver " + vehicle->name + " " + (npc ? npc->name : std::string("none")));
}

const std::vector<int32_t>& GetVehicleDriverMetaTypes(const LevelObject* vehicle) {
    static const std::vector<int32_t> none;
    auto it = VehicleSeatTable().find(vehicle);
    return it == VehicleSeatTable().end() ? none : it->second.driverMetaTypes;
}

void SwitchOffVehicleBody(LevelObject* vehicle) {
    RecordStandInCall("Vehicle::BodyOff " + vehicle->name);
}

void SwitchOffTrainCarBody(LevelObject* car) {
    RecordStandInCall("Train::BodyOff " + car->name);
}

void SwitchOffCharacterCollisions(LevelObject* character) {
    RecordStandInCall("Character::CollisionsOff " + character->name);
}

void TakeDriverSeat(LevelObject* npc, LevelObject* vehicle) {
    RecordStandInCall("Character::Seat " + npc->name + " " + vehicle->name);
}

void SetCharacterStateFlag(LevelObject* character, uint32_t flag) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", flag);
    RecordStandInCall("Character::Flag " + character->name + " " + hex);
}
