#pragma once
// STAND-IN: the vehicle and character code as the game-object manager meets it: a vehicle's
// seats and driver seat, the metatypes of its possible drivers, switching off a vehicle's body
// and a character's collisions, a character taking the driver seat and its state flags. A
// Vehicle's seats and driver metatypes and a Character's current vehicle, driver seat and state
// flags are the objects' own; every call that changes something is recorded ("Vehicle::Driver
// <vehicle> <npc|none>", "Vehicle::BodyOff <name>", "Character::CollisionsOff <name>",
// "Character::Seat <npc> <vehicle>", "Character::Flag <name> <hex>"). Also the character state
// that the ground contact reads (GroundStateTable). The character class replaces this file and
// its source.
#include "Game/World/LedgeGrab.h"

#include "quarra/core/Geometry.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class LevelObject;

// The stand-in state kept per object, looked up by the object (hashed: the contact listener
// looks some of it up for every touching contact of every step).
template <class T>
using ObjectTable = std::unordered_map<const LevelObject*, T>;

class CollisionMesh;

// What the ground contact reads of a character or a vehicle. A Character's gap exemption,
// platform, on-platform flag, vehicle, seated bit (vehicle flag bit 0), driving and world box are
// its own; the table keeps the rest for it (platform-excluding byte, driver flag, camera anchor)
// and everything of other objects.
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
    // Driving, and the driver flag that keeps a driver to the near edge of its lane.
    bool driving = false;
    bool driverFlag = false;
    // Characters in a vehicle: the point the cameras aim at, relative to the vehicle.
    quarra::vector3d anchor;
};

// The state of the characters and vehicles that have one (tests fill it).
ObjectTable<GroundOwnerState>& GroundStateTable();
// The object's entry, or null.
GroundOwnerState* FindGroundState(const LevelObject* object);

bool VehicleHasSeats(const LevelObject* vehicle);
void SetVehicleDriver(LevelObject* vehicle, LevelObject* npc);
// The metatypes of the characters that may drive the vehicle.
const std::vector<int32_t>& GetVehicleDriverMetaTypes(const LevelObject* vehicle);
void SwitchOffVehicleBody(LevelObject* vehicle);
void SwitchOffCharacterCollisions(LevelObject* character);
void TakeDriverSeat(LevelObject* npc, LevelObject* vehicle);
void SetCharacterStateFlag(LevelObject* character, uint32_t flag);

// STAND-IN: what the physics queries read of characters and vehicles and the reactions they
// start (knock-back, hit reaction, collision records, burning). Tests fill the
// table; each reaction is recorded ("Character::KnockBack <name> <x> <y> <z> <strength>",
// "Character::HitReaction <name>", "Vehicle::Collision <name>
// <ix> <iy> <nx> <ny> <kind> <other|none>", "Burning <name> <ms>"). What the listener keeps
// on a vehicle and its reactions are the Vehicle's own. A Character's faction, player link,
// threat (its target), armed state (its inventory's), reacting flag, debug flag (its cover debug
// switch), getting in or out (vehicle-state bit value 2), movement state, touching-world flag,
// under-water test, climb-allowed flag, animation playing and ledge grab are its own (the hit
// reaction sets its reacting flag, an animation set here plays on it); the table keeps the rest
// of a character's state (the climb exclusions and limit, the input angle, the behaviour flag,
// the in-game state's despawn, proximity-check and watched-group values; a Character's nearest
// enterable vehicle is its candidate vehicle).
struct ActorState {
    // Characters: the faction, the player link (the player it follows), the threat it hides
    // from, whether it is armed, reacting to a hit, in the debug view.
    int32_t faction = 0;
    LevelObject* playerLink = nullptr;
    LevelObject* threat = nullptr;
    bool armed = false;
    bool reacting = false;
    bool debug = false;
    // Characters: the vehicle-state byte (bit value 2 while getting in or out) and the
    // behaviour flag a driver's behaviour shows.
    uint8_t vehicleState = 0;
    bool behaviourFlag = false;
    // Climbing: the movement state (0 on foot, 1 and 6 airborne, 3 hanging), touching world
    // geometry, under water, climbing allowed and the states that keep a character off
    // vehicles, the player's input angle (radians), the animation playing and the ledge-grab
    // record (only a Character climbs or vaults).
    int32_t movementState = 0;
    bool touchingWorld = false;
    bool underWater = false;
    bool climbAllowed = true;
    bool climbExcluded = false;
    float inputAngle = 0.0f;
    int32_t animation = 0;
    LedgeGrab ledge;
    // What the in-game state's despawn check reads of characters: the busy query, the marker
    // byte and the flag byte (bit 0x10 marks it too), the ragdoll and ignored states.
    bool busy = false;
    uint8_t marker = 0;
    uint8_t flagByte = 0;
    bool ragdoll = false;
    bool ignored = false;
    // What the proximity pass reads of characters: the nearest enterable vehicle (the player's
    // is Player::proximityVehicle, a Character's its m_candidateVehicle), the device time of the
    // last check, the two lock flags, and whether its line of sight reaches the vehicles.
    LevelObject* proximityVehicle = nullptr;
    uint32_t lastProximityCheck = 0;
    bool lockFlags[2] = {false, false};
    bool canSee = true;
    // The two flags of the watched-object groups: member of a group, and the second group flag.
    bool watchedMember = false;
    bool watchedFlag = false;
};

ObjectTable<ActorState>& ActorStateTable();
// The object's entry, or null.
ActorState* FindActorState(const LevelObject* object);

// The game-wide switch that lets unarmed characters take cover from their threat (off at
// start).
extern bool gCoverFromThreat;

void CharacterKnockBack(LevelObject* character, const quarra::vector3d& direction, float strength);
// Sets the reacting flag.
void CharacterStartHitReaction(LevelObject* character);

void VehicleRegisterCollision(LevelObject* vehicle, const quarra::vector3d& impulse, const quarra::vector3d& normal,
                              int32_t otherKind, LevelObject* otherVehicle);
// Sets a vehicle's burning flag (Vehicle::setOnFire); recorded with the time.
void SetBurning(LevelObject* object, uint32_t timeMs);

// The contact listener's reactions, each recorded: "Character::HitByVehicle <c> <v>" (a Character is knocked down by a Vehicle or a train car), "Character::SpecialProp
// <c> <prop>".
void CharacterHitByVehicle(LevelObject* character, LevelObject* vehicle, const quarra::vector3d& velocity);
void CharacterTouchedBySpecialProp(LevelObject* character, LevelObject* prop, const quarra::vector3d& velocity);
// The ledge grab's animation: "Character::Animation <c> <id>" (the animation playing changes; a
// Character plays it at that speed).
void CharacterSetAnimation(LevelObject* character, int32_t animation, float speed);

// The vehicle a character sits in: the player's from the player state, another character's
// from its ground state; null on foot.
LevelObject* CurrentVehicleOf(const LevelObject* character);
// A Vehicle's collision mesh while it has a collision node, else null.
const CollisionMesh* VehicleCollisionMesh(const LevelObject* vehicle);
// A Vehicle's driver (its seat 0's occupant), else null.
LevelObject* VehicleDriverOf(const LevelObject* vehicle);
// A Vehicle's mass, else 0.
int32_t VehicleMassValue(const LevelObject* vehicle);
// Whether a Vehicle's ground may rise by the wide gap in one update.
bool VehicleWideGroundGap(const LevelObject* vehicle);
