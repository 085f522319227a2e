/*
 * Keeps a binary tree of bounding boxes in one growable node array, with leaves as proxies and
 * inner boxes enclosing their children. Nodes refer to each other by index, so the array can move
 * when it grows, and unused nodes form a list threaded through their parent field. Creating,
 * moving and rebalancing proxies all go through InsertLeaf, while moving, destroying and
 * rebalancing take the leaf out with RemoveLeaf first. The walk stack starts in local storage and,
 * when that fills, borrows a buffer the tree keeps, or uses its own heap block if another walk
 * holds it.
 */
#include "physics/DynamicTree.h"

#include "kzf/memory/Memory.h"

#include <cmath>
#include <cstring>

namespace ph {

// --- walk stack ------------------------------------------------------------------------------

TreeWalkStack::~TreeWalkStack() {
    // The block goes back at the size it reached, so a later walk can borrow it without allocating
    // again. A stack that never outgrew local_ has nothing to release.
    if (holdsSpill_) {
        spill_->data = data_;
        spill_->capacity = capacity_;
        spill_->inUse = false;
    } else if (ownsData_) {
        phFree(data_);
    }
}

void TreeWalkStack::Grow() {
    // This branch is entered at most once per stack, since data_ leaves local_ here. A walk nested
    // in one that holds the buffer falls through to a heap block of its own.
    if (data_ == local_ && spill_ && !spill_->inUse) {
        // Take the tree's buffer; it keeps whatever size it grows to.
        spill_->inUse = true;
        holdsSpill_ = true;
        if (spill_->capacity > capacity_) {
            std::memcpy(spill_->data, local_, sizeof(int32_t) * size_t(count_));
            data_ = spill_->data;
            capacity_ = spill_->capacity;
            return;
        }
        // The kept buffer is no larger than the local one, so a new block replaces it. The spill
        // record stays empty until the destructor hands the new block over.
        int32_t newCapacity = 2 * capacity_;
        int32_t* grown = static_cast<int32_t*>(phAlloc(sizeof(int32_t) * size_t(newCapacity)));
        std::memcpy(grown, local_, sizeof(int32_t) * size_t(count_));
        phFree(spill_->data);
        spill_->data = nullptr;
        spill_->capacity = 0;
        data_ = grown;
        capacity_ = newCapacity;
        return;
    }
    int32_t newCapacity = 2 * capacity_;
    int32_t* grown = static_cast<int32_t*>(phAlloc(sizeof(int32_t) * size_t(newCapacity)));
    std::memcpy(grown, data_, sizeof(int32_t) * size_t(count_));
    // The old block may be the borrowed one. Its record in spill_ is then out of date until the
    // destructor rewrites it, and inUse keeps other walks from reading it meanwhile.
    if (data_ != local_) phFree(data_);
    else if (!holdsSpill_) ownsData_ = true;
    data_ = grown;
    capacity_ = newCapacity;
}

// --- tree ------------------------------------------------------------------------------------

namespace {

constexpr int32_t kInitialCapacity = 16;

void ThreadFreeNodes(TreeNode* nodes, int32_t from, int32_t capacity) {
    for (int32_t i = from; i < capacity; ++i) {
        // While a node is free, parent holds the next free index. For from = 16 and capacity = 32,
        // node 16 leads to 17 and so on, and node 31 ends the list.
        nodes[i].parent = i + 1 < capacity ? i + 1 : kNullNode;
        nodes[i].child1 = kNullNode;
        nodes[i].child2 = kNullNode;
        nodes[i].userData = nullptr;
    }
}

} // namespace

DynamicTree::DynamicTree()
    : root_(kNullNode), nodeCount_(0), nodeCapacity_(kInitialCapacity), freeList_(0), path_(0),
      insertionCount_(0) {
    nodes_ = static_cast<TreeNode*>(phAlloc(sizeof(TreeNode) * size_t(nodeCapacity_)));
    // The nodes live in raw memory and no constructor runs, so TreeNode must stay a type that can
    // be zeroed and copied bytewise.
    std::memset(static_cast<void*>(nodes_), 0, sizeof(TreeNode) * size_t(nodeCapacity_));
    ThreadFreeNodes(nodes_, 0, nodeCapacity_);
}

DynamicTree::~DynamicTree() {
    phFree(nodes_);
    phFree(spill_.data);
}

int32_t DynamicTree::AllocateNode() {
    // Growing moves the whole array, so a pointer or reference into nodes_ does not survive this
    // call; indices do. With 16 nodes used up, the capacity becomes 32 and the free list restarts
    // at 16.
    if (freeList_ == kNullNode) {
        TreeNode* old = nodes_;
        int32_t oldCapacity = nodeCapacity_;
        nodeCapacity_ *= 2;
        nodes_ = static_cast<TreeNode*>(phAlloc(sizeof(TreeNode) * size_t(nodeCapacity_)));
        std::memcpy(static_cast<void*>(nodes_), old, sizeof(TreeNode) * size_t(oldCapacity));
        std::memset(static_cast<void*>(nodes_ + oldCapacity), 0,
                    sizeof(TreeNode) * size_t(nodeCapacity_ - oldCapacity));
        phFree(old);
        ThreadFreeNodes(nodes_, oldCapacity, nodeCapacity_);
        freeList_ = oldCapacity;
    }
    int32_t id = freeList_;
    freeList_ = nodes_[id].parent;
    nodes_[id].parent = kNullNode;
    nodes_[id].child1 = kNullNode;
    nodes_[id].child2 = kNullNode;
    ++nodeCount_;
    return id;
}

void DynamicTree::FreeNode(int32_t id) {
    // Reusing parent as the link destroys the node's place in the tree, so it must be unlinked
    // before it is freed.
    nodes_[id].parent = freeList_;
    nodes_[id].child1 = kNullNode;
    nodes_[id].child2 = kNullNode;
    nodes_[id].userData = nullptr;
    freeList_ = id;
    --nodeCount_;
}

int32_t DynamicTree::CreateProxy(const AABB& aabb, void* userData) {
    int32_t id = AllocateNode();
    // The stored box is larger than the one given, so small movements stay inside it and MoveProxy
    // can return without touching the tree.
    Vec2 r(kAabbExtension, kAabbExtension);
    nodes_[id].aabb.lower = aabb.lower - r;
    nodes_[id].aabb.upper = aabb.upper + r;
    nodes_[id].aabb.bottom = aabb.bottom - kAabbExtension;
    nodes_[id].aabb.top = aabb.top + kAabbExtension;
    nodes_[id].userData = userData;
    InsertLeaf(id);
    return id;
}

void DynamicTree::DestroyProxy(int32_t id) {
    PH_ASSERT(0 <= id && id < nodeCapacity_ && nodes_[id].IsLeaf());
    // RemoveLeaf reads the leaf's parent index, which FreeNode overwrites, so the order matters.
    RemoveLeaf(id);
    FreeNode(id);
}

bool DynamicTree::MoveProxy(int32_t id, const AABB& aabb, const Vec2& displacement) {
    PH_ASSERT(0 <= id && id < nodeCapacity_ && nodes_[id].IsLeaf());
    if (nodes_[id].aabb.Contains(aabb)) return false;

    // The proxy keeps its id. Outside the root case, removal frees one inner node and insertion
    // takes it back, so a move does not enlarge the array.
    RemoveLeaf(id);
    AABB& box = nodes_[id].aabb;
    Vec2 r(kAabbExtension, kAabbExtension);
    box.lower = aabb.lower - r;
    box.upper = aabb.upper + r;
    // The box is stretched only on the side the proxy is heading for: d = (-1, 0.5) lowers lower.x
    // by 1 and raises upper.y by 0.5. Bottom and top are left as they were.
    Vec2 d = kAabbMultiplier * displacement;
    if (d.x < 0.0f)
        box.lower.x += d.x;
    else
        box.upper.x += d.x;
    if (d.y < 0.0f)
        box.lower.y += d.y;
    else
        box.upper.y += d.y;
    InsertLeaf(id);
    return true;
}

void DynamicTree::SetVerticalRange(int32_t id, float bottom, float top) {
    // The range is stored exactly as given; a margin is up to the caller.
    nodes_[id].aabb.bottom = bottom;
    nodes_[id].aabb.top = top;
    for (int32_t node = nodes_[id].parent; node != kNullNode; node = nodes_[node].parent) {
        AABB& box = nodes_[node].aabb;
        // An ancestor that covers the range has ancestors that cover it too, so the climb can end.
        // Ancestors are only widened here, so a narrower range leaves them larger than needed.
        if (box.ContainsVertically(bottom, top)) break;
        box.bottom = Min(box.bottom, bottom);
        box.top = Max(box.top, top);
    }
}

void DynamicTree::InsertLeaf(int32_t leaf) {
    // Counts every insertion, including those made by MoveProxy and Rebalance.
    ++insertionCount_;
    if (root_ == kNullNode) {
        root_ = leaf;
        nodes_[root_].parent = kNullNode;
        return;
    }

    // The sibling: descend towards the child whose centre is nearer (Manhattan, plane only).
    Vec2 center = nodes_[leaf].aabb.GetCenter();
    int32_t sibling = root_;
    while (!nodes_[sibling].IsLeaf()) {
        int32_t child1 = nodes_[sibling].child1;
        int32_t child2 = nodes_[sibling].child2;
        // fabs rather than Abs: a zero's sign never decides the comparison, and no branch.
        const Vec2 e1 = nodes_[child1].aabb.GetCenter() - center;
        const Vec2 e2 = nodes_[child2].aabb.GetCenter() - center;
        const Vec2 d1(std::fabs(e1.x), std::fabs(e1.y));
        const Vec2 d2(std::fabs(e2.x), std::fabs(e2.y));
        float norm1 = d1.x + d1.y;
        float norm2 = d2.x + d2.y;
        // A leaf centred at (0, 0) between children centred at (3, 1) and (2, 3) compares 4 with 5
        // and goes to child1; a tie goes to child2.
        sibling = norm1 < norm2 ? child1 : child2;
    }

    int32_t oldParent = nodes_[sibling].parent;
    // The sibling is a leaf, and the new inner node takes its place with both leaves below it.
    // Only indices are held across this call, since it may move nodes_.
    int32_t newParent = AllocateNode();
    nodes_[newParent].parent = oldParent;
    nodes_[newParent].userData = nullptr;
    nodes_[newParent].aabb.Combine(nodes_[leaf].aabb, nodes_[sibling].aabb);
    nodes_[newParent].child1 = sibling;
    nodes_[newParent].child2 = leaf;
    nodes_[sibling].parent = newParent;
    nodes_[leaf].parent = newParent;

    if (oldParent == kNullNode) {
        root_ = newParent;
        return;
    }
    if (nodes_[oldParent].child1 == sibling)
        nodes_[oldParent].child1 = newParent;
    else
        nodes_[oldParent].child2 = newParent;

    // Widen the ancestors until one already holds the new subtree.
    int32_t child = newParent;
    int32_t parent = oldParent;
    while (parent != kNullNode) {
        if (nodes_[parent].aabb.Contains(nodes_[child].aabb)) break;
        nodes_[parent].aabb.Combine(nodes_[nodes_[parent].child1].aabb, nodes_[nodes_[parent].child2].aabb);
        child = parent;
        parent = nodes_[parent].parent;
    }
}

void DynamicTree::RemoveLeaf(int32_t leaf) {
    // The tree becomes empty. The leaf's own node is not freed here in any case, because MoveProxy
    // and Rebalance insert it again.
    if (leaf == root_) {
        root_ = kNullNode;
        return;
    }
    int32_t parent = nodes_[leaf].parent;
    int32_t grandParent = nodes_[parent].parent;
    // An inner node has exactly two children, so the parent is no longer needed once one leaves;
    // the sibling moves up into its place.
    int32_t sibling = nodes_[parent].child1 == leaf ? nodes_[parent].child2 : nodes_[parent].child1;

    if (grandParent == kNullNode) {
        root_ = sibling;
        nodes_[sibling].parent = kNullNode;
        FreeNode(parent);
        return;
    }
    if (nodes_[grandParent].child1 == parent)
        nodes_[grandParent].child1 = sibling;
    else
        nodes_[grandParent].child2 = sibling;
    nodes_[sibling].parent = grandParent;
    FreeNode(parent);

    // Shrink the ancestors until one did not change.
    for (int32_t node = grandParent; node != kNullNode; node = nodes_[node].parent) {
        AABB old = nodes_[node].aabb;
        nodes_[node].aabb.Combine(nodes_[nodes_[node].child1].aabb, nodes_[nodes_[node].child2].aabb);
        if (old.Contains(nodes_[node].aabb)) break;
    }
}

void DynamicTree::Rebalance(int32_t iterations) {
    if (root_ == kNullNode) return;
    for (int32_t i = 0; i < iterations; ++i) {
        int32_t node = root_;
        uint32_t bit = 0;
        while (!nodes_[node].IsLeaf()) {
            // The bits of path_, lowest first, choose the way down: 5, binary 101, goes to child2,
            // child1, child2. Past 32 levels the bits repeat.
            node = ((path_ >> bit) & 1u) ? nodes_[node].child2 : nodes_[node].child1;
            bit = (bit + 1) & 31u;
        }
        // Counting up changes the lowest bit, so with an inner root successive passes alternate
        // between its two sides.
        ++path_;
        RemoveLeaf(node);
        InsertLeaf(node);
    }
}

} // namespace ph
