#pragma once
// One mesh in the scene graph. Each frame it registers for the solid pass, the transparent
// pass or both, by whether the first pass of each buffer's material blends, and for the shadow
// receiver pass when flagged; in a pass it draws exactly the buffers of that pass. Its mesh is
// written and read as the name the scene manager's mesh cache holds it under.
#include "quarra/scene/IMesh.h"
#include "quarra/scene/IMeshSceneNode.h"

namespace quarra {

class CMeshSceneNode : public IMeshSceneNode {
public:
    // The mesh may be null. Culling mode 2 (box and planes).
    CMeshSceneNode(IMesh* mesh, int32_t id, const vector3d& position, const quaternion& rotation,
                   const vector3d& scale);
    ~CMeshSceneNode() override;

    // After the node's own: "Mesh", the cache's name of the mesh (empty when it is not cached).
    void serializeAttributes(CAttributes* attributes, const SAttributeOptions* options) const override;
    // A cached "Mesh" name other than the current mesh's replaces the mesh; a name the cache
    // does not hold keeps it.
    void deserializeAttributes(CAttributes* attributes, const SAttributeOptions* options) override;
    int32_t onRegisterSceneNode(intptr_t context) override;
    void render(uint32_t data) override;
    // The vertices of every buffer of the mesh (one entry draws them all); -1 without a mesh.
    int32_t getVertexCount(uint32_t data) const override;
    // The mesh's box; empty without a mesh.
    const box3d& getBoundingBox() const override;
    // The mesh's material of that buffer, or null.
    RefPtr<CMaterial> getMaterial(uint32_t index) const override;
    uint32_t getMaterialCount() const override;
    // The node keeps its own mode (not the flag bits), so every mode the culler knows works.
    void setAutomaticCulling(uint32_t mode) override { CullingMode = mode; }
    uint32_t getAutomaticCulling() const override { return CullingMode; }
    uint32_t getType() const override { return ESNT_MESH; }
    // A node over a clone of the mesh (same buffers, its own entries), not attached.
    RefPtr<ISceneNode> clone() override;

    void setMesh(IMesh* mesh) override;
    RefPtr<IMesh> getMesh() const override { return Mesh; }

    // The render calls since the last registration: the passes that drew the node.
    uint32_t getRenderCount() const { return RenderCount; }

private:
    RefPtr<IMesh> Mesh;
    uint32_t RenderCount = 0;
    uint32_t CullingMode = 2;
};

} // namespace quarra
