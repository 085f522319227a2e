// STAND-IN for the character's path following, race values and animations: see the header.
#include "Game/Varkon/CharacterState.h"

#include "Core/StandInCalls.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicQueries.h"
#include "Game/World/Path.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace {

// Answers questions and takes orders about path, targets, vehicle and animation for any level
// object. An object that is a Character is served mostly from its own members; for others the
// values live in this table, keyed by the object's address. Many of the orders also record a line
// of text before they act, whichever kind the object is. State creates an entry on first use,
// FindState only looks, and ForgetAll empties the table.
std::map<const LevelObject*, CharacterPathState>& states() {
    static std::map<const LevelObject*, CharacterPathState> table;
    return table;
}

std::string nameOf(const LevelObject* o) {
    return o ? o->name : std::string("none");
}

} // namespace

namespace character {

// Looking up an unknown object adds a default entry. The reference stays good while other entries
// are added, as a std::map does not move its elements, but not past ForgetAll.
CharacterPathState& State(const LevelObject* c) {
    return states()[c];
}

// Looks without adding an entry, so null tells that nothing was ever stored for the object.
const CharacterPathState* FindState(const LevelObject* c) {
    const auto& table = states();
    const auto it = table.find(c);
    return it == table.end() ? nullptr : &it->second;
}

void ForgetAll() {
    // Keys are bare addresses: an entry left behind would be taken for the state of a later object
    // created at the same place.
    states().clear();
}

void setPath(LevelObject* c, Path* path, int32_t a, int32_t b, int32_t d0, int32_t e0, int32_t f0) {
    RecordStandInCall("Character::setPath " + nameOf(c) + " " + nameOf(path));
    if (Character* x = AsCharacter(c)) {
        // Only a Character uses the flags and the last two values; the table keeps just the path
        // and the point.
        x->setPath(path, a != 0, b != 0, d0 != 0, e0, f0);
        return;
    }
    CharacterPathState& s = State(c);
    // A new path cancels an earlier arrival, or hasReachedDestination would still report the old
    // one.
    s.reachedDestination = false;
    s.path = path;
    s.nextPoint = 0;
}

void clearPath(LevelObject* c) {
    RecordStandInCall("Character::clearPath " + nameOf(c));
    if (Character* x = AsCharacter(c)) {
        x->clearPath();
        return;
    }
    CharacterPathState& s = State(c);
    s.path = nullptr;
    s.nextPoint = 0;
}

Path* getPath(const LevelObject* c) {
    if (const Character* x = AsCharacter(c)) return x->m_path;
    return State(c).path;
}

int32_t getNextPoint(const LevelObject* c) {
    if (const Character* x = AsCharacter(c)) return x->m_pathIndex;
    return State(c).nextPoint;
}

void setNextPoint(LevelObject* c, int32_t point) {
    if (Character* x = AsCharacter(c))
        x->m_pathIndex = point;
    else
        State(c).nextPoint = point;
}

bool getNextPathPoint(const LevelObject* c, quarra::vector3d& out) {
    if (const Character* x = AsCharacter(c)) return x->getNextPathPoint(out);
    // The test comes first: it rules out a null path and an index past the end before the path is
    // used. The stored index is the point before the wanted one, hence + 1.
    return hasNextPathPoint(c) && getPath(c)->GetPoint(getNextPoint(c) + 1, out);
}

bool hasNextPathPoint(const LevelObject* c) {
    if (const Character* x = AsCharacter(c)) return x->hasNextPathPoint();
    const Path* path = getPath(c);
    const int32_t next = getNextPoint(c);
    // -1 is allowed and leads to point 0. On a path of 4 points, -1 to 2 have a next point and 3
    // has none; on an empty path even -1 fails.
    return path && next >= -1 && next < path->GetPointCount() - 1;
}

bool hasReachedDestination(const LevelObject* c) {
    if (const Character* x = AsCharacter(c)) return x->hasReachedDestination();
    return State(c).reachedDestination;
}

void allowCatchup(LevelObject* c) {
    RecordStandInCall("Character::allowCatchup " + nameOf(c));
    if (Character* x = AsCharacter(c)) {
        x->allowCatchup();
        return;
    }
    State(c).catchup = true;
}

void setMoveTarget(LevelObject* c, LevelObject* target) {
    RecordStandInCall("Character::setMoveTarget " + nameOf(c) + " " + nameOf(target));
    if (Character* x = AsCharacter(c))
        x->setMoveTarget(target);
    else
        State(c).moveTarget = target;
}

LevelObject* getMoveTarget(const LevelObject* c) {
    if (const Character* x = AsCharacter(c)) return x->m_moveTarget;
    return State(c).moveTarget;
}

LevelObject* getTarget(const LevelObject* c) {
    if (const Character* x = AsCharacter(c)) return x->m_target;
    return State(c).target;
}

void setTarget(LevelObject* c, LevelObject* target) {
    if (Character* x = AsCharacter(c))
        x->m_target = target;
    else
        State(c).target = target;
}

LevelObject* getFollowTarget(const LevelObject* c) {
    if (const Character* x = AsCharacter(c)) return x->m_followTarget;
    return State(c).followTarget;
}

void setDestination(LevelObject* c, const quarra::vector3d& point, int32_t arrivalDistance, bool pathFinding) {
    char line[160];
    // snprintf cuts a line that is too long and still ends it with a zero, so large coordinates
    // cannot overrun the buffer.
    std::snprintf(line, sizeof line, " %g %g %g %d %d", double(point.X), double(point.Y), double(point.Z), arrivalDistance,
                  pathFinding ? 1 : 0);
    RecordStandInCall("Character::setDestination " + nameOf(c) + line);
    CharacterPathState& s = State(c);
    // Path finding is kept in the table for a Character too, while its destination and arrival
    // distance go to its own members.
    s.pathFinding = pathFinding;
    if (Character* x = AsCharacter(c)) {
        x->m_destination = point;
        x->m_arrivalDistance = arrivalDistance;
        x->m_hasDestination = true;
        return;
    }
    s.destination = point;
    s.arrivalDistance = arrivalDistance;
}

void setAssignedVehicle(LevelObject* c, LevelObject* vehicle) {
    // Given a character instead of a vehicle, the one it sits in is meant; if it is on foot, the
    // assignment becomes null.
    LevelObject* assigned = IsCharacterObject(vehicle) ? getCurrentVehicle(vehicle) : vehicle;
    RecordStandInCall("Character::setAssignedVehicle " + nameOf(c) + " " + nameOf(assigned));
    // The assignment is held in the table for every object, a Character included.
    State(c).assignedVehicle = assigned;
}

void setDriveReckless(LevelObject* c, bool on) {
    RecordStandInCall("Character::setDriveReckless " + nameOf(c) + " " + std::to_string(on));
    if (Character* x = AsCharacter(c)) {
        x->setDriveReckless(on);
        return;
    }
    State(c).reckless = on;
}

bool isDead(const LevelObject* c) {
    if (const Character* x = AsCharacter(c)) return x->IsDead();
    return State(c).dead;
}

bool isDriving(const LevelObject* c) {
    // Seat 0 is the driver's; a passenger has a vehicle but another seat.
    if (const Character* x = AsCharacter(c)) return x->m_currentVehicle && x->m_seat == 0;
    return getCurrentVehicle(c) && State(c).inVehicle;
}

// Asks three sources in turn: the Character's own link, the player's state if the object is the
// player, then the ground record. An object found in none of them has no vehicle.
LevelObject* getCurrentVehicle(const LevelObject* c) {
    if (!c) return nullptr;
    if (const Character* x = AsCharacter(c)) return x->m_currentVehicle;
    if (c == GetPlayerObject()) return GetPlayerState().currentVehicle;
    const GroundOwnerState* ground = FindGroundState(c);
    return ground ? ground->vehicle : nullptr;
}

namespace {

std::string animationCall(const char* what, const LevelObject* c, int32_t animation, float speed, int32_t blendMs) {
    char text[64];
    std::snprintf(text, sizeof text, " %d %g %d", int(animation), double(speed), int(blendMs));
    return std::string(what) + " " + nameOf(c) + text;
}

} // namespace

// The end callback passed in is not used: a Character gets onAnimationEnd, and for another object
// the call is only recorded.
void setAnimation(LevelObject* c, int32_t animation, float speed, int32_t blendMs, AnimationEnd, int32_t force) {
    RecordStandInCall(animationCall("Character::setAnimation", c, animation, speed, blendMs));
    if (Character* x = AsCharacter(c)) x->setAnimation(animation, speed, blendMs, &Character::onAnimationEnd, force != 0);
}

void setLayerAnimation(LevelObject* c, int32_t animation, float speed, int32_t blendMs, AnimationEnd) {
    RecordStandInCall(animationCall("Character::setLayerAnimation", c, animation, speed, blendMs));
    if (Character* x = AsCharacter(c)) x->setLayerAnimation(animation, speed, blendMs, &Character::onAnimationEnd);
}

void ApplyAnimation(LevelObject* character) {
    RecordStandInCall("Character::ApplyAnimation " + character->name);
}

bool isInDetectionRange(const LevelObject* c, const LevelObject* object) {
    const Character* x = AsCharacter(c);
    if (!x || !object) return false;
    const quarra::vector3d to = object->GetPosition() - x->GetPosition();
    // Squared distances are compared with squared radii, which saves the root until the angle
    // needs it.
    const double distance2 = double(to.X) * to.X + double(to.Y) * to.Y + double(to.Z) * to.Z;
    const double close = x->m_guardProximityRadius;
    // Within the proximity radius the direction does not matter: with a radius of 5, an object
    // straight behind at distance 5 is noticed.
    if (distance2 <= close * close) return true;
    const double vision = x->m_guardDetectionRadius;
    if (distance2 > vision * vision) return false;
    // An alerted character notices all round, out to the detection radius.
    if (x->m_isAlerted) return true;
    const quarra::vector3d facing = x->GetNegYAxis();
    const double along = double(facing.X) * to.X + double(facing.Y) * to.Y + double(facing.Z) * to.Z;
    const double facingLength = std::sqrt(double(facing.X) * facing.X + double(facing.Y) * facing.Y +
                                          double(facing.Z) * facing.Z);
    // A zero length would divide by zero below. Without a direction to compare, the object counts
    // as noticed.
    if (distance2 <= 0.0 || facingLength <= 0.0) return true;
    const double cosine = along / (std::sqrt(distance2) * facingLength);
    // The angle is measured to either side of the facing, so 60 covers 120 degrees in all. Facing
    // (1, 0, 0), an object at (3, 4, 0) gives a cosine of 0.6, above the 0.5 of 60 degrees, and is
    // noticed.
    return cosine >= std::cos(double(x->m_guardDetectionAngle) * 3.14159265358979323846 / 180.0);
}

} // namespace character
