// STAND-IN for the level-of-detail mesh node: see the header.
#include "quarra/collada/CColladaLODMeshSceneNode.h"

namespace quarra {

CColladaLODMeshSceneNode::CColladaLODMeshSceneNode(ILODSelector* selector, int32_t id, const vector3d& position,
                                                   const quaternion& rotation, const vector3d& scale)
    : ISceneNode(id, position, rotation, scale), Selector(selector), Levels(selector ? selector->getLevelCount() : 0) {}

bool CColladaLODMeshSceneNode::appendMesh(uint32_t level, IColladaMesh* mesh) {
    if (!mesh || level >= Levels.size()) return false;
    Levels[level].emplace_back(mesh);
    return true;
}

const std::vector<RefPtr<IColladaMesh>>& CColladaLODMeshSceneNode::getLevelMeshes(uint32_t level) const {
    static const std::vector<RefPtr<IColladaMesh>> none;
    return level < Levels.size() ? Levels[level] : none;
}

} // namespace quarra
