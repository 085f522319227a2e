#pragma once
// The part of the level's physics manager that streamed extensions use: the process-wide
// physics world bodies are created in, and body destruction.
//
// STAND-IN until the level's collision and navigation code exists, which replaces this file.
#include "quarra/core/Vector.h"

#include <cstdint>

namespace ph {
class phBody;
class phWorld;
}

// One ground-contact record: the packed id of the level triangle under the object (-1: none)
// and the two ground values a vehicle's driver takes over.
struct PhysicPart {
    int32_t groundTriangle = -1;
    float groundValues[2] = {};
};

// The physics object kept with an extension or a level object and destroyed with it. For the
// level objects: the current ground-contact record, and placing the object at a position with a
// height (recorded as "PhysicAttributes::Place x y z height").
class PhysicAttributes {
public:
    virtual ~PhysicAttributes() = default;
    PhysicPart* GetCurrentPart() { return &part; }
    void PlaceAt(const quarra::vector3d& position, float height);

    PhysicPart part;
};

void DestroyPhysicAttributes(PhysicAttributes* attributes);

class PhysicMgr {
public:
    // The physics world of the level, or null; not owned.
    static ph::phWorld* GetWorld();
    static void SetWorld(ph::phWorld* world);
    // When the holder points to a body: takes its user data, destroys the body in the world,
    // clears the holder, and with deleteUserData 1 frees the user data block.
    static void DestroyBody(ph::phWorld* world, ph::phBody** holder, int32_t deleteUserData);
};
