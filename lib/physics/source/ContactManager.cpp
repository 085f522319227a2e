/*
 * Keeps the set of live contacts: overlapping pairs become contacts, and existing ones are
 * filtered again, tested for overlap, then updated or dropped. Each contact sits in three linked
 * lists at once, the manager's own and one edge list per body, so AddPair and Destroy must change
 * all three together with contactCount. FindNewContacts brings pairs in through the broad phase,
 * while Collide walks the manager's list and calls Destroy for pairs that fail.
 */
#include "physics/ContactManager.h"

#include "physics/Body.h"
#include "physics/Contact.h"
#include "physics/WorldCallbacks.h"

namespace ph {

// Filter and listener may stay null, since they are tested before being called here; allocator is
// handed on to Contact::Create and Contact::Destroy untested.
ContactManager::ContactManager()
    : contactList(nullptr), contactCount(0), contactFilter(nullptr), contactListener(nullptr), allocator(nullptr) {}

void ContactManager::AddPair(void* proxyUserDataA, void* proxyUserDataB) {
    auto* fixtureA = static_cast<phFixture*>(proxyUserDataA);
    auto* fixtureB = static_cast<phFixture*>(proxyUserDataB);
    phBody* bodyA = fixtureA->body;
    phBody* bodyB = fixtureB->body;
    if (bodyA == bodyB) return;

    for (ContactEdge* edge = bodyB->contactList; edge; edge = edge->next) {
        if (edge->other != bodyA) continue;
        phFixture* fA = edge->contact->fixtureA;
        phFixture* fB = edge->contact->fixtureB;
        // A pair may be reported again or with its fixtures swapped, so either order counts as a
        // duplicate.
        if (fA == fixtureA && fB == fixtureB) return;
        if (fA == fixtureB && fB == fixtureA) return;
    }
    if (!bodyB->ShouldCollide(bodyA)) return;
    if (contactFilter && !contactFilter->ShouldCollide(fixtureA, fixtureB)) return;

    Contact* c = Contact::Create(fixtureA, fixtureB, allocator);
    if (!c) return;
    // The pair class may have put the fixtures the other way round.
    fixtureA = c->fixtureA;
    fixtureB = c->fixtureB;
    // With stale bodies, a swapped pair would hang nodeA on the wrong body's list, and Destroy
    // would compare it with the wrong head.
    bodyA = fixtureA->body;
    bodyB = fixtureB->body;

    c->prev = nullptr;
    c->next = contactList;
    if (contactList) contactList->prev = c;
    contactList = c;

    c->nodeA.contact = c;
    c->nodeA.other = bodyB;
    c->nodeA.prev = nullptr;
    c->nodeA.next = bodyA->contactList;
    if (bodyA->contactList) bodyA->contactList->prev = &c->nodeA;
    bodyA->contactList = &c->nodeA;

    c->nodeB.contact = c;
    c->nodeB.other = bodyA;
    c->nodeB.prev = nullptr;
    c->nodeB.next = bodyB->contactList;
    if (bodyB->contactList) bodyB->contactList->prev = &c->nodeB;
    bodyB->contactList = &c->nodeB;

    ++contactCount;
}

void ContactManager::FindNewContacts() {
    broadPhase.UpdatePairs(this);
}

void ContactManager::Destroy(Contact* c) {
    phBody* bodyA = c->fixtureA->body;
    phBody* bodyB = c->fixtureB->body;
    // The listener hears of the end while the contact is still whole and linked.
    if (contactListener && c->IsTouching()) contactListener->Remove(c);

    if (c->prev) c->prev->next = c->next;
    if (c->next) c->next->prev = c->prev;
    if (c == contactList) contactList = c->next;

    if (c->nodeA.prev) c->nodeA.prev->next = c->nodeA.next;
    if (c->nodeA.next) c->nodeA.next->prev = c->nodeA.prev;
    if (&c->nodeA == bodyA->contactList) bodyA->contactList = c->nodeA.next;

    if (c->nodeB.prev) c->nodeB.prev->next = c->nodeB.next;
    if (c->nodeB.next) c->nodeB.next->prev = c->nodeB.prev;
    if (&c->nodeB == bodyB->contactList) bodyB->contactList = c->nodeB.next;

    Contact::Destroy(c, allocator);
    --contactCount;
}

void ContactManager::Collide() {
    Contact* c = contactList;
    while (c) {
        phFixture* fixtureA = c->fixtureA;
        phFixture* fixtureB = c->fixtureB;
        phBody* bodyA = fixtureA->body;
        phBody* bodyB = fixtureB->body;
        // A pair asleep on both sides is left as it is, so a pending filter flag waits until one
        // body wakes.
        if (!bodyA->IsAwake() && !bodyB->IsAwake()) {
            c = c->next;
            continue;
        }
        if (c->flags & Contact::kFilterFlag) {
            if (!bodyB->ShouldCollide(bodyA) || (contactFilter && !contactFilter->ShouldCollide(fixtureA, fixtureB))) {
                Contact* doomed = c;
                // The successor must be read before Destroy releases the contact.
                c = c->next;
                Destroy(doomed);
                continue;
            }
            c->flags &= ~Contact::kFilterFlag;
        }
        if (!broadPhase.TestOverlap(fixtureA->proxyId, fixtureB->proxyId)) {
            Contact* doomed = c;
            c = c->next;
            Destroy(doomed);
            continue;
        }
        c->Update(contactListener);
        c = c->next;
    }
}

} // namespace ph
