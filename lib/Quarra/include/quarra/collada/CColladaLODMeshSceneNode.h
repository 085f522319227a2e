#pragma once
// STAND-IN: the level-of-detail mesh node as far as the scene database fills one: a node over a
// counted selector with one list of meshes per level of the selector. Selection, registration
// and drawing come with the level-of-detail mesh scene node, which replaces this file.
#include "quarra/collada/IColladaMesh.h"
#include "quarra/scene/ILODSelector.h"
#include "quarra/scene/ISceneNode.h"

#include <vector>

namespace quarra {

class CColladaLODMeshSceneNode : public ISceneNode {
public:
    static constexpr uint32_t kType = makeSceneNodeType('d', 'a', 'e', 'l');

    CColladaLODMeshSceneNode(ILODSelector* selector, int32_t id, const vector3d& position, const quaternion& rotation,
                             const vector3d& scale);

    ILODSelector* getSelector() const { return Selector.get(); }
    // The selector's level count.
    uint32_t getLevelCount() const { return uint32_t(Levels.size()); }
    // Appends a mesh to a level's list; false (nothing added) past the selector's levels or for
    // a null mesh.
    bool appendMesh(uint32_t level, IColladaMesh* mesh);
    // A level's meshes (an empty list past the levels).
    const std::vector<RefPtr<IColladaMesh>>& getLevelMeshes(uint32_t level) const;

    uint32_t getType() const override { return kType; }
    void render(uint32_t) override {}
    const box3d& getBoundingBox() const override { return Box; }
    RefPtr<ISceneNode> clone() override { return nullptr; }

private:
    RefPtr<ILODSelector> Selector;
    std::vector<std::vector<RefPtr<IColladaMesh>>> Levels;
    box3d Box;
};

} // namespace quarra
