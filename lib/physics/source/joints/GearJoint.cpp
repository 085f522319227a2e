/*
 * Couples the coordinates of two other joints so that the first plus ratio times the second stays
 * constant. The constructor records that sum and the two moving bodies; InitVelocityConstraints
 * builds the Jacobian J and the effective mass, which both the velocity and the position pass then
 * use. The coupled joints are read through raw pointers while solving, so they must outlive the
 * gear.
 */
#include "JointCommon.h"

namespace ph {

using namespace joint;

GearJoint::GearJoint(const GearJointDef* def)
    : Joint(def), revolute1(nullptr), prismatic1(nullptr), revolute2(nullptr), prismatic2(nullptr),
      ratio(def->ratio), mass(0.0f), impulse(0.0f) {
    J = {Vec2(0.0f, 0.0f), 0.0f, Vec2(0.0f, 0.0f), 0.0f};
    // The gear's bodies are its joints' bodies B; their bodies A are the grounds.
    ground1 = def->joint1->bodyA;
    bodyA = def->joint1->bodyB;
    ground2 = def->joint2->bodyA;
    bodyB = def->joint2->bodyB;

    float coordinate1, coordinate2;
    // Anything that is not revolute is cast to prismatic without a check, so the definition may
    // name joints of these two types only.
    if (def->joint1->type == kRevoluteJoint) {
        revolute1 = static_cast<RevoluteJoint*>(def->joint1);
        groundAnchor1 = revolute1->localAnchor1;
        localAnchor1 = revolute1->localAnchor2;
        coordinate1 = revolute1->GetJointAngle();
    } else {
        prismatic1 = static_cast<PrismaticJoint*>(def->joint1);
        groundAnchor1 = prismatic1->localAnchor1;
        localAnchor1 = prismatic1->localAnchor2;
        coordinate1 = prismatic1->GetJointTranslation();
    }
    if (def->joint2->type == kRevoluteJoint) {
        revolute2 = static_cast<RevoluteJoint*>(def->joint2);
        groundAnchor2 = revolute2->localAnchor1;
        localAnchor2 = revolute2->localAnchor2;
        coordinate2 = revolute2->GetJointAngle();
    } else {
        prismatic2 = static_cast<PrismaticJoint*>(def->joint2);
        groundAnchor2 = prismatic2->localAnchor1;
        localAnchor2 = prismatic2->localAnchor2;
        coordinate2 = prismatic2->GetJointTranslation();
    }
    // With an angle of 0.5, a ratio of 2 and a translation of 1 the constant is 2.5; if the angle
    // then grows by 0.2, the translation must shrink by 0.1.
    constant = coordinate1 + ratio * coordinate2;
}

// Two of the four pointers stay null, so a null argument matches as well.
bool GearJoint::Names(const Joint* joint) const {
    return joint == revolute1 || joint == prismatic1 || joint == revolute2 || joint == prismatic2;
}

Vec2 GearJoint::GetAnchorA() const {
    return bodyA->GetWorldPoint(localAnchor1);
}

Vec2 GearJoint::GetAnchorB() const {
    return bodyB->GetWorldPoint(localAnchor2);
}

Vec2 GearJoint::GetReactionForce(float inv_dt) const {
    return (inv_dt * impulse) * J.linearB;
}

float GearJoint::GetReactionTorque(float inv_dt) const {
    Vec2 r = Arm(bodyB, localAnchor2);
    Vec2 P = impulse * J.linearB;
    // J.angularB includes the moment of the linear part about the centre of mass; subtracting it
    // leaves the torque at the anchor. For a revolute joint the linear part is zero and nothing is
    // subtracted.
    float L = impulse * J.angularB - Cross(r, P);
    return inv_dt * L;
}

void GearJoint::InitVelocityConstraints(const TimeStep& step) {
    phBody* g1 = ground1;
    phBody* g2 = ground2;
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    VelocityRef u1 = VelocityOf(step, b1), u2 = VelocityOf(step, b2);
    float K = 0.0f;
    J = {Vec2(0.0f, 0.0f), 0.0f, Vec2(0.0f, 0.0f), 0.0f};

    if (revolute1) {
        // An angle depends on rotation alone, so there is no linear part. The minus sign matches
        // C, where the coordinates are subtracted from the constant.
        J.angularA = -1.0f;
        K += b1->invI;
    } else {
        // The slide axis is fixed in the ground body, so that body's rotation carries it into
        // world axes.
        Vec2 ug = Mul(g1->xf.R, prismatic1->localXAxis1);
        Vec2 r = Arm(b1, localAnchor1);
        float crug = Cross(r, ug);
        J.linearA = -ug;
        J.angularA = -crug;
        K += b1->invMass + b1->invI * crug * crug;
    }
    if (revolute2) {
        J.angularB = -ratio;
        // The ratio enters once through J and once through the impulse, hence the square: ratio 2
        // with invI 0.5 adds 2.
        K += ratio * ratio * b2->invI;
    } else {
        Vec2 ug = Mul(g2->xf.R, prismatic2->localXAxis1);
        Vec2 r = Arm(b2, localAnchor2);
        float crug = Cross(r, ug);
        J.linearB = -ratio * ug;
        J.angularB = -ratio * crug;
        K += ratio * ratio * (b2->invMass + b2->invI * crug * crug);
    }
    mass = K > 0.0f ? 1.0f / K : 0.0f;

    if (step.warmStarting) {
        impulse *= step.dtRatio;
        u1.v += (b1->invMass * impulse) * J.linearA;
        u1.w += b1->invI * impulse * J.angularA;
        u2.v += (b2->invMass * impulse) * J.linearB;
        u2.w += b2->invI * impulse * J.angularB;
    } else {
        impulse = 0.0f;
    }
}

void GearJoint::SolveVelocityConstraints(const TimeStep& step) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    VelocityRef u1 = VelocityOf(step, b1), u2 = VelocityOf(step, b2);
    float Cdot = Dot(J.linearA, u1.v) + J.angularA * u1.w +
                 Dot(J.linearB, u2.v) + J.angularB * u2.w;
    // There is no clamp, since the gear may push either way.
    float lambda = -mass * Cdot;
    impulse += lambda;
    u1.v += (b1->invMass * lambda) * J.linearA;
    u1.w += b1->invI * lambda * J.angularA;
    u2.v += (b2->invMass * lambda) * J.linearB;
    u2.w += b2->invI * lambda * J.angularB;
}

bool GearJoint::SolvePositionConstraints(float) {
    phBody* b1 = bodyA;
    phBody* b2 = bodyB;
    // The coordinates are measured afresh from the bodies' transforms, while J and mass are still
    // those of the velocity setup.
    float coordinate1 = revolute1 ? revolute1->GetJointAngle() : prismatic1->GetJointTranslation();
    float coordinate2 = revolute2 ? revolute2->GetJointAngle() : prismatic2->GetJointTranslation();
    float C = constant - (coordinate1 + ratio * coordinate2);
    float lambda = -mass * C;
    b1->sweep.c += (b1->invMass * lambda) * J.linearA;
    b1->sweep.a += b1->invI * lambda * J.angularA;
    b2->sweep.c += (b2->invMass * lambda) * J.linearB;
    b2->sweep.a += b2->invI * lambda * J.angularB;
    b1->SynchronizeTransformNear();
    b2->SynchronizeTransformNear();
    // Reports success whatever error was left, so the gear does not ask for further passes.
    return true;
}

} // namespace ph
