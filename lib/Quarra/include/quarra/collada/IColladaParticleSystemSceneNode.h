#pragma once
// STAND-IN: the base of the particle system scene nodes built from scene files, as far as the
// scene database and the root scene node use it: the node joins the root's particle system list
// when it is made, keeps the materials the database attaches, answers its record's name as its
// UID, and links its force nodes when the root finishes. The particle system scene node
// replaces this file.
#include "quarra/collada/IColladaMaterialHolder.h"
#include "quarra/core/EngineString.h"
#include "quarra/scene/ISceneNode.h"

#include <vector>

namespace quarra {

class CMaterial;
class CRootSceneNode;

class IColladaParticleSystemSceneNode : public ISceneNode, public IColladaMaterialHolder {
public:
    static constexpr uint32_t kType = makeSceneNodeType('d', 'a', 'e', 'p');

    // Joins the root's particle system list (null: none).
    IColladaParticleSystemSceneNode(CRootSceneNode* root, const char* name);
    ~IColladaParticleSystemSceneNode() override;

    // Appends a material (one reference; null is ignored).
    void addMaterial(CMaterial* material) override;
    RefPtr<CMaterial> getMaterial(uint32_t index) const override;
    uint32_t getMaterialCount() const override { return uint32_t(Materials.size()); }

    // Links the particle forces named by the node's force list; nothing here.
    virtual void linkForceNodes(CRootSceneNode* root) { (void)root; }

    const char* getUID() const override { return UID.c_str(); }
    uint32_t getType() const override { return kType; }
    void render(uint32_t) override {}
    const box3d& getBoundingBox() const override { return Box; }
    RefPtr<ISceneNode> clone() override { return nullptr; }

protected:
    box3d Box{vector3d(-1, -1, -1), vector3d(1, 1, 1)};

private:
    EngineString UID;
    std::vector<RefPtr<CMaterial>> Materials;
};

} // namespace quarra
