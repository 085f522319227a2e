// STAND-IN for the characters' shared scene templates: see the header.
#include "Game/Varkon/SceneAnimationSet.h"

#include "quarra/scene/ISceneNode.h"

namespace {
quarra::RefPtr<quarra::ISceneNode> g_templates[SceneAnimationSet::kSharedTemplateCount];
} // namespace

void SceneAnimationSet::SetSharedTemplate(int index, quarra::ISceneNode* node) {
    if (index >= 0 && index < kSharedTemplateCount) g_templates[index] = quarra::RefPtr<quarra::ISceneNode>(node);
}

quarra::ISceneNode* SceneAnimationSet::GetSharedTemplate(int index) {
    return index >= 0 && index < kSharedTemplateCount ? g_templates[index].get() : nullptr;
}

void SceneAnimationSet::ReleaseSharedTemplates() {
    for (auto& node : g_templates) node = nullptr;
}
