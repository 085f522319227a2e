#pragma once
// STAND-IN: the characters' shared scene templates as the application meets them: three slots
// that the characters' loading fills and that the application's shutdown releases. The
// characters' animation sets replace this file.
#include "quarra/core/IRefCounted.h"

namespace quarra {
class ISceneNode;
}

class SceneAnimationSet {
public:
    static constexpr int kSharedTemplateCount = 3;
    // Keeps a counted reference in the slot (an index outside the slots is ignored).
    static void SetSharedTemplate(int index, quarra::ISceneNode* node);
    static quarra::ISceneNode* GetSharedTemplate(int index);
    // Drops the three templates. Game thread.
    static void ReleaseSharedTemplates();
};
