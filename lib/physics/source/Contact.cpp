/*
 * Creates, updates and destroys the contact between two fixtures. Create picks the concrete class
 * from a constant table by the two shape kinds and orders the fixtures so that the casts in that
 * class's Evaluate hold. Update runs Evaluate, rejects contacts by height and by wall side,
 * carries impulses over and then tells the listener what changed. Destroy looks the class up
 * again, so a fixture's shape must keep its kind for as long as the contact lives.
 */
#include "physics/Contact.h"

#include "physics/BlockAllocator.h"
#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/WorldCallbacks.h"

#include <new>

namespace ph {

namespace {

using CreateFunction = Contact* (*)(phFixture*, phFixture*, BlockAllocator*);
using DestroyFunction = void (*)(Contact*, BlockAllocator*);

struct Registration {
    CreateFunction create;
    DestroyFunction destroy;
    // True when the class takes the fixtures in table order, false when they must be swapped
    // first.
    bool primary;
};

template <class T>
Contact* CreatePair(phFixture* a, phFixture* b, BlockAllocator* allocator) {
    void* memory = allocator->Allocate(int32_t(sizeof(T)));
    if (!memory) return nullptr;
    return new (memory) T(a, b);
}

template <class T>
void DestroyPair(Contact* contact, BlockAllocator* allocator) {
    // The concrete type is needed twice: for the destructor and for the size, which must match the
    // one CreatePair allocated with.
    static_cast<T*>(contact)->~T();
    allocator->Free(contact, int32_t(sizeof(T)));
}

template <class T>
constexpr Registration Entry(bool primary) {
    return {&CreatePair<T>, &DestroyPair<T>, primary};
}

// [kind of fixture A's shape][kind of fixture B's shape]. A constant: no world fills it, so
// worlds on two threads share nothing.
constexpr Registration kRegistrations[Shape::kTypeCount][Shape::kTypeCount] = {
    {Entry<CircleContact>(true), Entry<PolygonAndCircleContact>(false), Entry<CapsuleAndCircleContact>(false)},
    {Entry<PolygonAndCircleContact>(true), Entry<PolygonContact>(true), Entry<PolygonAndCapsuleContact>(true)},
    {Entry<CapsuleAndCircleContact>(true), Entry<PolygonAndCapsuleContact>(false), Entry<CapsuleContact>(true)},
};

bool KnownKind(int32_t type) {
    return 0 <= type && type < Shape::kTypeCount;
}

// A capsule as the polygon routines see it: a two-vertex polygon with the capsule's radius.
phPolygonShape CapsulePolygon(const Shape* shape) {
    auto* capsule = static_cast<const CapsuleShape*>(shape);
    phPolygonShape polygon;
    polygon.SetAsEdge(capsule->p1, capsule->p2);
    // The edge itself has no width; the radius gives it thickness, because the collision routines
    // add it to their distance limits.
    polygon.radius = capsule->radius;
    return polygon;
}

} // namespace

Contact::Contact(phFixture* a, phFixture* b)
    : flags(kEnabledFlag), prev(nullptr), next(nullptr), fixtureA(a), fixtureB(b), toiCount(0) {
    nodeA = {nullptr, nullptr, nullptr, nullptr};
    nodeB = {nullptr, nullptr, nullptr, nullptr};
    // With no points, the first Update finds no old impulses to carry over.
    manifold.pointCount = 0;
    manifold.type = Manifold::kCircles;
    manifold.localNormal.SetZero();
    manifold.localPoint.SetZero();
}

Contact* Contact::Create(phFixture* fixtureA, phFixture* fixtureB, BlockAllocator* allocator) {
    int32_t typeA = fixtureA->shape->type;
    int32_t typeB = fixtureB->shape->type;
    // The kinds index the table below, so an unknown one must be turned away first. Callers get
    // null and no contact.
    if (!KnownKind(typeA) || !KnownKind(typeB)) return nullptr;
    const Registration& entry = kRegistrations[typeA][typeB];
    // For a circle and a polygon the entry is not primary, so the polygon is passed first and
    // becomes the contact's fixtureA, whichever order the caller used.
    return entry.primary ? entry.create(fixtureA, fixtureB, allocator) : entry.create(fixtureB, fixtureA, allocator);
}

void Contact::Destroy(Contact* contact, BlockAllocator* allocator) {
    // A contact with points may have been holding a sleeping body in place, so both are woken to
    // react to its loss. This must happen before the memory is released.
    if (contact->manifold.pointCount > 0) {
        contact->fixtureA->body->SetAwake(true);
        contact->fixtureB->body->SetAwake(true);
    }
    int32_t typeA = contact->fixtureA->shape->type;
    int32_t typeB = contact->fixtureB->shape->type;
    kRegistrations[typeA][typeB].destroy(contact, allocator);
}

namespace {

// Static walls are solid on their first side only: a body whose origin lies behind the wall's
// first edge passes. Polygons of three or four vertices (street props read from files) are
// solid all round, so the rule applies to two-vertex polygons alone.
bool InFrontOfWall(const phBody* wallBody, const Shape* wallShape, const phBody* other, bool* applies) {
    *applies = false;
    // True with applies unset means the rule has no say here, not that the body is in front.
    if (wallBody->type != kStaticBody || wallShape->type != Shape::kPolygon) return true;
    auto* wall = static_cast<const phPolygonShape*>(wallShape);
    if (wall->vertexCount != 2) return true;
    *applies = true;
    // Only the other body's origin is tested, in the wall's frame. With a first vertex at (0, 0)
    // and normal (0, 1), an origin at y = 2 is in front; y = -1 and y = 0 both count as behind.
    Vec2 local = MulT(wallBody->xf.R, other->xf.position - wallBody->xf.position);
    return Dot(wall->normals[0], local - wall->vertices[0]) > 0.0f;
}

constexpr float kVerticalOverlap = 0.3f;

} // namespace

void Contact::Update(ContactListenerBase* listener) {
    // Evaluate overwrites the manifold, while the impulse matching and PreSolve still need the
    // previous one.
    Manifold oldManifold = manifold;
    // Set afresh each time, so a contact disabled during an earlier update gets another chance.
    flags |= kEnabledFlag;
    bool touching = false;
    bool wasTouching = (flags & kTouchingFlag) != 0;
    bool sensor = fixtureA->isSensor || fixtureB->isSensor;
    phBody* bodyA = fixtureA->body;
    phBody* bodyB = fixtureB->body;
    const Transform& xfA = bodyA->xf;
    const Transform& xfB = bodyB->xf;
    const Shape* shapeA = fixtureA->shape;
    const Shape* shapeB = fixtureB->shape;

    if (sensor) {
        touching = TestOverlap(shapeA, shapeB, xfA, xfB);
        // Sensors only report overlap: without points there is nothing to solve, and the height
        // and wall tests below do not apply to them.
        manifold.pointCount = 0;
    } else {
        Evaluate(&manifold, xfA, xfB);
        if (manifold.pointCount > 0) {
            WorldManifold worldManifold;
            worldManifold.Initialize(&manifold, xfA, shapeA->radius, xfB, shapeB->radius);
            HeightRange rangeA, rangeB;
            // The heights at the first point decide for the whole manifold.
            phBody::GetHeightRangeAt(&rangeA, bodyA, shapeA, worldManifold.points[0]);
            phBody::GetHeightRangeAt(&rangeB, bodyB, shapeB, worldManifold.points[0]);
            // The ranges must overlap by at least kVerticalOverlap. With A from 0 to 2, a B
            // starting at 1.8 fails, since 2 < 2.1, while one starting at 1.5 passes, since 2 is
            // not below 1.8.
            if (rangeA.bottom + kVerticalOverlap > rangeB.top || rangeA.top < rangeB.bottom + kVerticalOverlap) {
                flags &= ~kEnabledFlag;
                touching = false;
            } else {
                bool applies;
                touching = InFrontOfWall(bodyA, shapeA, bodyB, &applies);
                // Either body may be the wall, so the roles are swapped if the first order did not
                // apply. A refusal from the first test stands.
                if (!applies) touching = InFrontOfWall(bodyB, shapeB, bodyA, &applies);
                if (touching)
                    flags |= kEnabledFlag;
                else
                    flags &= ~kEnabledFlag;
            }
        }
        // Impulses carry over by point identity.
        for (int32_t i = 0; i < manifold.pointCount; ++i) {
            ManifoldPoint* mp = manifold.points + i;
            // A point with no match in the old manifold starts from zero; a matched one resumes
            // from its last impulses.
            mp->normalImpulse = 0.0f;
            mp->tangentImpulse = 0.0f;
            uint32_t key = mp->id.Key();
            for (int32_t j = 0; j < oldManifold.pointCount; ++j) {
                const ManifoldPoint* old = oldManifold.points + j;
                if (old->id.Key() == key) {
                    mp->normalImpulse = old->normalImpulse;
                    mp->tangentImpulse = old->tangentImpulse;
                    break;
                }
            }
        }
        // Gaining or losing a contact can change a sleeping body's balance, so both are woken. An
        // unchanged state wakes nobody, which lets resting bodies stay asleep.
        if (touching != wasTouching) {
            bodyA->SetAwake(true);
            bodyB->SetAwake(true);
        }
    }

    if (touching)
        flags |= kTouchingFlag;
    else
        flags &= ~kTouchingFlag;

    if (!listener) return;
    // At most one of Add, Persist and Remove is called per update, after the flags are settled, so
    // the listener sees the new state. PreSolve comes last and gets a local copy of the old
    // manifold, valid only during the call.
    if (!wasTouching && touching) listener->Add(this);
    if (wasTouching && touching) listener->Persist(this);
    if (wasTouching && !touching) listener->Remove(this);
    if (touching && !sensor) listener->PreSolve(this, &oldManifold);
}

void Contact::GetWorldManifold(WorldManifold* worldManifold) const {
    worldManifold->Initialize(&manifold, fixtureA->body->xf, fixtureA->shape->radius, fixtureB->body->xf,
                              fixtureB->shape->radius);
}

void CircleContact::Evaluate(Manifold* m, const Transform& xfA, const Transform& xfB) {
    // The casts are unchecked here and in the other Evaluate methods; they rely on the fixture
    // order chosen by Create.
    CollideCircles(m, static_cast<const phCircleShape*>(fixtureA->shape), xfA,
                   static_cast<const phCircleShape*>(fixtureB->shape), xfB);
}

void PolygonAndCircleContact::Evaluate(Manifold* m, const Transform& xfA, const Transform& xfB) {
    CollidePolygonAndCircle(m, static_cast<const phPolygonShape*>(fixtureA->shape), xfA,
                            static_cast<const phCircleShape*>(fixtureB->shape), xfB);
}

void PolygonContact::Evaluate(Manifold* m, const Transform& xfA, const Transform& xfB) {
    CollidePolygons(m, static_cast<const phPolygonShape*>(fixtureA->shape), xfA,
                    static_cast<const phPolygonShape*>(fixtureB->shape), xfB);
}

void PolygonAndCapsuleContact::Evaluate(Manifold* m, const Transform& xfA, const Transform& xfB) {
    // The polygon lives only for this call. The manifold stores points and ids but no pointer to
    // the shape, so nothing refers to it afterwards.
    phPolygonShape polygonB = CapsulePolygon(fixtureB->shape);
    CollidePolygons(m, static_cast<const phPolygonShape*>(fixtureA->shape), xfA, &polygonB, xfB);
}

void CapsuleAndCircleContact::Evaluate(Manifold* m, const Transform& xfA, const Transform& xfB) {
    phPolygonShape polygonA = CapsulePolygon(fixtureA->shape);
    CollidePolygonAndCircle(m, &polygonA, xfA, static_cast<const phCircleShape*>(fixtureB->shape), xfB);
}

void CapsuleContact::Evaluate(Manifold* m, const Transform& xfA, const Transform& xfB) {
    phPolygonShape polygonA = CapsulePolygon(fixtureA->shape);
    phPolygonShape polygonB = CapsulePolygon(fixtureB->shape);
    CollidePolygons(m, &polygonA, xfA, &polygonB, xfB);
}

} // namespace ph
