// STAND-IN for the character's path following, race values and animations: see the header.
#include "Game/Varkon/CharacterState.h"

#include "Core/StandInCalls.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicQueries.h"
#include "Game/World/Path.h"

#include <cstdio>
#include <map>

namespace {

std::map<const LevelObject*, CharacterPathState>& states() {
    static std::map<const LevelObject*, CharacterPathState> table;
    return table;
}

std::string nameOf(const LevelObject* o) {
    return o ? o->name : std::string("none");
}

} // namespace

namespace character {

CharacterPathState& State(const LevelObject* c) {
    return states()[c];
}

void ForgetAll() {
    states().clear();
}

void setPath(LevelObject* c, Path* path, int32_t, int32_t, int32_t, int32_t, int32_t) {
    RecordStandInCall("Character::setPath " + nameOf(c) + " " + nameOf(path));
    CharacterPathState& s = State(c);
    s.path = path;
    s.nextPoint = 0;
    s.reachedDestination = false;
}

void clearPath(LevelObject* c) {
    RecordStandInCall("Character::clearPath " + nameOf(c));
    CharacterPathState& s = State(c);
    s.path = nullptr;
    s.nextPoint = 0;
}

bool getNextPathPoint(const LevelObject* c, quarra::vector3d& out) {
    return hasNextPathPoint(c) && State(c).path->GetPoint(State(c).nextPoint + 1, out);
}

bool hasNextPathPoint(const LevelObject* c) {
    const CharacterPathState& s = State(c);
    return s.path && s.nextPoint >= -1 && s.nextPoint < s.path->GetPointCount() - 1;
}

bool hasReachedDestination(const LevelObject* c) {
    return State(c).reachedDestination;
}

void allowCatchup(LevelObject* c) {
    RecordStandInCall("Character::allowCatchup " + nameOf(c));
    State(c).catchup = true;
}

void setMoveTarget(LevelObject* c, LevelObject* target) {
    RecordStandInCall("Character::setMoveTarget " + nameOf(c) + " " + nameOf(target));
    State(c).moveTarget = target;
}

void setDestination(LevelObject* c, const quarra::vector3d& point, int32_t arrivalDistance, bool pathFinding) {
    char line[160];
    std::snprintf(line, sizeof line, " %g %g %g %d %d", double(point.X), double(point.Y), double(point.Z), arrivalDistance,
                  pathFinding ? 1 : 0);
    RecordStandInCall("Character::setDestination " + nameOf(c) + line);
    CharacterPathState& s = State(c);
    s.destination = point;
    s.arrivalDistance = arrivalDistance;
    s.pathFinding = pathFinding;
}

void setAssignedVehicle(LevelObject* c, LevelObject* vehicle) {
    LevelObject* assigned = IsCharacterObject(vehicle) ? getCurrentVehicle(vehicle) : vehicle;
    RecordStandInCall("Character::setAssignedVehicle " + nameOf(c) + " " + nameOf(assigned));
    State(c).assignedVehicle = assigned;
}

void setDriveReckless(LevelObject* c, bool on) {
    RecordStandInCall("Character::setDriveReckless " + nameOf(c) + " " + std::to_string(on));
    State(c).reckless = on;
}

bool isDead(const LevelObject* c) {
    return State(c).dead;
}

LevelObject* getCurrentVehicle(const LevelObject* c) {
    if (!c) return nullptr;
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

void setAnimation(LevelObject* c, int32_t animation, float speed, int32_t blendMs, AnimationEnd, int32_t) {
    RecordStandInCall(animationCall("Character::setAnimation", c, animation, speed, blendMs));
}

void setLayerAnimation(LevelObject* c, int32_t animation, float speed, int32_t blendMs, AnimationEnd) {
    RecordStandInCall(animationCall("Character::setLayerAnimation", c, animation, speed, blendMs));
}

void ApplyAnimation(LevelObject* character) {
    RecordStandInCall("Character::ApplyAnimation " + character->name);
}

} // namespace character
