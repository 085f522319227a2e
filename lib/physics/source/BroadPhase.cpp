/*
 * Wraps the proxy tree with a queue of proxies that need a new pair search. Creation, touching,
 * height changes and moves the tree reports all add to the queue. An id may be queued several
 * times, and destroyed proxies leave kNullNode behind, so whoever reads the queue must cope with
 * both.
 */
#include "physics/BroadPhase.h"

#include "kzf/memory/Memory.h"

#include <cstring>

namespace ph {

namespace {
constexpr int32_t kInitialBuffer = 16;
}

BroadPhase::BroadPhase()
    : proxyCount_(0), moveCapacity_(kInitialBuffer), moveCount_(0), pairCapacity_(kInitialBuffer),
      pairCount_(0), queryProxyId_(kNullNode) {
    moveBuffer_ = static_cast<int32_t*>(phAlloc(sizeof(int32_t) * size_t(moveCapacity_)));
    pairBuffer_ = static_cast<BroadPhasePair*>(phAlloc(sizeof(BroadPhasePair) * size_t(pairCapacity_)));
}

BroadPhase::~BroadPhase() {
    phFree(moveBuffer_);
    phFree(pairBuffer_);
}

int32_t BroadPhase::CreateProxy(const AABB& aabb, void* userData) {
    int32_t proxyId = tree_.CreateProxy(aabb, userData);
    ++proxyCount_;
    BufferMove(proxyId);
    return proxyId;
}

void BroadPhase::DestroyProxy(int32_t proxyId) {
    // Every queued occurrence goes: a proxy touched twice in a frame and then destroyed must
    // not be queried after its node was freed.
    for (int32_t i = 0; i < moveCount_; ++i)
        if (moveBuffer_[i] == proxyId) moveBuffer_[i] = kNullNode;
    --proxyCount_;
    tree_.DestroyProxy(proxyId);
}

void BroadPhase::MoveProxy(int32_t proxyId, const AABB& aabb, const Vec2& displacement) {
    // Small moves for which the tree returns false cost no pair search.
    if (tree_.MoveProxy(proxyId, aabb, displacement)) BufferMove(proxyId);
}

void BroadPhase::TouchProxy(int32_t proxyId) {
    BufferMove(proxyId);
}

void BroadPhase::SetProxyVerticalRange(int32_t proxyId, float bottom, float top) {
    tree_.SetVerticalRange(proxyId, bottom, top);
    BufferMove(proxyId);
}

void BroadPhase::BufferMove(int32_t proxyId) {
    if (moveCount_ == moveCapacity_) {
        int32_t* old = moveBuffer_;
        // Doubling from 16 to 32 to 64 keeps the copies rare; moveCount_ entries are valid and
        // only those are copied.
        moveCapacity_ *= 2;
        moveBuffer_ = static_cast<int32_t*>(phAlloc(sizeof(int32_t) * size_t(moveCapacity_)));
        std::memcpy(moveBuffer_, old, sizeof(int32_t) * size_t(moveCount_));
        phFree(old);
    }
    moveBuffer_[moveCount_++] = proxyId;
}

void BroadPhase::GrowPairs() {
    BroadPhasePair* old = pairBuffer_;
    pairCapacity_ *= 2;
    // The buffer moves, so pointers into the old pairs are dead after this call.
    pairBuffer_ = static_cast<BroadPhasePair*>(phAlloc(sizeof(BroadPhasePair) * size_t(pairCapacity_)));
    std::memcpy(static_cast<void*>(pairBuffer_), old, sizeof(BroadPhasePair) * size_t(pairCount_));
    phFree(old);
}

} // namespace ph
