#include "JointCommon.h"

#include <cmath>
#include <cstring>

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

// InitVelocityConstraints with neither motor nor limit enabled, its operations in its order,
// less what only a motor or a limit reads (the three-row mass and the motor's mass): those
// are set up again before a step that enables either runs its passes.
void RevoluteJoint::InitPlainPoint(const TimeStep& step) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    Velocity& u1 = step.velocities[b1->islandIndex];
    Velocity& u2 = step.velocities[b2->islandIndex];
    Vec2 r1 = Arm(b1, localAnchor1);
    Vec2 r2 = Arm(b2, localAnchor2);
    float m1 = b1->invMass, m2 = b2->invMass;
    float i1 = b1->invI, i2 = b2->invI;
    arm1 = r1;
    arm2 = r2;
    invMassA = m1;
    invMassB = m2;
    invIA = i1;
    invIB = i2;

    const Mat33 k = PointAngleMass(m1, m2, i1, i2, r1, r2);
    pointMass = Mat22(Vec2(k.col1.x, k.col1.y), Vec2(k.col2.x, k.col2.y)).GetInverse();
    limitState = kInactiveLimit;

    motorImpulse = 0.0f;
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

bool RevoluteJoint::PointOnly(const Joint* joint) {
    if (joint->type != kRevoluteJoint) return false;
    const auto* r = static_cast<const RevoluteJoint*>(joint);
    return !r->enableMotor && !(r->enableLimit && r->limitState != kInactiveLimit);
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

// The helpers of the four-at-a-time passes go into each copy of the passes, whatever
// instructions that copy is compiled for.
#define Inlined [[gnu::always_inline]] inline

// Four rows of four floats become four columns.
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

Inlined Lanes SquareRoots(Lanes x) {
#if PH_AVX_LANES
    return __builtin_ia32_sqrtps(x);
#else
    return Lanes{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

Inlined Lanes Load(const float* four) {
    Lanes x;
    std::memcpy(&x, four, sizeof x);
    return x;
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

// The places of one side's four bodies, a field to a vector.
struct Side {
    Lanes cx, cy, a, cos, sin, turnAngle, turnCos, turnSin;
};

Inlined Side LoadSide(const BodyPlace* places, const int32_t* index) {
    Side s;
    s.cx = LoadPlace(places + index[0], 0);
    s.cy = LoadPlace(places + index[1], 0);
    s.a = LoadPlace(places + index[2], 0);
    s.cos = LoadPlace(places + index[3], 0);
    Transpose(s.cx, s.cy, s.a, s.cos);
    s.sin = LoadPlace(places + index[0], 16);
    s.turnAngle = LoadPlace(places + index[1], 16);
    s.turnCos = LoadPlace(places + index[2], 16);
    s.turnSin = LoadPlace(places + index[3], 16);
    Transpose(s.sin, s.turnAngle, s.turnCos, s.turnSin);
    return s;
}

// SynchronizeTransformNear for each body of a side, the near turn in the lanes; a body turned
// past the band takes the full update.
Inlined void PutSide(BodyPlace* places, const int32_t* index, const Side& s, Lanes cx, Lanes cy, Lanes a,
                    const float* centreX, const float* centreY) {
    const Lanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const Lanes d = a - s.turnAngle;
    const Lanes lcx = Load(centreX);
    const Lanes lcy = Load(centreY);
    const Lanes d2 = d * d;
    const Lanes cs = 1.0f - d2 * (0.5f - d2 * (1.0f / 24.0f));
    const Lanes sn = d * (1.0f - d2 * (1.0f / 6.0f - d2 * (1.0f / 120.0f)));
    Lanes cosine = s.turnCos * cs - s.turnSin * sn;
    const Lanes sine = s.turnSin * cs + s.turnCos * sn;
    const Lanes px = cx - (cosine * lcx + (-sine) * lcy);
    const Lanes py = cy - (sine * lcx + cosine * lcy);
    const Lanes absD = d > zero ? d : -d;
    const LaneInts near = absD <= kNearTurn;

    // The near turn leaves the reference and the local centre as they were: only the sine of
    // the second four floats and the origin of the third are written.
    Transpose(cx, cy, a, cosine);
    const Lanes rows[4] = {cx, cy, a, cosine};
    const Lanes origins[2] = {__builtin_shuffle(px, py, LaneInts{0, 4, 1, 5}),
                              __builtin_shuffle(px, py, LaneInts{2, 6, 3, 7})};
    for (int k = 0; k < 4; ++k) {
        BodyPlace* place = places + index[k];
        StorePlace(place, 0, rows[k]);
        place->sin = sine[k];
        std::memcpy(&place->px, reinterpret_cast<const unsigned char*>(&origins[k / 2]) + 8 * (k % 2), 8);
    }
    if ((near[0] & near[1] & near[2] & near[3]) == 0)
        for (int k = 0; k < 4; ++k)
            if (!near[k]) TurnFully(places + index[k]);
}

Inlined bool PositionFour(const RevoluteJoint::PointFour& four, BodyPlace* places) {
    const Lanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const Lanes one = {1.0f, 1.0f, 1.0f, 1.0f};
    const Side s1 = LoadSide(places, four.a);
    const Side s2 = LoadSide(places, four.b);

    // The arms, as Arm turns them: the rotation's second column is (-sin, cos).
    const Lanes l1x = Load(four.arm1x), l1y = Load(four.arm1y);
    const Lanes l2x = Load(four.arm2x), l2y = Load(four.arm2y);
    const Lanes r1x = s1.cos * l1x + (-s1.sin) * l1y;
    const Lanes r1y = s1.sin * l1x + s1.cos * l1y;
    const Lanes r2x = s2.cos * l2x + (-s2.sin) * l2y;
    const Lanes r2y = s2.sin * l2x + s2.cos * l2y;
    Lanes c1x = s1.cx, c1y = s1.cy, c2x = s2.cx, c2y = s2.cy;
    Lanes a1 = s1.a, a2 = s2.a;
    const Lanes m1 = Load(four.massA), m2 = Load(four.massB);
    const Lanes i1 = Load(four.inertiaA), i2 = Load(four.inertiaB);

    Lanes Cx = c2x + r2x - c1x - r1x;
    Lanes Cy = c2y + r2y - c1y - r1y;
    const Lanes errorSquared = Cx * Cx + Cy * Cy;

    // Far apart: half the gap closed first without turning.
    const auto far = errorSquared > kPreCorrectionSquared;
    if (far[0] | far[1] | far[2] | far[3]) {
        const Lanes k = m1 + m2;
        const Lanes m = k > zero ? one / k : zero;
        const Lanes lx = m * (-Cx), ly = m * (-Cy);
        const Lanes beta = {0.5f, 0.5f, 0.5f, 0.5f};
        const Lanes n1x = c1x - (beta * m1) * lx, n1y = c1y - (beta * m1) * ly;
        const Lanes n2x = c2x + (beta * m2) * lx, n2y = c2y + (beta * m2) * ly;
        c1x = far ? n1x : c1x;
        c1y = far ? n1y : c1y;
        c2x = far ? n2x : c2x;
        c2y = far ? n2y : c2y;
        Cx = far ? c2x + r2x - c1x - r1x : Cx;
        Cy = far ? c2y + r2y - c1y - r1y : Cy;
    }

    const Lanes k11 = m1 + m2 + i1 * r1y * r1y + i2 * r2y * r2y;
    const Lanes k12 = -i1 * r1x * r1y - i2 * r2x * r2y;
    const Lanes k22 = m1 + m2 + i1 * r1x * r1x + i2 * r2x * r2x;
    // K.Solve(-C).
    const Lanes bx = -Cx, by = -Cy;
    Lanes det = k11 * k22 - k12 * k12;
    det = det != zero ? one / det : det;
    const Lanes lx = det * (k22 * bx - k12 * by);
    const Lanes ly = det * (k11 * by - k12 * bx);

    c1x -= m1 * lx;
    c1y -= m1 * ly;
    a1 -= i1 * (r1x * ly - r1y * lx);
    c2x += m2 * lx;
    c2y += m2 * ly;
    a2 += i2 * (r2x * ly - r2y * lx);

    PutSide(places, four.a, s1, c1x, c1y, a1, four.centreAx, four.centreAy);
    PutSide(places, four.b, s2, c2x, c2y, a2, four.centreBx, four.centreBy);

    // The errors' square roots four at once: each lane's is the correctly rounded one, as alone.
    const LaneInts within = SquareRoots(errorSquared) <= kLinearSlop;
    return (within[0] & within[1] & within[2] & within[3]) != 0;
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
[[gnu::target("avx")]] bool PositionFoursAvx(const RevoluteJoint::PointFour* groups, int32_t count,
                                             BodyPlace* places) {
    bool okay = true;
    for (int32_t g = 0; g < count; ++g) {
        const bool groupOkay = PositionFour(groups[g], places);
        okay = okay && groupOkay;
    }
    return okay;
}
#endif

} // namespace

bool RevoluteJoint::PointPositionOnly(const Joint* joint) {
    if (joint->type != kRevoluteJoint || joint->bodyA == joint->bodyB) return false;
    const auto* r = static_cast<const RevoluteJoint*>(joint);
    return !(r->enableLimit && r->limitState != kInactiveLimit);
}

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
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t n = k < count ? k : count - 1;
        const auto* r = static_cast<const RevoluteJoint*>(joints[n]);
        phBody* a = r->bodyA;
        phBody* b = r->bodyB;
        f.a[k] = ownPlaces ? 2 * n : a->islandIndex;
        f.b[k] = ownPlaces ? 2 * n + 1 : b->islandIndex;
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
    std::memcpy(f.massA, rows.m1, sizeof f.massA);
    std::memcpy(f.massB, rows.m2, sizeof f.massB);
    std::memcpy(f.inertiaA, rows.i1, sizeof f.inertiaA);
    std::memcpy(f.inertiaB, rows.i2, sizeof f.inertiaB);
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
    for (int32_t k = 0; k < count; ++k) {
        PutPlace(joints[k]->bodyA, places[2 * k]);
        PutPlace(joints[k]->bodyB, places[2 * k + 1]);
    }
    return okay;
}

bool RevoluteJoint::SolvePositionFour(const PointFour& four, BodyPlace* places) {
    return PositionFour(four, places);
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
    return groupCount;
}

bool RevoluteJoint::PlainPoint(const Joint* joint) {
    if (joint->type != kRevoluteJoint) return false;
    const auto* r = static_cast<const RevoluteJoint*>(joint);
    return !r->enableMotor && !r->enableLimit;
}

int32_t RevoluteJoint::InitPointRowFours(Joint* const* joints, int32_t count, const TimeStep& step,
                                         PointRowFour* groups) {
    int32_t groupCount = 0;
    for (int32_t k = 0; k < count;) {
        PointRowFour& g = groups[groupCount++];
        const int32_t n = TakeApart(joints, k, count, g);
        // Each joint's set-up (its warm start included) in the joints' order, its lane taken
        // while what it wrote is at hand; the lanes left repeat the last joint.
        for (int32_t lane = 0; lane < 4; ++lane) {
            auto* joint = static_cast<RevoluteJoint*>(joints[k + (lane < n ? lane : n - 1)]);
            if (lane < n) joint->InitPlainPoint(step);
            StoreLane(g, lane, n, joint);
        }
        k += n;
    }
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

Inlined void RowFours(RevoluteJoint::PointRowFour* groups, int32_t count, Velocity* velocities) {
    for (int32_t k = 0; k < count; ++k) {
        RevoluteJoint::PointRowFour& g = groups[k];
        Lanes v1x = LoadVelocity(velocities + g.a[0]), v1y = LoadVelocity(velocities + g.a[1]);
        Lanes w1 = LoadVelocity(velocities + g.a[2]), rest1 = LoadVelocity(velocities + g.a[3]);
        Transpose(v1x, v1y, w1, rest1);
        Lanes v2x = LoadVelocity(velocities + g.b[0]), v2y = LoadVelocity(velocities + g.b[1]);
        Lanes w2 = LoadVelocity(velocities + g.b[2]), rest2 = LoadVelocity(velocities + g.b[3]);
        Transpose(v2x, v2y, w2, rest2);
        const Lanes r1x = Load(g.r1x), r1y = Load(g.r1y), r2x = Load(g.r2x), r2y = Load(g.r2y);

        // Cdot = v2 + Cross(w2, r2) - v1 - Cross(w1, r1).
        const Lanes cdotX = v2x + (-w2) * r2y - v1x - (-w1) * r1y;
        const Lanes cdotY = v2y + w2 * r2x - v1y - w1 * r1x;
        // lambda = Mul(pointMass, -Cdot).
        const Lanes nx = -cdotX, ny = -cdotY;
        const Lanes lx = Load(g.mass11) * nx + Load(g.mass12) * ny;
        const Lanes ly = Load(g.mass21) * nx + Load(g.mass22) * ny;
        const Lanes impulseX = Load(g.impulseX) + lx, impulseY = Load(g.impulseY) + ly;
        std::memcpy(g.impulseX, &impulseX, sizeof impulseX);
        std::memcpy(g.impulseY, &impulseY, sizeof impulseY);
        const Lanes m1 = Load(g.m1), m2 = Load(g.m2), i1 = Load(g.i1), i2 = Load(g.i2);
        v1x -= m1 * lx;
        v1y -= m1 * ly;
        w1 -= i1 * (r1x * ly - r1y * lx);
        v2x += m2 * lx;
        v2y += m2 * ly;
        w2 += i2 * (r2x * ly - r2y * lx);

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
}

#if PH_AVX_LANES
[[gnu::target("avx")]] void RowFoursAvx(RevoluteJoint::PointRowFour* groups, int32_t count, Velocity* velocities) {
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
