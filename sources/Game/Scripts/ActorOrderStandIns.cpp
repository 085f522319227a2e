#include "Game/Scripts/ActorOrderStandIns.h"

#include "Core/StandInCalls.h"
#include "Game/Scripts/CinematicServices.h"
#include "Game/Scripts/HeldObjectWatch.h"
#include "Game/Scripts/Script.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "kzf/console/Console.h"

#include <string>
#include <unordered_map>

namespace {

// The states by character; a character leaving the world (or deleted) takes its state along, and
// a vehicle leaving is no character's expected vehicle any more, so that a later object at the
// same address starts afresh.
class OrderStateTable : public HeldObjectWatch {
public:
    // The pointer is only compared and never followed, so the object may already be partly
    // destroyed. Every state is scanned, since any character may expect the leaving vehicle.
    void ForgetObject(const LevelObject* object) override {
        states.erase(object);
        for (auto& [character, state] : states)
            if (state.expectedVehicle == object) state.expectedVehicle = nullptr;
    }
    std::unordered_map<const LevelObject*, ActorOrderState> states;
};

// One table for the whole program, built on first use.
std::unordered_map<const LevelObject*, ActorOrderState>& OrderStates() {
    static OrderStateTable table;
    return table.states;
}

// Accepts null, so a call without a vehicle can still be recorded.
std::string NameOf(const LevelObject* object) {
    return object ? object->name : std::string("none");
}

// The leading space lets flags be appended straight to a record.
std::string Flag(bool on) {
    return on ? " 1" : " 0";
}

} // namespace

namespace actororders {

// A command without an owner counts as one whose text names nothing. The failure is logged here,
// so callers simply return on null.
LevelObject* Resolve(const ScriptCommand& command, const ScriptText& reference) {
    LevelObject* object = command.owner ? command.owner->ResolveRole(reference) : nullptr;
    if (!object)
        kzf::Println("%s: \"%s\" names no object; the command does nothing", command.GetName(), reference.c_str());
    return object;
}

Vehicle* ResolveVehicle(const ScriptCommand& command, const ScriptText& reference) {
    LevelObject* object = Resolve(command, reference);
    Vehicle* vehicle = AsVehicle(object);
    // Only an object of the wrong kind is logged here; a missing one was logged by Resolve, which
    // keeps it to one line per failure.
    if (object && !vehicle)
        kzf::Println("%s: \"%s\" names no vehicle; the command does nothing", command.GetName(), reference.c_str());
    return vehicle;
}

Character* ResolveActor(const ScriptCommand& command, const ScriptText& reference) {
    LevelObject* object = Resolve(command, reference);
    if (!object) return nullptr;
    Character* character = AsCharacter(object);
    if (!character)
        kzf::Println("%s: \"%s\" names no character; the command does nothing", command.GetName(), reference.c_str());
    return character;
}

// Unlike ResolveActor, this replaces the Subject whatever the text gives, even with null or an
// object that is no character. Later commands on the Subject then do nothing instead of acting on
// the previous actor.
Character* BindActorAsSubject(const ScriptCommand& command, const ScriptText& reference) {
    LevelObject* object = Resolve(command, reference);
    if (command.owner) command.owner->subject = object;
    Character* character = AsCharacter(object);
    if (object && !character)
        kzf::Println("%s: \"%s\" names no character; the command does nothing", command.GetName(), reference.c_str());
    return character;
}

Character* SubjectActor(const ScriptCommand& command) {
    LevelObject* subject = command.owner ? command.owner->subject : nullptr;
    Character* character = AsCharacter(subject);
    if (!character)
        kzf::Println("%s: the subject is %s; the command does nothing", command.GetName(),
                     subject ? "no character" : "not set");
    return character;
}

// Creates a default entry for a character not yet in the table, so plain queries such as isFleeing
// use find instead. The reference holds until that character is forgotten or ForgetAll runs.
ActorOrderState& State(const Character* character) {
    return OrderStates()[static_cast<const LevelObject*>(character)];
}

void ForgetAll() {
    OrderStates().clear();
}

// The wish is kept twice, in the table and as a state flag. isFleeing reads only the table, so a
// change made to the flag alone does not show there.
void setFleeing(Character* character, bool flee) {
    State(character).fleeing = flee;
    if (flee)
        character->m_stateFlags |= Character::kStateWantToFlee;
    else
        character->m_stateFlags &= ~uint32_t(Character::kStateWantToFlee);
    RecordStandInCall("Character::setFleeing " + NameOf(character) + Flag(flee));
}

bool isFleeing(const Character* character) {
    const auto found = OrderStates().find(static_cast<const LevelObject*>(character));
    return found != OrderStates().end() && found->second.fleeing;
}

bool isBusyWithVehicle(const Character* character) {
    return (character->m_stateFlags & (Character::kStateBlocked | Character::kStateMoving)) != 0 ||
           character->m_inSeatTransition;
}

// Returns -1 for no vehicle, a door out of range or a door no seat names. If seat 0 names door 0
// and seat 1 names door 1, door 1 gives 1; when two seats share a door, the lower seat wins.
int32_t seatOfDoor(const Vehicle* vehicle, int32_t door) {
    if (!vehicle || door < 0 || door >= vehicle->GetDoorCount()) return -1;
    // A door leads to the seat that names it.
    for (int32_t s = 0; s < vehicle->GetSeatCount(); ++s) {
        const VehicleSeat* seat = const_cast<Vehicle*>(vehicle)->GetSeat(s);
        if (seat->door0 == door || seat->door1 == door) return s;
    }
    return -1;
}

void takeSeat(Character* character, int32_t door, Vehicle* vehicle) {
    character->m_doorIndex = door;
    // The door index is stored even without a vehicle; only the reservation needs one.
    if (vehicle) vehicle->reserveDoor(character, door);
    RecordStandInCall("Character::takeSeat " + NameOf(character) + " " + std::to_string(door) + " " + NameOf(vehicle));
}

void orderEnterVehicle(Character* character, bool closeDoor, Vehicle* vehicle, bool driverDoor) {
    character::setAssignedVehicle(character, vehicle);
    RecordStandInCall("Character::orderEnterVehicle " + NameOf(character) + Flag(closeDoor) + " " + NameOf(vehicle) +
                      Flag(driverDoor));
    // The request sets the want itself: set before, the player's request would take it for a
    // second one and withdraw it.
    character->requestVehicleEntry(closeDoor, vehicle, driverDoor);
    if (!IsPlayer(character)) character->m_wantFlags |= Character::kWantEnterVehicle;
}

void getOutOfVehicle(Character* character, bool closeDoor, bool jump) {
    // A refused exit returns before the record, so only exits actually requested are recorded.
    if (!character->m_canGetOutOfVehicle) return;
    RecordStandInCall("Character::getOutOfVehicle " + NameOf(character) + Flag(closeDoor) + Flag(jump));
    character->requestVehicleExit(closeDoor, jump);
}

void enterVehicleAtOnce(Character* character, Vehicle* vehicle, bool driverDoor) {
    RecordStandInCall("Character::enterVehicleAtOnce " + NameOf(character) + " " + NameOf(vehicle) + Flag(driverDoor));
    if (!vehicle) return;
    // The seat is not chosen here: m_seat must already hold the wanted index when this is called.
    VehicleSeat* seat = vehicle->GetSeat(character->m_seat);
    // A seat the character already holds counts as free, so repeating the call does no harm.
    if (!seat || (seat->occupant && seat->occupant != character)) {
        kzf::Println("Character::enterVehicleAtOnce: %s has no free seat %d in %s", character->name.c_str(),
                     character->m_seat, vehicle->name.c_str());
        return;
    }
    // Taken out of the old vehicle first, or two vehicles would list the same occupant.
    if (Vehicle* before = character->m_currentVehicle; before && before != vehicle) before->removeOccupant(character);
    seat->occupant = character;
    character->setVehicle(vehicle);
    character->m_stateFlags |= Character::kStateSeated;
    // The character is now seated, so the wish to enter must not stay behind and start another
    // entry.
    character->m_wantFlags &= ~uint32_t(Character::kWantEnterVehicle);
    // Comes last, when seat, vehicle and flags already agree.
    character->putInVehicle(vehicle, driverDoor);
}

void leaveVehicleAtOnce(Character* character) {
    Vehicle* vehicle = character->m_currentVehicle;
    RecordStandInCall("Character::leaveVehicleAtOnce " + NameOf(character));
    if (!vehicle) return;
    // The character's own step first (it leaves from its seat, at its door); what a character
    // class without the step leaves behind is undone here.
    const bool drove = character->isSeated() && (character->m_stateFlags & Character::kStateWantToDrive);
    // The drive order is read above, before this step can clear it.
    character->leaveVehicleAtOnce();
    // A changed vehicle means the character's own step did the work, and the undoing below is
    // skipped.
    if (character->m_currentVehicle != vehicle) return;
    vehicle->removeOccupant(character);
    character->m_stateFlags &= ~uint32_t(Character::kStateSeated | Character::kStateWantToDrive);
    character->setVehicle(nullptr);
    // Only a driver's exit stops the engine; it keeps its state when a passenger leaves.
    if (drove) cine::VehicleStopEngine(vehicle);
    vehicle->closeAllDoors();
}

void moveTo(Character* character, LevelObject* object) {
    if (!object) return;
    character->MoveTo(object);
    // The old destination is dropped, so the character does not set off towards it from its new
    // place.
    character->setHasDestination(false);
}

} // namespace actororders
