#pragma once
// STAND-IN: the weapon manager as the progress file meets it: an inventory of weapon objects 1
// to 43 (made bare on first use, with a stand-in metatype index), ammunition of types 0 to 22,
// six equipped slots and the weapon in hand. The inventories' and manager's behaviour come with
// the weapon manager itself, which replaces this file.
#include "Game/Weapon/Weapon.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct WeaponInventory {
    std::unique_ptr<Weapon> weapons[44];
    int32_t ammo[23] = {};
    // Counts are not used up (the weapons' ammunition checks always pass).
    bool unlimitedAmmo = false;
    // Weapon indices of the six class slots (0 empty).
    int32_t equipped[6] = {};
    // The weapon index in hand (0 none).
    int32_t inHand = 0;
    // The weapon in hand, or null (made on first use like GetWeapon's).
    Weapon* Current() { return inHand > 0 && inHand <= 43 ? weapons[inHand].get() : nullptr; }
};

class WeaponManager {
public:
    static constexpr int32_t kWeaponCount = 43;
    static constexpr int32_t kAmmoTypes = 23;

    static WeaponManager* GetInstance();

    // STAND-IN for the characters' inventories: an empty inventory for a character entering the
    // world, taken from those given back before (no allocation once enough have come back);
    // given back when it leaves. Null is given back as nothing. Game thread.
    WeaponInventory* AcquireInventory();
    void ReleaseInventory(WeaponInventory* inventory);
    // Empties the inventory: no ammunition, slots or weapon in hand; the weapons made so far are
    // kept (unloaded, locked and marked for a reset) so that taking it again makes none.
    static void ResetInventory(WeaponInventory& inventory);
    // Inventories given back and waiting to be taken again.
    size_t GetFreeInventoryCount() const { return freeInventories_.size(); }

    // STAND-IN: whether the character may use the weapon where it is: on foot always, in the
    // driver's seat a weapon usable while driving, in another seat one usable from a passenger
    // seat. The manager's own rules replace it.
    static bool CanUseWeapon(const Character* character, const Weapon* weapon);

    // The inventory's weapon of an index 1..43, made on first use; null outside.
    Weapon* GetWeapon(WeaponInventory& inventory, int32_t index);
    int32_t GetAmmo(const WeaponInventory& inventory, int32_t type) const;
    void SetAmmo(WeaponInventory& inventory, int32_t type, int32_t count);
    // Whether one of the six class slots holds the weapon.
    bool IsWeaponEquipped(const WeaponInventory& inventory, int32_t index) const;

    // STAND-IN for the pickups' hand-over: adds the weapon and its ammunition to the player
    // (recorded with the auto-equip choice); its rating and switching come with the manager.
    void GiveWeapon(int32_t index, int32_t ammo, bool autoEquip);
    // STAND-IN for the manager's pickup choice: the weapon item is taken with auto-equip on
    // (the manager's own rating replaces that).
    void OfferPickup(class Item* item);
    // Clears the player's pickup candidate (recorded "WeaponManager::ClearPickupCandidate").
    void ClearPickupCandidate();
    // STAND-IN: every weapon of the player's inventory locked for a new game (recorded
    // "WeaponManager::LockAllWeapons").
    void LockAllWeapons();

    // STAND-IN for the shops: the weapon index of a pickup or shop metatype id and the one
    // firing an ammunition type (tests fill both tables; -1 when none, and for types outside
    // 0..22); a weapon put into its class slot, unlocked, with one clip when asked
    // ("WeaponManager::GiveWeapon <index> clip <0|1>"); ammunition added up to the maximum of
    // the weapon firing it ("WeaponManager::AddAmmo <type> <amount>"); whether a weapon holds
    // its most ammunition.
    int32_t GetWeaponIndexForMetatype(int32_t metaTypeId) const;
    int32_t GetWeaponIndexForAmmoType(int32_t type) const;
    void GiveWeapon(WeaponInventory& inventory, int32_t index, bool withClip);
    void AddAmmo(WeaponInventory& inventory, int32_t type, int32_t amount);
    bool IsAtMaxAmmo(const WeaponInventory& inventory, const Weapon& weapon) const;
    std::map<int32_t, int32_t> metatypeWeapons;
    std::map<int32_t, int32_t> ammoWeapons;

    // The weapon type's name of an index (stand-in names "Weapon01" .. "Weapon43").
    static std::string GetWeaponTypeName(int32_t index);
    // Adler-32 of the type name, started at 0.
    static uint32_t GetWeaponId(int32_t index);
    // The index 1..43 whose weapon id equals id, -1 when none.
    static int32_t GetWeaponIndexForId(uint32_t id);
    // What a new weapon's metatype index is (tests may set others on the weapon).
    static int32_t DefaultTypeIndex(int32_t index) { return 200 + index; }

    // The vehicles' weapon factory, which the weapon class keeps.
    static Weapon* CreateMountedWeapon(int32_t index) { return Weapon::CreateMountedWeapon(index); }
    static void ReleaseMountedWeapon(Weapon* weapon) { Weapon::ReleaseMountedWeapon(weapon); }

    ~WeaponManager();

private:
    std::vector<WeaponInventory*> freeInventories_;
};
