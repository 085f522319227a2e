#pragma once
// Turns the broad phase's new pairs into contacts and keeps them up to date.
#include "physics/BroadPhase.h"

namespace ph {

class BlockAllocator;
class ContactFilter;
class phFixture;

class ContactManager {
public:
    ContactManager();
    ~ContactManager();
    ContactManager(const ContactManager&) = delete;
    ContactManager& operator=(const ContactManager&) = delete;

    // Broad-phase receiver: a new pair of proxies' fixtures.
    void AddPair(void* proxyUserDataA, void* proxyUserDataB);
    void FindNewContacts();

    struct FixturePair {
        phFixture* fixtureA;
        phFixture* fixtureB;
    };
    // Until contacts exist the accepted pairs are recorded here, oldest first.
    int32_t GetRecordedPairCount() const { return recordedCount_; }
    const FixturePair* GetRecordedPairs() const { return recorded_; }
    void ClearRecordedPairs() { recordedCount_ = 0; }

    BroadPhase broadPhase;
    ContactFilter* contactFilter;
    BlockAllocator* allocator;

private:
    FixturePair* recorded_;
    int32_t recordedCount_;
    int32_t recordedCapacity_;
};

} // namespace ph
