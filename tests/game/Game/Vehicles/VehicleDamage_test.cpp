// A vehicle's health: hits refused and taken, the stored damage, the burn before the
// explosion, the explosion and wreck, the crush, collisions and the repair.
#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "../Render/MorphKit.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/PlayerObject.h"

#include "VehicleKit.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <algorithm>

namespace {

// An active vehicle (in the world) of 100 health, with a seat.
struct Hit {
    // Health and its maximum are both 100, so in these tests an amount of damage is also a
    // percentage. The active flag matters: a vehicle without it refuses hits unless it carries the
    // player.
    Hit() {
        car.name = "car";
        car.flags |= LevelObject::kFlagActive;
        car.SetSeatCount(2);
        car.m_maxHealth = car.m_health = 100;
    }
    ~Hit() {
        for (int32_t i = 0; i < 2; ++i)
            if (Character* c = car.m_seats[i].occupant) {
                c->setVehicle(nullptr);
                car.m_seats[i].occupant = nullptr;
            }
        // The player object is shared by the whole process and here points to a test's local
        // character, so it is cleared before the next test.
        SetPlayerObject(nullptr);
    }
    // The link has two halves, the seat's occupant and the character's vehicle, and both must be
    // set. Only seats 0 and 1 exist; seat 0 is the driver's.
    void Seat(Character& c, int32_t seat) {
        car.m_seats[seat].occupant = &c;
        c.setVehicle(&car);
    }
    TestVehicle car;
};

// A vehicle with a node, a particle attach node under it and the shared particle pools, whose
// takes make bare nodes named after their files.
struct Burning : Hit {
    // The pool is one instance for the process, so it is reset first and gets a maker that returns
    // an empty node for each file. The tests need no model files this way, and the name still
    // tells the nodes apart.
    Burning() {
        SceneNodeManager* pool = SceneNodeManager::GetInstance();
        pool->Reset();
        pool->SetModelMaker([](const std::string& file) -> quarra::RefPtr<quarra::ISceneNode> {
            quarra::RefPtr<quarra::ISceneNode> node(new quarra::CEmptySceneNode(-1));
            node->setName(file.c_str());
            return node;
        });
        for (const char* file : {"./p_smoke_00.bdae", "./p_fire_00.bdae", "./p_crushed_car_00.bdae"})
            pool->RegisterFile(file, 1, nullptr);
        car.sceneNode = new quarra::CEmptySceneNode(-1);
        attach = new quarra::CEmptySceneNode(-1);
        car.sceneNode->addChild(attach.get());
        car.m_particleAttachNode = attach.get();
        SoundManager::GetInstance()->ResetEmitters();
    }
    ~Burning() {
        // The car holds pointers to the pool's nodes, so it lets go of them before the pool is
        // reset.
        car.ReleaseSceneNode();
        car.ReleaseEffectNodes();
        SceneNodeManager::GetInstance()->Reset();
        SoundManager::GetInstance()->ResetEmitters();
    }
    // A node not taken yet, or one without a model, counts as not shown, so the tests can ask
    // before the effect exists.
    static bool Shown(const PooledNode* p) { return p && p->node && p->node->isVisible(); }
    quarra::RefPtr<quarra::ISceneNode> attach;
};

// Taking the calls also empties the list, so a second question about the same step finds nothing.
// Tests clear the list just before the step they check, which keeps calls from the set-up out of
// the answer.
bool Recorded(const std::string& call) {
    const auto calls = TakeStandInCalls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

} // namespace

// One vehicle goes through all the steps, so each expected health builds on the one before: 100,
// 90, 60, 55, 50 and -10. TakeDamage returns 1 for a hit taken and 0 for one refused.
TEST(VehicleDamage, HitsRefusedAndTaken) {
    Hit h;
    Vehicle& car = h.car;
    EXPECT_EQ(car.TakeDamage(10.0f, 15, nullptr, -1), 0) << "kind 15 is ignored";
    EXPECT_EQ(car.TakeDamage(10.0f, 3, nullptr, -1), 1);
    EXPECT_EQ(car.m_health, 90);
    EXPECT_TRUE(car.m_hitThisFrame);

    // Kind 13 without a source: the amount is a percentage of damage.
    car.TakeDamage(40.0f, 13, nullptr, -1);
    // 40 percent of damage leaves 60 of 100 whatever the health was before; subtracting 40 from
    // the 90 would give 50.
    EXPECT_EQ(car.m_health, 60);

    // A negative amount is stored as well as dealt; kind 14 deals the stored damage.
    car.TakeDamage(-5.0f, 3, nullptr, -1);
    EXPECT_EQ(car.m_health, 55);
    EXPECT_EQ(car.m_storedDamage, 5);
    car.TakeDamage(0.0f, 14, nullptr, -1);
    EXPECT_EQ(car.m_health, 50);
    EXPECT_EQ(car.m_storedDamage, 0);

    // A friendly non-player attacker does nothing to a driven vehicle; the player always counts.
    Character driver(false), friendNpc(false), player(false);
    driver.flags |= LevelObject::kFlagActive;
    h.Seat(driver, 0);
    driver.m_faction = friendNpc.m_faction = player.m_faction = 2;
    // The refusal below rests on faction 2 being friendly to itself. The player is in that faction
    // too, so only being the player makes the last attacker's hit count.
    ASSERT_TRUE(FactionsManager::GetInstance()->IsFriendly(2, 2));
    EXPECT_EQ(car.TakeDamage(10.0f, 3, &friendNpc, -1), 0);
    EXPECT_EQ(car.m_health, 50);
    SetPlayerObject(&player);
    TakeStandInCalls();
    EXPECT_EQ(car.TakeDamage(60.0f, 3, &player, -1), 1);
    // 50 - 60 = -10: a destroying hit does not stop the health at 0.
    EXPECT_EQ(car.m_health, -10);
    EXPECT_TRUE(Recorded("Player::rewardDestruction car"));
    EXPECT_EQ(car.TakeDamage(10.0f, 3, nullptr, -1), 0) << "a destroyed vehicle takes nothing";
}

TEST(VehicleDamage, InvulnerableDriverAndOutOfWorldVehicles) {
    Hit h;
    Character driver(false);
    driver.flags |= LevelObject::kFlagActive;
    driver.m_invulnerable = true;
    h.Seat(driver, 0);
    h.car.TakeDamage(30.0f, 3, nullptr, -1);
    EXPECT_EQ(h.car.m_health, 100);

    Hit idle;
    // Without the active flag the vehicle counts as out of the world, and the same hit of 30 is
    // tried twice, first without the player and then with him aboard.
    idle.car.flags &= ~LevelObject::kFlagActive;
    idle.car.TakeDamage(30.0f, 3, nullptr, -1);
    EXPECT_EQ(idle.car.m_health, 100) << "out of the world and without the player";
    Character player(false);
    SetPlayerObject(&player);
    // Seat 1 is a passenger's seat: the player need not drive for the vehicle to take damage.
    idle.Seat(player, 1);
    idle.car.TakeDamage(30.0f, 3, nullptr, -1);
    EXPECT_EQ(idle.car.m_health, 70) << "carrying the player";
}

TEST(VehicleDamage, BurnThenExplode) {
    const struct {
        int32_t kind;   // the destroying hit's kind
        int32_t msToExplode;
    } cases[] = {{3, 6000}, {5, 666}, {1, 0}};
    for (const auto& c : cases) {
        Hit h;
        Vehicle& car = h.car;
        car.TakeDamage(200.0f, c.kind, nullptr, -1);
        int32_t elapsed = 0;
        // Each call passes 1 ms, so the number of calls is the burn time in milliseconds. The
        // limit of 10000 ends the loop if the vehicle never explodes.
        while (!car.m_exploded && elapsed < 10000) {
            car.HandleDestruction(1.0f);
            ++elapsed;
        }
        EXPECT_TRUE(car.m_exploded);
        // Kind 1 has no burn time, but the explosion still waits for a call of HandleDestruction,
        // so the least count is 1.
        EXPECT_EQ(elapsed, std::max(1, c.msToExplode)) << "kind " << c.kind;
    }
    Hit wet;
    wet.car.m_inWater = true;
    wet.car.TakeDamage(200.0f, 3, nullptr, -1);
    // 100 calls of 100 ms make 10000 ms, well beyond the 6000 ms after which the same hit explodes
    // a dry vehicle.
    for (int i = 0; i < 100; ++i) wet.car.HandleDestruction(100.0f);
    EXPECT_FALSE(wet.car.m_exploded) << "no burning in water";
}

TEST(VehicleDamage, ExplodeOnceKillsTheOccupantsAndWrecks) {
    Hit h;
    Vehicle& car = h.car;
    Character rider(false);
    h.Seat(rider, 1);
    morphkit::MorphingMesh morph(2);
    car.m_morph = morph.get();
    TakeStandInCalls();
    car.Explode(true, true);
    const auto calls = TakeStandInCalls();
    EXPECT_TRUE(car.m_exploded && car.m_wrecked && car.m_destroyed && car.m_fadingOut);
    EXPECT_EQ(car.m_health, 0);
    EXPECT_EQ(rider.m_health, 0);
    EXPECT_TRUE(rider.IsDead());
    // Weights 1 and 2 are the front and rear dents; the explosion sets both to their full depth.
    EXPECT_EQ(morph.weight(1), 1.0f);
    EXPECT_EQ(morph.weight(2), 1.0f);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Achievements::CountWreck car"), 1);
    car.Explode(true, true);
    EXPECT_TRUE(TakeStandInCalls().empty()) << "a vehicle explodes once";
    // The mesh is declared after the vehicle and so is destroyed first; clearing the pointer keeps
    // the vehicle's end from reaching a mesh that is gone.
    car.m_morph = nullptr;
}

TEST(VehicleDamage, CrushTwiceCrushesOnce) {
    Hit h;
    Vehicle& car = h.car;
    car.Crush(nullptr);
    EXPECT_EQ(car.m_crushState, 2);
    EXPECT_EQ(car.m_crushTimer, 0);
    EXPECT_LT(car.m_health, 1);
    // The value 500 is a marker: a second crush that ran again would put the timer back to 0.
    car.m_crushTimer = 500;
    car.Crush(nullptr);
    EXPECT_EQ(car.m_crushTimer, 500);
}

TEST(VehicleDamage, RepairUndoesTheDamage) {
    Hit h;
    Vehicle& car = h.car;
    morphkit::MorphingMesh morph(2);
    car.m_morph = morph.get();
    car.Explode(false, false);
    // With true the repair only makes the wreck drivable, at 10 of 100 health; the call with false
    // further down restores the full 100.
    car.repair(true);
    EXPECT_EQ(car.m_health, 10) << "a drivable wreck";
    EXPECT_FALSE(car.m_exploded || car.m_wrecked || car.m_destroyed);
    car.Crush(nullptr);
    // Pair 0 is set by hand so that the check below has a weight there to see undone. A body with
    // 2 deformations has the pairs 0 to 2, and the repair must clear all three.
    morph.setWeight(0, 0.7f);
    car.repair(false);
    EXPECT_EQ(car.m_health, 100);
    EXPECT_EQ(car.m_crushState, 0);
    EXPECT_EQ(car.m_crushTimer, 1000);
    EXPECT_EQ(car.m_fadeTime, -5000);
    for (uint32_t pair = 0; pair < 3; ++pair) EXPECT_EQ(morph.weight(pair), 0.0f) << pair;
    car.m_morph = nullptr;
}

// One recorded contact per call: slow contacts only set the collision bit, fast ones dent the
// body by the impact's side (a body with a front deformation only at the front, half as deep)
// and cost health, contacts of kinds 10 and 13 never dent.
TEST(VehicleDamage, CollisionsByTable) {
    // The rows fit k = speed / 280. For kind 3 the dent is k, at most 1, and the damage 50 * k:
    // 140 km/h gives k = 0.5, a dent of 0.5 and 25 damage, and 336 km/h gives k = 1.2 and 60
    // damage. With another vehicle in the contact the same direction dents the opposite end.
    const struct {
        float speedKmh;
        int32_t kind;
        float alongForward;   // impact velocity's sign against the forward axis (-y)
        bool withOther;
        int32_t health;
        float front, rear;
        // Rows that leave this out get a body with a front and a rear deformation; 1 means a front
        // only.
        uint32_t deformations = 2;
    } cases[] = {
        {14.99f, 3, 1.0f, false, 100, 0.0f, 0.0f},
        {140.0f, 3, 1.0f, false, 75, 0.5f, 0.0f},
        {140.0f, 3, -1.0f, false, 75, 0.0f, 0.5f},
        {140.0f, 3, 1.0f, true, 75, 0.0f, 0.5f},
        {140.0f, 3, -1.0f, true, 75, 0.5f, 0.0f},
        {140.0f, 10, 1.0f, false, 100, 0.0f, 0.0f},    // k = 0.5: no whole damage, no dent
        {140.0f, -2, 1.0f, false, 100, 0.5f, 0.0f},    // dents, deals nothing
        {140.0f, 3, -1.0f, false, 75, 0.25f, 0.0f, 1}, // a rear hit on a front-only body
        {336.0f, 3, 1.0f, false, 40, 1.0f, 0.0f},      // k = 1.2: the dent stops at 1
    };
    for (const auto& c : cases) {
        Hit h;
        TestVehicle other;
        Vehicle& car = h.car;
        // The expected numbers hold for a crash factor of 1.
        car.m_crashFactor = 1.0f;
        morphkit::MorphingMesh morph(c.deformations);
        car.m_morph = morph.get();
        // Dividing by 3.6 turns km/h into m/s. Recording only stores the contact; ProcessCollision
        // charges it and sets the count back to 0.
        car.RecordContact(quarra::vector3d(0.0f, -c.alongForward * c.speedKmh / 3.6f, 0.0f), quarra::vector3d(),
                          c.kind, c.withOther ? &other : nullptr);
        car.ProcessCollision();
        EXPECT_TRUE(car.m_driveFlags & Vehicle::kDriveCollision);
        EXPECT_EQ(car.m_contactCount, 0);
        EXPECT_EQ(car.m_health, c.health) << c.speedKmh << " kind " << c.kind;
        EXPECT_NEAR(morph.weight(1), c.front, 1e-4f) << c.speedKmh << " kind " << c.kind;
        EXPECT_NEAR(morph.weight(2), c.rear, 1e-4f) << c.speedKmh << " kind " << c.kind;
        // With no contact left this call must cost nothing. Were the contact kept, 25 damage would
        // be charged again in each frame.
        car.ProcessCollision();
        EXPECT_EQ(car.m_health, c.health) << "a contact is charged once";
        car.m_morph = nullptr;
    }
}

// A collision felt by the player or by a reckless driver flashes the HUD (its variant by the
// spawn flag) and offers the damage as the largest hit (statistic 38); any other lets the
// vehicle tumble freely, bit 1 for the kinds that do not dent and bit 0 for the rest.
TEST(VehicleDamage, CollisionFeedbackByDriver) {
    // The two reckless cases differ in where the mark sits: kRecklessState sets it on the driver,
    // kRecklessByScript on the vehicle. Either one must give the player's kind of feedback.
    enum Driver { kNone, kNpc, kPlayer, kRecklessState, kRecklessByScript };
    const struct {
        Driver driver;
        bool spawnFlag12;
        int32_t kind;
        float speedKmh;
        std::vector<std::string> hud;   // the HUD calls of step 8 (the player also gets its occupant's)
        int32_t largestHit;
        int32_t freeTumble;
    } cases[] = {
        {kNone, false, 3, 140.0f, {}, 0, 1},
        {kNpc, false, 3, 140.0f, {}, 0, 1},
        {kNpc, false, 10, 280.0f, {}, 0, 2},
        {kPlayer, false, 3, 140.0f, {"CHudManager::FlashHitIndicator 0", "CHudManager::FlashHitIndicator 0"}, 25, 0},
        {kPlayer, true, 3, 140.0f, {"CHudManager::FlashHealthBar 0", "CHudManager::FlashHealthBar 0"}, 25, 0},
        {kRecklessState, false, 3, 140.0f, {"CHudManager::FlashHitIndicator 0"}, 25, 0},
        {kRecklessByScript, true, 3, 140.0f, {"CHudManager::FlashHealthBar 0"}, 25, 0},
        // k = 1 deals 1 without a dent.
        {kRecklessState, false, 10, 280.0f, {"CHudManager::FlashHitIndicator 0"}, 1, 0},
    };
    Achievements* achievements = Achievements::GetInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "driver " << c.driver << " kind " << c.kind);
        // The statistics start afresh for each case. The largest hit keeps its highest value, so a
        // 25 from an earlier row would hide the 1 expected in the last.
        achievements->Release();
        achievements->statistics.resize(Achievements::kStatistics);
        Hit h;
        Vehicle& car = h.car;
        car.m_crashFactor = 1.0f;
        car.m_spawnFlag12 = c.spawnFlag12;
        Character driver(false);
        if (c.driver != kNone) h.Seat(driver, 0);
        if (c.driver == kPlayer) SetPlayerObject(&driver);
        if (c.driver == kRecklessState) driver.m_stateFlags |= Character::kStateDriveReckless;
        if (c.driver == kRecklessByScript) car.m_driveFlags |= Vehicle::kDriveReckless;
        car.RecordContact(quarra::vector3d(0.0f, -c.speedKmh / 3.6f, 0.0f), quarra::vector3d(), c.kind, nullptr);
        TakeStandInCalls();
        car.ProcessCollision();
        std::vector<std::string> hud;
        // Only calls that start with the flash prefix are kept, in their order; other calls
        // recorded during the collision do not count here.
        for (const std::string& call : TakeStandInCalls())
            if (call.rfind("CHudManager::Flash", 0) == 0) hud.push_back(call);
        EXPECT_EQ(hud, c.hud);
        EXPECT_EQ(achievements->GetCounter(38), c.largestHit);
        EXPECT_EQ(car.m_freeTumble, c.freeTumble);
    }
    achievements->Release();
}

TEST(VehicleDamage, ABurningVehicleShowsItsFireWithOneLoopUntilItExplodes) {
    Burning b;
    Vehicle& car = b.car;
    SoundManager* sound = SoundManager::GetInstance();
    car.TakeDamage(200.0f, 3, nullptr, -1);
    // Three frames with one sound playing show that the loop is started once and not again in each
    // frame.
    for (int i = 0; i < 3; ++i) car.HandleDestruction(16.0f);
    EXPECT_EQ(sound->PlayingCount("car_fire"), 1);
    EXPECT_TRUE(car.m_fireSoundOn);
    ASSERT_TRUE(Burning::Shown(car.m_fireNode));
    EXPECT_TRUE(Burning::Shown(car.m_smokeNode));
    EXPECT_EQ(car.m_fireNode->node->getParent(), b.attach.get());
    // With the 48 ms already burnt this passes the 6000 ms that a hit of kind 3 allows.
    car.HandleDestruction(6000.0f);
    EXPECT_TRUE(car.m_exploded);
    // The wreck's next frame stops the fire and its particles.
    car.Update(16.0f);
    EXPECT_EQ(sound->PlayingCount("car_fire"), 0);
    EXPECT_FALSE(Burning::Shown(car.m_fireNode));
    EXPECT_FALSE(Burning::Shown(car.m_smokeNode));
    // Repair hides what a wreck showed.
    car.m_fireNode->node->setVisible(true);
    // The update had already hidden the node, so it was made visible by hand above; otherwise the
    // check would pass even if the repair hid nothing.
    car.repair(false);
    EXPECT_FALSE(Burning::Shown(car.m_fireNode));
}

TEST(VehicleDamage, TheSirenSoundsDamagedOnceTheSmokeStarts) {
    Burning b;
    Vehicle& car = b.car;
    SoundManager* sound = SoundManager::GetInstance();
    car.m_driveFlags |= Vehicle::kDriveSiren;
    car.Update(16.0f);
    car.Update(16.0f);
    ASSERT_NE(sound->GetEmitter(car.m_siren), nullptr);
    EXPECT_EQ(sound->GetEmitter(car.m_siren)->item, "good");
    // 100 - 75 = 25 is below the 30 percent at which smoke starts. Two updates follow because the
    // smoke node is made hidden in the first frame and shown in the next.
    car.TakeDamage(75.0f, 3, nullptr, -1);
    car.Update(16.0f);
    car.Update(16.0f);
    EXPECT_TRUE(car.m_smokeStarted);
    EXPECT_EQ(sound->GetEmitter(car.m_siren)->item, "damaged");
}

TEST(VehicleDamage, SmokeShowsBelowThirtyPercentAndTheSirenEntryIsChosenAgain) {
    Burning b;
    Vehicle& car = b.car;
    car.TakeDamage(75.0f, 3, nullptr, -1);
    car.HandleDestruction(16.0f);
    ASSERT_NE(car.m_smokeNode, nullptr) << "made hidden while missing";
    EXPECT_FALSE(Burning::Shown(car.m_smokeNode));
    car.HandleDestruction(16.0f);
    EXPECT_TRUE(Burning::Shown(car.m_smokeNode));
    EXPECT_TRUE(car.m_smokeStarted);
    EXPECT_TRUE(car.m_sirenVariantPending);
    EXPECT_TRUE(car.m_damagedLook);
    // The flag is cleared by hand so that finding it set again proves a second request, the one
    // for the smoke's end.
    car.m_sirenVariantPending = false;
    // 25 + 20 = 45 lifts the health back over 30 percent, so the smoke stops although the vehicle
    // is not repaired.
    car.addHealth(20, false);
    car.HandleDestruction(16.0f);
    EXPECT_FALSE(Burning::Shown(car.m_smokeNode));
    EXPECT_FALSE(car.m_smokeStarted);
    EXPECT_TRUE(car.m_sirenVariantPending);
    EXPECT_TRUE(car.m_damagedLook) << "a damaged look stays until repaired";
    car.repair(false);
    EXPECT_FALSE(car.m_damagedLook);
    // An explosion gives the damaged look below half health, not above.
    Hit half, full;
    // The look depends on the health before the explosion: 100 - 55 = 45 is below half, while the
    // other vehicle explodes at 100.
    half.car.TakeDamage(55.0f, 3, nullptr, -1);
    half.car.Explode(false, false);
    full.car.Explode(false, false);
    EXPECT_TRUE(half.car.m_damagedLook);
    EXPECT_FALSE(full.car.m_damagedLook);
}

TEST(VehicleDamage, AFireHitShowsTheFireOrTheSmokeWithoutAnAttachNode) {
    Burning b;
    b.car.setOnFire(true);
    b.car.Update(16.0f);
    EXPECT_EQ(SoundManager::GetInstance()->PlayingCount("car_fire"), 1);
    EXPECT_TRUE(Burning::Shown(b.car.m_fireNode));

    // This vehicle has no scene node and no attach node, so it can show no fire. The first one
    // still burns, which is why the count of playing loops stays at 1 and does not drop to 0.
    Hit bare;
    bare.car.setOnFire(true);
    bare.car.Update(16.0f);
    EXPECT_FALSE(Burning::Shown(bare.car.m_fireNode));
    EXPECT_EQ(SoundManager::GetInstance()->PlayingCount("car_fire"), 1) << "only the first vehicle's";
}

TEST(VehicleDamage, ACrushShowsTheCrushDustAndTheFirstLevel) {
    Burning b;
    b.car.Crush(nullptr);
    ASSERT_TRUE(Burning::Shown(b.car.m_crushNode));
    // The dust hangs on the vehicle's own node, not on the particle attach node that carries the
    // fire.
    EXPECT_EQ(b.car.m_crushNode->node->getParent(), b.car.sceneNode.get());
    EXPECT_EQ(b.car.lodGroup, 0);
}

TEST(VehicleDamage, AStillVehicleUnderWaterSinksWithoutFire) {
    Burning b;
    Vehicle& car = b.car;
    car.m_inWater = true;
    car.sceneNode->setPosition(quarra::vector3d(0.0f, 0.0f, -500.0f));
    // Being under water is not enough to sink: with any speed left, as here, the vehicle keeps its
    // state. Once it is still, the next call takes its health from 100 to 0 without a hit.
    car.m_velocity = quarra::vector3d(0.0f, 1.0f, 0.0f);
    car.HandleDestruction(16.0f);
    EXPECT_FALSE(car.m_destroyed) << "still moving";
    car.m_velocity = quarra::vector3d();
    car.HandleDestruction(16.0f);
    EXPECT_TRUE(car.m_destroyed && car.m_wrecked);
    EXPECT_EQ(car.m_health, 0);
    EXPECT_FALSE(car.m_exploded);
    // 10 calls of 1000 ms exceed the 6000 ms burn, so a sunk vehicle is destroyed without ever
    // starting one.
    for (int i = 0; i < 10; ++i) car.HandleDestruction(1000.0f);
    EXPECT_FALSE(car.m_exploded);
    EXPECT_EQ(SoundManager::GetInstance()->PlayingCount("car_fire"), 0);
}

TEST(VehicleDamage, AHardHitMakesTheDriverCryOut) {
    Hit h;
    Character driver(false);
    // The recorded call ends with the character's name, so the driver needs one for the check to
    // find it.
    driver.name = "driver";
    h.Seat(driver, 0);
    TakeStandInCalls();
    h.car.onHardHit();
    EXPECT_TRUE(Recorded("Character::playSound 0 driver"));
    EXPECT_TRUE(h.car.m_hardHit);
}
