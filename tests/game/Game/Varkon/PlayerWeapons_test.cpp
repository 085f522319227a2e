// The player's weapons: selection with its refusals and clip cut, the powers' choice, the fuse
// grenade held past its fuse and the close-range grenade blow.
#include "PlayerFrameKit.h"

#include <gtest/gtest.h>

namespace {

using namespace playerkit;
using quarra::vector3d;

// --- weapons, grenades and powers -------------------------------------------------------------

TEST_F(PlayerFrame, WeaponsGrenadesAndPowers) {
    WeaponManager* weapons = WeaponManager::GetInstance();
    constexpr int32_t kRounds = 2;
    struct Case {
        const char* what;
        std::function<void(PlayerFrame&, Hero&)> run;
    };
    const std::vector<Case> cases = {
        {"an empty firearm without ammunition is refused",
         [&](PlayerFrame& f, Hero& p) {
             f.Arm(3, Weapon::kFlagMelee, 150);
             Weapon* gun = f.Arm(12, 0, 1000);
             gun->ammoType = kRounds;
             gun->maxAmmo = 100;
             gun->clip = 0;
             p.m_weapons->selection = 3;
             p.m_weapons->ammo[kRounds] = 0;
             p.m_killStreak = 2;
             p.selectWeapon(12);
             EXPECT_EQ(p.m_weapons->selection, 3);
             EXPECT_EQ(p.m_killStreak, 2) << "nothing changed";
         }},
        {"a clip is cut to the ammunition left and the kill streak ends",
         [&](PlayerFrame& f, Hero& p) {
             f.Arm(3, Weapon::kFlagMelee, 150);
             Weapon* gun = f.Arm(12, 0, 1000);
             gun->ammoType = kRounds;
             gun->maxAmmo = 100;
             gun->clip = 10;
             p.m_weapons->selection = 3;
             p.m_weapons->ammo[kRounds] = 4;
             p.m_killStreak = 3;
             p.m_lastKillTimeMs = 99;
             p.selectWeapon(12);
             EXPECT_EQ(p.m_weapons->selection, 12);
             EXPECT_EQ(gun->clip, 4);
             EXPECT_EQ(p.m_killStreak, 0);
             EXPECT_EQ(p.m_lastKillTimeMs, 0u);
             EXPECT_EQ(HudControls::GetInstance()->shownWeapon, 12);
         }},
        {"an empty melee weapon is taken",
         [&](PlayerFrame& f, Hero& p) {
             f.Arm(12, 0, 1000);
             Weapon* bat = f.Arm(3, Weapon::kFlagMelee, 150);
             bat->clip = 0;
             p.m_weapons->selection = 12;
             p.selectWeapon(3);
             EXPECT_EQ(p.m_weapons->selection, 3);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        HudControls::GetInstance()->Reset();
        k.run(*this, c_);
    }

    // The powers wrap both ways; an index from a script outside them is refused and said.
    c_.m_currentPower = 3;
    c_.cyclePower(1);
    EXPECT_EQ(c_.m_currentPower, 0);
    c_.cyclePower(-1);
    EXPECT_EQ(c_.m_currentPower, 3);
    for (int32_t wrong : {4, -1}) {
        gametest::LogCapture log;
        c_.setPower(wrong);
        EXPECT_EQ(c_.m_currentPower, 3);
        EXPECT_TRUE(log.contains("power " + std::to_string(wrong) + " does not exist")) << log.text();
    }
}

// Seated, the HUD asks many times a frame whether a weapon may be used: asking chooses nothing.
// The frame's HUD step takes a weapon the seat allows, once; a choice that found nothing (the
// empty-handed driver of the city, whose fists leave nothing in hand) is not made again frame
// after frame, each of which ended the kill streak and took the fists up again.
TEST_F(PlayerFrame, AskingWhetherTheSeatAllowsAWeaponChoosesNothing) {
    std::vector<std::unique_ptr<TestVehicle>> vehicles;
    TestVehicle* car = characterkit::AddVehicle(vehicles, "car", -1, vector3d(0, 0, 0), 2, 0);
    WeaponInventory& inventory = *c_.m_weapons;
    struct Case {
        const char* what;
        // Sets the inventory up; the player is seated at the wheel after it.
        std::function<void()> arm;
        // What the asking sees, and the selection the frame's choice leaves.
        bool usableBefore;
        int32_t selectionAfter;
        bool usableAfter;
    };
    const Case cases[] = {
        {"empty-handed, by slot: the fists are taken once and hold nothing",
         [&] {
             inventory.selectByIndex = false;
             std::fill(std::begin(inventory.slots), std::end(inventory.slots), nullptr);
             inventory.selection = -1;
         },
         false, WeaponManager::GetInstance()->GetWeapon(WeaponManager::kFists, inventory)->classSlot, false},
        {"a gun the seat refuses in hand, one it allows in the inventory: that one is taken",
         [&] {
             Weapon* allowed = Arm(14, Weapon::kFlagUsableWhileDriving, 1000);
             allowed->clip = 5;
             Weapon* refused = Arm(12, 0, 1000);
             refused->clip = 5;
         },
         false, 14, true},
        {"a gun the seat allows in hand: nothing to choose",
         [&] {
             Weapon* allowed = Arm(14, Weapon::kFlagUsableWhileDriving, 1000);
             allowed->clip = 5;
         },
         true, 14, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c_.m_seatWeaponTry = Player::kNoSeatWeaponTry;
        k.arm();
        characterkit::Seat(&c_, car, 0);
        c_.m_killStreak = 3;
        c_.m_lastKillTimeMs = 99;
        const int32_t selection = inventory.selection;
        for (int i = 0; i < 20; ++i) EXPECT_EQ(c_.hasUsableWeapon(), k.usableBefore);
        EXPECT_EQ(inventory.selection, selection);
        EXPECT_EQ(c_.m_killStreak, 3);
        EXPECT_EQ(c_.m_lastKillTimeMs, 99u);

        c_.takeSeatWeapon();
        EXPECT_EQ(inventory.selection, k.selectionAfter);
        EXPECT_EQ(c_.hasUsableWeapon(), k.usableAfter);
        // Later frames leave the selection and the streak where that choice left them.
        c_.m_killStreak = 3;
        for (int frame = 0; frame < 5; ++frame) c_.takeSeatWeapon();
        EXPECT_EQ(inventory.selection, k.selectionAfter);
        EXPECT_EQ(c_.m_killStreak, 3);

        car->GetSeat(0)->occupant = nullptr;
        c_.m_currentVehicle = nullptr;
        c_.m_stateFlags &= ~Character::kStateSeated;
        c_.takeSeatWeapon();
        EXPECT_EQ(c_.m_seatWeaponTry, Player::kNoSeatWeaponTry) << "on foot the next seat chooses afresh";
    }
}

TEST_F(PlayerFrame, AFuseGrenadeHeldPastItsFuseLeavesTheHandAtOnce) {
    WeaponManager* weapons = WeaponManager::GetInstance();
    Arm(12, 0, 1000);
    Weapon* grenade = WeaponManager::GetInstance()->GetWeapon(28, *c_.m_weapons);
    grenade->weaponKind = 28;
    grenade->classSlot = 4;
    grenade->ammoType = kGrenadeAmmo;
    grenade->maxAmmo = 10;
    grenade->range = 2000;
    grenade->pellets = 1;
    grenade->fireRate = 10;
    c_.m_weapons->slots[4] = grenade;
    c_.m_weapons->ammo[kGrenadeAmmo] = 3;
    auto projectile = std::make_unique<Projectile>(false);
    projectile->fuse = 1000;
    grenade->projectile = projectile.get();
    c_.cancelGrenade();
    TakeStandInCalls();

    c_.onThrowPressed();
    EXPECT_TRUE(c_.isAimingGrenade());
    std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_EQ(Count(calls, "sound play grenade_arm"), 1);
    EXPECT_EQ(Count(calls, "CHudManager::FlashThrowTimer 0"), 1) << "the throw timer starts in sight";
    const uint32_t pressed = clock_.now;
    // The hold keeps the throw timer in sight (it shows only while flashed), blinking with the
    // button past half the fuse; a grenade gone from the hand leaves it to fade.
    struct Hold {
        uint32_t after;
        bool blinking, inHand;
        const char* timerFlash;
    };
    for (const Hold& h : {Hold{500, false, true, "CHudManager::FlashThrowTimer 0"},
                          Hold{501, true, true, "CHudManager::FlashThrowTimer 1"},
                          Hold{1000, true, true, "CHudManager::FlashThrowTimer 1"}, Hold{1001, true, false, nullptr}}) {
        SCOPED_TRACE(h.after);
        clock_.now = pressed + h.after;
        c_.onThrowHeld();
        calls = TakeStandInCalls();
        EXPECT_EQ(Count(calls, "CHudManager::FlashThrowTimer 0") + Count(calls, "CHudManager::FlashThrowTimer 1"),
                  h.timerFlash ? 1 : 0);
        if (h.timerFlash) EXPECT_EQ(Count(calls, h.timerFlash), 1);
        EXPECT_EQ(HudControls::GetInstance()->throwBlinking, h.blinking);
        EXPECT_EQ(c_.isAimingGrenade(), h.inHand);
        EXPECT_EQ(weapons->GetAmmo(kGrenadeAmmo, *c_.m_weapons), h.inHand ? 3 : 2);
        EXPECT_EQ(grenade->projectile == projectile.get(), h.inHand);
    }
    // Letting go afterwards throws nothing more and readies the next throw.
    c_.onThrowReleased();
    EXPECT_EQ(weapons->GetAmmo(kGrenadeAmmo, *c_.m_weapons), 2);
    c_.onThrowPressed();
    EXPECT_TRUE(c_.isAimingGrenade()) << "a new throw may start";
    c_.cancelGrenade();
    if (grenade->projectile == projectile.get()) grenade->projectile = nullptr;
    // The thrown grenade flies in the level's list.
    if (projectile->list) GameObjectManager::GetInstance()->RemoveFromList(projectile.get());
    projectile->Unload();
}

TEST_F(PlayerFrame, TheCloseRangeGrenadeBlow) {
    WeaponManager* weapons = WeaponManager::GetInstance();
    Camera(vector3d(0, 500, 200), vector3d(0, -500, 100));
    Arm(12, 0, 1000);
    Weapon* grenade = WeaponManager::GetInstance()->GetWeapon(28, *c_.m_weapons);
    grenade->weaponKind = 28;
    grenade->classSlot = 4;
    grenade->ammoType = kGrenadeAmmo;
    grenade->maxAmmo = 10;
    grenade->pelletDamage = 40;
    grenade->damageBonus = 5;
    grenade->damageType = 3;
    c_.m_weapons->slots[4] = grenade;
    c_.m_weapons->ammo[kGrenadeAmmo] = 3;
    auto projectile = std::make_unique<Projectile>(false);
    grenade->projectile = projectile.get();
    Foe* foe = MakeFoe(vector3d(0, -300, 0));
    foe->m_animator.setBinding(animator_.getBinding());
    foe->m_animator.m_set = animator_.m_set;
    c_.cancelGrenade();
    c_.m_isKnockOut = true;

    c_.onThrowPressed();
    EXPECT_EQ(c_.m_target, foe) << "the best target is locked";
    EXPECT_EQ(c_.m_animator.m_channel[0].logical, Anim::Melee);
    EXPECT_FALSE(c_.m_isKnockOut) << "put aside for the blow";
    EXPECT_EQ(foe->m_pendingDamage, 45);
    EXPECT_EQ(foe->m_weaponSlotId, kGrenadeAmmo);
    EXPECT_EQ(weapons->GetAmmo(kGrenadeAmmo, *c_.m_weapons), 2);
    EXPECT_TRUE(foe->m_isFallingDown);
    EXPECT_TRUE(c_.isAimingGrenade());
    // Letting go near the target throws nothing.
    c_.onThrowReleased();
    EXPECT_EQ(weapons->GetAmmo(kGrenadeAmmo, *c_.m_weapons), 2);
    EXPECT_EQ(grenade->projectile, projectile.get());
    c_.cancelGrenade();
    c_.releaseLock();
    foe->m_animator.setBinding(SkeletonBinding());
    grenade->projectile = nullptr;
    projectile->Unload();
}

} // namespace
