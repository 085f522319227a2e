#pragma once
// The physics world: owns every body, joint and contact and advances them in time.
#include "physics/BlockAllocator.h"
#include "physics/Body.h"
#include "physics/ContactManager.h"
#include "physics/StackAllocator.h"
#include "physics/WorldCallbacks.h"

namespace ph {

class Contact;
class Joint;

struct TimeStep {
    float dt;
    float inv_dt;    // 1/dt, or 0 when dt ≤ 0
    float dtRatio;   // inv_dt0 · dt
    int32_t velocityIterations;
    int32_t positionIterations;
    bool warmStarting;
};

class phWorld {
public:
    enum Flag : int32_t { kNewFixture = 1, kLocked = 2, kClearForces = 4 };

    phWorld(const Vec2& gravity, bool allowSleep);
    // Frees the broad phase's buffers and every block chunk; no listener is told.
    ~phWorld();
    phWorld(const phWorld&) = delete;
    phWorld& operator=(const phWorld&) = delete;

    void SetDestructionListener(DestructionListener* listener) { destructionListener = listener; }
    void SetContactFilter(ContactFilter* filter) { contactManager.contactFilter = filter; }
    void SetContactListener(ContactListenerBase* listener) { contactManager.contactListener = listener; }
    // Walks over the body list stop at this body: it and every body created before it are
    // never walked.
    void SetWalkEnd(phBody* body);

    // A new body at the head of the list, or null while locked.
    phBody* CreateBody(const BodyDef* def);
    // Destroys a body with its joints, contacts and fixtures; nothing while locked.
    void DestroyBody(phBody* body);

    bool IsLocked() const { return (flags & kLocked) != 0; }
    phBody* GetBodyList() const { return bodyList; }
    int32_t GetBodyCount() const { return bodyCount; }
    Contact* GetContactList() const { return contactManager.contactList; }
    int32_t GetContactCount() const { return contactManager.contactCount; }
    // The broad phase's tree, for the game's once-a-frame rebalancing.
    DynamicTree& GetTree() { return contactManager.broadPhase.GetTree(); }
    BroadPhase& GetBroadPhase() { return contactManager.broadPhase; }

    BlockAllocator blockAllocator;
    StackAllocator stackAllocator;
    int32_t flags;
    ContactManager contactManager;
    phBody* bodyList;
    Joint* jointList;
    int32_t bodyCount;
    int32_t jointCount;
    Vec2 gravity;
    bool allowSleep;
    DestructionListener* destructionListener;
    float inv_dt0;
    bool warmStarting;
    bool continuousPhysics;
    int16_t solveStamp;
    phBody* walkEnd;
    int32_t walkEndCount;

private:
    ContactFilter defaultFilter_;
    ContactListenerBase defaultListener_;
};

} // namespace ph
