// STAND-IN for the default culler: see the header.
#include "quarra/scene/CDefaultCuller.h"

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

void CDefaultCuller::registerSceneNodes(CSceneManager*, const RefPtr<ISceneNode>& start) {
    visitedCount = testedCount = culledCount = 0;
    if (!start) return;
    CRegisterVisibleVisitor visitor;
    visitedCount = walkSceneNodes(start.get(), [&visitor](ISceneNode* n) {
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
