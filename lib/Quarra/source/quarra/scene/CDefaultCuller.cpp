// STAND-IN for the default culler: see the header.
#include "quarra/scene/CDefaultCuller.h"

#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/SceneNodeWalk.h"

namespace quarra {

namespace {

class CRegisterVisibleVisitor : public ICullingVisitor {
public:
    void visit(ISceneNode* node, intptr_t argument) override {
        if (node->isTrulyVisible()) node->onRegisterSceneNode(argument);
    }
};

} // namespace

void CDefaultCuller::registerSceneNodes(CSceneManager* manager, const RefPtr<ISceneNode>& start) {
    visitedCount = testedCount = culledCount = 0;
    ISceneNode* top = start ? start.get() : (manager ? manager->getRootSceneNode() : nullptr);
    if (!top) return;
    CRegisterVisibleVisitor visitor;
    visitedCount = walkSceneNodes(top, [&visitor](ISceneNode* n) {
        if (!n->isTrulyVisible()) return ESceneWalk::Skip;
        n->getCullingData(&visitor);
        return ESceneWalk::Descend;
    });
}

void CDefaultCuller::registerSceneNodeArray(CSceneManager* manager, const SSceneNodeArray& nodes) {
    uint32_t visited = 0;
    for (const RefPtr<ISceneNode>& node : nodes) {
        registerSceneNodes(manager, node);
        visited += visitedCount;
    }
    visitedCount = visited;
    testedCount = culledCount = 0;
}

} // namespace quarra
