/*
 * Solves two sliding joints that keep body B's anchor on an axis fixed in body A, with an optional
 * motor and translation limits. PrismaticJoint also locks the relative angle, while LineJoint
 * leaves rotation free. In both, InitVelocityConstraints caches masses, world axes and lever arms,
 * settles the limit state and then warm-starts. The velocity passes solve the motor first and the
 * joint rows after it, and the position passes rebuild the geometry from the sweeps and move the
 * bodies. The setup must come first, because both kinds of pass read its cached values.
 */
#include "JointCommon.h"

namespace ph {

using namespace joint;

namespace {

// Applies P with the angular parts L1, L2 to the bodies' velocities.
void ApplyVelocity(VelocityRef u1, VelocityRef u2, float mA, float iA, float mB, float iB, const Vec2& P, float L1,
                   float L2) {
    // The refs are passed by value but hold references, so these writes reach the stored
    // velocities. Body 1 receives the opposite of body 2, and the angular parts differ because the
    // lever arms do.
    u1.v -= mA * P;
    u1.w -= iA * L1;
    u2.v += mB * P;
    u2.w += iB * L2;
}

// The limit state of a translation, clearing the limit impulse on entering a limit and between
// the limits.
template <class Impulse>
void UpdateLimitState(bool enableLimit, float translation, float lower, float upper, LimitState* state, Impulse* limitImpulse) {
    if (!enableLimit) {
        *state = kInactiveLimit;
        *limitImpulse = 0.0f;
        return;
    }
    // This test comes before the others, so a range narrower than the band counts as locked at any
    // translation: limits of 1.0 and 1.005 give kEqualLimits. The impulse is kept, as a lock may
    // push either way.
    if (Abs(upper - lower) < kEqualTranslationBand) {
        *state = kEqualLimits;
    } else if (translation <= lower) {
        // Clearing only on entry lets a body resting against the limit keep its impulse for warm
        // starting.
        if (*state != kAtLowerLimit) {
            *state = kAtLowerLimit;
            *limitImpulse = 0.0f;
        }
    } else if (translation >= upper) {
        if (*state != kAtUpperLimit) {
            *state = kAtUpperLimit;
            *limitImpulse = 0.0f;
        }
    } else {
        *state = kInactiveLimit;
        *limitImpulse = 0.0f;
    }
}

// The correction of a translation limit in a position pass; false when no limit acts.
bool LimitCorrection(float translation, float lower, float upper, float* C2, float* linearError) {
    // A locked range corrects in both directions, so the slop plays no part in C2.
    if (Abs(upper - lower) < kEqualTranslationBand) {
        *C2 = Clamp(translation - lower, -kMaxLinearCorrection, kMaxLinearCorrection);
        *linearError = Abs(translation - lower);
        return true;
    }
    // Adding the slop stops the correction slightly beyond the limit, so the contact with it is
    // not lost and regained every step. If the slop is 0.005, a translation 0.003 below the limit
    // gives a C2 of 0 while linearError still reports 0.003.
    if (translation <= lower) {
        *C2 = Clamp(translation - lower + kLinearSlop, -kMaxLinearCorrection, 0.0f);
        *linearError = lower - translation;
        return true;
    }
    // The mirror image of the lower limit: C2 is never negative here, so the correction only moves
    // the translation down.
    if (translation >= upper) {
        *C2 = Clamp(translation - upper - kLinearSlop, 0.0f, kMaxLinearCorrection);
        *linearError = translation - upper;
        return true;
    }
    // The outputs are left untouched, so callers set them to zero beforehand.
    return false;
}

} // namespace

// --- prismatic -----------------------------------------------------------------------------------

PrismaticJoint::PrismaticJoint(const PrismaticJointDef* def)
    : Joint(def), localAnchor1(def->localAnchorA), localAnchor2(def->localAnchorB), localXAxis1(def->localAxisA),
      localYAxis1(Cross(1.0f, def->localAxisA)), refAngle(def->referenceAngle), axis(0.0f, 0.0f), perp(0.0f, 0.0f),
      s1(0.0f), s2(0.0f), a1(0.0f), a2(0.0f), impulse(0.0f, 0.0f, 0.0f), motorMass(0.0f), motorImpulse(0.0f),
      lowerTranslation(def->lowerTranslation), upperTranslation(def->upperTranslation),
      maxMotorForce(def->maxMotorForce), motorSpeed(def->motorSpeed), enableLimit(def->enableLimit),
      enableMotor(def->enableMotor), limitState(kInactiveLimit) {
    K.SetZero();
}

Vec2 PrismaticJoint::GetAnchorA() const {
    return bodyA->GetWorldPoint(localAnchor1);
}

Vec2 PrismaticJoint::GetAnchorB() const {
    return bodyB->GetWorldPoint(localAnchor2);
}

// impulse.x acts across the axis; the motor and the limit's impulse.z act along it. impulse.y is
// the angle row and appears only in the torque.
Vec2 PrismaticJoint::GetReactionForce(float inv_dt) const {
    return inv_dt * (impulse.x * perp + (motorImpulse + impulse.z) * axis);
}

float PrismaticJoint::GetReactionTorque(float inv_dt) const {
    return inv_dt * impulse.y;
}

float PrismaticJoint::GetJointTranslation() const {
    Vec2 d = GetAnchorB() - GetAnchorA();
    // The distance is signed along body A's axis and is zero when the anchors lie level on it,
    // whatever their sideways offset.
    return Dot(d, Mul(bodyA->xf.R, localXAxis1));
}

void PrismaticJoint::InitVelocityConstraints(const TimeStep& step) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    VelocityRef u1 = VelocityOf(step, b1), u2 = VelocityOf(step, b2);
    // The centres and inverse masses are copied into the joint because the position pass works
    // from these copies.
    localCenterA = b1->sweep.localCenter;
    localCenterB = b2->sweep.localCenter;
    Vec2 r1 = Mul(b1->xf.R, localAnchor1 - localCenterA);
    Vec2 r2 = Mul(b2->xf.R, localAnchor2 - localCenterB);
    Vec2 d = b2->sweep.c + r2 - b1->sweep.c - r1;
    invMassA = b1->invMass;
    invIA = b1->invI;
    invMassB = b2->invMass;
    invIB = b2->invI;
    float mA = invMassA, iA = invIA, mB = invMassB, iB = invIB;

    axis = Mul(b1->xf.R, localXAxis1);
    // Body A's arm reaches to body B's anchor, d + r1, and not just to its own anchor, because the
    // force acts where B sits on the axis. The arm thus changes as B slides.
    a1 = Cross(d + r1, axis);
    a2 = Cross(r2, axis);
    motorMass = mA + mB + iA * a1 * a1 + iB * a2 * a2;
    if (motorMass > kEpsilon) motorMass = 1.0f / motorMass;

    perp = Mul(b1->xf.R, localYAxis1);
    s1 = Cross(d + r1, perp);
    s2 = Cross(r2, perp);

    // The rows are the sideways offset, the relative angle and the translation, in that order. The
    // leading two-by-two block can therefore be solved alone when no limit acts.
    float k11 = mA + mB + iA * s1 * s1 + iB * s2 * s2;
    float k12 = iA * s1 + iB * s2;
    float k13 = iA * s1 * a1 + iB * s2 * a2;
    float k22 = iA + iB;
    float k23 = iA * a1 + iB * a2;
    float k33 = mA + mB + iA * a1 * a1 + iB * a2 * a2;
    K.col1.Set(k11, k12, k13);
    K.col2.Set(k12, k22, k23);
    K.col3.Set(k13, k23, k33);

    // The limit state is settled before warm starting, so that an impulse left from a limit no
    // longer in force is not applied again.
    UpdateLimitState(enableLimit, Dot(axis, d), lowerTranslation, upperTranslation, &limitState, &impulse.z);
    if (!enableMotor) motorImpulse = 0.0f;

    if (step.warmStarting) {
        impulse *= step.dtRatio;
        motorImpulse *= step.dtRatio;
        // The motor and the limit share the axis, so their impulses can be summed and applied as
        // one.
        Vec2 P = impulse.x * perp + (motorImpulse + impulse.z) * axis;
        float L1 = impulse.x * s1 + impulse.y + (motorImpulse + impulse.z) * a1;
        float L2 = impulse.x * s2 + impulse.y + (motorImpulse + impulse.z) * a2;
        ApplyVelocity(u1, u2, mA, iA, mB, iB, P, L1, L2);
    } else {
        impulse.SetZero();
        motorImpulse = 0.0f;
    }
}

void PrismaticJoint::SolveVelocityConstraints(const TimeStep& step) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    VelocityRef u1 = VelocityOf(step, b1), u2 = VelocityOf(step, b2);
    float mA = invMassA, iA = invIA, mB = invMassB, iB = invIB;

    // The motor goes first, so the joint rows, solved after it, have the last word on the
    // velocities. With equal limits there is no travel for it to drive.
    if (enableMotor && limitState != kEqualLimits) {
        Vec2 v1 = u1.v, v2 = u2.v;
        float w1 = u1.w, w2 = u2.w;
        float Cdot = Dot(axis, v2 - v1) + a2 * w2 - a1 * w1;
        float lambda = motorMass * (motorSpeed - Cdot);
        float oldImpulse = motorImpulse;
        float maxImpulse = step.dt * maxMotorForce;
        // With a force of 10 and a dt of 0.1 the bound is 1: a total of 0.9 and a lambda of 0.5
        // end at 1, and only 0.1 is applied.
        motorImpulse = Clamp(motorImpulse + lambda, -maxImpulse, maxImpulse);
        lambda = motorImpulse - oldImpulse;
        ApplyVelocity(u1, u2, mA, iA, mB, iB, lambda * axis, lambda * a1, lambda * a2);
    }

    // Read again here because the motor may have just changed the velocities.
    Vec2 v1 = u1.v, v2 = u2.v;
    float w1 = u1.w, w2 = u2.w;
    Vec2 Cdot1(Dot(perp, v2 - v1) + s2 * w2 - s1 * w1, w2 - w1);

    // The limit joins the other two rows, as a push along the axis also disturbs the sideways
    // offset and the angle.
    if (enableLimit && limitState != kInactiveLimit) {
        float Cdot2 = Dot(axis, v2 - v1) + a2 * w2 - a1 * w1;
        Vec3 Cdot(Cdot1.x, Cdot1.y, Cdot2);
        Vec3 f1 = impulse;
        Vec3 df = K.Solve33(-Cdot);
        impulse += df;
        // A lower limit may only push B forward along the axis and an upper limit only back. Equal
        // limits match neither branch and keep either sign.
        if (limitState == kAtLowerLimit)
            impulse.z = Max(impulse.z, 0.0f);
        else if (limitState == kAtUpperLimit)
            impulse.z = Min(impulse.z, 0.0f);

        // The first two rows again, with the limit's impulse fixed.
        Vec2 b = -Cdot1 - (impulse.z - f1.z) * Vec2(K.col3.x, K.col3.y);
        Vec2 f2r = K.Solve22(b) + Vec2(f1.x, f1.y);
        impulse.x = f2r.x;
        impulse.y = f2r.y;

        // Clamping and the second solve changed the result, so the increment is taken anew from
        // the old totals; applying the first df would put the velocities out of step with impulse.
        df = impulse - f1;
        Vec2 P = df.x * perp + df.z * axis;
        float L1 = df.x * s1 + df.y + df.z * a1;
        float L2 = df.x * s2 + df.y + df.z * a2;
        ApplyVelocity(u1, u2, mA, iA, mB, iB, P, L1, L2);
    } else {
        // With no limit in force only the sideways and angle rows are solved, and impulse.z stays
        // as it was.
        Vec2 df = K.Solve22(-Cdot1);
        impulse.x += df.x;
        impulse.y += df.y;
        Vec2 P = df.x * perp;
        float L1 = df.x * s1 + df.y;
        float L2 = df.x * s2 + df.y;
        ApplyVelocity(u1, u2, mA, iA, mB, iB, P, L1, L2);
    }
}

bool PrismaticJoint::SolvePositionConstraints(float) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    Vec2 c1 = b1->sweep.c;
    float angle1 = b1->sweep.a;
    Vec2 c2 = b2->sweep.c;
    float angle2 = b2->sweep.a;
    float mA = invMassA, iA = invIA, mB = invMassB, iB = invIB;

    float linearError = 0.0f;
    bool active = false;
    float C2 = 0.0f;

    // The rotations come from the sweep angles, the same values this pass corrects below.
    Mat22 R1(angle1), R2(angle2);
    Vec2 r1 = Mul(R1, localAnchor1 - localCenterA);
    Vec2 r2 = Mul(R2, localAnchor2 - localCenterB);
    Vec2 d = c2 + r2 - c1 - r1;

    // Without a limit, axis, a1 and a2 keep their values from the velocity setup; that does no
    // harm below, where lambda.z is zero and cancels them.
    if (enableLimit) {
        axis = Mul(R1, localXAxis1);
        a1 = Cross(d + r1, axis);
        a2 = Cross(r2, axis);
        active = LimitCorrection(Dot(axis, d), lowerTranslation, upperTranslation, &C2, &linearError);
    }

    perp = Mul(R1, localYAxis1);
    s1 = Cross(d + r1, perp);
    s2 = Cross(r2, perp);

    // The first part is the sideways offset and the second is the drift from the reference angle.
    // Both should be zero.
    Vec2 C1(Dot(perp, d), angle2 - angle1 - refAngle);
    // linearError may already hold the limit's error, so the larger of the two decides
    // convergence.
    linearError = Max(linearError, Abs(C1.x));
    float angularError = Abs(C1.y);

    Vec3 lambda;
    // The matrix is rebuilt because the bodies may have moved since the velocity setup.
    if (active) {
        float k11 = mA + mB + iA * s1 * s1 + iB * s2 * s2;
        float k12 = iA * s1 + iB * s2;
        float k13 = iA * s1 * a1 + iB * s2 * a2;
        float k22 = iA + iB;
        float k23 = iA * a1 + iB * a2;
        float k33 = mA + mB + iA * a1 * a1 + iB * a2 * a2;
        K.col1.Set(k11, k12, k13);
        K.col2.Set(k12, k22, k23);
        K.col3.Set(k13, k23, k33);
        lambda = K.Solve33(-Vec3(C1.x, C1.y, C2));
    } else {
        // The smaller system uses a local matrix, so K is not overwritten on this path.
        float k11 = mA + mB + iA * s1 * s1 + iB * s2 * s2;
        float k12 = iA * s1 + iB * s2;
        float k22 = iA + iB;
        Mat22 K2(Vec2(k11, k12), Vec2(k12, k22));
        Vec2 lambda1 = K2.Solve(-C1);
        lambda.Set(lambda1.x, lambda1.y, 0.0f);
    }

    Vec2 P = lambda.x * perp + lambda.z * axis;
    float L1 = lambda.x * s1 + lambda.y + lambda.z * a1;
    float L2 = lambda.x * s2 + lambda.y + lambda.z * a2;
    c1 -= mA * P;
    angle1 -= iA * L1;
    c2 += mB * P;
    angle2 += iB * L2;

    // The sweeps are written back before the transforms are refreshed from them, so the joints
    // solved next see the corrected pose.
    b1->sweep.c = c1;
    b1->sweep.a = angle1;
    b2->sweep.c = c2;
    b2->sweep.a = angle2;
    b1->SynchronizeTransformNear();
    b2->SynchronizeTransformNear();

    // The errors were measured before this pass moved the bodies, so a pass that repairs a large
    // error still returns false and a later one confirms it.
    return linearError <= kLinearSlop && angularError <= kAngularSlop;
}

// --- line ------------------------------------------------------------------------------------------

LineJoint::LineJoint(const LineJointDef* def)
    : Joint(def), localAnchor1(def->localAnchorA), localAnchor2(def->localAnchorB), localXAxis1(def->localAxisA),
      localYAxis1(Cross(1.0f, def->localAxisA)), axis(0.0f, 0.0f), perp(0.0f, 0.0f), s1(0.0f), s2(0.0f), a1(0.0f),
      a2(0.0f), impulse(0.0f, 0.0f), motorMass(0.0f), motorImpulse(0.0f), lowerTranslation(def->lowerTranslation),
      upperTranslation(def->upperTranslation), maxMotorForce(def->maxMotorForce), motorSpeed(def->motorSpeed),
      enableLimit(def->enableLimit), enableMotor(def->enableMotor), limitState(kInactiveLimit) {
    K.SetZero();
}

Vec2 LineJoint::GetAnchorA() const {
    return bodyA->GetWorldPoint(localAnchor1);
}

Vec2 LineJoint::GetAnchorB() const {
    return bodyB->GetWorldPoint(localAnchor2);
}

// The limit impulse is impulse.y in this joint, because there is no angle row between it and the
// sideways row.
Vec2 LineJoint::GetReactionForce(float inv_dt) const {
    return inv_dt * (impulse.x * perp + (motorImpulse + impulse.y) * axis);
}

// The bodies may turn freely against each other, so the joint passes on no torque.
float LineJoint::GetReactionTorque(float) const {
    return 0.0f;
}

float LineJoint::GetJointTranslation() const {
    Vec2 d = GetAnchorB() - GetAnchorA();
    return Dot(d, Mul(bodyA->xf.R, localXAxis1));
}

void LineJoint::InitVelocityConstraints(const TimeStep& step) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    VelocityRef u1 = VelocityOf(step, b1), u2 = VelocityOf(step, b2);
    localCenterA = b1->sweep.localCenter;
    localCenterB = b2->sweep.localCenter;
    // The arms run from the centres of mass, so the copied centres must be set first.
    Vec2 r1 = Mul(b1->xf.R, localAnchor1 - localCenterA);
    Vec2 r2 = Mul(b2->xf.R, localAnchor2 - localCenterB);
    Vec2 d = b2->sweep.c + r2 - b1->sweep.c - r1;
    invMassA = b1->invMass;
    invIA = b1->invI;
    invMassB = b2->invMass;
    invIB = b2->invI;
    float mA = invMassA, iA = invIA, mB = invMassB, iB = invIB;

    axis = Mul(b1->xf.R, localXAxis1);
    // As in the prismatic joint, body A's arm extends to B's anchor, where the force acts.
    a1 = Cross(d + r1, axis);
    a2 = Cross(r2, axis);
    motorMass = mA + mB + iA * a1 * a1 + iB * a2 * a2;
    if (motorMass > kEpsilon) motorMass = 1.0f / motorMass;

    perp = Mul(b1->xf.R, localYAxis1);
    s1 = Cross(d + r1, perp);
    s2 = Cross(r2, perp);

    // There are two rows, the sideways offset and the translation, with k12 coupling them through
    // rotation.
    float k11 = mA + mB + iA * s1 * s1 + iB * s2 * s2;
    float k12 = iA * s1 * a1 + iB * s2 * a2;
    float k22 = mA + mB + iA * a1 * a1 + iB * a2 * a2;
    K.col1.Set(k11, k12);
    K.col2.Set(k12, k22);

    // Runs before warm starting so that a cleared limit impulse is not applied again.
    UpdateLimitState(enableLimit, Dot(axis, d), lowerTranslation, upperTranslation, &limitState, &impulse.y);
    if (!enableMotor) motorImpulse = 0.0f;

    if (step.warmStarting) {
        impulse *= step.dtRatio;
        motorImpulse *= step.dtRatio;
        Vec2 P = impulse.x * perp + (motorImpulse + impulse.y) * axis;
        float L1 = impulse.x * s1 + (motorImpulse + impulse.y) * a1;
        float L2 = impulse.x * s2 + (motorImpulse + impulse.y) * a2;
        ApplyVelocity(u1, u2, mA, iA, mB, iB, P, L1, L2);
    } else {
        // Without warm starting, totals left from the last step would skew the clamps, so they
        // start again at zero.
        impulse.SetZero();
        motorImpulse = 0.0f;
    }
}

void LineJoint::SolveVelocityConstraints(const TimeStep& step) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    VelocityRef u1 = VelocityOf(step, b1), u2 = VelocityOf(step, b2);
    float mA = invMassA, iA = invIA, mB = invMassB, iB = invIB;

    // The motor is solved before the joint rows, and equal limits leave it no room to move.
    if (enableMotor && limitState != kEqualLimits) {
        Vec2 v1 = u1.v, v2 = u2.v;
        float w1 = u1.w, w2 = u2.w;
        float Cdot = Dot(axis, v2 - v1) + a2 * w2 - a1 * w1;
        float lambda = motorMass * (motorSpeed - Cdot);
        float oldImpulse = motorImpulse;
        float maxImpulse = step.dt * maxMotorForce;
        motorImpulse = Clamp(motorImpulse + lambda, -maxImpulse, maxImpulse);
        // Only the part that survived the clamp is applied.
        lambda = motorImpulse - oldImpulse;
        ApplyVelocity(u1, u2, mA, iA, mB, iB, lambda * axis, lambda * a1, lambda * a2);
    }

    Vec2 v1 = u1.v, v2 = u2.v;
    float w1 = u1.w, w2 = u2.w;
    float Cdot1 = Dot(perp, v2 - v1) + s2 * w2 - s1 * w1;

    if (enableLimit && limitState != kInactiveLimit) {
        float Cdot2 = Dot(axis, v2 - v1) + a2 * w2 - a1 * w1;
        Vec2 Cdot(Cdot1, Cdot2);
        Vec2 f1 = impulse;
        Vec2 df = K.Solve(-Cdot);
        impulse += df;
        // The sign rule matches the side of the limit: the lower one pushes only forward, the
        // upper one only back.
        if (limitState == kAtLowerLimit)
            impulse.y = Max(impulse.y, 0.0f);
        else if (limitState == kAtUpperLimit)
            impulse.y = Min(impulse.y, 0.0f);

        // Solves the sideways row again with the limit impulse fixed. If K.col1.x is 2, K.col2.x
        // is 1, Cdot1 is 0 and the limit impulse grew by 0.5, then b is -0.5 and impulse.x falls
        // by 0.25.
        float b = -Cdot1 - (impulse.y - f1.y) * K.col2.x;
        impulse.x = K.col1.x != 0.0f ? b / K.col1.x + f1.x : f1.x;

        df = impulse - f1;
        Vec2 P = df.x * perp + df.y * axis;
        float L1 = df.x * s1 + df.y * a1;
        float L2 = df.x * s2 + df.y * a2;
        ApplyVelocity(u1, u2, mA, iA, mB, iB, P, L1, L2);
    } else {
        // A zero K.col1.x means neither body can yield sideways, so there is no impulse to find.
        float df = K.col1.x != 0.0f ? -Cdot1 / K.col1.x : 0.0f;
        impulse.x += df;
        ApplyVelocity(u1, u2, mA, iA, mB, iB, df * perp, df * s1, df * s2);
    }
}

bool LineJoint::SolvePositionConstraints(float) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    Vec2 c1 = b1->sweep.c;
    float angle1 = b1->sweep.a;
    Vec2 c2 = b2->sweep.c;
    float angle2 = b2->sweep.a;
    float mA = invMassA, iA = invIA, mB = invMassB, iB = invIB;

    float linearError = 0.0f;
    bool active = false;
    float C2 = 0.0f;

    Mat22 R1(angle1), R2(angle2);
    Vec2 r1 = Mul(R1, localAnchor1 - localCenterA);
    Vec2 r2 = Mul(R2, localAnchor2 - localCenterB);
    Vec2 d = c2 + r2 - c1 - r1;

    // The axis terms are needed only for a limit; otherwise lambda.y is zero and the older values
    // drop out.
    if (enableLimit) {
        axis = Mul(R1, localXAxis1);
        a1 = Cross(d + r1, axis);
        a2 = Cross(r2, axis);
        active = LimitCorrection(Dot(axis, d), lowerTranslation, upperTranslation, &C2, &linearError);
    }

    perp = Mul(R1, localYAxis1);
    s1 = Cross(d + r1, perp);
    s2 = Cross(r2, perp);

    float C1 = Dot(perp, d);
    // Keeps the worse of the limit error and the sideways error.
    linearError = Max(linearError, Abs(C1));

    Vec2 lambda;
    if (active) {
        float k11 = mA + mB + iA * s1 * s1 + iB * s2 * s2;
        float k12 = iA * s1 * a1 + iB * s2 * a2;
        float k22 = mA + mB + iA * a1 * a1 + iB * a2 * a2;
        K.col1.Set(k11, k12);
        K.col2.Set(k12, k22);
        lambda = K.Solve(-Vec2(C1, C2));
    } else {
        // With one row left the solve is a single division, skipped when neither body can move.
        float k11 = mA + mB + iA * s1 * s1 + iB * s2 * s2;
        lambda.x = k11 != 0.0f ? -C1 / k11 : 0.0f;
        lambda.y = 0.0f;
    }

    Vec2 P = lambda.x * perp + lambda.y * axis;
    float L1 = lambda.x * s1 + lambda.y * a1;
    float L2 = lambda.x * s2 + lambda.y * a2;
    c1 -= mA * P;
    angle1 -= iA * L1;
    c2 += mB * P;
    angle2 += iB * L2;

    b1->sweep.c = c1;
    b1->sweep.a = angle1;
    b2->sweep.c = c2;
    b2->sweep.a = angle2;
    b1->SynchronizeTransformNear();
    b2->SynchronizeTransformNear();

    // No angle is tested since none is held, and the error is the one found before this pass's
    // correction.
    return linearError <= kLinearSlop;
}

} // namespace ph
