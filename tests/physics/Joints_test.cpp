#include "PhysicsTestKit.h"
#include "SceneKit.h"
#include "physics/Joints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

using ph::phBody;
using ph::phWorld;
using ph::Vec2;
using namespace phscene;

constexpr float kDt = 1.0f / 60.0f;

ph::TimeStep StepOf(float dt, bool warmStarting = true, float dtRatio = 1.0f) {
    return ph::TimeStep{dt, dt > 0 ? 1.0f / dt : 0.0f, dtRatio, 10, 10, warmStarting};
}

phBody* StaticBody(phWorld* world, Vec2 at = Vec2(0, 0)) {
    ph::BodyDef def = Def(ph::kStaticBody, at);
    return world->CreateBody(&def);
}

template <class T>
T* Make(phWorld* world, const ph::JointDef& def) {
    return static_cast<T*>(world->CreateJoint(&def));
}

// --- revolute ------------------------------------------------------------------------------------

// The position pass runs four revolute joints on eight different bodies side by side: each
// must come out as the joint corrected on its own, to the bit, near (a small gap) or far (the
// pre-correction), with a body turned past the band of the near rotation, within the slop or
// not, and one left over alone in a group of its own; joints sharing a body or with a limit in
// force are not grouped.
TEST(RevoluteJoint, JointsCorrectedSideBySideMatchTheirPassesAlone) {
    const struct {
        Vec2 gap;          // body B's anchor from body A's
        float angle, turn;  // body B's angle, and how far it turned since its rotation was worked out
    } cases[] = {
        {Vec2(0.02f, -0.01f), 0.3f, 0.0f},   // near
        {Vec2(0.4f, 0.3f), -0.7f, 0.05f},    // far: pre-corrected
        {Vec2(0.001f, 0.002f), 1.2f, 0.0f},  // within the slop
        {Vec2(-0.03f, 0.05f), 2.0f, 0.4f},   // turned past the near band
        {Vec2(0.1f, 0.0f), 0.0f, 0.0f},      // left over: alone
    };
    constexpr int kJoints = 5;
    auto build = [&](phWorld* world, std::vector<ph::Joint*>* joints, std::vector<phBody*>* bodies) {
        for (int k = 0; k < kJoints; ++k) {
            const auto& c = cases[k];
            const Vec2 at(5.0f * float(k), 0);
            phBody* a = AddBox(world, at, 0.5f, 0.1f, 1.0f + 0.5f * float(k), 0.6f, 0.0f, 0.1f * float(k));
            phBody* b = AddBox(world, at + Vec2(1.0f, 0), 0.5f, 0.1f, 2.0f, 0.6f, 0.0f, c.angle);
            ph::RevoluteJointDef def;
            def.bodyA = a;
            def.bodyB = b;
            def.localAnchorA = Vec2(0.5f, 0);
            def.localAnchorB = b->GetLocalPoint(a->GetWorldPoint(Vec2(0.5f, 0)) + c.gap);
            joints->push_back(world->CreateJoint(&def));
            b->sweep.a += c.turn;
            b->SynchronizeTransformNear();
            bodies->push_back(a);
            bodies->push_back(b);
        }
    };
    auto together = MakeWorld(Vec2(0, 0)), alone = MakeWorld(Vec2(0, 0));
    std::vector<ph::Joint*> jointsTogether, jointsAlone;
    std::vector<phBody*> bodiesTogether, bodiesAlone;
    build(together.get(), &jointsTogether, &bodiesTogether);
    build(alone.get(), &jointsAlone, &bodiesAlone);
    ASSERT_TRUE(ph::RevoluteJoint::FourApart(jointsTogether.data()));

    for (int pass = 0; pass < 3; ++pass) {
        const bool four = ph::RevoluteJoint::SolvePositionFour(jointsTogether.data());
        // The one left over, as a group of one (its lanes repeat it).
        const bool fifth = ph::RevoluteJoint::SolvePositionFour(
            jointsTogether.data() + 4, ph::RevoluteJoint::FourOf(jointsTogether.data() + 4, 1, true));
        bool eachOkay = true;
        bool fifthAlone = true;
        for (int k = 0; k < kJoints; ++k) {
            const bool okay = jointsAlone[size_t(k)]->SolvePositionConstraints(0.2f);
            if (k < 4) eachOkay = eachOkay && okay;
            else fifthAlone = okay;
        }
        EXPECT_EQ(four, eachOkay) << pass;
        EXPECT_EQ(fifth, fifthAlone) << pass;
        for (size_t i = 0; i < bodiesTogether.size(); ++i) {
            const phBody* t = bodiesTogether[i];
            const phBody* o = bodiesAlone[i];
            EXPECT_EQ(t->sweep.c.x, o->sweep.c.x) << pass << " " << i;
            EXPECT_EQ(t->sweep.c.y, o->sweep.c.y) << pass << " " << i;
            EXPECT_EQ(t->sweep.a, o->sweep.a) << pass << " " << i;
            EXPECT_EQ(t->xf.position.x, o->xf.position.x) << pass << " " << i;
            EXPECT_EQ(t->xf.position.y, o->xf.position.y) << pass << " " << i;
            EXPECT_EQ(t->xf.R.col1.x, o->xf.R.col1.x) << pass << " " << i;
            EXPECT_EQ(t->xf.R.col1.y, o->xf.R.col1.y) << pass << " " << i;
            EXPECT_EQ(t->turnAngle, o->turnAngle) << pass << " " << i;
        }
    }

    // Not side by side: a body in two joints, or a limit in force.
    std::vector<ph::Joint*> shared = {jointsTogether[0], jointsTogether[1], jointsTogether[2], jointsTogether[0]};
    EXPECT_FALSE(ph::RevoluteJoint::FourApart(shared.data()));
    EXPECT_EQ(ph::RevoluteJoint::ApartCount(shared.data(), 4), 3);
    auto* limited = static_cast<ph::RevoluteJoint*>(jointsTogether[3]);
    limited->enableLimit = true;
    limited->limitState = ph::kAtLowerLimit;
    EXPECT_FALSE(ph::RevoluteJoint::FourApart(jointsTogether.data()));
}

// An island of point-only revolute joints runs its velocity passes over compact rows, those
// with no body in common side by side: a chain (neighbours share a body, so each row reads the
// one before) with impulses carried in, in the order colouring gives (every other joint, then
// the rest: two groups of three, each padded to four lanes), must come out of three passes as
// the joints' own passes leave it, to the bit, velocities and impulses, row by row and in
// groups. A motor, a limit in force or another kind keeps the joints' own passes.
void CheckVelocityRows(bool warm) {
    constexpr int kLinks = 6;
    const int order[kLinks] = {0, 2, 4, 1, 3, 5};
    auto build = [&](phWorld* world, std::vector<ph::RevoluteJoint*>* joints, std::vector<ph::Velocity>* v) {
        phBody* previous = StaticBody(world);
        std::vector<phBody*> bodies{previous};
        std::vector<ph::RevoluteJoint*> chain;
        for (int k = 0; k < kLinks; ++k) {
            phBody* link = AddBox(world, Vec2(0.5f * float(k) + 0.25f, 0), 0.25f, 0.05f, 1.0f + 0.3f * float(k), 0.6f,
                                  0.0f, 0.2f * float(k));
            ph::RevoluteJointDef def;
            def.Initialize(previous, link, Vec2(0.5f * float(k), 0));
            chain.push_back(Make<ph::RevoluteJoint>(world, def));
            // One carries a limit's impulse from before its limit was switched off: the warm start
            // still applies it.
            chain.back()->impulse = ph::Vec3(0.01f * float(k), -0.02f, k == 2 ? 0.05f : 0.0f);
            bodies.push_back(link);
            previous = link;
        }
        for (int k : order) joints->push_back(chain[size_t(k)]);
        for (size_t i = 0; i < bodies.size(); ++i) {
            bodies[i]->islandIndex = int32_t(i);
            const float f = float(i);
            v->push_back(ph::Velocity{i == 0 ? Vec2(0, 0) : Vec2(0.3f * f, -1.1f + 0.7f * f), i == 0 ? 0.0f : 1.3f - f});
        }
    };
    auto rowsWorld = MakeWorld(Vec2(0, -10)), groupWorld = MakeWorld(Vec2(0, -10)), ownWorld = MakeWorld(Vec2(0, -10));
    auto setUpWorld = MakeWorld(Vec2(0, -10));
    std::vector<ph::RevoluteJoint*> rowJoints, groupJoints, ownJoints, setUpJoints;
    std::vector<ph::Velocity> rowV, groupV, ownV, setUpV;
    build(rowsWorld.get(), &rowJoints, &rowV);
    build(groupWorld.get(), &groupJoints, &groupV);
    build(ownWorld.get(), &ownJoints, &ownV);
    build(setUpWorld.get(), &setUpJoints, &setUpV);
    ph::TimeStep rowStep = StepOf(kDt, warm), groupStep = StepOf(kDt, warm), ownStep = StepOf(kDt, warm);
    ph::TimeStep setUpStep = StepOf(kDt, warm);
    rowStep.velocities = rowV.data();
    groupStep.velocities = groupV.data();
    ownStep.velocities = ownV.data();
    setUpStep.velocities = setUpV.data();
    // The rows filled by the joints' set-up as it goes, without the set-up's virtual pass.
    std::vector<ph::RevoluteJoint::PointRowFour> setUpGroups(kLinks);
    for (ph::RevoluteJoint* j : setUpJoints) ASSERT_TRUE(ph::RevoluteJoint::PlainPoint(j));
    ASSERT_EQ(ph::RevoluteJoint::InitPointRowFours(reinterpret_cast<ph::Joint* const*>(setUpJoints.data()), kLinks,
                                                   setUpStep, setUpGroups.data()),
              2);
    EXPECT_EQ(setUpGroups[0].count, 3);
    setUpV.push_back(ph::Velocity{Vec2(0, 0), 0.0f});
    std::vector<ph::RevoluteJoint::PointRow> rows, groupRows;
    for (int k = 0; k < kLinks; ++k) {
        rowJoints[size_t(k)]->InitVelocityConstraints(rowStep);
        groupJoints[size_t(k)]->InitVelocityConstraints(groupStep);
        ownJoints[size_t(k)]->InitVelocityConstraints(ownStep);
        ASSERT_TRUE(ph::RevoluteJoint::PointOnly(rowJoints[size_t(k)]));
        rows.push_back(ph::RevoluteJoint::RowOf(rowJoints[size_t(k)]));
        groupRows.push_back(ph::RevoluteJoint::RowOf(groupJoints[size_t(k)]));
    }
    // The set-up side by side leaves in each joint what its own leaves.
    for (size_t k = 0; k < size_t(kLinks); ++k) {
        const ph::RevoluteJoint* s = setUpJoints[k];
        const ph::RevoluteJoint* o = ownJoints[k];
        const float mine[] = {s->arm1.x, s->arm1.y, s->arm2.x, s->arm2.y, s->invMassA, s->invMassB, s->invIA,
                              s->invIB, s->pointMass.col1.x, s->pointMass.col1.y, s->pointMass.col2.x,
                              s->pointMass.col2.y, s->impulse.x, s->impulse.y, s->impulse.z, s->motorImpulse};
        const float own[] = {o->arm1.x, o->arm1.y, o->arm2.x, o->arm2.y, o->invMassA, o->invMassB, o->invIA,
                             o->invIB, o->pointMass.col1.x, o->pointMass.col1.y, o->pointMass.col2.x,
                             o->pointMass.col2.y, o->impulse.x, o->impulse.y, o->impulse.z, o->motorImpulse};
        EXPECT_EQ(std::memcmp(mine, own, sizeof mine), 0) << k;
        EXPECT_EQ(s->limitState, ph::kInactiveLimit) << k;
    }
    std::vector<ph::RevoluteJoint::PointRowFour> groups(kLinks);
    ASSERT_EQ(ph::RevoluteJoint::FourRowsOf(groupRows.data(), kLinks, groups.data()), 2);
    EXPECT_EQ(groups[0].count, 3);
    groupV.push_back(ph::Velocity{Vec2(0, 0), 0.0f});   // the record read past the last body's
    const std::vector<ph::Velocity> before = rowV;
    for (int pass = 0; pass < 3; ++pass) {
        ph::RevoluteJoint::SolvePointRows(rows.data(), kLinks, rowV.data());
        ph::RevoluteJoint::SolvePointRowFours(groups.data(), 2, groupV.data());
        ph::RevoluteJoint::SolvePointRowFours(setUpGroups.data(), 2, setUpV.data());
        for (ph::RevoluteJoint* j : ownJoints) j->SolveVelocityConstraints(ownStep);
    }
    ph::RevoluteJoint::KeepImpulses(rows.data(), kLinks);
    ph::RevoluteJoint::KeepImpulses(groups.data(), 2);
    ph::RevoluteJoint::KeepImpulses(setUpGroups.data(), 2);
    auto bits = [](float x) {
        uint32_t u;
        std::memcpy(&u, &x, sizeof u);
        return u;
    };
    for (size_t i = 0; i < ownV.size(); ++i) {
        SCOPED_TRACE(i);
        for (const std::vector<ph::Velocity>* v : {&rowV, &groupV, &setUpV}) {
            EXPECT_EQ(bits((*v)[i].v.x), bits(ownV[i].v.x));
            EXPECT_EQ(bits((*v)[i].v.y), bits(ownV[i].v.y));
            EXPECT_EQ(bits((*v)[i].w), bits(ownV[i].w));
        }
    }
    for (size_t k = 0; k < size_t(kLinks); ++k) {
        for (const std::vector<ph::RevoluteJoint*>* joints : {&rowJoints, &groupJoints, &setUpJoints}) {
            EXPECT_EQ(bits((*joints)[k]->impulse.x), bits(ownJoints[k]->impulse.x));
            EXPECT_EQ(bits((*joints)[k]->impulse.y), bits(ownJoints[k]->impulse.y));
        }
    }
    EXPECT_NE(bits(rowV[3].v.x), bits(before[3].v.x));   // the passes did work

    // Which joints the rows take.
    rowJoints[0]->enableMotor = true;
    EXPECT_FALSE(ph::RevoluteJoint::PointOnly(rowJoints[0]));
    EXPECT_FALSE(ph::RevoluteJoint::PlainPoint(rowJoints[0]));
    rowJoints[1]->enableLimit = true;
    rowJoints[1]->limitState = ph::kInactiveLimit;
    EXPECT_TRUE(ph::RevoluteJoint::PointOnly(rowJoints[1]));
    // Known only once the set-up has found the limit out of force.
    EXPECT_FALSE(ph::RevoluteJoint::PlainPoint(rowJoints[1]));
    rowJoints[1]->limitState = ph::kAtLowerLimit;
    EXPECT_FALSE(ph::RevoluteJoint::PointOnly(rowJoints[1]));
    ph::DistanceJointDef distance;
    distance.bodyA = rowJoints[2]->bodyB;
    distance.bodyB = rowJoints[3]->bodyB;
    distance.length = 1.0f;
    ph::Joint* other = rowsWorld->CreateJoint(&distance);
    EXPECT_FALSE(ph::RevoluteJoint::PointOnly(other));
    EXPECT_FALSE(ph::RevoluteJoint::PlainPoint(other));
}

// With the carried impulses warm-starting the set-up, and without.
TEST(RevoluteJoint, VelocityRowsMatchTheJointsOwnPasses) {
    for (bool warm : {true, false}) {
        SCOPED_TRACE(warm);
        CheckVelocityRows(warm);
    }
}

// The four-at-a-time passes in the AVX encoding, where the processor has it, against the plain
// ones: the same bits, places, velocities, impulses and verdicts, over a chain pulled apart so
// that the passes meet far gaps (pre-corrected), bodies turned past the near band and joints
// within the slop, in groups of four and padded groups of fewer, and groups with no body in
// common with the next run beside it in eight lanes (the plain ones run one after the other).
// The groups an island makes straight from its joints are those made from their rows.
TEST(RevoluteJoint, WideLanesGiveThePlainLanesBits) {
    using Code = ph::RevoluteJoint::LaneCode;
    constexpr int kLinks = 13;
    auto world = MakeWorld(Vec2(0, -10));
    std::vector<phBody*> bodies{StaticBody(world.get())};
    const std::vector<ph::RevoluteJoint*> chain = AddChain(world.get(), bodies[0], kLinks);
    std::vector<ph::Velocity> v;
    for (int k = 0; k < kLinks; ++k) {
        phBody* link = chain[size_t(k)]->bodyB;
        const float f = float(k);
        link->sweep.c += k % 4 == 1 ? Vec2(0.3f, -0.4f) : Vec2(0.002f * f, -0.01f * f);   // far, or near
        link->sweep.a = 0.7f * f;
        link->SynchronizeTransform();
        chain[size_t(k)]->impulse = ph::Vec3(0.02f * f, -0.1f, 0.0f);
        bodies.push_back(link);
    }
    for (size_t i = 0; i < bodies.size(); ++i) {
        bodies[i]->islandIndex = int32_t(i);
        const float f = float(i);
        v.push_back(ph::Velocity{i == 0 ? Vec2(0, 0) : Vec2(0.4f * f, 1.5f - 0.3f * f), i == 0 ? 0.0f : 2.0f - 0.5f * f});
    }
    v.push_back(ph::Velocity{Vec2(0, 0), 0.0f});   // the record read past the last body's
    std::vector<ph::Joint*> joints;   // every other joint, then the rest, as colouring orders a chain
    for (int k = 0; k < kLinks; k += 2) joints.push_back(chain[size_t(k)]);
    for (int k = 1; k < kLinks; k += 2) joints.push_back(chain[size_t(k)]);

    ph::TimeStep step = StepOf(kDt);
    step.velocities = v.data();
    std::vector<ph::RevoluteJoint::PointRow> rows;
    for (ph::Joint* j : joints) {
        j->InitVelocityConstraints(step);
        rows.push_back(ph::RevoluteJoint::RowOf(static_cast<ph::RevoluteJoint*>(j)));
    }
    std::vector<ph::RevoluteJoint::PointRowFour> rowGroups(kLinks);
    const int32_t rowGroupCount = ph::RevoluteJoint::FourRowsOf(rows.data(), kLinks, rowGroups.data());
    // Grouped straight from the joints, as an island does: the same groups.
    std::vector<ph::RevoluteJoint::PointRowFour> jointGroups(kLinks);
    ASSERT_EQ(ph::RevoluteJoint::FourRowsOf(joints.data(), kLinks, jointGroups.data()), rowGroupCount);
    for (int32_t g = 0; g < rowGroupCount; ++g) {
        EXPECT_EQ(std::memcmp(&rowGroups[size_t(g)], &jointGroups[size_t(g)],
                              offsetof(ph::RevoluteJoint::PointRowFour, count) + sizeof(int32_t)), 0) << g;
        EXPECT_EQ(rowGroups[size_t(g)].nextApart, jointGroups[size_t(g)].nextApart) << g;
    }
    std::vector<ph::RevoluteJoint::PointFour> fours;
    for (int32_t j = 0; j < kLinks;) {
        const int32_t n = ph::RevoluteJoint::ApartCount(joints.data() + j, kLinks - j < 4 ? kLinks - j : 4);
        ASSERT_GT(n, 0);
        fours.push_back(ph::RevoluteJoint::FourOf(joints.data() + j, n, false));
        j += n;
    }
    // 4, 4, 4 and a padded 1: the first two groups share links 0 and 1 and the middle two links
    // 7 to 9, so only the last two run side by side.
    ASSERT_EQ(fours.size(), 4u);
    ASSERT_EQ(int32_t(fours.size()), rowGroupCount);
    ph::RevoluteJoint::PairApart(fours.data(), 4);
    for (size_t g = 0, j = 0; g < fours.size(); j += size_t(rowGroups[g].count), ++g) {
        EXPECT_EQ(fours[g].nextApart, g == 2) << g;
        EXPECT_EQ(rowGroups[g].nextApart, fours[g].nextApart) << g;
        // Made from the velocity groups, the position groups take their pairs.
        EXPECT_EQ(ph::RevoluteJoint::FourOf(joints.data() + j, rowGroups[g]).nextApart, fours[g].nextApart) << g;
    }
    std::vector<ph::BodyPlace> places;
    for (phBody* b : bodies) places.push_back(ph::PlaceOf(b));
    // The last full turn of every third body lies past the near band.
    for (size_t i = 1; i < places.size(); i += 3) {
        places[i].turnAngle = places[i].a - 0.3f;
        places[i].turnCos = std::cos(places[i].turnAngle);
        places[i].turnSin = std::sin(places[i].turnAngle);
    }

    if (ph::RevoluteJoint::WidestLaneCode() != Code::kAvx) GTEST_SKIP() << "the processor has no AVX";
    auto plainRows = rowGroups, wideRows = rowGroups;
    auto plainV = v, wideV = v;
    auto plainPlaces = places, widePlaces = places;
    bool anyNot = false;   // a pass with a joint outside the slop
    for (int pass = 0; pass < 6; ++pass) {
        SCOPED_TRACE(pass);
        ph::RevoluteJoint::SolvePointRowFours(plainRows.data(), rowGroupCount, plainV.data(), Code::kPlain);
        ph::RevoluteJoint::SolvePointRowFours(wideRows.data(), rowGroupCount, wideV.data(), Code::kAvx);
        EXPECT_EQ(std::memcmp(plainV.data(), wideV.data(), sizeof(ph::Velocity) * v.size()), 0);
        for (int32_t g = 0; g < rowGroupCount; ++g) {
            EXPECT_EQ(std::memcmp(plainRows[size_t(g)].impulseX, wideRows[size_t(g)].impulseX, sizeof(float) * 4), 0);
            EXPECT_EQ(std::memcmp(plainRows[size_t(g)].impulseY, wideRows[size_t(g)].impulseY, sizeof(float) * 4), 0);
        }
        const bool plainOkay = ph::RevoluteJoint::SolvePositionFours(fours.data(), 4, plainPlaces.data(), Code::kPlain);
        const bool wideOkay = ph::RevoluteJoint::SolvePositionFours(fours.data(), 4, widePlaces.data(), Code::kAvx);
        EXPECT_EQ(plainOkay, wideOkay);
        anyNot = anyNot || !plainOkay;
        EXPECT_EQ(std::memcmp(plainPlaces.data(), widePlaces.data(), sizeof(ph::BodyPlace) * places.size()), 0);
    }
    EXPECT_TRUE(anyNot);
    EXPECT_NE(std::memcmp(plainV.data(), v.data(), sizeof(ph::Velocity) * v.size()), 0);   // the passes did work
    EXPECT_NE(std::memcmp(plainPlaces.data(), places.data(), sizeof(ph::BodyPlace) * places.size()), 0);
}

TEST(RevoluteJoint, InitializedAtRestNeedsNoCorrection) {
    auto world = MakeWorld(Vec2(0, 0));
    phBody* ground = StaticBody(world.get());
    phBody* box = AddBox(world.get(), Vec2(2, 3), 0.5f, 0.5f, 1.0f, 0.6f, 0.0f, 0.7f);
    ph::RevoluteJointDef def;
    def.Initialize(ground, box, Vec2(1.6f, 3.2f));
    auto* joint = Make<ph::RevoluteJoint>(world.get(), def);
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->GetJointAngle(), 0.0f);
    ph::Sweep before = box->sweep;
    EXPECT_TRUE(joint->SolvePositionConstraints(0.2f));
    EXPECT_NEAR(box->sweep.c.x, before.c.x, 1e-5f);
    EXPECT_NEAR(box->sweep.c.y, before.c.y, 1e-5f);
    EXPECT_NEAR(box->sweep.a, before.a, 1e-5f);
    ph::Vec2 gap = joint->GetAnchorB() - joint->GetAnchorA();
    EXPECT_LT(gap.Length(), 1e-5f);
}

TEST(RevoluteJoint, KindsOutsideTheNineCreateNothing) {
    auto world = MakeWorld(Vec2(0, 0));
    phBody* a = StaticBody(world.get());
    phBody* b = AddCircle(world.get(), Vec2(1, 0), 0.5f);
    for (int kind : {0, 10, -1, 99}) {
        ph::RevoluteJointDef def;
        def.type = ph::JointType(kind);
        def.bodyA = a;
        def.bodyB = b;
        EXPECT_EQ(world->CreateJoint(&def), nullptr) << kind;
    }
    ph::RevoluteJointDef noBody;
    noBody.bodyA = a;
    EXPECT_EQ(world->CreateJoint(&noBody), nullptr);
    EXPECT_EQ(world->GetJointCount(), 0);
}

// A box pinned at its centre to the static ground, with a limit.
struct Pinned {
    std::unique_ptr<phWorld> world = MakeWorld(Vec2(0, 0));
    phBody* ground = StaticBody(world.get());
    phBody* box;
    ph::RevoluteJoint* joint;
    Pinned(float angle, float lower, float upper) {
        box = AddBox(world.get(), Vec2(0, 0), 0.5f, 0.5f, 1.0f, 0.6f, 0.0f, angle);
        ph::RevoluteJointDef def;
        def.bodyA = ground;
        def.bodyB = box;
        def.enableLimit = true;
        def.lowerAngle = lower;
        def.upperAngle = upper;
        joint = Make<ph::RevoluteJoint>(world.get(), def);
    }
};

TEST(RevoluteJoint, LimitsCloserThanFourDegreesActAsOneAtTheLowerAngle) {
    for (float start : {-0.4f, 0.9f}) {
        Pinned p(start, 0.3f, 0.35f);
        p.joint->InitVelocityConstraints(StepOf(kDt, false));
        EXPECT_EQ(p.joint->limitState, ph::kEqualLimits);
        float angle = p.box->sweep.a;
        for (int pass = 0; pass < 20; ++pass) {
            p.joint->SolvePositionConstraints(0.2f);
            float moved = p.box->sweep.a - angle;
            ASSERT_LE(std::abs(moved), 0.13962635f + 1e-6f) << pass;
            ASSERT_GE(moved * (start < 0.3f ? 1.0f : -1.0f), -1e-6f) << "moved away at pass " << pass;
            angle = p.box->sweep.a;
        }
        EXPECT_NEAR(p.box->sweep.a, 0.3f, 1e-4f) << start;
    }
}

TEST(RevoluteJoint, AtTheLowerLimitOnlyPushingImpulsesAccumulate) {
    const struct {
        float spin;       // body B's angular velocity: positive turns away from the limit
        bool limitPushes;
    } cases[] = {{2.0f, false}, {-2.0f, true}};
    for (const auto& c : cases) {
        Pinned p(-0.1f, 0.0f, 1.0f);
        p.joint->InitVelocityConstraints(StepOf(kDt, false));
        ASSERT_EQ(p.joint->limitState, ph::kAtLowerLimit);
        p.box->angularVelocity = c.spin;
        p.joint->SolveVelocityConstraints(StepOf(kDt, false));
        if (c.limitPushes) {
            EXPECT_GT(p.joint->impulse.z, 0.0f);
            EXPECT_NEAR(p.box->angularVelocity, 0.0f, 1e-5f);
        } else {
            EXPECT_EQ(p.joint->impulse.z, 0.0f);
            EXPECT_FLOAT_EQ(p.box->angularVelocity, c.spin);
        }
    }
}

// A unit box (mass 1, rotational inertia 1/6) whose anchor sits 0.5 above its centre, 1.0
// (or 0.04) to the left of the static anchor: beyond 0.05 half the gap closes first without
// turning, then the point solve closes the rest (and turns the box).
TEST(RevoluteJoint, FarApartAnchorsArePreCorrectedWithoutRotation) {
    const struct {
        float gap, dx, angle;
    } cases[] = {{1.0f, 0.7f, -0.6f}, {0.04f, 0.016f, -0.048f}};
    for (const auto& c : cases) {
        auto world = MakeWorld(Vec2(0, 0));
        phBody* ground = StaticBody(world.get());
        phBody* box = AddBox(world.get(), Vec2(0, 0), 0.5f, 0.5f);
        ph::RevoluteJointDef def;
        def.bodyA = ground;
        def.bodyB = box;
        def.localAnchorA = Vec2(c.gap, 0.5f);
        def.localAnchorB = Vec2(0, 0.5f);
        auto* joint = Make<ph::RevoluteJoint>(world.get(), def);
        EXPECT_FALSE(joint->SolvePositionConstraints(0.2f));
        EXPECT_NEAR(box->sweep.c.x, c.dx, 1e-5f) << c.gap;
        EXPECT_NEAR(box->sweep.a, c.angle, 1e-5f) << c.gap;
    }
}

TEST(RevoluteJoint, WarmStartingScalesOrClearsTheCarriedImpulses) {
    auto world = MakeWorld(Vec2(0, -10));
    phBody* ground = StaticBody(world.get());
    phBody* bob = AddCircle(world.get(), Vec2(0, -2), 0.2f);
    ph::RevoluteJointDef def;
    def.Initialize(ground, bob, Vec2(0, 0));
    auto* joint = Make<ph::RevoluteJoint>(world.get(), def);
    for (int i = 0; i < 30; ++i) world->Step(kDt, 10, 10);
    ph::Vec3 carried = joint->impulse;
    ASSERT_GT(std::abs(carried.y), 0.0f);

    joint->InitVelocityConstraints(StepOf(kDt, true, 0.5f));
    EXPECT_FLOAT_EQ(joint->impulse.x, 0.5f * carried.x);
    EXPECT_FLOAT_EQ(joint->impulse.y, 0.5f * carried.y);
    Vec2 v = bob->linearVelocity;
    joint->InitVelocityConstraints(StepOf(kDt, false));
    EXPECT_EQ(joint->impulse.x, 0.0f);
    EXPECT_EQ(joint->impulse.y, 0.0f);
    EXPECT_EQ(joint->GetReactionForce(60.0f), Vec2(0, 0));
    EXPECT_EQ(bob->linearVelocity, v);   // nothing applied
}

// --- prismatic and line ------------------------------------------------------------------------------

template <class Def>
Def SlideDef(phBody* a, phBody* b, float lower, float upper) {
    Def def;
    def.bodyA = a;
    def.bodyB = b;
    def.localAxisA = Vec2(1, 0);
    def.enableLimit = true;
    def.lowerTranslation = lower;
    def.upperTranslation = upper;
    return def;
}

TEST(PrismaticJoint, LimitsHoldAndCorrectAtMostTheMaximum) {
    // Equal limits at 1.5: a pass at 1.7 moves towards 1.5 by at most 0.2 and reports false.
    {
        auto world = MakeWorld(Vec2(0, 0));
        phBody* ground = StaticBody(world.get());
        phBody* box = AddBox(world.get(), Vec2(1.7f, 0), 0.5f, 0.5f);
        auto* joint = Make<ph::PrismaticJoint>(world.get(), SlideDef<ph::PrismaticJointDef>(ground, box, 1.5f, 1.5f));
        ASSERT_FLOAT_EQ(joint->GetJointTranslation(), 1.7f);
        joint->InitVelocityConstraints(StepOf(kDt, false));
        EXPECT_EQ(joint->limitState, ph::kEqualLimits);
        EXPECT_FALSE(joint->SolvePositionConstraints(0.2f));
        EXPECT_NEAR(joint->GetJointTranslation(), 1.5f, 1e-5f);
        // Held there under a steady push.
        for (int i = 0; i < 120; ++i) {
            box->force = Vec2(20, 5);
            world->Step(kDt, 10, 10);
        }
        EXPECT_NEAR(joint->GetJointTranslation(), 1.5f, 0.01f);
        EXPECT_NEAR(box->xf.position.y, 0.0f, 0.01f);
    }
    // 0.3 below the lower limit: corrected by at most 0.2.
    for (int kind = 0; kind < 2; ++kind) {
        auto world = MakeWorld(Vec2(0, 0));
        phBody* ground = StaticBody(world.get());
        phBody* box = AddBox(world.get(), Vec2(0.7f, 0), 0.5f, 0.5f);
        ph::PrismaticJointDef prismatic = SlideDef<ph::PrismaticJointDef>(ground, box, 1.0f, 1.5f);
        ph::LineJointDef line = SlideDef<ph::LineJointDef>(ground, box, 1.0f, 1.5f);
        ph::Joint* joint = world->CreateJoint(kind == 0 ? static_cast<const ph::JointDef*>(&prismatic) : &line);
        ASSERT_NE(joint, nullptr);
        joint->InitVelocityConstraints(StepOf(kDt, false));
        EXPECT_FALSE(joint->SolvePositionConstraints(0.2f));
        EXPECT_NEAR(box->sweep.c.x, 0.9f, 1e-5f) << kind;
    }
}

TEST(PrismaticJoint, TorqueTurnsTheBodyUnderALineJointOnly) {
    for (int kind = 0; kind < 2; ++kind) {
        auto world = MakeWorld(Vec2(0, 0));
        phBody* ground = StaticBody(world.get());
        phBody* box = AddBox(world.get(), Vec2(1, 0), 0.5f, 0.5f);
        if (kind == 0) {
            ph::PrismaticJointDef def = SlideDef<ph::PrismaticJointDef>(ground, box, 0, 0);
            def.enableLimit = false;
            def.localAnchorA = Vec2(1, 0);
            world->CreateJoint(&def);
        } else {
            ph::LineJointDef def = SlideDef<ph::LineJointDef>(ground, box, 0, 0);
            def.enableLimit = false;
            def.localAnchorA = Vec2(1, 0);
            world->CreateJoint(&def);
        }
        for (int i = 0; i < 60; ++i) {
            box->torque = 2.0f;
            world->Step(kDt, 10, 10);
        }
        if (kind == 0) {
            EXPECT_NEAR(box->sweep.a, 0.0f, 0.01f);
        } else {
            EXPECT_GT(box->sweep.a, 1.0f);   // ½·(torque / I)·t² = ½·12·1 = 6 rad
        }
        EXPECT_NEAR(box->xf.position.y, 0.0f, 0.01f) << kind;
    }
}

// --- the other kinds ------------------------------------------------------------------------------

TEST(Joints, DistanceIsRigidAtZeroHertzAndSoftAbove) {
    for (float hz : {0.0f, 4.0f}) {
        auto world = MakeWorld(Vec2(0, 0));
        phBody* ground = StaticBody(world.get());
        phBody* ball = AddCircle(world.get(), Vec2(2, 0), 0.2f);
        ph::DistanceJointDef def;
        def.bodyA = ground;
        def.bodyB = ball;
        def.length = 1.0f;
        def.frequencyHz = hz;
        def.dampingRatio = 0.5f;
        auto* joint = Make<ph::DistanceJoint>(world.get(), def);
        joint->InitVelocityConstraints(StepOf(kDt, false));
        bool done = joint->SolvePositionConstraints(0.2f);
        if (hz == 0.0f) {
            EXPECT_FALSE(done);
            EXPECT_NEAR(ball->sweep.c.x, 1.8f, 1e-5f);   // at most 0.2 a pass
        } else {
            EXPECT_TRUE(done);
            EXPECT_EQ(ball->sweep.c.x, 2.0f);
        }
    }
    // Rigid over steps: the length holds while the ball circles.
    auto world = MakeWorld(Vec2(0, 0));
    phBody* ground = StaticBody(world.get());
    phBody* ball = AddCircle(world.get(), Vec2(1, 0), 0.2f);
    ball->linearVelocity = Vec2(0, 3);
    ph::DistanceJointDef def;
    def.bodyA = ground;
    def.bodyB = ball;
    world->CreateJoint(&def);
    for (int i = 0; i < 120; ++i) {
        world->Step(kDt, 10, 10);
        ASSERT_NEAR(ball->sweep.c.Length(), 1.0f, 0.01f) << i;
    }
}

TEST(Joints, PulleyRopesOnlyPull) {
    // Two boxes on ropes over two ground anchors at y = 10.
    auto makePulley = [](phWorld* world, phBody* ground, phBody* a, phBody* b, float ratio) {
        ph::PulleyJointDef def;
        def.bodyA = a;
        def.bodyB = b;
        def.groundAnchorA = Vec2(-2, 10);
        def.groundAnchorB = Vec2(2, 10);
        def.lengthA = 10.0f - a->xf.position.y;
        def.lengthB = 10.0f - b->xf.position.y;
        def.maxLengthA = 12.0f;
        def.maxLengthB = 12.0f;
        def.ratio = ratio;
        (void)ground;
        return static_cast<ph::PulleyJoint*>(world->CreateJoint(&def));
    };
    {
        // Slack: the constant exceeds the rope lengths; no impulse, velocities as they were.
        auto world = MakeWorld(Vec2(0, 0));
        phBody* ground = StaticBody(world.get());
        phBody* a = AddBox(world.get(), Vec2(-2, 5), 0.5f, 0.5f);
        phBody* b = AddBox(world.get(), Vec2(2, 5), 0.5f, 0.5f);
        ph::PulleyJoint* joint = makePulley(world.get(), ground, a, b, 1.0f);
        a->SetTransform(Vec2(-2, 6), 0);   // the rope of A slackens
        a->linearVelocity = Vec2(0, -1);
        joint->InitVelocityConstraints(StepOf(kDt));
        joint->SolveVelocityConstraints(StepOf(kDt));
        EXPECT_EQ(joint->state, ph::kInactiveLimit);
        EXPECT_EQ(joint->impulse, 0.0f);
        EXPECT_EQ(a->linearVelocity, Vec2(0, -1));
    }
    {
        // Taut, under gravity, the heavier side going down: the impulse never pushes.
        auto world = MakeWorld(Vec2(0, -10));
        phBody* ground = StaticBody(world.get());
        phBody* a = AddBox(world.get(), Vec2(-2, 5), 0.5f, 0.5f, 2.0f);
        phBody* b = AddBox(world.get(), Vec2(2, 5), 0.5f, 0.5f, 1.0f);
        ph::PulleyJoint* joint = makePulley(world.get(), ground, a, b, 1.0f);
        for (int i = 0; i < 60; ++i) {
            world->Step(kDt, 10, 10);
            ASSERT_GE(joint->impulse, 0.0f) << i;
            float ropes = ph::Distance(a->sweep.c, Vec2(-2, 10)) + ph::Distance(b->sweep.c, Vec2(2, 10));
            ASSERT_NEAR(ropes, 10.0f, 0.01f) << i;
        }
        EXPECT_LT(a->xf.position.y, 4.0f);
        // A reaches its rope's maximum (8); B flies on with a slack rope, and no impulse ever
        // pushes.
        for (int i = 0; i < 60; ++i) {
            world->Step(kDt, 10, 10);
            ASSERT_GE(joint->impulse, 0.0f) << i;
            ASSERT_GE(joint->limitImpulse1, 0.0f) << i;
            ASSERT_GE(joint->limitImpulse2, 0.0f) << i;
            ASSERT_LE(ph::Distance(a->sweep.c, Vec2(-2, 10)), 8.0f + 0.01f) << i;
        }
        EXPECT_EQ(joint->limitState1, ph::kAtUpperLimit);
    }
    {
        // Ratio 0 creates nothing; bodies that cannot move along the ropes get no infinities.
        auto world = MakeWorld(Vec2(0, 0));
        phBody* ground = StaticBody(world.get());
        phBody* a = StaticBody(world.get(), Vec2(-2, 5));
        phBody* b = StaticBody(world.get(), Vec2(2, 5));
        EXPECT_EQ(makePulley(world.get(), ground, a, b, 0.0f), nullptr);
        ph::PulleyJoint* joint = makePulley(world.get(), ground, a, b, 1.0f);
        ASSERT_NE(joint, nullptr);
        a->SetTransform(Vec2(-2, 4), 0);
        joint->InitVelocityConstraints(StepOf(kDt));
        joint->SolveVelocityConstraints(StepOf(kDt));
        joint->SolvePositionConstraints(0.2f);
        EXPECT_EQ(joint->pulleyMass, 0.0f);
        EXPECT_EQ(joint->limitMass1, 0.0f);
        EXPECT_TRUE(a->linearVelocity.IsValid() && a->sweep.c.IsValid() && std::isfinite(a->sweep.a));
        EXPECT_TRUE(b->linearVelocity.IsValid() && b->sweep.c.IsValid());
    }
}

TEST(Joints, MouseForceIsCappedFrictionTorqueZeroLeavesSpin) {
    {
        auto world = MakeWorld(Vec2(0, 0));
        phBody* ground = StaticBody(world.get());
        phBody* box = AddBox(world.get(), Vec2(0, 0), 0.5f, 0.5f, 5.0f);
        ph::MouseJointDef def;
        def.bodyA = ground;
        def.bodyB = box;
        def.target = Vec2(0.3f, 0.2f);
        def.maxForce = 100.0f;
        auto* mouse = Make<ph::MouseJoint>(world.get(), def);
        EXPECT_EQ(mouse->GetAnchorA(), Vec2(0.3f, 0.2f));
        mouse->target = Vec2(50, -20);
        float longest = 0.0f;
        for (int i = 0; i < 60; ++i) {
            world->Step(1.0f / 30.0f, 10, 10);
            longest = std::max(longest, mouse->impulse.Length());
        }
        EXPECT_LE(longest, 100.0f / 30.0f * 1.000001f);
        EXPECT_GT(longest, 3.3f);
        EXPECT_GT(box->xf.position.x, 1.0f);
    }
    {
        auto world = MakeWorld(Vec2(0, 0));
        phBody* a = AddCircle(world.get(), Vec2(0, 0), 0.5f);
        phBody* b = AddCircle(world.get(), Vec2(3, 0), 0.5f);
        a->angularVelocity = 1.0f;
        b->angularVelocity = -4.0f;
        b->linearVelocity = Vec2(1, 1);
        ph::FrictionJointDef def;
        def.bodyA = a;
        def.bodyB = b;
        def.localAnchorA = Vec2(0, 0);
        def.localAnchorB = Vec2(0, 0);
        def.maxForce = 100.0f;
        def.maxTorque = 0.0f;
        world->CreateJoint(&def);
        world->Step(kDt, 10, 10);
        EXPECT_FLOAT_EQ(b->angularVelocity - a->angularVelocity, -5.0f);
        EXPECT_NEAR((b->linearVelocity - a->linearVelocity).Length(), 0.0f, 1e-4f);   // the force holds them
    }
}

TEST(Joints, GearKeepsItsCoordinatesCoupled) {
    auto world = MakeWorld(Vec2(0, 0));
    phBody* ground = StaticBody(world.get());
    phBody* wheel1 = AddCircle(world.get(), Vec2(-2, 0), 1.0f);
    phBody* wheel2 = AddCircle(world.get(), Vec2(2, 0), 0.5f);
    ph::RevoluteJointDef r1, r2;
    r1.Initialize(ground, wheel1, Vec2(-2, 0));
    r2.Initialize(ground, wheel2, Vec2(2, 0));
    auto* joint1 = Make<ph::RevoluteJoint>(world.get(), r1);
    auto* joint2 = Make<ph::RevoluteJoint>(world.get(), r2);
    ph::GearJointDef def;
    def.joint1 = joint1;
    def.joint2 = joint2;
    def.ratio = 2.0f;
    auto* gear = Make<ph::GearJoint>(world.get(), def);
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(gear->bodyA, wheel1);
    EXPECT_EQ(gear->bodyB, wheel2);
    for (int i = 0; i < 120; ++i) {
        wheel1->torque = 3.0f;
        world->Step(kDt, 10, 10);
        ASSERT_NEAR(joint1->GetJointAngle() + 2.0f * joint2->GetJointAngle(), 0.0f, 0.01f) << i;
    }
    EXPECT_GT(std::abs(joint1->GetJointAngle()), 0.5f);

    // Only revolute and prismatic joints can be geared.
    ph::DistanceJointDef distanceDef;
    distanceDef.bodyA = ground;
    distanceDef.bodyB = wheel2;
    ph::Joint* distance = world->CreateJoint(&distanceDef);
    ph::GearJointDef wrong;
    wrong.joint1 = joint1;
    wrong.joint2 = distance;
    EXPECT_EQ(world->CreateJoint(&wrong), nullptr);
    wrong.joint2 = nullptr;
    EXPECT_EQ(world->CreateJoint(&wrong), nullptr);
}

struct JointsGone : ph::DestructionListener {
    std::vector<ph::Joint*> joints;
    void JointDestroyed(ph::Joint* joint) override { joints.push_back(joint); }
    void FixtureDestroyed(ph::phFixture*) override {}
};

// A gear never outlives a joint it reads: destroying the joint (or its body) destroys the gear
// first and says so.
TEST(Joints, DestroyingAGearedJointDestroysTheGearFirst) {
    for (bool viaBody : {false, true}) {
        auto world = MakeWorld(Vec2(0, 0));
        JointsGone listener;
        world->SetDestructionListener(&listener);
        phBody* ground = StaticBody(world.get());
        phBody* wheel = AddCircle(world.get(), Vec2(-2, 0), 1.0f);
        phBody* slider = AddBox(world.get(), Vec2(2, 0), 0.5f, 0.5f);
        ph::RevoluteJointDef r;
        r.Initialize(ground, wheel, Vec2(-2, 0));
        ph::Joint* revolute = world->CreateJoint(&r);
        ph::PrismaticJointDef p;
        p.bodyA = ground;
        p.bodyB = slider;
        p.localAnchorA = Vec2(2, 0);
        ph::Joint* prismatic = world->CreateJoint(&p);
        ph::GearJointDef g;
        g.joint1 = revolute;
        g.joint2 = prismatic;
        ph::Joint* gear = world->CreateJoint(&g);
        ASSERT_NE(gear, nullptr);
        ASSERT_EQ(world->GetJointCount(), 3);
        for (int i = 0; i < 10; ++i) world->Step(kDt, 10, 10);

        if (viaBody) {
            world->DestroyBody(slider);
            EXPECT_EQ(listener.joints, (std::vector<ph::Joint*>{gear, prismatic}));
        } else {
            world->DestroyJoint(prismatic);
            EXPECT_EQ(listener.joints, std::vector<ph::Joint*>{gear});
        }
        EXPECT_EQ(world->GetJointCount(), 1);
        EXPECT_EQ(world->GetJointList(), revolute);
        EXPECT_EQ(wheel->jointList->joint, revolute);
        EXPECT_EQ(wheel->jointList->next, nullptr);
        for (int i = 0; i < 10; ++i) world->Step(kDt, 10, 10);
    }
}

// --- scenes ----------------------------------------------------------------------------------------

TEST(JointScenes, APendulumSwingsWithItsPeriodAndHangsByItsWeight) {
    const float L = 2.0f, g = 10.0f, r = 0.05f;
    auto world = MakeWorld(Vec2(0, -g), false);
    phBody* ground = StaticBody(world.get());
    const float theta0 = 0.05f;
    phBody* bob = AddCircle(world.get(), Vec2(L * std::sin(theta0), -L * std::cos(theta0)), r, 100.0f);
    ph::RevoluteJointDef def;
    def.Initialize(ground, bob, Vec2(0, 0));
    auto* joint = Make<ph::RevoluteJoint>(world.get(), def);
    // Zero crossings of the swing, downwards and upwards.
    std::vector<float> crossings;
    float previous = bob->xf.position.x;
    for (int i = 1; i <= 1200; ++i) {
        world->Step(kDt, 10, 10);
        float x = bob->xf.position.x;
        if ((previous > 0) != (x > 0)) crossings.push_back(kDt * (float(i - 1) + previous / (previous - x)));
        previous = x;
    }
    ASSERT_GE(crossings.size(), 10u);
    float period = 2.0f * (crossings.back() - crossings.front()) / float(crossings.size() - 1);
    // A disc of radius r on a rod of length L: a physical pendulum.
    float expected = 6.2831853f * std::sqrt((L * L + 0.5f * r * r) / (g * L));
    EXPECT_NEAR(period, expected, 0.02f * expected);

    // At rest the pin carries the weight.
    bob->SetTransform(Vec2(0, -L), 0);
    bob->linearVelocity = Vec2(0, 0);
    bob->angularVelocity = 0;
    for (int i = 0; i < 60; ++i) world->Step(kDt, 10, 10);
    Vec2 force = joint->GetReactionForce(60.0f);
    EXPECT_NEAR(force.Length(), bob->mass * g, 0.01f * bob->mass * g);
    EXPECT_GT(force.y, 0.0f);
}

TEST(JointScenes, AFiftyLinkChainHoldsTogether) {
    auto world = MakeWorld(Vec2(0, -10), false);
    phBody* ground = StaticBody(world.get());
    world->SetWalkEnd(ground);
    std::vector<ph::RevoluteJoint*> joints = AddChain(world.get(), ground, 50);
    float widest = 0.0f, lowest = 0.0f;
    for (int i = 0; i < 600; ++i) {
        world->Step(kDt, 10, 10);
        lowest = std::min(lowest, world->GetBodyList()->xf.position.y);
    }
    for (ph::RevoluteJoint* j : joints) widest = std::max(widest, (j->GetAnchorB() - j->GetAnchorA()).Length());
    EXPECT_LT(widest, 0.01f);
    // It swung down: the last link came well below the pin.
    EXPECT_LT(lowest, -15.0f);
}

TEST(JointScenes, ABoxPinnedToTheGroundTurnsAboutThePin) {
    auto world = MakeWorld(Vec2(0, -10), false);
    phBody* ground = StaticBody(world.get());
    phBody* box = AddBox(world.get(), Vec2(1, 0), 1.0f, 0.25f);
    box->SetAwake(true);
    ph::RevoluteJointDef def;   // as the vehicle code builds it: limit and motor off
    def.Initialize(ground, box, Vec2(0.2f, 0));
    auto* pin = Make<ph::RevoluteJoint>(world.get(), def);
    float drift = 0.0f, swing = 0.0f;
    for (int i = 0; i < 300; ++i) {
        world->Step(kDt, 10, 10);
        drift = std::max(drift, (pin->GetAnchorB() - Vec2(0.2f, 0)).Length());
        swing = std::max(swing, std::abs(pin->GetJointAngle()));
    }
    EXPECT_LT(drift, 0.01f);
    EXPECT_GT(swing, 1.0f);   // it swung down about the pin

    // Destroying it wakes the box, which falls free.
    box->SetAwake(false);
    world->DestroyJoint(pin);
    EXPECT_TRUE(box->IsAwake());
    float y = box->xf.position.y;
    for (int i = 0; i < 30; ++i) world->Step(kDt, 10, 10);
    EXPECT_LT(box->xf.position.y, y - 1.0f);
}

} // namespace
