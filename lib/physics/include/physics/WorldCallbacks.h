#pragma once
// The game's hooks into the world: destruction and query callbacks and the contact filter.
#include "physics/Collision.h"

namespace ph {

class phFixture;
class Joint;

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
