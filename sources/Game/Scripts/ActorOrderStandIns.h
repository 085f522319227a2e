#pragma once
// What the Actor commands share: the character an actor reference names (with the log line of a
// reference that names nothing or no character), and, as STAND-INs, the character operations of
// driving and getting in and out that the character does not have yet: the fleeing byte, the
// driver hint and the expected vehicle it does not keep, whether it is busy with a vehicle, the
// door it takes, the orders to get in and out and the seat taken or left at once. Each changing
// call is recorded ("Character::setFleeing <name> <0|1>",
// "Character::takeSeat <name> <door> <vehicle|none>", "Character::orderEnterVehicle <name>
// <close> <vehicle> <driver door>", "Character::getOutOfVehicle <name> <close> <jump>",
// "Character::enterVehicleAtOnce <name> <vehicle> <driver door>",
// "Character::leaveVehicleAtOnce <name>"). The entry and exit sequences themselves are the
// character's own virtual steps (openVehicleDoor ... onLeftVehicle); each function here goes
// when the character's operation of the same name lands.
#include <cstdint>

class Character;
class LevelObject;
class Script;
class Vehicle;
struct ScriptText;
class ScriptCommand;

struct ActorOrderState {
    // Written by setFleeing; a fleeing driver told to stop for an object leaves its vehicle.
    bool fleeing = false;
    // Set for a non-player character ordered in by the driver's door.
    bool driverHint = false;
    // The vehicle a non-player character was last ordered into.
    LevelObject* expectedVehicle = nullptr;
};

namespace actororders {

// The character flag a turret sets (the character's flag word, bit 26).
constexpr uint32_t kStateOnTurret = 1u << 26;

// The object a reference of the command names, or null (logged: the command does nothing).
LevelObject* Resolve(const ScriptCommand& command, const ScriptText& reference);
// The character a reference of the command names, or null for a reference that names nothing or
// an object that is no character (logged).
Character* ResolveActor(const ScriptCommand& command, const ScriptText& reference);
// The vehicle a reference of the command names, or null for a reference that names nothing or
// an object that is no vehicle (logged).
Vehicle* ResolveVehicle(const ScriptCommand& command, const ScriptText& reference);
// Binds what the reference names as the script's Subject (none when it names nothing) and
// returns it as a character; an object that is no character is logged as ResolveActor does.
Character* BindActorAsSubject(const ScriptCommand& command, const ScriptText& reference);
// The script's Subject as a character, or null (logged when the subject is set but no character).
Character* SubjectActor(const ScriptCommand& command);

// The character's state, made when missing (it goes when the character leaves the world); every
// state forgotten (tests, a new level).
ActorOrderState& State(const Character* character);
void ForgetAll();

void setFleeing(Character* character, bool flee);
bool isFleeing(const Character* character);
// Busy with a vehicle: in the entry or exit sequence, or still moving from it.
bool isBusyWithVehicle(const Character* character);
// The seat behind the vehicle's door; -1 for a door the vehicle does not have.
int32_t seatOfDoor(const Vehicle* vehicle, int32_t door);
// Records the chosen door; with a vehicle it also reserves that door for the character.
void takeSeat(Character* character, int32_t door, Vehicle* vehicle);
// The order to get in: the vehicle becomes the assigned one, the character wants to enter and is
// handed the request (the walk to the door and the entry are the character's).
void orderEnterVehicle(Character* character, bool closeDoor, Vehicle* vehicle, bool driverDoor);
// Nothing without may-get-out; otherwise the exit request goes to the character.
void getOutOfVehicle(Character* character, bool closeDoor, bool jump);
// Seats the character at once in its seat index of the vehicle.
void enterVehicleAtOnce(Character* character, Vehicle* vehicle, bool driverDoor);
// Out of its vehicle at once: the seat freed, InVehicle and MoveDrive cleared (the engine stopped
// when it drove), the doors closed.
void leaveVehicleAtOnce(Character* character);
// Placed at the object at once, its destination dropped.
void moveTo(Character* character, LevelObject* object);

} // namespace actororders
