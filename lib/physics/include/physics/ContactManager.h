#pragma once
// Turns the broad phase's new pairs into contacts, keeps every contact up to date at the start
// of each step and tells the listener when contacts start and stop touching.
#include "physics/BroadPhase.h"

namespace ph {

class BlockAllocator;
class Contact;
class ContactFilter;
class ContactListenerBase;
class phFixture;

class ContactManager {
public:
    ContactManager();
    ContactManager(const ContactManager&) = delete;
    ContactManager& operator=(const ContactManager&) = delete;

    // Broad-phase receiver: a contact for a new pair of proxies' fixtures, unless one exists
    // already or the bodies or the filter rule it out. No body is woken.
    void AddPair(void* proxyUserDataA, void* proxyUserDataB);
    void FindNewContacts();
    // Re-filters flagged contacts, destroys those whose proxies no longer overlap and updates
    // the rest; contacts between two sleeping bodies stay as they are.
    void Collide();
    // Removes one contact (Remove is sent when it was touching) and frees it.
    void Destroy(Contact* contact);

    BroadPhase broadPhase;
    Contact* contactList;
    int32_t contactCount;
    ContactFilter* contactFilter;
    ContactListenerBase* contactListener;
    BlockAllocator* allocator;
};

} // namespace ph
