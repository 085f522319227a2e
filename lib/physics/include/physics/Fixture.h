#pragma once
// A fixture attaches one shape to a body: it owns the shape's copy and its broad-phase proxy
// and carries the collision filter, friction, restitution and density.
#include "physics/Shape.h"

#include <cstdint>

namespace ph {

class BlockAllocator;
class BroadPhase;
class DynamicTree;
class phBody;

struct Filter {
    uint16_t categoryBits = 0x0001;
    uint16_t maskBits = 0xFFFF;
    int16_t groupIndex = 0;
};

struct FixtureDef {
    FixtureDef() = default;
    virtual ~FixtureDef() = default;

    const Shape* shape = nullptr;   // copied by the fixture
    void* userData = nullptr;
    float friction = 0.2f;
    float restitution = 0.0f;
    float density = 0.0f;
    bool isSensor = false;
    Filter filter;
};

class phFixture {
public:
    phFixture();

    // Fills a fixture from its definition: the shape is cloned into the allocator.
    void Create(BlockAllocator* allocator, phBody* body, const FixtureDef* def);
    // Destroys the shape's copy; the fixture's own block is the caller's.
    void Destroy(BlockAllocator* allocator);
    void CreateProxy(BroadPhase* broadPhase, const Transform& xf);
    void DestroyProxy(BroadPhase* broadPhase);
    // Box of the motion from xf1 to xf2; moves the proxy with it.
    void Synchronize(BroadPhase* broadPhase, const Transform& xf1, const Transform& xf2);
    // Stores the fixture's vertical range; widens and queues the proxy when it does not
    // hold the range already.
    void SetHeightRange(BroadPhase* broadPhase, float bottom, float top);
    // Copies the filter and flags the fixture's contacts for filtering at the next step.
    void SetFilterData(const Filter& filter);
    // The proxy's fat box, or a box of zeros without a proxy.
    const AABB& GetFatAABB(const DynamicTree* tree) const;

    Shape::Type GetType() const { return Shape::Type(shape->type); }
    Shape* GetShape() const { return shape; }
    phBody* GetBody() const { return body; }
    phFixture* GetNext() const { return next; }
    bool IsSensor() const { return isSensor; }
    void* GetUserData() const { return userData; }

    AABB aabb;   // the box of the last synchronisation
    float density;
    phFixture* next;
    phBody* body;
    Shape* shape;
    float friction;
    float restitution;
    int32_t proxyId;
    Filter filter;
    bool isSensor;
    void* userData;
};

static_assert(sizeof(phFixture) <= 640, "block-allocated records fit the largest class");

} // namespace ph
