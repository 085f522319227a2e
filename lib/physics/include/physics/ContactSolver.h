#pragma once
// Sequential impulses for the touching contacts of one island: warm starting, clamped
// accumulated impulses, Coulomb friction, a restitution bias, a block solver for two-point
// manifolds and a position correction pass; and the position-only solver of a time-of-impact
// sub-step, which moves one body only. Both take their arrays from the world's stack
// allocator and must be destroyed in stack order.
#include "physics/Collision.h"
#include "physics/TimeStep.h"

namespace ph {

class Contact;
class StackAllocator;
class phBody;

struct ContactConstraintPoint {
    Vec2 rA;
    Vec2 rB;
    float normalImpulse;
    float tangentImpulse;
    float normalMass;
    float tangentMass;
    float velocityBias;
};

// What the velocity passes need of a contact, in one record: the bodies by their places in
// the velocity array, with their inverse masses.
struct ContactConstraint {
    ContactConstraintPoint points[kMaxManifoldPoints];
    Vec2 normal;
    Mat22 normalMass;   // inverse of K
    Mat22 K;            // two-point effective mass
    int32_t indexA;
    int32_t indexB;
    float invMassA, invIA;
    float invMassB, invIB;
    float friction;
    int32_t pointCount;
    Manifold* manifold;
};

// What the position passes need of a contact: its points in the bodies' frames.
struct PositionConstraint {
    Vec2 localPoints[kMaxManifoldPoints];
    Vec2 localNormal;
    Vec2 localPoint;
    int32_t type;
    float radius;
    int32_t pointCount;
    phBody* bodyA;
    phBody* bodyB;
};

// One point of a constraint at the bodies' current transforms.
struct PositionSolverManifold {
    void Initialize(const PositionConstraint* cc, int32_t index);

    Vec2 normal;
    Vec2 point;
    float separation;
};

class ContactSolver {
public:
    // With the island's velocities (by the bodies' islandIndex), the velocity passes work on
    // them; without, the solver gathers the bodies' own and writes them back after each pass.
    ContactSolver(Contact** contacts, int32_t contactCount, StackAllocator* allocator, float impulseRatio,
                  Velocity* velocities = nullptr);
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
    PositionConstraint* positionConstraints;
    Velocity* velocities;
    int32_t constraintCount;

private:
    void WriteBackOwnVelocities();

    phBody** ownBodies_ = nullptr;   // the bodies of the solver's own velocities
    int32_t ownCount_ = 0;
    // Per constraint: the point count of the four apart that begin there (solved side by side
    // in the velocity passes), else 0; found once, as nothing it reads changes between passes.
    uint8_t* fourAt_ = nullptr;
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

    PositionConstraint* constraints;
    int32_t count;
    phBody* toiBody;
    StackAllocator* allocator;
};

} // namespace ph
