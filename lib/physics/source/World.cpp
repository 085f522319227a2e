#include "physics/World.h"

#include "physics/Contact.h"
#include "physics/Joint.h"

#include <new>

namespace ph {

phWorld::phWorld(const Vec2& g, bool sleep)
    : flags(kClearForces), bodyList(nullptr), jointList(nullptr), bodyCount(0), jointCount(0), gravity(g),
      allowSleep(sleep), destructionListener(nullptr), inv_dt0(0.0f), warmStarting(true),
      continuousPhysics(true), solveStamp(0), walkEnd(nullptr), walkEndCount(0) {
    contactManager.allocator = &blockAllocator;
    contactManager.contactFilter = &defaultFilter_;
    contactManager.contactListener = &defaultListener_;
}

phWorld::~phWorld() = default;

void phWorld::SetWalkEnd(phBody* body) {
    walkEnd = body;
    walkEndCount = bodyCount - 1;
}

phBody* phWorld::CreateBody(const BodyDef* def) {
    if (IsLocked()) return nullptr;
    void* memory = blockAllocator.Allocate(int32_t(sizeof(phBody)));
    phBody* body = new (memory) phBody(def, this);
    body->prev = nullptr;
    body->next = bodyList;
    if (bodyList) bodyList->prev = body;
    bodyList = body;
    ++bodyCount;
    return body;
}

void phWorld::DestroyBody(phBody* body) {
    if (IsLocked()) return;

    ContactEdge* edge = body->contactList;
    while (edge) {
        ContactEdge* doomed = edge;
        edge = edge->next;
        contactManager.Destroy(doomed->contact);
    }
    body->contactList = nullptr;

    phFixture* fixture = body->fixtureList;
    while (fixture) {
        phFixture* doomed = fixture;
        fixture = fixture->next;
        if (destructionListener) destructionListener->FixtureDestroyed(doomed);
        doomed->DestroyProxy(&contactManager.broadPhase);
        doomed->Destroy(&blockAllocator);
        doomed->~phFixture();
        blockAllocator.Free(doomed, int32_t(sizeof(phFixture)));
    }
    body->fixtureList = nullptr;
    body->fixtureCount = 0;

    if (body->prev) body->prev->next = body->next;
    if (body->next) body->next->prev = body->prev;
    if (body == bodyList) bodyList = body->next;
    --bodyCount;

    // The marked body must stay while marked; if it goes, walks cover the whole list again
    // rather than run past a freed body.
    PH_ASSERT(body != walkEnd);
    if (body == walkEnd) {
        walkEnd = nullptr;
        walkEndCount = 0;
    }
    body->~phBody();
    blockAllocator.Free(body, int32_t(sizeof(phBody)));
}

} // namespace ph
