// The game's ray and area queries and its destruction listener over scenes of the game's own
// physics world: what a ray skips and where it stops, the blast, cone, flame, cover and camera
// modes of the area query, and what dying fixtures let go of.
#include "Game/World/PhysicQueries.h"

#include "Game/Combat/ExplosionEffects.h"

#include "Game/States/DebugDraw.h"
#include "Game/Weapon/WeaponManager.h"

#include "PhysicsSceneKit.h"

#include "kzf/memory/Memory.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using physkit::Actor;
using physkit::CharacterActor;
using physkit::VehicleActor;
using physkit::Class;
using physkit::WorldBody;
using quarra::vector3d;

namespace {

class RayScene : public physkit::PhysicsScene {};

// Casts from a to b (world units) with the callback set up as the ray test sets it up.
RayQueryCallback Cast(ph::phWorld* world, LevelObject* ignore, const vector3d& a, const vector3d& b,
                      bool skipProps = false) {
    RayQueryCallback callback;
    callback.ignore = ignore;
    callback.skipProps = skipProps;
    callback.startZ = a.Z / 100.0f;
    callback.endZ = b.Z / 100.0f;
    world->RayCast(&callback, ph::Vec2(a.X / 100.0f, a.Y / 100.0f), ph::Vec2(b.X / 100.0f, b.Y / 100.0f),
                   callback.startZ, callback.endZ);
    return callback;
}

} // namespace

TEST_F(RayScene, RaysSkipWhatTheyMustAndStopAtTheNearestFixtureTheyPassThroughInHeight) {
    // Row y = 0: a character in its car, and a wall beyond.
    Actor driver("driver", Class::Character, {0, 0, 0});
    physkit::AddCircle(driver.body, 30, 0, 180);
    VehicleActor car("car", {200, 0, 0}, 4);
    physkit::AddCircle(car.body, 50, 0, 150);
    GroundStateTable()[&driver].vehicle = &car;
    Actor walker("walker", Class::Character, {0, 5000, 0});
    physkit::AddCircle(walker.body, 30, 0, 180);
    WorldBody wall0({500, 0, 0});
    ph::phFixture* wallFixture0 = physkit::AddBox(wall0.body, 10, 100, 0, 300);
    // Row y = 1000: a car's sensor, an unowned sensor, a wall.
    VehicleActor sensorCar("sensorCar", {300, 1000, 0}, 4);
    physkit::AddCircle(sensorCar.body, 50, 0, 150, true);
    WorldBody trigger({600, 1000, 0});
    ph::phFixture* triggerFixture = physkit::AddCircle(trigger.body, 50, 0, 300, true);
    WorldBody wall1({900, 1000, 0});
    physkit::AddBox(wall1.body, 10, 100, 0, 300);
    // Row y = 2000: a fixture with all-zero filter, a knock-over prop, a wall.
    WorldBody ghost({300, 2000, 0});
    physkit::AddCircle(ghost.body, 50, 0, 300, false, ph::Filter{0, 0, 0});
    std::unique_ptr<SegmentExt> lamp = physkit::Segment(SegmentExt::kKindKnockOver, 7);
    WorldBody prop({600, 2000, 0}, lamp.get());
    ph::phFixture* propFixture = physkit::AddCircle(prop.body, 50, 0, 300);
    WorldBody wall2({900, 2000, 0});
    ph::phFixture* wallFixture2 = physkit::AddBox(wall2.body, 10, 100, 0, 300);
    // Row y = 3000: a wall 200 high.
    WorldBody low({500, 3000, 0});
    ph::phFixture* lowFixture = physkit::AddBox(low.body, 10, 100, 0, 200);
    // Rows y = 4000 and 5000: circles hanging from 200 to 300 and from 100 to 200.
    WorldBody high({500, 4000, 0});
    ph::phFixture* highFixture = physkit::AddCircle(high.body, 100, 200, 300);
    WorldBody mid({500, 5000, 0});
    ph::phFixture* midFixture = physkit::AddCircle(mid.body, 100, 100, 200);

    struct Case {
        const char* what;
        LevelObject* ignore;
        vector3d a, b;
        bool skipProps;
        ph::phFixture* want;
        float fraction;
    };
    const Case cases[] = {
        {"through its own car to the wall", &driver, {0, 0, 100}, {1000, 0, 100}, false, wallFixture0, 0.49f},
        {"another character stops at the car", &walker, {0, 0, 100}, {1000, 0, 100}, false, car.body->GetFixtureList(),
         0.15f},
        {"owned sensor skipped, unowned one hit", nullptr, {0, 1000, 100}, {1000, 1000, 100}, false, triggerFixture,
         0.55f},
        {"zero filter skipped, prop hit", nullptr, {0, 2000, 100}, {1000, 2000, 100}, false, propFixture, 0.55f},
        {"props skipped with skipProps", nullptr, {0, 2000, 100}, {1000, 2000, 100}, true, wallFixture2, 0.89f},
        {"over the wall's top edge", nullptr, {0, 3000, 250}, {1000, 3000, 250}, false, nullptr, 1.0f},
        {"below the wall's top edge", nullptr, {0, 3000, 150}, {1000, 3000, 150}, false, lowFixture, 0.49f},
        {"rising into the bottom cap", nullptr, {0, 4000, 0}, {1000, 4000, 400}, false, highFixture, 0.5f},
        {"rising under the circle", nullptr, {0, 4000, 0}, {1000, 4000, 100}, false, nullptr, 1.0f},
        {"falling onto the top cap", nullptr, {0, 5000, 400}, {1000, 5000, 0}, false, midFixture, 0.5f},
        {"falling past the top cap", nullptr, {0, 5000, 1200}, {1000, 5000, 800}, false, nullptr, 1.0f},
    };
    for (const Case& c : cases) {
        const RayQueryCallback r = Cast(world(), c.ignore, c.a, c.b, c.skipProps);
        EXPECT_EQ(r.fixture, c.want) << c.what;
        EXPECT_NEAR(r.fraction, c.fraction, 1e-4f) << c.what;
    }
}

// --- blasts ------------------------------------------------------------------------------------

namespace {

class BlastScene : public physkit::PhysicsScene {
protected:
    // A mode-0 query around the source over a box of 4 times the radius.
    void Blast(float radius, int32_t damage, int32_t weapon = 7) {
        TargetQueryCallback q(TargetQueryCallback::kExplosion);
        q.source = &source;
        q.attacker = &attacker;
        q.radius = radius;
        q.damage = damage;
        q.weaponId = weapon;
        const float r = std::max(radius, 1.0f) * 4.0f / 100.0f;
        ph::AABB box{ph::Vec2(-r, -r), ph::Vec2(r, r), -100.0f, 100.0f};
        world()->QueryAABB(&q, box);
    }

    Actor source{"bomb", Class::Plain, {0, 0, 0}};
    Actor attacker{"attacker", Class::Character, {0, -3000, 0}};
};

} // namespace

TEST_F(BlastScene, ACharacterTakesTheSquareOfTheFalloffAndIsKnockedBack) {
    struct Case {
        float x;
        float damage;   // -1: nothing at all
        const char* knock;
    };
    // f = 1.2 (100 - d) / 100, damage trunc(f² 100), knock-back 10·2f along x with strength 900·2f.
    const Case cases[] = {
        {10, 116, "Character::KnockBack man 21.6 0 0 1944"},
        {-40, 51, "Character::KnockBack man -14.4 0 0 1296"},
        {100, -1, nullptr},
        {150, -1, nullptr},
    };
    for (const Case& c : cases) {
        Actor man("man", Class::Character, {c.x, 0, 0});
        physkit::AddCircle(man.body, 30, 0, 180);
        TakeStandInCalls();
        Blast(100, 100);
        if (c.damage < 0) {
            EXPECT_TRUE(man.damage.empty()) << c.x;
            EXPECT_TRUE(Calls("Character").empty()) << c.x;
            continue;
        }
        ASSERT_EQ(man.damage.size(), 1u) << c.x;
        EXPECT_EQ(man.damage[0].amount, c.damage) << c.x;
        EXPECT_EQ(man.damage[0].kind, 5);
        EXPECT_EQ(man.damage[0].source, &attacker);
        EXPECT_EQ(man.damage[0].value, 7);
        EXPECT_EQ(Calls("Character"), std::vector<std::string>{c.knock}) << c.x;
    }
}

TEST_F(BlastScene, AnExplosionsBlastReachesWhatOverlapsItsBoxOnTheGamesWorld) {
    // The box is the radius round the centre in physics units (/100), its height too: a man
    // whose circle reaches into it is hurt, one beside it or above it is not, nor the source.
    Actor inside("inside", Class::Character, {60, 0, 0});
    physkit::AddCircle(inside.body, 30, 0, 180);
    Actor beside("beside", Class::Character, {200, 0, 0});
    physkit::AddCircle(beside.body, 30, 0, 180);
    Actor above("above", Class::Character, {0, 50, 0});
    physkit::AddCircle(above.body, 30, 200, 380);
    physkit::AddCircle(source.body, 30, 0, 180);
    ExplosionEffects::ApplyBlast(&source, &attacker, {0, 0, 0}, 100.0f, 100, 7);
    ASSERT_EQ(inside.damage.size(), 1u);
    EXPECT_EQ(inside.damage[0].amount, 23) << "f = 1.2 x 40 / 100, trunc(f^2 x 100)";
    EXPECT_EQ(inside.damage[0].source, &attacker);
    EXPECT_TRUE(beside.damage.empty());
    EXPECT_TRUE(above.damage.empty());
    EXPECT_TRUE(source.damage.empty());
    // The wide blast would reach three radii, but only what the box found is hurt.
    inside.damage.clear();
    ExplosionEffects::ApplyBlast(&source, &attacker, {0, 0, 0}, 100.0f, 100, TargetQueryCallback::kWideBlastWeapon);
    ASSERT_EQ(inside.damage.size(), 1u);
    EXPECT_EQ(inside.damage[0].amount, 80);
    EXPECT_TRUE(beside.damage.empty());
    EXPECT_TRUE(above.damage.empty());
}

TEST_F(BlastScene, AVehicleTakesAQuarterAndAnImpulseAndItsBodyIsWokenAndPushed) {
    VehicleActor car("car", {10, 0, 0}, 4, true);
    physkit::AddCircle(car.body, 50, 0, 150);
    car.m_mass = 2000;
    car.body->SetAwake(false);
    TakeStandInCalls();
    Blast(100, 100);
    ASSERT_EQ(car.damage.size(), 1u);
    EXPECT_EQ(car.damage[0].amount, 29);   // trunc(0.25 · 1.1664 · 100)
    EXPECT_EQ(car.damage[0].kind, 5);
    EXPECT_EQ(Calls(""), (std::vector<std::string>{"Vehicle::Collision car -25 -0 1 0 -2 none", "Vehicle::Impulse car 0"}));
    EXPECT_TRUE(car.body->IsAwake());
    EXPECT_NEAR(car.body->force.x, 1.1664f * 50000.0f, 0.1f);
    EXPECT_EQ(car.body->force.y, 0.0f);
    EXPECT_NEAR(car.body->torque, 0.0f, 1e-3f);   // pushed at its centre
}

TEST_F(BlastScene, TheWideBlastReachesThreeRadiiWithDamageType6AndSetsVehiclesBurning) {
    Actor man("man", Class::Character, {250, 0, 0});
    physkit::AddCircle(man.body, 30, 0, 180);
    Actor friendOfPlayer("follower", Class::Character, {0, 250, 0});
    physkit::AddCircle(friendOfPlayer.body, 30, 0, 180);
    VehicleActor car("car", {-250, 0, 0}, 4);
    physkit::AddCircle(car.body, 50, 0, 150);
    Actor far("far", Class::Character, {0, -310, 0});
    physkit::AddCircle(far.body, 30, 0, 180);
    // Character objects keep the player link and the reaction in their own fields.
    CharacterActor pal("pal", Class::Character, {0, 200, 0});
    physkit::AddCircle(pal.body, 30, 0, 180);
    CharacterActor passer("passer", Class::Character, {200, 100, 0});
    physkit::AddCircle(passer.body, 30, 0, 180);
    SetPlayerObject(&attacker);
    friendOfPlayer.state().playerLink = &attacker;
    pal.m_playerLink = &attacker;
    TakeStandInCalls();
    Blast(100, 100, TargetQueryCallback::kWideBlastWeapon);
    // f = (300 - 250) / 300 · 100 = 16.67.
    ASSERT_EQ(man.damage.size(), 1u);
    EXPECT_EQ(man.damage[0].amount, 16);
    EXPECT_EQ(man.damage[0].kind, 6);
    ASSERT_EQ(car.damage.size(), 1u);
    EXPECT_EQ(car.damage[0].amount, 4);
    EXPECT_EQ(car.damage[0].kind, 6);
    EXPECT_TRUE(car.m_onFire);
    EXPECT_EQ(friendOfPlayer.damage.size(), 1u);
    EXPECT_TRUE(far.damage.empty());
    // The player's follower does not react to the player's blast; the other one does, once.
    EXPECT_TRUE(man.state().reacting);
    EXPECT_FALSE(friendOfPlayer.state().reacting);
    EXPECT_TRUE(passer.m_reacting);
    EXPECT_FALSE(pal.m_reacting);
    EXPECT_EQ(ActorStateTable().count(&passer), 0u) << "no table entry for a character object";
    Blast(100, 100, TargetQueryCallback::kWideBlastWeapon);
    std::vector<std::string> reactions = Calls("Character::HitReaction");
    std::sort(reactions.begin(), reactions.end());
    EXPECT_EQ(reactions, (std::vector<std::string>{"Character::HitReaction man", "Character::HitReaction passer"}));
}

TEST_F(BlastScene, NoRadiusNoDirectionAndNoMassGiveNoNumbersThatAreNotFinite) {
    Actor man("man", Class::Character, {0, 0, 0});   // at the blast's centre
    physkit::AddCircle(man.body, 30, 0, 180);
    VehicleActor car("car", {20, 0, 0}, 4, true);
    physkit::AddCircle(car.body, 50, 0, 150);
    car.m_mass = 0;
    TakeStandInCalls();
    Blast(0, 100);
    EXPECT_TRUE(man.damage.empty());
    EXPECT_TRUE(car.damage.empty());
    EXPECT_TRUE(Calls("").empty());
    Blast(100, 100);
    ASSERT_EQ(man.damage.size(), 1u);
    EXPECT_EQ(man.damage[0].amount, 144);   // f = 1.2, no direction to be knocked along
    ASSERT_EQ(car.damage.size(), 1u);
    EXPECT_TRUE(std::isfinite(car.damage[0].amount));
    EXPECT_TRUE(Calls("").empty());   // no knock-back, no collision impulse
    EXPECT_TRUE(std::isfinite(car.body->force.x) && std::isfinite(car.body->torque));
}

TEST_F(BlastScene, AQueryOverManyBodiesAllocatesNothing) {
    std::vector<std::unique_ptr<WorldBody>> crates;
    for (int i = 0; i < 50; ++i) {
        crates.push_back(std::make_unique<WorldBody>(vector3d(float(i % 10) * 20, float(i / 10) * 20, 0)));
        physkit::AddBox(crates.back()->body, 5, 5, 0, 100);
    }
    std::vector<std::unique_ptr<Actor>> props;
    for (int i = 0; i < 20; ++i) {
        props.push_back(std::make_unique<Actor>("crate", Class::Plain, vector3d(float(i) * 5, -50, 0)));
        physkit::AddBox(props.back()->body, 5, 5, 0, 100);
    }
    Blast(100, 100);
    const int32_t before = MemGetStats().numAllocs;
    Blast(100, 100);
    EXPECT_EQ(MemGetStats().numAllocs - before, 0);
}

// --- cones and flames --------------------------------------------------------------------------

TEST_F(BlastScene, ConesSpareFriendsAndFlamesSpareTheInactive) {
    Actor shooter("shooter", Class::Character, {0, 0, 0});
    physkit::AddCircle(shooter.body, 30, 0, 180);
    Actor foe("foe", Class::Character, {50, 0, 0});
    physkit::AddCircle(foe.body, 30, 0, 180);
    Actor pal("pal", Class::Character, {0, 50, 0});
    physkit::AddCircle(pal.body, 30, 0, 180);
    Actor aside("aside", Class::Character, {0, -50, 0});
    physkit::AddCircle(aside.body, 30, 0, 180);
    VehicleActor car("car", {60, 10, 0}, 4);
    physkit::AddCircle(car.body, 50, 0, 150);
    VehicleActor parked("parked", {40, -10, 0}, 5);
    physkit::AddCircle(parked.body, 20, 0, 150);
    parked.flags &= ~LevelObject::kFlagActive;
    shooter.state().faction = 1;
    pal.state().faction = 2;
    foe.state().faction = 3;
    FactionsManager::GetInstance()->SetRelation(1, 2, 5);
    auto cone = [&](int32_t mode, float dx, float dy) {
        TargetQueryCallback q(mode);
        q.source = &shooter;
        q.radius = 100;
        q.damage = 40;
        q.damageType = 3;
        q.weaponId = 11;
        q.coneAngle = 60;
        const float l = std::sqrt(dx * dx + dy * dy);
        q.coneDirection[0] = dx / l;
        q.coneDirection[1] = dy / l;
        ph::AABB box{ph::Vec2(-2, -2), ph::Vec2(2, 2), -100.0f, 100.0f};
        world()->QueryAABB(&q, box);
    };
    // A cone pointing at the friend (up +y), then at the foe (+x, the aside man outside it).
    cone(TargetQueryCallback::kCone, 0, 1);
    EXPECT_TRUE(pal.damage.empty());
    cone(TargetQueryCallback::kCone, 1, 0);
    ASSERT_EQ(foe.damage.size(), 1u);
    EXPECT_EQ(foe.damage[0].amount, 20);   // (100 - 50) / 100 · 40
    EXPECT_EQ(foe.damage[0].kind, 3);
    EXPECT_EQ(foe.damage[0].source, &shooter);
    EXPECT_EQ(foe.damage[0].value, 11);
    EXPECT_TRUE(aside.damage.empty());
    EXPECT_TRUE(shooter.damage.empty());
    EXPECT_FALSE(foe.state().reacting);
    const size_t carHits = car.damage.size();
    const size_t parkedHits = parked.damage.size();
    // The flame: damage type 0, the foe reacts, the car burns, the inactive bike is spared.
    cone(TargetQueryCallback::kFlame, 1, 0);
    ASSERT_EQ(foe.damage.size(), 2u);
    EXPECT_EQ(foe.damage[1].kind, 0);
    EXPECT_TRUE(foe.state().reacting);
    EXPECT_EQ(car.damage.size(), carHits + 1);
    EXPECT_TRUE(car.m_onFire);
    EXPECT_EQ(parked.damage.size(), parkedHits);
    EXPECT_FALSE(parked.m_onFire);
}

// --- cover -------------------------------------------------------------------------------------

namespace {

class CoverScene : public physkit::PhysicsScene {
protected:
    static ph::AABB BoxAround(const LevelObject* character) {
        const vector3d p = character->GetPosition();
        return ph::AABB{ph::Vec2(p.X / 100 - 10, p.Y / 100 - 10), ph::Vec2(p.X / 100 + 10, p.Y / 100 + 10), -100.0f,
                        100.0f};
    }
    // The cover the character finds in a search over a 10-metre box around it.
    ph::phFixture* Search(LevelObject* character, TargetQueryCallback* out = nullptr) {
        TargetQueryCallback q(TargetQueryCallback::kCover);
        q.source = character;
        q.QueryCover(world(), BoxAround(character));
        if (out) *out = q;
        return q.coverFixture;
    }
};

} // namespace

TEST_F(CoverScene, WallsOfKind3QualifyAndVehiclesOnlyForThePlayerParkedAndIntact) {
    CharacterActor player("player", Class::Character, {0, 0, 0});
    physkit::AddCircle(player.body, 30, 0, 180);
    CharacterActor npc("npc", Class::Character, {0, 10, 0});
    physkit::AddCircle(npc.body, 30, 0, 180);
    SetPlayerObject(&player);
    // A kind-3 wall 300 units east, running south to north (its first normal points east).
    std::unique_ptr<SegmentExt> wallSegment = physkit::Segment(SegmentExt::kKindCoverWall, 3);
    WorldBody wall({300, 0, 0}, wallSegment.get());
    ph::phFixture* wallFixture = physkit::AddWall(wall.body, 0, -100, 0, 100, 0, 150);
    // A plain world box nearer, which is no cover.
    WorldBody crate({-100, 0, 0});
    physkit::AddBox(crate.body, 20, 20, 0, 100);
    // A car with the cover flag 150 units north.
    VehicleActor car("car", {0, 150, 0}, 4);
    ph::phFixture* carFixture = physkit::AddBox(car.body, 50, 20, 0, 150);
    car.flags |= LevelObject::kFlagCover;

    TargetQueryCallback found(0);
    EXPECT_EQ(Search(&player, &found), carFixture);
    EXPECT_GT(found.bestDistance2, 0.0f);
    car.speed = 2.0f;
    EXPECT_EQ(Search(&player), wallFixture);
    car.speed = 1.0f;
    car.destroyed = true;
    EXPECT_EQ(Search(&player), wallFixture);
    car.destroyed = false;
    EXPECT_EQ(Search(&npc), wallFixture);
    // Cover taken by another character is not offered; the searcher's own blocked cover neither
    // (and its body forgets that character).
    wall.record.coverCharacter = &npc;
    car.flags &= ~LevelObject::kFlagCover;
    EXPECT_EQ(Search(&player), nullptr);
    player.m_inCover = true;
    player.m_coverFixture = wallFixture;
    player.m_coverBlocked = true;
    EXPECT_EQ(Search(&player), nullptr);
    EXPECT_EQ(wall.record.coverCharacter, nullptr);
    // Too far above or below (more than 50 units) is no cover.
    player.m_inCover = false;
    player.m_coverFixture = nullptr;
    player.m_coverBlocked = false;
    player.position.Z = 60;
    EXPECT_EQ(Search(&player), nullptr);
    player.position.Z = 50;
    EXPECT_EQ(Search(&player, &found), wallFixture);
    // The point on the wall's face nearest the player, at the wall's base height.
    EXPECT_NEAR(found.coverPoint[0], 300, 0.01f);
    EXPECT_NEAR(found.coverPoint[1], 0, 0.01f);
    EXPECT_NEAR(found.coverPoint[2], 0, 0.01f);
}

// The search weighs the fixtures nearest box first; what it finds must be what weighing them in
// the query's order finds: the nearest point, and of equally near ones the first reported.
TEST_F(CoverScene, NearestFirstFindsWhatTheQueryOrderFinds) {
    std::unique_ptr<SegmentExt> wallSegment = physkit::Segment(SegmentExt::kKindCoverWall, 3);
    std::vector<std::unique_ptr<WorldBody>> walls;
    std::vector<std::unique_ptr<CharacterActor>> people;
    auto wall = [&](float x, float y, float ax, float ay, float bx, float by) {
        walls.push_back(std::make_unique<WorldBody>(vector3d(x, y, 0), wallSegment.get()));
        physkit::AddWall(walls.back()->body, ax, ay, bx, by, 0, 150);
    };
    // Ties: two walls mirrored about a character (equal points), four about another, a wall
    // whose two faces lie at the same distance (the character on its line), and a ring of
    // pillars (circles) round a third.
    wall(300, 0, 0, -100, 0, 100);
    wall(-300, 0, 0, 100, 0, -100);
    wall(2000, 300, -100, 0, 100, 0);
    wall(2000, -300, 100, 0, -100, 0);
    wall(2300, 0, 0, -100, 0, 100);
    wall(1700, 0, 0, 100, 0, -100);
    wall(-2000, 0, -300, 0, -100, 0);
    for (int i = 0; i < 8; ++i) {
        const float a = float(i) * 0.785398f;
        walls.push_back(std::make_unique<WorldBody>(vector3d(4000 + 250 * std::cos(a), 250 * std::sin(a), 0),
                                                    wallSegment.get()));
        physkit::AddCircle(walls.back()->body, 40, 0, 150);
    }
    // Crowded walls, more than a batch of them in a box, of every turn and length.
    std::mt19937 rng(123);
    std::uniform_real_distribution<float> at(-900.0f, 900.0f), half(20.0f, 200.0f), turn(0.0f, 6.2831853f);
    for (int i = 0; i < 60; ++i) {
        const float x = 8000 + at(rng), y = at(rng), h = half(rng), a = turn(rng);
        wall(x, y, -h * std::cos(a), -h * std::sin(a), h * std::cos(a), h * std::sin(a));
    }
    auto person = [&](float x, float y) {
        people.push_back(std::make_unique<CharacterActor>("p", Class::Character, vector3d(x, y, 0)));
        physkit::AddCircle(people.back()->body, 30, 0, 180);
    };
    person(0, 0);
    person(2000, 0);
    person(-2000, 0);
    person(4000, 0);
    for (int i = 0; i < 40; ++i) person(8000 + at(rng), at(rng));

    int found = 0;
    for (const auto& p : people) {
        TargetQueryCallback inOrder(TargetQueryCallback::kCover);
        inOrder.source = p.get();
        world()->QueryAABB(&inOrder, BoxAround(p.get()));
        TargetQueryCallback nearestFirst(TargetQueryCallback::kCover);
        nearestFirst.source = p.get();
        nearestFirst.QueryCover(world(), BoxAround(p.get()));
        SCOPED_TRACE(testing::Message() << "character at " << p->position.X << ", " << p->position.Y);
        ASSERT_EQ(nearestFirst.coverFixture, inOrder.coverFixture);
        found += inOrder.coverFixture != nullptr;
        EXPECT_EQ(nearestFirst.coverEdge, inOrder.coverEdge);
        EXPECT_EQ(nearestFirst.bestDistance2, inOrder.bestDistance2);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(nearestFirst.coverPoint[k], inOrder.coverPoint[k]);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(nearestFirst.coverNormal[k], inOrder.coverNormal[k]);
            EXPECT_EQ(nearestFirst.coverEdgeEnd[k], inOrder.coverEdgeEnd[k]);
            EXPECT_EQ(nearestFirst.coverOrigin[k], inOrder.coverOrigin[k]);
        }
    }
    EXPECT_GT(found, 30);
}

TEST_F(CoverScene, AnUnarmedCharacterHidesFromItsThreatWhileTheSwitchIsOn) {
    CharacterActor npc("npc", Class::Character, {0, 0, 0});
    physkit::AddCircle(npc.body, 30, 0, 180);
    Actor threat("threat", Class::Character, {-300, 40, 0});
    physkit::AddCircle(threat.body, 30, 0, 180);
    std::unique_ptr<SegmentExt> wallSegment = physkit::Segment(SegmentExt::kKindCoverWall, 3);
    WorldBody wall({300, 0, 0}, wallSegment.get());
    ph::phFixture* wallFixture = physkit::AddWall(wall.body, 0, -100, 0, 100, 0, 150);
    // The threat is the character's target; its inventory tells whether it is armed.
    npc.m_target = &threat;
    npc.m_weapons = WeaponManager::GetInstance()->AcquireInventory();
    // Searching for itself the character takes the wall's face towards it (west); hiding from
    // the threat, the face away from the threat (east).
    struct Case {
        bool switchOn;
        bool armed;
        float originX;
        float normalX;
    };
    const Case cases[] = {{false, false, 0, -1}, {true, true, 0, -1}, {true, false, -3, 1}};
    for (const Case& c : cases) {
        gCoverFromThreat = c.switchOn;
        npc.m_weapons->armed = c.armed;
        TargetQueryCallback found(0);
        ASSERT_EQ(Search(&npc, &found), wallFixture) << c.switchOn << c.armed;
        EXPECT_EQ(found.coverOrigin[0], c.originX) << c.switchOn << c.armed;
        EXPECT_NEAR(found.coverNormal[0], c.normalX, 1e-6f);
    }
}

TEST_F(CoverScene, ADebuggedCharacterDrawsItsCandidate) {
    CharacterActor npc("npc", Class::Character, {0, 0, 0});
    physkit::AddCircle(npc.body, 30, 0, 180);
    std::unique_ptr<SegmentExt> wallSegment = physkit::Segment(SegmentExt::kKindCoverWall, 3);
    WorldBody wall({300, 0, 0}, wallSegment.get());
    physkit::AddWall(wall.body, 0, -100, 0, 100, 0, 150);
    DebugDraw::Clear();
    Search(&npc);
    EXPECT_EQ(DebugDraw::GetPointCount(), 0u);
    npc.m_debugSwitches[Character::kDebugCover] = true;
    Search(&npc);
    EXPECT_GT(DebugDraw::GetPointCount(), 0u);
    DebugDraw::Clear();
}

// --- camera rays -------------------------------------------------------------------------------

TEST_F(RayScene, CameraRaysIgnoreOwnedBodiesAndPropSegments) {
    Actor man("man", Class::Character, {200, 0, 0});
    physkit::AddCircle(man.body, 30, 0, 180);
    VehicleActor car("car", {300, 0, 0}, 4);
    physkit::AddCircle(car.body, 50, 0, 150);
    std::unique_ptr<SegmentExt> lamp = physkit::Segment(SegmentExt::kKindKnockOver, 1);
    std::unique_ptr<SegmentExt> bush = physkit::Segment(SegmentExt::kKindNoCameraObstacle, 2);
    WorldBody prop({400, 0, 0}, lamp.get());
    physkit::AddCircle(prop.body, 20, 0, 300);
    WorldBody hedge({500, 0, 0}, bush.get());
    physkit::AddBox(hedge.body, 10, 100, 0, 300);
    WorldBody ghost({550, 0, 0});
    physkit::AddBox(ghost.body, 10, 100, 0, 300, false, ph::Filter{0, 0, 0});
    WorldBody wall({700, 0, 0});
    physkit::AddBox(wall.body, 10, 100, 0, 200);

    TargetQueryCallback q(TargetQueryCallback::kCamera);
    q.source = &man;
    const float r1[6] = {0, 0, 1000, 0, 100, 100};   // through everything at 100 high
    const float r2[6] = {0, 0, 1000, 0, 250, 250};   // over the wall
    std::copy(r1, r1 + 6, q.ray1);
    std::copy(r2, r2 + 6, q.ray2);
    ph::AABB box{ph::Vec2(-1, -2), ph::Vec2(11, 2), -100.0f, 100.0f};
    world()->QueryAABB(&q, box);
    EXPECT_NEAR(q.fraction1, 0.69f, 1e-4f);
    EXPECT_EQ(q.fraction2, 1.0f);
}

// --- destruction -------------------------------------------------------------------------------

TEST_F(RayScene, ADyingBodyWithACoverCharacterSendsItOutOfCover) {
    CharacterActor man("man", Class::Character, {0, 0, 0});
    physkit::AddCircle(man.body, 30, 0, 180);
    WorldBody other({0, 500, 0});
    ph::phFixture* otherWall = physkit::AddWall(other.body, 0, -100, 0, 100, 0, 150);
    auto dying = std::make_unique<WorldBody>(vector3d(300, 0, 0));
    physkit::AddWall(dying->body, 0, -100, 0, 100, 0, 150);
    dying->record.coverCharacter = &man;
    other.record.coverCharacter = &man;
    man.m_inCover = true;
    man.m_coverFixture = otherWall;
    man.m_coverBlocked = true;
    dying.reset();
    EXPECT_EQ(other.record.coverCharacter, nullptr);
    EXPECT_FALSE(man.m_inCover);
    EXPECT_EQ(man.m_coverFixture, nullptr);
    EXPECT_FALSE(man.m_coverBlocked);
    // The cover it held is freed only of its own claim: another character's stays.
    CharacterActor woman("woman", Class::Character, {0, 0, 0});
    physkit::AddCircle(woman.body, 30, 0, 180);
    dying = std::make_unique<WorldBody>(vector3d(300, 0, 0));
    physkit::AddWall(dying->body, 0, -100, 0, 100, 0, 150);
    dying->record.coverCharacter = &man;
    other.record.coverCharacter = &woman;
    man.m_inCover = true;
    man.m_coverFixture = otherWall;
    dying.reset();
    EXPECT_EQ(other.record.coverCharacter, &woman);
    EXPECT_FALSE(man.m_inCover);
    EXPECT_EQ(man.m_coverFixture, nullptr);
    // She goes before the wall does.
    other.record.coverCharacter = nullptr;
    // A body whose cover character is no character just forgets it.
    Actor plain("plain", Class::Character, {0, 0, 0});
    auto wall = std::make_unique<WorldBody>(vector3d(300, 0, 0));
    physkit::AddWall(wall->body, 0, -100, 0, 100, 0, 150);
    wall->record.coverCharacter = &plain;
    wall.reset();
}
