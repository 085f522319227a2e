// Projectiles in the game's physics world over a writer-made level of flat ground under a ceiling:
// fuses, bounces, homing, ballistic aim and range, the proximity fuse, cover, the launch values
// (GLM as the oracle of the model's turn), contacts, explosions, forgotten owners and targets, the
// guarded heights, and the record as tools/level_data.py writes it.
#include "../World/LevelObjectKit.h"
#include "../World/LevelTestKit.h"
#include "../World/PhysicsSceneKit.h"
#include "../World/PresentationKit.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include "Core/SceneLoading.h"
#include "Game/Combat/ExplosionEffects.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/Character.h"
#include "Game/Weapon/Projectile.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicQueries.h"
#include "IO/Audio/SoundManager.h"

#include "quarra/core/Matrix4.h"
#include "quarra/core/Timer.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using leveltest::Builder;
using levelfile::Level;
using physkit::Actor;
using physkit::Class;
using quarra::vector3d;

namespace {

// Height of the roof square over the whole field. The ground lies at 0, so a flight has 1000 units
// of room before it meets the surface above.
constexpr float kCeiling = 1000.0f;
// One frame in milliseconds. Frame counts in the tests follow from it: a fuse of 300 runs out on
// update 300 / 20 + 1 = 16, because the first update still sees the launch time.
constexpr int32_t kFrameMs = 20;
constexpr int32_t kBomb = 2;   // explosion kind of the tests' projectiles

// A character owner with the actor's body (no cover, no throw distance unless set).
using Owner = physkit::ActorOf<Character>;

// Fixture for the flights. A test makes a projectile with Make, gives it an owner and a target
// where it needs them, launches it and drives it with Fly. The clock stands still except where Fly
// or the test sets it, so results do not depend on how fast the machine runs. The projectiles stay
// in made_ until the fixture ends, which is longer than actors declared inside a test.
class Flights : public physkit::PhysicsScene {
protected:
    // scoped_ is built from mgr_, so mgr_ has to be declared before it: members are constructed in
    // the order of declaration and destroyed in reverse.
    Flights() : scoped_(mgr_) {
        // Flat ground at 0 from (0, 0) to (8000, 8000), and above it a ceiling (a surface that is
        // no ground) that every ground triangle links to.
        Level level;
        Builder b(level);
        b.Sector();
        const auto street = b.Square(levelfile::kRoad, 0, 0, 8000, 8000, 0);
        const auto roof = b.Square(levelfile::kBuildingBase, 0, 0, 8000, 8000, int(kCeiling),
                                   levelfile::MakeState(levelfile::kNoGroundLookup));
        // Find gives a const triangle, while the links can be filled in only once both roof ids
        // are known, hence the cast. Each of the two ground triangles gets both roof triangles.
        for (uint32_t id : {street.first, street.second})
            const_cast<levelfile::Triangle&>(*level.Find(id)).links = {roof.first, roof.second};
        // A single tree node covers the field. It lists just the two ground triangles; the roof is
        // tied in through their links.
        level.kd.assign(1, levelfile::KdNode{});
        level.kd[0].ids = {street.first, street.second};
        levelfile::FindNeighbours(level);
        EXPECT_TRUE(leveltest::Read(mgr_, level));
        // One MetaType serves all projectiles of the fixture; Make points each of them at this
        // member.
        type_.kind = Projectile::kTypeId;
        // Stopped before the time is set, so that no real time adds to the 100000 the tests start
        // from.
        quarra::Timer::stop();
        quarra::Timer::setTime(100000);
        SoundManager::GetInstance()->ResetEmitters();
    }
    // Undoes what a test leaves in shared state. Each projectile is taken out of its manager list
    // before Unload, and its pointer is not used afterwards. A test that has a projectile removed
    // by other means must first erase it from made_, or it would be unloaded twice.
    ~Flights() override {
        for (Projectile* p : made_) {
            if (p->list) p->manager->RemoveFromList(p);
            p->Unload();
        }
        quarra::Timer::start();
        SoundManager::GetInstance()->ResetEmitters();
        // Explosions in one test must not leave a camera shake for the next.
        ExplosionEffects::SetCameraShake(0.0f);
    }

    // A projectile of the flags, size, speed and gravity with a model, not yet launched (a
    // rocket's fuse outlasts the tests' flights unless given).
    Projectile* Make(int32_t flags, int32_t size = 10, int32_t speed = 10, int32_t gravity = 200,
                     int32_t fuse = 1000000) {
        ProjectileData r;
        // The cast assigns just the base part of the record, the fields common to level objects;
        // the projectile's own fields follow one by one.
        static_cast<LevelObjectData&>(r) = leveltest::Common("shot", Projectile::kTypeId);
        r.projectileFlags = flags;
        r.size = size;
        r.speed = speed;
        r.gravity = gravity;
        r.fuse = fuse;
        r.damage = 50;
        r.blastRadius = 300;
        r.explosionKind = kBomb;
        // This label is what the tests count with Played to tell whether an explosion was heard.
        r.explosionSound = "boom";
        auto* p = new Projectile(true);
        p->Load(r);
        p->metaType = &type_;
        // An empty node stands in for the model. It carries the rotation that the launch and the
        // steering set, which the tests read back.
        p->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
        made_.push_back(p);
        return p;
    }
    // Frames of kFrameMs: the projectile's update, the clock, then the world's step; stops once
    // it exploded or when `until` says so after a frame.
    template <class Until>
    int32_t Fly(Projectile* p, int32_t frames, Until until) {
        // The order fixes the timing: update i, counted from 0, sees the clock at launch plus i *
        // 20 ms, and the world has stepped i times by then. Moving the clock before the update
        // would shift the frame counts expected below by one.
        for (int32_t i = 0; i < frames; ++i) {
            p->Update(kFrameMs);
            quarra::Timer::setTime(quarra::Timer::getTime() + kFrameMs);
            // On the frame of the explosion the callback is not called and the world does not
            // step, so the projectile stays where it blew up. The return value counts the updates
            // made, including the last.
            if (p->HasExploded() || until(i)) return i + 1;
            // The world steps in seconds: 20 ms become 0.02. At speed 10 that moves a body 0.2 of
            // its own units, or 20 game units.
            world()->Step(float(kFrameMs) / 1000.0f, 10, 10);
        }
        return frames;
    }
    int32_t Fly(Projectile* p, int32_t frames) {
        return Fly(p, frames, [](int32_t) { return false; });
    }
    // The plays of a label among calls taken.
    static size_t Played(const std::vector<std::string>& calls, const std::string& label) {
        // The blank at the end keeps a longer label that begins with the same letters from being
        // counted; rfind from position 0 tests for a match at the start alone.
        const std::string prefix = "sound play " + label + " ";
        return size_t(std::count_if(calls.begin(), calls.end(),
                                    [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }

    PhysicMgr mgr_;
    leveltest::ScopedInstance scoped_;
    MetaType type_;
    // Plain pointers, since a projectile ends through Unload or the game's removal and not through
    // a smart pointer.
    std::vector<Projectile*> made_;
};

// Distance across the ground; heights are left out.
float Horizontal(const vector3d& a, const vector3d& b) {
    return std::hypot(a.X - b.X, a.Y - b.Y);
}

TEST_F(Flights, ARocketsFuseEndsItSilentlyAGrenadesSetsItOff) {
    struct Case {
        const char* what;
        int32_t flags;
        bool bang;
    } cases[] = {
        {"rocket", Projectile::kStraight | Projectile::kExplosive, false},
        {"grenade", Projectile::kExplosive | Projectile::kBounces, true},
    };
    for (const Case& c : cases) {
        // Beside the flight, within the blast.
        Actor bystander("bystander", Class::Character, {560, 1100, 150});
        // Speed 2 covers 60 game units in the fuse's 300 ms, so the shot is near x 560 when it
        // ends, level with this actor. At 100 to the side, the circles of 30 and 10 do not meet,
        // so damage can come from the blast alone.
        physkit::AddCircle(bystander.body, 30, 0, 200);
        Projectile* p = Make(c.flags, 10, 2, 200, 300);
        p->StartFuse();
        p->Launch({1, 0, 0}, {500, 1000, 150}, 100);
        // Playing an effect moves the next instance of its kind on, so comparing the value before
        // and after the flight shows whether an explosion was shown.
        const int32_t instance = ExplosionEffects::GetNextInstance(kBomb);
        // Drops the calls recorded up to here, so that the counts below belong to the flight.
        TakeStandInCalls();
        EXPECT_EQ(Fly(p, 100), 300 / kFrameMs + 1) << c.what;
        const std::vector<std::string> calls = TakeStandInCalls();
        EXPECT_TRUE(p->HasExploded()) << c.what;
        EXPECT_TRUE(p->flags & Projectile::kFlagRemove) << c.what;
        EXPECT_EQ(Played(calls, "boom"), c.bang ? 1u : 0u) << c.what;
        EXPECT_EQ(ExplosionEffects::GetNextInstance(kBomb) != instance, c.bang) << c.what;
        EXPECT_EQ(bystander.damage.empty(), !c.bang) << c.what;
        // The flight moved the clock on by 320 ms; the next case starts from the same time again.
        quarra::Timer::setTime(100000);
    }
    // The longest fuse the data can give, late in the clock's range, does not wrap round to an
    // end at once.
    quarra::Timer::setTime(0xF0000000u);
    Projectile* p = Make(Projectile::kStraight, 10, 2, 200, INT32_MAX);
    p->Launch({1, 0, 0}, {500, 1500, 150}, 100);
    EXPECT_EQ(Fly(p, 5), 5);
    EXPECT_FALSE(p->HasExploded());
    quarra::Timer::setTime(100000);
}

TEST_F(Flights, AGrenadeBouncesOnlyWithItsFlagAndLandsWithASoundOnce) {
    struct Case {
        const char* what;
        int32_t flags;
        bool bounces;
    } cases[] = {
        {"bouncing", Projectile::kExplosive | Projectile::kBounces, true},
        {"not bouncing", Projectile::kExplosive, false},
    };
    for (const Case& c : cases) {
        Projectile* p = Make(c.flags);
        // No owner: the arc spans the 600 of the range limit (apex 300 ms, 1.5 up a ms).
        p->Launch({1, 0, 0}, {500, 2000, 100}, 600);
        // Taken after the launch, so that sounds of the launch itself do not count.
        TakeStandInCalls();
        float before = 0.0f, landing = 0.0f, bouncedAt = 0.0f;
        int32_t landed = -1;
        const int32_t frames = Fly(p, 100, [&](int32_t i) {
            // A landing shows as the first frame that moves upward while no higher than 1 above
            // the ground. The launch also moves upward, but from height 100, so it is not mistaken
            // for one. The horizontal speed of the frame before is kept in the other branch for
            // comparison.
            if (landed < 0 && p->verticalSpeed > 0.0f && p->height <= 1.0f) {
                landed = i;
                bouncedAt = p->body->linearVelocity.x;
                landing = p->bounceSpeed;
            } else if (landed < 0) {
                before = p->body->linearVelocity.x;
            }
            // 1 is the lowest height a projectile takes over ground at 0. Fly skips this callback
            // on the frame of an explosion, so the final height of the case that does not bounce
            // is checked separately below.
            EXPECT_GE(p->GetPosition().Z, 1.0f) << c.what;
            return false;
        });
        const std::vector<std::string> calls = TakeStandInCalls();
        if (c.bounces) {
            EXPECT_FALSE(p->HasExploded());
            ASSERT_GT(landed, 0);
            // The launch point is 100 above the ground, so the fall goes on a little past 2 * 300
            // = 600 ms. The margin of 120 ms is six frames.
            EXPECT_NEAR(landed * kFrameMs, 600, 120) << "down after about twice the apex time";
            // One bounce multiplies the speed across the ground by the restitution, and the
            // vertical movement is checked apart from it.
            EXPECT_NEAR(bouncedAt, before * Projectile::kRestitution, 1e-4f);
            EXPECT_GT(landing, 0.5f) << "the bounce speed is not cut to whole units";
            EXPECT_LT(p->bounceSpeed, landing) << "later bounces lose speed";
            // The flight lasts up to 100 frames, 2 seconds, and goes through several bounces, but
            // the sound belongs to the first.
            EXPECT_EQ(Played(calls, "env_grenade_lands"), 1u);
            EXPECT_EQ(Played(calls, "boom"), 0u);
        } else {
            EXPECT_TRUE(p->HasExploded());
            EXPECT_NEAR(frames * kFrameMs, 600, 120);
            EXPECT_FLOAT_EQ(p->GetPosition().Z, 1.0f) << "at the ground";
            EXPECT_EQ(Played(calls, "env_grenade_lands"), 0u);
            EXPECT_EQ(Played(calls, "boom"), 1u);
        }
    }
}

TEST_F(Flights, AGrenadeUnderTheCeilingBouncesBackDownOrExplodesThere) {
    for (const bool bounces : {true, false}) {
        Projectile* p = Make(Projectile::kExplosive | (bounces ? Projectile::kBounces : 0), 10, 10, 50);
        // Apex 300 ms at 6 up a ms: far above the ceiling at 1000.
        p->Launch({1, 0, 0}, {500, 3000, 100}, 600);
        TakeStandInCalls();
        float highest = 0.0f;
        // Gravity alone would not turn the flight downward before 300 ms, so a negative vertical
        // speed earlier on marks the bounce. The 20 frames, 400 ms, are only an upper limit.
        Fly(p, 20, [&](int32_t) {
            highest = std::max(highest, p->GetPosition().Z);
            return p->verticalSpeed < 0.0f;
        });
        const std::vector<std::string> calls = TakeStandInCalls();
        // The projectile's size of 10 is added because its top, not its centre, must stay below
        // the roof.
        EXPECT_LE(highest + 10.0f, kCeiling) << bounces;
        EXPECT_EQ(p->HasExploded(), !bounces);
        // A bounce off the ceiling uses the same landing sound as one off the ground.
        EXPECT_EQ(Played(calls, "env_grenade_lands"), bounces ? 1u : 0u);
        if (bounces) EXPECT_GT(p->GetPosition().Z, 500.0f) << "it keeps its height, it does not drop to the ground";
    }
}

// Far from its target a homing projectile adds up frame times and turns its model once they reach
// 100 ms; within kCloseRange it turns on each update. The test records the frames on which the
// rotation changed and compares the whole list, so a missing turn and an extra one both fail.
TEST_F(Flights, AHomingRocketSteersEvery100msFarAndEveryFrameNear) {
    struct Case {
        const char* what;
        vector3d target;
        std::vector<int32_t> steeringFrames;
    } cases[] = {
        {"1000 away", {2000, 1000, 100}, {4, 9}},
        {"299 away", {1299, 1000, 200}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        Actor target("target", Class::Plain, c.target);
        // Speed 5 moves 10 units a frame, 120 over the twelve frames, so the far target stays far
        // throughout. Five updates of 20 ms make 100, which is why the far case turns on frames 4
        // and 9.
        Projectile* p = Make(Projectile::kStraight | Projectile::kHoming | Projectile::kExplosive, 10, 5);
        p->SetOwner(nullptr, &target);
        // Launched across the line to the target, on the side it moves away from.
        p->Launch({0, -1, 0}, {1000, 1000, 200}, 5000);
        std::vector<int32_t> steered;
        quarra::quaternion turn = p->sceneNode->getRotation();
        // Where the projectile was before each update: its distance decides.
        vector3d from(1000, 1000, 200);
        Fly(p, 12, [&](int32_t i) {
            if (!(p->sceneNode->getRotation() == turn)) steered.push_back(i);
            turn = p->sceneNode->getRotation();
            const ph::Vec2 v = p->body->linearVelocity;
            // Near, the velocity points straight at the target. Far, it follows the model's
            // forward axis, which keeps its direction between two turns.
            const bool near = (target.position - from).getLength() < Projectile::kCloseRange;
            vector3d want = near ? target.position - from : p->GetNegYAxis();
            // The body moves in the plane and its height is handled apart, so Z is dropped before
            // normalising; otherwise a climbing direction would come out too short.
            want.Z = 0;
            want.normalize();
            const float length = std::hypot(v.x, v.y);
            // Divided by the length, so that this compares the direction alone and not the speed.
            EXPECT_NEAR(v.x / length, want.X, 1e-4f) << c.what << " frame " << i;
            EXPECT_NEAR(v.y / length, want.Y, 1e-4f) << c.what << " frame " << i;
            from = p->GetPosition();
            // The target moves across, so that each steering step has a turn to make.
            target.position.Y += 3.0f;
            return false;
        });
        EXPECT_FALSE(p->HasExploded()) << c.what;
        EXPECT_EQ(steered, c.steeringFrames) << c.what;
    }
}

// The arc is laid out so that the flight across the range takes twice the apex time. At speed 10
// the apex is at 10 * range / 20 ms, which gives 300 for 600 units and 350 for 700.
TEST_F(Flights, AGrenadeComesDownAtItsTargetOrFliesTheFullRange) {
    struct Case {
        const char* what;
        vector3d target;
        float maxDistance;
        bool keepsTarget;
        float range;
    } cases[] = {
        {"600 away", {1600, 3000, 100}, 5000, true, 600},
        {"600 across, 150 up", {1600, 3000, 250}, 5000, true, std::hypot(600.0f, 150.0f)},
        {"beyond the range", {3000, 3000, 100}, 700, false, 700},
    };
    for (const Case& c : cases) {
        Owner thrower("thrower", Class::Character, {1000, 3000, 100});
        thrower.m_targetDistance = 5000;
        Actor target("target", Class::Plain, c.target);
        Projectile* p = Make(Projectile::kExplosive | Projectile::kBounces, 10, 10, 200);
        p->SetOwner(&thrower, &target);
        // The owner and target are set before this call because the launch uses them: it drops a
        // target beyond the maximum distance and lowers the owner's target distance to that
        // maximum.
        p->Launch({1, 0, 0}, {1000, 3000, 100}, c.maxDistance);
        EXPECT_EQ(p->target == &target, c.keepsTarget) << c.what;
        EXPECT_FLOAT_EQ(thrower.m_targetDistance, std::min(5000.0f, c.maxDistance)) << c.what;
        // With a height difference the range is the slanted distance: hypot(600, 150) is about
        // 618, so the apex comes at about 309 ms.
        EXPECT_NEAR(p->apexTime, 10.0f * c.range / 20.0f, 1e-3f) << c.what;
        if (std::string(c.what) == "600 away") EXPECT_FLOAT_EQ(p->apexTime, 300.0f);
        // Twice the apex time later it is down at the target's height (the frames' steps make
        // the arc a little high) and the range away.
        const int32_t frames = int32_t(std::lround(2.0f * p->apexTime / kFrameMs));
        Fly(p, frames);
        // Without a target the arc ends at the height it started from, here 100.
        const float endHeight = c.keepsTarget ? c.target.Z : 100.0f;
        EXPECT_NEAR(p->GetPosition().Z, endHeight, 40.0f) << c.what;
        EXPECT_NEAR(Horizontal(p->GetPosition(), {1000, 3000, 0}), c.range, 25.0f) << c.what;
        // The projectile outlives this pass of the loop but the two actors do not, so it must let
        // go of both before they are destroyed.
        p->SetOwner(nullptr, nullptr);
    }
}

TEST_F(Flights, TheProximityFuseGoesOffWithin300) {
    Actor target("target", Class::Plain, {2000, 4000, 200});
    Projectile* p =
        Make(Projectile::kStraight | Projectile::kProximityFuse | Projectile::kExplosive, 10, 10);
    p->SetOwner(nullptr, &target);
    // Target and launch point share the same height and line, so the distance shrinks by 20 a
    // frame from 1000. The fuse needs 35 steps to reach 300, well inside the 100 frames allowed.
    p->Launch({1, 0, 0}, {1000, 4000, 200}, 5000);
    EXPECT_TRUE(p->body->GetFixtureList()->IsSensor());
    Fly(p, 100);
    EXPECT_TRUE(p->HasExploded());
    const float distance = (target.position - p->GetPosition()).getLength();
    EXPECT_LE(distance, 300.0f);
    // The update before was still beyond 300 and a frame covers 20, so the first one within finds
    // more than 280 left; the small extra allows for rounding.
    EXPECT_GT(distance, 300.0f - 20.0f - 1e-3f) << "at the first update within";
}

TEST_F(Flights, AnOwnerInCoverLaunches30Higher) {
    for (const bool cover : {false, true}) {
        Owner shooter("shooter", Class::Character, {1000, 5000, 100});
        shooter.m_inCover = cover;
        Projectile* p = Make(Projectile::kStraight);
        p->SetOwner(&shooter, nullptr);
        p->Launch({1, 0, 0}, {1000, 5000, 100}, 5000);
        const float z = cover ? 130.0f : 100.0f;
        // The launch height is kept in three places, and the lift has to reach all of them. The
        // body holds it divided by 100: 130 becomes 1.3.
        EXPECT_FLOAT_EQ(p->lastPosition.Z, z) << cover;
        EXPECT_FLOAT_EQ(p->GetPosition().Z, z) << cover;
        EXPECT_FLOAT_EQ(p->body->xf.z * 100.0f, z) << cover;
        p->SetOwner(nullptr, nullptr);
    }
}

TEST_F(Flights, LaunchValues) {
    Owner shooter("shooter", Class::Character, {0, 0, 0});
    shooter.physicAttributes = new PhysicAttributes(1, nullptr, true);
    // The collision group is the slot plus one. A slot of -1 would give 0, the same as without an
    // owner, and the check of the group below would prove nothing.
    ASSERT_GE(shooter.physicAttributes->slot, 0);
    struct Case {
        int32_t flags;
        int32_t size, speed;
        bool owned;
        float restitution;
        bool sensor;
    } cases[] = {
        {Projectile::kStraight, 12, 7, true, 0.0f, false},
        {Projectile::kBounces, 25, 3, true, 0.54f, false},
        {Projectile::kProximityFuse | Projectile::kStraight, 8, 9, false, 0.0f, true},
        {Projectile::kBounces | Projectile::kProximityFuse, 30, 4, true, 0.54f, true},
    };
    // This is (0.6, -0.8, 0), of length 1. At speed 7 the body's velocity is then (4.2, -5.6).
    const vector3d d = vector3d(3, -4, 0) * 0.2f;
    for (const Case& c : cases) {
        Projectile* p = Make(c.flags, c.size, c.speed);
        if (c.owned) p->SetOwner(&shooter, nullptr);
        p->Launch(d, {1000, 6000, 300}, 5000);
        ph::phBody* b = p->body;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetType(), ph::kDynamicBody);
        EXPECT_TRUE(b->IsAwake());
        EXPECT_NEAR(b->GetPosition().x, 10.0f, 1e-5f);
        EXPECT_NEAR(b->GetPosition().y, 60.0f, 1e-5f);
        EXPECT_NEAR(b->xf.z, 3.0f, 1e-5f);
        // The body's units are game units divided by 100: a size of 12 reaches from -0.12 to 0.12
        // around the body's height.
        EXPECT_FLOAT_EQ(b->lower, -c.size / 100.0f);
        EXPECT_FLOAT_EQ(b->upper, c.size / 100.0f);
        EXPECT_NEAR(b->linearVelocity.x, d.X * c.speed, 1e-5f);
        EXPECT_NEAR(b->linearVelocity.y, d.Y * c.speed, 1e-5f);
        // The body's record leads back to the projectile, so code that holds only the body can
        // find the object it belongs to.
        EXPECT_EQ(GetBodyRecord(b)->owner, p);
        const ph::phFixture* f = b->GetFixtureList();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetNext(), nullptr);
        // Has to stop the test on a mismatch, since the cast on the next line is valid for a
        // circle alone.
        ASSERT_EQ(f->GetType(), ph::Shape::kCircle);
        const auto* circle = static_cast<const ph::phCircleShape*>(f->GetShape());
        EXPECT_FLOAT_EQ(circle->radius, c.size / 100.0f);
        EXPECT_FLOAT_EQ(circle->bottom, -c.size / 100.0f);
        EXPECT_FLOAT_EQ(circle->top, c.size / 100.0f);
        EXPECT_FLOAT_EQ(f->friction, 0.3f);
        EXPECT_FLOAT_EQ(f->density, 1.0f);
        EXPECT_FLOAT_EQ(f->restitution, c.restitution);
        EXPECT_EQ(f->IsSensor(), c.sensor);
        EXPECT_EQ(f->filter.categoryBits, 2);
        EXPECT_EQ(f->filter.maskBits, 0xFFFF);
        EXPECT_EQ(f->filter.groupIndex, c.owned ? shooter.physicAttributes->slot + 1 : 0);
        // The launch also enters the projectile in the manager's first list, which is where the
        // removal later finds it.
        EXPECT_EQ(p->list, &p->manager->lists[0]);
        EXPECT_TRUE(p->firstBounce);
        p->SetOwner(nullptr, nullptr);
    }
    // Made by this test, so released by it; the null leaves the shooter no pointer to freed
    // memory.
    delete shooter.physicAttributes;
    shooter.physicAttributes = nullptr;
}

TEST_F(Flights, TheModelTurnsFromItsAxisAsGlmsShortestArc) {
    // A fixed seed gives the same directions on each run, so a failure can be repeated by its
    // index.
    std::mt19937 random(161);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 40; ++i) {
        glm::vec3 d(u(random), u(random), u(random));
        // Very short vectors lose precision when normalised, so they are skipped.
        if (glm::length(d) < 0.1f) continue;
        d = glm::normalize(d);
        Projectile* p = Make(Projectile::kStraight);
        p->Launch({d.x, d.y, d.z}, {1000, 7000, 300}, 5000);
        const glm::quat want = glm::rotation(glm::vec3(0, -1, 0), d);
        const quarra::quaternion got = p->sceneNode->getRotation();
        // A quaternion and its negative describe the same rotation. The sign of their dot product
        // tells which of the two came out, and the components are compared after matching it.
        const float sign = got.W * want.w + got.X * want.x + got.Y * want.y + got.Z * want.z < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * got.X, want.x, 1e-4f) << i;
        EXPECT_NEAR(sign * got.Y, want.y, 1e-4f) << i;
        EXPECT_NEAR(sign * got.Z, want.z, 1e-4f) << i;
        EXPECT_NEAR(sign * got.W, want.w, 1e-4f) << i;
        // Checks the result without regard to how the quaternion is written: the turned model axis
        // must point along the launch direction.
        const vector3d forward = p->GetNegYAxis();
        EXPECT_NEAR(forward.X, d.x, 1e-4f);
        EXPECT_NEAR(forward.Y, d.y, 1e-4f);
        EXPECT_NEAR(forward.Z, d.z, 1e-4f);
    }
    // Opposite to the axis: GLM's half turn (about x) points the same way upside down; the
    // model's is about z and stays upright. Along the axis: no turn.
    Projectile* back = Make(Projectile::kStraight);
    back->Launch({0, 1, 0}, {1000, 7000, 300}, 5000);
    const glm::vec3 glmForward = glm::rotation(glm::vec3(0, -1, 0), glm::vec3(0, 1, 0)) * glm::vec3(0, -1, 0);
    const vector3d forward = back->GetNegYAxis();
    EXPECT_NEAR(forward.X, glmForward.x, 1e-5f);
    EXPECT_NEAR(forward.Y, glmForward.y, 1e-5f);
    EXPECT_NEAR(forward.Z, glmForward.z, 1e-5f);
    const quarra::matrix4& m = back->sceneNode->getAbsoluteTransformation();
    // The z part of the turned z axis: 1 when the model stays upright, -1 after a half turn about
    // x.
    EXPECT_NEAR(m[10], 1.0f, 1e-5f) << "upright";
    EXPECT_EQ(back->sceneNode->getRotation(), quarra::quaternion(0, 0, 1, 0));
    Projectile* ahead = Make(Projectile::kStraight);
    ahead->Launch({0, -1, 0}, {1000, 7000, 300}, 5000);
    EXPECT_EQ(ahead->sceneNode->getRotation(), quarra::quaternion());
}

TEST_F(Flights, ContactsExplodeOrHitAndTheEndComesOnce) {
    struct Case {
        const char* what;
        int32_t flags;
    } cases[] = {
        {"explosive", Projectile::kStraight | Projectile::kExplosive},
        {"not explosive", Projectile::kStraight},
    };
    for (const Case& c : cases) {
        Owner shooter("shooter", Class::Character, {1000, 8000 - 500, 100});
        Actor man("man", Class::Character, {1400, 7500, 0});
        physkit::AddCircle(man.body, 30, 0, 200);
        Projectile* p = Make(c.flags, 10, 10);
        // An arbitrary index, set so that it can be recognised as the value that arrives with the
        // damage of a direct hit.
        p->metaTypeIndex = 389;
        p->SetOwner(&shooter, nullptr);
        p->Launch({1, 0, 0}, {1100, 7500, 100}, 5000);
        TakeStandInCalls();
        const int32_t effect = ExplosionEffects::GetNextInstance(kBomb);
        // Waits for the removal flag, because a projectile that is not explosive ends without
        // HasExploded. The gap of 300 less the radii 30 and 10 is 260 units, 13 steps at 20 a
        // frame.
        Fly(p, 40, [&](int32_t) { return (p->flags & Projectile::kFlagRemove) != 0; });
        const std::vector<std::string> calls = TakeStandInCalls();
        ASSERT_TRUE(p->flags & Projectile::kFlagRemove) << c.what;
        // Exactly one entry: an explosive projectile deals its damage through the blast and does
        // not add a direct hit for the contact.
        ASSERT_EQ(man.damage.size(), 1u) << c.what;
        // The damage names the shooter as its source, not the projectile.
        EXPECT_EQ(man.damage[0].source, &shooter) << c.what;
        if (c.flags & Projectile::kExplosive) {
            EXPECT_TRUE(p->HasExploded());
            EXPECT_EQ(man.damage[0].kind, 5) << "the blast";
            EXPECT_EQ(Played(calls, "boom"), 1u);
            EXPECT_NE(ExplosionEffects::GetNextInstance(kBomb), effect);
            // A second explosion is no explosion.
            const int32_t after = ExplosionEffects::GetNextInstance(kBomb);
            // The removal has not run yet, so the projectile still exists and could be told to
            // explode again by another contact.
            p->Explode(true, true);
            const std::vector<std::string> again = TakeStandInCalls();
            EXPECT_EQ(Played(again, "boom"), 0u);
            EXPECT_EQ(ExplosionEffects::GetNextInstance(kBomb), after);
            EXPECT_EQ(man.damage.size(), 1u);
        } else {
            EXPECT_FALSE(p->HasExploded());
            EXPECT_EQ(man.damage[0].amount, 50.0f);
            EXPECT_EQ(man.damage[0].kind, 1);
            EXPECT_EQ(man.damage[0].value, 389);
            EXPECT_EQ(Played(calls, "boom"), 0u);
            // What it touches before the removal takes it is not hit again.
            p->HitObject(&man);
            EXPECT_EQ(man.damage.size(), 1u);
        }
        p->SetOwner(nullptr, nullptr);
    }
}

TEST_F(Flights, AnOwnerOrTargetLeavingTheWorldIsForgotten) {
    Owner shooter("shooter", Class::Character, {0, 0, 0});
    Actor target("target", Class::Plain, {500, 500, 0});
    Projectile* p = Make(Projectile::kStraight | Projectile::kHoming);
    p->SetOwner(&shooter, &target);
    p->Launch({1, 0, 0}, {1000, 1000, 200}, 5000);
    Actor other("other", Class::Plain, {0, 0, 0});
    // An actor that is neither owner nor target leaves first, to show that the pointers are
    // cleared by identity and not on any removal.
    other.NotifyObjectRemoved();
    EXPECT_EQ(p->owner, &shooter);
    EXPECT_EQ(p->target, &target);
    target.NotifyObjectRemoved();
    EXPECT_EQ(p->target, nullptr);
    EXPECT_EQ(p->owner, &shooter);
    shooter.NotifyObjectRemoved();
    EXPECT_EQ(p->owner, nullptr);
    // It flies on without them.
    Fly(p, 3);
    EXPECT_FALSE(p->HasExploded());
}

TEST_F(Flights, AnEndedProjectileIsUnloadedByTheInGameRemoval) {
    for (const bool explosive : {true, false}) {
        Actor man("man", Class::Character, {1100, 2000, 100});
        Projectile* p = Make(explosive ? Projectile::kExplosive | Projectile::kStraight : Projectile::kStraight);
        p->Launch({1, 0, 0}, {1000, 2000, 100}, 5000);
        EXPECT_TRUE(p->name.empty()) << "fired, it goes by no template name";
        if (explosive)
            p->Explode(true, false);
        else
            p->HitObject(&man);
        ASSERT_EQ(p->list, &p->manager->lists[0]);
        auto state = std::make_unique<GS3DStuff>();
        // The removal deletes it (with its body): the fixture no longer owns it.
        made_.erase(std::remove(made_.begin(), made_.end(), p), made_.end());
        const int32_t bodies = world()->GetBodyCount();
        // Fetched from the projectile now, since p must not be used after the call that deletes
        // it.
        GameObjectManager* objects = p->manager;
        state->checkForDespawn(p);
        for (int32_t i = 0; i < GameObjectManager::kListCount; ++i)
            EXPECT_EQ(objects->GetListHead(i), nullptr) << explosive << " list " << i;
        // The actor's body is still in the world, so the count falls by exactly one, the
        // projectile's own.
        EXPECT_EQ(world()->GetBodyCount(), bodies - 1) << explosive;
    }
}

// The cases lead to zeros where a division would be natural: no distance travelled across the
// ground, no speed to derive a flight time from, no gravity to derive a rise from. A height that
// is infinite or not a number would then spread through the flight.
TEST_F(Flights, HeightsStayFiniteAlongTheAxesAndWithoutSpeedOrGravity) {
    struct Case {
        const char* what;
        int32_t flags;
        vector3d direction;
        int32_t speed, gravity;
        int32_t frames;
        bool explodes;
        // The directions are scaled to length 1, which leaves the slope as it was: (1, 0, -0.1)
        // still falls 0.1 for each unit across.
        float slope;   // height change per unit travelled across the ground
    } cases[] = {
        {"rocket along x", Projectile::kStraight, {1, 0, 0}, 10, 200, 10, false, 0.0f},
        {"rocket along -x", Projectile::kStraight, {-1, 0, 0}, 10, 200, 10, false, 0.0f},
        {"rocket diving along x", Projectile::kStraight, vector3d(1, 0, -0.1f) * (1.0f / std::hypot(1.0f, 0.1f)), 10,
         200, 10, false, -0.1f},
        {"rocket climbing along y", Projectile::kStraight, vector3d(0, 1, 0.2f) * (1.0f / std::hypot(1.0f, 0.2f)), 10,
         200, 10, false, 0.2f},
        {"rocket straight up", Projectile::kStraight, {0, 0, 1}, 10, 200, 10, false, 0.0f},
        {"grenade without speed", Projectile::kExplosive, {1, 0, 0}, 0, 200, 1, true, 0.0f},
        {"grenade without gravity", 0, {1, 0, 0}, 10, 0, 10, false, 0.0f},
    };
    for (const Case& c : cases) {
        Projectile* p = Make(c.flags, 10, c.speed, c.gravity);
        // In the middle of the field, so that flights along x and -x both stay over the ground.
        const vector3d start(4000, 4000, 300);
        p->Launch(c.direction, start, 600);
        EXPECT_EQ(Fly(p, c.frames), c.frames) << c.what;
        EXPECT_EQ(p->HasExploded(), c.explodes) << c.what;
        const vector3d at = p->GetPosition();
        // For the case that explodes this is the sole check on the height, as the comparison with
        // the slope is skipped.
        EXPECT_TRUE(std::isfinite(at.Z)) << c.what;
        if (!c.explodes)
            EXPECT_NEAR(at.Z, start.Z + c.slope * Horizontal(at, start), 1e-2f) << c.what;
    }
}

} // namespace

namespace {

class ProjectileRecords : public leveltest::LevelObjects {};

// The Python tool writes the record and the game's reader loads it, so a change of layout on one
// side alone shows up here. The same bytes are then cut and damaged to try the reader's bounds.
TEST_F(ProjectileRecords, TheWritersRecordReadsAndCutOrDamagedOnesFailSafely) {
    kztest::TempDir dir;
    std::string printed;
    const std::string json = R"({"type": "projectile", "name": "Projectile_Rocket", "flags": 3,
        "projectile": {"ignored": 1, "explosionScale": 2, "damage": 300, "blastRadius": 400,
                       "explosionSound": "sfx_rocket_explode", "explosionKind": 5, "fuse": 7000,
                       "flags": 49, "size": 15, "speed": 25, "gravity": 180}})";
    // The tool takes the JSON from its standard input, named by the dash, and writes the record to
    // a file in the temporary directory. Without it nothing below has input, so a failure stops
    // the test and prints the tool's output.
    ASSERT_TRUE(gametest::RunTool("level_data.py", "record " + kztest::shellQuote(dir.file("p")) + " -", json,
                                  &printed))
        << printed;
    const std::vector<uint8_t> bytes = kztest::readFile(dir.file("p"));
    {
        BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        DataStream stream(&buffer, 0);
        LevelObject* made = manager->LoadGameObject(stream);
        Projectile* p = AsProjectile(made);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, "Projectile_Rocket");
        EXPECT_EQ(p->explosionScale, 2);
        EXPECT_EQ(p->damage, 300);
        EXPECT_EQ(p->blastRadius, 400);
        EXPECT_EQ(p->explosionSound, "sfx_rocket_explode");
        EXPECT_EQ(p->explosionKind, 5);
        EXPECT_EQ(p->fuse, 7000);
        EXPECT_EQ(p->projectileFlags, 49);
        EXPECT_EQ(p->size, 15);
        EXPECT_EQ(p->speed, 25);
        EXPECT_FLOAT_EQ(p->gravity, 180.0f);
        EXPECT_TRUE(p->IsExplosive());
        EXPECT_NE(p->physicAttributes, nullptr);
        EXPECT_EQ(p->body, nullptr) << "no body before the launch";
        p->Unload();
    }
    // A negative size would turn the body's circle inside out: taken as 0, and said.
    {
        ProjectileData r;
        static_cast<LevelObjectData&>(r) = leveltest::Common("Projectile_Inside_Out", Projectile::kTypeId);
        r.size = -40;
        // Has to exist before Load, which is what writes the message.
        gametest::LogCapture log;
        auto* p = new Projectile(true);
        p->Load(r);
        EXPECT_EQ(p->size, 0);
        EXPECT_TRUE(log.contains("Projectile Projectile_Inside_Out: a negative size -40")) << log.text();
        p->Unload();
    }
    // Cut anywhere: not whole, never a read past the cut.
    gametest::LogCapture quiet;
    // Tries each length from 0 to one byte short of whole. The stream gets a copy of just that
    // length, so its end is the cut itself.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
        BufferStream buffer(0, int32_t(part.size()), part.data());
        DataStream stream(&buffer, 0);
        ProjectileData back;
        EXPECT_FALSE(back.Read(stream)) << cut;
        ASSERT_LE(stream.Tell(), int32_t(part.size()));
    }
    // Damaged records, two in a row: never a read past the end.
    std::vector<uint8_t> twice = bytes;
    twice.insert(twice.end(), bytes.begin(), bytes.end());
    std::mt19937 random(161);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> damaged = twice;
        const int changes = 1 + int(random() % 4);
        for (int k = 0; k < changes; ++k) damaged[random() % damaged.size()] = uint8_t(random());
        // One round in four is also shortened, possibly to nothing. This comes after the byte
        // changes because their index is taken modulo the size, which must not be zero.
        if (random() % 4 == 0) damaged.resize(random() % damaged.size());
        BufferStream buffer(0, int32_t(damaged.size()), damaged.data());
        DataStream stream(&buffer, 0);
        for (int i = 0; i < 2; ++i) {
            ProjectileData back;
            // The result is ignored on purpose: a changed byte can still leave a readable record.
            // What counts is where the stream stands afterwards.
            back.Read(stream);
            ASSERT_LE(stream.Tell(), int32_t(damaged.size()));
        }
    }
}

// A clip that has an "idle" animation.
class IdleClip : public presenttest::TestClip {
public:
    int32_t findClip(const char* name) const override { return std::string(name) == "idle" ? 0 : -1; }
};

TEST_F(ProjectileRecords, LoadingStopsAModelWithoutIdleOnItsFirstFrameAndShowsTheRocket) {
    for (const bool idle : {false, true}) {
        // Declared outside the maker, which fills it in while the model is being loaded, so that
        // the test can look at the child node afterwards.
        quarra::RefPtr<presenttest::PartNode> rocket;
        SetSceneNodeMaker([&](const std::string& file) {
            quarra::RefPtr<presenttest::PartNode> model(new presenttest::PartNode(file.c_str()));
            quarra::RefPtr<presenttest::TestClip> clip(idle ? new IdleClip : new presenttest::TestClip);
            // Start, end and time all differ, so the 10 expected below can come only from a jump
            // to the first frame, and 37 only from a clip left alone.
            clip->Start = 10;
            clip->End = 90;
            clip->Time = 37;
            clip->setLoop(true);
            quarra::RefPtr<presenttest::TestAnimator> animator(new presenttest::TestAnimator);
            animator->setController(clip.get());
            model->addAnimator(animator.get());
            rocket = new presenttest::PartNode("gun_rocket");
            // Hidden at first, so that its being visible later proves that loading showed it.
            rocket->setVisible(false);
            model->addChild(rocket.get());
            return quarra::RefPtr<quarra::ISceneNode>(model.get());
        });
        ProjectileData r;
        static_cast<LevelObjectData&>(r) = leveltest::Common("Projectile_Rocket", Projectile::kTypeId, 0, "rocket.bdae");
        r.explosionKind = 3;
        AddTemplate(leveltest::BytesOf(r));
        auto* p = new Projectile(true);
        // Read before Load, so that a later difference shows the effect was prepared by loading,
        // with no launch or explosion in between.
        const int32_t prepared = ExplosionEffects::GetNextInstance(3);
        p->Load(r);
        // The maker refers to locals of this pass of the loop, so it must be gone before they are.
        // Clearing it ahead of the checks covers the case where one of them ends the test.
        SetSceneNodeMaker(nullptr);
        ASSERT_NE(p->sceneNode, nullptr);
        const presenttest::TestClip* clip = presenttest::ClipOf(p->sceneNode.get());
        EXPECT_EQ(clip->getLoop(), idle) << idle;
        EXPECT_EQ(clip->Time, idle ? 37.0f : 10.0f) << idle;
        ASSERT_NE(rocket, nullptr);
        EXPECT_TRUE(rocket->isVisible()) << idle;
        EXPECT_NE(ExplosionEffects::GetNextInstance(3), prepared) << "the explosion is loaded ahead";
        p->Unload();
        // Clears out this pass's template and rebuilds the index, so that the next pass adds the
        // same name to an empty set.
        manager->metaTypes.clear();
        manager->IndexMetaTypes();
    }
}

} // namespace
