#pragma once
// Scenes the world tests, the determinism check and the benchmarks build: upright bodies at
// z 0 standing from 0 to 2, static ground and wall edges, stacks and fields of bodies.
#include "physics/Contact.h"
#include "physics/Joints.h"
#include "physics/World.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace phscene {

using ph::phBody;
using ph::phWorld;
using ph::Vec2;

inline std::unique_ptr<phWorld> MakeWorld(Vec2 gravity, bool allowSleep = true) {
    return std::make_unique<phWorld>(gravity, allowSleep);
}

inline ph::BodyDef Def(ph::BodyType type, Vec2 at, float angle = 0.0f) {
    ph::BodyDef def;
    def.type = type;
    def.position = at;
    def.angle = angle;
    def.lower = 0.0f;
    def.upper = 2.0f;
    return def;
}

inline ph::phFixture* Attach(phBody* body, const ph::Shape& shape, float density, float friction, float restitution) {
    ph::FixtureDef fd;
    fd.shape = &shape;
    fd.density = density;
    fd.friction = friction;
    fd.restitution = restitution;
    return body->CreateFixture(&fd);
}

// A wall edge from a to b, solid on its right-hand side (walking from a to b), from 0 to 3.
inline phBody* AddWall(phWorld* world, Vec2 a, Vec2 b, float friction = 0.6f, float restitution = 0.0f,
                       phBody* body = nullptr) {
    if (!body) {
        ph::BodyDef def = Def(ph::kStaticBody, Vec2(0, 0));
        body = world->CreateBody(&def);
    }
    ph::phPolygonShape edge;
    const Vec2 v[2] = {a, b};
    const float h[4] = {3, 3, 0, 0};
    edge.Set(v, 2, h);
    Attach(body, edge, 0.0f, friction, restitution);
    return body;
}

// The ground: an edge along y = 0 from -w to w, solid from above.
inline phBody* AddGround(phWorld* world, float w = 40.0f) {
    return AddWall(world, Vec2(w, 0), Vec2(-w, 0));
}

inline ph::phPolygonShape BoxShape(float hx, float hy) {
    const Vec2 v[4] = {Vec2(-hx, -hy), Vec2(hx, -hy), Vec2(hx, hy), Vec2(-hx, hy)};
    const float h[8] = {2, 2, 2, 2, 0, 0, 0, 0};
    ph::phPolygonShape box;
    box.Set(v, 4, h);
    return box;
}

inline phBody* AddBox(phWorld* world, Vec2 at, float hx, float hy, float density = 1.0f, float friction = 0.6f,
                      float restitution = 0.0f, float angle = 0.0f) {
    ph::BodyDef def = Def(ph::kDynamicBody, at, angle);
    phBody* body = world->CreateBody(&def);
    Attach(body, BoxShape(hx, hy), density, friction, restitution);
    return body;
}

inline phBody* AddCircle(phWorld* world, Vec2 at, float radius, float density = 1.0f, float friction = 0.6f,
                         float restitution = 0.0f) {
    ph::BodyDef def = Def(ph::kDynamicBody, at);
    phBody* body = world->CreateBody(&def);
    ph::phCircleShape circle;
    circle.radius = radius;
    circle.top = 2.0f;
    Attach(body, circle, density, friction, restitution);
    return body;
}

// A pyramid of unit boxes with the given number of rows on the ground, each box where it rests
// on the ones below (their skins of 0.01 each, less the slop), with small gaps between
// neighbours.
inline std::vector<phBody*> AddPyramid(phWorld* world, int rows) {
    const float pitchX = 1.05f, pitchY = 1.015f;
    std::vector<phBody*> boxes;
    for (int row = 0; row < rows; ++row) {
        int count = rows - row;
        float y = 0.515f + pitchY * float(row);
        float x0 = -0.5f * pitchX * float(count - 1);
        for (int i = 0; i < count; ++i) boxes.push_back(AddBox(world, Vec2(x0 + pitchX * float(i), y), 0.5f, 0.5f));
    }
    return boxes;
}

// A column of unit boxes where they rest on each other.
inline std::vector<phBody*> AddColumn(phWorld* world, int count) {
    std::vector<phBody*> boxes;
    for (int i = 0; i < count; ++i) boxes.push_back(AddBox(world, Vec2(0, 0.515f + 1.015f * float(i)), 0.5f, 0.5f));
    return boxes;
}

// A ring of n wall edges around the origin, solid on the inside.
inline phBody* AddRing(phWorld* world, float radius, int n, float restitution = 0.0f, float friction = 0.0f) {
    phBody* ring = nullptr;
    for (int i = 0; i < n; ++i) {
        float a0 = 6.2831853f * float(i) / float(n), a1 = 6.2831853f * float(i + 1) / float(n);
        // Counter-clockwise around the centre puts the solid side outside: go the other way.
        Vec2 p0(radius * std::cos(a0), radius * std::sin(a0)), p1(radius * std::cos(a1), radius * std::sin(a1));
        ring = AddWall(world, p1, p0, friction, restitution, ring);
    }
    return ring;
}

// count circles and boxes (alternating, of random sizes) in rows inside a ring of wall edges
// of radius 25, to fall and pile up under gravity.
inline void AddRingField(phWorld* world, int count) {
    AddRing(world, 25.0f, 64, 0.2f, 0.5f);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    auto uniform = [&x](float low, float high) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return low + (high - low) * float(x >> 40) / 16777216.0f;
    };
    for (int i = 0; i < count; ++i) {
        int row = i / 25, column = i % 25;
        Vec2 at(-18.0f + 1.5f * float(column) + uniform(-0.1f, 0.1f), -14.0f + 1.3f * float(row));
        if (i % 2) {
            AddCircle(world, at, uniform(0.3f, 0.5f), 1.0f, 0.5f, 0.2f);
        } else {
            float hx = uniform(0.25f, 0.5f);
            AddBox(world, at, hx, uniform(0.25f, 0.5f), 1.0f, 0.5f, 0.2f);
        }
    }
}

// A chain of links from the pin at the origin to the right, each linkLength long and joined
// to the next at its ends by a revolute joint; the first hangs from the pin body.
inline std::vector<ph::RevoluteJoint*> AddChain(phWorld* world, phBody* pin, int links, float linkLength = 0.5f) {
    std::vector<ph::RevoluteJoint*> joints;
    phBody* previous = pin;
    for (int i = 0; i < links; ++i) {
        phBody* link = AddBox(world, Vec2(linkLength * (float(i) + 0.5f), 0), 0.5f * linkLength, 0.05f, 2.0f, 0.2f);
        ph::RevoluteJointDef def;
        def.Initialize(previous, link, Vec2(linkLength * float(i), 0));
        joints.push_back(static_cast<ph::RevoluteJoint*>(world->CreateJoint(&def)));
        previous = link;
    }
    return joints;
}

// A square grid of circles, each tied to its right and upper neighbours by rigid distance
// joints, the top row hung from a static body one spacing above it.
inline void AddNet(phWorld* world, int n, float spacing = 1.0f) {
    ph::BodyDef def = Def(ph::kStaticBody, Vec2(0, 0));
    phBody* anchor = world->CreateBody(&def);
    std::vector<phBody*> nodes;
    for (int row = 0; row < n; ++row)
        for (int column = 0; column < n; ++column)
            nodes.push_back(AddCircle(world, Vec2(spacing * float(column), spacing * float(row)), 0.2f * spacing));
    auto tie = [&](phBody* a, phBody* b) {
        ph::DistanceJointDef d;
        d.bodyA = a;
        d.bodyB = b;
        d.localAnchorA = a == anchor ? b->xf.position + Vec2(0, spacing) : Vec2(0, 0);
        d.length = a == anchor ? spacing : ph::Distance(a->xf.position, b->xf.position);
        world->CreateJoint(&d);
    };
    for (int row = 0; row < n; ++row)
        for (int column = 0; column < n; ++column) {
            phBody* node = nodes[size_t(row * n + column)];
            if (column + 1 < n) tie(node, nodes[size_t(row * n + column + 1)]);
            if (row + 1 < n) tie(node, nodes[size_t((row + 1) * n + column)]);
            else tie(anchor, node);
        }
}

inline double KineticEnergy(const phWorld* world) {
    double e = 0;
    for (phBody* b = world->GetBodyList(); b; b = b->GetNext()) {
        if (b->type != ph::kDynamicBody) continue;
        e += 0.5 * b->mass * b->linearVelocity.LengthSquared() + 0.5 * b->I * double(b->angularVelocity) * b->angularVelocity;
    }
    return e;
}

inline double PotentialEnergy(const phWorld* world, float g) {
    double e = 0;
    for (phBody* b = world->GetBodyList(); b; b = b->GetNext())
        if (b->type == ph::kDynamicBody) e += double(b->mass) * g * b->sweep.c.y;
    return e;
}

// The deepest overlap among touching contacts, from the manifold points at the bodies'
// current transforms (positive = penetration beyond the skins).
inline float DeepestPenetration(const phWorld* world) {
    float deepest = 0.0f;
    for (ph::Contact* c = world->GetContactList(); c; c = c->next) {
        if (!c->IsTouching()) continue;
        const ph::Manifold& m = c->manifold;
        const ph::Transform& xfA = c->fixtureA->body->xf;
        const ph::Transform& xfB = c->fixtureB->body->xf;
        float radius = c->fixtureA->shape->radius + c->fixtureB->shape->radius;
        for (int i = 0; i < m.pointCount; ++i) {
            float separation;
            if (m.type == ph::Manifold::kCircles) {
                separation = ph::Distance(ph::Mul(xfA, m.localPoint), ph::Mul(xfB, m.points[0].localPoint)) - radius;
            } else if (m.type == ph::Manifold::kFaceA) {
                Vec2 n = ph::Mul(xfA.R, m.localNormal);
                separation = ph::Dot(ph::Mul(xfB, m.points[i].localPoint) - ph::Mul(xfA, m.localPoint), n) - radius;
            } else {
                Vec2 n = ph::Mul(xfB.R, m.localNormal);
                separation = ph::Dot(ph::Mul(xfA, m.points[i].localPoint) - ph::Mul(xfB, m.localPoint), n) - radius;
            }
            deepest = ph::Max(deepest, -separation);
        }
    }
    return deepest;
}

inline bool AllAsleep(const phWorld* world) {
    for (phBody* b = world->GetBodyList(); b; b = b->GetNext())
        if (b->type == ph::kDynamicBody && b->IsAwake()) return false;
    return true;
}

// Every dynamic body's position, angle and velocities as bytes, in body-list order.
inline std::vector<unsigned char> Dump(const phWorld* world) {
    std::vector<unsigned char> bytes;
    for (phBody* b = world->GetBodyList(); b; b = b->GetNext()) {
        float values[6] = {b->xf.position.x, b->xf.position.y, b->sweep.a, b->linearVelocity.x, b->linearVelocity.y,
                           b->angularVelocity};
        const unsigned char* p = reinterpret_cast<const unsigned char*>(values);
        bytes.insert(bytes.end(), p, p + sizeof values);
    }
    return bytes;
}

} // namespace phscene
