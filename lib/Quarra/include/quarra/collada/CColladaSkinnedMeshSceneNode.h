#pragma once
// The node that draws a skinned mesh ("daes"). While the mesh skins, its bones place it in the
// world: the node then stands for the identity and its box is the mesh's world box. With
// skinning off the node stands for its own matrix applied after the skin's bind shape.
#include "quarra/collada/CColladaMeshSceneNode.h"

namespace quarra {

class IColladaSkinnedMesh;

class CColladaSkinnedMeshSceneNode : public CColladaMeshSceneNode {
public:
    static constexpr uint32_t kType = makeSceneNodeType('d', 'a', 'e', 's');

    // As the mesh node; batch records never take the position and normal attributes, which the
    // skinning writes.
    CColladaSkinnedMeshSceneNode(IColladaMesh* mesh, const SColladaNode* record, int32_t id, const vector3d& position,
                                 const quaternion& rotation, const vector3d& scale);

    // The mesh's box, a world box.
    const box3d& getTransformedBoundingBox() override;
    // The identity while the mesh skins (or its buffer 0 is prepared); else the mesh's world
    // transformation of the node's own absolute matrix.
    const matrix4& getAbsoluteTransformation() const override;
    uint32_t getType() const override { return kType; }

    // Switches the mesh's skinning (car bodies are drawn unskinned).
    void setSkinning(bool on);
    IColladaSkinnedMesh* getSkinnedMesh() const;

private:
    mutable matrix4 Cached;
};

} // namespace quarra
