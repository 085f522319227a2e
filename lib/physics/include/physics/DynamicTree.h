#pragma once
// A bounding-box tree of fattened boxes with vertical ranges: one leaf per fixture proxy,
// inner nodes holding the union of their children. Moving a proxy inside its fat box costs
// nothing; leaving it reinserts the leaf.
#include "physics/Collision.h"

#include <cstdint>

namespace ph {

inline constexpr int32_t kNullNode = -1;

struct TreeNode {
    bool IsLeaf() const { return child1 == kNullNode; }

    AABB aabb;
    void* userData;   // the fixture of a leaf, null for an inner node
    int32_t parent;   // while on the free list: the next free node
    int32_t child1;
    int32_t child2;
};

// Node ids still to visit during a walk: 128 on the call stack, then a buffer the tree keeps
// for reuse (so deep walks of chain-shaped trees allocate once, not every time), or a buffer
// of its own when a nested walk already holds the tree's.
class TreeWalkStack {
public:
    static constexpr int32_t kLocal = 128;

    struct Spill {
        int32_t* data = nullptr;
        int32_t capacity = 0;
        bool inUse = false;
    };

    explicit TreeWalkStack(Spill* spill) : data_(local_), capacity_(kLocal), count_(0), spill_(spill) {}
    ~TreeWalkStack();
    TreeWalkStack(const TreeWalkStack&) = delete;
    TreeWalkStack& operator=(const TreeWalkStack&) = delete;

    void Push(int32_t id) {
        if (count_ == capacity_) [[unlikely]] Grow();
        data_[count_++] = id;
    }
    int32_t Pop() { return data_[--count_]; }
    bool Empty() const { return count_ == 0; }

private:
    void Grow();

    int32_t local_[kLocal];
    int32_t* data_;
    int32_t capacity_;
    int32_t count_;
    Spill* spill_;
    bool holdsSpill_ = false;
    bool ownsData_ = false;
};

class DynamicTree {
public:
    DynamicTree();
    ~DynamicTree();
    DynamicTree(const DynamicTree&) = delete;
    DynamicTree& operator=(const DynamicTree&) = delete;

    // A leaf for the box fattened by 0.1 on every side, vertically too.
    int32_t CreateProxy(const AABB& aabb, void* userData);
    void DestroyProxy(int32_t proxyId);
    // Reinserts the leaf when its fat box no longer holds the box (plane and vertical): the
    // new plane box is fattened and stretched twice the displacement on the side of the
    // motion; the vertical range stays as it was (the fixtures keep it). True on reinsertion.
    bool MoveProxy(int32_t proxyId, const AABB& aabb, const Vec2& displacement);
    // Writes a leaf's vertical range in place and widens the ancestors' ranges upwards until
    // one already holds it, so that walks never skip the leaf.
    void SetVerticalRange(int32_t proxyId, float bottom, float top);
    // Reinserts the leaves found by following the rotating path bits, n times.
    void Rebalance(int32_t iterations);

    void* GetUserData(int32_t proxyId) const { return nodes_[proxyId].userData; }
    const AABB& GetFatAABB(int32_t proxyId) const { return nodes_[proxyId].aabb; }

    // Calls callback->TreeQueryCallback(proxyId) for every leaf whose box overlaps the box (plane
    // and vertical, touching counts) until it returns false.
    template <class T>
    void Query(T* callback, const AABB& aabb) const;

    // Calls callback->TreeRayCastCallback(input, proxyId) for the leaves the segment may hit
    // within its vertical range. The value it returns: 0 ends the cast, a positive one
    // becomes the new maxFraction, a negative one changes nothing.
    template <class T>
    void RayCast(T* callback, const RayCastInput& input) const;

    // For tests and diagnostics.
    int32_t GetRoot() const { return root_; }
    const TreeNode& GetNode(int32_t id) const { return nodes_[id]; }
    int32_t GetNodeCount() const { return nodeCount_; }
    int32_t GetNodeCapacity() const { return nodeCapacity_; }
    int32_t GetInsertionCount() const { return insertionCount_; }

private:
    int32_t AllocateNode();
    void FreeNode(int32_t node);
    void InsertLeaf(int32_t leaf);
    void RemoveLeaf(int32_t leaf);

    int32_t root_;
    TreeNode* nodes_;
    int32_t nodeCount_;
    int32_t nodeCapacity_;
    int32_t freeList_;
    uint32_t path_;
    int32_t insertionCount_;
    mutable TreeWalkStack::Spill spill_;
};

template <class T>
void DynamicTree::Query(T* callback, const AABB& aabb) const {
    // Children are tested before they are pushed, so that those off the box cost no trip
    // through the stack; the leaves reached, and their order, are those of testing each node
    // when it is popped.
    if (root_ == kNullNode || !TestOverlap(nodes_[root_].aabb, aabb)) return;
    TreeWalkStack stack(&spill_);
    stack.Push(root_);
    while (!stack.Empty()) {
        const int32_t id = stack.Pop();
        const TreeNode* node = nodes_ + id;
        if (node->IsLeaf()) {
            if (!callback->TreeQueryCallback(id)) return;
        } else {
            const int32_t child1 = node->child1, child2 = node->child2;
            if (TestOverlap(nodes_[child1].aabb, aabb)) stack.Push(child1);
            if (TestOverlap(nodes_[child2].aabb, aabb)) stack.Push(child2);
        }
    }
}

template <class T>
void DynamicTree::RayCast(T* callback, const RayCastInput& input) const {
    Vec2 p1 = input.p1;
    Vec2 p2 = input.p2;
    Vec2 r = p2 - p1;
    r.Normalize();
    Vec2 v = Cross(1.0f, r);
    Vec2 absV = Abs(v);
    float rayBottom = Min(input.zA, input.zB);
    float rayTop = Max(input.zA, input.zB);

    float maxFraction = input.maxFraction;
    AABB segment;
    {
        Vec2 t = p1 + maxFraction * (p2 - p1);
        segment.lower = Min(p1, t);
        segment.upper = Max(p1, t);
        segment.bottom = rayBottom;
        segment.top = rayTop;
    }

    TreeWalkStack stack(&spill_);
    stack.Push(root_);
    while (!stack.Empty()) {
        int32_t id = stack.Pop();
        if (id == kNullNode) continue;
        const TreeNode* node = nodes_ + id;
        if (!TestOverlap(node->aabb, segment)) continue;   // plane and vertical
        // Separating axis of the segment's line.
        Vec2 c = node->aabb.GetCenter();
        Vec2 h = node->aabb.GetExtents();
        float separation = Abs(Dot(v, p1 - c)) - Dot(absV, h);
        if (separation > 0.0f) continue;
        if (node->IsLeaf()) {
            RayCastInput sub;
            sub.p1 = input.p1;
            sub.p2 = input.p2;
            sub.zA = input.zA;
            sub.zB = input.zB;
            sub.maxFraction = maxFraction;
            float value = callback->TreeRayCastCallback(sub, id);
            if (value == 0.0f) return;
            if (value > 0.0f) {
                maxFraction = value;
                Vec2 t = p1 + maxFraction * (p2 - p1);
                segment.lower = Min(p1, t);
                segment.upper = Max(p1, t);
            }
        } else {
            stack.Push(node->child1);
            stack.Push(node->child2);
        }
    }
}

} // namespace ph
