#include "PhysicsTestKit.h"
#include "SceneKit.h"
#include "physics/World.h"

#include "kzf/console/Console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

using ph::Contact;
using ph::phBody;
using ph::phFixture;
using ph::phWorld;
using ph::Vec2;
using ph::Vec3;
using namespace phscene;
using phtest::AssertCounter;

constexpr float kDt = 1.0f / 60.0f;

// A joint of no kind of its own: it records the solver's calls and reports what it is told.
struct RecordingJoint : ph::Joint {
    explicit RecordingJoint(const ph::JointDef* def) : ph::Joint(def) {}
    Vec2 GetAnchorA() const override { return bodyA->xf.position; }
    Vec2 GetAnchorB() const override { return bodyB->xf.position; }
    Vec2 GetReactionForce(float) const override { return Vec2(0, 0); }
    float GetReactionTorque(float) const override { return 0.0f; }
    void InitVelocityConstraints(const ph::TimeStep&) override { ++inits; }
    void SolveVelocityConstraints(const ph::TimeStep&) override { ++velocityPasses; }
    bool SolvePositionConstraints(float) override {
        ++positionPasses;
        return positionOkay;
    }
    int inits = 0, velocityPasses = 0, positionPasses = 0;
    bool positionOkay = true;
};

// Room for one recording joint: the world's DestroyJoint runs its destructor, so it must not
// live as a plain local.
struct JointSlot {
    alignas(RecordingJoint) unsigned char bytes[sizeof(RecordingJoint)];
    RecordingJoint* Make(const ph::JointDef* def) { return new (bytes) RecordingJoint(def); }
};

ph::JointDef JointBetween(phBody* a, phBody* b, bool collideConnected = false) {
    ph::JointDef def;
    def.bodyA = a;
    def.bodyB = b;
    def.collideConnected = collideConnected;
    return def;
}

struct Recorder : ph::ContactListenerBase {
    std::string calls;
    int postSolves = 0;
    std::set<Contact*> solved;
    void Add(Contact*) override { calls += 'A'; }
    void Remove(Contact*) override { calls += 'R'; }
    void PostSolve(Contact* c, const ph::ContactImpulse*) override {
        ++postSolves;
        solved.insert(c);
    }
};

TEST(World, AStepOfZeroOnlyUpdatesContacts) {
    auto world = MakeWorld(Vec2(0, -10));
    Recorder recorder;
    world->SetContactListener(&recorder);
    AddGround(world.get());
    phBody* box = AddBox(world.get(), Vec2(0, 0.49f), 0.5f, 0.5f);
    world->Step(kDt, 10, 10);
    EXPECT_FLOAT_EQ(world->inv_dt0, 60.0f);
    EXPECT_EQ(recorder.calls, "A");
    phBody* other = AddBox(world.get(), Vec2(3, 0.49f), 0.5f, 0.5f);
    Vec2 at = box->xf.position, otherAt = other->xf.position;
    int16_t stamp = world->solveStamp;
    world->Step(0.0f, 10, 10);
    EXPECT_FLOAT_EQ(world->inv_dt0, 60.0f);
    EXPECT_EQ(recorder.calls, "AA");   // the new fixture's contact is found and updated
    EXPECT_EQ(box->xf.position, at);
    EXPECT_EQ(other->xf.position, otherAt);
    EXPECT_EQ(world->solveStamp, stamp);
    EXPECT_EQ(recorder.postSolves, 1);
}

TEST(World, SolveStampsRunFromOneTo1023AndWrap) {
    auto world = MakeWorld(Vec2(0, 0), false);
    phBody* ball = AddCircle(world.get(), Vec2(0, 0), 0.5f);
    ball->linearVelocity = Vec2(0.1f, 0);
    std::vector<int> stamps;
    for (int i = 0; i < 1025; ++i) {
        world->Step(kDt, 1, 1);
        stamps.push_back(world->solveStamp);
        ASSERT_EQ(ball->Stamp(), world->solveStamp);
    }
    for (int i = 0; i < 1023; ++i) ASSERT_EQ(stamps[size_t(i)], i + 1);
    EXPECT_EQ(stamps[1023], 1);
    EXPECT_EQ(stamps[1024], 2);
}

// Two touching bodies fall asleep together; the game wakes one. The solve that follows must
// not take the other one as already placed even when its stamp is that of the solve in which
// it fell asleep (after a multiple of 1023 solves): it is woken and pushed.
TEST(World, ASleepingBodyNeverCountsAsPlacedByAnOldStamp) {
    auto world = MakeWorld(Vec2(0, 0));
    phBody* sleeper = AddCircle(world.get(), Vec2(0, 0), 0.5f);
    phBody* runner = AddCircle(world.get(), Vec2(-0.99f, 0), 0.5f);
    int16_t fellAsleepAt = 0;
    for (int i = 0; i < 100 && sleeper->IsAwake(); ++i) {
        world->Step(kDt, 10, 10);
        fellAsleepAt = world->solveStamp;
    }
    ASSERT_FALSE(sleeper->IsAwake());
    ASSERT_FALSE(runner->IsAwake());
    ASSERT_EQ(world->GetContactCount(), 1);
    ASSERT_TRUE(world->GetContactList()->IsTouching());
    EXPECT_EQ(sleeper->Stamp(), 0);

    runner->SetAwake(true);
    runner->linearVelocity = Vec2(5, 0);
    world->solveStamp = int16_t(fellAsleepAt - 1);   // the next solve carries the old stamp
    Vec2 before = sleeper->xf.position;
    world->Step(kDt, 10, 10);
    EXPECT_EQ(world->solveStamp, fellAsleepAt);
    EXPECT_TRUE(sleeper->IsAwake());
    EXPECT_GT(sleeper->xf.position.x, before.x);
    EXPECT_GT(sleeper->linearVelocity.x, 0.0f);
}

TEST(World, IslandsAndStaticBodies) {
    // A static body touched by two islands joins both: when the second one falls asleep the
    // ground is marked asleep with it, though the first island (seeded first) stays awake.
    auto world = MakeWorld(Vec2(0, -10));
    phBody* ground = AddGround(world.get());
    phBody* resting = AddBox(world.get(), Vec2(-5, 0.5f), 0.5f, 0.5f);
    phBody* restless = AddBox(world.get(), Vec2(5, 0.5f), 0.5f, 0.5f);
    restless->flags &= uint16_t(~phBody::kAutoSleep);
    bool sawGroundAsleep = false;
    for (int i = 0; i < 120 && !sawGroundAsleep; ++i) {
        world->Step(kDt, 10, 10);
        if (!resting->IsAwake()) sawGroundAsleep = !ground->IsAwake();
    }
    EXPECT_FALSE(resting->IsAwake());
    EXPECT_TRUE(restless->IsAwake());
    EXPECT_TRUE(sawGroundAsleep);
}

TEST(World, JointsToInactiveBodiesStayOutOfIslands) {
    auto world = MakeWorld(Vec2(0, 0), false);
    phBody* a = AddCircle(world.get(), Vec2(0, 0), 0.5f);
    phBody* b = AddCircle(world.get(), Vec2(5, 0), 0.5f);
    ph::JointDef def = JointBetween(a, b);
    JointSlot slot;
    RecordingJoint& joint = *slot.Make(&def);
    ASSERT_TRUE(world->AddJoint(&joint));
    b->SetActive(false);
    world->Step(kDt, 3, 3);
    EXPECT_EQ(joint.inits, 0);
    EXPECT_EQ(b->jointList, &joint.edgeB);   // deactivation keeps the joint
    b->SetActive(true);
    world->Step(kDt, 3, 3);
    EXPECT_EQ(joint.inits, 1);
    EXPECT_EQ(joint.velocityPasses, 3);
    world->DestroyJoint(&joint);
    EXPECT_EQ(world->GetJointCount(), 0);
    EXPECT_EQ(a->jointList, nullptr);
}

TEST(World, WalkEndSizesIslandsAndBodiesBeforeItAreRefused) {
    {
        // The ground first and marked: a pile of n − 1 boxes on it makes one island of n.
        AssertCounter asserts;
        auto world = MakeWorld(Vec2(0, -10));
        phBody* ground = AddGround(world.get());
        world->SetWalkEnd(ground);
        for (int i = 0; i < 5; ++i) AddBox(world.get(), Vec2(0, 0.5f + float(i)), 0.5f, 0.5f);
        for (int i = 0; i < 30; ++i) world->Step(kDt, 10, 10);
        EXPECT_EQ(asserts.Fired(), 0);
        EXPECT_EQ(world->walkEndCount, 0);
        // The top box still stands (each contact rests at the skins' width less the slop).
        EXPECT_NEAR(world->GetBodyList()->xf.position.y, 4.575f, 0.05f);
    }
    {
        // A body made before the marked one, reached through a contact, overflows the island:
        // the add is refused (it asserts) and nothing is written past the arrays.
        AssertCounter asserts;
        auto world = MakeWorld(Vec2(0, 0));
        phBody* early = AddCircle(world.get(), Vec2(0, 0), 0.5f);
        phBody* marked = AddCircle(world.get(), Vec2(0.9f, 0), 0.5f);
        world->SetWalkEnd(marked);
        phBody* late = AddCircle(world.get(), Vec2(0.45f, 0.8f), 0.5f);
        late->linearVelocity = Vec2(0, -1);
        for (int i = 0; i < 5; ++i) world->Step(kDt, 10, 10);
        EXPECT_GE(asserts.Fired(), AssertCounter::Expected(1));
        (void)early;
    }
}

// Static bodies made while a mark is set (the city's streamed walls) lie beyond it, out of
// every walk: bodies still rest on them and the islands still hold them, and one that starts to
// move comes back where the walks reach it.
TEST(World, StaticBodiesMadeAfterTheMarkLieBeyondItUntilTheyMove) {
    AssertCounter asserts;
    auto world = MakeWorld(Vec2(0, -10));
    ph::BodyDef first;
    phBody* mark = world->CreateBody(&first);
    world->SetWalkEnd(mark);
    phBody* ground = AddGround(world.get());
    for (int i = 0; i < 5; ++i) AddBox(world.get(), Vec2(0, 0.5f + float(i)), 0.5f, 0.5f);
    ph::BodyDef shelfDef = Def(ph::kStaticBody, Vec2(10, 5));
    phBody* shelf = world->CreateBody(&shelfDef);
    Attach(shelf, BoxShape(1.0f, 0.25f), 1.0f, 0.6f, 0.0f);

    auto walked = [&] {
        std::vector<phBody*> list;
        for (phBody* b = world->GetBodyList(); b && b != mark; b = b->GetNext()) list.push_back(b);
        return list;
    };
    ASSERT_EQ(walked().size(), 5u);
    for (phBody* b : walked()) EXPECT_EQ(b->GetType(), ph::kDynamicBody);
    std::vector<phBody*> beyond;
    for (phBody* b = mark->GetNext(); b; b = b->GetNext()) beyond.push_back(b);
    EXPECT_EQ(beyond, (std::vector<phBody*>{shelf, ground}));
    EXPECT_EQ(world->GetBodyCount(), 8);

    for (int i = 0; i < 30; ++i) world->Step(kDt, 10, 10);
    EXPECT_EQ(asserts.Fired(), 0);
    EXPECT_NEAR(walked().front()->xf.position.y, 4.575f, 0.05f);

    shelf->SetType(ph::kDynamicBody);
    EXPECT_EQ(world->GetBodyList(), shelf);
    for (int i = 0; i < 30; ++i) world->Step(kDt, 10, 10);
    EXPECT_LT(shelf->GetPosition().y, 4.0f) << "it falls";
    // Stopped again, it stays where the walks pass over it.
    shelf->SetType(ph::kStaticBody);
    const float y = shelf->GetPosition().y;
    for (int i = 0; i < 10; ++i) world->Step(kDt, 10, 10);
    EXPECT_EQ(shelf->GetPosition().y, y);
    EXPECT_EQ(walked().size(), 6u);

    // Destroying bodies on both sides of the mark keeps the list whole.
    world->DestroyBody(ground);
    world->DestroyBody(shelf);
    EXPECT_EQ(walked().size(), 5u);
    EXPECT_EQ(mark->GetNext(), nullptr);
    EXPECT_EQ(world->GetBodyCount(), 6);
}

struct CollectQuery : ph::QueryCallback {
    std::vector<phFixture*> found;
    bool ReportFixture(phFixture* f) override {
        found.push_back(f);
        return true;
    }
};

struct CollectRay : ph::RayCastCallback {
    float value = -1.0f;
    std::vector<std::pair<phFixture*, float>> hits;
    float ReportFixture(phFixture* f, const Vec2&, const Vec2&, float fraction, const ph::RayCastInput&, int32_t) override {
        hits.push_back({f, fraction});
        return value < -0.5f ? value : fraction;
    }
};

TEST(World, BoxQueriesAndRayCasts) {
    auto world = MakeWorld(Vec2(0, 0));
    phBody* box = AddBox(world.get(), Vec2(0, 0), 1, 1);   // fat box (-1.11, 1.11), vertical (-0.1, 2.1)
    phFixture* f = box->GetFixtureList();
    const ph::AABB& fat = f->GetFatAABB(&world->GetTree());
    CollectQuery q;
    world->QueryAABB(&q, ph::AABB{Vec2(fat.upper.x, 0), Vec2(5, 1), 0, 1});   // touching its edge
    EXPECT_EQ(q.found.size(), 1u);
    q.found.clear();
    world->QueryAABB(&q, ph::AABB{Vec2(-5, -5), Vec2(5, 5), -3, fat.bottom - 0.01f});   // below it
    EXPECT_TRUE(q.found.empty());
    q.found.clear();
    world->QueryAABB(&q, ph::AABB{Vec2(-5, -5), Vec2(5, 5), fat.top, 9});   // touching its top
    EXPECT_EQ(q.found.size(), 1u);

    // A row of boxes on a line: a callback that always returns -1 visits every one, one that
    // clips gets only nearer ones afterwards.
    std::vector<phBody*> row;
    for (int i = 0; i < 8; ++i) row.push_back(AddBox(world.get(), Vec2(4.0f + 2.0f * float(i), 0), 0.5f, 0.5f));
    CollectRay all;
    world->RayCast(&all, Vec2(2, 0.1f), Vec2(30, 0.1f), 1.0f, 1.0f);
    EXPECT_EQ(all.hits.size(), 8u);
    CollectRay clipping;
    clipping.value = 0;
    world->RayCast(&clipping, Vec2(2, 0.1f), Vec2(30, 0.1f), 1.0f, 1.0f);
    ASSERT_FALSE(clipping.hits.empty());
    for (size_t i = 1; i < clipping.hits.size(); ++i) EXPECT_LT(clipping.hits[i].second, clipping.hits[i - 1].second);
    EXPECT_EQ(clipping.hits.back().first, row[0]->GetFixtureList());
    // A ray above the boxes' vertical range finds none of them.
    CollectRay above;
    world->RayCast(&above, Vec2(2, 0.1f), Vec2(30, 0.1f), 2.5f, 3.0f);
    EXPECT_TRUE(above.hits.empty());
}

// Queries walk chain-shaped trees in full: a thousand wall edges in a line are all found.
TEST(World, QueriesOfLongWallChainsFindEveryWall) {
    auto world = MakeWorld(Vec2(0, 0));
    phBody* walls = nullptr;
    for (int i = 0; i < 1000; ++i) walls = AddWall(world.get(), Vec2(float(i), 0), Vec2(float(i) + 0.9f, 0), 0.5f, 0.0f, walls);
    CollectQuery q;
    world->QueryAABB(&q, ph::AABB{Vec2(-1, -1), Vec2(1001, 1), 0, 1});
    EXPECT_EQ(q.found.size(), 1000u);
    CollectRay r;
    world->RayCast(&r, Vec2(-1, 0.05f), Vec2(1001, 0.05f), 1, 1);
    EXPECT_TRUE(r.hits.empty());   // parallel to every wall
    CollectRay across;
    for (int i = 0; i < 1000; i += 97) {
        across.hits.clear();
        world->RayCast(&across, Vec2(float(i) + 0.5f, 1), Vec2(float(i) + 0.5f, -1), 1, 1);
        EXPECT_EQ(across.hits.size(), 1u) << i;
    }
}

struct MeddlingListener : ph::ContactListenerBase {
    phWorld* world = nullptr;
    phBody* victim = nullptr;
    int calls = 0;
    phBody* made = reinterpret_cast<phBody*>(1);
    void Add(Contact*) override {
        ++calls;
        ph::BodyDef def;
        made = world->CreateBody(&def);
        world->DestroyBody(victim);
        ph::JointDef jd = JointBetween(victim, victim);
        EXPECT_EQ(world->CreateJoint(&jd), nullptr);
    }
};

TEST(World, ListenersCannotCreateOrDestroyBodiesInsideAStep) {
    auto world = MakeWorld(Vec2(0, -10));
    MeddlingListener listener;
    listener.world = world.get();
    world->SetContactListener(&listener);
    AddGround(world.get());
    listener.victim = AddBox(world.get(), Vec2(0, 0.49f), 0.5f, 0.5f);
    int bodies = world->GetBodyCount();
    world->Step(kDt, 10, 10);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.made, nullptr);
    EXPECT_EQ(world->GetBodyCount(), bodies);
    EXPECT_FALSE(world->IsLocked());
}

// --- island ----------------------------------------------------------------------------------

TEST(Island, SpeedLimitsAndDamping) {
    auto world = MakeWorld(Vec2(0, 0), false);
    phBody* fast = AddCircle(world.get(), Vec2(0, 0), 0.5f);
    fast->linearVelocity = Vec2(90, 0);
    phBody* spin = AddCircle(world.get(), Vec2(0, 10), 0.5f);
    spin->angularVelocity = 60.0f;   // 2 rad a step
    phBody* damped = AddCircle(world.get(), Vec2(0, 20), 0.5f);
    damped->linearVelocity = Vec2(3, 4);
    damped->angularVelocity = 2;
    damped->linearDamping = 31.0f;   // dt × damping > 1
    damped->angularDamping = 40.0f;
    phBody* free = AddCircle(world.get(), Vec2(0, 30), 0.5f);
    free->linearVelocity = Vec2(3, 4);
    world->Step(1.0f / 30.0f, 10, 10);
    EXPECT_FLOAT_EQ(fast->linearVelocity.x, 60.0f);
    EXPECT_FLOAT_EQ(fast->sweep.c.x, 2.0f);
    EXPECT_FLOAT_EQ(spin->angularVelocity, 1.5707964f * 30.0f);
    EXPECT_EQ(damped->linearVelocity, Vec2(0, 0));
    EXPECT_EQ(damped->angularVelocity, 0.0f);
    EXPECT_EQ(free->linearVelocity, Vec2(3, 4));
}

TEST(Island, SleepComesToWholeIslandsAtRest) {
    // A box carrying another: one island (the ground, being static, carries none).
    auto world = MakeWorld(Vec2(0, -10));
    AddGround(world.get());
    phBody* lower = AddBox(world.get(), Vec2(0, 0.5f), 0.5f, 0.5f);
    phBody* upper = AddBox(world.get(), Vec2(0, 1.5f), 0.5f, 0.5f);
    upper->flags &= uint16_t(~phBody::kAutoSleep);
    for (int i = 0; i < 120; ++i) world->Step(kDt, 10, 10);
    EXPECT_TRUE(lower->IsAwake());   // kept awake by the box it carries
    EXPECT_TRUE(upper->IsAwake());
    upper->flags |= phBody::kAutoSleep;
    upper->force = Vec2(0, -3);   // a force left over: cleared on sleeping
    int steps = 0;
    while (lower->IsAwake() && steps < 120) {
        upper->force = Vec2(0, -3);
        world->flags &= ~phWorld::kClearForces;
        world->Step(kDt, 10, 10);
        ++steps;
    }
    EXPECT_FALSE(lower->IsAwake());
    EXPECT_FALSE(upper->IsAwake());
    EXPECT_NEAR(float(steps) * kDt, 0.5f, 2.5f * kDt);
    EXPECT_EQ(upper->force, Vec2(0, 0));
    EXPECT_EQ(upper->linearVelocity, Vec2(0, 0));
    EXPECT_EQ(upper->sleepTime, 0.0f);
}

TEST(Island, PositionPassesStopEarlyOnlyWhenJointsAgree) {
    for (bool okay : {true, false}) {
        auto world = MakeWorld(Vec2(0, 0), false);
        phBody* a = AddCircle(world.get(), Vec2(0, 0), 0.5f);
        phBody* b = AddCircle(world.get(), Vec2(3, 0), 0.5f);
        ph::JointDef def = JointBetween(a, b);
        JointSlot slot;
        RecordingJoint& joint = *slot.Make(&def);
        joint.positionOkay = okay;
        world->AddJoint(&joint);
        world->Step(kDt, 4, 7);
        EXPECT_EQ(joint.positionPasses, okay ? 1 : 7);
        EXPECT_EQ(joint.velocityPasses, 4);
        world->DestroyJoint(&joint);
    }
}

TEST(Island, WithoutAListenerThereIsNoReport) {
    auto world = MakeWorld(Vec2(0, -10));
    world->SetContactListener(nullptr);
    AddGround(world.get());
    phBody* box = AddBox(world.get(), Vec2(0, 0.49f), 0.5f, 0.5f);
    for (int i = 0; i < 10; ++i) world->Step(kDt, 10, 10);
    EXPECT_NEAR(box->xf.position.y, 0.5f, 0.02f);
}

TEST(World, DestroyingAJointWakesBothBodiesAndRefiltersTheirContacts) {
    auto world = MakeWorld(Vec2(0, 0));
    phBody* a = AddCircle(world.get(), Vec2(0, 0), 0.5f);
    phBody* b = AddCircle(world.get(), Vec2(0.9f, 0), 0.5f);
    world->Step(kDt, 10, 10);
    ASSERT_EQ(world->GetContactCount(), 1);
    ph::JointDef def = JointBetween(a, b);
    JointSlot slot;
    RecordingJoint& joint = *slot.Make(&def);
    world->AddJoint(&joint);   // not colliding while joined: the contact goes at the next step
    world->Step(kDt, 10, 10);
    EXPECT_EQ(world->GetContactCount(), 0);
    // While joined, a new pair of the two is refused.
    world->GetBroadPhase().TouchProxy(a->GetFixtureList()->proxyId);
    world->Step(kDt, 10, 10);
    EXPECT_EQ(world->GetContactCount(), 0);
    a->SetAwake(false);
    b->SetAwake(false);
    world->DestroyJoint(&joint);
    EXPECT_TRUE(a->IsAwake());
    EXPECT_TRUE(b->IsAwake());
    world->GetBroadPhase().TouchProxy(a->GetFixtureList()->proxyId);
    world->Step(kDt, 10, 10);
    EXPECT_EQ(world->GetContactCount(), 1);
}

} // namespace

namespace {

// What the console printed while it lived.
struct ConsoleCapture {
    ConsoleCapture() : wasOn(kzf::IsConsoleOutputOn()) {
        text().clear();
        kzf::SetConsoleOutput(true);
        previous = kzf::SetConsoleWriter([](const char* chunk) { text() += chunk; });
    }
    ~ConsoleCapture() {
        kzf::SetConsoleWriter(previous);
        kzf::SetConsoleOutput(wasOn);
    }
    static std::string& text() {
        static std::string t;
        return t;
    }
    bool wasOn;
    kzf::ConsoleWriter previous = nullptr;
};

bool Finite(const phBody* b) {
    const float values[] = {b->xf.position.x, b->xf.position.y, b->xf.z, b->sweep.c.x, b->sweep.c.y, b->sweep.a,
                            b->linearVelocity.x, b->linearVelocity.y, b->angularVelocity};
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

} // namespace

// One body gone wrong (an infinite velocity or force, a position or angle that is no number,
// however it got there) stays that body's: it is frozen where it entered, and every other body
// of the world, near or far, stays finite (before, a non-finite box paired with everything and
// NaN passed the overlap tests as touching).
TEST(World, ANonFiniteBodyIsFrozenAndTheRestOfTheWorldStaysFinite) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        void (*spoil)(phBody*);
        bool keepsItsPlace;   // a spoilt velocity only: the body stays in the world where it was
    };
    static float s_inf = inf, s_nan = nan;
    const Case cases[] = {
        {"an infinite velocity", [](phBody* b) { b->linearVelocity = Vec2(s_inf, 0); }, true},
        {"a NaN angular velocity", [](phBody* b) { b->angularVelocity = s_nan; }, true},
        {"an infinite force", [](phBody* b) { b->force = Vec2(0, -s_inf); }, true},
        {"a NaN position set", [](phBody* b) { b->SetTransform(Vec2(s_nan, 3), 0); }, true},
        {"a NaN height set", [](phBody* b) { b->SetHeight(s_nan, Vec3(0, 0, 1)); }, true},
        {"a NaN position written", [](phBody* b) { b->xf.position.x = b->sweep.c.x = b->sweep.c0.x = s_nan; }, false},
        {"an infinite angle written", [](phBody* b) { b->sweep.a = b->sweep.a0 = s_inf; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto world = MakeWorld(Vec2(0, -10), false);
        AddGround(world.get());
        std::vector<phBody*> boxes = AddPyramid(world.get(), 20);
        phBody* far = AddBox(world.get(), Vec2(1000, 500), 0.5f, 0.5f);
        boxes.push_back(far);
        for (int i = 0; i < 10; ++i) world->Step(kDt, 10, 10);
        phBody* spoilt = boxes[100];
        const Vec2 before = spoilt->GetPosition();
        ConsoleCapture log;
        c.spoil(spoilt);
        for (int i = 0; i < 120; ++i) world->Step(kDt, 10, 10);
        for (size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i] != spoilt) {
                ASSERT_TRUE(Finite(boxes[i])) << "box " << i;
            }
        EXPECT_TRUE(!spoilt->IsActive() || Finite(spoilt));
        if (c.keepsItsPlace) {
            EXPECT_TRUE(Finite(spoilt));
            EXPECT_TRUE(spoilt->IsActive());
            EXPECT_LT(std::fabs(spoilt->GetPosition().x - before.x), 2.0f);
        } else {
            EXPECT_FALSE(spoilt->IsActive()) << "frozen out of the world";
        }
        EXPECT_NE(ConsoleCapture::text().find("not finite"), std::string::npos) << ConsoleCapture::text();
        // The rest of the pyramid still stands.
        EXPECT_GT(boxes[boxes.size() - 2]->GetPosition().y, 15.0f);
    }
}
