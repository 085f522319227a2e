#include "PhysicsTestKit.h"
#include "physics/Contact.h"
#include "physics/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using ph::BodyDef;
using ph::FixtureDef;
using ph::HeightRange;
using ph::phBody;
using ph::phCircleShape;
using ph::phFixture;
using ph::phPolygonShape;
using ph::phWorld;
using ph::Vec2;
using ph::Vec3;

std::unique_ptr<phWorld> MakeWorld() {
    return std::make_unique<phWorld>(Vec2(0.0f, 0.0f), true);
}

phBody* MakeBody(phWorld* world, ph::BodyType type, Vec2 position = Vec2(0, 0), float angle = 0.0f) {
    BodyDef def;
    def.type = type;
    def.position = position;
    def.angle = angle;
    return world->CreateBody(&def);
}

phPolygonShape BoxShape(float hx, float hy, Vec2 center = Vec2(0, 0)) {
    const Vec2 v[4] = {center + Vec2(-hx, -hy), center + Vec2(hx, -hy), center + Vec2(hx, hy), center + Vec2(-hx, hy)};
    phPolygonShape box;
    box.Set(v, 4);
    return box;
}

phFixture* AddFixture(phBody* body, const ph::Shape& shape, float density) {
    FixtureDef def;
    def.shape = &shape;
    def.density = density;
    return body->CreateFixture(&def);
}

TEST(Body, MassComesFromDensitiesAndDefaultsToOne) {
    auto world = MakeWorld();
    phPolygonShape box = BoxShape(1, 0.5f, Vec2(2, 0));
    phCircleShape circle;
    circle.radius = 0.5f;

    phBody* empty = MakeBody(world.get(), ph::kDynamicBody);
    phBody* weightless = MakeBody(world.get(), ph::kDynamicBody);
    AddFixture(weightless, box, 0.0f);
    AddFixture(weightless, circle, 0.0f);
    weightless->ResetMassData();
    for (phBody* b : {empty, weightless}) {
        EXPECT_EQ(b->mass, 1.0f);
        EXPECT_EQ(b->invMass, 1.0f);
        EXPECT_EQ(b->I, 0.0f);
        EXPECT_EQ(b->invI, 0.0f);
    }

    // A spinning body gains an offset box: its centre moves and the velocity of the new
    // centre is that of the old frame's point there.
    phBody* body = MakeBody(world.get(), ph::kDynamicBody, Vec2(1, 1));
    body->angularVelocity = 2.0f;
    AddFixture(body, box, 3.0f);
    float m = 3.0f * 2.0f * 1.0f;
    EXPECT_FLOAT_EQ(body->mass, m);
    EXPECT_FLOAT_EQ(body->sweep.localCenter.x, 2.0f);
    EXPECT_FLOAT_EQ(body->sweep.c.x, 3.0f);
    EXPECT_NEAR(body->I, m * (1.0f + 0.25f) / 3.0f, 1e-5f);   // about the centre
    EXPECT_FLOAT_EQ(body->linearVelocity.x, 0.0f);
    EXPECT_FLOAT_EQ(body->linearVelocity.y, 4.0f);

    // Static and kinematic bodies have no mass whatever their fixtures.
    phBody* wall = MakeBody(world.get(), ph::kStaticBody);
    AddFixture(wall, box, 5.0f);
    EXPECT_EQ(wall->mass, 0.0f);
    EXPECT_EQ(wall->invI, 0.0f);
    body->SetType(ph::kKinematicBody);
    EXPECT_EQ(body->mass, 0.0f);
    EXPECT_EQ(body->invMass, 0.0f);

    // Given mass data: a non-positive mass becomes 1; fixed rotation keeps no inertia.
    phBody* given = MakeBody(world.get(), ph::kDynamicBody);
    ph::MassData md{-2.0f, Vec2(0, 0), 5.0f};
    given->SetMassData(&md);
    EXPECT_EQ(given->mass, 1.0f);
    EXPECT_FLOAT_EQ(given->invI, 0.2f);
    given->flags |= phBody::kFixedRotation;
    md = {4.0f, Vec2(1, 0), 9.0f};
    given->SetMassData(&md);
    EXPECT_EQ(given->mass, 4.0f);
    EXPECT_EQ(given->invI, 0.0f);
    EXPECT_FLOAT_EQ(given->sweep.c.x, 1.0f);
}

TEST(Body, FixturesOfInactiveBodiesHaveNoProxy) {
    auto world = MakeWorld();
    BodyDef def;
    def.type = ph::kDynamicBody;
    def.active = false;
    phBody* body = world->CreateBody(&def);
    phPolygonShape box = BoxShape(1, 1);
    phFixture* f = AddFixture(body, box, 1.0f);
    EXPECT_EQ(f->proxyId, ph::kNullNode);
    const ph::AABB& fat = f->GetFatAABB(&world->GetTree());
    EXPECT_EQ(fat.lower, Vec2(0, 0));
    EXPECT_EQ(fat.upper, Vec2(0, 0));
    EXPECT_EQ(fat.bottom, 0.0f);
    EXPECT_EQ(fat.top, 0.0f);
    EXPECT_EQ(world->GetBroadPhase().GetProxyCount(), 0);

    // Activation gives every fixture a proxy; deactivation takes them all away again.
    AddFixture(body, box, 1.0f);
    body->SetActive(true);
    EXPECT_EQ(world->GetBroadPhase().GetProxyCount(), 2);
    for (phFixture* g = body->fixtureList; g; g = g->next) EXPECT_NE(g->proxyId, ph::kNullNode);
    body->SetActive(false);
    EXPECT_EQ(world->GetBroadPhase().GetProxyCount(), 0);
    for (phFixture* g = body->fixtureList; g; g = g->next) EXPECT_EQ(g->proxyId, ph::kNullNode);
}

TEST(Body, SetHeightGivesFixturesAndProxiesTheirVerticalRange) {
    auto world = MakeWorld();
    phBody* body = MakeBody(world.get(), ph::kDynamicBody);
    phPolygonShape wall;
    const Vec2 ends[2] = {Vec2(0, 0), Vec2(1, 0)};
    const float heights[4] = {2, 3, 0, 1};
    wall.Set(ends, 2, heights);
    phFixture* f = AddFixture(body, wall, 0.0f);
    ph::BroadPhase& bp = world->GetBroadPhase();
    ph::ContactManager& cm = world->contactManager;
    cm.FindNewContacts();

    body->SetHeight(10.0f, Vec3(0, 0, 1));
    EXPECT_FLOAT_EQ(f->aabb.bottom, 10.0f);
    EXPECT_FLOAT_EQ(f->aabb.top, 13.0f);
    EXPECT_FLOAT_EQ(f->GetFatAABB(&world->GetTree()).bottom, 9.9f);
    EXPECT_FLOAT_EQ(f->GetFatAABB(&world->GetTree()).top, 13.1f);
    EXPECT_EQ(bp.GetMoveCount(), 1);
    cm.FindNewContacts();

    // A range inside the proxy's changes only the fixture.
    body->SetHeight(10.05f, Vec3(0, 0, 1));
    EXPECT_FLOAT_EQ(f->aabb.bottom, 10.05f);
    EXPECT_FLOAT_EQ(f->GetFatAABB(&world->GetTree()).bottom, 9.9f);
    EXPECT_EQ(bp.GetMoveCount(), 0);

    // Circles and capsules by their own rules.
    phCircleShape circle;
    circle.radius = 0.3f;
    circle.bottom = 0.5f;
    circle.top = 1.85f;
    ph::CapsuleShape capsule;
    capsule.radius = 0.25f;
    capsule.p1 = Vec2(0, -0.5f);
    capsule.p2 = Vec2(0, 0.5f);
    phFixture* fc = AddFixture(body, circle, 0.0f);
    phFixture* fk = AddFixture(body, capsule, 0.0f);
    body->SetHeight(-2.0f, Vec3(0, 0, 1));
    EXPECT_FLOAT_EQ(fc->aabb.bottom, -1.5f);
    EXPECT_FLOAT_EQ(fc->aabb.top, -0.15f);
    EXPECT_FLOAT_EQ(fk->aabb.bottom, -3.25f);
    EXPECT_FLOAT_EQ(fk->aabb.top, -0.75f);
}

// The plane through the point h along the up axis from the body's origin, perpendicular to
// the axis, evaluated in double precision at p.
double PlaneHeight(Vec2 origin, double z, Vec3 up, double h, Vec2 p) {
    double qx = origin.x + h * up.x, qy = origin.y + h * up.y, qz = z + h * up.z;
    return qz - (up.x * (p.x - qx) + up.y * (p.y - qy)) / up.z;
}

TEST(Body, HeightRangesAtPointsFollowTheUpAxis) {
    auto world = MakeWorld();
    BodyDef def;
    def.type = ph::kDynamicBody;
    def.position = Vec2(3, -1);
    def.lower = 0.0f;
    def.upper = 2.0f;
    phBody* body = world->CreateBody(&def);
    phCircleShape circle;
    circle.radius = 0.4f;
    AddFixture(body, circle, 1.0f);

    // Upright: (z, z + 2) everywhere, from creation on.
    HeightRange r;
    for (Vec2 p : {Vec2(3, -1), Vec2(-50, 20), Vec2(3.3f, -0.8f)}) {
        phBody::GetHeightRangeAt(&r, body, &circle, p);
        EXPECT_EQ(r.bottom, 0.0f);
        EXPECT_EQ(r.top, 2.0f);
    }
    body->SetHeight(4.5f, Vec3(0, 0, 1));
    phBody::GetHeightRangeAt(&r, body, &circle, Vec2(7, 7));
    EXPECT_EQ(r.bottom, 4.5f);
    EXPECT_EQ(r.top, 6.5f);

    // Tilted axes: the tilted plane's height.
    phtest::Random random(112);
    for (int i = 0; i < 200; ++i) {
        Vec3 up(random.Float(-0.5f, 0.5f), random.Float(-0.5f, 0.5f), random.Float(0.5f, 1.0f));
        float z = random.Float(-5, 5);
        body->SetHeight(z, up);
        Vec2 p(random.Float(-2, 8), random.Float(-6, 4));
        phBody::GetHeightRangeAt(&r, body, &circle, p);
        ASSERT_NEAR(r.bottom, PlaneHeight(body->xf.position, z, up, 0.0, p), 1e-4) << i;
        ASSERT_NEAR(r.top, PlaneHeight(body->xf.position, z, up, 2.0, p), 1e-4) << i;
    }
    // No vertical component: far above everything.
    body->SetHeight(1.0f, Vec3(1, 0, 0));
    phBody::GetHeightRangeAt(&r, body, &circle, Vec2(3, -1));
    EXPECT_EQ(r.bottom, 9999999.0f);
    EXPECT_EQ(r.top, 9999999.0f);

    // A polygon whose first vertex spans less than 0.3 uses its own heights, otherwise the
    // body's offsets.
    body->SetHeight(1.0f, Vec3(0, 0, 1));
    phPolygonShape flat, tall;
    const Vec2 v[3] = {Vec2(0, 0), Vec2(1, 0), Vec2(0, 1)};
    const float flatHeights[6] = {0.7f, 9, 9, 0.5f, 0, 0};
    const float tallHeights[6] = {0.8f, 9, 9, 0.5f, 0, 0};
    flat.Set(v, 3, flatHeights);
    tall.Set(v, 3, tallHeights);
    phBody::GetHeightRangeAt(&r, body, &flat, Vec2(5, 5));
    EXPECT_FLOAT_EQ(r.bottom, 1.5f);
    EXPECT_FLOAT_EQ(r.top, 1.7f);
    phBody::GetHeightRangeAt(&r, body, &tall, Vec2(5, 5));
    EXPECT_FLOAT_EQ(r.bottom, 1.0f);
    EXPECT_FLOAT_EQ(r.top, 3.0f);

    // A static body asks its shape.
    phBody* ground = MakeBody(world.get(), ph::kStaticBody);
    phPolygonShape wall;
    const Vec2 ends[2] = {Vec2(0, 0), Vec2(4, 0)};
    const float wallHeights[4] = {3, 5, 0, 1};
    wall.Set(ends, 2, wallHeights);
    phBody::GetHeightRangeAt(&r, ground, &wall, Vec2(1, 0.5f));
    EXPECT_FLOAT_EQ(r.bottom, 0.25f);
    EXPECT_FLOAT_EQ(r.top, 3.5f);
}

TEST(Body, ChangesAreRefusedWhileTheWorldIsLocked) {
    auto world = MakeWorld();
    phBody* body = MakeBody(world.get(), ph::kDynamicBody, Vec2(1, 2), 0.5f);
    phPolygonShape box = BoxShape(1, 1);
    AddFixture(body, box, 1.0f);
    int32_t bodies = world->GetBodyCount();

    world->flags |= phWorld::kLocked;
    EXPECT_EQ(AddFixture(body, box, 1.0f), nullptr);
    body->SetTransform(Vec2(9, 9), 1.0f);
    ph::MassData md{7.0f, Vec2(0, 0), 1.0f};
    body->SetMassData(&md);
    BodyDef def;
    EXPECT_EQ(world->CreateBody(&def), nullptr);
    world->DestroyBody(body);
    world->flags &= ~phWorld::kLocked;
    EXPECT_EQ(world->lockedRefusals, 5) << "each refusal is counted";

    EXPECT_EQ(body->fixtureCount, 1);
    EXPECT_EQ(body->xf.position, Vec2(1, 2));
    EXPECT_EQ(body->sweep.a, 0.5f);
    EXPECT_FLOAT_EQ(body->mass, 4.0f);
    EXPECT_EQ(world->GetBodyCount(), bodies);

    // Unlocked, the same calls act.
    body->SetTransform(Vec2(9, 9), 0.0f);
    EXPECT_EQ(body->xf.position, Vec2(9, 9));
    EXPECT_EQ(body->sweep.a, 0.0f);
    EXPECT_FLOAT_EQ(body->GetFixtureList()->GetFatAABB(&world->GetTree()).lower.x, 9.0f - 1.0f - 0.01f - 0.1f);
    EXPECT_EQ(world->lockedRefusals, 5);
}

struct RecordingDestruction : ph::DestructionListener {
    std::vector<phFixture*> fixtures;
    void JointDestroyed(ph::Joint*) override {}
    void FixtureDestroyed(phFixture* f) override {
        EXPECT_NE(f->proxyId, ph::kNullNode);   // told before the proxy goes
        fixtures.push_back(f);
    }
};

TEST(World, DestroyBodyTellsTheListenerAndFreesEverything) {
    auto world = MakeWorld();
    RecordingDestruction listener;
    world->SetDestructionListener(&listener);
    phBody* a = MakeBody(world.get(), ph::kDynamicBody);
    phBody* b = MakeBody(world.get(), ph::kStaticBody);
    phBody* c = MakeBody(world.get(), ph::kDynamicBody);
    phPolygonShape box = BoxShape(1, 1);
    phCircleShape circle;
    circle.radius = 1;
    std::vector<phFixture*> made{AddFixture(b, box, 0), AddFixture(b, circle, 0)};
    EXPECT_EQ(world->GetBodyList(), c);

    world->DestroyBody(b);
    EXPECT_EQ(listener.fixtures.size(), 2u);
    EXPECT_EQ(world->GetBroadPhase().GetProxyCount(), 0);
    EXPECT_EQ(world->GetBodyCount(), 2);
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->prev, c);
    world->DestroyBody(c);
    EXPECT_EQ(world->GetBodyList(), a);
    EXPECT_EQ(a->prev, nullptr);

    // Blocks go back to their classes: the next fixture and body reuse them.
    phBody* d = MakeBody(world.get(), ph::kDynamicBody);
    EXPECT_EQ(d, c);
}

// The position corrections turn bodies on from the rotation last worked out in full: the
// result matches the full sine and cosine to a float's rounding, near the reference or far
// from it, for large angles, and however many corrections follow each other.
TEST(Body, TransformsNearTheLastFullUpdateMatchTheFullOne) {
    auto world = MakeWorld();
    phBody* body = MakeBody(world.get(), ph::kDynamicBody);
    phPolygonShape box = BoxShape(0.5f, 0.25f, Vec2(0.75f, -0.5f));   // the centre of mass off the origin
    AddFixture(body, box, 1.0f);
    const auto expectFull = [&](const char* what, float start, float angle) {
        const ph::Mat22 full(angle);
        const Vec2 position = body->sweep.c - ph::Mul(full, body->sweep.localCenter);
        EXPECT_NEAR(body->xf.R.col1.x, full.col1.x, 2e-7f) << what << " " << start << " → " << angle;
        EXPECT_NEAR(body->xf.R.col1.y, full.col1.y, 2e-7f) << what << " " << start << " → " << angle;
        EXPECT_EQ(body->xf.R.col2.x, -body->xf.R.col1.y) << what;
        EXPECT_EQ(body->xf.R.col2.y, body->xf.R.col1.x) << what;
        EXPECT_NEAR(body->xf.position.x, position.x, 4e-6f * (1.0f + std::abs(position.x))) << what << " " << angle;
        EXPECT_NEAR(body->xf.position.y, position.y, 4e-6f * (1.0f + std::abs(position.y))) << what << " " << angle;
    };
    const float starts[] = {0.0f, 0.7f, -2.5f, 3.14159f, 1000.25f};
    const float turns[] = {0.0f, 1e-6f, -3e-4f, 0.01f, -0.1f, 0.125f, -0.125f, 0.13f, 0.5f, -3.0f};
    for (float start : starts) {
        for (float turn : turns) {
            body->sweep.a = start;
            body->SynchronizeTransform();
            body->sweep.c += Vec2(0.01f, -0.02f);
            body->sweep.a = start + turn;
            body->SynchronizeTransformNear();
            expectFull("one turn", start, body->sweep.a);
        }
        // Many small corrections in a row: each is taken from the same full update, so the
        // error does not add up.
        body->sweep.a = start;
        body->SynchronizeTransform();
        for (int i = 0; i < 120; ++i) {
            body->sweep.a += i % 3 ? 0.001f : -0.0005f;
            body->SynchronizeTransformNear();
            expectFull("corrections", start, body->sweep.a);
        }
        // Beyond the band the full update is made, and later corrections start from it.
        body->sweep.a += 0.4f;
        body->SynchronizeTransformNear();
        expectFull("beyond", start, body->sweep.a);
        body->sweep.a -= 0.05f;
        body->SynchronizeTransformNear();
        expectFull("after", start, body->sweep.a);
    }
    // A teleport sets the reference too.
    body->SetTransform(Vec2(3, 4), 2.0f);
    body->sweep.a = 2.02f;
    body->SynchronizeTransformNear();
    expectFull("teleported", 2.0f, 2.02f);
}

// Each value the finite checks cover, made infinite or NaN on its own, fails its check and only
// its check; the fields beside them (the rotation's second column, the up axis, the centre of
// mass, the last full turn) decide nothing.
TEST(Body, EveryPlacementAndMotionValueDecidesItsFiniteCheck) {
    auto world = MakeWorld();
    phBody* b = MakeBody(world.get(), ph::kDynamicBody, Vec2(1.5f, -2.0f), 0.3f);
    b->linearVelocity = Vec2(0.5f, 4.0f);
    b->angularVelocity = -1.0f;
    b->force = Vec2(3.0f, 0.0f);
    b->torque = 2.0f;
    ASSERT_TRUE(b->HasFinitePlacement());
    ASSERT_TRUE(b->HasFiniteMotion());
    struct Value {
        const char* name;
        float* at;
        bool placement;
    };
    const Value values[] = {
        {"position.x", &b->xf.position.x, true}, {"position.y", &b->xf.position.y, true},
        {"z", &b->xf.z, true},                   {"R.col1.x", &b->xf.R.col1.x, true},
        {"R.col1.y", &b->xf.R.col1.y, true},     {"c0.x", &b->sweep.c0.x, true},
        {"c0.y", &b->sweep.c0.y, true},          {"c.x", &b->sweep.c.x, true},
        {"c.y", &b->sweep.c.y, true},            {"a0", &b->sweep.a0, true},
        {"a", &b->sweep.a, true},                {"v.x", &b->linearVelocity.x, false},
        {"v.y", &b->linearVelocity.y, false},    {"w", &b->angularVelocity, false},
        {"force.x", &b->force.x, false},         {"force.y", &b->force.y, false},
        {"torque", &b->torque, false},
    };
    for (const Value& v : values)
        for (float bad : {INFINITY, -INFINITY, NAN}) {
            SCOPED_TRACE(v.name);
            const float kept = *v.at;
            *v.at = bad;
            EXPECT_EQ(b->HasFinitePlacement(), !v.placement);
            EXPECT_EQ(b->HasFiniteMotion(), v.placement);
            *v.at = kept;
        }
    float* beside[] = {&b->xf.R.col2.x, &b->xf.R.col2.y, &b->xf.up.x, &b->sweep.localCenter.x, &b->turnAngle,
                       &b->turnSin};
    for (float* at : beside) {
        const float kept = *at;
        *at = NAN;
        EXPECT_TRUE(b->HasFinitePlacement());
        EXPECT_TRUE(b->HasFiniteMotion());
        *at = kept;
    }
}

TEST(Body, OnlyPairsWithADynamicBodyCollide) {
    auto world = MakeWorld();
    phBody* s = MakeBody(world.get(), ph::kStaticBody);
    phBody* k = MakeBody(world.get(), ph::kKinematicBody);
    phBody* d = MakeBody(world.get(), ph::kDynamicBody);
    EXPECT_FALSE(s->ShouldCollide(k));
    EXPECT_FALSE(k->ShouldCollide(s));
    EXPECT_TRUE(d->ShouldCollide(s));
    EXPECT_TRUE(k->ShouldCollide(d));
}

// Two bodies' fixtures become a pair once their proxies overlap in the plane and vertically;
// a body that rises above another (its proxy's range written in place) pairs again when it
// comes down.
TEST(World, PairsFollowPlaneAndVerticalOverlap) {
    auto world = MakeWorld();
    phBody* a = MakeBody(world.get(), ph::kDynamicBody, Vec2(0, 0));
    phBody* b = MakeBody(world.get(), ph::kDynamicBody, Vec2(0.5f, 0));
    phCircleShape circle;
    circle.radius = 0.5f;
    circle.top = 2.0f;
    phFixture* fa = AddFixture(a, circle, 1);
    phFixture* fb = AddFixture(b, circle, 1);
    ph::ContactManager& cm = world->contactManager;
    cm.FindNewContacts();
    ASSERT_EQ(cm.contactCount, 1);
    EXPECT_TRUE((cm.contactList->fixtureA == fa && cm.contactList->fixtureB == fb) ||
                (cm.contactList->fixtureA == fb && cm.contactList->fixtureB == fa));
    // Found again: no second contact.
    world->GetBroadPhase().TouchProxy(fa->proxyId);
    cm.FindNewContacts();
    EXPECT_EQ(cm.contactCount, 1);

    // Risen above the other, the proxies part and the next update drops the contact; down
    // again, the pair is found anew.
    b->SetHeight(5.0f, Vec3(0, 0, 1));
    cm.Collide();
    EXPECT_EQ(cm.contactCount, 0);
    cm.FindNewContacts();
    EXPECT_EQ(cm.contactCount, 0);
    b->SetHeight(1.5f, Vec3(0, 0, 1));
    cm.FindNewContacts();
    EXPECT_EQ(cm.contactCount, 1);
}

} // namespace
