/*
 * Keeps a rigid body's placement, velocities and mass in step with its fixtures and their
 * broad-phase proxies. xf places the body's origin while sweep follows its centre of mass, so a
 * change to one must be carried to the other: SetTransform and SetCenter go from xf to sweep,
 * SynchronizeTransform goes back. Mass is summed from the fixtures or given by the caller, and
 * ends in SetCenter for a dynamic body. Height lives apart from the planar motion, in xf.z and
 * xf.up, and is set through SetHeight.
 */
#include "physics/Body.h"

#include "physics/Contact.h"
#include "physics/Joint.h"
#include "physics/World.h"

#include "kzf/console/Console.h"

#include <cmath>
#include <new>

namespace ph {

namespace {

// The vertical range a fixture's shape gives a body at height z.
HeightRange ShapeRangeAt(const Shape* shape, float z) {
    switch (shape->type) {
        case Shape::kCircle: {
            auto* circle = static_cast<const phCircleShape*>(shape);
            return {z + circle->bottom, z + circle->top};
        }
        case Shape::kPolygon: {
            auto* polygon = static_cast<const phPolygonShape*>(shape);
            // The range starts inside out so that the first vertex sets both ends. With no
            // vertices it would stay that way, hence the reset to zero below.
            float bottom = kMaxFloat, top = -kMaxFloat;
            for (int32_t i = 0; i < polygon->vertexCount; ++i) {
                bottom = Min(bottom, polygon->LowerHeight(i));
                top = Max(top, polygon->UpperHeight(i));
            }
            if (polygon->vertexCount == 0) bottom = top = 0.0f;
            return {z + bottom, z + top};
        }
        case Shape::kCapsule: {
            float e = static_cast<const CapsuleShape*>(shape)->VerticalExtent();
            return {z - e, z + e};
        }
        default:
            return {z, z};
    }
}

} // namespace

phBody::phBody(const BodyDef* def, phWorld* owner) {
    flags = 0;
    if (def->bullet) flags |= kBullet;
    if (def->fixedRotation) flags |= kFixedRotation;
    if (def->allowSleep) flags |= kAutoSleep;
    if (def->awake) flags |= kAwake;
    if (def->active) flags |= kActive;

    world = owner;
    xf.position = def->position;
    // SetRotation, not a plain write to xf.R, because it also fills the cached angle, cosine and
    // sine that RotationNear starts from.
    SetRotation(def->angle);
    xf.z = 0.0f;
    // Upright until the game sets the axis: with no vertical component every height query
    // would answer "far above", and the body would touch nothing before its first SetHeight.
    xf.up = Vec3(0.0f, 0.0f, 1.0f);

    sweep.localCenter.SetZero();
    sweep.c0 = sweep.c = xf.position;
    sweep.a0 = sweep.a = def->angle;

    jointList = nullptr;
    contactList = nullptr;
    prev = next = nullptr;
    fixtureList = nullptr;
    fixtureCount = 0;
    islandIndex = 0;

    linearVelocity = def->linearVelocity;
    angularVelocity = def->angularVelocity;
    linearDamping = def->linearDamping;
    angularDamping = def->angularDamping;
    force.SetZero();
    torque = 0.0f;
    sleepTime = 0.0f;

    type = def->type;
    // A dynamic body without fixtures weighs 1, so forces can move it. The other types get an
    // inverse mass of zero, which no impulse can move. ResetMassData keeps to the same rule.
    if (type == kDynamicBody) {
        mass = 1.0f;
        invMass = 1.0f;
    } else {
        mass = 0.0f;
        invMass = 0.0f;
    }
    I = 0.0f;
    invI = 0.0f;
    userData = def->userData;
    lower = def->lower;
    upper = def->upper;
}


bool phBody::Locked() const {
    return world->RefusedWhileLocked();
}

phFixture* phBody::CreateFixture(const FixtureDef* def) {
    if (Locked()) return nullptr;
    PH_ASSERT(def->shape != nullptr);
    if (!def->shape) return nullptr;

    // The fixture's memory belongs to the world's block allocator and must go back there with this
    // same size.
    BlockAllocator* allocator = &world->blockAllocator;
    void* memory = allocator->Allocate(int32_t(sizeof(phFixture)));
    phFixture* fixture = new (memory) phFixture;
    fixture->Create(allocator, this, def);
    // An inactive body's fixtures get no proxy yet; SetActive(true) creates them all later.
    if (flags & kActive) fixture->CreateProxy(&world->contactManager.broadPhase, xf);

    fixture->next = fixtureList;
    fixtureList = fixture;
    ++fixtureCount;
    fixture->body = this;

    // A fixture without density leaves the mass alone, including one given through SetMassData. A
    // positive density recomputes everything from the fixtures and replaces such a mass.
    if (fixture->density > 0.0f) ResetMassData();
    world->flags |= phWorld::kNewFixture;
    return fixture;
}

void phBody::SetCenter(const Vec2& localCenter) {
    Vec2 oldCenter = sweep.c;
    sweep.localCenter = localCenter;
    sweep.c0 = sweep.c = Mul(xf, localCenter);
    // The body's motion must not change just because its centre is measured elsewhere, so the new
    // centre takes the velocity that point already had. At 2 radians a second, a shift of 3 units
    // adds a speed of 6 at right angles to the shift.
    linearVelocity += Cross(angularVelocity, sweep.c - oldCenter);
}

void phBody::ResetMassData() {
    mass = 0.0f;
    invMass = 0.0f;
    I = 0.0f;
    invI = 0.0f;
    sweep.localCenter.SetZero();

    if (type != kDynamicBody) {
        // Static and kinematic bodies keep zero mass, and their centre is the body origin.
        sweep.c0 = sweep.c = xf.position;
        return;
    }

    Vec2 center(0.0f, 0.0f);
    for (phFixture* f = fixtureList; f; f = f->next) {
        if (f->density == 0.0f) continue;
        MassData md;
        f->shape->ComputeMass(&md, f->density);
        mass += md.mass;
        // The centre is summed weighted by mass and divided afterwards: a mass of 1 at x = 0 and
        // one of 3 at x = 4 give 12 / 4 = 3.
        center += md.mass * md.center;
        I += md.I;
    }
    if (mass > 0.0f) {
        center.x /= mass;
        center.y /= mass;
    } else {
        mass = 1.0f;
    }
    invMass = 1.0f / mass;

    if (I > 0.0f && (flags & kFixedRotation) == 0) {
        // The fixtures' inertias are about the body origin; this shifts the sum to the centre of
        // mass. With mass 2, a centre 3 units out and a sum of 20, 20 - 2 * 9 leaves 2, and invI
        // becomes 0.5.
        I -= mass * Dot(center, center);
        // Rounding can leave nothing (a point-like shape off the origin): no inertia then,
        // never a negative or infinite inverse.
        invI = I > 0.0f ? 1.0f / I : 0.0f;
        if (I <= 0.0f) I = 0.0f;
    } else {
        I = 0.0f;
        invI = 0.0f;
    }
    SetCenter(center);
}

void phBody::SetMassData(const MassData* data) {
    if (Locked() || type != kDynamicBody) return;
    // Checked before the first write, so a refused call leaves the old mass data whole.
    if (!std::isfinite(data->mass) || !std::isfinite(data->I) || !data->center.IsValid()) {
        kzf::Println("phBody::SetMassData: a mass of %g, inertia %g, centre (%g, %g) is not finite; refused",
                     double(data->mass), double(data->I), double(data->center.x), double(data->center.y));
        return;
    }
    invMass = 0.0f;
    I = 0.0f;
    invI = 0.0f;
    mass = data->mass;
    if (mass <= 0.0f) mass = 1.0f;
    invMass = 1.0f / mass;
    if (data->I > 0.0f && (flags & kFixedRotation) == 0) {
        // The caller's inertia is about the body origin, as in ResetMassData, and is shifted to
        // the centre here.
        I = data->I - mass * Dot(data->center, data->center);
        invI = I > 0.0f ? 1.0f / I : 0.0f;
        if (I <= 0.0f) I = 0.0f;
    }
    SetCenter(data->center);
}

void phBody::SetType(BodyType newType) {
    if (type == newType) return;
    type = newType;
    // Must follow the assignment of type, which ResetMassData reads to choose between zero mass
    // and the fixtures' sum.
    ResetMassData();
    if (type == kStaticBody) {
        linearVelocity.SetZero();
        angularVelocity = 0.0f;
    }
    SetAwake(true);
    force.SetZero();
    torque = 0.0f;
    // ShouldCollide depends on the body types, so contacts accepted under the old type are marked.
    for (ContactEdge* edge = contactList; edge; edge = edge->next) edge->contact->flags |= Contact::kFilterFlag;
    if (world) world->OnTypeChanged(this);
}

void phBody::SetAwake(bool awake) {
    if (awake) {
        // Waking a body that is already awake leaves sleepTime running, so repeated calls do not
        // restart its count towards sleep.
        if ((flags & kAwake) == 0) {
            flags |= kAwake;
            sleepTime = 0.0f;
        }
    } else {
        // A sleeping body carries no solve stamp: an old one could equal a later solve's and
        // make the body count as placed in an island it never joined.
        flags &= uint16_t(~(kAwake | kStampMask));
        sleepTime = 0.0f;
        linearVelocity.SetZero();
        angularVelocity = 0.0f;
        force.SetZero();
        torque = 0.0f;
    }
}

void phBody::SetTransform(const Vec2& position, float angle) {
    if (Locked()) return;
    if (!position.IsValid() || !std::isfinite(angle)) {
        kzf::Println("phBody::SetTransform: (%g, %g) turned %g is not finite; refused", double(position.x),
                     double(position.y), double(angle));
        return;
    }
    SetRotation(angle);
    xf.position = position;
    // Both ends of the sweep take the new place, so the jump is not treated as motion through the
    // space between. The rotation and position must be set first, because Mul reads both.
    sweep.c0 = sweep.c = Mul(xf, sweep.localCenter);
    sweep.a0 = sweep.a = angle;
    BroadPhase* broadPhase = &world->contactManager.broadPhase;
    for (phFixture* f = fixtureList; f; f = f->next) f->Synchronize(broadPhase, xf, xf);
    world->contactManager.FindNewContacts();
}

void phBody::SetActive(bool active) {
    // Besides saving work, this keeps a second activation from creating another proxy for each
    // fixture.
    if (active == IsActive()) return;
    BroadPhase* broadPhase = &world->contactManager.broadPhase;
    if (active) {
        flags |= kActive;
        for (phFixture* f = fixtureList; f; f = f->next) f->CreateProxy(broadPhase, xf);
    } else {
        flags &= uint16_t(~(kActive | kStampMask));
        for (phFixture* f = fixtureList; f; f = f->next) f->DestroyProxy(broadPhase);
        ContactEdge* edge = contactList;
        while (edge) {
            // Step to the next edge before destroying the contact, since the edge is gone along
            // with it.
            ContactEdge* doomed = edge;
            edge = edge->next;
            world->contactManager.Destroy(doomed->contact);
        }
        contactList = nullptr;
    }
}

void phBody::SetHeight(float z, const Vec3& up) {
    if (!std::isfinite(z) || !std::isfinite(up.x) || !std::isfinite(up.y) || !std::isfinite(up.z)) {
        kzf::Println("phBody::SetHeight: %g along (%g, %g, %g) is not finite; refused", double(z), double(up.x),
                     double(up.y), double(up.z));
        return;
    }
    xf.z = z;
    xf.up = up;
    BroadPhase* broadPhase = &world->contactManager.broadPhase;
    for (phFixture* f = fixtureList; f; f = f->next) {
        // A circle with bottom -0.5 and top 1 at z = 10 covers 9.5 to 11. The up axis plays no
        // part in this range; GetHeightRangeAt takes it into account.
        HeightRange range = ShapeRangeAt(f->shape, z);
        f->SetHeightRange(broadPhase, range.bottom, range.top);
    }
}

void phBody::GetHeightRangeAt(HeightRange* out, const phBody* body, const Shape* shape, const Vec2& p) {
    const Transform& xf = body->xf;
    if (body->type == kStaticBody) {
        *out = shape->HeightRangeAt(xf, p);
        return;
    }
    float ux = xf.up.x, uy = xf.up.y, uz = xf.up.z;
    // With the axis lying flat, the plane below is vertical and has no single height at p, and its
    // formula would divide by zero.
    if (uz == 0.0f) {
        out->bottom = kNoHeight;
        out->top = kNoHeight;
        return;
    }
    float lo = body->lower, hi = body->upper;
    if (shape->type == Shape::kPolygon) {
        auto* polygon = static_cast<const phPolygonShape*>(shape);
        // A thin polygon uses its own heights instead of the body's: 0.1 to 0.3 is a thickness of
        // 0.2 and is taken, while 0 to 2 leaves lower and upper in place.
        if (polygon->vertexCount > 0 && Abs(polygon->UpperHeight(0) - polygon->LowerHeight(0)) < 0.3f) {
            lo = polygon->LowerHeight(0);
            hi = polygon->UpperHeight(0);
        }
    }
    // The height at p of the plane through the point h along the up axis from the body's
    // origin, perpendicular to the axis.
    float x = xf.position.x, y = xf.position.y, z = xf.z;
    auto planeHeight = [&](float h) {
        // For an upright axis this is simply z + h. Tilted to (0.6, 0, 0.8) with z = 10 and h = 0,
        // a point 4 units ahead in x gets (0.8 * 10 - 0.6 * 4) / 0.8 = 7, as the plane falls away
        // on that side.
        return (uz * (uz * h + z) + ux * (x + h * ux - p.x) + uy * (y + h * uy - p.y)) / uz;
    };
    out->bottom = planeHeight(lo);
    out->top = planeHeight(hi);
}

bool phBody::ShouldCollide(const phBody* other) const {
    // At least one of the two must be dynamic. After that, a single joint between them with
    // collideConnected off is enough to refuse the pair.
    if (type != kDynamicBody && other->type != kDynamicBody) return false;
    for (const JointEdge* edge = jointList; edge; edge = edge->next)
        if (edge->other == other && !edge->joint->collideConnected) return false;
    return true;
}

void phBody::SetRotation(float angle) {
    xf.R.Set(angle);
    // These three must describe the same rotation as xf.R, because RotationNear turns on from them
    // by the difference in angle.
    turnAngle = angle;
    turnCos = xf.R.col1.x;
    turnSin = xf.R.col1.y;
}

Mat22 phBody::RotationNear(float angle) const {
    const float d = angle - turnAngle;
    // Too far, or not finite (a NaN fails the test too): the full rotation.
    if (!(Abs(d) <= kNearTurn)) return Mat22(angle);
    return RotationTurnedBy(turnCos, turnSin, d);
}

void phBody::SynchronizeTransform() {
    // The rotation comes first because the position is worked back from the centre with the new
    // xf.R. Height and up axis are not part of the sweep and stay as they are.
    SetRotation(sweep.a);
    xf.position = sweep.c - Mul(xf.R, sweep.localCenter);
}

// Takes xf as the end of the step, so SynchronizeTransform must already have run if the sweep
// moved. Each proxy is given both the start and the end placement.
void phBody::SynchronizeFixtures() {
    Transform xf1;
    // The step's start is near the angle its integration worked out in full.
    xf1.R = RotationNear(sweep.a0);
    xf1.position = sweep.c0 - Mul(xf1.R, sweep.localCenter);
    xf1.z = xf.z;
    xf1.up = xf.up;

    BroadPhase* broadPhase = &world->contactManager.broadPhase;
    for (phFixture* f = fixtureList; f; f = f->next) f->Synchronize(broadPhase, xf1, xf);
    for (phFixture* f = fixtureList; f; f = f->next) {
        if (f->proxyId == kNullNode) continue;
        // A range still inside the fat box is left alone, because setting it queues the proxy for
        // a new pair search. The margin added below lets small height changes pass without another
        // update.
        if (broadPhase->GetFatAABB(f->proxyId).ContainsVertically(f->aabb.bottom, f->aabb.top)) continue;
        broadPhase->SetProxyVerticalRange(f->proxyId, f->aabb.bottom - kAabbExtension, f->aabb.top + kAabbExtension);
    }
}

} // namespace ph
