/*
 * Ties a shape to a body and to its entry in the broad phase. Create copies the definition and
 * clones the shape, while CreateProxy and DestroyProxy separately control whether the fixture has
 * an entry, with kNullNode marking none. Synchronize and SetHeightRange keep that entry up to
 * date, and SetFilterData marks the contacts a new filter affects.
 */
#include "physics/Fixture.h"

#include "physics/BlockAllocator.h"
#include "physics/Body.h"
#include "physics/BroadPhase.h"
#include "physics/Contact.h"

namespace ph {

namespace {
const AABB kZeroBox = {Vec2(0.0f, 0.0f), Vec2(0.0f, 0.0f), 0.0f, 0.0f};
}

phFixture::phFixture()
    : aabb(kZeroBox), density(0.0f), next(nullptr), body(nullptr), shape(nullptr), friction(0.0f),
      restitution(0.0f), proxyId(kNullNode), isSensor(false), userData(nullptr) {}

void phFixture::Create(BlockAllocator* allocator, phBody* owner, const FixtureDef* def) {
    userData = def->userData;
    friction = def->friction;
    restitution = def->restitution;
    body = owner;
    next = nullptr;
    filter = def->filter;
    isSensor = def->isSensor;
    density = def->density;
    // The fixture owns this clone, so the definition's shape may go away afterwards. Destroy needs
    // the allocator that made it.
    shape = def->shape->Clone(allocator);
}

void phFixture::Destroy(BlockAllocator* allocator) {
    Shape::Destroy(shape, allocator);
    shape = nullptr;
}

void phFixture::CreateProxy(BroadPhase* broadPhase, const Transform& xf) {
    // A second proxy would overwrite the id of the first, which could then no longer be released.
    PH_ASSERT(proxyId == kNullNode);
    shape->ComputeAABB(&aabb, xf);
    proxyId = broadPhase->CreateProxy(aabb, this);
}

void phFixture::DestroyProxy(BroadPhase* broadPhase) {
    if (proxyId == kNullNode) return;
    broadPhase->DestroyProxy(proxyId);
    proxyId = kNullNode;
}

void phFixture::Synchronize(BroadPhase* broadPhase, const Transform& xf1, const Transform& xf2) {
    if (proxyId == kNullNode) return;
    // The box covers the shape at both transforms, so a fast step leaves no gap between its start
    // and end.
    if (shape->type == Shape::kPolygon) {
        static_cast<const phPolygonShape*>(shape)->ComputeSweptAABB(&aabb, xf1, xf2);
    } else {
        AABB aabb1, aabb2;
        shape->ComputeAABB(&aabb1, xf1);
        shape->ComputeAABB(&aabb2, xf2);
        aabb.Combine(aabb1, aabb2);
    }
    Vec2 displacement = xf2.position - xf1.position;
    broadPhase->MoveProxy(proxyId, aabb, displacement);
}

void phFixture::SetHeightRange(BroadPhase* broadPhase, float bottom, float top) {
    aabb.bottom = bottom;
    aabb.top = top;
    if (proxyId == kNullNode) return;
    // With a stored range of -0.1 to 2.1, a new range of 0 to 2.05 ends here and only the
    // fixture's own box changes.
    if (broadPhase->GetFatAABB(proxyId).ContainsVertically(bottom, top)) return;
    broadPhase->SetProxyVerticalRange(proxyId, bottom - kAabbExtension, top + kAabbExtension);
}

const AABB& phFixture::GetFatAABB(const DynamicTree* tree) const {
    // The shared zero box gives the returned reference something that outlives the call.
    if (proxyId == kNullNode) return kZeroBox;
    return tree->GetFatAABB(proxyId);
}

} // namespace ph

namespace ph {

void phFixture::SetFilterData(const Filter& f) {
    filter = f;
    if (!body) return;
    // The list holds all contacts of the body, so those of its other fixtures are skipped. The
    // contacts are only flagged here, not removed.
    for (ContactEdge* edge = body->contactList; edge; edge = edge->next) {
        Contact* contact = edge->contact;
        if (contact->fixtureA == this || contact->fixtureB == this) contact->flags |= Contact::kFilterFlag;
    }
}

} // namespace ph
