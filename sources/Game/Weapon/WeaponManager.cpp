// STAND-IN for the weapon manager: see the header.
#include "Game/Weapon/WeaponManager.h"

#include "Core/StandInCalls.h"
#include "Game/Varkon/Character.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/World/Item.h"

#include <cstdio>

WeaponManager* WeaponManager::GetInstance() {
    static WeaponManager instance;
    return &instance;
}

WeaponManager::~WeaponManager() {
    for (WeaponInventory* inventory : freeInventories_) delete inventory;
}

WeaponInventory* WeaponManager::AcquireInventory() {
    if (freeInventories_.empty()) return new WeaponInventory();
    WeaponInventory* inventory = freeInventories_.back();
    freeInventories_.pop_back();
    return inventory;
}

void WeaponManager::ReleaseInventory(WeaponInventory* inventory) {
    if (!inventory) return;
    ResetInventory(*inventory);
    freeInventories_.push_back(inventory);
}

void WeaponManager::ResetInventory(WeaponInventory& inventory) {
    // The weapon objects stay with the inventory for its next holder, emptied and locked.
    for (std::unique_ptr<Weapon>& weapon : inventory.weapons) {
        if (!weapon) continue;
        weapon->clip = 0;
        weapon->weaponFlags |= Weapon::kFlagLocked;
        weapon->resetFlag = true;
    }
    for (int32_t& a : inventory.ammo) a = 0;
    inventory.unlimitedAmmo = false;
    for (int32_t& e : inventory.equipped) e = 0;
    inventory.inHand = 0;
}

Weapon* WeaponManager::GetWeapon(WeaponInventory& inventory, int32_t index) {
    if (index < 1 || index > kWeaponCount) return nullptr;
    std::unique_ptr<Weapon>& slot = inventory.weapons[index];
    if (!slot) {
        slot = std::make_unique<Weapon>(false);
        slot->weaponKind = index;
        slot->metaTypeIndex = DefaultTypeIndex(index);
        slot->weaponFlags = Weapon::kFlagLocked;
    }
    return slot.get();
}

int32_t WeaponManager::GetAmmo(const WeaponInventory& inventory, int32_t type) const {
    return type >= 0 && type < kAmmoTypes ? inventory.ammo[type] : 0;
}

void WeaponManager::SetAmmo(WeaponInventory& inventory, int32_t type, int32_t count) {
    if (type < 0 || type >= kAmmoTypes) return;
    RecordStandInCall("WeaponManager::SetAmmo " + std::to_string(type) + " " + std::to_string(count));
    inventory.ammo[type] = count;
}

bool WeaponManager::IsWeaponEquipped(const WeaponInventory& inventory, int32_t index) const {
    for (int32_t slot : inventory.equipped)
        if (slot == index && index != 0) return true;
    return false;
}

std::string WeaponManager::GetWeaponTypeName(int32_t index) {
    char name[16];
    std::snprintf(name, sizeof name, "Weapon%02d", index);
    return name;
}

namespace {

// The ids of the weapon indices 0..43, computed once.
const uint32_t* weaponIds() {
    static const struct Ids {
        uint32_t ids[WeaponManager::kWeaponCount + 1];
        Ids() {
            for (int32_t i = 0; i <= WeaponManager::kWeaponCount; ++i) {
                const std::string name = WeaponManager::GetWeaponTypeName(i);
                ids[i] = SaveNameId(name.data(), name.size());
            }
        }
    } table;
    return table.ids;
}

} // namespace

uint32_t WeaponManager::GetWeaponId(int32_t index) {
    if (index >= 0 && index <= kWeaponCount) return weaponIds()[index];
    const std::string name = GetWeaponTypeName(index);
    return SaveNameId(name.data(), name.size());
}

int32_t WeaponManager::GetWeaponIndexForId(uint32_t id) {
    const uint32_t* ids = weaponIds();
    for (int32_t i = 1; i <= kWeaponCount; ++i)
        if (ids[i] == id) return i;
    return -1;
}

void WeaponManager::GiveWeapon(int32_t index, int32_t ammo, bool autoEquip) {
    RecordStandInCall("WeaponManager::GiveWeapon " + std::to_string(index) + " " + std::to_string(ammo) + " " +
                      std::to_string(autoEquip));
}

void WeaponManager::OfferPickup(Item* item) {
    Item::Pickup(item, true);
}

void WeaponManager::ClearPickupCandidate() {
    RecordStandInCall("WeaponManager::ClearPickupCandidate");
}

void WeaponManager::LockAllWeapons() {
    RecordStandInCall("WeaponManager::LockAllWeapons");
}

int32_t WeaponManager::GetWeaponIndexForMetatype(int32_t metaTypeId) const {
    auto at = metatypeWeapons.find(metaTypeId);
    return at == metatypeWeapons.end() ? -1 : at->second;
}

int32_t WeaponManager::GetWeaponIndexForAmmoType(int32_t type) const {
    if (type < 0 || type >= kAmmoTypes) return -1;
    auto at = ammoWeapons.find(type);
    return at == ammoWeapons.end() ? -1 : at->second;
}

void WeaponManager::GiveWeapon(WeaponInventory& inventory, int32_t index, bool withClip) {
    Weapon* weapon = GetWeapon(inventory, index);
    if (!weapon) return;
    RecordStandInCall("WeaponManager::GiveWeapon " + std::to_string(index) + " clip " + std::to_string(withClip));
    weapon->weaponFlags &= ~Weapon::kFlagLocked;
    // Class slots of the stand-in: the index decides the slot.
    inventory.equipped[(index - 1) % 6] = index;
    if (withClip) AddAmmo(inventory, weapon->ammoType, weapon->clipSize);
}

void WeaponManager::AddAmmo(WeaponInventory& inventory, int32_t type, int32_t amount) {
    if (type < 0 || type >= kAmmoTypes) return;
    RecordStandInCall("WeaponManager::AddAmmo " + std::to_string(type) + " " + std::to_string(amount));
    int64_t count = int64_t(inventory.ammo[type]) + amount;
    const int32_t index = GetWeaponIndexForAmmoType(type);
    if (index >= 1 && index <= kWeaponCount && inventory.weapons[index] && count > inventory.weapons[index]->maxAmmo)
        count = inventory.weapons[index]->maxAmmo;
    inventory.ammo[type] = int32_t(count < 0 ? 0 : count > INT32_MAX ? INT32_MAX : count);
}

bool WeaponManager::IsAtMaxAmmo(const WeaponInventory& inventory, const Weapon& weapon) const {
    return weapon.ammoType >= 0 && weapon.ammoType < kAmmoTypes && inventory.ammo[weapon.ammoType] >= weapon.maxAmmo;
}

bool WeaponManager::CanUseWeapon(const Character* character, const Weapon* weapon) {
    if (!character || !weapon) return false;
    if (!character->m_currentVehicle || !(character->m_stateFlags & Character::kStateSeated)) return true;
    return character->m_seat == 0 ? weapon->IsUsableWhileDriving() : weapon->IsUsableFromPassengerSeat();
}
