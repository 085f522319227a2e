#include "Game/World/PhysicMgr.h"

#include "physics/World.h"

#include <atomic>

namespace {
std::atomic<ph::phWorld*> g_world{nullptr};
}

void DestroyPhysicAttributes(PhysicAttributes* attributes) { delete attributes; }

ph::phWorld* PhysicMgr::GetWorld() { return g_world.load(std::memory_order_acquire); }

void PhysicMgr::SetWorld(ph::phWorld* world) { g_world.store(world, std::memory_order_release); }

void PhysicMgr::DestroyBody(ph::phWorld* world, ph::phBody** holder, int32_t deleteUserData) {
    if (!holder || !*holder) return;
    void* userData = (*holder)->userData;
    if (world) world->DestroyBody(*holder);
    *holder = nullptr;
    if (deleteUserData == 1 && userData) ::operator delete(userData);
}
