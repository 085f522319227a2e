#pragma once
// Finds the new pairs of overlapping proxies: proxies created, moved out of their fat boxes
// or touched are queued, and the next pair update queries the tree with each queued proxy's
// box and hands every new overlapping pair to a receiver once.
#include "physics/DynamicTree.h"

#include <algorithm>

namespace ph {

struct BroadPhasePair {
    int32_t proxyIdA;
    int32_t proxyIdB;
};

inline bool PairLess(const BroadPhasePair& a, const BroadPhasePair& b) {
    if (a.proxyIdA != b.proxyIdA) return a.proxyIdA < b.proxyIdA;
    return a.proxyIdB < b.proxyIdB;
}

class BroadPhase {
public:
    BroadPhase();
    ~BroadPhase();
    BroadPhase(const BroadPhase&) = delete;
    BroadPhase& operator=(const BroadPhase&) = delete;

    int32_t CreateProxy(const AABB& aabb, void* userData);
    void DestroyProxy(int32_t proxyId);
    void MoveProxy(int32_t proxyId, const AABB& aabb, const Vec2& displacement);
    // Queues the proxy for the next pair update.
    void TouchProxy(int32_t proxyId);
    // Writes a proxy's vertical range in place (ancestors widened) and queues it.
    void SetProxyVerticalRange(int32_t proxyId, float bottom, float top);

    const AABB& GetFatAABB(int32_t proxyId) const { return tree_.GetFatAABB(proxyId); }
    void* GetUserData(int32_t proxyId) const { return tree_.GetUserData(proxyId); }
    bool TestOverlap(int32_t proxyIdA, int32_t proxyIdB) const {
        return ph::TestOverlap(tree_.GetFatAABB(proxyIdA), tree_.GetFatAABB(proxyIdB));
    }
    int32_t GetProxyCount() const { return proxyCount_; }
    int32_t GetMoveCount() const { return moveCount_; }
    const int32_t* GetMoveBuffer() const { return moveBuffer_; }

    // Calls receiver->AddPair(userDataA, userDataB) once per new overlapping pair, the
    // smaller proxy id first, then rebalances the tree a little.
    template <class T>
    void UpdatePairs(T* receiver);

    DynamicTree& GetTree() { return tree_; }
    const DynamicTree& GetTree() const { return tree_; }

    // The tree's leaf query callback of a pair update. Inline, so that a pair update's walks
    // keep their stacks in registers.
    bool TreeQueryCallback(int32_t proxyId) {
        if (proxyId == queryProxyId_) return true;
        if (pairCount_ == pairCapacity_) [[unlikely]] GrowPairs();
        pairBuffer_[pairCount_].proxyIdA = Min(proxyId, queryProxyId_);
        pairBuffer_[pairCount_].proxyIdB = Max(proxyId, queryProxyId_);
        ++pairCount_;
        return true;
    }

private:
    void BufferMove(int32_t proxyId);
    void GrowPairs();

    DynamicTree tree_;
    int32_t proxyCount_;
    int32_t* moveBuffer_;
    int32_t moveCapacity_;
    int32_t moveCount_;
    BroadPhasePair* pairBuffer_;
    int32_t pairCapacity_;
    int32_t pairCount_;
    int32_t queryProxyId_;
};

template <class T>
void BroadPhase::UpdatePairs(T* receiver) {
    pairCount_ = 0;
    for (int32_t i = 0; i < moveCount_; ++i) {
        queryProxyId_ = moveBuffer_[i];
        if (queryProxyId_ == kNullNode) continue;
        // Copy the box: the query must not see it change under it.
        AABB fat = tree_.GetFatAABB(queryProxyId_);
        tree_.Query(this, fat);
    }
    moveCount_ = 0;

    std::sort(pairBuffer_, pairBuffer_ + pairCount_, PairLess);

    int32_t i = 0;
    while (i < pairCount_) {
        const BroadPhasePair* primary = pairBuffer_ + i;
        receiver->AddPair(tree_.GetUserData(primary->proxyIdA), tree_.GetUserData(primary->proxyIdB));
        ++i;
        while (i < pairCount_ && pairBuffer_[i].proxyIdA == primary->proxyIdA &&
               pairBuffer_[i].proxyIdB == primary->proxyIdB)
            ++i;
    }

    tree_.Rebalance(4);
}

} // namespace ph
