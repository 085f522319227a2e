/*
 * Pulls a point of body B towards a world target with a damped spring of limited force. The setup
 * turns frequency and damping into gamma and beta and measures the offset C once; the velocity
 * passes then use these to accumulate a clamped impulse. The pull is applied through velocities
 * alone.
 */
#include "JointCommon.h"

namespace ph {

using namespace joint;

MouseJoint::MouseJoint(const MouseJointDef* def)
    : Joint(def), localAnchor(def->bodyB->GetLocalPoint(def->target)), target(def->target), impulse(0.0f, 0.0f),
      C(0.0f, 0.0f), maxForce(def->maxForce), frequencyHz(def->frequencyHz), dampingRatio(def->dampingRatio),
      beta(0.0f), gamma(0.0f) {
    mass.SetZero();
}

Vec2 MouseJoint::GetAnchorA() const {
    return target;
}

Vec2 MouseJoint::GetAnchorB() const {
    return bodyB->GetWorldPoint(localAnchor);
}

Vec2 MouseJoint::GetReactionForce(float inv_dt) const {
    return inv_dt * impulse;
}

float MouseJoint::GetReactionTorque(float) const {
    return 0.0f;
}

void MouseJoint::InitVelocityConstraints(const TimeStep& step) {
    phBody* b = bodyB;
    VelocityRef u = VelocityOf(step, b);
    float bodyMass = b->mass;
    float omega = kTwoPi * frequencyHz;
    float d = 2.0f * bodyMass * dampingRatio * omega;
    float k = bodyMass * (omega * omega);
    // gamma softens the constraint and beta scales how much of the offset is removed through
    // velocity. With a frequency of zero both become zero, and the joint only resists the point's
    // motion without drawing it to the target.
    gamma = InvertOrZero(step.dt * (d + step.dt * k));
    beta = step.dt * k * gamma;

    Vec2 r = Arm(b, localAnchor);
    float invMass = b->invMass, invI = b->invI;
    Mat22 K;
    K.col1.x = invMass + invI * r.y * r.y + gamma;
    K.col2.x = -invI * r.x * r.y;
    K.col1.y = K.col2.x;
    K.col2.y = invMass + invI * r.x * r.x + gamma;
    mass = K.GetInverse();
    C = b->sweep.c + r - target;

    // A little rotational damping keeps a dragged body from spinning.
    u.w *= 0.98f;

    // Always warm-started.
    impulse *= step.dtRatio;
    u.v += invMass * impulse;
    u.w += invI * Cross(r, impulse);
}

void MouseJoint::SolveVelocityConstraints(const TimeStep& step) {
    phBody* b = bodyB;
    VelocityRef u = VelocityOf(step, b);
    Vec2 r = Arm(b, localAnchor);
    Vec2 Cdot = u.v + Cross(u.w, r);
    Vec2 lambda = Mul(mass, -(Cdot + beta * C + gamma * impulse));
    Vec2 oldImpulse = impulse;
    impulse += lambda;
    float maxImpulse = step.dt * maxForce;
    // The length here exceeds a bound that is not below zero in normal use, so the division has a
    // nonzero divisor.
    if (impulse.LengthSquared() > maxImpulse * maxImpulse) impulse *= maxImpulse / impulse.Length();
    lambda = impulse - oldImpulse;
    u.v += b->invMass * lambda;
    u.w += b->invI * Cross(r, lambda);
}

// The beta term already corrects the offset.
bool MouseJoint::SolvePositionConstraints(float) {
    return true;
}

} // namespace ph
