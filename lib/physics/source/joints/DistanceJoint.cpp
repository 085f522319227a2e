/*
 * Holds two anchors a set distance apart, rigidly or, when frequencyHz is positive, as a damped
 * spring. InitVelocityConstraints derives the axis u, the effective mass and the softness terms,
 * so it must run before the velocity passes that read them and accumulate impulse. The position
 * pass then moves the bodies of a rigid joint directly to remove length error.
 */
#include "JointCommon.h"

namespace ph {

using namespace joint;

DistanceJoint::DistanceJoint(const DistanceJointDef* def)
    : Joint(def), localAnchor1(def->localAnchorA), localAnchor2(def->localAnchorB), u(0.0f, 0.0f),
      frequencyHz(def->frequencyHz), dampingRatio(def->dampingRatio), gamma(0.0f), bias(0.0f), impulse(0.0f),
      mass(0.0f), length(def->length) {}

Vec2 DistanceJoint::GetAnchorA() const {
    return bodyA->GetWorldPoint(localAnchor1);
}

Vec2 DistanceJoint::GetAnchorB() const {
    return bodyB->GetWorldPoint(localAnchor2);
}

Vec2 DistanceJoint::GetReactionForce(float inv_dt) const {
    return (inv_dt * impulse) * u;
}

float DistanceJoint::GetReactionTorque(float) const {
    return 0.0f;
}

void DistanceJoint::InitVelocityConstraints(const TimeStep& step) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    VelocityRef u1 = VelocityOf(step, b1), u2 = VelocityOf(step, b2);
    Vec2 r1 = Arm(b1, localAnchor1);
    Vec2 r2 = Arm(b2, localAnchor2);
    u = b2->sweep.c + r2 - b1->sweep.c - r1;

    float currentLength = u.Length();
    // Nearly coincident anchors give no dependable direction; a zero u makes the velocity passes
    // push nothing instead of dividing by a tiny length.
    if (currentLength > kLinearSlop)
        u *= 1.0f / currentLength;
    else
        u.SetZero();

    float cr1u = Cross(r1, u);
    float cr2u = Cross(r2, u);
    float invMass = b1->invMass + b1->invI * cr1u * cr1u + b2->invMass + b2->invI * cr2u * cr2u;
    mass = InvertOrZero(invMass);

    if (frequencyHz > 0.0f) {
        // A soft constraint: a spring of the given frequency and damping ratio.
        float C = currentLength - length;
        float omega = kTwoPi * frequencyHz;
        float d = 2.0f * mass * dampingRatio * omega;
        float k = mass * omega * omega;
        // d and k come from the rigid mass, so they are computed before mass is replaced. gamma
        // softens the row and joins the inverse mass; bias feeds the length error back as a
        // velocity.
        gamma = InvertOrZero(step.dt * (d + step.dt * k));
        bias = C * step.dt * k * gamma;
        mass = InvertOrZero(invMass + gamma);
    }

    if (step.warmStarting) {
        impulse *= step.dtRatio;
        Vec2 P = impulse * u;
        u1.v -= b1->invMass * P;
        u1.w -= b1->invI * Cross(r1, P);
        u2.v += b2->invMass * P;
        u2.w += b2->invI * Cross(r2, P);
    } else {
        impulse = 0.0f;
    }
}

void DistanceJoint::SolveVelocityConstraints(const TimeStep& step) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    VelocityRef u1 = VelocityOf(step, b1), u2 = VelocityOf(step, b2);
    Vec2 r1 = Arm(b1, localAnchor1);
    Vec2 r2 = Arm(b2, localAnchor2);
    Vec2 v1 = u1.v + Cross(u1.w, r1);
    Vec2 v2 = u2.v + Cross(u2.w, r2);
    float Cdot = Dot(u, v2 - v1);
    // With gamma and bias zero, mass 2 and anchors parting at 0.5 give lambda -1, which pulls the
    // bodies together.
    float lambda = -mass * (Cdot + bias + gamma * impulse);
    impulse += lambda;
    Vec2 P = lambda * u;
    u1.v -= b1->invMass * P;
    u1.w -= b1->invI * Cross(r1, P);
    u2.v += b2->invMass * P;
    u2.w += b2->invI * Cross(r2, P);
}

bool DistanceJoint::SolvePositionConstraints(float) {
    if (frequencyHz > 0.0f) return true;   // a spring makes no correction
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    Vec2 r1 = Arm(b1, localAnchor1);
    Vec2 r2 = Arm(b2, localAnchor2);
    Vec2 d = b2->sweep.c + r2 - b1->sweep.c - r1;
    float currentLength = d.Normalize();
    // The clamp limits how far one pass can move the bodies, so a large error is worked off
    // gradually.
    float C = Clamp(currentLength - length, -kMaxLinearCorrection, kMaxLinearCorrection);
    float lambda = -mass * C;
    u = d;
    Vec2 P = lambda * u;
    b1->sweep.c -= b1->invMass * P;
    b1->sweep.a -= b1->invI * Cross(r1, P);
    b2->sweep.c += b2->invMass * P;
    b2->sweep.a += b2->invI * Cross(r2, P);
    // Arm reads the transform, so it must follow the changed sweep before the next joint or pass.
    b1->SynchronizeTransformNear();
    b2->SynchronizeTransformNear();
    return Abs(C) < kLinearSlop;
}

} // namespace ph
