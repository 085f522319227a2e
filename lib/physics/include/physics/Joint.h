#pragma once
// The joint base: two bodies whose relative motion is constrained, solved with sequential
// impulses next to the contacts, and linked into both bodies' joint lists by one edge each.
#include "physics/Math.h"
#include "physics/TimeStep.h"

#include <cstdint>

namespace ph {

class BlockAllocator;
class Joint;
class phBody;

enum JointType : int32_t {
    kUnknownJoint = 0,
    kRevoluteJoint = 1,
    kPrismaticJoint = 2,
    kDistanceJoint = 3,
    kPulleyJoint = 4,
    kMouseJoint = 5,
    kGearJoint = 6,
    kLineJoint = 7,
    kWeldJoint = 8,
    kFrictionJoint = 9,
};

enum LimitState : int32_t { kInactiveLimit = 0, kAtLowerLimit = 1, kAtUpperLimit = 2, kEqualLimits = 3 };

struct JointEdge {
    phBody* other;    // the body at the other end
    Joint* joint;
    JointEdge* prev;
    JointEdge* next;
};

// The head every joint definition starts with.
struct JointDef {
    JointType type = kUnknownJoint;
    void* userData = nullptr;
    phBody* bodyA = nullptr;
    phBody* bodyB = nullptr;
    bool collideConnected = false;
};

class Joint {
public:
    virtual Vec2 GetAnchorA() const = 0;
    virtual Vec2 GetAnchorB() const = 0;
    virtual Vec2 GetReactionForce(float inv_dt) const = 0;
    virtual float GetReactionTorque(float inv_dt) const = 0;
    virtual ~Joint() = default;
    virtual void InitVelocityConstraints(const TimeStep& step) = 0;
    virtual void SolveVelocityConstraints(const TimeStep& step) = 0;
    // True when the errors measured before the correction are within the slops.
    virtual bool SolvePositionConstraints(float baumgarte) = 0;

    // The joint of the definition's kind in the block allocator; null for a kind outside
    // 1…9, an invalid definition or an exhausted allocator.
    static Joint* Create(const JointDef* def, BlockAllocator* allocator);
    // Runs the destructor and gives the block back by the joint's kind (a kind outside 1…9
    // frees nothing: the caller made it).
    static void Destroy(Joint* joint, BlockAllocator* allocator);

    JointType GetType() const { return JointType(type); }
    phBody* GetBodyA() const { return bodyA; }
    phBody* GetBodyB() const { return bodyB; }
    Joint* GetNext() const { return next; }
    void* GetUserData() const { return userData; }
    bool GetCollideConnected() const { return collideConnected; }

    int32_t type;
    Joint* prev;
    Joint* next;
    JointEdge edgeA;
    JointEdge edgeB;
    phBody* bodyA;
    phBody* bodyB;
    bool islandFlag;
    bool collideConnected;
    void* userData;
    // Cached per step by the kinds that need them.
    Vec2 localCenterA, localCenterB;
    float invMassA, invIA;
    float invMassB, invIB;

protected:
    explicit Joint(const JointDef* def);
};

} // namespace ph
