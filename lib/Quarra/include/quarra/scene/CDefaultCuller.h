#pragma once
// STAND-IN: the engine's default culler as far as the scene manager needs one before the
// camera's view frustum exists: it registers every truly visible node of the start node's
// subtree (hidden subtrees skipped) through the nodes' culling data, with no frustum test.
// The default culler with its frustum tests replaces this file and its source.
#include "quarra/scene/ICuller.h"

namespace quarra {

class CDefaultCuller : public ICuller {
public:
    CDefaultCuller() = default;

    void registerSceneNodes(CSceneManager* manager, const RefPtr<ISceneNode>& start) override;
    void registerSceneNodeArray(CSceneManager* manager, const SSceneNodeArray& nodes) override;
};

} // namespace quarra
