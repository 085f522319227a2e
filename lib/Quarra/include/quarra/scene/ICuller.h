#pragma once
// The culler: decides, for the scene manager's registration step, which nodes are visible from
// the active camera and lets them register their render entries. It is told about every
// structural change of the scene graph (children and animators added or removed, visibility
// flips, a new active camera, a subtree joining a scene), so that an implementation can keep a
// spatial structure of its own, and it may take over the animation walk.
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/SSceneNodeArray.h"

#include <cstdint>

namespace quarra {

class CSceneManager;
class ISceneNode;

// What a node hands its cullable parts to (ISceneNode::getCullingData): most node types call
// visit(this node, 0), the streamed batch node once per visible segment with the segment id.
// The argument goes on to the node's onRegisterSceneNode.
class ICullingVisitor {
public:
    virtual ~ICullingVisitor() = default;
    virtual void visit(ISceneNode* node, intptr_t argument) = 0;
};

class ICuller : public IRefCounted {
public:
    ICuller() = default;
    ~ICuller() override = default;

    // 1 when the culler has run the animation (mode 1: the post-animation) of every node that
    // needs it, so that the manager skips its own walk; getAnimatedCount then says how many
    // nodes it animated. The base answers 0.
    virtual int32_t animate(CSceneManager* manager, int32_t mode);
    // Lets every node judged visible from the manager's active camera register its entries
    // (onRegisterSceneNode, or getCullingData with a visitor), below `start` (null: the
    // manager's root), and sets the three counters for this call.
    virtual void registerSceneNodes(CSceneManager* manager, const RefPtr<ISceneNode>& start) = 0;
    // The same for each element, with the counters summed over the elements.
    virtual void registerSceneNodeArray(CSceneManager* manager, const SSceneNodeArray& nodes) = 0;

    // Notices; an implementation may ignore them and must not change the graph from them.
    // A child added or removed (parent, child); an animator added or removed (null, node).
    virtual void onNodeChanged(ISceneNode* parent, ISceneNode* node);
    // The node's visibility changed (setVisible), or a child's true visibility flipped when it
    // was added to the node.
    virtual void onVisibilityChanged(ISceneNode* node);
    virtual void onActiveCameraChanged(CSceneManager* manager);
    // Once per setSceneManager with the top node of the subtree that joined the manager.
    virtual void onNodeSceneManagerChanged(CSceneManager* manager, ISceneNode* node);

    // The counters of the last registration call: nodes visited, box tests made, nodes culled.
    virtual uint32_t getVisitedCount() const { return visitedCount; }
    virtual uint32_t getTestedCount() const { return testedCount; }
    virtual uint32_t getCulledCount() const { return culledCount; }
    virtual uint32_t getAnimatedCount() const { return 0; }

protected:
    uint32_t visitedCount = 0;
    uint32_t testedCount = 0;
    uint32_t culledCount = 0;
};

} // namespace quarra
