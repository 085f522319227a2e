/*
 * Keeps one state record per character in a single shared table and carries out the weapon
 * operations that commands ask for. State makes a record on first use; ForgetObject and ForgetAll
 * remove them. The weapon operations write to the call record, and addWeapon also changes the
 * inventory that Inventory picks.
 */
#include "Game/Scripts/ActorCombatStandIns.h"

#include "Core/StandInCalls.h"
#include "Game/Scripts/HeldObjectWatch.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerStandIn.h"
#include "Game/Weapon/WeaponManager.h"

#include <string>
#include <unordered_map>

namespace {

// The states by character; a character leaving the world takes its state along.
class CombatStateTable : public HeldObjectWatch {
public:
    void ForgetObject(const LevelObject* object) override { states.erase(object); }
    std::unordered_map<const LevelObject*, ActorCombatState> states;
};

std::unordered_map<const LevelObject*, ActorCombatState>& CombatStates() {
    static CombatStateTable table;
    return table.states;
}

} // namespace

namespace actorcombat {

ActorCombatState& State(const Character* character) {
    // Looking up a character without a record adds one with the default values. The reference
    // stays good while other records are added, but not after this one is erased.
    return CombatStates()[static_cast<const LevelObject*>(character)];
}

void ForgetAll() {
    CombatStates().clear();
}

WeaponInventory* Inventory(Character* character) {
    if (!character) return nullptr;
    if (character->m_weapons) return character->m_weapons;
    return IsPlayer(character) ? &PlayerStandIn::GetInstance()->inventory : nullptr;
}

void addWeapon(Character* character, int32_t id, bool equip) {
    RecordStandInCall("Character::addWeapon " + character->name + " " + std::to_string(id) + (equip ? " 1" : " 0"));
    // The weapon goes into the inventory before selectWeapon asks for it by the same id.
    if (WeaponInventory* inventory = Inventory(character)) WeaponManager::GetInstance()->GiveWeapon(*inventory, id, false);
    if (equip) character->selectWeapon(id);
}

void throwWeapon(Character* character) {
    RecordStandInCall("Character::throwWeapon " + character->name);
}

void dropWeapon(Character* character) {
    if (!IsPlayer(character)) RecordStandInCall("Character::dropWeapon " + character->name);
}

} // namespace actorcombat
