/*
 * Runs the velocity, position and time-of-impact contact solvers directly on hand-placed bodies,
 * so each test sees one solver's effect without a full step around it. A test creates bodies
 * through Rig, lets Contacts run pair finding and collision once, then builds a solver over the
 * returned pointers. Velocities and edits to a manifold have to be in place before the solver is
 * constructed, because its constraints, restitution bias included, are set up there. The passes
 * then change the bodies directly, while accumulated impulses stay in the constraints until
 * StoreImpulses copies them to the manifolds.
 */
#include "PhysicsTestKit.h"
#include "physics/Contact.h"
#include "physics/ContactSolver.h"
#include "physics/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using ph::BodyDef;
using ph::Contact;
using ph::ContactSolver;
using ph::FixtureDef;
using ph::phBody;
using ph::phCircleShape;
using ph::phFixture;
using ph::phPolygonShape;
using ph::phWorld;
using ph::Vec2;

// Bodies and touching contacts made by a world that is never stepped: the solvers run on them
// directly.
struct Rig {
    std::unique_ptr<phWorld> world = std::make_unique<phWorld>(Vec2(0, 0), true);
    // Solvers take their working arrays from this stack and release them on destruction. Tests
    // that expect GetIndex() to be 0 afterwards therefore close the solver's scope first.
    std::unique_ptr<ph::StackAllocator> stack = std::make_unique<ph::StackAllocator>();

    phBody* Body(ph::BodyType type, Vec2 at, const ph::Shape& shape, float friction = 0.0f, float restitution = 0.0f,
                 float angle = 0.0f) {
        BodyDef def;
        def.type = type;
        def.position = at;
        def.angle = angle;
        // Matches the top of 2 that Circle and Box give their shapes, so positions in the plane
        // decide which bodies touch.
        def.upper = 2.0f;
        phBody* body = world->CreateBody(&def);
        FixtureDef fd;
        fd.shape = &shape;
        fd.density = 1.0f;
        fd.friction = friction;
        fd.restitution = restitution;
        body->CreateFixture(&fd);
        return body;
    }
    // The order matters: FindNewContacts creates contacts for overlapping broad-phase boxes, and
    // Collide then computes the manifolds and touching flags that the loop reads. The pointers
    // belong to the world and stay usable only while the rig lives.
    std::vector<Contact*> Contacts() {
        world->contactManager.FindNewContacts();
        world->contactManager.Collide();
        std::vector<Contact*> contacts;
        // Broad-phase boxes are larger than the shapes, so a contact can exist between bodies that
        // do not meet; such contacts have no points to solve and are left out.
        for (Contact* c = world->GetContactList(); c; c = c->next)
            if (c->IsTouching()) contacts.push_back(c);
        return contacts;
    }
};

phCircleShape Circle(float radius) {
    phCircleShape c;
    c.radius = radius;
    c.top = 2.0f;
    return c;
}

// hx and hy are half extents, and the corners run counter-clockwise from the lower left. The
// heights list the four tops first and then the four bottoms. Corner 2 is (hx, hy), which the
// block solver test reads back to get the half height.
phPolygonShape Box(float hx, float hy) {
    const Vec2 v[4] = {Vec2(-hx, -hy), Vec2(hx, -hy), Vec2(hx, hy), Vec2(-hx, hy)};
    const float h[8] = {2, 2, 2, 2, 0, 0, 0, 0};
    phPolygonShape box;
    box.Set(v, 4, h);
    return box;
}

TEST(ContactSolver, AStaticBodyNeverMoves) {
    Rig r;
    phPolygonShape ground = Box(5, 0.5f), crate = Box(0.5f, 0.5f);
    phBody* floor = r.Body(ph::kStaticBody, Vec2(0, 0), ground, 0.5f);
    // Tilted by 0.1, the lowest corner lies 0.5·(cos 0.1 + sin 0.1) ≈ 0.547 below the centre, at
    // about 0.403. The floor's top is at 0.5, so the two overlap and both the velocity and the
    // position passes have work to do.
    phBody* box = r.Body(ph::kDynamicBody, Vec2(0.3f, 0.95f), crate, 0.5f, 0.0f, 0.1f);
    box->linearVelocity = Vec2(2, -5);
    box->angularVelocity = 3;
    std::vector<Contact*> contacts = r.Contacts();
    ASSERT_EQ(contacts.size(), 1u);
    ph::Sweep before = floor->sweep;
    {
        ContactSolver solver(contacts.data(), 1, r.stack.get(), 1.0f);
        solver.WarmStart();
        for (int i = 0; i < 10; ++i) solver.SolveVelocityConstraints();
        solver.StoreImpulses();
        for (int i = 0; i < 10; ++i) solver.SolvePositionConstraints(0.2f);
    }
    // Compared exactly, without a tolerance: even a rounding-sized push on the static body would
    // fail.
    EXPECT_EQ(floor->linearVelocity, Vec2(0, 0));
    EXPECT_EQ(floor->angularVelocity, 0.0f);
    EXPECT_EQ(floor->sweep.c, before.c);
    EXPECT_EQ(floor->sweep.a, before.a);
    EXPECT_GE(box->linearVelocity.y, -1e-4f);   // no longer moving into the floor
    EXPECT_EQ(r.stack->GetIndex(), 0);
}

// The bias is the larger of the two restitutions times the approach speed, and it applies only
// strictly above a speed of 1. With 0.5 and 0.2, an approach of 4 gives 0.5 · 4 = 2, while exactly
// 1 gives 0.
TEST(ContactSolver, RestitutionBiasOnlyAboveTheThreshold) {
    const struct {
        float approach;
        float bias;
    } cases[] = {{1.0f, 0.0f}, {1.01f, 0.5f * 1.01f}, {0.5f, 0.0f}, {4.0f, 2.0f}};
    for (const auto& c : cases) {
        Rig r;
        phCircleShape circle = Circle(0.5f);
        phBody* a = r.Body(ph::kDynamicBody, Vec2(0, 0), circle, 0.0f, 0.5f);
        // The radii add up to 1 and the centres are 0.99 apart, so the circles touch with an
        // overlap of 0.01.
        phBody* b = r.Body(ph::kDynamicBody, Vec2(0.99f, 0), circle, 0.0f, 0.2f);
        a->linearVelocity = Vec2(c.approach, 0);
        std::vector<Contact*> contacts = r.Contacts();
        ASSERT_EQ(contacts.size(), 1u);
        ContactSolver solver(contacts.data(), 1, r.stack.get(), 1.0f);
        EXPECT_FLOAT_EQ(solver.constraints[0].points[0].velocityBias, c.bias) << c.approach;
        // Friction mixes by the geometric mean: one of them 0 gives 0.
        EXPECT_EQ(solver.constraints[0].friction, 0.0f);
        (void)b;
    }
}

TEST(ContactSolver, NearlyCoincidentPointsAreSolvedAsOne) {
    Rig r;
    phPolygonShape ground = Box(5, 0.5f), crate = Box(0.5f, 0.5f);
    r.Body(ph::kStaticBody, Vec2(0, 0), ground);
    phBody* box = r.Body(ph::kDynamicBody, Vec2(0, 0.995f), crate);
    box->linearVelocity = Vec2(0, -1);
    std::vector<Contact*> contacts = r.Contacts();
    ASSERT_EQ(contacts.size(), 1u);
    ph::Manifold& m = contacts[0]->manifold;
    ASSERT_EQ(m.pointCount, 2);
    // Two points this close give two almost equal rows, and the 2×2 system for solving them
    // together would be close to singular. The solver is expected to keep just the first point.
    m.points[1].localPoint = m.points[0].localPoint + Vec2(1e-6f, 0);
    // Marker values: the dropped point has no constraint, so StoreImpulses must leave both of them
    // in the manifold unchanged.
    m.points[1].normalImpulse = 0.25f;
    m.points[1].tangentImpulse = 0.125f;
    {
        ContactSolver solver(contacts.data(), 1, r.stack.get(), 1.0f);
        EXPECT_EQ(solver.constraints[0].pointCount, 1);
        solver.WarmStart();
        for (int i = 0; i < 5; ++i) solver.SolveVelocityConstraints();
        solver.StoreImpulses();
        EXPECT_GT(m.points[0].normalImpulse, 0.0f);
    }
    EXPECT_EQ(m.points[1].normalImpulse, 0.25f);
    EXPECT_EQ(m.points[1].tangentImpulse, 0.125f);
}

// The mixed friction is √(0 · 0.8) = 0, so the friction limit is 0 however hard the crate presses
// down. The floor's normal is vertical, which leaves the sideways speed of 3 as it was.
TEST(ContactSolver, WithoutFrictionNoTangentImpulse) {
    Rig r;
    phPolygonShape ground = Box(5, 0.5f), crate = Box(0.5f, 0.5f);
    r.Body(ph::kStaticBody, Vec2(0, 0), ground, 0.0f);
    phBody* box = r.Body(ph::kDynamicBody, Vec2(0, 0.995f), crate, 0.8f);
    box->linearVelocity = Vec2(3, -2);
    std::vector<Contact*> contacts = r.Contacts();
    ContactSolver solver(contacts.data(), 1, r.stack.get(), 1.0f);
    for (int i = 0; i < 10; ++i) solver.SolveVelocityConstraints();
    for (int j = 0; j < solver.constraints[0].pointCount; ++j) {
        EXPECT_EQ(solver.constraints[0].points[j].tangentImpulse, 0.0f);
        EXPECT_GT(solver.constraints[0].points[j].normalImpulse, 0.0f);
    }
    EXPECT_FLOAT_EQ(box->linearVelocity.x, 3.0f);
}

TEST(ContactSolver, PositionPassCorrectsPartOfTheOverlap) {
    Rig r;
    phCircleShape circle = Circle(0.5f);
    phBody* fixed = r.Body(ph::kStaticBody, Vec2(0, 0), circle);
    phBody* ball = r.Body(ph::kDynamicBody, Vec2(0.9f, 0), circle);   // 0.1 deep
    std::vector<Contact*> contacts = r.Contacts();
    ASSERT_EQ(contacts.size(), 1u);
    ContactSolver solver(contacts.data(), 1, r.stack.get(), 1.0f);
    // 0.2 × (−0.1 + 0.005) = −0.019: the ball (unit weight after equalising) moves that far.
    EXPECT_FALSE(solver.SolvePositionConstraints(0.2f));
    EXPECT_NEAR(ball->sweep.c.x, 0.919f, 1e-6f);
    // The pass must bring the transform along with the sweep, or the next measurement of the
    // overlap would use the old position.
    EXPECT_NEAR(ball->xf.position.x, 0.919f, 1e-6f);
    EXPECT_EQ(fixed->sweep.c.x, 0.0f);
    // Counts the pass above. Each pass leaves 0.8 of the overlap beyond 0.005: starting from
    // 0.095, that excess drops below 0.0025 after 17 corrections, so about 18 passes are needed
    // and 100 is a generous limit.
    int passes = 1;
    while (!solver.SolvePositionConstraints(0.2f) && passes < 100) ++passes;
    EXPECT_LT(passes, 100);
    // Success once the overlap is at most 0.0075; the pass that sees it still corrects.
    EXPECT_GT(ball->sweep.c.x, 1.0f - 0.0075f);
    // Corrections aim at an overlap of 0.005, so the ball approaches 0.995 from below and never
    // separates from the fixed circle.
    EXPECT_LT(ball->sweep.c.x, 1.0f);
}

// Both crates are dynamic and overlap by 0.1 along x, so an ordinary position pass could move
// either. Running with each as the impact body covers both sides of the contact; the other one
// must stay exactly where it was.
TEST(TOISolver, OnlyTheTimeOfImpactBodyMoves) {
    for (int which = 0; which < 2; ++which) {
        Rig r;
        phPolygonShape crate = Box(0.5f, 0.5f);
        phBody* a = r.Body(ph::kDynamicBody, Vec2(0, 0), crate);
        phBody* b = r.Body(ph::kDynamicBody, Vec2(0.9f, 0.1f), crate);
        std::vector<Contact*> contacts = r.Contacts();
        ASSERT_EQ(contacts.size(), 1u);
        phBody* toiBody = which ? b : a;
        phBody* other = which ? a : b;
        ph::Sweep otherBefore = other->sweep, toiBefore = toiBody->sweep;
        {
            ph::TOISolver solver(r.stack.get());
            solver.Initialize(contacts.data(), 1, toiBody);
            int passes = 0;
            while (passes < 20 && !solver.Solve(0.75f)) ++passes;
            EXPECT_LT(passes, 20);
        }
        EXPECT_EQ(other->sweep.c, otherBefore.c);
        EXPECT_EQ(other->sweep.a, otherBefore.a);
        EXPECT_NE(toiBody->sweep.c, toiBefore.c);
        EXPECT_EQ(r.stack->GetIndex(), 0);
    }
}

// Random two-point constraints: after a velocity pass, the normal impulses and velocities of
// the accepted case meet the complementarity conditions, and equal what an enumeration of the
// four cases in double precision gives.
TEST(ContactSolver, BlockSolverMeetsComplementarity) {
    phtest::Random random(121);
    int checked = 0;
    for (int i = 0; i < 400; ++i) {
        Rig r;
        phPolygonShape ground = Box(5, 0.5f);
        phPolygonShape crate = Box(random.Float(0.2f, 1.0f), random.Float(0.2f, 1.0f));
        phBody* floor = r.Body(ph::kStaticBody, Vec2(0, 0), ground);
        float hy = crate.vertices[2].y;
        // Sinks the crate 0.003 into the floor's top at 0.5. It is not rotated and stays well
        // within the floor's half width of 5, so its whole lower edge rests there and normally
        // gives two points.
        phBody* box = r.Body(ph::kDynamicBody, Vec2(random.Float(-1, 1), 0.5f + hy - 0.003f), crate);
        std::vector<Contact*> contacts = r.Contacts();
        if (contacts.size() != 1 || contacts[0]->manifold.pointCount != 2) continue;
        // Non-zero starting impulses make the pass solve for new totals instead of starting from
        // nothing. WarmStart is not called, so the velocities set below count as already including
        // them.
        for (int k = 0; k < 2; ++k) contacts[0]->manifold.points[k].normalImpulse = random.Float(0, 2);
        box->linearVelocity = Vec2(random.Float(-1, 1), random.Float(-3, 1));
        box->angularVelocity = random.Float(-3, 3);
        (void)floor;

        ContactSolver solver(contacts.data(), 1, r.stack.get(), 1.0f);
        ph::ContactConstraint& c = solver.constraints[0];
        if (c.pointCount != 2) continue;
        // Speed along the normal at point k, less the restitution bias. The floor is static and
        // adds nothing, so the box's velocity with rB is the whole relative velocity. It reads the
        // live body, and so serves both before and after the pass.
        auto normalSpeed = [&](int k) {
            const ph::ContactConstraintPoint& p = c.points[k];
            Vec2 dv = box->linearVelocity + ph::Cross(box->angularVelocity, p.rB);
            return double(ph::Dot(dv, c.normal)) - p.velocityBias;
        };
        // The problem before the pass: vn = K·x + b with x the new impulses.
        double a1 = c.points[0].normalImpulse, a2 = c.points[1].normalImpulse;
        double k11 = c.K.col1.x, k12 = c.K.col2.x, k22 = c.K.col2.y;
        // Takes out what the accumulated impulses contribute, leaving the speed there would be
        // with none. With k11 = 2, k12 = 1, impulses 0.5 and 0.25 and a speed of −1, b1 = −1 −
        // 1.25 = −2.25.
        double b1 = normalSpeed(0) - (k11 * a1 + k12 * a2);
        double b2 = normalSpeed(1) - (k12 * a1 + k22 * a2);
        double x1 = 0, x2 = 0;
        double det = k11 * k22 - k12 * k12;
        bool found = true;
        // Tries both points, the first alone, the second alone, then neither, and takes the first
        // case with no negative impulse or speed. For K = (2 1; 1 2) and b = (−3, 0), both points
        // give x = (2, −1), which is rejected; the first alone gives x1 = 1.5 and a second speed
        // of 1.5, which is accepted. The conditions assign as they test, so each branch resets the
        // impulse it does not use.
        if ((x1 = -(k22 * b1 - k12 * b2) / det) >= 0 && (x2 = -(k11 * b2 - k12 * b1) / det) >= 0) {
        } else if ((x1 = -b1 / k11) >= 0 && k12 * x1 + b2 >= 0) {
            x2 = 0;
        } else if ((x2 = -b2 / k22) >= 0 && k12 * x2 + b1 >= 0) {
            x1 = 0;
        } else if (b1 >= 0 && b2 >= 0) {
            x1 = x2 = 0;
        } else {
            found = false;
        }
        if (!found) continue;

        // One pass is enough for the comparison: the two normals are solved together, and Rig's
        // default friction of 0 keeps the tangent part from disturbing them.
        solver.SolveVelocityConstraints();
        ++checked;
        double n1 = c.points[0].normalImpulse, n2 = c.points[1].normalImpulse;
        EXPECT_NEAR(n1, x1, 1e-4 * (1 + std::abs(x1))) << i;
        EXPECT_NEAR(n2, x2, 1e-4 * (1 + std::abs(x2))) << i;
        double vn1 = normalSpeed(0), vn2 = normalSpeed(1);
        EXPECT_GE(n1, 0.0);
        EXPECT_GE(n2, 0.0);
        EXPECT_GE(vn1, -1e-4) << i;
        EXPECT_GE(vn2, -1e-4) << i;
        // Each point either pushes or separates, not both, so the product of impulse and speed has
        // to vanish.
        EXPECT_NEAR(n1 * vn1, 0.0, 1e-4) << i;
        EXPECT_NEAR(n2 * vn2, 0.0, 1e-4) << i;
    }
    // Rounds without a usable two-point problem are skipped above; this keeps the test from
    // passing with too few real comparisons.
    EXPECT_GT(checked, 200);
}

// An island's worth of constraints fits the stack: nothing comes from the framework's
// allocation, whatever the number of passes.
TEST(ContactSolver, IslandsUnderTheStackSizeAllocateNothing) {
    Rig r;
    phPolygonShape ground = Box(50, 0.5f), crate = Box(0.25f, 0.25f);
    r.Body(ph::kStaticBody, Vec2(0, 0), ground);
    // Crates 0.5 wide at a spacing of 0.6 leave gaps of 0.1, so none touches its neighbour. The
    // last centre is at 49.4, still over the floor, and each crate sinks 0.005 into it: exactly
    // 150 contacts.
    for (int i = 0; i < 150; ++i) r.Body(ph::kDynamicBody, Vec2(-40.0f + 0.6f * float(i), 0.745f), crate);
    std::vector<Contact*> contacts = r.Contacts();
    ASSERT_EQ(contacts.size(), 150u);
    ASSERT_LT(sizeof(ph::ContactConstraint) * contacts.size(), size_t(ph::StackAllocator::kStackSize));
    // Starts after the world and the contact list are built, so that only allocations made by the
    // solvers are counted.
    phtest::AllocationCounter counter;
    {
        ContactSolver solver(contacts.data(), int32_t(contacts.size()), r.stack.get(), 1.0f);
        solver.WarmStart();
        for (int i = 0; i < 10; ++i) solver.SolveVelocityConstraints();
        solver.StoreImpulses();
        for (int i = 0; i < 10; ++i) solver.SolvePositionConstraints(0.2f);
        // Shares the stack while the first solver still holds its arrays; being declared later, it
        // is destroyed first and releases its memory in reverse order.
        ph::TOISolver toi(r.stack.get());
        toi.Initialize(contacts.data(), 32, contacts[0]->fixtureB->body);
        toi.Solve(0.75f);
    }
    EXPECT_EQ(counter.Count(), 0);
}

// The velocity pass solves four contacts on eight different bodies side by side: each must
// come out as the contact solved on its own, to the bit, whichever case of the two-point
// solve (both points, one, none) or of friction (stuck, sliding) it meets; boxes give two
// points, circles one.
TEST(ContactSolver, ContactsSolvedSideBySideMatchTheirSolvesAlone) {
    const struct {
        float dx, angle, friction;
        Vec2 vLower, vUpper;
        float wUpper;
    } pairs[] = {
        {0.0f, 0.0f, 0.6f, Vec2(0, 0), Vec2(0, -3), 0.0f},         // both points push
        {0.2f, 0.02f, 0.3f, Vec2(1, 0), Vec2(-2, -1), 4.0f},       // spinning: one point
        {-0.1f, -0.01f, 0.9f, Vec2(0, -1), Vec2(0.5f, 2), -1.0f},  // parting: no push
        {0.3f, 0.0f, 0.1f, Vec2(0, 0), Vec2(6, -0.5f), 0.0f},      // sliding past the cone
        {0.05f, 0.03f, 0.5f, Vec2(-1, 0.2f), Vec2(1, -2), -5.0f},  // left over: solved alone
    };
    // One group of four plus one left over, so both paths run. It must equal the number of rows in
    // the table.
    constexpr int kPairs = 5;
    phPolygonShape crate = Box(0.5f, 0.5f);
    phCircleShape ball = Circle(0.5f);
    for (int points = 1; points <= 2; ++points) {
        // The cast gives both branches a common base type, so the reference binds to the chosen
        // shape itself.
        const ph::Shape& shape = points == 2 ? static_cast<const ph::Shape&>(crate) : ball;
        // Both rigs are filled in the same order, so contact k in one corresponds to contact k in
        // the other. Pairs stand 10 apart and share no body, which makes solving them together or
        // separately the same problem.
        auto build = [&](Rig& r, std::vector<phBody*>* bodies) {
            for (int k = 0; k < kPairs; ++k) {
                const auto& p = pairs[k];
                phBody* lower = r.Body(ph::kDynamicBody, Vec2(10.0f * float(k), 0), shape, p.friction);
                // Circles need the smaller height because of the sideways offset: at dx = 0.3 the
                // distance is √(0.09 + 0.81) ≈ 0.95, below the radius sum of 1, whereas a height
                // of 0.99 would give about 1.03 and no contact.
                const Vec2 above(10.0f * float(k) + p.dx, points == 2 ? 0.99f : 0.9f);
                phBody* upper = r.Body(ph::kDynamicBody, above, shape, p.friction, 0.0f, p.angle);
                lower->linearVelocity = p.vLower;
                upper->linearVelocity = p.vUpper;
                upper->angularVelocity = p.wUpper;
                bodies->push_back(lower);
                bodies->push_back(upper);
            }
        };
        auto solve = [](Rig& r, Contact** contacts, int count) {
            ContactSolver solver(contacts, count, r.stack.get(), 1.0f);
            solver.WarmStart();
            for (int i = 0; i < 10; ++i) solver.SolveVelocityConstraints();
            solver.StoreImpulses();
        };

        Rig together, alone;
        std::vector<phBody*> bodiesTogether, bodiesAlone;
        build(together, &bodiesTogether);
        build(alone, &bodiesAlone);
        std::vector<Contact*> contactsTogether = together.Contacts(), contactsAlone = alone.Contacts();
        ASSERT_EQ(contactsTogether.size(), size_t(kPairs));
        ASSERT_EQ(contactsAlone.size(), size_t(kPairs));
        for (Contact* c : contactsTogether) ASSERT_EQ(c->manifold.pointCount, points);
        solve(together, contactsTogether.data(), kPairs);
        // Each contact goes through all its passes before the next begins, and its solver releases
        // the stack on return.
        for (Contact* c : contactsAlone) solve(alone, &c, 1);

        for (size_t i = 0; i < bodiesTogether.size(); ++i) {
            EXPECT_EQ(bodiesTogether[i]->linearVelocity.x, bodiesAlone[i]->linearVelocity.x) << points << " " << i;
            EXPECT_EQ(bodiesTogether[i]->linearVelocity.y, bodiesAlone[i]->linearVelocity.y) << points << " " << i;
            EXPECT_EQ(bodiesTogether[i]->angularVelocity, bodiesAlone[i]->angularVelocity) << points << " " << i;
        }
        for (int k = 0; k < kPairs; ++k)
            for (int j = 0; j < 2; ++j) {
                EXPECT_EQ(contactsTogether[k]->manifold.points[j].normalImpulse,
                          contactsAlone[k]->manifold.points[j].normalImpulse) << points << " " << k;
                EXPECT_EQ(contactsTogether[k]->manifold.points[j].tangentImpulse,
                          contactsAlone[k]->manifold.points[j].tangentImpulse) << points << " " << k;
            }
        EXPECT_EQ(together.stack->GetIndex(), 0);
    }
}

} // namespace
