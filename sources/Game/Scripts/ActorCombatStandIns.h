#pragma once
// What the Actor commands of weapons, fights, AI settings and animation share beyond
// ActorOrderStandIns.h: the inventory a character's weapon commands work on, and, as STAND-INs,
// the character state and operations the character does not have yet: the two melee flags, the
// stun start time, the scripted behaviour's story script, giving a weapon (addWeapon), throwing
// the weapon in hand (throwWeapon) and the weapon a dying character leaves (dropWeapon). The
// weapon operations are recorded ("Character::addWeapon <name> <id> <equip>",
// "Character::throwWeapon <name>", "Character::dropWeapon <name>").
// Each goes when the character's own of the same name lands.
#include <cstdint>

class Character;
struct WeaponInventory;

struct ActorCombatState {
    // The melee flags: uses the police baton; may strike with a ranged weapon that can.
    bool usesBaton = false;
    bool strikeWithRanged = false;
    // The game time the stun started (0: not stunned).
    uint32_t stunStart = 0;
    // The story script run as the character's scripted behaviour (-1: none).
    int32_t scriptedBehaviorScript = -1;
};

namespace actorcombat {

// The character's state, made when missing (it goes when the character leaves the world).
ActorCombatState& State(const Character* character);
void ForgetAll();

// The character's own inventory; the player without one uses the player's record. Null for a
// non-player without weapons.
WeaponInventory* Inventory(Character* character);

// The weapon of the kind into the inventory (its class slot, unlocked) and, with equip, selected.
void addWeapon(Character* character, int32_t id, bool equip);
// The throwable in hand thrown (the throw itself comes with the grenade handling).
void throwWeapon(Character* character);
// A dying non-player leaves its weapon as a pickup (the pickup comes with the death handling).
void dropWeapon(Character* character);

} // namespace actorcombat
