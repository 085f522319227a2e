/*
 * Keeps the weapons and ammunition of the player and of other characters, and decides which weapon
 * may be held, chosen, picked up or lost. An inventory owns one weapon object for each kind, made
 * when first asked for, while its slots merely point at those objects, one for each class. Whether
 * a kind is available is a lock flag on the weapon, separate from its being in a slot. The
 * selection is read either as a slot or as a kind, depending on the inventory's mode, and an
 * override weapon takes precedence over both. Picking up and giving pass through the same steps of
 * unlocking, slotting and capping the ammunition.
 */
#include "Game/Weapon/WeaponManager.h"

#include "Core/StandInCalls.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Item.h"
#include "kzf/console/Console.h"

#include <algorithm>
#include <string>

using quarra::vector3d;

namespace {

constexpr int32_t kHelicopterKind = 7;
constexpr int32_t kThrowableSlot = 4;
// The last kind an inventory finds by its metatype; the vehicles' guns above it are made only
// as mounted weapons.
constexpr int32_t kLastHandWeapon = 35;

// Shop text ids of the kinds 0..43 (-1: no shop item).
constexpr int32_t kShopTextIds[44] = {
    -1,    -1,    12411, 12412, 12429, -1,    12881, 12417, 12422, 12423, 12424, 12425, 12846, 12847, 12404,
    12403, 12840, 12839, 12419, 12405, 12841, 12842, 12406, 12843, 12427, 12848, 12407, 12418, 12432, 12431,
    12428, 12844, 12430, 12408, 12845, 12426, -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1};

// Entry 0 of the weapons array is no kind, so indices start at 1.
bool ValidIndex(int32_t index) {
    return index >= 1 && index <= WeaponManager::kWeaponCount;
}

PlayerStandIn* ThePlayer() {
    return Player::GetInstance();
}

// The inventory of a character; the player's is the player's own.
WeaponInventory* InventoryOf(const Character* character) {
    // A character's own record comes first, even for the player. No character at all means the
    // player's inventory, and another character without a record has none, so callers must expect
    // null.
    if (character && character->m_weapons) return character->m_weapons;
    if (!character || IsPlayer(character)) return &ThePlayer()->inventory;
    return nullptr;
}

Character* PlayerCharacter() {
    // Null when the player's object is absent or is not a Character.
    return dynamic_cast<Character*>(GetPlayerObject());
}

bool InVehicle(const Character* character) {
    // The vehicle pointer alone is not enough: the seated state must be set too, so a character
    // with a vehicle who is not yet seated counts as on foot.
    return character && character->m_currentVehicle && (character->m_stateFlags & Character::kStateSeated);
}

} // namespace

WeaponInventory::~WeaponInventory() {
    // Only the weapons array is walked. The slots and the override point at the same objects, and
    // unloading through them would release a weapon twice.
    for (Weapon*& weapon : weapons) {
        if (weapon) weapon->Unload();
        weapon = nullptr;
    }
}

WeaponInventory& WeaponInventory::operator=(WeaponInventory&& other) noexcept {
    // Without this test a self-assignment would unload the very weapons it is about to copy.
    if (this == &other) return *this;
    // The weapons held so far go first, because the copy below overwrites the only owning pointers
    // to them.
    for (Weapon*& weapon : weapons)
        if (weapon) weapon->Unload();
    std::copy(std::begin(other.weapons), std::end(other.weapons), weapons);
    std::copy(std::begin(other.slots), std::end(other.slots), slots);
    std::copy(std::begin(other.ammo), std::end(other.ammo), ammo);
    selection = other.selection;
    selectByIndex = other.selectByIndex;
    armed = other.armed;
    unlimitedAmmo = other.unlimitedAmmo;
    inUse = other.inUse;
    ammoBonusPercent = other.ammoBonusPercent;
    overrideWeapon = other.overrideWeapon;
    // Ownership has moved, so the source must forget its pointers; otherwise its destructor would
    // unload weapons that now belong here. Its counts and selection stay as they were.
    std::fill(std::begin(other.weapons), std::end(other.weapons), nullptr);
    std::fill(std::begin(other.slots), std::end(other.slots), nullptr);
    other.overrideWeapon = nullptr;
    return *this;
}

WeaponManager* WeaponManager::GetInstance() {
    // Never destroyed: the pooled weapons would be unloaded at exit after the templates they
    // came from.
    static WeaponManager* instance = new WeaponManager();
    return instance;
}

WeaponManager::~WeaponManager() {
    for (WeaponInventory* inventory : pool_) delete inventory;
}

// --- pool and instances -------------------------------------------------------------------------

WeaponInventory* WeaponManager::AcquireInventory() {
    // The first request fills the pool. The same happens again if DestroyFreeInventories has
    // emptied it since.
    if (pool_.empty()) {
        pool_.reserve(kKeptPool);
        for (size_t i = 0; i < kInitialPool; ++i) pool_.push_back(new WeaponInventory());
    }
    for (WeaponInventory* inventory : pool_)
        if (!inventory->inUse) {
            inventory->inUse = true;
            return inventory;
        }
    // All pooled records are in use, so the pool grows by one; ReleaseInventory decides later
    // whether the extra one is kept.
    auto* inventory = new WeaponInventory();
    inventory->inUse = true;
    pool_.push_back(inventory);
    return inventory;
}

void WeaponManager::ReleaseInventory(WeaponInventory* inventory) {
    if (!inventory) return;
    const auto at = std::find(pool_.begin(), pool_.end(), inventory);
    // A pointer from outside the pool, such as the player's own inventory, is reported and left
    // alone, and so is a second release of the same record.
    if (at == pool_.end() || !inventory->inUse) {
        kzf::Println("WeaponManager::ReleaseInventory: %s", at == pool_.end() ? "not a pooled inventory" : "released twice");
        return;
    }
    // A kept record goes back with its weapons, slots and counts as they are; ResetInventory is
    // what gives a new owner empty slots and counts. Once the pool has reached kKeptPool the
    // record is destroyed instead.
    if (pool_.size() < kKeptPool) {
        inventory->inUse = false;
        // Selection by index refuses every given weapon: the next owner, a player perhaps, would
        // never get one. Records go back selecting by slot, as a new one starts.
        if (inventory->selectByIndex) ToggleSelectionMode(*inventory);
        // Nor does the next owner inherit a cheat or a script's gift of endless rounds.
        inventory->unlimitedAmmo = false;
        return;
    }
    pool_.erase(at);
    delete inventory;
}

void WeaponManager::DestroyFreeInventories() {
    // The predicate deletes the record and erase_if then drops the pointer. This relies on the
    // predicate running exactly once for each element. Records in use are untouched, so pointers
    // held by their owners stay valid.
    std::erase_if(pool_, [](WeaponInventory* inventory) {
        if (inventory->inUse) return false;
        delete inventory;
        return true;
    });
}

Weapon* WeaponManager::CreateWeapon(int32_t index) {
    // Without its template the kind's weapon is locked: nothing has given it yet.
    Weapon* weapon = Weapon::CreateOfKind(index, Weapon::kFlagLocked);
    // A new weapon is hidden, since being created in an inventory does not mean it is in anyone's
    // hand.
    if (weapon && weapon->sceneNode) weapon->sceneNode->setVisible(false);
    return weapon;
}

Weapon* WeaponManager::GetWeapon(int32_t index, WeaponInventory& inventory) {
    if (!ValidIndex(index)) return nullptr;
    // The reference makes the new weapon land in the inventory's array, so later calls return the
    // same object. A kind that could not be created stays null and is tried again at the next
    // call.
    Weapon*& weapon = inventory.weapons[index];
    if (!weapon) weapon = CreateWeapon(index);
    return weapon;
}

bool WeaponManager::Slot(WeaponInventory& inventory, Weapon* weapon) {
    if (!weapon) return false;
    const int32_t slot = weapon->classSlot;
    if (slot < 0 || slot >= Weapon::kClassSlotCount) {
        kzf::Println("WeaponManager: weapon %d has class slot %d", int(weapon->weaponKind), int(slot));
        return false;
    }
    // The former occupant is only replaced in the slot. It stays in the weapons array, still owned
    // and with its lock unchanged.
    inventory.slots[slot] = weapon;
    return true;
}

void WeaponManager::ResetInventory(WeaponInventory& inventory) {
    // Every kind is created first, which the direct use of the fists entry below depends on.
    for (int32_t i = 1; i <= kWeaponCount; ++i) GetWeapon(i, inventory);
    std::fill(std::begin(inventory.slots), std::end(inventory.slots), nullptr);
    Weapon* fists = inventory.weapons[kFists];
    fists->weaponFlags &= ~Weapon::kFlagLocked;
    inventory.slots[0] = fists;
    std::fill(std::begin(inventory.ammo), std::end(inventory.ammo), 0);
    // The starting selection means the fists in both modes: their kind when selecting by index,
    // slot 0 when selecting by slot. The mode itself is not changed here.
    inventory.selection = inventory.selectByIndex ? kFists : 0;
    inventory.overrideWeapon = nullptr;
    inventory.armed = false;
}

// --- locking ------------------------------------------------------------------------------------

void WeaponManager::LockAllWeapons(WeaponInventory& inventory) {
    // Starts at 2, so kind 1 keeps whatever lock state it has. Weapons already in slots stay
    // there, but locked.
    for (int32_t i = 2; i <= kWeaponCount; ++i) LockWeapon(i, inventory);
    std::fill(std::begin(inventory.ammo), std::end(inventory.ammo), 0);
}

void WeaponManager::LockAllWeapons() {
    RecordStandInCall("WeaponManager::LockAllWeapons");
    LockAllWeapons(ThePlayer()->inventory);
}

void WeaponManager::LockWeapon(int32_t index, WeaponInventory& inventory) {
    if (Weapon* weapon = GetWeapon(index, inventory)) weapon->weaponFlags |= Weapon::kFlagLocked;
}

void WeaponManager::UnlockAllWeapons(WeaponInventory& inventory) {
    for (int32_t i = 1; i <= kWeaponCount; ++i) {
        Weapon* weapon = GetWeapon(i, inventory);
        // Kinds already unlocked are skipped as well, so they are not moved into a slot again.
        if (weapon->IsForbiddenToPlayer() || weapon->IsExcludedFromArsenal() || !weapon->IsLocked()) continue;
        weapon->weaponFlags &= ~Weapon::kFlagLocked;
        // Kinds are visited in rising order, so where several share a class slot the highest newly
        // unlocked one ends up in it.
        Slot(inventory, weapon);
    }
}

// --- giving and taking --------------------------------------------------------------------------

Weapon* WeaponManager::GiveWeapon(WeaponInventory& inventory, int32_t index, bool withClip) {
    // An inventory that selects by index takes no given weapon, and the null result tells the
    // caller so.
    if (inventory.selectByIndex) return nullptr;
    Weapon* weapon = GetWeapon(index, inventory);
    if (!weapon) return nullptr;
    Slot(inventory, weapon);
    weapon->weaponFlags &= ~Weapon::kFlagLocked;
    // The rounds go to the carried count, under its cap; the weapon's own clip is not filled here.
    if (withClip) AddAmmo(weapon->ammoType, weapon->clipSize, inventory);
    return weapon;
}

Weapon* WeaponManager::RemoveWeapon(int32_t index, WeaponInventory& inventory) {
    if (inventory.selectByIndex) return nullptr;
    Weapon* weapon = GetWeapon(index, inventory);
    if (!weapon) return nullptr;
    const int32_t slot = weapon->classSlot;
    // The weapon leaves its slot but is neither unloaded nor locked, and the pointer returned
    // remains owned by the inventory.
    if (slot >= 0 && slot < Weapon::kClassSlotCount) inventory.slots[slot] = nullptr;
    // Slots are never left completely empty: when the last weapon goes, the fists are unlocked and
    // take their place.
    if (std::all_of(std::begin(inventory.slots), std::end(inventory.slots), [](Weapon* w) { return !w; })) {
        Weapon* fists = GetWeapon(kFists, inventory);
        fists->weaponFlags &= ~Weapon::kFlagLocked;
        Slot(inventory, fists);
    }
    return weapon;
}

void WeaponManager::PickupWeapon(int32_t index, int32_t amount, Character* character) {
    WeaponInventory* inventory = InventoryOf(character);
    if (!inventory) return;
    RecordStandInCall("WeaponManager::PickupWeapon " + std::to_string(index) + " " + std::to_string(amount));
    Weapon* weapon = GetWeapon(index, *inventory);
    if (!weapon) return;
    const int32_t type = weapon->ammoType;
    // Rounds are counted before any decision about the weapon itself, so a pickup that does not
    // change the slot still gives its ammunition.
    if (!inventory->unlimitedAmmo && ValidType(type)) {
        const int64_t c = ThePlayer()->getCustomization();
        const int64_t p = ShopManager::GetInstance()->GetTuningValue(6);
        // The bonus grows with both factors: an amount of 30 with c at 2 and p at 10 adds 30 + 600
        // / 100 = 36. The product is formed in 64 bits, so large inputs do not wrap before the
        // clamp.
        const int64_t added = int64_t(amount) + (c * amount * p) / 100;
        inventory->ammo[type] = int32_t(std::clamp<int64_t>(inventory->ammo[type] + added, INT32_MIN, INT32_MAX));
        CapCount(type, *inventory);
    }
    const int32_t slot = weapon->classSlot;
    Weapon* occupant = slot >= 0 && slot < Weapon::kClassSlotCount ? inventory->slots[slot] : nullptr;
    // This must run while the occupant is still in its slot, because a second copy of the weapon
    // already there is what turns a single into its double.
    const int32_t resolved = ResolveDoubleWeapon(index, *inventory);
    if (occupant) {
        // A melee occupant, or a gun using other ammunition, makes way for the new weapon and may
        // be dropped on the ground.
        if (occupant->IsMelee() || occupant->ammoType != type) {
            RemoveWeapon(occupant->weaponKind, *inventory);
            occupant->clip = 0;
            const bool emptyGun = !occupant->IsMelee() && !occupant->HasAmmo(inventory);
            // A gun with no rounds behind it leaves no pickup. The dropped item appears at the
            // character, or at the player's position when no character was given.
            if (!emptyGun) {
                vector3d at;
                if (character) {
                    at = character->GetPosition();
                } else {
                    const float* p = ThePlayer()->position;
                    at = vector3d(p[0], p[1], p[2]);
                }
                Item::SpawnPickup(occupant->metaTypeIndex, at, 0, false);
            }
        } else if (occupant->weaponKind >= resolved) {
            return;
        }
    }
    // In index mode the rounds have been added, but the slots stay as they are.
    if (inventory->selectByIndex) return;
    if (Weapon* chosen = GetWeapon(resolved, *inventory)) {
        Slot(*inventory, chosen);
        chosen->weaponFlags &= ~Weapon::kFlagLocked;
    }
}

void WeaponManager::OfferPickup(Item* item) {
    const int32_t index = Item::GetWeaponId(item);
    if (index <= 0) return;
    PlayerStandIn* player = ThePlayer();
    WeaponInventory& inventory = player->inventory;
    Weapon* weapon = GetWeapon(index, inventory);
    if (!weapon) return;
    const int32_t slot = weapon->classSlot;
    const Weapon* occupant = slot >= 0 && slot < Weapon::kClassSlotCount ? inventory.slots[slot] : nullptr;
    // Taken at once if the slot is free, if the gun there uses the same ammunition, or if that gun
    // is completely out of rounds. A melee weapon in the slot always leads to the pending offer
    // below.
    const bool fits = !occupant ||
                      (!occupant->IsMelee() && occupant->ammoType == weapon->ammoType) ||
                      (!occupant->IsMelee() && occupant->clip <= 0 && !occupant->HasAmmo(&inventory));
    if (fits) {
        Item::Pickup(item, true);
        return;
    }
    // The item is kept for a later decision. Only one can wait, so a newer offer replaces the
    // older.
    player->pendingPickup = item;
}

void WeaponManager::ClearPendingPickup() {
    RecordStandInCall("WeaponManager::ClearPendingPickup");
    ThePlayer()->pendingPickup = nullptr;
}

void WeaponManager::LoseEquippedWeapons(WeaponInventory& inventory, bool clearAmmo) {
    ShopManager* shop = ShopManager::GetInstance();
    // The loop variable refers to the slot itself, so setting it to null empties the slot while
    // the weapon object stays in the inventory. The fists are passed over.
    for (Weapon*& weapon : inventory.slots) {
        if (!weapon || weapon->metaTypeIndex == kFistsMetaType) continue;
        // The shop's equipped mark is removed as well, so the shop and the slots agree. Weapons
        // with no shop item have nothing to remove.
        const int32_t textId = GetShopItemTextId(weapon->metaTypeIndex);
        if (textId != -1) shop->UnequipItem(textId);
        if (clearAmmo && ValidType(weapon->ammoType)) inventory.ammo[weapon->ammoType] = 0;
        weapon = nullptr;
    }
    PlayerStandIn* player = ThePlayer();
    Character* playerCharacter = PlayerCharacter();
    // The player's hands need a valid choice after the loss, so the fists are selected.
    SelectWeapon(playerCharacter, kFists, playerCharacter && playerCharacter->m_weapons ? *playerCharacter->m_weapons
                                                                                          : player->inventory);
}

// --- ammunition ---------------------------------------------------------------------------------

bool WeaponManager::ValidType(int32_t type) {
    // Negative types are refused quietly, as for weapons that use no ammunition; only a type past
    // the end of the table is reported.
    if (type < 0) return false;
    if (type >= kAmmoTypes) {
        kzf::Println("WeaponManager: no ammunition type %d", int(type));
        return false;
    }
    return true;
}

int32_t WeaponManager::GetAmmo(int32_t type, const WeaponInventory& inventory) const {
    if (!ValidType(type)) return 0;
    const int32_t count = inventory.ammo[type];
    // With unlimited rounds an empty count reads as 1, so that tests for ammunition pass. A count
    // of 50 is still returned as 50.
    return count <= 0 && inventory.unlimitedAmmo ? 1 : count;
}

bool WeaponManager::Capacity(int32_t type, WeaponInventory& inventory, int64_t& capacity) {
    // Types 15 to 18 have no capping weapon: their counts have no cap.
    Weapon* capping = GetWeapon(GetWeaponIndexForAmmoType(type), inventory);
    if (!capping) return false;
    // Added in 64 bits, so a large bonus cannot wrap around.
    capacity = int64_t(capping->maxAmmo) + capping->ammoBonus;
    return true;
}

void WeaponManager::CapCount(int32_t type, WeaponInventory& inventory) {
    int64_t capacity = 0;
    if (Capacity(type, inventory, capacity) && inventory.ammo[type] > capacity) inventory.ammo[type] = int32_t(capacity);
}

void WeaponManager::SetAmmo(int32_t type, int32_t value, WeaponInventory& inventory) {
    // Unlimited inventories ignore every change to their counts, so the old numbers are there
    // again when the mode ends.
    if (inventory.unlimitedAmmo || !ValidType(type)) return;
    // The count of type 15 cannot be set directly; AddAmmo and SubtractAmmo still change it.
    if (type == 15) return;
    int64_t capacity = 0;
    if (!Capacity(type, inventory, capacity)) {
        inventory.ammo[type] = value;
        return;
    }
    // With a maximum of 100 and a bonus of 20, a request for 150 stores 120 and a request for 90
    // stores 90.
    inventory.ammo[type] = capacity != -1 && value > capacity ? int32_t(capacity) : value;
}

void WeaponManager::AddAmmo(int32_t type, int32_t amount, WeaponInventory& inventory) {
    if (inventory.unlimitedAmmo || !ValidType(type)) return;
    // The sum is made in 64 bits and clamped before it is narrowed, and only then is the capacity
    // applied.
    inventory.ammo[type] = int32_t(std::clamp<int64_t>(int64_t(inventory.ammo[type]) + amount, INT32_MIN, INT32_MAX));
    CapCount(type, inventory);
}

void WeaponManager::SubtractAmmo(int32_t type, int32_t amount, WeaponInventory& inventory) {
    if (inventory.unlimitedAmmo || !ValidType(type)) return;
    // A count of rounds stops at 0: a clip loaded before the count was lowered may fire more
    // than the count holds, and a negative count would read as rounds left to the checks that
    // test for a non-zero count (and be written into saved games).
    inventory.ammo[type] = int32_t(std::clamp<int64_t>(int64_t(inventory.ammo[type]) - amount, 0, INT32_MAX));
}

int32_t WeaponManager::GetMetaTypeForAmmoType(int32_t type) {
    // The range is tested here without a message, so asking about an unknown type simply gives -1.
    return type >= 0 && type < kAmmoTypes ? Weapon::GetCappingWeaponMetaType(type) : -1;
}

int32_t WeaponManager::GetWeaponIndexForAmmoType(int32_t type) {
    // Goes from type to metatype to kind. A -1 from the first step passes through the second
    // unchanged, and GetWeapon turns it into null.
    return GetWeaponIndexForMetatype(GetMetaTypeForAmmoType(type));
}

int32_t WeaponManager::GetWeaponIndexForMetatype(int32_t metatype) {
    if (metatype < 0) return -1;
    // The search ends at the last hand weapon, so the metatype of a kind above it gives -1.
    for (int32_t i = 1; i <= kLastHandWeapon; ++i)
        if (Weapon::GetKindMetaType(i) == metatype) return i;
    return -1;
}

void WeaponManager::SetAmmoCapacityBonus(WeaponInventory& inventory, float percent) {
    inventory.ammoBonusPercent = percent;
    // Only weapons that exist already receive the bonus; one created afterwards has none until
    // this is called again. Counts above a lowered capacity are cut when rounds are next added.
    for (Weapon* weapon : inventory.weapons) {
        if (!weapon) continue;
        if (percent > 0.0f) {
            if (weapon->maxAmmo > 0 && weapon->clipSize > 0)
                weapon->ammoBonus = int32_t(percent * float(weapon->maxAmmo) / 100.0f);
        } else {
            weapon->ammoBonus = 0;
        }
    }
}

void WeaponManager::SetDamageMultiplier(WeaponInventory& inventory, float factor) {
    for (int32_t i = 1; i <= kWeaponCount; ++i) {
        Weapon* weapon = GetWeapon(i, inventory);
        if (weapon->pelletDamage > 0)
            weapon->damageBonus = int32_t(factor * float(weapon->pelletDamage) - float(weapon->pelletDamage));
    }
}

void WeaponManager::SetMeleeDamageMultiplier(WeaponInventory& inventory, float factor) {
    for (int32_t i = 1; i <= kWeaponCount; ++i) {
        Weapon* weapon = GetWeapon(i, inventory);
        if (weapon->meleeDamage > 0)
            weapon->meleeDamageBonus = int32_t(factor * float(weapon->meleeDamage) - float(weapon->meleeDamage));
    }
}

// --- selection and use --------------------------------------------------------------------------

bool WeaponManager::CanUseWeapon(const Character* character, const Weapon* weapon) {
    if (!character || !weapon) return false;
    const WeaponInventory* inventory = InventoryOf(character);
    // A gun needs rounds in its clip or behind it. Without an inventory to ask, this test is
    // skipped.
    if (!weapon->IsMelee() && weapon->clip <= 0 && inventory && !weapon->HasAmmo(inventory)) return false;
    if (IsPlayer(character) && weapon->IsForbiddenToPlayer()) return false;
    if (!InVehicle(character)) return !weapon->IsExcludedFromArsenal();
    // This comes before the aircraft test, so a character able to shoot from the seat is not
    // stopped by being in an aeroplane or helicopter.
    if (character->canShootFromSeat()) return weapon->IsUsableWhileDriving() || weapon->IsUsableFromPassengerSeat();
    const Vehicle* vehicle = character->m_currentVehicle;
    if (GameObjectManager::GetInstance()->IsAirplaneType(vehicle->metaTypeIndex) ||
        vehicle->GetKind() == kHelicopterKind)
        return false;
    // What remains is someone seated in another vehicle, who may use only weapons marked for
    // driving.
    return weapon->IsUsableWhileDriving();
}

int32_t WeaponManager::CycleWeapon(Character* character, WeaponInventory& inventory, int32_t step, int32_t start) {
    // An old override is dropped first, since it would hide whatever the search finds.
    inventory.overrideWeapon = nullptr;
    if (character && IsPlayer(character) && character->m_currentVehicle && character->m_currentVehicle->m_mountedWeapon)
        return start;
    const bool byIndex = inventory.selectByIndex;
    int32_t p;
    if (byIndex) {
        // In index mode `start` is a kind and is used as it is. In slot mode it is also a kind,
        // but has to be turned into its class slot. A negative start means the present selection.
        p = start >= 0 ? start : inventory.selection;
    } else if (start < 0) {
        p = inventory.selection;
    } else {
        const Weapon* weapon = GetWeapon(start, inventory);
        p = weapon ? weapon->classSlot : -1;
    }
    const int32_t low = byIndex ? 1 : 0;
    const int32_t high = byIndex ? kWeaponCount : Weapon::kClassSlotCount - 1;
    const int32_t span = high - low + 1;
    // A start outside the range still makes one full turn.
    auto wrap = [&](int32_t v) { return low + (((v - low) % span) + span) % span; };
    p = wrap(p);
    const int32_t first = p;
    int32_t result = -1;
    // The step comes before the test, so the starting place is tried last and may be chosen again.
    // `continue` goes to the loop's condition, so skipped entries still count towards the one full
    // turn.
    do {
        p = wrap(p + step);
        if (byIndex) {
            Weapon* weapon = GetWeapon(p, inventory);
            if (weapon->IsLocked()) continue;
            if (CanUseWeapon(character, weapon)) {
                result = p;
                break;
            }
        } else {
            Weapon* weapon = inventory.slots[p];
            if (!weapon || weapon->IsLocked()) continue;
            // Throwables are passed over unless the selector is set to include them.
            if (weapon->IsThrowable() && !grenadesInSelector) continue;
            if (CanUseWeapon(character, weapon)) {
                inventory.overrideWeapon = nullptr;
                result = weapon->weaponKind;
                break;
            }
            // An unusable double may still allow its single version. That is only noted here: a
            // usable weapon in a later slot clears the note and wins.
            if (weapon->HasSecondModel()) {
                Weapon* single = GetWeapon(weapon->partnerIndex, inventory);
                if (single && CanUseWeapon(character, single)) inventory.overrideWeapon = single;
            }
        }
    } while (p != first);
    if (result == -1 && !byIndex && inventory.overrideWeapon) result = inventory.overrideWeapon->weaponKind;
    // Finding nothing disarms and any weapon but the fists arms. Choosing the fists leaves the
    // state as it was.
    if (result == -1)
        inventory.armed = false;
    else if (result != kFists)
        inventory.armed = true;
    return result;
}

void WeaponManager::SelectWeapon(Character* character, int32_t index, WeaponInventory& inventory) {
    Weapon* chosen = GetWeapon(index, inventory);
    if (!chosen) return;
    if (inventory.selection != -1) {
        // The weapon in hand is found before the selection changes, with the override first, so
        // that the right one is told it is being put away.
        Weapon* previous = inventory.overrideWeapon;
        if (!previous) {
            if (inventory.selectByIndex)
                previous = GetWeapon(inventory.selection, inventory);
            else if (inventory.selection >= 0 && inventory.selection < Weapon::kClassSlotCount)
                previous = inventory.slots[inventory.selection];
        }
        if (previous) previous->OnHolster();
    }
    inventory.selection = inventory.selectByIndex ? index : chosen->classSlot;
    // On foot the slot decides. In a vehicle the player's chosen weapon may differ from the one in
    // its slot, for example a single whose slot holds the double, so it is kept as the override.
    if (character && IsPlayer(character) && InVehicle(character) && CanUseWeapon(character, chosen))
        inventory.overrideWeapon = chosen;
    // Comes last, because it reads the new selection to find the launcher to load.
    PrepareCurrentLauncher(inventory);
}

Weapon* WeaponManager::GetCurrentWeapon(WeaponInventory* inventory) {
    // A selection of -1 means nothing is held, and this is tested even before the override.
    if (!inventory || inventory->selection == -1) return nullptr;
    if (inventory->overrideWeapon) return inventory->overrideWeapon;
    if (inventory->selectByIndex) return GetWeapon(inventory->selection, *inventory);
    const int32_t slot = inventory->selection;
    return slot >= 0 && slot < Weapon::kClassSlotCount ? inventory->slots[slot] : nullptr;
}

int32_t WeaponManager::ToggleSelectionMode(WeaponInventory& inventory) {
    if (!inventory.selectByIndex) {
        const int32_t slot = inventory.selection;
        // The present choice is carried over between the modes: a slot holding kind 19 becomes
        // selection 19, and the way back gives that kind's class slot. An empty slot becomes -1,
        // nothing selected.
        const Weapon* weapon = slot >= 0 && slot < Weapon::kClassSlotCount ? inventory.slots[slot] : nullptr;
        inventory.selectByIndex = true;
        inventory.selection = weapon ? weapon->weaponKind : -1;
    } else {
        const Weapon* weapon = GetWeapon(inventory.selection, inventory);
        inventory.selectByIndex = false;
        inventory.selection = weapon ? weapon->classSlot : -1;
    }
    return inventory.selection;
}

void WeaponManager::PrepareCurrentLauncher(WeaponInventory& inventory) {
    if (inventory.selection == -1) return;
    // In index mode the selected kind is used directly and an override is ignored; in slot mode
    // the override counts.
    Weapon* weapon = inventory.selectByIndex ? GetWeapon(inventory.selection, inventory) : GetCurrentWeapon(&inventory);
    // A launcher with rounds in its clip needs a projectile ready, as Weapon::gunshot refuses to
    // fire without one. One that is already loaded is left alone.
    if (weapon && Weapon::IsLauncherKind(weapon->weaponKind) && weapon->clip > 0 && !weapon->projectile)
        weapon->PrepareProjectile(&inventory);
}

Weapon* WeaponManager::GetWeaponInSlot(const Character* character, int32_t slot) {
    const WeaponInventory* inventory = InventoryOf(character);
    return inventory && slot >= 0 && slot < Weapon::kClassSlotCount ? inventory->slots[slot] : nullptr;
}

Weapon* WeaponManager::GetPlayerWeaponInSlot(int32_t slot) {
    const WeaponInventory& inventory = ThePlayer()->inventory;
    // The override is returned whatever slot was asked for.
    if (inventory.overrideWeapon) return inventory.overrideWeapon;
    return slot >= 0 && slot < Weapon::kClassSlotCount ? inventory.slots[slot] : nullptr;
}

int32_t WeaponManager::GetPlayerWeaponClassSlot(int32_t index) {
    const Weapon* weapon = GetWeapon(index, ThePlayer()->inventory);
    return weapon ? weapon->classSlot : -1;
}

bool WeaponManager::IsWeaponEquipped(int32_t index, const WeaponInventory& inventory) {
    // Looks at the slots only, so a weapon that is unlocked but not slotted does not count.
    return std::any_of(std::begin(inventory.slots), std::end(inventory.slots),
                       [&](const Weapon* w) { return w && w->weaponKind == index; });
}

bool WeaponManager::HasUsableEquippedWeapon(const Character* character) {
    const WeaponInventory* inventory = InventoryOf(character);
    if (!inventory) return false;
    // A character on foot and the same one in a vehicle can get different answers, since
    // CanUseWeapon takes the seat into account.
    return std::any_of(std::begin(inventory->slots), std::end(inventory->slots),
                       [&](const Weapon* w) { return w && CanUseWeapon(character, w); });
}

bool WeaponManager::HasThrowableReady(const Character* character) const {
    const WeaponInventory* inventory = InventoryOf(character);
    if (!inventory) return false;
    const Weapon* weapon = inventory->slots[kThrowableSlot];
    if (!weapon) return false;
    const int32_t type = weapon->ammoType;
    // The range is tested here directly, so a throwable without an ammunition type counts as 0 and
    // no message is printed.
    const int32_t count = type >= 0 && type < kAmmoTypes ? inventory->ammo[type] : 0;
    return count != 0 || (count < 1 && inventory->unlimitedAmmo);
}

bool WeaponManager::HasUnlockedFirearm(const WeaponInventory* inventory) {
    if (!inventory) return false;
    for (int32_t i = 1; i <= kWeaponCount; ++i) {
        // Reads the array without creating anything; a kind never asked for is null and cannot be
        // unlocked.
        const Weapon* weapon = inventory->weapons[i];
        if (weapon && Weapon::IsFirearmKind(i) && !weapon->IsLocked()) return true;
    }
    return false;
}

int32_t WeaponManager::GetBestWeapon(const WeaponInventory* inventory) {
    if (!inventory) return kFists;
    // Best simply means the highest unlocked kind, whether or not it is in a slot or has rounds.
    for (int32_t i = kWeaponCount; i >= 1; --i)
        if (inventory->weapons[i] && !inventory->weapons[i]->IsLocked()) return i;
    return kFists;
}

int32_t WeaponManager::GetFirstLockedMeleeWeapon(const WeaponInventory& inventory) {
    auto locked = [&](int32_t i) { return inventory.weapons[i] && inventory.weapons[i]->IsLocked(); };
    // Tries 4, then 3, then 2, and falls back to 1 without testing it. A weapon not created yet
    // does not count as locked here.
    if (locked(4)) return 4;
    if (locked(3)) return 3;
    if (locked(2)) return 2;
    return 1;
}

int32_t WeaponManager::GetPreferredWeapon(const Character* character) {
    const WeaponInventory* inventory = InventoryOf(character);
    if (!inventory) return -1;
    // The order is the preference. Slot 4, the throwables, is left out, and slot 0 is the
    // fallback, taken without asking whether it is usable.
    for (int32_t slot : {5, 3, 2, 1}) {
        const Weapon* weapon = inventory->slots[slot];
        if (weapon && weapon->IsPreferred() && CanUseWeapon(character, weapon)) return weapon->weaponKind;
    }
    return inventory->slots[0] ? inventory->slots[0]->weaponKind : -1;
}

int32_t WeaponManager::ResolveDoubleWeapon(int32_t index, WeaponInventory& inventory) {
    Weapon* weapon = GetWeapon(index, inventory);
    if (!weapon) return index;
    ShopManager* shop = ShopManager::GetInstance();
    auto unlock = [](Weapon* w) {
        if (w) w->weaponFlags &= ~Weapon::kFlagLocked;
    };
    if (weapon->HasSecondModel()) {
        // Getting a double also unlocks its single. If the shop reports the double as held, the
        // single is the answer; otherwise the double is unlocked and returned.
        Weapon* single = GetWeapon(weapon->partnerIndex, inventory);
        unlock(single);
        if (single && shop->IsItemHeld(GetShopItemTextId(weapon->metaTypeIndex))) return weapon->partnerIndex;
        unlock(weapon);
        return index;
    }
    const int32_t slot = weapon->classSlot;
    const Weapon* occupant = slot >= 0 && slot < Weapon::kClassSlotCount ? inventory.slots[slot] : nullptr;
    const int32_t doubleIndex = weapon->GetDoubleVersion();
    // A second copy of the single already in the slot turns into the double, unless the shop holds
    // that one. Only locks change here; putting the result into a slot is left to the caller.
    if (occupant && occupant->weaponKind == index && doubleIndex != -1) {
        Weapon* twin = GetWeapon(doubleIndex, inventory);
        if (shop->IsItemHeld(GetShopItemTextId(twin->metaTypeIndex))) return index;
        unlock(twin);
        return doubleIndex;
    }
    unlock(weapon);
    return index;
}

int32_t WeaponManager::GetEquippedWeaponsValue(const Character* character) {
    const WeaponInventory* inventory = InventoryOf(character);
    if (!inventory) return 0;
    ShopManager* shop = ShopManager::GetInstance();
    TextManager* text = TextManager::GetInstance();
    auto priceOf = [&](int32_t textId) -> int64_t {
        const char* name = text ? text->GetString(textId) : nullptr;
        const ShopItem* item = name ? shop->FindByName(name) : nullptr;
        // A missing text or an item the shop does not list is worth 0, so it adds nothing to the
        // sum.
        return item ? item->price : 0;
    };
    int64_t value = 0;
    for (const Weapon* weapon : inventory->slots) {
        if (!weapon || weapon->IsLocked()) continue;
        const int32_t textId = GetShopItemTextId(weapon->metaTypeIndex);
        if (textId == -1) continue;
        // A tenth of the price counts, or a fifth for a double: at 500 that is 50 or 100. The
        // division drops fractions for each weapon separately.
        value += priceOf(textId) * (weapon->HasSecondModel() ? 20 : 10) / 100;
    }
    PlayerStandIn* player = ThePlayer();
    const int64_t armour = character ? int64_t(character->m_armor) : player->armor;
    const int64_t maxArmour = player->armorMax;
    // Without an armour maximum the armour has no share (nothing to divide by).
    if (armour > 0 && maxArmour > 0) value += priceOf(kArmourTextId) * armour * 10 / (maxArmour * 100);
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int32_t WeaponManager::GetShopItemTextId(int32_t metatype) {
    const int32_t index = GetWeaponIndexForMetatype(metatype);
    // The lookup gives -1 or a kind up to kLastHandWeapon, so the table is never read past its
    // end.
    return index >= 0 ? kShopTextIds[index] : -1;
}

// --- saved games --------------------------------------------------------------------------------

uint32_t WeaponManager::GetWeaponHash(const Weapon* weapon) {
    const MetaType* type = weapon ? GameObjectManager::GetInstance()->GetMetaType(weapon->metaTypeIndex) : nullptr;
    if (!type) return SaveNameId("", 0);
    // A negative length is raised to 0 before the cast, which would otherwise turn it into an
    // enormous size.
    return SaveNameId(type->name, size_t(std::max(type->nameLength, 0)));
}

int32_t WeaponManager::FindWeaponByHash(uint32_t hash, WeaponInventory& inventory) {
    // Compares every kind in rising order and returns the first match, creating any weapon the
    // inventory does not have yet; -1 means no kind has that hash.
    for (int32_t i = 1; i <= kWeaponCount; ++i)
        if (GetWeaponHash(GetWeapon(i, inventory)) == hash) return i;
    return -1;
}
