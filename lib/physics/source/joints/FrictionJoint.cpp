/*
 * Resists relative sliding and turning of two bodies with a limited force and torque.
 * InitVelocityConstraints builds the effective masses and reapplies the previous impulses; the
 * velocity passes then drive the relative velocities towards zero, with the accumulated impulses
 * kept within bounds. No position is held, so the position pass has nothing to correct.
 */
#include "JointCommon.h"

namespace ph {

using namespace joint;

FrictionJoint::FrictionJoint(const FrictionJointDef* def)
    : Joint(def), localAnchorA(def->localAnchorA), localAnchorB(def->localAnchorB), angularMass(0.0f),
      linearImpulse(0.0f, 0.0f), angularImpulse(0.0f), maxForce(def->maxForce), maxTorque(def->maxTorque) {
    linearMass.SetZero();
}

Vec2 FrictionJoint::GetAnchorA() const {
    return bodyA->GetWorldPoint(localAnchorA);
}

Vec2 FrictionJoint::GetAnchorB() const {
    return bodyB->GetWorldPoint(localAnchorB);
}

Vec2 FrictionJoint::GetReactionForce(float inv_dt) const {
    return inv_dt * linearImpulse;
}

float FrictionJoint::GetReactionTorque(float inv_dt) const {
    return inv_dt * angularImpulse;
}

void FrictionJoint::InitVelocityConstraints(const TimeStep& step) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    VelocityRef u1 = VelocityOf(step, b1), u2 = VelocityOf(step, b2);
    Vec2 r1 = Arm(b1, localAnchorA);
    Vec2 r2 = Arm(b2, localAnchorB);
    float mA = b1->invMass, mB = b2->invMass, iA = b1->invI, iB = b2->invI;

    Mat22 K;
    K.col1.x = mA + mB + iA * r1.y * r1.y + iB * r2.y * r2.y;
    K.col2.x = -iA * r1.x * r1.y - iB * r2.x * r2.y;
    K.col1.y = K.col2.x;
    K.col2.y = mA + mB + iA * r1.x * r1.x + iB * r2.x * r2.x;
    // K turns an impulse at the anchors into a change of relative velocity, so its inverse turns a
    // velocity error into the impulse that cancels it.
    linearMass = K.GetInverse();
    angularMass = iA + iB > 0.0f ? 1.0f / (iA + iB) : 0.0f;

    if (step.warmStarting) {
        linearImpulse *= step.dtRatio;
        angularImpulse *= step.dtRatio;
        Vec2 P = linearImpulse;
        u1.v -= mA * P;
        u1.w -= iA * (Cross(r1, P) + angularImpulse);
        u2.v += mB * P;
        u2.w += iB * (Cross(r2, P) + angularImpulse);
    } else {
        linearImpulse.SetZero();
        angularImpulse = 0.0f;
    }
}

void FrictionJoint::SolveVelocityConstraints(const TimeStep& step) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    VelocityRef u1 = VelocityOf(step, b1), u2 = VelocityOf(step, b2);
    Vec2 v1 = u1.v, v2 = u2.v;
    float w1 = u1.w, w2 = u2.w;
    float mA = b1->invMass, mB = b2->invMass, iA = b1->invI, iB = b2->invI;
    Vec2 r1 = Arm(b1, localAnchorA);
    Vec2 r2 = Arm(b2, localAnchorB);

    {
        // The angular row goes first; the linear row below then works with the updated w1 and w2.
        float Cdot = w2 - w1;
        float lambda = -angularMass * Cdot;
        float oldImpulse = angularImpulse;
        float maxImpulse = step.dt * maxTorque;
        // The running total is clamped, not the increment, so a later pass can take back an
        // earlier push. With a bound of 1, a total of 0.8 and a lambda of 0.5, the total becomes 1
        // and only 0.2 is applied.
        angularImpulse = Clamp(angularImpulse + lambda, -maxImpulse, maxImpulse);
        lambda = angularImpulse - oldImpulse;
        w1 -= iA * lambda;
        w2 += iB * lambda;
    }
    {
        Vec2 Cdot = v2 + Cross(w2, r2) - v1 - Cross(w1, r1);
        Vec2 lambda = -Mul(linearMass, Cdot);
        Vec2 oldImpulse = linearImpulse;
        linearImpulse += lambda;
        float maxImpulse = step.dt * maxForce;
        // Limiting the length rather than the components keeps the direction of the friction: (3,
        // 4) with a bound of 2.5 becomes (1.5, 2).
        if (linearImpulse.LengthSquared() > maxImpulse * maxImpulse) {
            linearImpulse.Normalize();
            linearImpulse *= maxImpulse;
        }
        lambda = linearImpulse - oldImpulse;
        v1 -= mA * lambda;
        w1 -= iA * Cross(r1, lambda);
        v2 += mB * lambda;
        w2 += iB * Cross(r2, lambda);
    }
    u1.v = v1;
    u1.w = w1;
    u2.v = v2;
    u2.w = w2;
}

bool FrictionJoint::SolvePositionConstraints(float) {
    return true;
}

} // namespace ph
