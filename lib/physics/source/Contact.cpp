#include "physics/Contact.h"

#include "physics/BlockAllocator.h"
#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"

#include <new>

namespace ph {

namespace {

using CreateFunction = Contact* (*)(phFixture*, phFixture*, BlockAllocator*);
using DestroyFunction = void (*)(Contact*, BlockAllocator*);

struct Registration {
    CreateFunction create;
    DestroyFunction destroy;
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
    polygon.radius = capsule->radius;
    return polygon;
}

} // namespace

Contact::Contact(phFixture* a, phFixture* b)
    : flags(kEnabledFlag), prev(nullptr), next(nullptr), fixtureA(a), fixtureB(b), toiCount(0) {
    nodeA = {nullptr, nullptr, nullptr, nullptr};
    nodeB = {nullptr, nullptr, nullptr, nullptr};
    manifold.pointCount = 0;
    manifold.type = Manifold::kCircles;
    manifold.localNormal.SetZero();
    manifold.localPoint.SetZero();
}

Contact* Contact::Create(phFixture* fixtureA, phFixture* fixtureB, BlockAllocator* allocator) {
    int32_t typeA = fixtureA->shape->type;
    int32_t typeB = fixtureB->shape->type;
    if (!KnownKind(typeA) || !KnownKind(typeB)) return nullptr;
    const Registration& entry = kRegistrations[typeA][typeB];
    return entry.primary ? entry.create(fixtureA, fixtureB, allocator) : entry.create(fixtureB, fixtureA, allocator);
}

void Contact::Destroy(Contact* contact, BlockAllocator* allocator) {
    if (contact->manifold.pointCount > 0) {
        contact->fixtureA->body->SetAwake(true);
        contact->fixtureB->body->SetAwake(true);
    }
    int32_t typeA = contact->fixtureA->shape->type;
    int32_t typeB = contact->fixtureB->shape->type;
    kRegistrations[typeA][typeB].destroy(contact, allocator);
}

void Contact::GetWorldManifold(WorldManifold* worldManifold) const {
    worldManifold->Initialize(&manifold, fixtureA->body->xf, fixtureA->shape->radius, fixtureB->body->xf,
                              fixtureB->shape->radius);
}

void CircleContact::Evaluate(Manifold* m, const Transform& xfA, const Transform& xfB) {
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
