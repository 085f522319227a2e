// The player's damage relay: which hits reach the player, what the HUD's bars are told, and the
// references the player drops when an object leaves the world.
#include "Game/Varkon/Player.h"

#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Camera/CameraManager.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/PlayerObject.h"

#include "quarra/scene/CEmptySceneNode.h"

#include "../World/LevelObjectKit.h"
#include "GameClockKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives a hero's damage methods directly and judges them by the player's fields and by the
// recorded calls that the HUD and other systems would have received. The fixture makes the player
// current in faction 3, and the tests set how other factions stand to it. Taking the recorded
// calls also empties the record, so a test has to drain what its own setup left before the act it
// measures. Managers shared between tests are put back, partly by the destructor and partly at the
// end of the test that changed them.
class DamageRelay : public leveltest::LevelObjects {
protected:
    DamageRelay() {
        FactionsManager::GetInstance()->SetDefaults();
        player = std::make_unique<Player>(false);
        player->name = "hero";
        player->sceneNode = new quarra::CEmptySceneNode(-1);
        player->flags |= LevelObject::kFlagActive;
        player->m_faction = 3;
        TakeStandInCalls();
    }
    // This body runs before the members are destroyed, so the shared player pointer is cleared
    // while the player still exists.
    ~DamageRelay() override {
        Achievements::GetInstance()->statistics = keptStatistics_;
        SetPlayerObject(nullptr);
        FactionsManager::GetInstance()->SetDefaults();
        TakeStandInCalls();
    }
    // Drains the whole record and drops whatever is not a HUD call, so a second call straight
    // after returns nothing; keep the result if it is needed twice.
    static std::vector<std::string> Hud() {
        std::vector<std::string> out;
        for (const std::string& c : TakeStandInCalls())
            if (c.rfind("CHudManager::", 0) == 0) out.push_back(c);
        return out;
    }
    // Declared ahead of the player, so the clock is set before the player is made and outlives it.
    gameclock::ScopedClock clock_{70000};
    // A copy taken before the constructor's body runs, because a test overwrites the live
    // statistics.
    const std::vector<Statistic> keptStatistics_ = Achievements::GetInstance()->statistics;
    std::unique_ptr<Player> player;
};

// Has no scene node of its own here; a test that places it in the world has to give it one first.
class Hitter : public Character {
public:
    Hitter(int32_t faction) : Character(false) {
        name = "hitter";
        m_faction = faction;
    }
};

} // namespace

TEST_F(DamageRelay, AFriendsHitIsIgnoredAndEveryOtherFlashesTheBars) {
    ASSERT_EQ(Player::GetCurrent(), player.get());
    // Here 1 makes faction 4 a friend of the player's faction 3, and -1 makes faction 5 an enemy.
    FactionsManager::GetInstance()->SetRelation(3, 4, 1);
    FactionsManager::GetInstance()->SetRelation(3, 5, -1);
    Hitter friendly(4), hostile(5);
    struct Case {
        const char* what;
        LevelObject* source;
        bool taken;
        int32_t kind;
        // Kind 0 is the bullet. A friend's bullet is refused before it counts, so its row expects
        // 0 as well.
        int32_t bulletsCounted;
    } cases[] = {
        {"a friendly character", &friendly, false, 1, 0},
        {"a hostile character", &hostile, true, 1, 0},
        {"no source", nullptr, true, 1, 0},
        {"a friendly character's bullet", &friendly, false, 0, 0},
        {"a hostile character's bullet", &hostile, true, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        player->setHealth(100);
        // Points left in the pool would soak up the hit, and the health would not drop as the
        // taken rows expect.
        player->m_damagePool = 0;
        Achievements::GetInstance()->statistics.assign(Achievements::kStatistics, Statistic());
        const int32_t result = player->TakeDamage(10.0f, k.kind, k.source, -1);
        EXPECT_EQ(Achievements::GetInstance()->GetCounter(5), k.bulletsCounted) << "the bullets taken";
        EXPECT_EQ(result != 0, k.taken);
        EXPECT_EQ(player->GetHealth() < 100, k.taken);
        const std::vector<std::string> hud = Hud();
        if (k.taken)
            EXPECT_NE(std::find(hud.begin(), hud.end(), "CHudManager::FlashHealthBar 0"), hud.end());
        else
            EXPECT_TRUE(hud.empty());
    }
}

// A hit lights the edge of the screen it came from, seen along the camera's view, as strong as
// the share of the maximum health it took (a quarter or more at full strength, never fainter
// than 64); a hit without a source, from the player's own place or taking nothing lights none.
TEST_F(DamageRelay, AHitLightsTheEdgeItCameFromAsStrongAsItWas) {
    using quarra::vector3d;
    FactionsManager::GetInstance()->SetRelation(3, 5, -1);
    CameraManager* camera = CameraManager::GetInstance();
    Hitter hostile(5);
    hostile.sceneNode = new quarra::CEmptySceneNode(-1);
    // With 200 as the maximum, 50 is a quarter and gives 255; 25 is an eighth and gives half,
    // 127.5 cut to 127; 1 would give about 5 and is raised to 64.
    player->m_maxHealth = 200;
    const vector3d north(0, 1, 0), east(1, 0, 0);
    struct Case {
        const char* what;
        vector3d view, from;
        float amount;
        bool withSource;
        // The first number is the edge (0 left, 1 right, 2 top, 3 bottom), the second the
        // strength.
        const char* shown;   // the call, or null for none
    } cases[] = {
        {"ahead: the top", north, {30, 900, 0}, 50, true, "CHudManager::ShowHitFrom 2 255"},
        {"behind: the bottom", north, {-30, -900, 0}, 50, true, "CHudManager::ShowHitFrom 3 255"},
        {"from the west looking north: the left", north, {-900, 100, 0}, 50, true, "CHudManager::ShowHitFrom 0 255"},
        {"from the east looking north: the right", north, {900, -100, 0}, 50, true, "CHudManager::ShowHitFrom 1 255"},
        {"from the north looking east: the left", east, {0, 900, 0}, 50, true, "CHudManager::ShowHitFrom 0 255"},
        {"an eighth of the maximum at half strength", north, {0, 900, 0}, 25, true, "CHudManager::ShowHitFrom 2 127"},
        {"a scratch at the faintest", north, {0, 900, 0}, 1, true, "CHudManager::ShowHitFrom 2 64"},
        {"from the player's own place", north, {0, 0, 500}, 50, true, nullptr},
        {"no source", north, {0, 900, 0}, 50, false, nullptr},
        {"nothing taken", north, {0, 900, 0}, 0, true, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The camera stands 500 behind the origin along the view and 100 above its target, so it
        // looks slightly down; for north it is at (0, -500, 200).
        camera->SetPosition(k.view * -500.0f + vector3d(0, 0, 200));
        camera->SetTarget(vector3d(0, 0, 100));
        player->SetPosition(vector3d(0, 0, 0));
        hostile.SetPosition(k.from);
        player->setHealth(200);
        // Armour and pool are emptied so that the full amount reaches the health, which the
        // expected strengths rely on.
        player->m_armor = 0.0f;
        player->m_damagePool = 0;
        Hud();
        player->TakeDamage(k.amount, 4, k.withSource ? &hostile : nullptr, -1);
        // A hit can make other HUD calls too, such as the health bar's flash, so these are sifted
        // out; the comparison then demands exactly one call or none.
        std::vector<std::string> shown;
        for (const std::string& c : Hud())
            if (c.rfind("CHudManager::ShowHitFrom", 0) == 0) shown.push_back(c);
        EXPECT_EQ(shown, k.shown ? std::vector<std::string>{k.shown} : std::vector<std::string>{});
    }
    // The destructor does not reset the camera, so it is done here.
    camera->Reset();
}

TEST_F(DamageRelay, WhileAimingABulletShakesTheAimAndAnyOtherHitEndsIt) {
    struct Case {
        const char* what;
        int32_t mode, kind;
        bool shaken, leavesAim;
    } cases[] = {
        {"a bullet in the scope", 3, 0, true, false},
        {"a blow in the scope", 3, 1, false, true},
        {"a bullet without aiming", 0, 0, false, false},
        {"a blow without aiming", 0, 1, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The blow in the scope leaves the controls halfway through a leave, which must not carry
        // over into the next row.
        CControlManager::GetInstance()->Reset();
        CControlManager::GetInstance()->SetResting(k.mode == 3 ? CControlManager::kSniper : CControlManager::kOnFoot);
        player->setHealth(100);
        // The first row leaves 500 here, and the next expects 0.
        player->m_aimShakeMs = 0.0f;
        TakeStandInCalls();
        player->TakeDamage(1.0f, k.kind, nullptr, -1);
        EXPECT_EQ(player->m_aimShakeMs, k.shaken ? 500.0f : 0.0f);
        const std::vector<std::string> calls = TakeStandInCalls();
        // Leaving the scope: the leave towards the on-foot handler starts, with its camera.
        const CControlManager* controls = CControlManager::GetInstance();
        EXPECT_EQ(controls->state, k.leavesAim ? CControlManager::kStateLeave : CControlManager::kStateIdle);
        if (k.leavesAim) {
            EXPECT_EQ(controls->pendingType, CControlManager::kOnFoot);
            EXPECT_EQ(controls->switchCamera, 1);
        }
        (void)calls;
    }
    CControlManager::GetInstance()->Reset();
}

// The steps build on one another, and every HUD check also clears the record for the step after
// it.
TEST_F(DamageRelay, HealthShieldAndArmourTellTheirBars) {
    player->m_maxHealth = 200;
    player->setHealth(50);
    player->addHealth(30, false);
    EXPECT_EQ(player->GetHealth(), 80);
    // The argument is 1 for health gained; a hit flashes the same bar with 0.
    EXPECT_EQ(Hud(), std::vector<std::string>({"CHudManager::FlashHealthBar 1"}));
    player->setDamagePool(40);
    EXPECT_EQ(player->m_damagePool, 40);
    EXPECT_EQ(player->m_damagePoolMax, 40);
    EXPECT_EQ(Hud(), std::vector<std::string>({"CHudManager::BlinkShieldBar"}));
    // The result is the damage left over: 40 covers 25, so nothing passes on and 15 stay in the
    // pool.
    EXPECT_EQ(player->absorbByPool(25), 0) << "the pool takes it all";
    EXPECT_EQ(player->m_damagePool, 15);
    EXPECT_EQ(Hud(), std::vector<std::string>({"CHudManager::StopShieldBlink"}));
    player->setArmor(60);
    EXPECT_EQ(player->m_armor, 60.0f);
    EXPECT_EQ(player->m_armorMax, 60);
    EXPECT_EQ(Hud(), std::vector<std::string>({"CHudManager::BlinkArmorBar 1.2"}));
    // The blink stops at the first loss, although 10 is far less than the 60 held.
    player->absorbByArmor(10);
    EXPECT_EQ(Hud(), std::vector<std::string>({"CHudManager::StopArmorBlink"}));
}

TEST_F(DamageRelay, AnObjectLeavingTheWorldIsForgottenEverywhere) {
    Hitter gone(5), kept(5), elsewhere(5);
    player->m_target = &gone;
    player->m_manualLock = true;
    player->m_rentalSpawned = &gone;
    player->m_rentalVehicle[0] = &gone;
    // A different object between two slots holding the removed one: the clearing must neither stop
    // at the first match nor empty every slot.
    player->m_rentalVehicle[1] = &kept;
    player->m_rentalVehicle[2] = &gone;
    // The link the other way round, held by the leaving object itself.
    gone.m_followTarget = player.get();
    player->OnObjectRemoved(&elsewhere);
    EXPECT_EQ(player->m_target, &gone) << "another object changes nothing";
    EXPECT_EQ(player->m_rentalVehicle[1], &kept);
    player->OnObjectRemoved(&gone);
    EXPECT_EQ(player->m_target, nullptr);
    // The manual lock has to go with its target, or the player would stay locked on nothing.
    EXPECT_FALSE(player->m_manualLock);
    EXPECT_EQ(player->m_rentalSpawned, nullptr);
    EXPECT_EQ(player->m_rentalVehicle[0], nullptr);
    EXPECT_EQ(player->m_rentalVehicle[1], &kept);
    EXPECT_EQ(player->m_rentalVehicle[2], nullptr);
    EXPECT_EQ(gone.m_followTarget, nullptr) << "its follower stops following";
}
