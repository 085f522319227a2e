#include "Game/Varkon/CharacterAppearance.h"

#include "quarra/collada/CColladaModularSkinnedMesh.h"
#include "quarra/scene/SceneNodeWalk.h"

#include <cstring>

using namespace quarra;

namespace {

// The option of that name within the group. The mesh's own lookup searches every group and
// answers an index within whichever group holds the name first, which in another group is the
// wrong option or none.
int32_t findOption(const CColladaModularSkinnedMeshSceneNode& mesh, int32_t group, const char* name) {
    if (!name) return -1;
    for (int32_t option = 0; option < mesh.getPartCount(group); ++option) {
        const char* candidate = mesh.getPartName(group, option);
        if (candidate && std::strcmp(candidate, name) == 0) return option;
    }
    return -1;
}

} // namespace

ISceneNode* findNodeOfType(ISceneNode* node, uint32_t type, uint32_t otherType) {
    if (!node) return nullptr;
    ISceneNode* found = nullptr;
    walkSceneNodes(node, [&](ISceneNode* n) {
        if (n->getType() != type && n->getType() != otherType) return ESceneWalk::Descend;
        found = n;
        return ESceneWalk::Stop;
    });
    return found;
}

CColladaModularSkinnedMeshSceneNode* findMeshNode(ISceneNode* node) {
    constexpr uint32_t kType = CColladaModularSkinnedMeshSceneNode::kType;
    return static_cast<CColladaModularSkinnedMeshSceneNode*>(findNodeOfType(node, kType, kType));
}

bool copyAppearance(ISceneNode* from, ISceneNode* to) {
    CColladaModularSkinnedMeshSceneNode* source = findMeshNode(from);
    CColladaModularSkinnedMeshSceneNode* target = findMeshNode(to);
    if (!source || !target) return false;
    if (source == target) return true;
    for (int32_t group = 0; group < source->getCategoryCount(); ++group) {
        const int32_t into = target->findCategory(source->getCategoryName(group));
        if (into < 0) continue;
        const int32_t current = source->getCurrentPart(group);
        // A group showing nothing leaves the other one showing nothing too.
        const int32_t option = current < 0 ? -1 : findOption(*target, into, source->getPartName(group, current));
        if (current >= 0 && option < 0) continue;
        target->setPart(into, option, true);
    }
    return true;
}

bool setAppearanceOption(ISceneNode* node, const char* group, const char* option) {
    CColladaModularSkinnedMeshSceneNode* mesh = findMeshNode(node);
    if (!mesh) return false;
    const int32_t g = mesh->findCategory(group);
    if (g < 0) return false;
    const int32_t o = findOption(*mesh, g, option);
    if (o < 0) return false;
    mesh->setPart(g, o, true);
    return true;
}
