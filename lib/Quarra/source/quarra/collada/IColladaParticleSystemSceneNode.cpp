/*
 * Base for particle system nodes: it holds its own database copy, a list of materials and a render
 * mesh, and registers itself with the root node when one is given.
 */
#include "quarra/collada/IColladaParticleSystemSceneNode.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/video/CMaterial.h"

namespace quarra {

IColladaParticleSystemSceneNode::IColladaParticleSystemSceneNode(const CColladaDatabase* database, SResView instance,
                                                                 CRootSceneNode* root, const char* name)
    : ISceneNode(-1, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)), Instance(instance), Root(root),
      UID(name ? name : "") {
    if (database) Database = std::make_unique<CColladaDatabase>(*database);
    if (root) root->addParticleSystem(this);
}

IColladaParticleSystemSceneNode::~IColladaParticleSystemSceneNode() {
    // Materials and mesh are released before the database copy, whatever order the members are
    // declared in.
    Materials.clear();
    RenderMesh = nullptr;
    Database.reset();
}

void IColladaParticleSystemSceneNode::addMaterial(CMaterial* material) {
    if (material) Materials.emplace_back(material);
}

// Replaces only the first material and keeps the rest; null is ignored, so it cannot clear a
// material.
void IColladaParticleSystemSceneNode::setMaterial(CMaterial* material) {
    if (!material) return;
    if (Materials.empty())
        Materials.emplace_back(material);
    else
        Materials.front() = RefPtr<CMaterial>(material);
}

// An index past the end gives null.
RefPtr<CMaterial> IColladaParticleSystemSceneNode::getMaterial(uint32_t index) const {
    return index < Materials.size() ? Materials[index] : nullptr;
}

} // namespace quarra
