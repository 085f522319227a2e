#pragma once
// The physics world: owns every body, joint and contact and advances them in time.
#include "physics/BlockAllocator.h"
#include "physics/Body.h"
#include "physics/ContactManager.h"
#include "physics/Joint.h"
#include "physics/StackAllocator.h"
#include "physics/TimeStep.h"
#include "physics/WorldCallbacks.h"

namespace ph {

class Contact;
class Island;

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
    // never walked, nor is a static body created while it is set (it joins the list just
    // beyond the mark, until a change of type makes it move).
    void SetWalkEnd(phBody* body);

    // A new body at the head of the list (a static one just beyond the walks' mark while one
    // is set), or null while locked or for a place, angle or velocity that is not finite
    // (logged).
    phBody* CreateBody(const BodyDef* def);
    // Destroys a body with its joints, contacts and fixtures; nothing while locked.
    void DestroyBody(phBody* body);

    // A joint of the definition's kind, or null while locked (or for an unknown kind).
    Joint* CreateJoint(const JointDef* def);
    // Links a joint the caller constructed (a kind of its own) as CreateJoint links the nine
    // kinds; DestroyJoint then runs its destructor and leaves its memory to the caller. False
    // while locked.
    bool AddJoint(Joint* joint);
    // Unlinks and destroys a joint, waking both bodies; nothing while locked.
    void DestroyJoint(Joint* joint);

    // One step: bodies whose state is not finite frozen (see phBody::HasFinitePlacement),
    // contacts updated, islands solved, proxies moved, new contacts found and, with continuous
    // physics on, the time-of-impact pass.
    void Step(float dt, int32_t velocityIterations, int32_t positionIterations);

    // ReportFixture for every proxy whose fat box overlaps the box (plane and vertical,
    // touching counts) until it returns false.
    void QueryAABB(QueryCallback* callback, const AABB& aabb) const;
    // ReportFixture for the fixtures the segment from p1 to p2 hits within the vertical range
    // from zA to zB; the callback's value clips, skips or ends the cast.
    void RayCast(RayCastCallback* callback, const Vec2& p1, const Vec2& p2, float zA, float zB) const;

    bool IsLocked() const { return (flags & kLocked) != 0; }
    // True (and counted) while locked: the operations that change the world's bodies, fixtures
    // and joints ask this and do nothing when refused.
    bool RefusedWhileLocked() {
        if (!IsLocked()) return false;
        ++lockedRefusals;
        return true;
    }
    phBody* GetBodyList() const { return bodyList; }
    Joint* GetJointList() const { return jointList; }
    int32_t GetJointCount() const { return jointCount; }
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
    // Operations refused while the world was locked (inside a step's callbacks).
    int32_t lockedRefusals = 0;

private:
    friend class phBody;
    void LinkFirst(phBody* body);
    void LinkAfter(phBody* at, phBody* body);
    void Unlink(phBody* body);
    // From phBody::SetType, after the type changed.
    void OnTypeChanged(phBody* body);
    // Stops a body whose velocity or force is not finite, and takes one whose place is not out
    // of the broad phase (inactive); each logged.
    void FreezeNonFiniteBodies();
    void Solve(const TimeStep& step);
    void SolveTOI();
    void SolveTOI(phBody* body);
    void FlagConnectedContacts(Joint* joint);

    ContactFilter defaultFilter_;
    ContactListenerBase defaultListener_;
};

} // namespace ph
