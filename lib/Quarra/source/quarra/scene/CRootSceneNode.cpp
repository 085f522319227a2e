// STAND-IN for the root scene node's material list: see the header.
#include "quarra/scene/CRootSceneNode.h"

#include "quarra/video/CMaterial.h"

#include <algorithm>
#include <cstring>

namespace quarra {

CRootSceneNode::~CRootSceneNode() {
    std::vector<CMaterial*> listed;
    listed.swap(Materials);
    for (CMaterial* m : listed) m->setRootSceneNode(nullptr);
    for (CMaterial* m : listed) m->drop();
}

void CRootSceneNode::addMaterial(CMaterial* material) {
    if (!material || std::find(Materials.begin(), Materials.end(), material) != Materials.end()) return;
    material->grab();
    Materials.push_back(material);
    material->setRootSceneNode(this);
}

bool CRootSceneNode::removeMaterial(CMaterial* material) {
    auto it = std::find(Materials.begin(), Materials.end(), material);
    if (it == Materials.end()) return false;
    Materials.erase(it);
    if (material->getRootSceneNode() == this) material->setRootSceneNode(nullptr);
    material->drop();
    return true;
}

RefPtr<CMaterial> CRootSceneNode::findMaterial(const char* name) const {
    if (!name) return nullptr;
    for (CMaterial* m : Materials)
        if (std::strcmp(m->getName(), name) == 0) return RefPtr<CMaterial>(m);
    return nullptr;
}

} // namespace quarra
