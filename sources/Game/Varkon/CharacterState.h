#pragma once
// STAND-IN: the character as the checkpoint race, the stunt jumps and the shops meet it: the
// path it follows with the index of the point it is heading for, the objects the script roles
// name (source, destination, assigned vehicle, follow target, target, path point), its race values (checkpoints
// passed, the last point passed), catch-up, its move target, reckless driving, the dead flag,
// its current vehicle, its cover point and destination, and its body and layer animations. Characters get a state on first use;
// tests set what the character itself would decide (destination reached, dead). Every call that
// changes something is recorded ("Character::setPath <name> <path>", "Character::clearPath
// <name>", "Character::allowCatchup <name>", "Character::setMoveTarget <name> <target|none>",
// "Character::setDestination ...", "Character::setAssignedVehicle ...",
// "Character::setDriveReckless <name> <0|1>", "Character::setAnimation <name> <id> <speed>
// <blend ms>", "Character::setLayerAnimation <name> <id> <speed> <blend ms>"). For a Character
// object the functions read and write its own fields (path and the point it heads for, move
// target, destination and arrival distance, target, follow target, reckless driving, death,
// current vehicle and driving) and play its animations; the table keeps what the character has
// no field for (the race values, the script roles source, guard-zone point and assigned
// vehicle, the cover point) and everything of other objects. Each function goes when the
// character's operation of the same name lands; for a Character, setPath, clearPath,
// getNextPathPoint, hasNextPathPoint, hasReachedDestination, allowCatchup, setMoveTarget and
// setDriveReckless already run the character's own operations (still recorded).
#include "quarra/core/Vector.h"

#include <cstdint>

class LevelObject;
class Path;

struct CharacterPathState {
    Path* path = nullptr;
    // The point the character heads for; the race counts it up as checkpoints are passed.
    int32_t nextPoint = 0;
    int32_t passedCount = 0;
    int32_t lastPassed = -1;
    // Counted by the rival's race driving; a rival added to a race starts it again at 0.
    int16_t rivalCounter = 0;
    bool reachedDestination = false;
    bool catchup = false;
    bool reckless = false;
    bool dead = false;
    // The character's destination.
    LevelObject* moveTarget = nullptr;
    // The objects scripts reach through the character's role words: where it came from, its
    // assigned vehicle, whom it follows, its attack target and its current path point; and its
    // in-vehicle flag (with a current vehicle, the character drives).
    LevelObject* source = nullptr;
    LevelObject* assignedVehicle = nullptr;
    LevelObject* followTarget = nullptr;
    LevelObject* target = nullptr;
    LevelObject* pathPoint = nullptr;
    bool inVehicle = false;
    // The cover point the character holds, and the point it was last sent to with its arrival
    // distance and whether it finds its way with the navigation data.
    quarra::vector3d coverPoint;
    quarra::vector3d destination;
    int32_t arrivalDistance = 0;
    bool pathFinding = false;
};

namespace character {

// The character's state, made when missing.
CharacterPathState& State(const LevelObject* character);
// The character's state, or null when it has none (nothing is made: for the condition
// evaluator, which allocates nothing).
const CharacterPathState* FindState(const LevelObject* character);
// Every state forgotten (tests, and a new level).
void ForgetAll();

// Follows the path (loop, ping-pong, keep at end, speed mode, wait).
void setPath(LevelObject* character, Path* path, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
void clearPath(LevelObject* character);
// The point after the one the character heads for; false when the path has none.
bool getNextPathPoint(const LevelObject* character, quarra::vector3d& out);
bool hasNextPathPoint(const LevelObject* character);
bool hasReachedDestination(const LevelObject* character);
void allowCatchup(LevelObject* character);
void setMoveTarget(LevelObject* character, LevelObject* target);
// Sends the character to a point ("Character::setDestination <name> <x> <y> <z> <arrival>
// <path finding 0|1>").
void setDestination(LevelObject* character, const quarra::vector3d& point, int32_t arrivalDistance, bool pathFinding);
// The vehicle the character is to use: the object, or the vehicle of a character given
// ("Character::setAssignedVehicle <name> <vehicle|none>").
void setAssignedVehicle(LevelObject* character, LevelObject* vehicle);
void setDriveReckless(LevelObject* character, bool on);
bool isDead(const LevelObject* character);
// The character's path, the point of it the character heads for, its move target, its attack
// target and the character it follows.
Path* getPath(const LevelObject* character);
int32_t getNextPoint(const LevelObject* character);
void setNextPoint(LevelObject* character, int32_t point);
LevelObject* getMoveTarget(const LevelObject* character);
LevelObject* getTarget(const LevelObject* character);
void setTarget(LevelObject* character, LevelObject* target);
LevelObject* getFollowTarget(const LevelObject* character);
// A character with a current vehicle drives it (in the driver's seat).
bool isDriving(const LevelObject* character);
// The player's vehicle for the player, else the vehicle of the character's ground state.
LevelObject* getCurrentVehicle(const LevelObject* character);
// Plays a body animation, and a layer animation, with its speed and blend time (the end
// handler is the animation system's and is not called here).
using AnimationEnd = void (*)(LevelObject* character);
void setAnimation(LevelObject* character, int32_t animation, float speed, int32_t blendMs, AnimationEnd end,
                  int32_t flags);
void setLayerAnimation(LevelObject* character, int32_t animation, float speed, int32_t blendMs, AnimationEnd end);
// Applies the character's animation to its scene node after physics ("Character::ApplyAnimation
// <name>").
void ApplyAnimation(LevelObject* character);
// Whether the character would notice the object: always within its close detection radius,
// never beyond its vision distance, otherwise when alerted or when the object lies inside its
// vision cone (the half-angle in degrees about its facing).
bool isInDetectionRange(const LevelObject* character, const LevelObject* object);

} // namespace character
