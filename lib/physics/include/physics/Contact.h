#pragma once
// A contact between two fixtures whose proxies overlap: its manifold, touching state and
// links into both bodies' contact lists. The concrete class depends on the two shape kinds.
#include "physics/Collision.h"

#include <cstdint>

namespace ph {

class BlockAllocator;
class Contact;
class ContactListenerBase;
class phBody;
class phFixture;

struct ContactEdge {
    phBody* other;   // the body at the other end
    Contact* contact;
    ContactEdge* prev;
    ContactEdge* next;
};

class Contact {
public:
    enum Flag : uint32_t {
        kIslandFlag = 0x01,
        kTouchingFlag = 0x02,
        kEnabledFlag = 0x04,
        kFilterFlag = 0x08,
        kBulletHitFlag = 0x10,
    };

    // Fills the manifold from the two shapes at the bodies' transforms.
    virtual void Evaluate(Manifold* manifold, const Transform& xfA, const Transform& xfB) = 0;
    virtual ~Contact() = default;

    // The contact class of the two fixtures' shape kinds, with the fixtures in the order that
    // class expects (polygon before circle, capsule before circle, polygon before capsule);
    // null when the allocator is exhausted or a kind is unknown.
    static Contact* Create(phFixture* fixtureA, phFixture* fixtureB, BlockAllocator* allocator);
    // Wakes both bodies when the manifold had points, then destroys the contact.
    static void Destroy(Contact* contact, BlockAllocator* allocator);

    // Recomputes the manifold, the touching state and the listener's events.
    void Update(ContactListenerBase* listener);

    bool IsTouching() const { return (flags & kTouchingFlag) != 0; }
    bool IsEnabled() const { return (flags & kEnabledFlag) != 0; }
    void SetEnabled(bool enabled) {
        if (enabled)
            flags |= kEnabledFlag;
        else
            flags &= ~kEnabledFlag;
    }
    phFixture* GetFixtureA() const { return fixtureA; }
    phFixture* GetFixtureB() const { return fixtureB; }
    Contact* GetNext() const { return next; }
    const Manifold* GetManifold() const { return &manifold; }
    void GetWorldManifold(WorldManifold* worldManifold) const;

    uint32_t flags;
    Contact* prev;
    Contact* next;
    ContactEdge nodeA;   // in body A's list, other = body B
    ContactEdge nodeB;   // in body B's list, other = body A
    phFixture* fixtureA;
    phFixture* fixtureB;
    Manifold manifold;
    int32_t toiCount;

protected:
    Contact(phFixture* fixtureA, phFixture* fixtureB);
};

class CircleContact final : public Contact {
public:
    CircleContact(phFixture* a, phFixture* b) : Contact(a, b) {}
    void Evaluate(Manifold* manifold, const Transform& xfA, const Transform& xfB) override;
};

class PolygonAndCircleContact final : public Contact {
public:
    PolygonAndCircleContact(phFixture* a, phFixture* b) : Contact(a, b) {}
    void Evaluate(Manifold* manifold, const Transform& xfA, const Transform& xfB) override;
};

class PolygonContact final : public Contact {
public:
    PolygonContact(phFixture* a, phFixture* b) : Contact(a, b) {}
    void Evaluate(Manifold* manifold, const Transform& xfA, const Transform& xfB) override;
};

class PolygonAndCapsuleContact final : public Contact {
public:
    PolygonAndCapsuleContact(phFixture* a, phFixture* b) : Contact(a, b) {}
    void Evaluate(Manifold* manifold, const Transform& xfA, const Transform& xfB) override;
};

class CapsuleAndCircleContact final : public Contact {
public:
    CapsuleAndCircleContact(phFixture* a, phFixture* b) : Contact(a, b) {}
    void Evaluate(Manifold* manifold, const Transform& xfA, const Transform& xfB) override;
};

class CapsuleContact final : public Contact {
public:
    CapsuleContact(phFixture* a, phFixture* b) : Contact(a, b) {}
    void Evaluate(Manifold* manifold, const Transform& xfA, const Transform& xfB) override;
};

static_assert(sizeof(CircleContact) == sizeof(Contact) && sizeof(CapsuleContact) == sizeof(Contact),
              "the pair classes add nothing to the contact record");
static_assert(sizeof(Contact) <= 640, "block-allocated records fit the largest class");

} // namespace ph
