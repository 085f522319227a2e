/*
 * Holds two bodies together at a shared anchor point and a fixed relative angle by solving x, y
 * and angle as one three-row system. InitVelocityConstraints builds the mass matrix and must run
 * before SolveVelocityConstraints, which reuses it. SolvePositionConstraints then corrects the
 * poses directly and overwrites that same matrix, so velocity solving needs a new init afterwards.
 */
#include "JointCommon.h"

namespace ph {

using namespace joint;

WeldJoint::WeldJoint(const WeldJointDef* def)
    : Joint(def), localAnchorA(def->localAnchorA), localAnchorB(def->localAnchorB),
      referenceAngle(def->referenceAngle), impulse(0.0f, 0.0f, 0.0f) {
    mass.SetZero();
}

Vec2 WeldJoint::GetAnchorA() const {
    return bodyA->GetWorldPoint(localAnchorA);
}

Vec2 WeldJoint::GetAnchorB() const {
    return bodyB->GetWorldPoint(localAnchorB);
}

Vec2 WeldJoint::GetReactionForce(float inv_dt) const {
    // The accumulated impulse divided by the step time: 2 at inv_dt 60 reports 120.
    return inv_dt * Vec2(impulse.x, impulse.y);
}

float WeldJoint::GetReactionTorque(float inv_dt) const {
    return inv_dt * impulse.z;
}

void WeldJoint::InitVelocityConstraints(const TimeStep& step) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    VelocityRef u1 = VelocityOf(step, b1), u2 = VelocityOf(step, b2);
    Vec2 r1 = Arm(b1, localAnchorA);
    Vec2 r2 = Arm(b2, localAnchorB);
    float mA = b1->invMass, mB = b2->invMass, iA = b1->invI, iB = b2->invI;
    mass = PointAngleMass(mA, mB, iA, iB, r1, r2);

    if (step.warmStarting) {
        // Rescales the carried-over impulse to the new step length: with dtRatio 0.5, 4 becomes 2.
        impulse *= step.dtRatio;
        Vec2 P(impulse.x, impulse.y);
        u1.v -= mA * P;
        u1.w -= iA * (Cross(r1, P) + impulse.z);
        u2.v += mB * P;
        u2.w += iB * (Cross(r2, P) + impulse.z);
    } else {
        impulse.SetZero();
    }
}

void WeldJoint::SolveVelocityConstraints(const TimeStep& step) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    VelocityRef u1 = VelocityOf(step, b1), u2 = VelocityOf(step, b2);
    Vec2 v1 = u1.v, v2 = u2.v;
    float w1 = u1.w, w2 = u2.w;
    float mA = b1->invMass, mB = b2->invMass, iA = b1->invI, iB = b2->invI;
    Vec2 r1 = Arm(b1, localAnchorA);
    Vec2 r2 = Arm(b2, localAnchorB);

    Vec2 Cdot1 = v2 + Cross(w2, r2) - v1 - Cross(w1, r1);
    float Cdot2 = w2 - w1;
    Vec3 lambda = mass.Solve33(-Vec3(Cdot1.x, Cdot1.y, Cdot2));
    // The running total feeds warm starting and the reaction getters; the bodies receive only
    // lambda, since earlier impulses are already in their velocities.
    impulse += lambda;

    Vec2 P(lambda.x, lambda.y);
    v1 -= mA * P;
    w1 -= iA * (Cross(r1, P) + lambda.z);
    v2 += mB * P;
    w2 += iB * (Cross(r2, P) + lambda.z);
    u1.v = v1;
    u1.w = w1;
    u2.v = v2;
    u2.w = w2;
}

bool WeldJoint::SolvePositionConstraints(float) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    float mA = b1->invMass, mB = b2->invMass, iA = b1->invI, iB = b2->invI;
    Vec2 r1 = Arm(b1, localAnchorA);
    Vec2 r2 = Arm(b2, localAnchorB);

    Vec2 C1 = b2->sweep.c + r2 - b1->sweep.c - r1;
    // Angles 1.5 and 1.0 with reference 0.25 leave an error of 0.25.
    float C2 = b2->sweep.a - b1->sweep.a - referenceAngle;
    float positionError = C1.Length();
    float angularError = Abs(C2);

    mass = PointAngleMass(mA, mB, iA, iB, r1, r2);
    Vec3 lambda = mass.Solve33(-Vec3(C1.x, C1.y, C2));
    Vec2 P(lambda.x, lambda.y);
    b1->sweep.c -= mA * P;
    b1->sweep.a -= iA * (Cross(r1, P) + lambda.z);
    b2->sweep.c += mB * P;
    b2->sweep.a += iB * (Cross(r2, P) + lambda.z);
    b1->SynchronizeTransformNear();
    b2->SynchronizeTransformNear();
    // Both errors were measured before this pass moved the bodies, so a pass that removes a large
    // error still returns false.
    return positionError <= kLinearSlop && angularError <= kAngularSlop;
}

} // namespace ph
