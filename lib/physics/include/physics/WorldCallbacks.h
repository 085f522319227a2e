#pragma once
// The game's hooks into the world: destruction and query callbacks and the contact filter.
#include "physics/Collision.h"

namespace ph {

class Contact;
class phFixture;
class Joint;
struct Manifold;

// The impulses the solver applied at each manifold point in the last step.
struct ContactImpulse {
    float normalImpulses[kMaxManifoldPoints];
    float tangentImpulses[kMaxManifoldPoints];
};

// Told when contacts start touching, keep touching and stop touching, before each touching
// contact is solved and after. The calls come inside the world's step: they must not create or
// destroy bodies, fixtures or joints (the world refuses). The world's default does nothing.
class ContactListenerBase {
public:
    virtual ~ContactListenerBase() = default;
    virtual void Add(Contact*) {}
    virtual void Persist(Contact*) {}
    virtual void Remove(Contact*) {}
    virtual void PreSolve(Contact*, const Manifold* /*oldManifold*/) {}
    virtual void PostSolve(Contact*, const ContactImpulse*) {}
};

// Told about joints and fixtures that die with their body.
class DestructionListener {
public:
    virtual ~DestructionListener() = default;
    virtual void JointDestroyed(Joint* joint) = 0;
    virtual void FixtureDestroyed(phFixture* fixture) = 0;
};

// Decides whether two fixtures may touch. The world's default: fixtures of one non-zero group
// collide exactly when the group is positive; otherwise each one's mask must hold the other's
// category.
class ContactFilter {
public:
    virtual ~ContactFilter() = default;
    virtual bool ShouldCollide(phFixture* fixtureA, phFixture* fixtureB);
};

class QueryCallback {
public:
    virtual ~QueryCallback() = default;
    // False ends the query.
    virtual bool ReportFixture(phFixture* fixture) = 0;
};

class RayCastCallback {
public:
    virtual ~RayCastCallback() = default;
    // -1 skips the fixture, 0 ends the cast, a fraction clips the ray there (only nearer
    // fixtures follow), 1 goes on unclipped.
    virtual float ReportFixture(phFixture* fixture, const Vec2& point, const Vec2& normal, float fraction,
                                const RayCastInput& input, int32_t childIndex) = 0;
};

} // namespace ph
