#pragma once
// The bodies, touching contacts and joints that one solve found connected, advanced together
// by one step and put to sleep together.
#include "physics/Body.h"
#include "physics/Common.h"
#include "physics/Math.h"
#include "physics/TimeStep.h"

#include <cstdint>

namespace ph {

class Contact;
class ContactListenerBase;
class Joint;
class StackAllocator;

class Island {
public:
    // The arrays come from the stack allocator (bodies, contacts, joints) and never grow.
    Island(int32_t bodyCapacity, int32_t contactCapacity, int32_t jointCapacity, StackAllocator* allocator,
           ContactListenerBase* listener);
    ~Island();
    Island(const Island&) = delete;
    Island& operator=(const Island&) = delete;

    void Clear() {
        bodyCount = 0;
        contactCount = 0;
        jointCount = 0;
    }
    // Adding beyond the capacity is refused (and asserts): false.
    bool Add(phBody* body);
    bool Add(Contact* contact);
    bool Add(Joint* joint);

    void Solve(const TimeStep& step, const Vec2& gravity, bool allowSleep);

    StackAllocator* allocator;
    ContactListenerBase* listener;
    phBody** bodies;
    Contact** contacts;
    Joint** joints;
    int32_t bodyCount;
    int32_t jointCount;
    int32_t contactCount;
    int32_t bodyCapacity;
    int32_t contactCapacity;
    int32_t jointCapacity;
};

// Inline: the world adds every body, contact and joint of every island on every step.
inline bool Island::Add(phBody* body) {
    PH_ASSERT(bodyCount < bodyCapacity);
    if (bodyCount >= bodyCapacity) return false;
    body->islandIndex = bodyCount;
    bodies[bodyCount++] = body;
    return true;
}

inline bool Island::Add(Contact* contact) {
    PH_ASSERT(contactCount < contactCapacity);
    if (contactCount >= contactCapacity) return false;
    contacts[contactCount++] = contact;
    return true;
}

inline bool Island::Add(Joint* joint) {
    PH_ASSERT(jointCount < jointCapacity);
    if (jointCount >= jointCapacity) return false;
    joints[jointCount++] = joint;
    return true;
}

} // namespace ph
