/*
 * Decides which scene nodes register for rendering by testing their bounding boxes against the
 * active camera's view frustum. A walk from the start node skips hidden or outside subtrees,
 * registers subtrees that are wholly inside without more tests, and descends with tests where a
 * box is cut. Nodes hand their parts to one of two visitors through getCullingData, and the
 * visitor calls onRegisterSceneNode for the parts that pass. The counters describe the last
 * registration call.
 */
#include "quarra/scene/CDefaultCuller.h"

#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/SceneNodeWalk.h"
#include "quarra/scene/ViewFrustum.h"

namespace quarra {

namespace {

// One registration's state, on the stack.
struct SWalkContext {
    // Holding a reference keeps the same camera for the whole walk, even if a registration call
    // changes the active one.
    RefPtr<ICameraSceneNode> camera;
    // Counts node tests in the walk and part tests in CCullAndRegisterVisitor together, so one
    // node can add more than one.
    uint32_t tested = 0;
    uint32_t culled = 0;
};

// Registers what it is handed, without a test.
class CRegisterVisibleVisitor : public ICullingVisitor {
public:
    explicit CRegisterVisibleVisitor(SWalkContext* context) : Context(context) {}
    void visit(ISceneNode* node, intptr_t argument) override {
        if (node->isTrulyVisible()) node->onRegisterSceneNode(argument);
    }

private:
    SWalkContext* Context;
};

// Tests what it is handed with the culling mode its type answers, then registers it unless it
// is outside.
class CCullAndRegisterVisitor : public ICullingVisitor {
public:
    explicit CCullAndRegisterVisitor(SWalkContext* context) : Context(context) {}
    void visit(ISceneNode* node, intptr_t argument) override {
        if (!node->isTrulyVisible()) return;
        const uint32_t mode = node->getAutomaticCulling();
        if (mode != 0 && Context->camera) {
            box3d box;
            // The argument is the part index here and is passed on unchanged as the registration
            // context.
            node->copyTransformedBoundingBox(int32_t(argument), box);
            ++Context->tested;
            if (CDefaultCuller::testBoxAgainstFrustum(Context->camera->getViewFrustum(), mode, box) ==
                CDefaultCuller::EBT_OUTSIDE) {
                ++Context->culled;
                return;
            }
        }
        // Registration of an earlier part may have hidden it.
        if (node->isTrulyVisible()) node->onRegisterSceneNode(argument);
    }

private:
    SWalkContext* Context;
};

// The comparisons are strict, so boxes that only touch are not disjoint: X ranges 0 to 1 and 1 to
// 2 count as overlapping.
bool boxesDisjoint(const box3d& a, const box3d& b) {
    return a.MinEdge.X > b.MaxEdge.X || a.MinEdge.Y > b.MaxEdge.Y || a.MinEdge.Z > b.MaxEdge.Z ||
           a.MaxEdge.X < b.MinEdge.X || a.MaxEdge.Y < b.MinEdge.Y || a.MaxEdge.Z < b.MinEdge.Z;
}

// The planes test: 0 when the box lies wholly outside one plane, 2 when some plane cuts it.
template <size_t N>
int32_t testBoxAgainstPlanes(const ViewFrustum& frustum, const uint32_t (&indices)[N], const box3d& box) {
    int32_t result = CDefaultCuller::EBT_INSIDE;
    // Normals point out of the frustum, so a positive distance is outside. For normal (1, 0, 0)
    // and D = -10, a box with X from 11 to 12 has its nearest corner at +1 and is outside; X from
    // 8 to 12 gives -2 and +2 and is cut.
    for (uint32_t index : indices) {
        const plane3d& plane = frustum.planes[index];
        const vector3d& n = plane.Normal;
        // The corner nearest along the outward normal, and the one farthest.
        const vector3d nearest(n.X < 0 ? box.MaxEdge.X : box.MinEdge.X, n.Y < 0 ? box.MaxEdge.Y : box.MinEdge.Y,
                               n.Z < 0 ? box.MaxEdge.Z : box.MinEdge.Z);
        if (n.dotProduct(nearest) + plane.D > 0) return CDefaultCuller::EBT_OUTSIDE;
        const vector3d farthest(n.X < 0 ? box.MinEdge.X : box.MaxEdge.X, n.Y < 0 ? box.MinEdge.Y : box.MaxEdge.Y,
                                n.Z < 0 ? box.MinEdge.Z : box.MaxEdge.Z);
        // No early return here, because a later plane may still put the box wholly outside.
        if (n.dotProduct(farthest) + plane.D > 0) result = CDefaultCuller::EBT_INTERSECTING;
    }
    return result;
}

} // namespace

int32_t CDefaultCuller::testBoxAgainstFrustum(const ViewFrustum& frustum, uint32_t mode, const box3d& box) {
    const box3d& volume = frustum.boundingBox;
    switch (mode) {
    // Compares against the box around the frustum, not its planes, so a box beside a slanted side
    // can still count as inside.
    case ECM_BOX: {
        if (box.MinEdge.X >= volume.MinEdge.X && box.MinEdge.Y >= volume.MinEdge.Y &&
            box.MinEdge.Z >= volume.MinEdge.Z && box.MaxEdge.X <= volume.MaxEdge.X &&
            box.MaxEdge.Y <= volume.MaxEdge.Y && box.MaxEdge.Z <= volume.MaxEdge.Z)
            return EBT_INSIDE;
        return boxesDisjoint(box, volume) ? EBT_OUTSIDE : EBT_INTERSECTING;
    }
    case ECM_FRUSTUM: {
        // A cheap rejection that also catches some boxes near the frustum's corners which no
        // single plane rejects.
        if (boxesDisjoint(volume, box)) return EBT_OUTSIDE;
        static constexpr uint32_t kAll[] = {0, 1, 2, 3, 4, 5};
        return testBoxAgainstPlanes(frustum, kAll, box);
    }
    case ECM_FRUSTUM_SIDES: {
        if (boxesDisjoint(volume, box)) return EBT_OUTSIDE;
        // Just three planes are tested, so a box beyond one of the others passes unless the
        // bounding box test above rejected it.
        static constexpr uint32_t kSides[] = {ViewFrustum::VF_FAR_PLANE, ViewFrustum::VF_LEFT_PLANE,
                                              ViewFrustum::VF_RIGHT_PLANE};
        return testBoxAgainstPlanes(frustum, kSides, box);
    }
    // An unknown mode never culls: the node registers and its children are walked.
    default: return EBT_INTERSECTING;
    }
}

void CDefaultCuller::registerSceneNodes(CSceneManager* manager, const RefPtr<ISceneNode>& start) {
    visitedCount = testedCount = culledCount = 0;
    // A null start means the manager's root node. With neither, the call ends with the counters at
    // zero.
    ISceneNode* top = start ? start.get() : (manager ? manager->getRootSceneNode() : nullptr);
    if (!top) return;
    SWalkContext context;
    context.camera = manager ? manager->getActiveCamera() : nullptr;
    CRegisterVisibleVisitor registerVisible(&context);
    CCullAndRegisterVisitor cullAndRegister(&context);

    visitedCount = walkSceneNodes(top, [&](ISceneNode* n) {
        const uint32_t flags = n->getFlags();
        // The mask is compared as a whole, since a single set bit out of several would not make
        // the node visible.
        if ((flags & ISceneNode::EFlagTrulyVisible) != ISceneNode::EFlagTrulyVisible) return ESceneWalk::Skip;
        const uint32_t mode = flags & ISceneNode::EFlagAutomaticCulling;
        // Without a camera there is nothing to test against: everything visible registers.
        if (mode == 0 || !context.camera) {
            n->getCullingData(&cullAndRegister);
            return ESceneWalk::Descend;
        }
        ++context.tested;
        // Skipping an outside subtree, like registering an inside one untested, relies on this box
        // enclosing the node's descendants.
        switch (testBoxAgainstFrustum(context.camera->getViewFrustum(), mode, n->getTransformedBoundingBox())) {
        case EBT_OUTSIDE: ++context.culled; return ESceneWalk::Skip;
        case EBT_INSIDE:
            // Everything visible below is inside too: registered without tests or counts.
            walkSceneNodes(n, [&registerVisible](ISceneNode* m) {
                if (!m->isTrulyVisible()) return ESceneWalk::Skip;
                m->getCullingData(&registerVisible);
                return ESceneWalk::Descend;
            });
            return ESceneWalk::Skip;
        default: n->getCullingData(&cullAndRegister); return ESceneWalk::Descend;
        }
    });
    testedCount = context.tested;
    culledCount = context.culled;
}

void CDefaultCuller::registerSceneNodeArray(CSceneManager* manager, const SSceneNodeArray& nodes) {
    uint32_t visited = 0, tested = 0, culled = 0;
    // registerSceneNodes resets the counters on entry, so the sums are kept in locals: walks that
    // visit 3 and 5 nodes end as 8. A null entry walks from the root, and an empty array leaves
    // zeros.
    for (const RefPtr<ISceneNode>& node : nodes) {
        registerSceneNodes(manager, node);
        visited += visitedCount;
        tested += testedCount;
        culled += culledCount;
    }
    visitedCount = visited;
    testedCount = tested;
    culledCount = culled;
}

} // namespace quarra
