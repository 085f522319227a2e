// STAND-IN for the particle system scene node base: see the header.
#include "quarra/collada/IColladaParticleSystemSceneNode.h"

#include "quarra/scene/CRootSceneNode.h"
#include "quarra/video/CMaterial.h"

namespace quarra {

IColladaParticleSystemSceneNode::IColladaParticleSystemSceneNode(CRootSceneNode* root, const char* name)
    : ISceneNode(-1, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)), UID(name ? name : "") {
    if (root) root->addParticleSystem(this);
}

IColladaParticleSystemSceneNode::~IColladaParticleSystemSceneNode() = default;

void IColladaParticleSystemSceneNode::addMaterial(CMaterial* material) {
    if (material) Materials.emplace_back(material);
}

RefPtr<CMaterial> IColladaParticleSystemSceneNode::getMaterial(uint32_t index) const {
    return index < Materials.size() ? Materials[index] : nullptr;
}

} // namespace quarra
