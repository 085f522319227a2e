// The game's contact listener and collision filter over scenes of the game's physics world:
// the filter's table, the pair handler's rules on scripted contacts, the touching, removal and
// solving events on real contacts, the climb onto a parked car, the ledge grab, climb and vault
// decisions against writer-made obstacles, and a street scene stepped with all of it.
#include "Game/World/ContactListener.h"

#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Weapon/Projectile.h"
#include "Game/World/CollisionMesh.h"
#include "Game/World/PhysicQueries.h"
#include "IO/Audio/SoundManager.h"

#include "CollisionMeshWriter.h"
#include "LevelTestKit.h"
#include "PhysicsSceneKit.h"

#include "physics/Common.h"
#include "physics/Contact.h"
#include "kzf/memory/Memory.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <cmath>
#include <random>

using leveltest::Builder;
using levelfile::Level;
using physkit::Actor;
using physkit::CharacterActor;
using physkit::VehicleActor;
using physkit::Class;
using physkit::WorldBody;
// A projectile with the actor's body.
using Shot = physkit::ActorOf<Projectile>;
using quarra::vector3d;

namespace {

class ListenerScene : public physkit::PhysicsScene {
protected:
    // A metatype kind for the player class.
    static constexpr int32_t kPlayerClass = 13;

    // The first touching contact of the world between the two bodies (after a step).
    ph::Contact* ContactOf(ph::phBody* a, ph::phBody* b) {
        for (ph::Contact* c = world()->GetContactList(); c; c = c->GetNext()) {
            const ph::phBody* x = c->GetFixtureA()->GetBody();
            const ph::phBody* y = c->GetFixtureB()->GetBody();
            if ((x == a && y == b) || (x == b && y == a)) return c;
        }
        return nullptr;
    }
    static bool Handle(ph::phFixture* self, ph::phFixture* other, ph::Vec2 n = ph::Vec2(1, 0),
                       ph::Vec2 rv = ph::Vec2(0, 0)) {
        return ContactListener::HandlePair(nullptr, self, other, n, rv, ph::Vec2(0, 0));
    }
};

ph::Filter F(uint16_t category, uint16_t mask, int16_t group) {
    return ph::Filter{category, mask, group};
}

} // namespace

TEST_F(ListenerScene, TheFilterTable) {
    Actor man("man", Class::Character, {0, 0, 0});
    VehicleActor car("car", {0, 0, 0}, 4);
    VehicleActor van("van", {0, 0, 0}, 4);
    Shot rocket("rocket", Class::Plain, {0, 0, 0}, 20);
    WorldBody wall({0, 0, 0});
    WorldBody bare({0, 0, 0}, nullptr, false);
    CollisionMesh shell;
    van.GiveMesh(shell);
    auto fixture = [](ph::phBody* body, ph::Filter f) { return physkit::AddCircle(body, 10, 0, 100, false, f); };
    PhysicContactFilter& filter = *PhysicContactFilter::GetInstance();
    const ph::Filter normal = F(1, 0xFFFF, 0);
    struct Case {
        const char* what;
        ph::phFixture* a;
        ph::phFixture* b;
        bool collide;
    };
    ph::phFixture* zeroMan = fixture(man.body, F(0, 0, 0));
    ph::phFixture* manF = fixture(man.body, normal);
    ph::phFixture* carF = fixture(car.body, normal);
    ph::phFixture* vanF = fixture(van.body, normal);
    ph::phFixture* rocketF = fixture(rocket.body, normal);
    ph::phFixture* wallF = fixture(wall.body, normal);
    ph::phFixture* bareF = fixture(bare.body, normal);
    ph::phFixture* picky = fixture(wall.body, F(2, 4, 0));
    ph::phFixture* four = fixture(wall.body, F(4, 2, 0));
    ph::phFixture* fourDeaf = fixture(wall.body, F(4, 1, 0));
    ph::phFixture* group3 = fixture(wall.body, F(0, 0xFFFF, 3));
    ph::phFixture* group3b = fixture(wall.body, F(2, 0xFFFF, 3));
    ph::phFixture* group4 = fixture(wall.body, F(2, 0xFFFF, 4));
    const Case cases[] = {
        {"all-zero filter", zeroMan, wallF, false},
        {"all-zero filter with owners", zeroMan, carF, false},
        {"categories and masks meet", picky, four, true},
        {"one mask misses", picky, fourDeaf, false},
        {"one category 0, equal groups", group3, group3b, true},
        {"one category 0, other groups", group3, group4, false},
        {"no user data", bareF, carF, true},
        {"no owner", wallF, manF, true},
        {"a character and a car", manF, carF, true},
        {"a projectile and another", rocketF, vanF, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filter.ShouldCollide(c.a, c.b), c.collide) << c.what;
        EXPECT_EQ(filter.ShouldCollide(c.b, c.a), c.collide) << c.what << " (other order)";
    }
    // A character and its own car while getting in or out (bit value 2).
    GroundStateTable()[&man].vehicle = &car;
    EXPECT_TRUE(filter.ShouldCollide(manF, carF));
    man.state().vehicleState = 2;
    EXPECT_FALSE(filter.ShouldCollide(manF, carF));
    EXPECT_FALSE(filter.ShouldCollide(carF, manF));
    man.state().vehicleState = 0;
    // A character on a platform and a driverless vehicle with a mesh.
    GroundStateTable()[&man].onPlatform = true;
    EXPECT_FALSE(filter.ShouldCollide(manF, vanF));
    EXPECT_TRUE(filter.ShouldCollide(manF, carF)) << "no mesh";
    CharacterActor chauffeur("chauffeur", Class::Character, {0, 0, 0});
    van.SeatDriver(&chauffeur);
    EXPECT_TRUE(filter.ShouldCollide(vanF, manF)) << "driven";
    // A Character's own fields: getting in or out of its vehicle, standing on a platform; its
    // table entry is not read.
    CharacterActor rider("rider", Class::Character, {0, 0, 0});
    ph::phFixture* riderF = fixture(rider.body, normal);
    rider.setVehicle(&car);
    rider.state().vehicleState = 2;
    van.SeatDriver(nullptr);
    GroundStateTable()[&rider].onPlatform = true;
    EXPECT_TRUE(filter.ShouldCollide(riderF, carF));
    EXPECT_TRUE(filter.ShouldCollide(riderF, vanF));
    rider.m_inSeatTransition = true;
    EXPECT_FALSE(filter.ShouldCollide(riderF, carF));
    EXPECT_FALSE(filter.ShouldCollide(carF, riderF));
    EXPECT_TRUE(filter.ShouldCollide(riderF, vanF)) << "not its vehicle";
    rider.m_inSeatTransition = false;
    rider.m_onPlatform = true;
    EXPECT_FALSE(filter.ShouldCollide(riderF, vanF));
    EXPECT_TRUE(filter.ShouldCollide(riderF, carF)) << "no mesh";
    rider.setVehicle(nullptr);
    van.SeatDriver(&chauffeur);
    // A projectile and its shooter.
    rocket.owner = &van;
    EXPECT_FALSE(filter.ShouldCollide(rocketF, vanF));
    EXPECT_FALSE(filter.ShouldCollide(vanF, rocketF));
}

TEST_F(ListenerScene, ThePairRulesOnScriptedContacts) {
    Actor player("player", Class::Character, {0, 0, 0});
    ph::phFixture* playerF = physkit::AddCircle(player.body, 30, 0, 180);
    SetPlayerObject(&player);
    VehicleActor car("car", {0, 0, 0}, 4);
    ph::phFixture* carF = physkit::AddCircle(car.body, 50, 0, 150);
    ph::phFixture* carSensor = physkit::AddBox(car.body, 50, 50, 0, 150, true);
    VehicleActor van("van", {0, 0, 0}, 4);
    ph::phFixture* vanF = physkit::AddCircle(van.body, 50, 0, 150);
    Shot rocket("rocket", Class::Plain, {0, 0, 0}, 20);
    rocket.Projectile::damage = 40;
    rocket.metaTypeIndex = 389;
    ph::phFixture* rocketF = physkit::AddCircle(rocket.body, 5, 0, 10);
    Actor man("man", Class::Character, {0, 0, 0});
    ph::phFixture* manF = physkit::AddCircle(man.body, 30, 0, 180);
    WorldBody wall({0, 0, 0});
    ph::phFixture* wallF = physkit::AddBox(wall.body, 10, 10, 0, 100);
    WorldBody bare({0, 0, 0}, nullptr, false);
    ph::phFixture* bareF = physkit::AddBox(bare.body, 10, 10, 0, 100);
    physkit::HeliActor heli("heli", {0, 0, 0});
    ph::phFixture* rotor = physkit::AddCircle(heli.body, 300, 200, 250, true);
    TakeStandInCalls();

    // A rocket touching the car its shooter drives does nothing.
    rocket.owner = &player;
    GetPlayerState().currentVehicle = &car;
    EXPECT_TRUE(Handle(rocketF, carF));
    EXPECT_TRUE(Calls("").empty());
    EXPECT_TRUE(van.damage.empty());
    EXPECT_FALSE(rocket.flags & Projectile::kFlagRemove);
    // Into another car: it hits (it does not explode on contact), damaging the car for its
    // shooter, and goes; a wreck's timer is set.
    van.destroyed = true;
    EXPECT_TRUE(Handle(rocketF, vanF));
    ASSERT_EQ(van.damage.size(), 1u);
    EXPECT_EQ(van.damage[0].amount, 40.0f);
    EXPECT_EQ(van.damage[0].kind, 1);
    EXPECT_EQ(van.damage[0].source, &player);
    EXPECT_EQ(van.damage[0].value, 389);
    EXPECT_TRUE(rocket.flags & Projectile::kFlagRemove);
    EXPECT_FALSE(rocket.HasExploded());
    EXPECT_EQ(van.m_wreckTimer, 6000);
    van.m_wreckTimer = 0;
    van.m_fireSoundSuppressed = true;
    van.damage.clear();
    rocket.projectileFlags = Projectile::kExplosive;
    EXPECT_TRUE(Handle(rocketF, vanF));
    EXPECT_TRUE(rocket.HasExploded());
    EXPECT_EQ(van.m_wreckTimer, 0);
    van.destroyed = false;
    // An object of the projectile kind but not of its class has no flight to end: it takes
    // the general rules, which neither damage nor register a collision for it.
    Actor plain("plain", Class::Plain, {0, 0, 0}, 20);
    ph::phFixture* plainF = physkit::AddCircle(plain.body, 5, 0, 10);
    EXPECT_FALSE(Handle(plainF, vanF));
    EXPECT_FALSE(Handle(carF, plainF));
    EXPECT_TRUE(Calls("").empty());
    EXPECT_TRUE(van.damage.empty());
    // A contact handled by neither order changes nothing: a bare body and world geometry.
    EXPECT_FALSE(Handle(bareF, wallF));
    EXPECT_FALSE(Handle(wallF, bareF));
    EXPECT_TRUE(Calls("").empty());
    // The rotor strikes what is not a sensor: world geometry damages the helicopter.
    EXPECT_TRUE(Handle(rotor, wallF));
    EXPECT_TRUE(Handle(rotor, carSensor));
    ASSERT_EQ(heli.damage.size(), 1u);
    EXPECT_EQ(heli.damage[0].amount, 1.0f);
    EXPECT_EQ(heli.damage[0].kind, 4);
    EXPECT_EQ(heli.damage[0].source, nullptr);
    EXPECT_TRUE(Calls("").empty());
    // The car's sensor counts the van and the man, and reacts to the player once.
    CharacterActor chauffeur("chauffeur", Class::Character, {0, 0, 0});
    car.SeatDriver(&chauffeur);
    EXPECT_TRUE(Handle(carSensor, vanF));
    EXPECT_EQ(car.m_sensorContacts, 1);
    EXPECT_EQ(car.m_sensorOther, &van);
    van.m_sensorOther = &car;
    EXPECT_TRUE(Handle(carSensor, vanF));
    EXPECT_EQ(car.m_sensorOther, nullptr) << "each sees the other";
    EXPECT_TRUE(Handle(carSensor, playerF));
    EXPECT_TRUE(Handle(carSensor, playerF));
    EXPECT_EQ(car.m_sensorContacts, 4);
    EXPECT_EQ(Calls(""), std::vector<std::string>{"Vehicle::PlayerTouch car"});
    // A car runs over a character; collisions go to both cars with plus and minus d·n.
    EXPECT_TRUE(Handle(carF, manF, ph::Vec2(1, 0), ph::Vec2(-3, 0)));
    EXPECT_EQ(Calls(""), std::vector<std::string>{"Character::HitByVehicle man car"});
    EXPECT_TRUE(Handle(carF, vanF, ph::Vec2(0, 1), ph::Vec2(2, -4)));
    EXPECT_EQ(Calls(""), (std::vector<std::string>{"Vehicle::Collision car -0 -4 0 1 4 van",
                                                   "Vehicle::Collision van 0 4 -0 -1 4 car"}));
    EXPECT_TRUE(Handle(carF, wallF, ph::Vec2(-1, 0), ph::Vec2(2, 0)));
    EXPECT_EQ(Calls(""), std::vector<std::string>{"Vehicle::Collision car 2 -0 -1 0 -1 none"});
    // A special prop makes the character react.
    Actor bench("bench", Class::Plain, {0, 0, 0});
    bench.metaTypeIndex = 236;
    ph::phFixture* benchF = physkit::AddBox(bench.body, 10, 10, 0, 50);
    EXPECT_TRUE(Handle(benchF, manF));
    EXPECT_EQ(Calls(""), std::vector<std::string>{"Character::SpecialProp man bench"});
}

// Cars touching each other are reported from the world step every frame they touch: once the
// record has held that many lines, reporting allocates nothing, even while the bounded record
// drops its older half, and the newest lines are the ones kept.
TEST_F(ListenerScene, VehicleCollisionsAreRecordedWithoutAllocating) {
    VehicleActor car("car", {0, 0, 0}, 4);
    VehicleActor van("van", {0, 0, 0}, 4);
    ph::phFixture* carF = physkit::AddCircle(car.body, 50, 0, 150);
    ph::phFixture* vanF = physkit::AddCircle(van.body, 50, 0, 150);
    const auto touch = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) Handle(carF, vanF, ph::Vec2(0, 1), ph::Vec2(0, -float(i % 7 + 1)));
    };
    TakeStandInCalls();
    touch(2100);   // 4200 lines: past the bound, every kept line's storage in use once
    const int32_t before = MemGetStats().numAllocs;
    touch(3000);
    EXPECT_EQ(MemGetStats().numAllocs - before, 0);
    Handle(carF, vanF, ph::Vec2(0, 1), ph::Vec2(0, -9));
    const std::vector<std::string> calls = TakeStandInCalls();
    ASSERT_LE(calls.size(), 4096u);
    ASSERT_GE(calls.size(), 2048u);
    EXPECT_EQ(calls[calls.size() - 2], "Vehicle::Collision car -0 -9 0 1 4 van");
    EXPECT_EQ(calls.back(), "Vehicle::Collision van 0 9 -0 -1 4 car");
    EXPECT_EQ(car.GetContactCount(), 5101) << "every report reaches the vehicle";
}

TEST_F(ListenerScene, APropHitHardByThePlayersCarMakesItsImpactSound) {
    SoundManager* sounds = SoundManager::GetInstance();
    sounds->ResetEmitters();
    Actor player("player", Class::Character, {0, -5000, 0});
    SetPlayerObject(&player);
    VehicleActor car("car", {300, 400, 0}, 4, true);
    ph::phFixture* carF = physkit::AddCircle(car.body, 50, 0, 150);
    // Its sound for a crash below 30 km/h: the knocked prop asks for the one of the car's speed.
    car.m_impactSoundSmall = "sfx_crash";
    car.m_impactSoundMedium = "sfx_crash_medium";
    GetPlayerState().currentVehicle = &car;
    std::unique_ptr<SegmentExt> lamp = physkit::Segment(SegmentExt::kKindKnockOver, 1);
    WorldBody prop({360, 400, 0}, lamp.get());
    ph::phFixture* propF = physkit::AddCircle(prop.body, 20, 0, 300);
    struct Case {
        const char* what;
        float speed;
        uint8_t playerVehicleState;
        bool sound;
    };
    const Case cases[] = {
        {"faster than 15", 16.0f, 0, true},
        {"at 15", 15.0f, 0, false},
        {"getting in or out", 16.0f, 2, false},
    };
    for (const Case& c : cases) {
        sounds->ResetEmitters();
        car.speed = c.speed;
        player.state().vehicleState = c.playerVehicleState;
        EXPECT_TRUE(Handle(propF, carF)) << c.what;
        EXPECT_EQ(sounds->PlayingCount("sfx_crash"), c.sound ? 1 : 0) << c.what;
        KnockedPropPool::ReleaseAll();
    }
    // Played in 3D at the car, once.
    sounds->ResetEmitters();
    player.state().vehicleState = 0;
    car.speed = 20.0f;
    TakeStandInCalls();
    Handle(propF, carF);
    EXPECT_EQ(Calls("sound play"), std::vector<std::string>{"sound play sfx_crash 0 0 1"});
    KnockedPropPool::ReleaseAll();
    // Faster, the car's sound for that speed (the listener asked for a sound the cars never
    // named, and a knocked prop was silent).
    sounds->ResetEmitters();
    car.speed = 40.0f;
    Handle(propF, carF);
    EXPECT_EQ(Calls("sound play"), std::vector<std::string>{"sound play sfx_crash_medium 0 0 1"});
    sounds->ResetEmitters();
    KnockedPropPool::ReleaseAll();
}

TEST_F(ListenerScene, ThePlayerPushesSlowerCharactersOnly) {
    using Person = physkit::ActorOf<Character>;
    Person player("player", Class::Character, {0, 0, 0}, 0, true);
    ph::phFixture* playerF = physkit::AddCircle(player.body, 30, 0, 180);
    Person man("man", Class::Character, {50, 0, 0}, 0, true);
    ph::phFixture* manF = physkit::AddCircle(man.body, 30, 0, 180);
    SetPlayerObject(&player);
    // The player plays a clip that is no blow (an animator without clips counts as playing every
    // animation it has none for, the blow among them, and a blow never pushes).
    player.m_animator.m_channel[0].description = 12345;
    struct Case {
        const char* what;
        bool fromPlayer;
        float playerSpeed, manSpeed;
        bool pushed;
    } cases[] = {
        {"faster, told from the player", true, 2, 1, true},
        {"faster, told from the man", false, 2, 1, true},
        {"as fast", true, 2, 2, true},
        {"slower", true, 2, 3, false},
        {"slower, told from the man", false, 2, 3, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        man.m_provoker = nullptr;
        man.m_provocationCount = 0;
        man.m_lightBody = false;
        player.body->linearVelocity = ph::Vec2(k.playerSpeed, 0);
        man.body->linearVelocity = ph::Vec2(k.manSpeed, 0);
        EXPECT_TRUE(k.fromPlayer ? Handle(playerF, manF) : Handle(manF, playerF));
        EXPECT_EQ(man.m_provoker, k.pushed ? &player : nullptr);
        EXPECT_EQ(man.m_provocationCount, k.pushed ? 1 : 0);
        EXPECT_EQ(player.m_provoker, nullptr) << "the pusher is not bumped";
    }
    // Two of the player class never push each other.
    man.m_provocationCount = 0;
    man.m_lightBody = false;
    player.type.kind = kPlayerClass;
    man.type.kind = kPlayerClass;
    player.body->linearVelocity = ph::Vec2(2, 0);
    man.body->linearVelocity = ph::Vec2(0, 0);
    EXPECT_FALSE(Handle(playerF, manF));
    EXPECT_EQ(man.m_provocationCount, 0);
    SetPlayerObject(nullptr);
}

TEST_F(ListenerScene, TheBouncingProjectileBouncesAndWakes) {
    Shot ball("ball", Class::Plain, {0, 0, 0}, 20, true);
    ball.metaTypeIndex = ContactListener::kBouncingProjectile;
    ph::phFixture* ballF = physkit::AddCircle(ball.body, 5, 0, 10);
    ballF->restitution = 0.5f;
    WorldBody wall({0, 0, 0});
    ph::phFixture* wallF = physkit::AddBox(wall.body, 10, 10, 0, 100);
    ball.body->linearVelocity = ph::Vec2(4, 0);
    ball.body->SetAwake(false);
    ball.body->linearVelocity = ph::Vec2(4, 0);
    EXPECT_TRUE(Handle(ballF, wallF, ph::Vec2(1, 0)));
    // 0.5 · ((4, 0) - 4 · (1, 0)) = 0: no bounce, still asleep; then a slanted hit.
    EXPECT_EQ(ball.body->linearVelocity, ph::Vec2(0, 0));
    EXPECT_FALSE(ball.body->IsAwake());
    ball.body->linearVelocity = ph::Vec2(3, 4);
    EXPECT_TRUE(Handle(ballF, wallF, ph::Vec2(0, 1)));
    EXPECT_NEAR(ball.body->linearVelocity.x, 1.5f, 1e-5f);
    EXPECT_NEAR(ball.body->linearVelocity.y, -0.5f, 1e-5f);
    EXPECT_TRUE(ball.body->IsAwake());
}

// The push reaches a character as its bump: the slower character the player walks into is
// bumped from the player's side (its bumped clip points at the back one, its body lightened);
// a faster one is not.
TEST_F(ListenerScene, ThePlayersPushBumpsTheCharacter) {
    CharacterActor player("player", Class::Character, {0, 60, 0}, 0, true);
    ph::phFixture* playerF = physkit::AddCircle(player.body, 30, 0, 180);
    CharacterActor man("man", Class::Character, {0, 0, 0}, 0, true);
    ph::phFixture* manF = physkit::AddCircle(man.body, 30, 0, 180);
    man.sceneNode = new quarra::CEmptySceneNode(-1);
    man.sceneNode->updateAbsoluteTransformation(1);
    // Every entry of both sets numbered: the remapped one shows the clip it points at, and the
    // player's Melee has a clip of its own (an animation without a clip counts as playing on a
    // channel that plays nothing, and a bumper playing Melee bumps nobody).
    for (int32_t i = 0; i < Anim::kSetEntries; ++i) {
        man.m_animator.m_set.entries[i] = 1000 + i;
        player.m_animator.m_set.entries[i] = 1000 + i;
    }
    SetPlayerObject(&player);
    player.body->linearVelocity = ph::Vec2(0, -2);
    man.body->linearVelocity = ph::Vec2(3, 0);
    EXPECT_TRUE(Handle(playerF, manF));
    EXPECT_EQ(man.m_provoker, nullptr) << "the faster one is not pushed";
    man.body->linearVelocity = ph::Vec2(1, 0);
    EXPECT_TRUE(Handle(playerF, manF));
    EXPECT_EQ(man.m_provoker, &player);
    EXPECT_EQ(man.m_provocationCount, 1);
    EXPECT_TRUE(man.m_lightBody);
    // The player stands at +y, behind a character facing -y.
    EXPECT_EQ(man.m_animator.m_set.entries[Anim::Bumped], 1000 + Anim::BumpedBack);
}

TEST_F(ListenerScene, RealContactsStartGoOnAndEnd) {
    // A hovering helicopter whose rotor reaches a wall, and a car's sensor over a man.
    physkit::HeliActor heli("heli", {0, 0, 0}, 250, true);
    physkit::AddCircle(heli.body, 300, 0, 250, true);
    WorldBody wall({250, 0, 0});
    physkit::AddBox(wall.body, 10, 10, 0, 300);
    VehicleActor car("car", {0, 2000, 0}, 4, true);
    physkit::AddBox(car.body, 100, 100, 0, 150, true);
    Actor man("man", Class::Character, {50, 2000, 0}, 0, true);
    physkit::AddCircle(man.body, 30, 0, 180);
    TakeStandInCalls();
    world()->Step(1.0f / 60.0f, 10, 10);
    world()->Step(1.0f / 60.0f, 10, 10);
    // The wall damages the helicopter when the contact starts and as long as it goes on.
    ASSERT_GE(heli.damage.size(), 2u) << "the strike goes on";
    for (const physkit::Damage& d : heli.damage) {
        EXPECT_EQ(d.kind, 4);
        EXPECT_EQ(d.source, nullptr);
    }
    const size_t struck = heli.damage.size();
    EXPECT_EQ(car.m_sensorContacts, 1);
    EXPECT_EQ(car.m_sensorOther, &man);
    // Moving apart ends both.
    heli.body->SetTransform(ph::Vec2(-20, 0), 0);
    man.body->SetTransform(ph::Vec2(20, 40), 0);
    world()->Step(1.0f / 60.0f, 10, 10);
    world()->Step(1.0f / 60.0f, 10, 10);
    EXPECT_LE(heli.damage.size(), struck + 1) << "at most the step that parts them";
    const size_t parted = heli.damage.size();
    world()->Step(1.0f / 60.0f, 10, 10);
    EXPECT_EQ(heli.damage.size(), parted);
    EXPECT_EQ(car.m_sensorContacts, 0);
}

TEST_F(ListenerScene, TouchesGoOnReachingTheVehiclesAndThePlayersCounter) {
    VehicleActor car("car", {0, 0, 0}, 4, true);
    physkit::AddCircle(car.body, 50, 0, 150);
    VehicleActor van("van", {90, 0, 0}, 4, true);
    physkit::AddCircle(van.body, 50, 0, 150);
    VehicleActor truck("truck", {0, 250, 0}, 4, true);
    physkit::AddBox(truck.body, 200, 200, 0, 150, true);
    Actor player("player", Class::Character, {0, 70, 0}, 0, true);
    physkit::AddCircle(player.body, 30, 0, 180);
    SetPlayerObject(&player);
    world()->Step(1.0f / 60.0f, 10, 10);
    car.m_touchCount = van.m_touchCount = 0;
    // Between the two cars: each is told of the other (kind 1).
    ContactListener::GetInstance()->Persist(ContactOf(car.body, van.body));
    EXPECT_EQ(car.m_touchCount, 1);
    EXPECT_EQ(car.m_touchKind, 1);
    EXPECT_EQ(car.m_touchOther, &van);
    EXPECT_EQ(van.m_touchOther, &car);
    // A character touching the car gives kind 2 without other; the truck's sensor tells nothing.
    ph::Contact* withPlayer = ContactOf(car.body, player.body);
    ASSERT_NE(withPlayer, nullptr);
    ContactListener::ClearPlayerContactCount();
    ContactListener::GetInstance()->Persist(withPlayer);
    // The player's counter counts the contacts whose first fixture is the player's.
    EXPECT_EQ(ContactListener::GetPlayerContactCount(), GetFixtureOwner(withPlayer->GetFixtureA()) == &player ? 1 : 0);
    EXPECT_EQ(car.m_touchCount, 2);
    EXPECT_EQ(car.m_touchKind, 2);
    EXPECT_EQ(car.m_touchOther, nullptr);
    ph::Contact* sensed = ContactOf(truck.body, player.body);
    ASSERT_NE(sensed, nullptr);
    ContactListener::GetInstance()->Persist(sensed);
    EXPECT_EQ(truck.m_touchCount, 0);
}

TEST_F(ListenerScene, PreSolveDrivesThroughPropsAndPushesParkedCars) {
    CharacterActor player("player", Class::Character, {0, -5000, 0});
    CharacterActor other("other", Class::Character, {0, -5000, 0});
    SetPlayerObject(&player);
    VehicleActor car("car", {0, 0, 0}, 4, true);
    physkit::AddCircle(car.body, 50, 0, 150);
    car.SeatDriver(&player);
    car.m_driveThroughSpeed = 30;
    std::unique_ptr<SegmentExt> lamp = physkit::Segment(SegmentExt::kKindKnockOver, 1);
    WorldBody prop({60, 0, 0}, lamp.get());
    physkit::AddCircle(prop.body, 20, 0, 300);
    world()->Step(1.0f / 60.0f, 10, 10);
    ph::Contact* contact = ContactOf(car.body, prop.body);
    ASSERT_NE(contact, nullptr);
    struct Case {
        float speed;
        bool playerDrives;
        bool enabled;
    };
    for (const Case& c : {Case{31, true, false}, Case{29, true, true}, Case{31, false, true}}) {
        car.speed = c.speed;
        car.SeatDriver(c.playerDrives ? &player : &other);
        contact->SetEnabled(true);
        ContactListener::GetInstance()->PreSolve(contact, nullptr);
        EXPECT_EQ(contact->IsEnabled(), c.enabled) << c.speed << " " << c.playerDrives;
    }
}

namespace {

// A driven car facing -y (its forward axis) touching a parked one.
class PushScene : public ListenerScene {
protected:
    class Car : public VehicleActor {
    public:
        using VehicleActor::VehicleActor;
        vector3d GetNegYAxis() const override { return facing; }
        vector3d facing{0, -1, 0};
    };
};

} // namespace

TEST_F(PushScene, PushesNeedBothAnglesOnTheSameSide) {
    CharacterActor driver("driver", Class::Character, {0, -5000, 0});
    Car pusher("pusher", {0, 0, 0}, 4, true);
    physkit::AddCircle(pusher.body, 50, 0, 150);
    VehicleActor parked("parked", {0, -90, 0}, 4, true);
    physkit::AddCircle(parked.body, 50, 0, 150);
    pusher.SeatDriver(&driver);
    pusher.m_driven = true;
    pusher.m_pushAngleLimit = 0.5f;
    parked.m_pushable = true;
    world()->Step(1.0f / 60.0f, 10, 10);
    ph::Contact* contact = ContactOf(pusher.body, parked.body);
    ASSERT_NE(contact, nullptr);
    struct Case {
        const char* what;
        ph::Vec2 velocity;   // of the pusher
        vector3d facing;
        bool pushed;
    };
    // The contact point lies straight ahead (-y) of the pusher.
    const Case cases[] = {
        {"driving ahead into it", {0, -5}, {0, -1, 0}, true},
        {"reversing into it", {0, -5}, {0, 1, 0}, true},
        {"sliding sideways", {5, 0}, {0, -1, 0}, false},
        {"backing away from it", {0, 5}, {0, -1, 0}, false},
    };
    for (const Case& c : cases) {
        parked.m_pushed = false;
        pusher.body->linearVelocity = c.velocity;
        pusher.body->angularVelocity = 0;
        pusher.facing = c.facing;
        contact->SetEnabled(true);
        ContactListener::GetInstance()->PreSolve(contact, nullptr);
        EXPECT_EQ(parked.m_pushed, c.pushed) << c.what;
        EXPECT_EQ(!contact->IsEnabled(), c.pushed) << c.what;
    }
    // An already pushed or immune car lets the contact go.
    parked.m_pushImmunity = 3;
    contact->SetEnabled(true);
    ContactListener::GetInstance()->PreSolve(contact, nullptr);
    EXPECT_FALSE(contact->IsEnabled());
}

TEST_F(ListenerScene, PostSolveHandsImpulsesOverAndTellsOfStaticHits) {
    CharacterActor driver("driver", Class::Character, {0, -5000, 0});
    VehicleActor car("car", {0, 0, 0}, 4, true);
    physkit::AddCircle(car.body, 50, 0, 150);
    car.m_wantsImpulses = true;
    WorldBody wall({60, 0, 0});
    physkit::AddBox(wall.body, 20, 100, 0, 300);
    VehicleActor van("van", {0, 90, 0}, 4, true);
    physkit::AddCircle(van.body, 50, 0, 150);
    car.SeatDriver(&driver);
    world()->Step(1.0f / 60.0f, 10, 10);
    TakeStandInCalls();
    ph::ContactImpulse impulse{{2.5f, 0}, {0, 0}};
    ph::Contact* withWall = ContactOf(car.body, wall.body);
    ASSERT_NE(withWall, nullptr);
    ContactListener::GetInstance()->PostSolve(withWall, &impulse);
    EXPECT_EQ(Calls(""), (std::vector<std::string>{"Vehicle::HandImpulse car 2.5", "Vehicle::HitStatic car"}));
    ph::Contact* withVan = ContactOf(car.body, van.body);
    ASSERT_NE(withVan, nullptr);
    ContactListener::GetInstance()->PostSolve(withVan, &impulse);
    // The driver's platform field takes the vehicle hit; it does not stand on it.
    EXPECT_EQ(driver.m_platform, &van);
    EXPECT_FALSE(driver.m_onPlatform);
    EXPECT_EQ(GroundStateTable().count(&driver), 0u);
}

// --- climbing --------------------------------------------------------------------------------------

namespace {

// A character facing a given way with a collision box 180 high: an object of the character
// kind whose state is the stand-in's table entry, or a Character with its own fields.
template <class Base>
class ClimberOf : public physkit::ActorOf<Base> {
public:
    ClimberOf(const vector3d& at, const vector3d& facing_)
        : physkit::ActorOf<Base>("climber", Class::Character, at), facing(facing_) {
        physkit::AddCircle(this->body, 30, 0, 180);
    }
    vector3d GetNegYAxis() const override { return facing; }
    quarra::box3d GetBoundingBox() const override {
        return quarra::box3d(this->position - vector3d(30, 30, 0), this->position + vector3d(30, 30, 180));
    }
    vector3d facing;
};
using Climber = ClimberOf<LevelObject>;

class ClimbScene : public ListenerScene {
protected:
    // Flat ground and a box obstacle of the height and depth beginning at x = 1000 (its west
    // face), 400 wide, with walls facing out and a flat top, and optionally a second, long box
    // right behind it.
    void Build(int height, int depth, bool longBehind = false, int headroomAt = 0) {
        obstacleHeight = float(height);
        Level level;
        Builder b(level);
        b.Sector();
        b.Square(levelfile::kRoad, 0, -800, 4000, 800, 0);
        AddBox(b, 1000, 1000 + depth, -200, 200, height);
        if (longBehind) AddBox(b, 1000 + depth, 1000 + depth + 400, -200, 200, height);
        if (headroomAt > 0) {
            // A ceiling facing down.
            const int h = headroomAt;
            const int a[3] = {900, -100, h}, bb[3] = {1100, -100, h}, c[3] = {1100, 100, h}, d[3] = {900, 100, h};
            b.Triangle(levelfile::kBuildingBase, a, c, bb);
            b.Triangle(levelfile::kBuildingBase, a, d, c);
        }
        levelfile::FindNeighbours(level);
        levelfile::BuildKdTree(level);
        ASSERT_TRUE(leveltest::Read(mgr, level));
    }
    static void AddBox(Builder& b, int x0, int x1, int y0, int y1, int h) {
        b.Square(levelfile::kBuildingBase, x0, y0, x1, y1, h);
        // Walls face the right of their direction seen from above.
        b.Wall(levelfile::kBuildingBase, x0, y1, x0, y0, 0, h);   // west face, facing -x
        b.Wall(levelfile::kBuildingBase, x1, y0, x1, y1, 0, h);   // east face, facing +x
        b.Wall(levelfile::kBuildingBase, x0, y0, x1, y0, 0, h);   // south face, facing -y
        b.Wall(levelfile::kBuildingBase, x1, y1, x0, y1, 0, h);   // north face, facing +y
    }
    // The climber at 30 units before the west face, touching a wall fixture there.
    std::vector<std::string> Touch(LevelObject& c, bool circleWall = false) {
        WorldBody wall({1000, 0, 0});
        ph::phFixture* f = circleWall ? physkit::AddCircle(wall.body, 20, 0, 100)
                                      : physkit::AddWall(wall.body, 0, 200, 0, -200, 0, obstacleHeight);
        TakeStandInCalls();
        ContactListener::CharacterTouchesWorld(&c, f, ph::Vec2(-1, 0));
        std::vector<std::string> out;
        for (const std::string& s : TakeStandInCalls())
            if (s.rfind("Character::", 0) == 0 || s.rfind("camera", 0) == 0) out.push_back(s);
        return out;
    }

    // What a walking, sprinting Character began on touching the wall: "climb", "vault" or
    // "nothing"; what an earlier touch began is put back first.
    std::string Began(ClimberOf<Character>& c, bool circleWall = false) {
        c.m_stateFlags |= Character::kStateMoving;
        c.m_isSprinting = true;
        c.m_climbStage = 0;
        c.m_isShooting = false;
        c.m_isAiming = false;
        Touch(c, circleWall);
        if (c.m_climbStage != 0) return "climb";
        return c.m_isAiming ? "vault" : "nothing";
    }

    PhysicMgr mgr;
    leveltest::ScopedInstance scoped{mgr};
    float obstacleHeight = 100.0f;
};

std::string First(const std::vector<std::string>& calls) {
    if (calls.empty()) return "nothing";
    const std::string& c = calls[0];
    return c.substr(0, c.find(' ', c.find(' ') + 1));   // the reaction and the character's name
}

} // namespace

TEST_F(ClimbScene, WaistHighWallsAreVaultedAndDeepOnesClimbed) {
    Build(80, 40);
    ClimberOf<Character> c({970, 0, 0}, {1, 0, 0});
    EXPECT_EQ(Began(c), "vault");
    EXPECT_TRUE(c.m_touchingWorld);
    Build(80, 40, true);
    EXPECT_EQ(Began(c), "climb");
    // Facing away never climbs.
    c.facing = vector3d(-1, 0, 0);
    EXPECT_EQ(Began(c), "nothing");
    // An object of the character kind that is no Character climbs nothing.
    c.facing = vector3d(1, 0, 0);
    Climber placement({970, 0, 0}, {1, 0, 0});
    EXPECT_EQ(First(Touch(placement)), "nothing");
    EXPECT_TRUE(placement.state().touchingWorld);
}

TEST_F(ClimbScene, LowWallsOnLandAndUnderWaterHighWallsAndHeadroom) {
    Build(20, 200);
    ClimberOf<Character> c({970, 0, 0}, {1, 0, 0});
    EXPECT_EQ(Began(c), "nothing") << "20 high on land";
    // Under water the probes start 140 higher and the lower limit does not apply.
    PhysicAttributes water(1, c.body, false);
    water.waterLevel = 1000.0f;
    c.physicAttributes = &water;
    ASSERT_TRUE(c.isUnderWater());
    EXPECT_EQ(Began(c), "climb") << "20 high under water";
    EXPECT_EQ(c.m_climbStage, 8) << "under water every climb is the high one";
    c.physicAttributes = nullptr;
    Build(200, 200);
    EXPECT_EQ(Began(c), "climb") << "a high wall";
    EXPECT_EQ(Began(c, true), "nothing") << "a circle is no wall to climb";
    Build(200, 200, false, 300);
    EXPECT_EQ(Began(c), "nothing") << "no headroom";
}

TEST_F(ClimbScene, AirborneCharactersGrabLedgesWithinReach) {
    Build(300, 200);
    for (float below : {160.0f, 140.0f}) {
        Climber c({970, 0, 300 - below}, {1, 0, 0});
        c.state().movementState = 1;
        SetPlayerObject(&c);
        const std::vector<std::string> calls = Touch(c);
        if (below > 150) {
            EXPECT_EQ(First(calls), "nothing");
            EXPECT_EQ(c.state().movementState, 1);
            continue;
        }
        EXPECT_EQ(calls, (std::vector<std::string>{"Character::Animation climber 102", "camera follows a bone 1"}));
        EXPECT_EQ(c.state().movementState, 3);
        EXPECT_TRUE(c.state().ledge.active);
        EXPECT_NEAR(c.state().ledge.height, below, 1e-3f);
        EXPECT_EQ(c.state().ledge.timer, 5000.0f);
        SetPlayerObject(nullptr);
    }
}

TEST_F(ClimbScene, ACharacterObjectStartsItsOwnClimbOrVault) {
    struct Case {
        const char* what;
        int height, depth;
        bool sprinting;
        int32_t stage;
        bool hurdle;
    } cases[] = {
        {"a high wall, walking", 200, 200, false, 0, false},
        {"a high wall, sprinting", 200, 200, true, 8, false},
        {"a waist-high wall, sprinting", 80, 40, true, 0, true},
        {"a waist-high wall, walking", 80, 40, false, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Build(k.height, k.depth);
        ClimberOf<Character> c({970, 0, 0}, {1, 0, 0});
        c.m_stateFlags |= Character::kStateMoving | Character::kStateRunForward;
        c.m_isSprinting = k.sprinting;
        Touch(c);
        EXPECT_EQ(c.m_climbStage, k.stage);
        EXPECT_EQ(c.m_isShooting, k.stage != 0) << "the climb flag";
        EXPECT_EQ(c.m_isAiming, k.hurdle) << "the hurdle flag";
        if (k.stage == 8) {
            EXPECT_FLOAT_EQ(c.m_vertical.tween.to, float(k.height) - 300.0f);
        }
    }
}

TEST_F(ClimbScene, ACharacterObjectGrabsTheLedgeInItsOwnFields) {
    Build(300, 200);
    ClimberOf<Character> c({970, 0, 160}, {1, 0, 0});
    c.m_fallState = 6;
    c.m_animator.m_channel[0].logical = 17;
    EXPECT_EQ(First(Touch(c)), "Character::Animation climber");
    EXPECT_TRUE(c.m_touchingWorld);
    EXPECT_EQ(c.m_fallState, 3);
    EXPECT_TRUE(c.m_ledge.started);
    EXPECT_TRUE(c.m_ledge.active);
    EXPECT_EQ(c.m_ledge.animation, 17) << "the animation the grab interrupted";
    EXPECT_NEAR(c.m_ledge.height, 140.0f, 1e-3f);
    EXPECT_EQ(c.m_ledge.timer, 5000.0f);
    EXPECT_EQ(ActorStateTable().count(&c), 0u) << "nothing of a character object goes into the table";
    // Hanging, it climbs nothing more.
    EXPECT_EQ(First(Touch(c)), "nothing");
}

TEST_F(ListenerScene, ACharacterClimbsOntoAParkedCarFacingIt) {
    VehicleActor car("car", {0, 0, 0}, 4, true);
    ph::phFixture* carF = physkit::AddCircle(car.body, 100, 0, 150);
    CollisionMesh shell;
    // A low car: its roof (55 to 100 high) under the first probe at 125.
    shell.Build(collisionmesh::MakeMesh({collisionmesh::CarShell(400, 180, 100)}).get(), "car");
    car.GiveMesh(shell);
    const float side = 90.0f;
    for (float turn : {0.0f, 0.52f, 0.53f}) {
        // The character north of the car, sprinting at it (-y), turned a little.
        ClimberOf<Character> man({0, side + 20, 0}, {std::sin(turn), -std::cos(turn), 0});
        man.m_stateFlags |= Character::kStateMoving;
        man.m_isSprinting = true;
        world()->Step(1.0f / 60.0f, 10, 10);
        ph::Contact* contact = ContactOf(car.body, man.body);
        ASSERT_NE(contact, nullptr) << turn;
        ContactListener::GetInstance()->Persist(contact);
        const bool climbs = std::cos(turn) >= 0.866f;
        EXPECT_EQ(man.m_climbStage != 0, climbs) << turn;
        EXPECT_EQ(man.m_platform == &car, climbs) << turn;
    }
    {
        // An object of the character kind that is no Character stays where it is.
        Climber placement({0, side + 20, 0}, {0, -1, 0});
        world()->Step(1.0f / 60.0f, 10, 10);
        ph::Contact* contact = ContactOf(car.body, placement.body);
        ASSERT_NE(contact, nullptr);
        ContactListener::GetInstance()->Persist(contact);
        EXPECT_EQ(GroundStateTable()[&placement].platform, nullptr);
        GroundStateTable().erase(&placement);
    }
    // A Character climbs only while its own flag allows it, and takes the car as its platform.
    for (bool allowed : {false, true}) {
        ClimberOf<Character> woman({0, side + 20, 0}, {0, -1, 0});
        woman.m_climbAllowed = allowed;
        // Only a sprint takes a character onto a car.
        woman.m_stateFlags |= Character::kStateMoving;
        woman.m_isSprinting = true;
        world()->Step(1.0f / 60.0f, 10, 10);
        ph::Contact* contact = ContactOf(car.body, woman.body);
        ASSERT_NE(contact, nullptr) << allowed;
        ContactListener::GetInstance()->Persist(contact);
        EXPECT_EQ(woman.m_platform == &car, allowed);
        EXPECT_EQ(woman.m_onPlatform, allowed);
        EXPECT_EQ(woman.m_isShooting, allowed) << "the climb flag";
        EXPECT_EQ(GroundStateTable().count(&woman), 0u);
        woman.m_fallState = 1;
        woman.m_platform = nullptr;
        ContactListener::GetInstance()->Persist(contact);
        EXPECT_EQ(woman.m_platform, nullptr) << "not on foot";
    }
    EXPECT_EQ(carF->GetType(), ph::Shape::kCircle);
}

// --- a street ------------------------------------------------------------------------------------

namespace {

int g_asserts = 0;
void CountAssert(const char*, const char*, int) {
    ++g_asserts;
}

} // namespace

TEST_F(ListenerScene, AStreetSceneRunsWithTheGamesListenerAndFilter) {
    std::mt19937 rng(93);
    std::uniform_real_distribution<float> at(-2000, 2000), speed(-15, 15);
    std::vector<std::unique_ptr<LevelObject>> actors;
    std::vector<std::unique_ptr<WorldBody>> walls;
    std::vector<std::unique_ptr<SegmentExt>> segments;
    CharacterActor player("player", Class::Character, {0, 0, 0}, 0, true);
    physkit::AddCircle(player.body, 30, 0, 180);
    SetPlayerObject(&player);
    for (int i = 0; i < 30; ++i) {
        auto car = std::make_unique<VehicleActor>("car", vector3d(at(rng), at(rng), 0), 4, true);
        physkit::AddCircle(car->body, 60, 0, 150);
        physkit::AddBox(car->body, 60, 120, 0, 150, true);
        car->body->linearVelocity = ph::Vec2(speed(rng), speed(rng));
        car->m_driven = i % 2 == 0;
        car->m_pushable = i % 2 == 1;
        car->SeatDriver(i % 3 == 0 ? &player : nullptr);
        actors.push_back(std::move(car));
        auto man = std::make_unique<Actor>("man", Class::Character, vector3d(at(rng), at(rng), 0), 0, true);
        physkit::AddCircle(man->body, 30, 0, 180);
        man->body->linearVelocity = ph::Vec2(speed(rng) / 5, speed(rng) / 5);
        actors.push_back(std::move(man));
        segments.push_back(physkit::Segment(i % 2 ? SegmentExt::kKindKnockOver : SegmentExt::kKindCoverWall, i));
        walls.push_back(std::make_unique<WorldBody>(vector3d(at(rng), at(rng), 0), segments.back().get()));
        physkit::AddBox(walls.back()->body, 20, 80, 0, 300);
    }
    g_asserts = 0;
    ph::AssertHandler previous = ph::SetAssertHandler(&CountAssert);
    world()->lockedRefusals = 0;
    for (int step = 0; step < 600; ++step) {
        world()->Step(1.0f / 60.0f, 10, 10);
        KnockedPropPool::Update(16);
    }
    ph::SetAssertHandler(previous);
    EXPECT_EQ(g_asserts, 0);
    EXPECT_EQ(world()->lockedRefusals, 0) << "the handlers only start actions";
    // The rules did run: cars met characters, walls and props.
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_FALSE(calls.empty());
}

TEST_F(ListenerScene, AnotherCoverWallPressingFaceOnBlocksTheCoverInUse) {
    CharacterActor hider("hider", Class::Character, {0, 0, 0});
    ph::phFixture* hiderF = physkit::AddCircle(hider.body, 30, 0, 180);
    Actor plain("plain", Class::Character, {0, 0, 0});
    ph::phFixture* plainF = physkit::AddCircle(plain.body, 30, 0, 180);
    // A streamed cover wall and a cover object's wall, both facing east (first normal (1, 0)).
    std::unique_ptr<SegmentExt> segment = physkit::Segment(SegmentExt::kKindCoverWall, 3);
    WorldBody streamed({100, 0, 0}, segment.get());
    ph::phFixture* streamedF = physkit::AddWall(streamed.body, 0, -100, 0, 100, 0, 150);
    Actor crate("crate", Class::Plain, {-100, 0, 0});
    crate.flags |= LevelObject::kFlagCover;
    ph::phFixture* crateF = physkit::AddWall(crate.body, 0, -100, 0, 100, 0, 150);
    struct Case {
        const char* what;
        ph::phFixture* wall;
        ph::phFixture* inUse;
        bool inCover;
        ph::Vec2 n;
        bool blocked;
    };
    const Case cases[] = {
        {"a streamed wall face-on", streamedF, crateF, true, ph::Vec2(1, 0), true},
        {"a cover object's wall face-on", crateF, streamedF, true, ph::Vec2(-1, 0), true},
        {"at 53 degrees", streamedF, crateF, true, ph::Vec2(0.6f, 0.8f), false},
        {"the wall in use", streamedF, streamedF, true, ph::Vec2(1, 0), false},
        {"out of cover", streamedF, crateF, false, ph::Vec2(1, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hider.m_inCover = c.inCover;
        hider.m_coverFixture = c.inUse;
        hider.m_coverBlocked = false;
        Handle(c.wall, hiderF, c.n);
        EXPECT_EQ(hider.m_coverBlocked, c.blocked);
    }
    // What is no character keeps no cover state.
    EXPECT_FALSE(Handle(crateF, plainF));
}
