#include "PhysicsTestKit.h"
#include "physics/Contact.h"
#include "physics/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ph::BodyDef;
using ph::Contact;
using ph::FixtureDef;
using ph::phBody;
using ph::phCircleShape;
using ph::phFixture;
using ph::phPolygonShape;
using ph::phWorld;
using ph::Vec2;
using ph::Vec3;

// Records the listener's calls as letters: A(dd), P(ersist), R(emove), S (pre-solve).
struct Recorder : ph::ContactListenerBase {
    std::string calls;
    void Add(Contact*) override { calls += 'A'; }
    void Persist(Contact*) override { calls += 'P'; }
    void Remove(Contact*) override { calls += 'R'; }
    void PreSolve(Contact*, const ph::Manifold*) override { calls += 'S'; }
};

struct Scene {
    std::unique_ptr<phWorld> world = std::make_unique<phWorld>(Vec2(0, 0), true);
    Recorder recorder;
    Scene() { world->SetContactListener(&recorder); }

    // Upright bodies standing from 0 to 2 above their z.
    phBody* Body(ph::BodyType type, Vec2 at, float angle = 0.0f) {
        BodyDef def;
        def.type = type;
        def.position = at;
        def.angle = angle;
        def.lower = 0.0f;
        def.upper = 2.0f;
        return world->CreateBody(&def);
    }
    phFixture* Add(phBody* body, const ph::Shape& shape, bool sensor = false) {
        FixtureDef def;
        def.shape = &shape;
        def.density = 1.0f;
        def.isSensor = sensor;
        return body->CreateFixture(&def);
    }
    // What a step does to contacts before solving: new pairs, then the update.
    void Update() {
        world->contactManager.FindNewContacts();
        world->contactManager.Collide();
    }
    Contact* Only() {
        EXPECT_EQ(world->GetContactCount(), 1);
        return world->GetContactList();
    }
};

phCircleShape Circle(float radius, float top = 2.0f) {
    phCircleShape c;
    c.radius = radius;
    c.top = top;
    return c;
}

phPolygonShape Box(float hx, float hy) {
    const Vec2 v[4] = {Vec2(-hx, -hy), Vec2(hx, -hy), Vec2(hx, hy), Vec2(-hx, hy)};
    const float h[8] = {2, 2, 2, 2, 0, 0, 0, 0};
    phPolygonShape box;
    box.Set(v, 4, h);
    return box;
}

phPolygonShape Wall(Vec2 a, Vec2 b) {
    const Vec2 v[2] = {a, b};
    const float h[4] = {3, 3, 0, 0};
    phPolygonShape wall;
    wall.Set(v, 2, h);
    return wall;
}

TEST(ContactUpdate, BodiesMustOverlapVerticallyByAtLeastThePartOfAStep) {
    Scene s;
    phCircleShape circle = Circle(0.5f);
    phBody* a = s.Body(ph::kDynamicBody, Vec2(0, 0));
    phBody* b = s.Body(ph::kDynamicBody, Vec2(0.8f, 0));
    s.Add(a, circle);
    s.Add(b, circle);
    s.Update();
    Contact* c = s.Only();
    EXPECT_TRUE(c->IsTouching());
    EXPECT_TRUE(c->IsEnabled());
    EXPECT_EQ(s.recorder.calls, "AS");

    // B at 1.8: its range (1.8, 3.8) overlaps A's (0, 2) by less than 0.3.
    b->SetHeight(1.8f, Vec3(0, 0, 1));
    s.Update();
    ASSERT_EQ(s.world->GetContactCount(), 1);
    EXPECT_FALSE(c->IsTouching());
    EXPECT_FALSE(c->IsEnabled());
    EXPECT_EQ(c->manifold.pointCount, 1);   // the points stay
    EXPECT_EQ(s.recorder.calls, "ASR");
    b->SetHeight(1.6f, Vec3(0, 0, 1));
    s.Update();
    EXPECT_TRUE(c->IsTouching());
    EXPECT_EQ(s.recorder.calls, "ASRAS");
}

// Two-vertex static polygons are one-sided walls; static polygons of more vertices (street
// props) are solid from every side.
TEST(ContactUpdate, StaticWallEdgesAreOneSidedAndStaticBoxesSolidAllRound) {
    phPolygonShape wall = Wall(Vec2(-3, 0), Vec2(3, 0));   // faces -y
    phPolygonShape prop = Box(1, 1);
    phPolygonShape crate = Box(0.5f, 0.5f);
    {
        Scene s;
        phBody* ground = s.Body(ph::kStaticBody, Vec2(0, 0));
        s.Add(ground, wall);
        // The crate overlaps the wall, its origin behind it.
        phBody* body = s.Body(ph::kDynamicBody, Vec2(0.2f, 0.3f));
        s.Add(body, crate);
        s.Update();
        Contact* c = s.Only();
        EXPECT_GT(c->manifold.pointCount, 0);
        EXPECT_FALSE(c->IsTouching());
        EXPECT_FALSE(c->IsEnabled());
        EXPECT_EQ(s.recorder.calls, "");
        // In front of it the same contact touches.
        body->SetTransform(Vec2(0.2f, -0.3f), 0.0f);
        s.Update();
        EXPECT_EQ(s.Only(), c);
        EXPECT_TRUE(c->IsTouching());
        EXPECT_EQ(s.recorder.calls, "AS");
    }
    {
        // A static box: the crate's origin lies behind its first edge (the bottom one, facing
        // -y) when it comes from above, and it touches all the same.
        Scene s;
        phBody* ground = s.Body(ph::kStaticBody, Vec2(0, 0));
        s.Add(ground, prop);
        phBody* body = s.Body(ph::kDynamicBody, Vec2(0.1f, 1.45f));
        s.Add(body, crate);
        s.Update();
        EXPECT_TRUE(s.Only()->IsTouching());
        body->SetTransform(Vec2(1.45f, 0.2f), 0.0f);
        s.Update();
        EXPECT_TRUE(s.Only()->IsTouching());
        EXPECT_EQ(s.recorder.calls, "ASPS");
    }
}

TEST(ContactUpdate, EventsOfTouchingSensorAndSleepingContacts) {
    {
        // Touching on: persist and pre-solve every update, never add again.
        Scene s;
        phCircleShape circle = Circle(0.5f);
        phBody* a = s.Body(ph::kDynamicBody, Vec2(0, 0));
        phBody* b = s.Body(ph::kDynamicBody, Vec2(0.9f, 0));
        s.Add(a, circle);
        s.Add(b, circle);
        for (int i = 0; i < 4; ++i) s.Update();
        EXPECT_EQ(s.recorder.calls, "ASPSPSPS");

        // Both asleep: the contact stays as it is and says nothing.
        Contact* c = s.Only();
        c->manifold.points[0].normalImpulse = 7.0f;
        a->SetAwake(false);
        b->SetAwake(false);
        b->SetTransform(Vec2(0.95f, 0), 0.0f);
        s.Update();
        EXPECT_EQ(s.recorder.calls, "ASPSPSPS");
        EXPECT_EQ(c->manifold.points[0].normalImpulse, 7.0f);
        EXPECT_TRUE(c->IsTouching());
    }
    {
        // A sensor: add, persist and remove, never pre-solve, and no manifold points.
        Scene s;
        phCircleShape circle = Circle(0.5f);
        phBody* a = s.Body(ph::kDynamicBody, Vec2(0, 0));
        phBody* b = s.Body(ph::kDynamicBody, Vec2(0.9f, 0));
        s.Add(a, circle, true);
        s.Add(b, circle);
        s.Update();
        s.Update();
        EXPECT_EQ(s.Only()->manifold.pointCount, 0);
        b->SetTransform(Vec2(1.05f, 0), 0.0f);   // proxies still overlap, shapes do not
        s.Update();
        EXPECT_EQ(s.recorder.calls, "APR");
        EXPECT_EQ(s.world->GetContactCount(), 1);
    }
}

TEST(ContactUpdate, ImpulsesFollowTheirPointIds) {
    Scene s;
    phPolygonShape ground = Box(5, 0.5f);
    phPolygonShape crate = Box(0.5f, 0.5f);
    phBody* floor = s.Body(ph::kStaticBody, Vec2(0, 0));
    s.Add(floor, ground);
    phBody* box = s.Body(ph::kDynamicBody, Vec2(0, 0.995f));
    s.Add(box, crate);
    s.Update();
    Contact* c = s.Only();
    ASSERT_EQ(c->manifold.pointCount, 2);
    for (int i = 0; i < 2; ++i) {
        c->manifold.points[i].normalImpulse = 1.5f + float(i);
        c->manifold.points[i].tangentImpulse = -0.5f - float(i);
    }
    uint32_t keys[2] = {c->manifold.points[0].id.Key(), c->manifold.points[1].id.Key()};
    box->SetTransform(Vec2(0.05f, 0.994f), 0.0f);
    s.Update();
    ASSERT_EQ(c->manifold.pointCount, 2);
    for (int i = 0; i < 2; ++i) {
        int old = c->manifold.points[i].id.Key() == keys[0] ? 0 : 1;
        ASSERT_EQ(c->manifold.points[i].id.Key(), keys[old]);
        EXPECT_EQ(c->manifold.points[i].normalImpulse, 1.5f + float(old));
        EXPECT_EQ(c->manifold.points[i].tangentImpulse, -0.5f - float(old));
    }
    // Turned onto a corner with another incident edge, the ids change and the impulses
    // start from 0.
    box->SetTransform(Vec2(0.0f, 1.15f), 1.2f);
    s.Update();
    ASSERT_GT(c->manifold.pointCount, 0);
    for (int i = 0; i < c->manifold.pointCount; ++i) {
        EXPECT_NE(c->manifold.points[i].id.Key(), keys[0]);
        EXPECT_NE(c->manifold.points[i].id.Key(), keys[1]);
        EXPECT_EQ(c->manifold.points[i].normalImpulse, 0.0f);
    }
}

TEST(ContactManager, FiltersDecideWhichContactsExistAndLive) {
    Scene s;
    phCircleShape circle = Circle(0.5f);
    phBody* a = s.Body(ph::kDynamicBody, Vec2(0, 0));
    phBody* b = s.Body(ph::kDynamicBody, Vec2(0.9f, 0));
    ph::FixtureDef def;
    def.shape = &circle;
    def.filter.groupIndex = -2;
    def.filter.maskBits = 0xFFFF;
    phFixture* fa = a->CreateFixture(&def);
    phFixture* fb = b->CreateFixture(&def);
    s.Update();
    EXPECT_EQ(s.world->GetContactCount(), 0);   // the same negative group, whatever the masks

    ph::Filter plain;
    fa->SetFilterData(plain);
    fb->SetFilterData(plain);
    s.world->GetBroadPhase().TouchProxy(fa->proxyId);
    s.Update();
    ASSERT_EQ(s.world->GetContactCount(), 1);
    EXPECT_EQ(s.recorder.calls, "AS");

    // An all-zero filter destroys the contact at the next update, with Remove.
    fb->SetFilterData(ph::Filter{0, 0, 0});
    EXPECT_NE(s.Only()->flags & Contact::kFilterFlag, 0u);
    s.world->contactManager.Collide();
    EXPECT_EQ(s.world->GetContactCount(), 0);
    EXPECT_EQ(s.recorder.calls, "ASR");
    EXPECT_EQ(a->contactList, nullptr);
    EXPECT_EQ(b->contactList, nullptr);

    // A positive shared group collides whatever the masks.
    ph::Filter friends{0x0002, 0x0001, 3};
    fa->SetFilterData(friends);
    fb->SetFilterData(friends);
    s.world->GetBroadPhase().TouchProxy(fa->proxyId);
    s.Update();
    EXPECT_EQ(s.world->GetContactCount(), 1);

    // A body turned static next to a static body loses its contact at the next update.
    phBody* wall = s.Body(ph::kStaticBody, Vec2(-0.9f, 0));
    s.Add(wall, circle);
    s.Update();
    EXPECT_EQ(s.world->GetContactCount(), 2);
    a->SetType(ph::kStaticBody);
    s.world->contactManager.Collide();
    EXPECT_EQ(s.world->GetContactCount(), 1);
}

TEST(ContactManager, DeactivatedAndDestroyedBodiesTakeTheirContactsAlong) {
    Scene s;
    phCircleShape circle = Circle(0.5f);
    phBody* a = s.Body(ph::kDynamicBody, Vec2(0, 0));
    phBody* b = s.Body(ph::kDynamicBody, Vec2(0.9f, 0));
    phBody* c = s.Body(ph::kDynamicBody, Vec2(-0.9f, 0));
    for (phBody* body : {a, b, c}) s.Add(body, circle);
    s.Update();
    ASSERT_EQ(s.world->GetContactCount(), 2);
    s.recorder.calls.clear();

    b->SetActive(false);
    EXPECT_EQ(s.world->GetContactCount(), 1);
    EXPECT_EQ(b->contactList, nullptr);
    EXPECT_EQ(s.recorder.calls, "R");
    s.world->DestroyBody(a);
    EXPECT_EQ(s.world->GetContactCount(), 0);
    EXPECT_EQ(c->contactList, nullptr);
    EXPECT_EQ(s.recorder.calls, "RR");
    b->SetActive(true);
    s.Update();
    EXPECT_EQ(s.world->GetContactCount(), 0);   // b and c are apart
}

} // namespace
