#pragma once
// STAND-IN: what the object commands ask of a character that the character does not keep or do
// yet: a scripted move pending, its script reaction byte, the player's must-leave-vehicle state,
// its projectile metatype and its catch-up order; and the orders with no body yet (cancel the
// current action, the catch-up order, going to a role point, picking a random destination, the
// player's vehicle brought near a place, leaving a vehicle at once), each recorded
// ("Character::cancelAction <name>", "Character::setCatchUp <name> <target|none> <factor> <b>
// <a>", "Character::goToRolePoint <name> <role>", "Character::pickRandomDestination <name>",
// "Character::leaveVehicleNow <name>"). Objects get a
// state on first use; tests set what the character itself would decide. Each goes when the
// character's field or operation of the same name lands.
#include "quarra/core/Vector.h"

#include <cstdint>

class LevelObject;

struct ObjectOrderState {
    bool pendingMove = false;
    uint8_t scriptReaction = 0;
    bool mustLeaveVehicle = false;
    // The metatype of the projectile the character throws or fires (-1: none).
    int32_t projectileMetaType = -1;
    struct CatchUp {
        LevelObject* target = nullptr;
        float factor = 0.0f;
        int32_t b = 0;
        int32_t a = 0;
        float active = 0.0f;
    } catchUp;
};

namespace objectorders {

// The object's state, made when missing.
ObjectOrderState& State(const LevelObject* object);
// Every state forgotten (tests, and a new level).
void ForgetAll();

bool hasPendingMove(const LevelObject* character);
void cancelAction(LevelObject* character);
// The catch-up order: the target (none allowed), the speed factor and the two values the
// catch-up driving reads; its active value becomes 1.0.
void setCatchUp(LevelObject* character, LevelObject* target, float factor, int32_t b, int32_t a);
void goToRolePoint(LevelObject* character, int32_t role);
// A random point of the character's walking area (of the road area while it drives).
quarra::vector3d pickRandomDestination(LevelObject* character, bool driving);
void leaveVehicleNow(LevelObject* character);

} // namespace objectorders
