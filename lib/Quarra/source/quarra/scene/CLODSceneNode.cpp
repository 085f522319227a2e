/*
 * Shows one level of detail at a time from a tree of scene nodes, and gives out that tree's
 * records from a shared, locked pool. attachTree makes the tree's nodes direct children of this
 * node; onAnimate then asks the selector for a level and switches child visibility to match. Box
 * follows the nodes shown and feeds the next selection.
 */
#include "quarra/scene/CLODSceneNode.h"

#include "quarra/core/RecordPools.h"
#include "quarra/core/Timer.h"
#include "quarra/core/detail/EnginePoolAllocator.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"

#include "kzf/thread/SpinLock.h"

#include <boost/pool/object_pool.hpp>

namespace quarra {

namespace {

// The tree records of every group: chunks from the engine allocation hook (32 records, then
// twice as many each time); at exit the records still held release their references.
constinit kzf::SpinLock g_treeLock;
// Guarded by g_treeLock, like the pool itself.
size_t g_treeInUse = 0;

boost::object_pool<SLODTreeNode, detail::EnginePoolAllocator<0>>& TreePool() {
    static boost::object_pool<SLODTreeNode, detail::EnginePoolAllocator<0>> pool(32);
    return pool;
}

// Works with freeLevel to release a subtree from the bottom up. The destructor calls it directly
// for Root, which is a member and must not go back to the pool.
void freeChildren(SLODTreeNode& level) {
    for (SLODTreeNode* child : level.Children) CLODSceneNode::freeLevel(child);
    level.Children.clear();
}

} // namespace

SLODTreeNode* CLODSceneNode::allocateLevel() {
    kzf::SpinLockGuard guard(g_treeLock);
    SLODTreeNode* level = TreePool().construct();
    if (level) ++g_treeInUse;
    return level;
}

void CLODSceneNode::freeLevel(SLODTreeNode* level) {
    if (!level) return;
    // Children first, outside the lock: their release may free further records.
    freeChildren(*level);
    // Dropping these references can destroy nodes that free records of their own and take
    // g_treeLock, so it happens before the guard below.
    level->Node = nullptr;
    level->Nodes.clear();
    kzf::SpinLockGuard guard(g_treeLock);
    TreePool().destroy(level);
    --g_treeInUse;
}

size_t CLODSceneNode::getPooledLevelCount() {
    kzf::SpinLockGuard guard(g_treeLock);
    return g_treeInUse;
}

CLODSceneNode::CLODSceneNode(ILODSelector* selector, int32_t id)
    : ISceneNode(id, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)), Selector(selector) {}

CLODSceneNode::~CLODSceneNode() {
    freeChildren(Root);
    Root.Nodes.clear();
    Root.Node = nullptr;
    Selector = nullptr;
}

// Flattens the tree: nodes from every depth become direct children, which lets selectLevel hide
// them in one loop.
void CLODSceneNode::adopt(SLODTreeNode& level) {
    if (level.Node) addChild(level.Node.get());
    for (const RefPtr<ISceneNode>& node : level.Nodes)
        if (node) addChild(node.get());
    for (SLODTreeNode* child : level.Children)
        if (child) adopt(*child);
}

void CLODSceneNode::attachTree() {
    removeAll();
    adopt(Root);
    if (Root.Node) Box = Root.Node->getTransformedBoundingBox();
}

int32_t CLODSceneNode::registerSceneNode(intptr_t) {
    for (ISceneNode* child : getChildren()) child->setVisible(true);
    return 1;
}

void CLODSceneNode::onAnimate(float timeMs) {
    // Runs before the base class animates, so the base already sees the new visibility.
    selectLevel();
    ISceneNode::onAnimate(timeMs);
}

void CLODSceneNode::selectLevel() {
    const int64_t frame = Timer::getTickCount();
    // Limits selection to one run per timer tick, however often the node is animated.
    if (frame == LastFrame) return;
    ICameraSceneNode* camera = SceneManager ? SceneManager->getActiveCamera() : nullptr;
    int32_t level = 0;
    if (camera && Selector) level = int32_t(Selector->select(camera, Box, uint32_t(CurrentLevel), -1.0f));
    if (level != CurrentLevel) {
        const int32_t count = Selector ? int32_t(Selector->getLevelCount()) : 1;
        // Emptied so that showLevel can rebuild it from the nodes it makes visible.
        Box.makeEmpty();
        for (ISceneNode* child : getChildren()) child->setVisible(false);
        showLevel(Root, count - 1, level);
        CurrentLevel = level;
    }
    LastFrame = frame;
}

// Root has depth count - 1 and each step down subtracts 1. With three levels, wanted 2 shows
// Root.Node alone; wanted 0 shows Root.Nodes, the Nodes of its children, and Node of the
// grandchildren.
void CLODSceneNode::showLevel(SLODTreeNode& level, int32_t depth, int32_t wanted) {
    if (depth == wanted) {
        if (level.Node) {
            level.Node->setVisible(true);
            Box.addInternalBox(level.Node->getTransformedBoundingBox());
        }
        return;
    }
    for (const RefPtr<ISceneNode>& node : level.Nodes) {
        if (!node) continue;
        node->setVisible(true);
        Box.addInternalBox(node->getTransformedBoundingBox());
    }
    for (SLODTreeNode* child : level.Children)
        if (child) showLevel(*child, depth - 1, wanted);
}

// Kind 2 holds two forms of the same content: the whole node, and a kind 1 group of its pieces.
void CLODSceneNode::buildTreeRecord(const SLODTreeNode& level, SCullingRecord* record) {
    record->kind = 2;
    if (SCullingRecord* whole = allocCullingRecord()) {
        if (level.Node) level.Node->buildCullingTree(whole);
        record->subRecords.push_back(whole);
    }
    SCullingRecord* pieces = allocCullingRecord();
    if (!pieces) return;
    pieces->kind = 1;
    pieces->node = nullptr;
    record->subRecords.push_back(pieces);
    for (const RefPtr<ISceneNode>& node : level.Nodes) {
        // A null node or child still gets a record, so positions in the group match the source
        // lists. A failed allocation ends the group early.
        SCullingRecord* piece = allocCullingRecord();
        if (!piece) return;
        if (node) node->buildCullingTree(piece);
        pieces->subRecords.push_back(piece);
    }
    for (const SLODTreeNode* child : level.Children) {
        SCullingRecord* group = allocCullingRecord();
        if (!group) return;
        if (child) buildTreeRecord(*child, group);
        pieces->subRecords.push_back(group);
    }
}

void CLODSceneNode::buildCullingTree(SCullingRecord* record) {
    if (record) buildTreeRecord(Root, record);
}

} // namespace quarra
