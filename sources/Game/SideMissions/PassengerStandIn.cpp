// STAND-IN for the character's seat operations: see the header.
#include "Game/SideMissions/PassengerStandIn.h"

#include "Core/StandInCalls.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Vehicle.h"

#include <string>

// A recorded call does not mean that the character was seated: the checks on the vehicle and the
// seat come after it.
void CharacterEnterVehicleAtOnce(Character* character, LevelObject* vehicle, bool driverDoor) {
    if (!character || !vehicle) return;
    RecordStandInCall("Character::enterVehicleAtOnce " + character->name + " " + vehicle->name + " " +
                      std::to_string(driverDoor));
    Vehicle* v = AsVehicle(vehicle);
    if (!v) return;
    VehicleSeat* seat = v->GetSeat(character->m_seat);
    // A character that already holds the seat passes; a seat held by someone else ends the call
    // with nothing changed.
    if (!seat || (seat->occupant && seat->occupant != character)) return;
    seat->occupant = character;
    character->setVehicle(v);
    character->m_stateFlags |= Character::kStateSeated;
}

void CharacterGetOutOfVehicle(Character* character, int32_t a, int32_t b) {
    if (!character) return;
    RecordStandInCall("Character::getOutOfVehicle " + character->name + " " + std::to_string(a) + " " +
                      std::to_string(b));
    // The vehicle must be read before setVehicle(nullptr) below, since both the seat to empty and
    // the place to stand come from it.
    if (Vehicle* v = character->getCurrentVehicle()) {
        v->removeOccupant(character);
        character->SetPosition(v->GetPosition());
    }
    character->setVehicle(nullptr);
    character->m_stateFlags &= ~uint32_t(Character::kStateSeated);
    // With the seat cleared, m_seat has to be set again before the next
    // CharacterEnterVehicleAtOnce.
    character->m_seat = -1;
}

void CharacterCreateDebugPage(Character* character) {
    if (character) RecordStandInCall("Character::createDebugPage " + character->name);
}
