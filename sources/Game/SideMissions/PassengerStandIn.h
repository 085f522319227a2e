#pragma once
// STAND-IN: the character's seat operations as the side missions' passengers meet them, until
// the character's vehicle sequence lands: seated at once in its seat index of a vehicle, getting
// out (here at once: off the seat and out of the vehicle), and its debugger page. Each call is
// recorded ("Character::enterVehicleAtOnce <name> <vehicle>", "Character::getOutOfVehicle <name>
// <a> <b>", "Character::createDebugPage <name>"). The character's own operations replace these.
#include <cstdint>

class Character;
class LevelObject;

// Seats the character in its seat index of the vehicle when the vehicle has that seat free;
// otherwise it stays where it is.
void CharacterEnterVehicleAtOnce(Character* character, LevelObject* vehicle, bool driverDoor);
void CharacterGetOutOfVehicle(Character* character, int32_t a, int32_t b);
void CharacterCreateDebugPage(Character* character);
