#pragma once
// The engine's culler: walks the graph from a start node, tests each node's world box against
// the active camera's view frustum as the node's culling mode asks, skips hidden or outside
// subtrees, and lets the rest register through their culling data. A subtree whose root lies
// wholly inside is registered without further tests.
#include "quarra/core/Geometry.h"
#include "quarra/scene/ICuller.h"

namespace quarra {

struct ViewFrustum;

class CDefaultCuller : public ICuller {
public:
    // Culling modes: none, the frustum's box, its box and six planes, its box and the far, left
    // and right planes.
    enum ECullingMode : uint32_t { ECM_NONE = 0, ECM_BOX = 1, ECM_FRUSTUM = 2, ECM_FRUSTUM_SIDES = 4 };
    // What a box test answers.
    enum EBoxTest : int32_t { EBT_OUTSIDE = 0, EBT_INSIDE = 1, EBT_INTERSECTING = 2 };

    CDefaultCuller() = default;

    // Start null: the manager's root. The counters are those of this call.
    void registerSceneNodes(CSceneManager* manager, const RefPtr<ISceneNode>& start) override;
    // The counters are summed over the elements.
    void registerSceneNodeArray(CSceneManager* manager, const SSceneNodeArray& nodes) override;

    // 0 outside, 1 inside, 2 intersecting (and 2 for a mode it does not know).
    static int32_t testBoxAgainstFrustum(const ViewFrustum& frustum, uint32_t mode, const box3d& box);
};

} // namespace quarra
