#include "JointCommon.h"

#include <cmath>
#include <cstring>
#include <type_traits>

// The four-at-a-time passes have a second copy in the AVX encoding where the compiler makes one:
// three operands save the copies SSE2's two need. No fused multiply-add (the library is compiled
// without contraction, and plain AVX has none): the same results to the bit.
#if defined(__x86_64__) || defined(__i386__)
#define PH_AVX_LANES 1
#else
#define PH_AVX_LANES 0
#endif

namespace ph {

using namespace joint;

void RevoluteJointDef::Initialize(phBody* a, phBody* b, const Vec2& anchor) {
    bodyA = a;
    bodyB = b;
    localAnchorA = a->GetLocalPoint(anchor);
    localAnchorB = b->GetLocalPoint(anchor);
    referenceAngle = b->sweep.a - a->sweep.a;
}

RevoluteJoint::RevoluteJoint(const RevoluteJointDef* def)
    : Joint(def), localAnchor1(def->localAnchorA), localAnchor2(def->localAnchorB), impulse(0.0f, 0.0f, 0.0f),
      motorImpulse(0.0f), arm1(0.0f, 0.0f), arm2(0.0f, 0.0f), pointMass(Vec2(0.0f, 0.0f), Vec2(0.0f, 0.0f)),
      motorMass(0.0f), enableMotor(def->enableMotor), maxMotorTorque(def->maxMotorTorque), motorSpeed(def->motorSpeed),
      enableLimit(def->enableLimit), referenceAngle(def->referenceAngle), lowerAngle(def->lowerAngle),
      upperAngle(def->upperAngle), limitState(kInactiveLimit) {
    mass.SetZero();
}

Vec2 RevoluteJoint::GetAnchorA() const {
    return bodyA->GetWorldPoint(localAnchor1);
}

Vec2 RevoluteJoint::GetAnchorB() const {
    return bodyB->GetWorldPoint(localAnchor2);
}

Vec2 RevoluteJoint::GetReactionForce(float inv_dt) const {
    return inv_dt * Vec2(impulse.x, impulse.y);
}

float RevoluteJoint::GetReactionTorque(float inv_dt) const {
    return inv_dt * impulse.z;
}

float RevoluteJoint::GetJointAngle() const {
    return bodyB->sweep.a - bodyA->sweep.a - referenceAngle;
}

void RevoluteJoint::InitVelocityConstraints(const TimeStep& step) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    VelocityRef u1 = VelocityOf(step, b1), u2 = VelocityOf(step, b2);
    Vec2 r1 = Arm(b1, localAnchor1);
    Vec2 r2 = Arm(b2, localAnchor2);
    float m1 = b1->invMass, m2 = b2->invMass;
    float i1 = b1->invI, i2 = b2->invI;
    // The passes use them as they are now: the bodies do not move before the positions step.
    arm1 = r1;
    arm2 = r2;
    invMassA = m1;
    invMassB = m2;
    invIA = i1;
    invIB = i2;

    mass = PointAngleMass(m1, m2, i1, i2, r1, r2);
    // Inverted once here rather than in every pass (a singular block gives zero, as before).
    pointMass = Mat22(Vec2(mass.col1.x, mass.col1.y), Vec2(mass.col2.x, mass.col2.y)).GetInverse();
    motorMass = i1 + i2;
    if (motorMass > 0.0f) motorMass = 1.0f / motorMass;

    if (!enableMotor) motorImpulse = 0.0f;

    if (enableLimit) {
        float jointAngle = b2->sweep.a - b1->sweep.a - referenceAngle;
        if (Abs(upperAngle - lowerAngle) < kEqualAngleBand) {
            limitState = kEqualLimits;
        } else if (jointAngle <= lowerAngle) {
            if (limitState != kAtLowerLimit) impulse.z = 0.0f;
            limitState = kAtLowerLimit;
        } else if (jointAngle >= upperAngle) {
            if (limitState != kAtUpperLimit) impulse.z = 0.0f;
            limitState = kAtUpperLimit;
        } else {
            limitState = kInactiveLimit;
            impulse.z = 0.0f;
        }
    } else {
        limitState = kInactiveLimit;
    }

    if (step.warmStarting) {
        impulse *= step.dtRatio;
        motorImpulse *= step.dtRatio;
        Vec2 P(impulse.x, impulse.y);
        u1.v -= m1 * P;
        u1.w -= i1 * (Cross(r1, P) + motorImpulse + impulse.z);
        u2.v += m2 * P;
        u2.w += i2 * (Cross(r2, P) + motorImpulse + impulse.z);
    } else {
        impulse.SetZero();
        motorImpulse = 0.0f;
    }
}

void RevoluteJoint::SolveVelocityConstraints(const TimeStep& step) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    VelocityRef u1 = VelocityOf(step, b1), u2 = VelocityOf(step, b2);
    Vec2 v1 = u1.v;
    float w1 = u1.w;
    Vec2 v2 = u2.v;
    float w2 = u2.w;
    float m1 = invMassA, m2 = invMassB;
    float i1 = invIA, i2 = invIB;

    if (enableMotor && limitState != kEqualLimits) {
        float Cdot = w2 - w1 - motorSpeed;
        float lambda = motorMass * (-Cdot);
        float oldImpulse = motorImpulse;
        float maxImpulse = step.dt * maxMotorTorque;
        motorImpulse = Clamp(motorImpulse + lambda, -maxImpulse, maxImpulse);
        lambda = motorImpulse - oldImpulse;
        w1 -= i1 * lambda;
        w2 += i2 * lambda;
    }

    Vec2 r1 = arm1;
    Vec2 r2 = arm2;

    if (enableLimit && limitState != kInactiveLimit) {
        Vec2 Cdot1 = v2 + Cross(w2, r2) - v1 - Cross(w1, r1);
        float Cdot2 = w2 - w1;
        Vec3 Cdot(Cdot1.x, Cdot1.y, Cdot2);
        Vec3 lambda = mass.Solve33(-Cdot);

        if (limitState == kEqualLimits) {
            impulse += lambda;
        } else if (limitState == kAtLowerLimit) {
            float newImpulse = impulse.z + lambda.z;
            if (newImpulse < 0.0f) {
                // The limit would pull: solve the point alone and let the limit go.
                Vec2 reduced = Mul(pointMass, -Cdot1);
                lambda.x = reduced.x;
                lambda.y = reduced.y;
                lambda.z = -impulse.z;
                impulse.x += reduced.x;
                impulse.y += reduced.y;
                impulse.z = 0.0f;
            } else {
                impulse += lambda;
            }
        } else if (limitState == kAtUpperLimit) {
            float newImpulse = impulse.z + lambda.z;
            if (newImpulse > 0.0f) {
                Vec2 reduced = Mul(pointMass, -Cdot1);
                lambda.x = reduced.x;
                lambda.y = reduced.y;
                lambda.z = -impulse.z;
                impulse.x += reduced.x;
                impulse.y += reduced.y;
                impulse.z = 0.0f;
            } else {
                impulse += lambda;
            }
        }

        Vec2 P(lambda.x, lambda.y);
        v1 -= m1 * P;
        w1 -= i1 * (Cross(r1, P) + lambda.z);
        v2 += m2 * P;
        w2 += i2 * (Cross(r2, P) + lambda.z);
    } else {
        Vec2 Cdot = v2 + Cross(w2, r2) - v1 - Cross(w1, r1);
        Vec2 lambda = Mul(pointMass, -Cdot);
        impulse.x += lambda.x;
        impulse.y += lambda.y;
        v1 -= m1 * lambda;
        w1 -= i1 * Cross(r1, lambda);
        v2 += m2 * lambda;
        w2 += i2 * Cross(r2, lambda);
    }

    u1.v = v1;
    u1.w = w1;
    u2.v = v2;
    u2.w = w2;
}

bool RevoluteJoint::SolvePositionConstraints(float) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    float angularError = 0.0f;
    float positionError = 0.0f;

    if (enableLimit && limitState != kInactiveLimit) {
        float angle = b2->sweep.a - b1->sweep.a - referenceAngle;
        float limitImpulse = 0.0f;
        if (limitState == kEqualLimits) {
            float C = Clamp(angle - lowerAngle, -kMaxAngularCorrection, kMaxAngularCorrection);
            limitImpulse = -motorMass * C;
            angularError = Abs(C);
        } else if (limitState == kAtLowerLimit) {
            float C = angle - lowerAngle;
            angularError = -C;
            C = Clamp(C + kAngularSlop, -kMaxAngularCorrection, 0.0f);
            limitImpulse = -motorMass * C;
        } else if (limitState == kAtUpperLimit) {
            float C = angle - upperAngle;
            angularError = C;
            C = Clamp(C - kAngularSlop, 0.0f, kMaxAngularCorrection);
            limitImpulse = -motorMass * C;
        }
        b1->sweep.a -= b1->invI * limitImpulse;
        b2->sweep.a += b2->invI * limitImpulse;
        b1->SynchronizeTransformNear();
        b2->SynchronizeTransformNear();
    }

    {
        Vec2 r1 = Arm(b1, localAnchor1);
        Vec2 r2 = Arm(b2, localAnchor2);
        Vec2 C = b2->sweep.c + r2 - b1->sweep.c - r1;
        positionError = C.Length();
        float invMass1 = b1->invMass, invMass2 = b2->invMass;
        float invI1 = b1->invI, invI2 = b2->invI;

        // Far apart: first close half the gap without turning, which the point solve's
        // linearisation would handle badly.
        if (C.LengthSquared() > kPreCorrectionSquared) {
            float k = invMass1 + invMass2;
            float m = k > 0.0f ? 1.0f / k : 0.0f;
            Vec2 lambda = m * (-C);
            const float kBeta = 0.5f;
            b1->sweep.c -= kBeta * invMass1 * lambda;
            b2->sweep.c += kBeta * invMass2 * lambda;
            C = b2->sweep.c + r2 - b1->sweep.c - r1;
        }

        Mat22 K;
        K.col1.x = invMass1 + invMass2 + invI1 * r1.y * r1.y + invI2 * r2.y * r2.y;
        K.col2.x = -invI1 * r1.x * r1.y - invI2 * r2.x * r2.y;
        K.col1.y = K.col2.x;
        K.col2.y = invMass1 + invMass2 + invI1 * r1.x * r1.x + invI2 * r2.x * r2.x;
        Vec2 lambda = K.Solve(-C);

        b1->sweep.c -= invMass1 * lambda;
        b1->sweep.a -= invI1 * Cross(r1, lambda);
        b2->sweep.c += invMass2 * lambda;
        b2->sweep.a += invI2 * Cross(r2, lambda);
        b1->SynchronizeTransformNear();
        b2->SynchronizeTransformNear();
    }

    return positionError <= kLinearSlop && angularError <= kAngularSlop;
}

RevoluteJoint::PointRow RevoluteJoint::RowOf(RevoluteJoint* joint) {
    PointRow row;
    row.a = joint->bodyA->islandIndex;
    row.b = joint->bodyB->islandIndex;
    row.r1 = joint->arm1;
    row.r2 = joint->arm2;
    row.m1 = joint->invMassA;
    row.m2 = joint->invMassB;
    row.i1 = joint->invIA;
    row.i2 = joint->invIB;
    row.pointMass = joint->pointMass;
    row.impulse = Vec2(joint->impulse.x, joint->impulse.y);
    row.joint = joint;
    return row;
}

void RevoluteJoint::SolvePointRows(PointRow* rows, int32_t count, Velocity* velocities) {
    for (int32_t k = 0; k < count; ++k) {
        PointRow& row = rows[k];
        Velocity& u1 = velocities[row.a];
        Velocity& u2 = velocities[row.b];
        Vec2 v1 = u1.v;
        float w1 = u1.w;
        Vec2 v2 = u2.v;
        float w2 = u2.w;
        Vec2 Cdot = v2 + Cross(w2, row.r2) - v1 - Cross(w1, row.r1);
        Vec2 lambda = Mul(row.pointMass, -Cdot);
        row.impulse.x += lambda.x;
        row.impulse.y += lambda.y;
        v1 -= row.m1 * lambda;
        w1 -= row.i1 * Cross(row.r1, lambda);
        v2 += row.m2 * lambda;
        w2 += row.i2 * Cross(row.r2, lambda);
        u1.v = v1;
        u1.w = w1;
        u2.v = v2;
        u2.w = w2;
    }
}

void RevoluteJoint::KeepImpulses(const PointRow* rows, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        rows[k].joint->impulse.x = rows[k].impulse.x;
        rows[k].joint->impulse.y = rows[k].impulse.y;
    }
}

namespace {

using Lanes = float __attribute__((vector_size(16)));
using LaneInts = int32_t __attribute__((vector_size(16)));
// Two groups side by side: the first group's four lanes in the low half, the next's in the high.
// Only the AVX copy uses them, and only inside itself (the helpers are inlined): no call passes
// one in the plain copy's registers, whatever GCC's note on the calling convention says.
#pragma GCC diagnostic ignored "-Wpsabi"
using Lanes8 = float __attribute__((vector_size(32)));

// The helpers of the four-at-a-time passes go into each copy of the passes, whatever
// instructions that copy is compiled for.
#define Inlined [[gnu::always_inline]] inline

// H groups side by side (one or two) take vectors of 4H floats.
template <int H>
using Wide = std::conditional_t<H == 1, Lanes, Lanes8>;

Inlined Lanes8 Join(Lanes low, Lanes high) {
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

// The four floats of half h (the group h of the pair).
Inlined Lanes Half(Lanes x, int) {
    return x;
}

Inlined Lanes Half(Lanes8 x, int h) {
    return h == 0 ? __builtin_shufflevector(x, x, 0, 1, 2, 3) : __builtin_shufflevector(x, x, 4, 5, 6, 7);
}

// Four rows of four floats become four columns, within each half.
Inlined void Transpose(Lanes& r0, Lanes& r1, Lanes& r2, Lanes& r3) {
    const Lanes t0 = __builtin_shuffle(r0, r1, LaneInts{0, 4, 1, 5});
    const Lanes t1 = __builtin_shuffle(r2, r3, LaneInts{0, 4, 1, 5});
    const Lanes t2 = __builtin_shuffle(r0, r1, LaneInts{2, 6, 3, 7});
    const Lanes t3 = __builtin_shuffle(r2, r3, LaneInts{2, 6, 3, 7});
    r0 = __builtin_shuffle(t0, t1, LaneInts{0, 1, 4, 5});
    r1 = __builtin_shuffle(t0, t1, LaneInts{2, 3, 6, 7});
    r2 = __builtin_shuffle(t2, t3, LaneInts{0, 1, 4, 5});
    r3 = __builtin_shuffle(t2, t3, LaneInts{2, 3, 6, 7});
}

Inlined void Transpose(Lanes8& r0, Lanes8& r1, Lanes8& r2, Lanes8& r3) {
    const Lanes8 t0 = __builtin_shufflevector(r0, r1, 0, 8, 1, 9, 4, 12, 5, 13);
    const Lanes8 t1 = __builtin_shufflevector(r2, r3, 0, 8, 1, 9, 4, 12, 5, 13);
    const Lanes8 t2 = __builtin_shufflevector(r0, r1, 2, 10, 3, 11, 6, 14, 7, 15);
    const Lanes8 t3 = __builtin_shufflevector(r2, r3, 2, 10, 3, 11, 6, 14, 7, 15);
    r0 = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
    r1 = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
    r2 = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    r3 = __builtin_shufflevector(t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
}

Inlined Lanes SquareRoots(Lanes x) {
#if PH_AVX_LANES
    return __builtin_ia32_sqrtps(x);
#else
    return Lanes{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

Inlined Lanes8 SquareRoots(Lanes8 x) {
    return Join(SquareRoots(Half(x, 0)), SquareRoots(Half(x, 1)));
}

Inlined Lanes Load(const float* four) {
    Lanes x;
    std::memcpy(&x, four, sizeof x);
    return x;
}

// A field of the H groups, the first group's lanes first.
template <int H, class P, class G>
Inlined Wide<H> Field(P* const* g, float (G::*field)[4]) {
    if constexpr (H == 1)
        return Load(g[0]->*field);
    else
        return Join(Load(g[0]->*field), Load(g[1]->*field));
}

template <int H, class P, class G>
Inlined void PutField(P* const* g, float (G::*field)[4], Wide<H> x) {
    for (int h = 0; h < H; ++h) {
        const Lanes part = Half(x, h);
        std::memcpy(g[h]->*field, &part, sizeof part);
    }
}

// A comparison's lanes (all bits set or none) folded to four by and or by or.
Inlined LaneInts FoldAnd(LaneInts m) {
    return m;
}

template <class M>
Inlined LaneInts FoldAnd(M m) {
    return __builtin_shufflevector(m, m, 0, 1, 2, 3) & __builtin_shufflevector(m, m, 4, 5, 6, 7);
}

Inlined LaneInts FoldOr(LaneInts m) {
    return m;
}

template <class M>
Inlined LaneInts FoldOr(M m) {
    return __builtin_shufflevector(m, m, 0, 1, 2, 3) | __builtin_shufflevector(m, m, 4, 5, 6, 7);
}

// The four lanes' sign bits, one instruction where there is one.
Inlined int32_t SignBits(LaneInts m) {
#if PH_AVX_LANES
    return __builtin_ia32_movmskps(Lanes(m));
#else
    return (m[0] < 0 ? 1 : 0) | (m[1] < 0 ? 2 : 0) | (m[2] < 0 ? 4 : 0) | (m[3] < 0 ? 8 : 0);
#endif
}

// Every lane of a comparison true, or any.
template <class M>
Inlined bool AllOf(M m) {
    return SignBits(FoldAnd(m)) == 0xF;
}

template <class M>
Inlined bool AnyOf(M m) {
    return SignBits(FoldOr(m)) != 0;
}

// Four floats of a place, from the float at offset on.
Inlined Lanes LoadPlace(const BodyPlace* place, size_t offset) {
    Lanes x;
    std::memcpy(&x, reinterpret_cast<const unsigned char*>(place) + offset, sizeof x);
    return x;
}

Inlined void StorePlace(BodyPlace* place, size_t offset, Lanes x) {
    std::memcpy(reinterpret_cast<unsigned char*>(place) + offset, &x, sizeof x);
}

// The place at a byte offset (a side's placeA or placeB).
Inlined BodyPlace* PlaceAt(BodyPlace* places, int32_t offset) {
    return reinterpret_cast<BodyPlace*>(reinterpret_cast<unsigned char*>(places) + offset);
}

Inlined const BodyPlace* PlaceAt(const BodyPlace* places, int32_t offset) {
    return reinterpret_cast<const BodyPlace*>(reinterpret_cast<const unsigned char*>(places) + offset);
}

// The place of lane k's body on one side.
template <int H>
Inlined BodyPlace* PlaceIn(BodyPlace* places, const RevoluteJoint::PointFour* const* g,
                           int32_t (RevoluteJoint::PointFour::*side)[4], int k) {
    return PlaceAt(places, (g[k / 4]->*side)[k % 4]);
}

// Four floats of the places of the H groups' bodies in row k of a side.
template <int H>
Inlined Wide<H> LoadRow(const BodyPlace* places, const RevoluteJoint::PointFour* const* g,
                        int32_t (RevoluteJoint::PointFour::*side)[4], int k, size_t offset) {
    if constexpr (H == 1)
        return LoadPlace(PlaceAt(places, (g[0]->*side)[k]), offset);
    else
        return Join(LoadPlace(PlaceAt(places, (g[0]->*side)[k]), offset),
                    LoadPlace(PlaceAt(places, (g[1]->*side)[k]), offset));
}

// The places of one side's bodies, a field to a vector.
template <class V>
struct Side {
    V cx, cy, a, cos, sin, turnAngle, turnCos, turnSin;
};

template <int H>
Inlined Side<Wide<H>> LoadSide(const BodyPlace* places, const RevoluteJoint::PointFour* const* g,
                               int32_t (RevoluteJoint::PointFour::*side)[4]) {
    Side<Wide<H>> s;
    s.cx = LoadRow<H>(places, g, side, 0, 0);
    s.cy = LoadRow<H>(places, g, side, 1, 0);
    s.a = LoadRow<H>(places, g, side, 2, 0);
    s.cos = LoadRow<H>(places, g, side, 3, 0);
    Transpose(s.cx, s.cy, s.a, s.cos);
    s.sin = LoadRow<H>(places, g, side, 0, 16);
    s.turnAngle = LoadRow<H>(places, g, side, 1, 16);
    s.turnCos = LoadRow<H>(places, g, side, 2, 16);
    s.turnSin = LoadRow<H>(places, g, side, 3, 16);
    Transpose(s.sin, s.turnAngle, s.turnCos, s.turnSin);
    return s;
}

// SynchronizeTransformNear for each body of a side, the near turn in the lanes, less the origin,
// which depends on nothing the passes read: PutOrigin works it out once they are done. A body
// turned past the band takes the full update.
template <int H>
Inlined void PutSide(BodyPlace* places, const RevoluteJoint::PointFour* const* g,
                     int32_t (RevoluteJoint::PointFour::*side)[4], const Side<Wide<H>>& s, Wide<H> cx,
                     Wide<H> cy, Wide<H> a) {
    using V = Wide<H>;
    const V zero = V{} * 0.0f;
    const V d = a - s.turnAngle;
    const V d2 = d * d;
    const V cs = 1.0f - d2 * (0.5f - d2 * (1.0f / 24.0f));
    const V sn = d * (1.0f - d2 * (1.0f / 6.0f - d2 * (1.0f / 120.0f)));
    V cosine = s.turnCos * cs - s.turnSin * sn;
    const V sine = s.turnSin * cs + s.turnCos * sn;
    const V absD = d > zero ? d : -d;
    const auto near = absD <= kNearTurn;

    // The near turn leaves the reference and the local centre as they were: only the sine of
    // the second four floats is written.
    Transpose(cx, cy, a, cosine);
    const V rows[4] = {cx, cy, a, cosine};
    for (int k = 0; k < 4 * H; ++k) {
        BodyPlace* place = PlaceIn<H>(places, g, side, k);
        StorePlace(place, 0, Half(rows[k % 4], k / 4));
        place->sin = sine[k];
    }
    if (!AllOf(near))
        for (int k = 0; k < 4 * H; ++k)
            if (!near[k]) TurnFully(PlaceIn<H>(places, g, side, k));
}

// One position pass of H groups with no body in common, side by side.
template <int H>
Inlined bool PositionGroups(const RevoluteJoint::PointFour* const* g, BodyPlace* places) {
    using V = Wide<H>;
    using Four = RevoluteJoint::PointFour;
    const V zero = V{} * 0.0f;
    const V one = zero + 1.0f;
    const Side<V> s1 = LoadSide<H>(places, g, &Four::placeA);
    const Side<V> s2 = LoadSide<H>(places, g, &Four::placeB);

    // The arms, as Arm turns them: the rotation's second column is (-sin, cos).
    const V l1x = Field<H>(g, &Four::arm1x), l1y = Field<H>(g, &Four::arm1y);
    const V l2x = Field<H>(g, &Four::arm2x), l2y = Field<H>(g, &Four::arm2y);
    const V r1x = s1.cos * l1x + (-s1.sin) * l1y;
    const V r1y = s1.sin * l1x + s1.cos * l1y;
    const V r2x = s2.cos * l2x + (-s2.sin) * l2y;
    const V r2y = s2.sin * l2x + s2.cos * l2y;
    V c1x = s1.cx, c1y = s1.cy, c2x = s2.cx, c2y = s2.cy;
    V a1 = s1.a, a2 = s2.a;
    const V m1 = Field<H>(g, &Four::massA), m2 = Field<H>(g, &Four::massB);
    const V i1 = Field<H>(g, &Four::inertiaA), i2 = Field<H>(g, &Four::inertiaB);

    V Cx = c2x + r2x - c1x - r1x;
    V Cy = c2y + r2y - c1y - r1y;
    const V errorSquared = Cx * Cx + Cy * Cy;

    // Far apart: half the gap closed first without turning.
    const auto far = errorSquared > kPreCorrectionSquared;
    if (AnyOf(far)) {
        const V k = m1 + m2;
        const V m = k > zero ? one / k : zero;
        const V lx = m * (-Cx), ly = m * (-Cy);
        const V beta = zero + 0.5f;
        const V n1x = c1x - (beta * m1) * lx, n1y = c1y - (beta * m1) * ly;
        const V n2x = c2x + (beta * m2) * lx, n2y = c2y + (beta * m2) * ly;
        c1x = far ? n1x : c1x;
        c1y = far ? n1y : c1y;
        c2x = far ? n2x : c2x;
        c2y = far ? n2y : c2y;
        Cx = far ? c2x + r2x - c1x - r1x : Cx;
        Cy = far ? c2y + r2y - c1y - r1y : Cy;
    }

    const V k11 = m1 + m2 + i1 * r1y * r1y + i2 * r2y * r2y;
    const V k12 = -i1 * r1x * r1y - i2 * r2x * r2y;
    const V k22 = m1 + m2 + i1 * r1x * r1x + i2 * r2x * r2x;
    // K.Solve(-C).
    const V bx = -Cx, by = -Cy;
    V det = k11 * k22 - k12 * k12;
    det = det != zero ? one / det : det;
    const V lx = det * (k22 * bx - k12 * by);
    const V ly = det * (k11 * by - k12 * bx);

    c1x -= m1 * lx;
    c1y -= m1 * ly;
    a1 -= i1 * (r1x * ly - r1y * lx);
    c2x += m2 * lx;
    c2y += m2 * ly;
    a2 += i2 * (r2x * ly - r2y * lx);

    PutSide<H>(places, g, &Four::placeA, s1, c1x, c1y, a1);
    PutSide<H>(places, g, &Four::placeB, s2, c2x, c2y, a2);

    // The errors' square roots four at once: each lane's is the correctly rounded one, as alone.
    return AllOf(SquareRoots(errorSquared) <= kLinearSlop);
}

Inlined bool PositionFour(const RevoluteJoint::PointFour& four, BodyPlace* places) {
    const RevoluteJoint::PointFour* g[1] = {&four};
    return PositionGroups<1>(g, places);
}

// Each group's pass runs whatever the groups before it found.
bool PositionFoursPlain(const RevoluteJoint::PointFour* groups, int32_t count, BodyPlace* places) {
    bool okay = true;
    for (int32_t g = 0; g < count; ++g) {
        const bool groupOkay = PositionFour(groups[g], places);
        okay = okay && groupOkay;
    }
    return okay;
}

#if PH_AVX_LANES
// A group whose next has no body in common with it runs beside that one, in the eight lanes:
// neither reads what the other writes, so the order between them does not show.
[[gnu::target("avx")]] bool PositionFoursAvx(const RevoluteJoint::PointFour* groups, int32_t count,
                                             BodyPlace* places) {
    bool okay = true;
    for (int32_t g = 0; g < count;) {
        bool groupOkay;
        if (groups[g].nextApart && g + 1 < count) {
            const RevoluteJoint::PointFour* pair[2] = {groups + g, groups + g + 1};
            groupOkay = PositionGroups<2>(pair, places);
            g += 2;
        } else {
            groupOkay = PositionFour(groups[g], places);
            ++g;
        }
        okay = okay && groupOkay;
    }
    return okay;
}
#endif

// Whether two groups have no body in common: the body indices of b against those of a.
template <class G>
bool GroupsApart(const G& a, const G& b) {
    LaneInts a1, a2;
    std::memcpy(&a1, a.a, sizeof a1);
    std::memcpy(&a2, a.b, sizeof a2);
    LaneInts same = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) same |= (a1 == b.a[k]) | (a2 == b.a[k]) | (a1 == b.b[k]) | (a2 == b.b[k]);
    return !AnyOf(same);
}

// Marks each group that runs beside its next, in the order the passes take them: a group
// paired with the one before it starts no pair.
template <class G>
void PairApartGroups(G* groups, int32_t count) {
    for (int32_t g = 0; g < count; ++g) groups[g].nextApart = false;
    for (int32_t g = 0; g + 1 < count;) {
        if (GroupsApart(groups[g], groups[g + 1])) {
            groups[g].nextApart = true;
            g += 2;
        } else {
            ++g;
        }
    }
}

// The velocity groups' byte offsets of their bodies, and their pairs.
void FinishRowGroups(RevoluteJoint::PointRowFour* groups, int32_t count) {
    for (int32_t g = 0; g < count; ++g)
        for (int32_t k = 0; k < 4; ++k) {
            groups[g].velocityA[k] = groups[g].a[k] * int32_t(sizeof(Velocity));
            groups[g].velocityB[k] = groups[g].b[k] * int32_t(sizeof(Velocity));
        }
    PairApartGroups(groups, count);
}

} // namespace

int32_t RevoluteJoint::ApartCount(Joint* const* joints, int32_t count) {
    const phBody* seen[8];
    int32_t n = 0;
    for (; n < count && n < 4; ++n) {
        const Joint* j = joints[n];
        if (!PointPositionOnly(j)) break;
        bool apart = true;
        for (int32_t k = 0; k < 2 * n && apart; ++k) apart = seen[k] != j->bodyA && seen[k] != j->bodyB;
        if (!apart) break;
        seen[2 * n] = j->bodyA;
        seen[2 * n + 1] = j->bodyB;
    }
    return n;
}

bool RevoluteJoint::FourApart(Joint* const* joints) {
    return ApartCount(joints, 4) == 4;
}

RevoluteJoint::PointFour RevoluteJoint::FourOf(Joint* const* joints, int32_t count, bool ownPlaces) {
    PointFour f;
    f.nextApart = false;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t n = k < count ? k : count - 1;
        const auto* r = static_cast<const RevoluteJoint*>(joints[n]);
        phBody* a = r->bodyA;
        phBody* b = r->bodyB;
        f.a[k] = ownPlaces ? 2 * n : a->islandIndex;
        f.b[k] = ownPlaces ? 2 * n + 1 : b->islandIndex;
        f.placeA[k] = f.a[k] * int32_t(sizeof(BodyPlace));
        f.placeB[k] = f.b[k] * int32_t(sizeof(BodyPlace));
        // The arms' local parts, as Arm works them out.
        f.arm1x[k] = r->localAnchor1.x - a->sweep.localCenter.x;
        f.arm1y[k] = r->localAnchor1.y - a->sweep.localCenter.y;
        f.arm2x[k] = r->localAnchor2.x - b->sweep.localCenter.x;
        f.arm2y[k] = r->localAnchor2.y - b->sweep.localCenter.y;
        f.massA[k] = a->invMass;
        f.massB[k] = b->invMass;
        f.inertiaA[k] = a->invI;
        f.inertiaB[k] = b->invI;
        f.centreAx[k] = a->sweep.localCenter.x;
        f.centreAy[k] = a->sweep.localCenter.y;
        f.centreBx[k] = b->sweep.localCenter.x;
        f.centreBy[k] = b->sweep.localCenter.y;
    }
    return f;
}

RevoluteJoint::PointFour RevoluteJoint::FourOf(Joint* const* joints, const PointRowFour& rows) {
    PointFour f;
    std::memcpy(f.a, rows.a, sizeof f.a);
    std::memcpy(f.b, rows.b, sizeof f.b);
    for (int32_t k = 0; k < 4; ++k) {
        f.placeA[k] = f.a[k] * int32_t(sizeof(BodyPlace));
        f.placeB[k] = f.b[k] * int32_t(sizeof(BodyPlace));
    }
    std::memcpy(f.massA, rows.m1, sizeof f.massA);
    std::memcpy(f.massB, rows.m2, sizeof f.massB);
    std::memcpy(f.inertiaA, rows.i1, sizeof f.inertiaA);
    std::memcpy(f.inertiaB, rows.i2, sizeof f.inertiaB);
    f.nextApart = rows.nextApart;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t n = k < rows.count ? k : rows.count - 1;
        const auto* r = static_cast<const RevoluteJoint*>(joints[n]);
        const Vec2 centreA = r->bodyA->sweep.localCenter, centreB = r->bodyB->sweep.localCenter;
        f.arm1x[k] = r->localAnchor1.x - centreA.x;
        f.arm1y[k] = r->localAnchor1.y - centreA.y;
        f.arm2x[k] = r->localAnchor2.x - centreB.x;
        f.arm2y[k] = r->localAnchor2.y - centreB.y;
        f.centreAx[k] = centreA.x;
        f.centreAy[k] = centreA.y;
        f.centreBx[k] = centreB.x;
        f.centreBy[k] = centreB.y;
    }
    return f;
}

bool RevoluteJoint::SolvePositionFour(Joint* const* joints) {
    return SolvePositionFour(joints, FourOf(joints, 4, true));
}

bool RevoluteJoint::SolvePositionFour(Joint* const* joints, const PointFour& four) {
    BodyPlace places[8];
    int32_t count = 1;
    while (count < 4 && four.a[count] == 2 * count) ++count;
    for (int32_t k = 0; k < count; ++k) {
        places[2 * k] = PlaceOf(joints[k]->bodyA);
        places[2 * k + 1] = PlaceOf(joints[k]->bodyB);
    }
    const bool okay = SolvePositionFour(four, places);
    for (int32_t k = 0; k < 2 * count; ++k) PutOrigin(places + k);
    for (int32_t k = 0; k < count; ++k) {
        PutPlace(joints[k]->bodyA, places[2 * k]);
        PutPlace(joints[k]->bodyB, places[2 * k + 1]);
    }
    return okay;
}

bool RevoluteJoint::SolvePositionFour(const PointFour& four, BodyPlace* places) {
    return PositionFour(four, places);
}

void RevoluteJoint::PairApart(PointFour* groups, int32_t count) {
    PairApartGroups(groups, count);
}

bool RevoluteJoint::SolvePositionFours(const PointFour* groups, int32_t count, BodyPlace* places, LaneCode code) {
#if PH_AVX_LANES
    if (code == LaneCode::kAvx) return PositionFoursAvx(groups, count, places);
#endif
    (void)code;
    return PositionFoursPlain(groups, count, places);
}

namespace {

// The next joints in order, at most four, while no two of them share a body; their bodies'
// island places go to the group's first lanes. Returns how many were taken.
template <class Four>
int32_t TakeApart(Joint* const* joints, int32_t k, int32_t count, Four& g) {
    int32_t n = 0;
    while (n < 4 && k + n < count) {
        const int32_t a = joints[k + n]->bodyA->islandIndex, b = joints[k + n]->bodyB->islandIndex;
        bool apart = true;
        for (int32_t m = 0; m < n && apart; ++m) apart = g.a[m] != a && g.a[m] != b && g.b[m] != a && g.b[m] != b;
        if (!apart) break;
        g.a[n] = a;
        g.b[n] = b;
        ++n;
    }
    g.count = n;
    return n;
}

// One joint's rows into its lane of the group; a lane past the group's n repeats the last joint.
template <class Four, class J>
void StoreLane(Four& g, int32_t lane, int32_t n, J* joint) {
    g.a[lane] = g.a[lane < n ? lane : n - 1];
    g.b[lane] = g.b[lane < n ? lane : n - 1];
    g.r1x[lane] = joint->arm1.x;
    g.r1y[lane] = joint->arm1.y;
    g.r2x[lane] = joint->arm2.x;
    g.r2y[lane] = joint->arm2.y;
    g.m1[lane] = joint->invMassA;
    g.m2[lane] = joint->invMassB;
    g.i1[lane] = joint->invIA;
    g.i2[lane] = joint->invIB;
    g.mass11[lane] = joint->pointMass.col1.x;
    g.mass21[lane] = joint->pointMass.col1.y;
    g.mass12[lane] = joint->pointMass.col2.x;
    g.mass22[lane] = joint->pointMass.col2.y;
    g.impulseX[lane] = joint->impulse.x;
    g.impulseY[lane] = joint->impulse.y;
    g.joint[lane] = joint;
}

} // namespace

int32_t RevoluteJoint::FourRowsOf(Joint* const* joints, int32_t count, PointRowFour* groups) {
    int32_t groupCount = 0;
    for (int32_t k = 0; k < count;) {
        PointRowFour& g = groups[groupCount++];
        const int32_t n = TakeApart(joints, k, count, g);
        for (int32_t lane = 0; lane < 4; ++lane) {
            auto* joint = static_cast<RevoluteJoint*>(joints[k + (lane < n ? lane : n - 1)]);
            StoreLane(g, lane, n, joint);
        }
        k += n;
    }
    FinishRowGroups(groups, groupCount);
    return groupCount;
}

namespace {

// A body's velocity as four floats (the last one the next record's), and back (three).
Inlined Lanes LoadVelocity(const Velocity* v) {
    Lanes x;
    std::memcpy(&x, v, sizeof x);
    return x;
}

Inlined void StoreVelocity(Velocity* v, Lanes x) {
    std::memcpy(&v->v, &x, sizeof v->v);
    v->w = x[2];
}

// The velocity set-up of the group's n joints (no body in common, neither motor nor limit
// enabled) side by side: each lane with InitVelocityConstraints's operations in its order, less
// what only a motor or a limit reads (the three-row mass and the motor's mass, which are set up
// again before a step that enables either runs its passes), and their rows stored as StoreLane
// stores them; the lanes past n repeat the last joint, whose bodies they write with the same
// values.
void InitPlainFour(Joint* const* joints, int32_t n, const TimeStep& step, RevoluteJoint::PointRowFour& g) {
    RevoluteJoint* j[4];
    const int32_t last = n > 0 ? n - 1 : 0;
    for (int32_t lane = 0; lane < 4; ++lane) {
        j[lane] = static_cast<RevoluteJoint*>(joints[lane < n ? lane : last]);
        g.a[lane] = g.a[lane < n ? lane : last];
        g.b[lane] = g.b[lane < n ? lane : last];
        g.joint[lane] = j[lane];
    }
    // Four floats that lie together in each lane's joint or body, to four columns.
    auto columns = [&j](auto at, Lanes& c0, Lanes& c1, Lanes& c2, Lanes& c3) {
        c0 = Load(at(j[0]));
        c1 = Load(at(j[1]));
        c2 = Load(at(j[2]));
        c3 = Load(at(j[3]));
        Transpose(c0, c1, c2, c3);
    };
    Lanes a11, a21, a12, a22, b11, b21, b12, b22;
    columns([](const RevoluteJoint* r) { return &r->bodyA->xf.R.col1.x; }, a11, a21, a12, a22);
    columns([](const RevoluteJoint* r) { return &r->bodyB->xf.R.col1.x; }, b11, b21, b12, b22);
    Lanes anchor1x, anchor1y, anchor2x, anchor2y;
    columns([](const RevoluteJoint* r) { return &r->localAnchor1.x; }, anchor1x, anchor1y, anchor2x, anchor2y);
    // The columns not needed each go to one of their own (the transpose reads all four).
    Lanes centre1x, centre1y, centre2x, centre2y, start1x, start1y, start2x, start2y;
    columns([](const RevoluteJoint* r) { return &r->bodyA->sweep.localCenter.x; }, centre1x, centre1y, start1x,
            start1y);
    columns([](const RevoluteJoint* r) { return &r->bodyB->sweep.localCenter.x; }, centre2x, centre2y, start2x,
            start2y);
    Lanes mass1, m1, inertia1, i1, mass2, m2, inertia2, i2;
    columns([](const RevoluteJoint* r) { return &r->bodyA->mass; }, mass1, m1, inertia1, i1);
    columns([](const RevoluteJoint* r) { return &r->bodyB->mass; }, mass2, m2, inertia2, i2);

    // Arm: the rotation times the local anchor less the local centre.
    const Lanes l1x = anchor1x - centre1x, l1y = anchor1y - centre1y;
    const Lanes l2x = anchor2x - centre2x, l2y = anchor2y - centre2y;
    const Lanes r1x = a11 * l1x + a12 * l1y, r1y = a21 * l1x + a22 * l1y;
    const Lanes r2x = b11 * l2x + b12 * l2y, r2y = b21 * l2x + b22 * l2y;

    // PointAngleMass's point block, and its inverse as Mat22::GetInverse works it out.
    const Lanes k11 = m1 + m2 + r1y * r1y * i1 + r2y * r2y * i2;
    const Lanes k12 = -r1y * r1x * i1 - r2y * r2x * i2;
    const Lanes k22 = m1 + m2 + r1x * r1x * i1 + r2x * r2x * i2;
    const Lanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
    Lanes det = k11 * k22 - k12 * k12;
    det = det != zero ? 1.0f / det : det;
    const Lanes mass11 = det * k22, mass21 = -det * k12, mass12 = -det * k12, mass22 = det * k11;

    // The warm start: the carried impulses scaled, and applied to the bodies.
    const Lanes motor = step.warmStarting ? zero * step.dtRatio : zero;
    Lanes ix = zero, iy = zero, iz = zero;
    if (step.warmStarting) {
        Lanes unusedMotor;
        columns([](const RevoluteJoint* r) { return &r->impulse.x; }, ix, iy, iz, unusedMotor);
        ix = ix * step.dtRatio;
        iy = iy * step.dtRatio;
        iz = iz * step.dtRatio;
        Velocity* velocities = step.velocities;
        Lanes v1x = LoadVelocity(velocities + g.a[0]), v1y = LoadVelocity(velocities + g.a[1]);
        Lanes w1 = LoadVelocity(velocities + g.a[2]), rest1 = LoadVelocity(velocities + g.a[3]);
        Transpose(v1x, v1y, w1, rest1);
        Lanes v2x = LoadVelocity(velocities + g.b[0]), v2y = LoadVelocity(velocities + g.b[1]);
        Lanes w2 = LoadVelocity(velocities + g.b[2]), rest2 = LoadVelocity(velocities + g.b[3]);
        Transpose(v2x, v2y, w2, rest2);
        v1x -= m1 * ix;
        v1y -= m1 * iy;
        w1 -= i1 * ((r1x * iy - r1y * ix) + motor + iz);
        v2x += m2 * ix;
        v2y += m2 * iy;
        w2 += i2 * ((r2x * iy - r2y * ix) + motor + iz);
        Transpose(v1x, v1y, w1, rest1);
        Transpose(v2x, v2y, w2, rest2);
        StoreVelocity(velocities + g.a[0], v1x);
        StoreVelocity(velocities + g.a[1], v1y);
        StoreVelocity(velocities + g.a[2], w1);
        StoreVelocity(velocities + g.a[3], rest1);
        StoreVelocity(velocities + g.b[0], v2x);
        StoreVelocity(velocities + g.b[1], v2y);
        StoreVelocity(velocities + g.b[2], w2);
        StoreVelocity(velocities + g.b[3], rest2);
    }

    auto put = [](float* to, Lanes x) { std::memcpy(to, &x, sizeof x); };
    put(g.r1x, r1x);
    put(g.r1y, r1y);
    put(g.r2x, r2x);
    put(g.r2y, r2y);
    put(g.m1, m1);
    put(g.m2, m2);
    put(g.i1, i1);
    put(g.i2, i2);
    put(g.mass11, mass11);
    put(g.mass21, mass21);
    put(g.mass12, mass12);
    put(g.mass22, mass22);
    put(g.impulseX, ix);
    put(g.impulseY, iy);
    float motors[4], limits[4];
    put(motors, motor);
    put(limits, iz);
    // What the joints' own set-up leaves in them, from the rows just stored.
    for (int32_t lane = 0; lane < n; ++lane) {
        RevoluteJoint* r = j[lane];
        r->arm1 = Vec2(g.r1x[lane], g.r1y[lane]);
        r->arm2 = Vec2(g.r2x[lane], g.r2y[lane]);
        r->invMassA = g.m1[lane];
        r->invMassB = g.m2[lane];
        r->invIA = g.i1[lane];
        r->invIB = g.i2[lane];
        r->pointMass = Mat22(Vec2(g.mass11[lane], g.mass21[lane]), Vec2(g.mass12[lane], g.mass22[lane]));
        r->limitState = kInactiveLimit;
        r->motorImpulse = motors[lane];
        r->impulse = Vec3(g.impulseX[lane], g.impulseY[lane], limits[lane]);
    }
}

} // namespace

int32_t RevoluteJoint::InitPointRowFours(Joint* const* joints, int32_t count, const TimeStep& step,
                                         PointRowFour* groups) {
    int32_t groupCount = 0;
    for (int32_t k = 0; k < count;) {
        PointRowFour& g = groups[groupCount++];
        const int32_t n = TakeApart(joints, k, count, g);
        // The group's joints have no body in common: their set-ups run side by side.
        InitPlainFour(joints + k, n, step, g);
        k += n;
    }
    FinishRowGroups(groups, groupCount);
    return groupCount;
}

int32_t RevoluteJoint::FourRowsOf(const PointRow* rows, int32_t count, PointRowFour* groups) {
    int32_t groupCount = 0;
    for (int32_t k = 0; k < count;) {
        int32_t n = 1;
        while (n < 4 && k + n < count) {
            const PointRow& next = rows[k + n];
            bool apart = true;
            for (int32_t m = 0; m < n && apart; ++m)
                apart = rows[k + m].a != next.a && rows[k + m].a != next.b && rows[k + m].b != next.a &&
                        rows[k + m].b != next.b;
            if (!apart) break;
            ++n;
        }
        PointRowFour& g = groups[groupCount++];
        g.count = n;
        for (int32_t lane = 0; lane < 4; ++lane) {
            const PointRow& row = rows[k + (lane < n ? lane : n - 1)];
            g.a[lane] = row.a;
            g.b[lane] = row.b;
            g.r1x[lane] = row.r1.x;
            g.r1y[lane] = row.r1.y;
            g.r2x[lane] = row.r2.x;
            g.r2y[lane] = row.r2.y;
            g.m1[lane] = row.m1;
            g.m2[lane] = row.m2;
            g.i1[lane] = row.i1;
            g.i2[lane] = row.i2;
            g.mass11[lane] = row.pointMass.col1.x;
            g.mass21[lane] = row.pointMass.col1.y;
            g.mass12[lane] = row.pointMass.col2.x;
            g.mass22[lane] = row.pointMass.col2.y;
            g.impulseX[lane] = row.impulse.x;
            g.impulseY[lane] = row.impulse.y;
            g.joint[lane] = row.joint;
        }
        k += n;
    }
    FinishRowGroups(groups, groupCount);
    return groupCount;
}

namespace {

using RowFour = RevoluteJoint::PointRowFour;

// The velocities of the H groups' bodies in row k of a side.
Inlined Velocity* VelocityAt(Velocity* velocities, int32_t offset) {
    return reinterpret_cast<Velocity*>(reinterpret_cast<unsigned char*>(velocities) + offset);
}

template <int H>
Inlined Wide<H> LoadVelocityRow(Velocity* velocities, RowFour* const* g, int32_t (RowFour::*side)[4], int k) {
    if constexpr (H == 1)
        return LoadVelocity(VelocityAt(velocities, (g[0]->*side)[k]));
    else
        return Join(LoadVelocity(VelocityAt(velocities, (g[0]->*side)[k])),
                    LoadVelocity(VelocityAt(velocities, (g[1]->*side)[k])));
}

template <int H>
Inlined void StoreVelocityRow(Velocity* velocities, RowFour* const* g, int32_t (RowFour::*side)[4], int k,
                              Wide<H> x) {
    for (int h = 0; h < H; ++h) StoreVelocity(VelocityAt(velocities, (g[h]->*side)[k]), Half(x, h));
}

// One velocity pass of H groups with no body in common, side by side.
template <int H>
Inlined void RowGroups(RowFour* const* g, Velocity* velocities) {
    using V = Wide<H>;
    auto rowA = [&](int k) { return LoadVelocityRow<H>(velocities, g, &RowFour::velocityA, k); };
    auto rowB = [&](int k) { return LoadVelocityRow<H>(velocities, g, &RowFour::velocityB, k); };
    V v1x = rowA(0), v1y = rowA(1), w1 = rowA(2), rest1 = rowA(3);
    Transpose(v1x, v1y, w1, rest1);
    V v2x = rowB(0), v2y = rowB(1), w2 = rowB(2), rest2 = rowB(3);
    Transpose(v2x, v2y, w2, rest2);
    const V r1x = Field<H>(g, &RowFour::r1x), r1y = Field<H>(g, &RowFour::r1y);
    const V r2x = Field<H>(g, &RowFour::r2x), r2y = Field<H>(g, &RowFour::r2y);

    // Cdot = v2 + Cross(w2, r2) - v1 - Cross(w1, r1).
    const V cdotX = v2x + (-w2) * r2y - v1x - (-w1) * r1y;
    const V cdotY = v2y + w2 * r2x - v1y - w1 * r1x;
    // lambda = Mul(pointMass, -Cdot).
    const V nx = -cdotX, ny = -cdotY;
    const V lx = Field<H>(g, &RowFour::mass11) * nx + Field<H>(g, &RowFour::mass12) * ny;
    const V ly = Field<H>(g, &RowFour::mass21) * nx + Field<H>(g, &RowFour::mass22) * ny;
    PutField<H>(g, &RowFour::impulseX, Field<H>(g, &RowFour::impulseX) + lx);
    PutField<H>(g, &RowFour::impulseY, Field<H>(g, &RowFour::impulseY) + ly);
    const V m1 = Field<H>(g, &RowFour::m1), m2 = Field<H>(g, &RowFour::m2);
    const V i1 = Field<H>(g, &RowFour::i1), i2 = Field<H>(g, &RowFour::i2);
    v1x -= m1 * lx;
    v1y -= m1 * ly;
    w1 -= i1 * (r1x * ly - r1y * lx);
    v2x += m2 * lx;
    v2y += m2 * ly;
    w2 += i2 * (r2x * ly - r2y * lx);

    Transpose(v1x, v1y, w1, rest1);
    Transpose(v2x, v2y, w2, rest2);
    StoreVelocityRow<H>(velocities, g, &RowFour::velocityA, 0, v1x);
    StoreVelocityRow<H>(velocities, g, &RowFour::velocityA, 1, v1y);
    StoreVelocityRow<H>(velocities, g, &RowFour::velocityA, 2, w1);
    StoreVelocityRow<H>(velocities, g, &RowFour::velocityA, 3, rest1);
    StoreVelocityRow<H>(velocities, g, &RowFour::velocityB, 0, v2x);
    StoreVelocityRow<H>(velocities, g, &RowFour::velocityB, 1, v2y);
    StoreVelocityRow<H>(velocities, g, &RowFour::velocityB, 2, w2);
    StoreVelocityRow<H>(velocities, g, &RowFour::velocityB, 3, rest2);
}

Inlined void RowFours(RowFour* groups, int32_t count, Velocity* velocities) {
    for (int32_t k = 0; k < count; ++k) {
        RowFour* g[1] = {groups + k};
        RowGroups<1>(g, velocities);
    }
}

#if PH_AVX_LANES
// The groups one by one: side by side, the pairs' loads of their fields from two records cost
// more than the halved arithmetic gains here.
[[gnu::target("avx")]] void RowFoursAvx(RowFour* groups, int32_t count, Velocity* velocities) {
    RowFours(groups, count, velocities);
}
#endif

} // namespace

void RevoluteJoint::SolvePointRowFours(PointRowFour* groups, int32_t count, Velocity* velocities, LaneCode code) {
#if PH_AVX_LANES
    if (code == LaneCode::kAvx) return RowFoursAvx(groups, count, velocities);
#endif
    (void)code;
    RowFours(groups, count, velocities);
}

RevoluteJoint::LaneCode RevoluteJoint::WidestLaneCode() {
#if PH_AVX_LANES
    static const LaneCode code = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") ? LaneCode::kAvx : LaneCode::kPlain;
    }();
    return code;
#else
    return LaneCode::kPlain;
#endif
}

void RevoluteJoint::KeepImpulses(const PointRowFour* groups, int32_t count) {
    for (int32_t k = 0; k < count; ++k)
        for (int32_t lane = 0; lane < groups[k].count; ++lane) {
            groups[k].joint[lane]->impulse.x = groups[k].impulseX[lane];
            groups[k].joint[lane]->impulse.y = groups[k].impulseY[lane];
        }
}

} // namespace ph
