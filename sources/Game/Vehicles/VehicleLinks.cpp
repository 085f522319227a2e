// STAND-IN for the vehicle and character code: see the header.
#include "Game/Vehicles/VehicleLinks.h"

#include "Core/StandInCalls.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/GameObject/Train.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/LevelObject.h"

#include "physics/Body.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Records a call made on every spawn or frame: the line is made in a buffer on the stack and
// recorded into kept storage, so that a population kept alive from warm pools allocates nothing.
[[gnu::format(printf, 1, 2)]] void RecordFormatted(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length of the whole text even when the buffer cut it: 300 characters
    // give n = 300, and the min brings that down to the 255 that line holds before its terminator.
    // A format error (negative n) or an empty text records nothing.
    if (n > 0) RecordStandInCall(std::string_view(line, std::min(size_t(n), sizeof line - 1)));
}

} // namespace

ObjectTable<GroundOwnerState>& GroundStateTable() {
    static ObjectTable<GroundOwnerState> table;
    return table;
}

GroundOwnerState* FindGroundState(const LevelObject* object) {
    // find adds no entry, where operator[] would make one for each object asked about. A rehash
    // does not move the map's nodes, so the pointer holds until the entry is erased.
    auto it = GroundStateTable().find(object);
    return it == GroundStateTable().end() ? nullptr : &it->second;
}

bool VehicleHasSeats(const LevelObject* vehicle) {
    const Vehicle* v = AsVehicle(vehicle);
    return v && v->GetSeatCount() > 0;
}

// Changes the seat's side alone; the character's own vehicle, seat and seated bit are set by
// TakeDriverSeat. Without a seat 0 nothing changes and no line is recorded.
void SetVehicleDriver(LevelObject* vehicle, LevelObject* npc) {
    Vehicle* v = AsVehicle(vehicle);
    VehicleSeat* seat = v ? v->GetSeat(0) : nullptr;
    if (!seat) return;
    seat->occupant = AsCharacter(npc);
    RecordFormatted("Vehicle::Driver %s %s", vehicle->name.c_str(), npc ? npc->name.c_str() : "none");
}

const std::vector<int32_t>& GetVehicleDriverMetaTypes(const LevelObject* vehicle) {
    // Backs the returned reference for objects that are not Vehicles; a plain local list would be
    // gone before the caller reads it.
    static const std::vector<int32_t> none;
    const Vehicle* v = AsVehicle(vehicle);
    return v ? v->m_driverMetaTypes : none;
}

void SwitchOffVehicleBody(LevelObject* vehicle) {
    // Recorded before the type is tested, so an object that is not a Vehicle leaves a line too.
    // The name is read unchecked: vehicle must not be null.
    RecordStandInCall("Vehicle::BodyOff " + vehicle->name);
    if (Vehicle* v = AsVehicle(vehicle)) v->deactivateBody();
}

void SwitchOffCharacterCollisions(LevelObject* character) {
    RecordStandInCall("Character::CollisionsOff " + character->name);
}

void TakeDriverSeat(LevelObject* npc, LevelObject* vehicle) {
    RecordFormatted("Character::Seat %s %s", npc->name.c_str(), vehicle->name.c_str());
    Character* c = AsCharacter(npc);
    Vehicle* v = AsVehicle(vehicle);
    // Tested before the first write, so that neither object is linked to a missing partner. The
    // line above has already read both names, so neither pointer may be null.
    if (!c || !v) return;
    c->setVehicle(v);
    c->m_seat = 0;
    c->m_stateFlags |= Character::kStateSeated;
    if (VehicleSeat* seat = v->GetSeat(0)) seat->occupant = c;
}

void SetCharacterStateFlag(LevelObject* character, uint32_t flag) {
    // Bits are only added: state flags 0x1 with flag 0x4 become 0x5, while the line shows just the
    // flag passed, "4".
    if (Character* c = AsCharacter(character)) c->m_stateFlags |= flag;
    RecordFormatted("Character::Flag %s %x", character->name.c_str(), unsigned(flag));
}

// --- the physics queries' reactions -------------------------------------------------------------

bool gCoverFromThreat = false;

ObjectTable<ActorState>& ActorStateTable() {
    static ObjectTable<ActorState> table;
    return table;
}

ActorState* FindActorState(const LevelObject* object) {
    auto it = ActorStateTable().find(object);
    return it == ActorStateTable().end() ? nullptr : &it->second;
}

namespace {

std::string Number(float v) {
    char text[32];
    // %g keeps six significant digits and drops trailing zeros: 2.5 gives "2.5" and 1 gives "1",
    // where std::to_string would give "1.000000".
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

} // namespace

void CharacterKnockBack(LevelObject* character, const quarra::vector3d& direction, float strength) {
    RecordStandInCall("Character::KnockBack " + character->name + " " + Number(direction.X) + " " +
                      Number(direction.Y) + " " + Number(direction.Z) + " " + Number(strength));
}

void CharacterStartHitReaction(LevelObject* character) {
    // A Character keeps the flag itself; for another object operator[] makes the table entry if
    // there is none, with ActorState's defaults in the other fields.
    if (Character* c = AsCharacter(character))
        c->m_reacting = true;
    else
        ActorStateTable()[character].reacting = true;
    RecordStandInCall("Character::HitReaction " + character->name);
}

void VehicleRegisterCollision(LevelObject* vehicle, const quarra::vector3d& impulse, const quarra::vector3d& normal,
                              int32_t otherKind, LevelObject* otherVehicle) {
    // Reached from the world step's contact reports every frame two vehicles touch: the line is
    // made in a buffer on the stack and recorded into kept storage, so that it allocates nothing.
    RecordFormatted("Vehicle::Collision %s %g %g %g %g %d %s", vehicle->name.c_str(), double(impulse.X),
                    double(impulse.Y), double(normal.X), double(normal.Y), int(otherKind),
                    otherVehicle ? otherVehicle->name.c_str() : "none");
    // The recorded line leaves out the Z parts; the Vehicle gets both vectors whole.
    if (Vehicle* v = AsVehicle(vehicle)) v->RecordContact(impulse, normal, otherKind, otherVehicle);
}

LevelObject* VehicleDriverOf(const LevelObject* vehicle) {
    const Vehicle* v = AsVehicle(vehicle);
    return v ? v->getOccupant(0) : nullptr;
}

int32_t VehicleMassValue(const LevelObject* vehicle) {
    const Vehicle* v = AsVehicle(vehicle);
    return v ? v->m_mass : 0;
}

bool VehicleWideGroundGap(const LevelObject* vehicle) {
    const Vehicle* v = AsVehicle(vehicle);
    return v && v->m_wideGroundGap;
}

void SetBurning(LevelObject* object, uint32_t timeMs) {
    Vehicle* v = AsVehicle(object);
    // Unlike SwitchOffVehicleBody, this leaves no line for an object that is not a Vehicle. The
    // time goes into the line alone; no duration is kept here.
    if (!v) return;
    v->setOnFire(true);
    RecordStandInCall("Burning " + object->name + " " + std::to_string(timeMs));
}

LevelObject* CurrentVehicleOf(const LevelObject* character) {
    if (!character) return nullptr;
    // A Character's answer is final even when it is null, so one on foot never falls through to
    // the player state or the table. The player object is asked about next, and only then the
    // table.
    if (const Character* c = AsCharacter(character)) return c->m_currentVehicle;
    if (character == GetPlayerObject()) return GetPlayerState().currentVehicle;
    const GroundOwnerState* state = FindGroundState(character);
    return state ? state->vehicle : nullptr;
}

const CollisionMesh* VehicleCollisionMesh(const LevelObject* vehicle) {
    const Vehicle* v = AsVehicle(vehicle);
    // The condition is the whole of "v and its node", as && binds before ?:. The mesh is a member
    // of the vehicle, so the pointer must not outlive it.
    return v && v->m_collisionNode ? &v->m_collisionMesh : nullptr;
}

namespace {

std::string nameOf(const LevelObject* object) {
    return object ? object->name : std::string("none");
}

} // namespace

void CharacterHitByVehicle(LevelObject* character, LevelObject* vehicle, const quarra::vector3d& velocity) {
    RecordStandInCall("Character::HitByVehicle " + nameOf(character) + " " + nameOf(vehicle));
    Character* c = AsCharacter(character);
    if (!c || !vehicle) return;
    // The type record has to be tested before the static_cast, which checks nothing itself. A
    // train car is passed on as a plain LevelObject, and an object of neither type leaves only the
    // recorded line.
    if (IsOfType(vehicle->GetTypeRecord(), &Vehicle::kTypeRecord)) {
        c->onHitByVehicle(static_cast<Vehicle*>(vehicle), velocity);
    } else if (IsOfType(vehicle->GetTypeRecord(), &TrainCar::kTypeRecord)) {
        c->onHitByTrain(vehicle, velocity);
    }
}

void CharacterTouchedBySpecialProp(LevelObject* character, LevelObject* prop, const quarra::vector3d&) {
    RecordStandInCall("Character::SpecialProp " + nameOf(character) + " " + nameOf(prop));
}

void CharacterSetAnimation(LevelObject* character, int32_t animation, float speed) {
    // Only a Character uses the speed; for other objects the id alone is stored, and the line
    // leaves the speed out as well.
    if (Character* c = AsCharacter(character))
        c->setAnimation(animation, speed, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
    else
        ActorStateTable()[character].animation = animation;
    RecordStandInCall("Character::Animation " + nameOf(character) + " " + std::to_string(animation));
}
