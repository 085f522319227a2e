/*
 * Supplies a skinned mesh's transformation and bounds, asking the mesh itself how far its vertices
 * are already placed. The skinning paths go through getSkinnedMesh, which yields null for a
 * missing mesh or one without skinning; the transformation then falls back to the base class, and
 * setSkinning does nothing.
 */
#include "quarra/collada/CColladaSkinnedMeshSceneNode.h"

#include "quarra/collada/CColladaSkinnedMesh.h"
#include "quarra/video/EVertexAttribute.h"

namespace quarra {

namespace {
const matrix4 kIdentity;
const box3d kNoBox;
} // namespace

CColladaSkinnedMeshSceneNode::CColladaSkinnedMeshSceneNode(IColladaMesh* mesh, const SColladaNode* record, int32_t id,
                                                           const vector3d& position, const quaternion& rotation,
                                                           const vector3d& scale)
    : CColladaMeshSceneNode(mesh, record, id, position, rotation, scale) {
    BatchingMask = ~((1u << EVA_POSITION) | (1u << EVA_NORMAL));
}

IColladaSkinnedMesh* CColladaSkinnedMeshSceneNode::getSkinnedMesh() const {
    return dynamic_cast<IColladaSkinnedMesh*>(Mesh.get());
}

const box3d& CColladaSkinnedMeshSceneNode::getTransformedBoundingBox() {
    // The mesh's own box is passed on as it is; the node's transformation is not multiplied in
    // here.
    return Mesh ? Mesh->getBoundingBox() : kNoBox;
}

const matrix4& CColladaSkinnedMeshSceneNode::getAbsoluteTransformation() const {
    const IColladaSkinnedMesh* mesh = getSkinnedMesh();
    if (!mesh) return CColladaMeshSceneNode::getAbsoluteTransformation();
    if (mesh->isSkinning() || mesh->isBufferPrepared(0)) return kIdentity;
    // Cached backs the returned reference, so the next call that reaches this line overwrites the
    // matrix an earlier caller may still be holding.
    mesh->getWorldTransform(Cached, CColladaMeshSceneNode::getAbsoluteTransformation());
    return Cached;
}

void CColladaSkinnedMeshSceneNode::setSkinning(bool on) {
    if (IColladaSkinnedMesh* mesh = getSkinnedMesh()) mesh->setSkinning(on);
}

} // namespace quarra
