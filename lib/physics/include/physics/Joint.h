#pragma once
// The joint base: two bodies whose relative motion is constrained, linked into both bodies'
// joint lists through one edge each.
#include "physics/Math.h"

#include <cstdint>

namespace ph {

class Joint;
class phBody;

struct JointEdge {
    phBody* other;    // the body at the other end
    Joint* joint;
    JointEdge* prev;
    JointEdge* next;
};

class Joint {
public:
    virtual ~Joint() = default;

    phBody* GetBodyA() const { return bodyA; }
    phBody* GetBodyB() const { return bodyB; }
    Joint* GetNext() const { return next; }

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
};

} // namespace ph
