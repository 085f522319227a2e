#pragma once
// The part of the level's physics manager that streamed extensions use: the process-wide
// physics world bodies are created in, and body destruction.
//
// STAND-IN until the level's collision and navigation code exists, which replaces this file.
#include <cstdint>

namespace ph {
class phBody;
class phWorld;
}

// The physics object kept with an extension and destroyed with it.
class PhysicAttributes {
public:
    virtual ~PhysicAttributes() = default;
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
