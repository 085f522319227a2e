#pragma once
// Sequential impulses for the touching contacts of one island: warm starting, clamped
// accumulated impulses, Coulomb friction, a restitution bias, a block solver for two-point
// manifolds and a position correction pass; and the position-only solver of a time-of-impact
// sub-step, which moves one body only. Both take their arrays from the world's stack
// allocator and must be destroyed in stack order.
#include "physics/Collision.h"

namespace ph {

class Contact;
class StackAllocator;
class phBody;

struct ContactConstraintPoint {
    Vec2 localPoint;
    Vec2 rA;
    Vec2 rB;
    float normalImpulse;
    float tangentImpulse;
    float normalMass;
    float tangentMass;
    float velocityBias;
};

struct ContactConstraint {
    ContactConstraintPoint points[kMaxManifoldPoints];
    Vec2 localNormal;
    Vec2 localPoint;
    Vec2 normal;
    Mat22 normalMass;   // inverse of K
    Mat22 K;            // two-point effective mass
    phBody* bodyA;
    phBody* bodyB;
    int32_t type;
    float radius;
    float friction;
    int32_t pointCount;
    Manifold* manifold;
};

// One point of a constraint at the bodies' current transforms.
struct PositionSolverManifold {
    void Initialize(const ContactConstraint* cc, int32_t index);

    Vec2 normal;
    Vec2 point;
    float separation;
};

class ContactSolver {
public:
    ContactSolver(Contact** contacts, int32_t contactCount, StackAllocator* allocator, float impulseRatio);
    ~ContactSolver();
    ContactSolver(const ContactSolver&) = delete;
    ContactSolver& operator=(const ContactSolver&) = delete;

    void WarmStart();
    void SolveVelocityConstraints();
    void StoreImpulses();
    // True when the smallest separation met in the pass is at least -1.5 × slop.
    bool SolvePositionConstraints(float baumgarte);

    StackAllocator* allocator;
    ContactConstraint* constraints;
    int32_t constraintCount;
};

struct TOIConstraint {
    Vec2 localPoints[kMaxManifoldPoints];
    Vec2 localNormal;
    Vec2 localPoint;
    int32_t type;
    float radius;
    int32_t pointCount;
    phBody* bodyA;
    phBody* bodyB;
};

struct TOISolverManifold {
    void Initialize(const TOIConstraint* cc, int32_t index);

    Vec2 normal;
    Vec2 point;
    float separation;
};

class TOISolver {
public:
    explicit TOISolver(StackAllocator* allocator);
    ~TOISolver();
    TOISolver(const TOISolver&) = delete;
    TOISolver& operator=(const TOISolver&) = delete;

    // Builds the constraints of the contacts; only toiBody will move.
    void Initialize(Contact** contacts, int32_t count, phBody* toiBody);
    bool Solve(float baumgarte);

    TOIConstraint* constraints;
    int32_t count;
    phBody* toiBody;
    StackAllocator* allocator;
};

} // namespace ph
