#pragma once
// The weapon inventories of every armed character and the one manager that pools them and runs
// every inventory operation: giving, removing, locking and picking up weapons, counting and
// capping ammunition, whether a character may use a weapon now, cycling and selecting the
// current weapon, and the values the arrest fee and the shop need. Game thread only.
#include "Game/Weapon/Weapon.h"

#include <cstdint>
#include <utility>
#include <vector>

class Character;
class Item;

// One character's weapons. Instances 1..43 are made on first use from their kind's metatype,
// hidden, and live as long as the record (its destruction unloads them).
struct WeaponInventory {
    WeaponInventory() = default;
    ~WeaponInventory();
    WeaponInventory(const WeaponInventory&) = delete;
    WeaponInventory& operator=(const WeaponInventory&) = delete;
    // Takes the other's instances (the own ones are unloaded); the other is left empty.
    WeaponInventory(WeaponInventory&& other) noexcept { *this = std::move(other); }
    WeaponInventory& operator=(WeaponInventory&& other) noexcept;

    // Instance per kind index; entry 0 is never used.
    Weapon* weapons[44] = {};
    // The weapon at hand in each class slot (BareHands .. Heavy), or null.
    Weapon* slots[6] = {};
    // Count per ammunition type; a count includes the rounds loaded in the weapon's clip.
    int32_t ammo[23] = {};
    // A class slot (class mode) or a kind index (index mode); -1: none.
    int32_t selection = 0;
    bool selectByIndex = false;
    // A weapon other than the fists was selected by cycling (the HUD reads it).
    bool armed = false;
    // Counts are not used up; an empty count reads as 1.
    bool unlimitedAmmo = false;
    bool inUse = false;
    float ammoBonusPercent = 0.0f;
    // When set, the current weapon whatever the mode: the usable single version of a double
    // weapon, or the weapon chosen while seated in a vehicle.
    Weapon* overrideWeapon = nullptr;
};

class WeaponManager {
public:
    static constexpr int32_t kWeaponCount = 43;
    static constexpr int32_t kAmmoTypes = 23;
    static constexpr int32_t kFists = 1;
    static constexpr int32_t kFistsMetaType = 244;
    // The shop item whose price is the armour's in the equipped weapons' value.
    static constexpr int32_t kArmourTextId = 12410;
    // The pool's first fill, and the size from which released records are destroyed.
    static constexpr size_t kInitialPool = 8;
    static constexpr size_t kKeptPool = 12;

    static WeaponManager* GetInstance();
    void Init() {}
    void Shutdown() {}

    // --- pool and instances -------------------------------------------------------------------
    // A free record, marked in use; the first request fills the pool with 8 records.
    WeaponInventory* AcquireInventory();
    // Marks the record free (selecting by slot again), or destroys it with its instances while
    // the pool holds 12 or more.
    // A record not in use or not from the pool is left alone (logged); null is nothing.
    void ReleaseInventory(WeaponInventory* inventory);
    size_t GetPoolSize() const { return pool_.size(); }
    // Destroys the free records with their instances (whose models hold the materials of the
    // driver they were drawn with): for a driver about to go, once the world's characters have
    // given theirs back. Records in use stay.
    void DestroyFreeInventories();
    // The instance of a kind index 1..43, made (hidden) on first use; null for other indices.
    Weapon* GetWeapon(int32_t index, WeaponInventory& inventory);
    // A hidden instance of the kind, not stored anywhere (the caller unloads it); null outside
    // 1..43. Without the kind's weapon template a bare locked weapon of the kind is made.
    static Weapon* CreateWeapon(int32_t index);
    void ResetInventory(WeaponInventory& inventory);
    static void SetUnlimitedAmmo(WeaponInventory& inventory, bool on) { inventory.unlimitedAmmo = on; }
    static bool HasUnlimitedAmmo(const WeaponInventory& inventory) { return inventory.unlimitedAmmo; }
    static void SetSelectByIndex(WeaponInventory& inventory, bool on) { inventory.selectByIndex = on; }
    static void ClearOverrideWeapon(WeaponInventory& inventory) { inventory.overrideWeapon = nullptr; }
    static bool IsArmed(const WeaponInventory& inventory) { return inventory.armed; }

    // --- locking ------------------------------------------------------------------------------
    // Every index 2..43 locked (the fists stay), then every count cleared. Without an inventory
    // the player's.
    void LockAllWeapons(WeaponInventory& inventory);
    void LockAllWeapons();
    void LockWeapon(int32_t index, WeaponInventory& inventory);
    // Unlocks and slots every locked weapon but those forbidden to the player and mounted ones.
    void UnlockAllWeapons(WeaponInventory& inventory);

    // --- giving and taking --------------------------------------------------------------------
    // The weapon into its class slot, unlocked, with one clip's ammunition when withClip;
    // null and no change in index mode.
    Weapon* GiveWeapon(WeaponInventory& inventory, int32_t index, bool withClip);
    // Clears the weapon's class slot; the fists come back when every slot is then empty. Null
    // and no change in index mode.
    Weapon* RemoveWeapon(int32_t index, WeaponInventory& inventory);
    // A weapon pickup taken by the character (null: the player): ammunition added with the
    // outfit's bonus, the weapon slotted unless what is there is as good.
    void PickupWeapon(int32_t index, int32_t amount, Character* character);
    // The player at a weapon pickup: taken at once when it fits, else offered to the player.
    void OfferPickup(Item* item);
    void ClearPendingPickup();
    // Busted or wasted: every slotted weapon but the fists given up (the player's shop items
    // taken back), counts cleared when asked, then the fists selected.
    void LoseEquippedWeapons(WeaponInventory& inventory, bool clearAmmo);

    // --- ammunition ---------------------------------------------------------------------------
    // Types outside 0..22 read 0 and change nothing (logged).
    int32_t GetAmmo(int32_t type, const WeaponInventory& inventory) const;
    void SetAmmo(int32_t type, int32_t value, WeaponInventory& inventory);
    void AddAmmo(int32_t type, int32_t amount, WeaponInventory& inventory);
    // Stops at 0.
    void SubtractAmmo(int32_t type, int32_t amount, WeaponInventory& inventory);
    static int32_t GetWeaponIndexForAmmoType(int32_t type);
    static int32_t GetMetaTypeForAmmoType(int32_t type);
    // The kind of a weapon metatype of indices 1..35; -1 for every other metatype.
    static int32_t GetWeaponIndexForMetatype(int32_t metatype);
    void SetAmmoCapacityBonus(WeaponInventory& inventory, float percent);
    void SetDamageMultiplier(WeaponInventory& inventory, float factor);
    void SetMeleeDamageMultiplier(WeaponInventory& inventory, float factor);

    // --- selection and use --------------------------------------------------------------------
    static bool CanUseWeapon(const Character* character, const Weapon* weapon);
    // The kind of the next usable weapon from start (-1: the selection) by step, or -1.
    int32_t CycleWeapon(Character* character, WeaponInventory& inventory, int32_t step, int32_t start);
    int32_t CycleFromCurrent(Character* character, WeaponInventory& inventory, int32_t step) {
        return CycleWeapon(character, inventory, step, -1);
    }
    void SelectWeapon(Character* character, int32_t index, WeaponInventory& inventory);
    Weapon* GetCurrentWeapon(WeaponInventory* inventory);
    int32_t ToggleSelectionMode(WeaponInventory& inventory);
    void PrepareCurrentLauncher(WeaponInventory& inventory);
    static Weapon* GetWeaponInSlot(const Character* character, int32_t slot);
    Weapon* GetPlayerWeaponInSlot(int32_t slot);
    int32_t GetPlayerWeaponClassSlot(int32_t index);
    static bool IsWeaponEquipped(int32_t index, const WeaponInventory& inventory);
    static bool HasUsableEquippedWeapon(const Character* character);
    bool HasThrowableReady(const Character* character) const;
    static bool HasUnlockedFirearm(const WeaponInventory* inventory);
    static int32_t GetBestWeapon(const WeaponInventory* inventory);
    static int32_t GetFirstLockedMeleeWeapon(const WeaponInventory& inventory);
    static int32_t GetPreferredWeapon(const Character* character);
    int32_t ResolveDoubleWeapon(int32_t index, WeaponInventory& inventory);
    int32_t GetEquippedWeaponsValue(const Character* character);
    static int32_t GetShopItemTextId(int32_t metatype);

    // --- saved games --------------------------------------------------------------------------
    // The id of the weapon's metatype name (SaveNameId).
    static uint32_t GetWeaponHash(const Weapon* weapon);
    // The first index 1..43 whose weapon hashes to it (instances made on the way), -1 when none.
    int32_t FindWeaponByHash(uint32_t hash, WeaponInventory& inventory);

    static bool CompareWeaponIndex(int32_t a, int32_t b) { return b < a; }
    static bool IsClassNumber(int32_t n) { return n >= 1 && n <= 6; }

    // The "Grenades In Selector" switch of the character debugging page: class-mode cycling
    // stops at throwables too.
    bool grenadesInSelector = false;

    ~WeaponManager();

private:
    // The capping weapon's capacity of a type (maxAmmo + ammoBonus), made when missing; false
    // for types without one.
    bool Capacity(int32_t type, WeaponInventory& inventory, int64_t& capacity);
    void CapCount(int32_t type, WeaponInventory& inventory);
    static bool ValidType(int32_t type);
    // Puts the weapon into its class slot; a slot outside 0..5 is logged and nothing happens.
    static bool Slot(WeaponInventory& inventory, Weapon* weapon);

    std::vector<WeaponInventory*> pool_;
};
