/*
 * Solves two bodies hung on one rope over two ground anchors, keeping length1 + ratio * length2 at
 * or below a constant and each side within its own maximum. InitVelocityConstraints must run first
 * in a step: it finds which of the three limits are taut, computes their masses and applies the
 * carried impulses. The velocity and position passes then act on just those limits and reuse those
 * masses. The rope directions u1 and u2 are shared state, rewritten whenever positions are
 * measured.
 */
#include "JointCommon.h"

namespace ph {

using namespace joint;

namespace {

constexpr float kMinPulleyLength = 2.0f;

// The rope from a ground anchor to a body point: its unit direction (0 when shorter than the
// slop) and length.
float Rope(const Vec2& point, const Vec2& ground, Vec2* u) {
    *u = point - ground;
    float length = u->Length();
    // Dividing by a tiny length would give a meaningless direction. With a zero direction the
    // impulses along this rope move nothing.
    if (length > kLinearSlop)
        *u *= 1.0f / length;
    else
        u->SetZero();
    return length;
}

} // namespace

PulleyJoint::PulleyJoint(const PulleyJointDef* def)
    : Joint(def), groundAnchor1(def->groundAnchorA), groundAnchor2(def->groundAnchorB),
      localAnchor1(def->localAnchorA), localAnchor2(def->localAnchorB), u1(0.0f, 0.0f), u2(0.0f, 0.0f),
      ratio(def->ratio), pulleyMass(0.0f), limitMass1(0.0f), limitMass2(0.0f), impulse(0.0f), limitImpulse1(0.0f),
      limitImpulse2(0.0f), state(kInactiveLimit), limitState1(kInactiveLimit), limitState2(kInactiveLimit) {
    constant = def->lengthA + ratio * def->lengthB;
    // Each side is capped so that a taut rope leaves the other side at least kMinPulleyLength.
    // With lengths 5 and 4 and ratio 2 the constant is 13, so side 1 stops at 13 - 2 * 2 = 9 and
    // side 2 at (13 - 2) / 2 = 5.5.
    maxLength1 = Min(def->maxLengthA, constant - ratio * kMinPulleyLength);
    maxLength2 = Min(def->maxLengthB, (constant - kMinPulleyLength) / ratio);
}

Vec2 PulleyJoint::GetAnchorA() const {
    return bodyA->GetWorldPoint(localAnchor1);
}

Vec2 PulleyJoint::GetAnchorB() const {
    return bodyB->GetWorldPoint(localAnchor2);
}

Vec2 PulleyJoint::GetReactionForce(float inv_dt) const {
    return (inv_dt * impulse) * u2;
}

float PulleyJoint::GetReactionTorque(float) const {
    return 0.0f;
}

void PulleyJoint::InitVelocityConstraints(const TimeStep& step) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    VelocityRef speed1 = VelocityOf(step, b1), speed2 = VelocityOf(step, b2);
    Vec2 r1 = Arm(b1, localAnchor1);
    Vec2 r2 = Arm(b2, localAnchor2);
    float length1 = Rope(b1->sweep.c + r1, groundAnchor1, &u1);
    float length2 = Rope(b2->sweep.c + r2, groundAnchor2, &u2);

    // Positive C is slack. With constant 13, ratio 2 and lengths 6 and 4, C is 13 - 6 - 8 = -1:
    // taut.
    float C = constant - length1 - ratio * length2;
    if (C > 0.0f) {
        state = kInactiveLimit;
        // A slack rope must drop its old impulse, or the warm start below would still pull with
        // it.
        impulse = 0.0f;
    } else {
        state = kAtUpperLimit;
    }
    if (length1 < maxLength1) {
        limitState1 = kInactiveLimit;
        limitImpulse1 = 0.0f;
    } else {
        limitState1 = kAtUpperLimit;
    }
    if (length2 < maxLength2) {
        limitState2 = kInactiveLimit;
        limitImpulse2 = 0.0f;
    } else {
        limitState2 = kAtUpperLimit;
    }

    // Bodies that cannot move along their ropes have no effective mass: 0, as for the other
    // kinds, rather than an infinity carried into the bodies.
    float cr1u1 = Cross(r1, u1);
    float cr2u2 = Cross(r2, u2);
    float k1 = b1->invMass + b1->invI * cr1u1 * cr1u1;
    float k2 = b2->invMass + b2->invI * cr2u2 * cr2u2;
    limitMass1 = InvertOrZero(k1);
    limitMass2 = InvertOrZero(k2);
    // The ratio enters squared because it scales both body 2's speed in the constraint and the
    // impulse it receives. With inverse masses of 1, no turning and ratio 2, the sum is 5 and the
    // mass 0.2.
    pulleyMass = InvertOrZero(k1 + ratio * ratio * k2);

    if (step.warmStarting) {
        impulse *= step.dtRatio;
        limitImpulse1 *= step.dtRatio;
        limitImpulse2 *= step.dtRatio;
        // The rope and the side's limit pull along the same line, so their impulses go in as one.
        Vec2 P1 = -(impulse + limitImpulse1) * u1;
        Vec2 P2 = (-ratio * impulse - limitImpulse2) * u2;
        speed1.v += b1->invMass * P1;
        speed1.w += b1->invI * Cross(r1, P1);
        speed2.v += b2->invMass * P2;
        speed2.w += b2->invI * Cross(r2, P2);
    } else {
        impulse = 0.0f;
        limitImpulse1 = 0.0f;
        limitImpulse2 = 0.0f;
    }
}

void PulleyJoint::SolveVelocityConstraints(const TimeStep& step) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    VelocityRef speed1 = VelocityOf(step, b1), speed2 = VelocityOf(step, b2);
    Vec2 r1 = Arm(b1, localAnchor1);
    Vec2 r2 = Arm(b2, localAnchor2);

    if (state == kAtUpperLimit) {
        Vec2 v1 = speed1.v + Cross(speed1.w, r1);
        Vec2 v2 = speed2.v + Cross(speed2.w, r2);
        // Negative when the weighted rope length is growing, which makes lambda a pull.
        float Cdot = -Dot(u1, v1) - ratio * Dot(u2, v2);
        float lambda = pulleyMass * (-Cdot);
        float oldImpulse = impulse;
        impulse = Max(0.0f, impulse + lambda);   // ropes only pull
        // The total is clamped, not the step, and just the change is applied. A total of 3 with
        // lambda -5 becomes 0, so -3 is applied.
        lambda = impulse - oldImpulse;
        Vec2 P1 = -lambda * u1;
        Vec2 P2 = -ratio * lambda * u2;
        speed1.v += b1->invMass * P1;
        speed1.w += b1->invI * Cross(r1, P1);
        speed2.v += b2->invMass * P2;
        speed2.w += b2->invI * Cross(r2, P2);
    }
    // Uses the velocities the rope part has just changed.
    if (limitState1 == kAtUpperLimit) {
        Vec2 v1 = speed1.v + Cross(speed1.w, r1);
        float Cdot = -Dot(u1, v1);
        float lambda = -limitMass1 * Cdot;
        float oldImpulse = limitImpulse1;
        limitImpulse1 = Max(0.0f, limitImpulse1 + lambda);
        lambda = limitImpulse1 - oldImpulse;
        Vec2 P1 = -lambda * u1;
        speed1.v += b1->invMass * P1;
        speed1.w += b1->invI * Cross(r1, P1);
    }
    if (limitState2 == kAtUpperLimit) {
        Vec2 v2 = speed2.v + Cross(speed2.w, r2);
        float Cdot = -Dot(u2, v2);
        float lambda = -limitMass2 * Cdot;
        float oldImpulse = limitImpulse2;
        limitImpulse2 = Max(0.0f, limitImpulse2 + lambda);
        lambda = limitImpulse2 - oldImpulse;
        Vec2 P2 = -lambda * u2;
        speed2.v += b2->invMass * P2;
        speed2.w += b2->invI * Cross(r2, P2);
    }
}

bool PulleyJoint::SolvePositionConstraints(float) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    float linearError = 0.0f;

    // The states are those set at the start of the step; a rope that was slack then is not
    // corrected here.
    if (state == kAtUpperLimit) {
        Vec2 r1 = Arm(b1, localAnchor1);
        Vec2 r2 = Arm(b2, localAnchor2);
        // Measured afresh, since earlier corrections may have moved the bodies.
        float length1 = Rope(b1->sweep.c + r1, groundAnchor1, &u1);
        float length2 = Rope(b2->sweep.c + r2, groundAnchor2, &u2);
        float C = constant - length1 - ratio * length2;
        linearError = Max(linearError, -C);
        // One slop of stretch is left in place, so the limit stays in contact: an excess of three
        // slops corrects two, up to the cap per pass.
        C = Clamp(C + kLinearSlop, -kMaxLinearCorrection, 0.0f);
        float lambda = -pulleyMass * C;
        Vec2 P1 = -lambda * u1;
        Vec2 P2 = -ratio * lambda * u2;
        b1->sweep.c += b1->invMass * P1;
        b1->sweep.a += b1->invI * Cross(r1, P1);
        b2->sweep.c += b2->invMass * P2;
        b2->sweep.a += b2->invI * Cross(r2, P2);
        // The limit blocks below take their arms from the updated transforms.
        b1->SynchronizeTransformNear();
        b2->SynchronizeTransformNear();
    }
    if (limitState1 == kAtUpperLimit) {
        Vec2 r1 = Arm(b1, localAnchor1);
        float length1 = Rope(b1->sweep.c + r1, groundAnchor1, &u1);
        float C = maxLength1 - length1;
        linearError = Max(linearError, -C);
        C = Clamp(C + kLinearSlop, -kMaxLinearCorrection, 0.0f);
        float lambda = -limitMass1 * C;
        Vec2 P1 = -lambda * u1;
        b1->sweep.c += b1->invMass * P1;
        b1->sweep.a += b1->invI * Cross(r1, P1);
        b1->SynchronizeTransformNear();
    }
    if (limitState2 == kAtUpperLimit) {
        Vec2 r2 = Arm(b2, localAnchor2);
        float length2 = Rope(b2->sweep.c + r2, groundAnchor2, &u2);
        float C = maxLength2 - length2;
        linearError = Max(linearError, -C);
        C = Clamp(C + kLinearSlop, -kMaxLinearCorrection, 0.0f);
        float lambda = -limitMass2 * C;
        Vec2 P2 = -lambda * u2;
        b2->sweep.c += b2->invMass * P2;
        b2->sweep.a += b2->invI * Cross(r2, P2);
        b2->SynchronizeTransformNear();
    }
    // The error was measured before each correction, so a pass that has just closed a large gap
    // still returns false.
    return linearError < kLinearSlop;
}

} // namespace ph
