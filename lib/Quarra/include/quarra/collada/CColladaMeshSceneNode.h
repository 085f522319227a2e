#pragma once
// The node that draws a scene-file mesh ("daem"). Each frame it registers every buffer the mesh
// agrees to draw (the mesh's preparation answer), in the blended pass when the first pass of the
// buffer material's technique blends and in the solid pass otherwise, and again in the shadow
// receiver pass when the node is flagged so. A registration id is the buffer index + 1.
#include "quarra/collada/IColladaMesh.h"
#include "quarra/collada/SColladaRoot.h"
#include "quarra/scene/IMeshSceneNode.h"

namespace quarra {

class CColladaMeshSceneNode : public IMeshSceneNode {
public:
    static constexpr uint32_t kType = makeSceneNodeType('d', 'a', 'e', 'm');
    // Node flag: the world box is built from the transformed vertex positions.
    static constexpr uint32_t kExactBoundingBox = 0x800;
    // Node flag: the node has a mesh whose per-frame hook works (kept by the node).
    static constexpr uint32_t kMeshAnimates = 0x8000;

    // Mesh and node record may be null. Automatic culling 2; every batching bit set.
    CColladaMeshSceneNode(IColladaMesh* mesh, const SColladaNode* record, int32_t id, const vector3d& position,
                          const quaternion& rotation, const vector3d& scale);
    ~CColladaMeshSceneNode() override;

    int32_t onRegisterSceneNode(intptr_t context) override;
    // The node's animators, then (when the node animates) the mesh's per-frame hook.
    void onAnimate(float timeMs) override;
    void render(uint32_t id) override;
    // The vertex count of buffer id - 1 (0 when there is none).
    virtual uint32_t getBufferVertexCount(uint32_t id) const;
    // The same for a render argument, as the scene manager's batching asks it: -1 (more than
    // any batch takes) for an id that selects no buffer or an empty one.
    int32_t getVertexCount(uint32_t id) const override;
    // The mesh's box; empty without a mesh.
    const box3d& getBoundingBox() const override;
    // With kExactBoundingBox, the box of every float vertex position transformed by the
    // absolute matrix, with the children's world boxes; else the base's.
    const box3d& getTransformedBoundingBox() override;
    // The node record's id; without a record the mesh's id.
    const char* getUID() const override;
    RefPtr<CMaterial> getMaterial(uint32_t index) const override;
    uint32_t getMaterialCount() const override;
    void setAutomaticCulling(uint32_t mode) override { CullingMode = mode; }
    uint32_t getAutomaticCulling() const override { return CullingMode; }
    uint32_t getType() const override { return kType; }
    RefPtr<ISceneNode> clone() override { return nullptr; }
    // Buffers with a batch record: on becoming visible registered with their batcher again and
    // enabled, on becoming hidden disabled.
    virtual void onVisibilityChanged(bool visible);
    void onTrulyVisibleChanged(bool visible) override { onVisibilityChanged(visible); }
    // The node's own flag changes its true visibility too.
    void setVisible(bool visible) override;

    void setMesh(IMesh* mesh) override;
    RefPtr<IMesh> getMesh() const override { return RefPtr<IMesh>(Mesh.get()); }
    IColladaMesh* getColladaMesh() const { return Mesh.get(); }
    const SColladaNode* getRecord() const { return Record; }
    uint32_t getBatchingMask() const { return BatchingMask; }

protected:
    // Registers buffer `index` of the mesh with registration id `id` as described above.
    void registerBuffer(IColladaMesh* mesh, uint32_t index, uint32_t id, intptr_t context);
    // Makes `mesh` the node's current mesh (the level-of-detail node switches between its
    // levels' meshes this way); the per-frame hook's flag follows it.
    void useMesh(IColladaMesh* mesh) {
        if (Mesh.get() == mesh) return;
        Mesh = mesh;
        setFlag(kMeshAnimates, mesh && mesh->animatesEachFrame());
    }
    // Draws buffer `index` of the node's current mesh.
    void drawBuffer(uint32_t index);
    // The union of the transformed vertex positions of every buffer of the mesh into `box`.
    void addExactBox(const IColladaMesh* mesh, box3d& box) const;

    const SColladaNode* Record;
    RefPtr<IColladaMesh> Mesh;
    uint32_t BatchingMask = 0xFFFFFFFFu;
    uint32_t CullingMode = 2;
};

} // namespace quarra
