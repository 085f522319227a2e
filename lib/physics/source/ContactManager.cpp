#include "physics/ContactManager.h"

#include "physics/Body.h"
#include "physics/WorldCallbacks.h"

#include "kzf/memory/Memory.h"

#include <cstring>

namespace ph {

ContactManager::ContactManager()
    : contactFilter(nullptr), allocator(nullptr), recorded_(nullptr), recordedCount_(0), recordedCapacity_(0) {}

ContactManager::~ContactManager() {
    phFree(recorded_);
}

void ContactManager::AddPair(void* proxyUserDataA, void* proxyUserDataB) {
    auto* fixtureA = static_cast<phFixture*>(proxyUserDataA);
    auto* fixtureB = static_cast<phFixture*>(proxyUserDataB);
    phBody* bodyA = fixtureA->body;
    phBody* bodyB = fixtureB->body;
    if (bodyA == bodyB) return;
    if (!bodyB->ShouldCollide(bodyA)) return;
    if (contactFilter && !contactFilter->ShouldCollide(fixtureA, fixtureB)) return;

    if (recordedCount_ == recordedCapacity_) {
        int32_t capacity = recordedCapacity_ ? 2 * recordedCapacity_ : 16;
        auto* grown = static_cast<FixturePair*>(phAlloc(sizeof(FixturePair) * size_t(capacity)));
        if (recordedCount_) std::memcpy(static_cast<void*>(grown), recorded_, sizeof(FixturePair) * size_t(recordedCount_));
        phFree(recorded_);
        recorded_ = grown;
        recordedCapacity_ = capacity;
    }
    recorded_[recordedCount_++] = {fixtureA, fixtureB};
}

void ContactManager::FindNewContacts() {
    broadPhase.UpdatePairs(this);
}

} // namespace ph
