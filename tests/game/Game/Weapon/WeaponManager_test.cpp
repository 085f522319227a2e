// The weapon inventories: the pool, the ammunition counts, giving and picking up weapons,
// who may use what, cycling and selecting, the values and upgrades, and the saved names.
#include "../Vehicles/VehicleKit.h"
#include "../World/LevelObjectKit.h"
#include "../../LogCapture.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/Item.h"
#include "TestSupport.h"
#include "kzf/memory/Memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared fixture for the inventory tests. The manager, the player and the shop are singletons that
// outlive a test, while `inv` is a fresh inventory for each one, so a test may leave `inv` in any
// state but must not leave the singletons changed.
class Inventories : public leveltest::LevelObjects {
protected:
    // Puts back what tests change on the singletons. `grenadesInSelector` is a switch on the
    // manager itself, so a test that turns it on would otherwise change which slots later cycling
    // tests stop at.
    ~Inventories() override {
        Player::GetInstance()->Reset();
        ShopManager::GetInstance()->Reset();
        wm->grenadesInSelector = false;
    }
    // Gives the inventory's instance of a kind the tuning a case needs (the level has no weapon
    // templates: every instance starts bare and locked).
    Weapon* Kind(int32_t kind, int32_t slot, int32_t type = -1, int32_t maxAmmo = 0, int32_t flags = 0,
                 WeaponInventory* in = nullptr) {
        // GetWeapon hands out the same instance for a kind each time, so calling Kind again
        // retunes it instead of making a second one. The flags are overwritten as a whole: the
        // default 0 also unlocks the weapon, and a test that wants it locked has to pass
        // kFlagLocked. `clip` is not touched, so rounds left loaded by an earlier case stay until
        // a test sets them.
        Weapon* w = wm->GetWeapon(kind, in ? *in : inv);
        w->classSlot = slot;
        w->ammoType = type;
        w->maxAmmo = maxAmmo;
        w->clipSize = 10;
        w->weaponFlags = flags;
        return w;
    }

    WeaponManager* wm = WeaponManager::GetInstance();
    WeaponInventory inv;
};

// --- pool -----------------------------------------------------------------------------------

TEST_F(Inventories, ThePoolFillsWithEightReusesReleasedRecordsAndDestroysFromTheTwelfth) {
    gametest::LogCapture log;
    // A manager of its own, because the singleton's pool may already hold records from elsewhere
    // and the sizes below are exact.
    WeaponManager own;
    WeaponInventory* first = own.AcquireInventory();
    EXPECT_EQ(own.GetPoolSize(), 8u);
    EXPECT_TRUE(first->inUse);
    // Makes one instance in the record, so that taking the record again can show that release
    // keeps the weapons.
    own.GetWeapon(3, *first);
    own.ReleaseInventory(first);
    EXPECT_FALSE(first->inUse);
    EXPECT_EQ(own.AcquireInventory(), first) << "a released record is taken again";
    EXPECT_NE(first->weapons[3], nullptr) << "with its instances";
    // A record given back while selecting by index comes back selecting by slot, so weapons can
    // be given to its next owner.
    own.ToggleSelectionMode(*first);
    own.ReleaseInventory(first);
    ASSERT_EQ(own.AcquireInventory(), first);
    EXPECT_FALSE(first->selectByIndex);
    // GiveWeapon answers null for an inventory selecting by index, so a non-null answer proves the
    // mode was really put back, not just the field read above.
    EXPECT_NE(own.GiveWeapon(*first, 3, false), nullptr);
    // Nor does unlimited ammunition pass to the next owner.
    WeaponManager::SetUnlimitedAmmo(*first, true);
    own.ReleaseInventory(first);
    ASSERT_EQ(own.AcquireInventory(), first);
    EXPECT_FALSE(WeaponManager::HasUnlimitedAmmo(*first));

    // Twelve in use and a thirteenth: releasing shrinks the pool to eleven, the records released
    // at twelve or more destroyed with their instances (ASan sees no leak).
    std::vector<WeaponInventory*> taken{first};
    while (taken.size() < 13) taken.push_back(own.AcquireInventory());
    EXPECT_EQ(own.GetPoolSize(), 13u);
    // Each record gets an instance to free, otherwise destroying a record without its weapons
    // would go unnoticed.
    for (WeaponInventory* r : taken) own.GetWeapon(8, *r);
    // The pool size is checked at each release: at 13 the record is destroyed, at 12 the next one
    // is, and from 11 on the records are only marked free. Two of the thirteen go and eleven stay.
    for (WeaponInventory* r : taken) own.ReleaseInventory(r);
    EXPECT_EQ(own.GetPoolSize(), 11u);

    // A second release and a foreign record are logged and change nothing.
    WeaponInventory* kept = own.AcquireInventory();
    own.ReleaseInventory(kept);
    own.ReleaseInventory(kept);
    own.ReleaseInventory(&inv);
    // Null adds to neither of the two log counts below; the single "not a pooled inventory" entry
    // comes from `inv`, which is a member of the fixture and was never acquired.
    own.ReleaseInventory(nullptr);
    EXPECT_EQ(own.GetPoolSize(), 11u);
    EXPECT_EQ(log.count("released twice"), 1u);
    EXPECT_EQ(log.count("not a pooled inventory"), 1u);
}

TEST_F(Inventories, ResetPutsTheFistsIntoSlotZeroAndSelectsThemInEitherMode) {
    // The fists are slot 0 when selecting by slot and kind 1 when selecting by index, so the same
    // reset has to leave a different number in `selection` for each mode. GetCurrentWeapon at the
    // end confirms that both numbers lead to the same weapon.
    for (bool byIndex : {false, true}) {
        WeaponInventory r;
        r.selectByIndex = byIndex;
        // From here to the class slot, every field the reset is responsible for is made dirty, so
        // that the checks cannot pass on the defaults of a new record.
        r.ammo[4] = 9;
        r.armed = true;
        r.overrideWeapon = wm->GetWeapon(9, r);
        wm->GetWeapon(1, r)->classSlot = 0;
        wm->ResetInventory(r);
        // Reset creates all 43 instances. Entry 0 stays null because kinds count from 1, so code
        // that walks `weapons` has to start at 1. ASSERT stops the test before a missing instance
        // is dereferenced below.
        for (int32_t i = 1; i <= 43; ++i) ASSERT_NE(r.weapons[i], nullptr) << i;
        EXPECT_EQ(r.weapons[0], nullptr);
        EXPECT_EQ(r.slots[0], r.weapons[1]);
        EXPECT_FALSE(r.weapons[1]->IsLocked());
        for (int32_t s = 1; s < 6; ++s) EXPECT_EQ(r.slots[s], nullptr);
        for (int32_t count : r.ammo) EXPECT_EQ(count, 0);
        EXPECT_EQ(r.selection, byIndex ? 1 : 0);
        EXPECT_EQ(r.overrideWeapon, nullptr);
        EXPECT_FALSE(r.armed);
        EXPECT_EQ(wm->GetCurrentWeapon(&r), r.weapons[1]);
    }
}

// --- ammunition -----------------------------------------------------------------------------

TEST_F(Inventories, AmmunitionCountsAreCappedByTheWeaponThatFiresThem) {
    gametest::LogCapture log;
    // Type 0 is capped by the Beretta (kind 8), type 1 by the Desert Eagle (kind 10).
    Kind(8, 2, 0, 50)->ammoBonus = 5;
    // A capacity of 0 is a cap like any other: every count of type 1 is cut to 0. Having no cap is
    // a different case, shown by types 16 and 17.
    Kind(10, 2, 1, 0);
    // One operation on one count. `count` and `read` are kept apart because unlimited ammunition
    // changes only the answer: a stored 0 or -3 reads as 1, while the stored number stays as it
    // was.
    struct Case {
        const char* what;
        bool unlimited;
        int32_t type;
        int32_t start;
        char op;   // s: set, a: add, u: subtract, g: get only
        int32_t value;
        int32_t count;   // the stored count afterwards
        int32_t read;    // what GetAmmo answers
    };
    // Capacity is maxAmmo + ammoBonus, here 50 + 5. Adding 30 to 50 gives 80 and is cut to 55.
    // Subtracting stops at 0 even from a count that was already negative, so -3 less 1 becomes 0,
    // not -4.
    const Case cases[] = {
        {"an empty count", false, 0, 0, 'g', 0, 0, 0},
        {"an empty count, unlimited", true, 0, 0, 'g', 0, 0, 1},
        {"a negative count, unlimited", true, 0, -3, 'g', 0, -3, 1},
        {"set within the capacity", false, 0, 0, 's', 40, 40, 40},
        {"set above maxAmmo + ammoBonus", false, 0, 0, 's', 80, 55, 55},
        {"set with a capacity of 0", false, 1, 0, 's', 7, 0, 0},
        {"set type 15: ignored", false, 15, 3, 's', 9, 3, 3},
        {"set type 17: no cap", false, 17, 0, 's', 5000, 5000, 5000},
        {"set, unlimited: nothing", true, 0, 4, 's', 9, 4, 4},
        {"add past the capacity", false, 0, 50, 'a', 30, 55, 55},
        {"add to type 16: no cap", false, 16, 100, 'a', 900, 1000, 1000},
        {"add, unlimited: nothing", true, 0, 4, 'a', 9, 4, 4},
        {"subtract within the count", false, 0, 5, 'u', 3, 2, 2},
        {"subtract below 0: stops at 0", false, 0, 3, 'u', 5, 0, 0},
        {"subtract from 0", false, 0, 0, 'u', 1, 0, 0},
        {"subtract from a negative count: 0", false, 0, -3, 'u', 1, 0, 0},
        {"subtract, unlimited: nothing", true, 0, 3, 'u', 5, 3, 3},
    };
    for (const Case& c : cases) {
        inv.unlimitedAmmo = c.unlimited;
        // Written straight into the table, past SetAmmo and its cap, because some cases need a
        // start the manager would refuse, such as -3 or a count for type 15.
        inv.ammo[c.type] = c.start;
        if (c.op == 's') wm->SetAmmo(c.type, c.value, inv);
        if (c.op == 'a') wm->AddAmmo(c.type, c.value, inv);
        if (c.op == 'u') wm->SubtractAmmo(c.type, c.value, inv);
        EXPECT_EQ(inv.ammo[c.type], c.count) << c.what;
        EXPECT_EQ(wm->GetAmmo(c.type, inv), c.read) << c.what;
        // Cleared for the next case, and because the check after the loops expects every count to
        // be 0.
        inv.ammo[c.type] = 0;
    }
    // Negative types and types past the table change nothing and read 0; the latter are logged.
    inv.unlimitedAmmo = false;
    for (int32_t type : {-1, 23, 1000}) {
        wm->SetAmmo(type, 5, inv);
        wm->AddAmmo(type, 5, inv);
        wm->SubtractAmmo(type, 5, inv);
        EXPECT_EQ(wm->GetAmmo(type, inv), 0) << type;
    }
    for (int32_t count : inv.ammo) EXPECT_EQ(count, 0);
    // Three writes and one read were tried with type 23, and each of them has to log.
    EXPECT_GE(log.count("no ammunition type 23"), 4u);
    // The table behind the caps: 36..43 and other metatypes have no index.
    EXPECT_EQ(wm->GetWeaponIndexForAmmoType(0), 8);
    // Type 15 has no weapon behind it, which fits the case above where setting it is ignored.
    EXPECT_EQ(wm->GetWeaponIndexForAmmoType(15), -1);
    EXPECT_EQ(wm->GetMetaTypeForAmmoType(23), -1);
    EXPECT_EQ(wm->GetWeaponIndexForMetatype(321), 35);
    EXPECT_EQ(wm->GetWeaponIndexForMetatype(265), -1) << "the Gatling (36)";
    EXPECT_EQ(wm->GetWeaponIndexForMetatype(521), -1) << "index 43";
    EXPECT_EQ(wm->GetWeaponIndexForMetatype(-1), -1);
}

TEST_F(Inventories, LockingAllKeepsTheFistsAndUnlockingSkipsMountedAndForbiddenWeapons) {
    // The reset comes first because it makes all 43 instances, which the loops below dereference
    // without a check.
    wm->ResetInventory(inv);
    inv.ammo[3] = 7;
    wm->LockAllWeapons(inv);
    for (int32_t i = 2; i <= 43; ++i) EXPECT_TRUE(inv.weapons[i]->IsLocked()) << i;
    EXPECT_FALSE(inv.weapons[1]->IsLocked());
    EXPECT_EQ(inv.ammo[3], 0);

    // The slots run from 0 to 5, so 6 is the first number past them. Giving it to every weapon
    // keeps UnlockAllWeapons from filling slots with kinds the test does not look at; the three
    // calls below then give real slots to the kinds it does.
    for (int32_t i = 1; i <= 43; ++i) inv.weapons[i]->classSlot = 6;   // no slot: logged, not stored
    Kind(4, 1, -1, 0, Weapon::kFlagLocked);
    Kind(22, 3, 5, 0, Weapon::kFlagLocked | Weapon::kFlagMounted);
    Kind(24, 3, 5, 0, Weapon::kFlagLocked | Weapon::kFlagForbiddenToPlayer);
    gametest::LogCapture log;
    wm->UnlockAllWeapons(inv);
    EXPECT_FALSE(inv.weapons[4]->IsLocked());
    EXPECT_EQ(inv.slots[1], inv.weapons[4]);
    EXPECT_TRUE(inv.weapons[22]->IsLocked());
    EXPECT_TRUE(inv.weapons[24]->IsLocked());
    EXPECT_EQ(inv.slots[3], nullptr);
    EXPECT_TRUE(log.contains("class slot 6"));
    // The fists' own class slot is 6 by now, so they were not filed again by class: slot 0 still
    // holds what the reset put there, and unlocking did not empty it.
    EXPECT_EQ(inv.slots[0], inv.weapons[1]);
}

// --- giving, removing, picking up -----------------------------------------------------------

TEST_F(Inventories, GivingAndRemovingSlotWeaponsAndBringTheFistsBack) {
    Kind(1, 0);
    Kind(8, 2, 0, 25, Weapon::kFlagLocked);
    wm->ResetInventory(inv);
    // Slot 0 is emptied so that the Beretta will be the only slotted weapon, and so that the
    // return of the fists at the end can be seen.
    inv.slots[0] = nullptr;

    // Index mode: none returned, nothing changed.
    inv.selectByIndex = true;
    EXPECT_EQ(wm->GiveWeapon(inv, 8, true), nullptr);
    EXPECT_EQ(wm->RemoveWeapon(8, inv), nullptr);
    EXPECT_TRUE(inv.weapons[8]->IsLocked());
    EXPECT_EQ(inv.ammo[0], 0);
    inv.selectByIndex = false;

    // A clip added and capped at the Beretta's 25.
    inv.ammo[0] = 20;
    // The second argument is the kind and the third asks for a clip. The count is 20 and a clip is
    // 10, which makes 30, cut to the capacity of 25.
    EXPECT_EQ(wm->GiveWeapon(inv, 8, true), inv.weapons[8]);
    EXPECT_EQ(inv.slots[2], inv.weapons[8]);
    EXPECT_FALSE(inv.weapons[8]->IsLocked());
    EXPECT_EQ(inv.ammo[0], 25);
    wm->GiveWeapon(inv, 8, false);
    EXPECT_EQ(inv.ammo[0], 25);
    inv.unlimitedAmmo = true;
    wm->GiveWeapon(inv, 8, true);
    EXPECT_EQ(inv.ammo[0], 25) << "no clip with unlimited ammunition";
    // Kinds end at 43, so 44 is answered with null and not looked up.
    EXPECT_EQ(wm->GiveWeapon(inv, 44, true), nullptr);

    // The last slot emptied brings the fists back, unlocked.
    inv.weapons[1]->weaponFlags |= Weapon::kFlagLocked;
    // RemoveWeapon answers the instance it took out of the slot; the instance itself stays in
    // `weapons`. The fists were locked just before, so that their unlocking is a result of this
    // call.
    EXPECT_EQ(wm->RemoveWeapon(8, inv), inv.weapons[8]);
    EXPECT_EQ(inv.slots[2], nullptr);
    EXPECT_EQ(inv.slots[0], inv.weapons[1]);
    EXPECT_FALSE(inv.weapons[1]->IsLocked());
}

TEST_F(Inventories, PickupsAddTheOutfitBonusAndSwapOrKeepWhatIsInTheSlot) {
    PlayerStandIn* player = Player::GetInstance();
    ShopManager* shop = ShopManager::GetInstance();
    // PickupWeapon takes no inventory argument: it works on the player's, so the cases are set up
    // there and not in `inv`.
    WeaponInventory& mine = player->inventory;
    // `removed` and `dropped` are separate results. A swapped weapon has its clip emptied, but a
    // pickup is left on the ground only if it is a melee weapon or still has ammunition.
    struct Case {
        const char* what;
        int32_t occupant;   // the kind in the SideArm slot (0: none)
        bool occupantMelee;
        int32_t occupantType;
        int32_t occupantAmmo;   // the count of the occupant's type
        bool byIndex;
        int32_t picked;   // the kind in the slot afterwards
        bool removed, dropped;
    };
    // Kind 10 (Desert Eagle, type 1, double 11) is picked up.
    const Case cases[] = {
        {"an empty slot", 0, false, 0, 0, false, 10, false, false},
        {"a melee occupant: swapped and dropped", 5, true, -1, 0, false, 10, true, true},
        {"another type with ammunition: swapped and dropped", 8, false, 0, 4, false, 10, true, true},
        {"another type without ammunition: swapped, not dropped", 8, false, 0, 0, false, 10, true, false},
        {"the same type, a lower kind: replaced", 8, false, 1, 0, false, 10, false, false},
        {"the same type, the same kind: the double", 10, false, 1, 0, false, 11, false, false},
        {"the same type, a higher kind: kept", 12, false, 1, 0, false, 12, false, false},
        {"index mode: nothing slotted", 0, false, 0, 0, true, 0, false, false},
    };
    for (const Case& c : cases) {
        player->Reset();
        // These two values drive the outfit bonus: 3 x 10 x 25 is 750, and the whole-number
        // division by 100 leaves 7 extra rounds on top of the 10 picked up.
        shop->tuning[6] = 25;
        player->customization = 3;
        Kind(10, 2, 1, 100, Weapon::kFlagLocked, &mine)->partnerIndex = 0;
        // The double names its single through `partnerIndex`. When kind 10 is picked up while kind
        // 10 is already in the slot, this link leads to kind 11.
        Kind(11, 2, 1, 100, Weapon::kFlagLocked | Weapon::kFlagSecondModel, &mine)->partnerIndex = 10;
        if (c.occupant) {
            // When the occupant is kind 10 this retunes the instance set up above and clears its
            // lock, so the case starts from a single the player already owns.
            Weapon* o = Kind(c.occupant, 2, c.occupantType, 100, c.occupantMelee ? Weapon::kFlagMelee : 0, &mine);
            // Six loaded rounds serve as a marker: 0 afterwards means the weapon was taken out by
            // a swap. A weapon replaced by a higher kind of its own type keeps its 6.
            o->clip = 6;
            mine.slots[2] = o;
            // The count of type 1 is left at 0, because the check below expects exactly the 17
            // picked up there. Index mode gets those rounds as well, even though nothing goes into
            // a slot.
            if (c.occupantType >= 0 && c.occupantType != 1) mine.ammo[c.occupantType] = c.occupantAmmo;
        }
        mine.selectByIndex = c.byIndex;
        gametest::LogCapture log;
        wm->PickupWeapon(10, 10, nullptr);
        EXPECT_EQ(mine.ammo[1], 17) << c.what << ": 10 + (3 x 10 x 25) / 100";
        const Weapon* now = mine.slots[2];
        EXPECT_EQ(now ? now->weaponKind : 0, c.picked) << c.what;
        if (c.occupant) EXPECT_EQ(mine.weapons[c.occupant]->clip, c.removed ? 0 : 6) << c.what;
        // The level has no pickup templates: a drop shows as the pickup's attempt.
        EXPECT_EQ(log.contains("Item::SpawnPickup: metatype "), c.dropped) << c.what;
    }
}

TEST_F(Inventories, DoubleWeaponsResolveByTheShopItemHeld) {
    ShopManager* shop = ShopManager::GetInstance();
    shop->weapons.resize(1);
    shop->weapons[0].nameId = 12425;   // the double Desert Eagle's shop item
    struct Case {
        const char* what;
        int32_t index;
        bool inSlot;   // the single is in its slot already
        bool held;
        int32_t result;
        bool singleLocked, doubleLocked;
    };
    // The answer is the kind to give, and only some paths unlock. A double that is not yet held
    // unlocks its single along with it, while a second single that turns into the double leaves
    // the single's lock alone. With the item held and the single already in its slot, neither lock
    // changes.
    const Case cases[] = {
        {"a double, its item held: the single", 11, false, true, 10, false, true},
        {"a double, not held: the double", 11, false, false, 11, false, false},
        {"a second single, held: the single", 10, true, true, 10, true, true},
        {"a second single, not held: the double", 10, true, false, 11, true, false},
        {"a first single", 10, false, false, 10, false, true},
    };
    for (const Case& c : cases) {
        // Both weapons are locked again for each case, since the resolution itself unlocks them
        // and `inv` is shared by all cases.
        Kind(10, 2, 1, 100, Weapon::kFlagLocked);
        Kind(11, 2, 1, 100, Weapon::kFlagLocked | Weapon::kFlagSecondModel)->partnerIndex = 10;
        inv.slots[2] = c.inSlot ? inv.weapons[10] : nullptr;
        shop->weapons[0].held = c.held;
        EXPECT_EQ(wm->ResolveDoubleWeapon(c.index, inv), c.result) << c.what;
        EXPECT_EQ(inv.weapons[10]->IsLocked(), c.singleLocked) << c.what;
        EXPECT_EQ(inv.weapons[11]->IsLocked(), c.doubleLocked) << c.what;
    }
}

// --- who may use what -----------------------------------------------------------------------

TEST_F(Inventories, CanUseWeaponFollowsTheFirstRuleThatApplies) {
    const int32_t plane = AddMetaType("plane", 8, {}, true);
    const int32_t heli = AddMetaType("heli", 7, {}, true);
    const int32_t car = AddMetaType("car", 6, {}, true);
    // Both characters are built alike. What makes one of them the player is SetPlayerObject below,
    // and the rule for forbidden weapons depends on that alone.
    Character npc(false), player(false);
    npc.m_weapons = &inv;
    player.m_weapons = &inv;
    SetPlayerObject(&player);
    enum Where { kOnFoot, kShootingSeat, kPlane, kHeli, kCarSeat };
    struct Case {
        const char* what;
        bool isPlayer;
        Where where;
        int32_t flags;
        int32_t clip, ammo;
        bool can;
    };
    const int32_t drive = Weapon::kFlagUsableWhileDriving, seat = Weapon::kFlagUsableFromPassengerSeat;
    // The table shows which rule wins. Aircraft refuse a weapon that carries both vehicle flags. A
    // seat that allows shooting accepts either flag, but a driver needs bit 6. Rounds count
    // whether loaded or spare: the driver with an empty clip and 5 in reserve may use the gun.
    const Case cases[] = {
        {"a gun without rounds", false, kOnFoot, 0, 0, 0, false},
        {"a gun with a loaded clip", false, kOnFoot, 0, 3, 0, true},
        {"a melee weapon without rounds", false, kOnFoot, Weapon::kFlagMelee, 0, 0, true},
        {"forbidden to the player", true, kOnFoot, Weapon::kFlagForbiddenToPlayer, 3, 0, false},
        {"forbidden, another character", false, kOnFoot, Weapon::kFlagForbiddenToPlayer, 3, 0, true},
        {"mounted, on foot", false, kOnFoot, Weapon::kFlagMounted, 3, 0, false},
        {"a shooting seat, bit 6", false, kShootingSeat, drive, 3, 0, true},
        {"a shooting seat, bit 7", false, kShootingSeat, seat, 3, 0, true},
        {"a shooting seat, neither", false, kShootingSeat, 0, 3, 0, false},
        {"an aeroplane", false, kPlane, drive | seat, 3, 0, false},
        {"a helicopter", false, kHeli, drive | seat, 3, 0, false},
        {"a driver, bit 6", false, kCarSeat, drive, 0, 5, true},
        {"a driver, bit 7 only", false, kCarSeat, seat, 3, 0, false},
    };
    for (const Case& c : cases) {
        TestVehicle v;
        v.SetSeatCount(2);
        // Seat 1 is the only one that allows shooting. All other vehicle cases put the character
        // in seat 0.
        v.GetSeat(1)->shootAllowed = true;
        const int32_t type = c.where == kPlane ? plane : c.where == kHeli ? heli : car;
        v.metaTypeIndex = type;
        v.metaType = &manager->metaTypes[size_t(type)];
        Character& who = c.isPlayer ? player : npc;
        who.m_currentVehicle = c.where == kOnFoot ? nullptr : &v;
        who.m_seat = c.where == kShootingSeat ? 1 : 0;
        who.m_stateFlags = c.where == kOnFoot ? 0 : Character::kStateSeated;
        Weapon* w = Kind(8, 2, 0, 100, c.flags);
        w->clip = c.clip;
        inv.ammo[0] = c.ammo;
        EXPECT_EQ(WeaponManager::CanUseWeapon(&who, w), c.can) << c.what;
        // The vehicle is destroyed at the end of each round, so the character, which lives on,
        // must not keep pointing to it.
        who.m_currentVehicle = nullptr;
    }
    // Both characters are locals, so the global player pointer is cleared before they go, and they
    // let go of the inventory that belongs to the fixture.
    SetPlayerObject(nullptr);
    npc.m_weapons = player.m_weapons = nullptr;
}

// --- cycling and selecting ------------------------------------------------------------------

class Cycling : public Inventories {
protected:
    Cycling() {
        npc.m_weapons = &inv;
        // Fists (slot 0), a bat (Melee), a Beretta without rounds (SideArm) whose double is in
        // LongArm, grenades (Throwable), an RPG (Heavy) locked.
        Kind(1, 0, -1, 0, Weapon::kFlagMelee);
        Kind(2, 1, -1, 0, Weapon::kFlagMelee);
        Kind(8, 2, 0, 100);
        Kind(9, 3, 0, 100, Weapon::kFlagSecondModel)->partnerIndex = 8;
        Kind(28, 4, 9, 10);
        Kind(33, 5, 11, 10, Weapon::kFlagLocked);
        // The order matters. The tuning comes first, as the reset files the fists; the slots and
        // the grenade count come after, since the reset empties slots 1 to 5 and sets every count
        // to 0.
        wm->ResetInventory(inv);
        for (int32_t k : {2, 8, 9, 28, 33}) inv.slots[inv.weapons[k]->classSlot] = inv.weapons[k];
        // Everything outside the six slotted kinds is locked, so that index mode, which walks all
        // kinds, meets only the weapons named here. The RPG already has its lock from the tuning
        // above.
        for (int32_t k = 3; k <= 43; ++k)
            if (k != 8 && k != 9 && k != 28 && k != 33) inv.weapons[k]->weaponFlags |= Weapon::kFlagLocked;
        inv.ammo[9] = 2;
    }
    ~Cycling() override { npc.m_weapons = nullptr; }
    Character npc{false};
};

TEST_F(Cycling, ClassModeWrapsSkipsThrowablesAndFallsBackOnTheUsableSingle) {
    // From the fists forward: the bat; backwards: wraps past the locked RPG and the grenades,
    // and the double without rounds offers its single... which has none either.
    EXPECT_EQ(wm->CycleWeapon(&npc, inv, 1, -1), 2);
    EXPECT_TRUE(inv.armed);
    EXPECT_EQ(wm->CycleWeapon(&npc, inv, -1, -1), 2) << "only the bat and the fists are usable";
    // Rounds for type 0: from the bat, the Beretta; from the Beretta, the double.
    inv.ammo[0] = 5;
    inv.selection = 1;
    EXPECT_EQ(wm->CycleWeapon(&npc, inv, 1, -1), 8);
    // The start is given as kind 8, not as slot 2. The search goes on from that weapon's slot, so
    // the next stop is slot 3 with the double.
    EXPECT_EQ(wm->CycleWeapon(&npc, inv, 1, 8), 9);
    EXPECT_EQ(inv.overrideWeapon, nullptr);
    // The double unusable (forbidden would need the player; make it mounted), its single usable:
    // the single overrides and is the answer when nothing else is usable after it.
    inv.weapons[9]->weaponFlags |= Weapon::kFlagMounted;
    inv.weapons[1]->weaponFlags |= Weapon::kFlagMounted;
    inv.weapons[2]->weaponFlags |= Weapon::kFlagMounted;
    // The lock takes the Beretta out as a stop in its own slot but does not keep it from standing
    // in for the double. It still has the 5 rounds of type 0 that both weapons share.
    inv.weapons[8]->weaponFlags |= Weapon::kFlagLocked;
    // Starting at slot 3, the search passes the grenades, the locked RPG, the mounted fists and
    // bat and the locked Beretta, and comes round to the double. That is unusable as well, so its
    // single is answered and kept in `overrideWeapon`.
    EXPECT_EQ(wm->CycleWeapon(&npc, inv, 1, 9), 8);
    EXPECT_EQ(inv.overrideWeapon, inv.weapons[8]);
    // `selection` is still 1, the bat's slot: an override is current before whatever the selection
    // points to.
    EXPECT_EQ(wm->GetCurrentWeapon(&inv), inv.weapons[8]);
    // With the switch on, the grenades are a stop.
    wm->grenadesInSelector = true;
    // The grenades come directly after slot 3, so a real stop is found before the single is
    // needed, and the override from the previous call is dropped.
    EXPECT_EQ(wm->CycleWeapon(&npc, inv, 1, 9), 28);
    EXPECT_EQ(inv.overrideWeapon, nullptr);
    // Nothing usable: -1 and armed cleared.
    inv.weapons[28]->weaponFlags |= Weapon::kFlagMounted;
    // With the Beretta mounted too, the double has no usable single left to offer, which closes
    // the last way to an answer.
    inv.weapons[8]->weaponFlags |= Weapon::kFlagMounted;
    EXPECT_EQ(wm->CycleWeapon(&npc, inv, 1, -1), -1);
    EXPECT_FALSE(inv.armed);
}

TEST_F(Cycling, CountingCyclingAndSelectingAllocateNothing) {
    inv.ammo[0] = 5;
    int64_t counted = 0;
    auto round = [&] {
        // Six steps in each direction go once round the six slots.
        for (int32_t step : {1, -1})
            for (int i = 0; i < 6; ++i) wm->CycleFromCurrent(&npc, inv, step);
        for (int32_t type = 0; type < WeaponManager::kAmmoTypes; ++type) {
            wm->AddAmmo(type, 3, inv);
            wm->SubtractAmmo(type, 1, inv);
            counted += wm->GetAmmo(type, inv);
        }
        for (int32_t kind : {1, 2, 8, 9, 28}) wm->SelectWeapon(&npc, kind, inv);
        wm->GetCurrentWeapon(&inv);
        // Toggled twice, so that each round ends in the mode it started in and the next one takes
        // the same paths.
        wm->ToggleSelectionMode(inv);
        wm->ToggleSelectionMode(inv);
    };
    // The first round makes what the counts' caps read for good (the capping weapons).
    round();
    // Only the difference is compared, as the allocator's counter includes everything allocated
    // before this point.
    const int64_t before = int64_t(MemGetStats().numAllocs);
    for (int i = 0; i < 10; ++i) round();
    EXPECT_EQ(int64_t(MemGetStats().numAllocs) - before, 0);
    // Shows that the rounds really stored and read ammunition; a loop that did nothing would also
    // allocate nothing.
    EXPECT_NE(counted, 0);
}

TEST_F(Cycling, IndexModeWrapsBothWaysAndTheFistsLeaveArmedClear) {
    inv.selectByIndex = true;
    inv.selection = 1;
    EXPECT_EQ(wm->CycleWeapon(&npc, inv, 1, -1), 2);
    EXPECT_TRUE(inv.armed);
    // Kinds 3 to 7 are locked, and 8 and 9 share an empty count. The grenades are a stop here
    // although `grenadesInSelector` is off: that switch holds back throwables when cycling by
    // slot, not by index.
    EXPECT_EQ(wm->CycleWeapon(&npc, inv, 1, 2), 28) << "the Beretta without rounds is passed";
    EXPECT_EQ(wm->CycleWeapon(&npc, inv, 1, 28), 1) << "the locked RPG passed, wrapped past 43";
    EXPECT_EQ(wm->CycleWeapon(&npc, inv, -1, 2), 1);
    inv.armed = false;
    EXPECT_EQ(wm->CycleWeapon(&npc, inv, -1, 1), 28) << "wrapped below 1";
    // Lowered by hand, so that a set flag after the next call could only come from that call.
    // Landing on the fists must not raise it.
    inv.armed = false;
    for (int32_t k : {2, 28}) inv.weapons[k]->weaponFlags |= Weapon::kFlagLocked;
    EXPECT_EQ(wm->CycleWeapon(&npc, inv, 1, 1), 1) << "round to the fists";
    EXPECT_FALSE(inv.armed);
}

TEST_F(Cycling, ThePlayerInAVehicleWithAMountedWeaponKeepsTheStartAndSelectingHolstersAndOverrides) {
    TestVehicle v;
    v.SetSeatCount(1);
    Weapon* gun = Weapon::CreateMountedWeapon(36);
    v.m_mountedWeapon = gun;
    npc.m_currentVehicle = &v;
    npc.m_stateFlags = Character::kStateSeated;
    SetPlayerObject(&npc);
    // The start comes back as given, even though kind 7 is locked and in no slot: with a mounted
    // weapon the search is not run at all.
    EXPECT_EQ(wm->CycleWeapon(&npc, inv, 1, 7), 7);
    inv.overrideWeapon = inv.weapons[2];
    EXPECT_EQ(wm->CycleWeapon(&npc, inv, 1, -1), -1);
    EXPECT_EQ(inv.overrideWeapon, nullptr) << "cleared first";

    // Selecting while seated: a weapon usable while driving overrides; one not usable does not.
    inv.weapons[8]->weaponFlags |= Weapon::kFlagUsableWhileDriving;
    inv.ammo[0] = 5;
    wm->SelectWeapon(&npc, 8, inv);
    // In class mode SelectWeapon stores the weapon's slot, so kind 8 becomes 2 and the bat, kind
    // 2, becomes 1.
    EXPECT_EQ(inv.selection, 2);
    EXPECT_EQ(inv.overrideWeapon, inv.weapons[8]);
    inv.overrideWeapon = nullptr;
    // The bat cannot be used while driving. It is still selected for later, but it does not become
    // the override.
    wm->SelectWeapon(&npc, 2, inv);
    EXPECT_EQ(inv.selection, 1);
    EXPECT_EQ(inv.overrideWeapon, nullptr);
    // Outside 1..43 nothing changes.
    wm->SelectWeapon(&npc, 44, inv);
    wm->SelectWeapon(&npc, 0, inv);
    EXPECT_EQ(inv.selection, 1);
    // The gun is taken off the vehicle before it is released, so that the vehicle is not destroyed
    // while pointing to a weapon that is gone. `npc` belongs to the fixture and outlives the
    // vehicle, hence the cleared pointers below.
    v.m_mountedWeapon = nullptr;
    Weapon::ReleaseMountedWeapon(gun);
    npc.m_currentVehicle = nullptr;
    SetPlayerObject(nullptr);
}

TEST_F(Cycling, TogglingTheModeKeepsTheWeaponAndAnEmptySlotSelectsNothing) {
    inv.selection = 2;
    // The answer is the new selection in the new mode: slot 2 holds kind 8, so 2 becomes 8, and
    // toggling back turns kind 8 into its class slot 2.
    EXPECT_EQ(wm->ToggleSelectionMode(inv), 8);
    EXPECT_TRUE(inv.selectByIndex);
    EXPECT_EQ(wm->ToggleSelectionMode(inv), 2);
    EXPECT_FALSE(inv.selectByIndex);
    inv.slots[3] = nullptr;
    inv.selection = 3;
    // Slot 3 is empty, so there is no kind to carry over and the selection becomes -1.
    // GetCurrentWeapon has to cope with that and answers null.
    EXPECT_EQ(wm->ToggleSelectionMode(inv), -1);
    EXPECT_EQ(wm->GetCurrentWeapon(&inv), nullptr);
    EXPECT_EQ(wm->GetCurrentWeapon(nullptr), nullptr);
}

TEST_F(Cycling, TheQueriesOverTheSlotsAndTheArsenal) {
    EXPECT_TRUE(WeaponManager::IsWeaponEquipped(9, inv));
    EXPECT_FALSE(WeaponManager::IsWeaponEquipped(10, inv));
    // The RPG in the slot above is locked, which leaves the grenades. Without an inventory the
    // answer is the fists, kind 1, so callers get a valid kind either way.
    EXPECT_EQ(WeaponManager::GetBestWeapon(&inv), 28);
    EXPECT_EQ(WeaponManager::GetBestWeapon(nullptr), 1);
    // Locks are what counts here, not rounds: the Beretta and its double are unlocked, but their
    // count is still 0.
    EXPECT_TRUE(WeaponManager::HasUnlockedFirearm(&inv));
    EXPECT_FALSE(WeaponManager::HasUnlockedFirearm(nullptr));
    EXPECT_EQ(WeaponManager::GetFirstLockedMeleeWeapon(inv), 4);
    EXPECT_TRUE(wm->HasThrowableReady(&npc));
    inv.ammo[9] = 0;
    EXPECT_FALSE(wm->HasThrowableReady(&npc));
    // Throwing past the count leaves none ready, not a negative count that reads as some.
    inv.ammo[9] = 1;
    wm->SubtractAmmo(9, 2, inv);
    EXPECT_FALSE(wm->HasThrowableReady(&npc));
    inv.unlimitedAmmo = true;
    // The stored count is 0 at this point. Unlimited ammunition makes it read as 1, and readiness
    // follows what is read.
    EXPECT_TRUE(wm->HasThrowableReady(&npc));
    inv.unlimitedAmmo = false;
    // Preferred: the first usable one of Heavy, LongArm, SideArm, Melee; else the fists.
    EXPECT_EQ(WeaponManager::GetPreferredWeapon(&npc), 1);
    inv.weapons[2]->weaponFlags |= Weapon::kFlagPreferred;
    inv.weapons[9]->weaponFlags |= Weapon::kFlagPreferred;
    // LongArm comes before Melee in the order, but a preferred weapon that cannot be used is
    // passed over. One round of type 0 is enough to turn the answer from the bat to the double.
    EXPECT_EQ(WeaponManager::GetPreferredWeapon(&npc), 2) << "the double has no rounds";
    inv.ammo[0] = 1;
    EXPECT_EQ(WeaponManager::GetPreferredWeapon(&npc), 9);
    EXPECT_TRUE(WeaponManager::HasUsableEquippedWeapon(&npc));
}

// --- values and upgrades --------------------------------------------------------------------

TEST_F(Inventories, TheEquippedValueCountsUnlockedShopWeaponsAndTheArmourShare) {
    // A text manager without texts: every text reads "".
    TextManager texts;
    TextManager* text = TextManager::GetInstance();
    ASSERT_EQ(text, &texts);
    PlayerStandIn* player = Player::GetInstance();
    WeaponInventory& mine = player->inventory;
    ShopManager* shop = ShopManager::GetInstance();
    // Without a language every text reads "": the one item is the price of every name.
    if (text->GetCurrentLanguage() != -1) GTEST_SKIP() << "a language is loaded";
    shop->weapons.resize(1);
    // An odd price makes the rounding visible: 10 % of 1005 is 100.5 and counts as 100, while the
    // double's 20 % is exactly 201.
    shop->weapons[0].price = 1005;
    mine.slots[0] = Kind(1, 0, -1, 0, 0, &mine);
    mine.slots[1] = Kind(4, 1, -1, 0, 0, &mine);
    mine.slots[2] = Kind(9, 2, 0, 0, Weapon::kFlagSecondModel, &mine);
    mine.slots[3] = Kind(22, 3, 5, 0, Weapon::kFlagLocked, &mine);
    player->armor = 50;
    player->armorMax = 0;
    // The fists and the locked AK count nothing; the machete 10 %, the double 20 %.
    EXPECT_EQ(wm->GetEquippedWeaponsValue(nullptr), 100 + 201) << "no armour share without a maximum";
    player->armorMax = 200;
    // The share is 502500 / 20000, which whole-number division cuts to 25, so the total is 326.
    // The product is formed before dividing; dividing first would lose the share.
    EXPECT_EQ(wm->GetEquippedWeaponsValue(nullptr), 100 + 201 + 1005 * 50 * 10 / (200 * 100));
    player->armor = 0;
    EXPECT_EQ(wm->GetEquippedWeaponsValue(nullptr), 100 + 201);
}

TEST_F(Inventories, UpgradesReachTheInstancesTheyShould) {
    Kind(8, 2, 0, 90);
    Kind(2, 1, -1, 0)->clipSize = 0;
    // Gives the bonus something to work on: without the rule about clips, 50 % of 40 would show up
    // as 20.
    inv.weapons[2]->maxAmmo = 40;
    wm->SetAmmoCapacityBonus(inv, 50.0f);
    EXPECT_EQ(inv.weapons[8]->ammoBonus, 45);
    EXPECT_EQ(inv.weapons[2]->ammoBonus, 0) << "no clip";
    // The capacity bonus goes to the instances that exist at the time of the call, and this one is
    // made by the GetWeapon here. A caller has to apply the bonus again for weapons made
    // afterwards.
    EXPECT_EQ(wm->GetWeapon(10, inv)->ammoBonus, 0) << "made later";
    // Each call replaces the bonus, so 0 takes it away; nothing adds up over repeated calls.
    wm->SetAmmoCapacityBonus(inv, 0.0f);
    EXPECT_EQ(inv.weapons[8]->ammoBonus, 0);

    inv.weapons[8]->pelletDamage = 20;
    inv.weapons[2]->meleeDamage = 30;
    wm->SetDamageMultiplier(inv, 1.5f);
    wm->SetMeleeDamageMultiplier(inv, 2.0f);
    // Unlike the capacity bonus, the damage multipliers reach every kind: all 43 instances exist
    // afterwards, though this test made only a few.
    for (int32_t i = 1; i <= 43; ++i) ASSERT_NE(inv.weapons[i], nullptr) << i;
    // The bonus holds only the part above the base value: 20 x (1.5 - 1) is 10, and for melee 30 x
    // (2.0 - 1) is 30. Code that uses it has to add it to the base.
    EXPECT_EQ(inv.weapons[8]->damageBonus, 10);
    EXPECT_EQ(inv.weapons[2]->meleeDamageBonus, 30);
    EXPECT_EQ(inv.weapons[2]->damageBonus, 0);
}

// --- saved names ----------------------------------------------------------------------------

TEST_F(Inventories, WeaponHashesAreAdler32OfTheMetatypeNamesAsPythonComputesThem) {
    const std::string name = "Weapon_DoubleBeretta";
    const int32_t at = Weapon::GetKindMetaType(9);
    manager->metaTypes.resize(size_t(at) + 1);
    // The metatype points into the local string and does not own the text, so the name has to be
    // put back to a literal before the test returns.
    manager->metaTypes[size_t(at)].name = name.c_str();
    manager->metaTypes[size_t(at)].nameLength = int32_t(name.size());
    manager->IndexMetaTypes();
    int status = -1;
    // The checksum starts from 0, passed explicitly because zlib's own default is 1. With the
    // default, every name would give a different number and the hashes would not match.
    const std::string printed = kztest::runOutput(
        std::string(kztest::python3()) + " -c 'import zlib; print(zlib.adler32(b\"" + name + "\", 0))'", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(std::to_string(WeaponManager::GetWeaponHash(wm->GetWeapon(9, inv))) + "\n", printed);
    EXPECT_EQ(wm->FindWeaponByHash(WeaponManager::GetWeaponHash(inv.weapons[9]), inv), 9);
    // A hash that fits no weapon gives -1, so a caller can tell it from a kind before using it as
    // an index.
    EXPECT_EQ(wm->FindWeaponByHash(12345, inv), -1);
    manager->metaTypes[size_t(at)].name = "";
    manager->metaTypes[size_t(at)].nameLength = 0;
}

} // namespace

namespace {

TEST_F(Inventories, ThePlayerTakesAFittingPickupAtOnceAndIsOfferedTheOthers) {
    PlayerStandIn* player = Player::GetInstance();
    // The setup and whether the player is asked. A pickup is offered when taking it would cost
    // something: a melee weapon, or a gun of another type with rounds loaded or in reserve. A gun
    // with neither is no loss, so no offer is made.
    struct Case {
        const char* what;
        int32_t index;      // the item's weapon
        int32_t occupant;   // the kind in the SideArm slot (0: none)
        int32_t flags, type, clip, ammo;
        bool offered;
    };
    // The Desert Eagle (kind 10, type 1) lies there.
    const Case cases[] = {
        {"an empty slot", 10, 0, 0, 0, 0, 0, false},
        {"a gun of the same type", 10, 12, 0, 1, 0, 0, false},
        {"a melee weapon", 10, 5, Weapon::kFlagMelee, -1, 0, 0, true},
        {"another type, rounds loaded", 10, 8, 0, 0, 3, 0, true},
        {"another type, nothing left", 10, 8, 0, 0, 0, 0, false},
        {"another type, spare ammunition", 10, 8, 0, 0, 0, 4, true},
        {"no weapon index", 0, 5, Weapon::kFlagMelee, -1, 0, 0, false},
    };
    for (const Case& c : cases) {
        player->Reset();
        WeaponInventory& mine = player->inventory;
        Kind(10, 2, 1, 100, 0, &mine);
        if (c.occupant) {
            Weapon* o = Kind(c.occupant, 2, c.type, 100, c.flags, &mine);
            o->clip = c.clip;
            mine.slots[2] = o;
            if (c.type == 0) mine.ammo[0] = c.ammo;
        }
        Item item(false);
        item.weaponIndex = c.index;
        wm->OfferPickup(&item);
        EXPECT_EQ(player->pendingPickup, c.offered ? &item : nullptr) << c.what;
        // The pending pickup is a plain pointer to `item`, which ends with this round of the loop,
        // so it has to be cleared here.
        wm->ClearPendingPickup();
        EXPECT_EQ(player->pendingPickup, nullptr);
    }
}

TEST_F(Inventories, LosingTheEquippedWeaponsHandsTheShopItemsBackAndSelectsTheFists) {
    for (bool clearAmmo : {false, true}) {
        PlayerStandIn* player = Player::GetInstance();
        player->Reset();
        WeaponInventory& mine = player->inventory;
        Kind(1, 0, -1, 0, 0, &mine)->metaTypeIndex = WeaponManager::kFistsMetaType;
        wm->ResetInventory(mine);
        // Filled after the reset, which would empty these slots again.
        mine.slots[1] = Kind(4, 1, -1, 0, 0, &mine);
        mine.slots[2] = Kind(8, 2, 0, 100, 0, &mine);
        mine.slots[5] = Kind(36, 5, -1, 0, 0, &mine);
        mine.ammo[0] = 30;
        mine.selection = 2;
        // Drops the calls recorded so far, so that the list below holds only what
        // LoseEquippedWeapons causes.
        TakeStandInCalls();
        wm->LoseEquippedWeapons(mine, clearAmmo);
        // The shop items are handed back in slot order, kind 4 first and then kind 8. Slot 5 is
        // emptied all the same, although its weapon produces no call.
        EXPECT_EQ(Calls("ShopManager::UnequipItem"),
                  (std::vector<std::string>{"ShopManager::UnequipItem 12429", "ShopManager::UnequipItem 12422"}))
            << "the Gatling has no shop item";
        EXPECT_EQ(mine.slots[0], mine.weapons[1]);
        for (int32_t s = 1; s < 6; ++s) EXPECT_EQ(mine.slots[s], nullptr) << s;
        EXPECT_EQ(mine.ammo[0], clearAmmo ? 0 : 30);
        EXPECT_EQ(mine.selection, 0) << "the fists";
    }
}

TEST_F(Inventories, TheLauncherPreparedIsTheSelectedIndexBeforeTheOverride) {
    Weapon* rpg = Kind(33, 5, 11, 10);
    rpg->clip = 1;
    Weapon* beretta = Kind(8, 2, 0, 100);
    inv.slots[5] = rpg;
    inv.overrideWeapon = beretta;
    // Class mode: the override is current, and it is no launcher.
    inv.selection = 5;
    wm->PrepareCurrentLauncher(inv);
    // `flags` holds the state of the instance, such as kFlagDrawn, and is a different field from
    // `weaponFlags`, which holds the tuning and the lock.
    EXPECT_FALSE(rpg->flags & Weapon::kFlagDrawn);
    // Index mode: the selected index wins over the override.
    inv.selectByIndex = true;
    // In index mode the selection is the kind, so 33 names the launcher directly, where class mode
    // used its slot, 5.
    inv.selection = 33;
    wm->PrepareCurrentLauncher(inv);
    EXPECT_TRUE(rpg->flags & Weapon::kFlagDrawn) << "the projectile was asked for";
    // An empty clip prepares nothing.
    rpg->flags &= ~Weapon::kFlagDrawn;
    rpg->clip = 0;
    wm->PrepareCurrentLauncher(inv);
    EXPECT_FALSE(rpg->flags & Weapon::kFlagDrawn);
    // The player's slot queries: the override first.
    Player::GetInstance()->inventory.slots[2] = Kind(8, 2, 0, 100, 0, &Player::GetInstance()->inventory);
    EXPECT_EQ(wm->GetPlayerWeaponInSlot(2), Player::GetInstance()->inventory.weapons[8]);
    EXPECT_EQ(wm->GetPlayerWeaponClassSlot(8), 2);
    Player::GetInstance()->inventory.overrideWeapon = Player::GetInstance()->inventory.weapons[8];
    // Slot 4 is empty and the Beretta belongs to slot 2, yet it is the answer: while an override
    // is set, the slot asked for does not matter.
    EXPECT_EQ(wm->GetPlayerWeaponInSlot(4), Player::GetInstance()->inventory.weapons[8]);
}

} // namespace
