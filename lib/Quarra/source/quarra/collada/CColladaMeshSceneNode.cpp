/*
 * Puts a collada mesh into the scene's render lists buffer by buffer and draws the buffers when
 * the lists are played back. onRegisterSceneNode has the mesh prepare each buffer and enters it
 * under an id one above its index; render turns that id back into the index, and drawBuffer
 * prepares the buffer then if registration did not. The mesh may be missing at any time, so the
 * queries answer with neutral values. The node also keeps an exact bounding box on request and
 * tells the batchers of its buffers when its effective visibility changes.
 */
#include "quarra/collada/CColladaMeshSceneNode.h"

#include "quarra/scene/CSceneManager.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/SBatchRecord.h"

#include <cstring>

#include <algorithm>
#include <climits>

namespace quarra {

namespace {

// getBoundingBox returns a reference, so a node without a mesh needs an object that outlives the
// call.
const box3d kNoBox;

// The blended pass when the first pass of the material's current technique blends.
uint32_t passOf(const CMaterial* material) {
    // A missing material, renderer or first pass is no error here: each falls through to the solid
    // pass.
    const CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    const SRenderPass* pass = renderer ? renderer->getPass(material->getTechnique(), 0) : nullptr;
    return pass && pass->RenderState.BlendEnable ? ESNRP_TRANSPARENT : ESNRP_SOLID;
}

} // namespace

CColladaMeshSceneNode::CColladaMeshSceneNode(IColladaMesh* mesh, const SColladaNode* record, int32_t id,
                                             const vector3d& position, const quaternion& rotation,
                                             const vector3d& scale)
    : IMeshSceneNode(id, position, rotation, scale), Record(record), Mesh(mesh) {
    // The flag also stands for a mesh being there: onAnimate goes by it and does not test Mesh
    // again.
    setFlag(kMeshAnimates, mesh && mesh->animatesEachFrame());
}

CColladaMeshSceneNode::~CColladaMeshSceneNode() {
    Mesh = nullptr;
}

void CColladaMeshSceneNode::setMesh(IMesh* mesh) {
    // A mesh of another kind casts to null, which leaves the node as if it had been given none.
    useMesh(dynamic_cast<IColladaMesh*>(mesh));
}

void CColladaMeshSceneNode::registerBuffer(IColladaMesh* mesh, uint32_t index, uint32_t id, intptr_t context) {
    IVideoDriver* driver = SceneManager->getVideoDriver();
    if (!mesh->getMeshBuffer(index)) return;
    // The material may be null until the buffer is prepared, so it is read here and, if missing,
    // once more after the preparation.
    RefPtr<CMaterial> material = mesh->getMaterial(index);
    const uint32_t answer = mesh->onPrepareBufferForRendering(0, driver, index);
    // The mesh has nothing to enter in the lists for this buffer. Its box is still asked for, for
    // the effect of the call and not for the result: a modular mesh, for one, recomputes a stale
    // box there.
    if (answer == ECP_READ_BOX) {
        (void)mesh->getBoundingBox();
        return;
    }
    if (answer != 4 && answer != ECP_REGISTER) return;
    ISceneNodeRegistrar* target = SceneManager->getRegistrationTarget();
    if (!target) return;
    // A buffer that still has no material once prepared draws nothing (the driver has no pass to
    // draw it with): it takes no place in the lists, where its draw would still cost the work
    // before it, a skinned buffer's skinning on the processor among it.
    if (material || (material = mesh->getMaterial(index)))
        target->registerNodeForRendering(this, context, material.get(), id, passOf(material.get()), nullptr,
                                         kNodeRenderingLayer);
    if (getFlags() & EFlagShadowReceiver)
        target->registerNodeForRendering(this, context, material.get(), id, ESNRP_SHADOW_RECEIVER, nullptr,
                                         kNodeRenderingLayer);
}

int32_t CColladaMeshSceneNode::onRegisterSceneNode(intptr_t context) {
    if (!Mesh || !SceneManager || !SceneManager->getVideoDriver()) return 1;
    const uint32_t count = Mesh->getMeshBufferCount();
    // Ids start at 1 because render ignores 0: buffer 2 is entered as id 3, and render(3) draws
    // buffer 2. Preparing a buffer can rebuild a mesh's buffer list; if the list gets shorter than
    // count, the null test in registerBuffer passes over the rest.
    for (uint32_t i = 0; i < count; ++i) registerBuffer(Mesh.get(), i, i + 1, context);
    return 1;
}

void CColladaMeshSceneNode::onAnimate(float timeMs) {
    ISceneNode::onAnimate(timeMs);
    // Both bits must be set, so the masked value is compared with the whole mask and not merely
    // with zero.
    if ((getFlags() & (EFlagActive | kMeshAnimates)) == (EFlagActive | kMeshAnimates)) Mesh->onAnimate(timeMs);
}

void CColladaMeshSceneNode::drawBuffer(uint32_t index) {
    IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (!driver || !Mesh) return;
    Mesh->setWorldTransform(driver, getAbsoluteTransformation());
    const RefPtr<CMeshBuffer> buffer = Mesh->getMeshBuffer(index);
    if (!buffer) return;
    bool finish = false;
    // Buffers prepared at registration are drawn as they are. One prepared only now may ask, by
    // ECP_FINISH_AFTER_DRAW, for onBufferRendered after the draw. Material and attribute map are
    // fetched after this step, since preparing can change them.
    if (!Mesh->isBufferPrepared(index))
        finish = (Mesh->onPrepareBufferForRendering(1, driver, index) & ECP_FINISH_AFTER_DRAW) != 0;
    const RefPtr<CMaterial> material = Mesh->getMaterial(index);
    const RefPtr<CMaterialVertexAttributeMap> map = Mesh->getMaterialVertexAttributeMap(index);
    driver->setMaterial(material.get(), material ? material->getTechnique() : 0, map.get());
    driver->drawPrimitives(buffer->VertexStreams.get(), buffer->PrimitiveStream, buffer->AttachedObject);
    if (finish) Mesh->onBufferRendered(driver, index);
}

void CColladaMeshSceneNode::render(uint32_t id) {
    if (id == 0) return;
    drawBuffer(id - 1);
}

uint32_t CColladaMeshSceneNode::getBufferVertexCount(uint32_t id) const {
    const RefPtr<CMeshBuffer> buffer = Mesh && id ? Mesh->getMeshBuffer(id - 1) : nullptr;
    return buffer && buffer->VertexStreams ? buffer->VertexStreams->VertexCount : 0;
}

int32_t CColladaMeshSceneNode::getVertexCount(uint32_t id) const {
    const uint32_t count = getBufferVertexCount(id);
    // Zero vertices, a missing buffer and id 0 all give -1; larger counts are capped so that the
    // cast cannot turn negative.
    return count ? int32_t(std::min<uint32_t>(count, INT32_MAX)) : -1;
}

const box3d& CColladaMeshSceneNode::getBoundingBox() const {
    return Mesh ? Mesh->getBoundingBox() : kNoBox;
}

// Moves each vertex by the absolute transformation and adds it, which gives a tighter box than
// transforming the corners of the mesh's own box. The price is a walk over all vertices, so
// getTransformedBoundingBox caches the result.
void CColladaMeshSceneNode::addExactBox(const IColladaMesh* mesh, box3d& box) const {
    const matrix4& m = getAbsoluteTransformation();
    for (uint32_t i = 0; i < mesh->getMeshBufferCount(); ++i) {
        const RefPtr<CMeshBuffer> buffer = mesh->getMeshBuffer(i);
        if (!buffer || !buffer->VertexStreams) continue;
        SVertexStream* position = buffer->VertexStreams->findStream(EVA_POSITION);
        // Only positions of at least three floats can be read as the 12 bytes copied below;
        // buffers with another layout add nothing to the box.
        if (position == buffer->VertexStreams->getStreamsEnd() || !position->Buffer ||
            position->ValueType != EVVT_FLOAT || position->ComponentCount < 3)
            continue;
        IBuffer* data = position->Buffer.get();
        const auto* base = static_cast<const uint8_t*>(data->map(EBA_READ));
        if (!base) continue;
        // A stride of 0 means tightly packed positions, three floats of 4 bytes.
        const uint32_t stride = position->Stride ? position->Stride : 12;
        for (uint32_t v = buffer->PrimitiveStream.FirstVertex; v < buffer->PrimitiveStream.EndVertex; ++v) {
            // Computed in 64 bits so that a large vertex number cannot wrap past the size test.
            // With offset 0 and stride 32, vertex 10 lies at byte 320 and needs a buffer of at
            // least 332 bytes. Later vertices lie further on, so the first that does not fit ends
            // the loop.
            const uint64_t at = position->Offset + uint64_t(v) * stride;
            if (at + 12 > data->Size) break;
            float p[3];
            std::memcpy(p, base + at, sizeof p);
            box.addInternalPoint(m.transformVect(vector3d(p[0], p[1], p[2])));
        }
        data->unmap();
    }
}

const box3d& CColladaMeshSceneNode::getTransformedBoundingBox() {
    if (!(getFlags() & kExactBoundingBox)) return ISceneNode::getTransformedBoundingBox();
    // The box is rebuilt only while the dirty flag is set. The children are asked through the same
    // method, so each brings its own box up to date first.
    if (getFlags() & EFlagBoundingBoxDirty) {
        box3d box;
        if (Mesh) addExactBox(Mesh.get(), box);
        for (ISceneNode* child : getChildren()) box.addInternalBox(child->getTransformedBoundingBox());
        TransformedBoundingBox = box;
        setFlag(EFlagBoundingBoxDirty, false);
    }
    return TransformedBoundingBox;
}

const char* CColladaMeshSceneNode::getUID() const {
    // A record takes precedence even when it has no id: the answer is then empty and the mesh is
    // not asked.
    if (Record) return Record->Id ? Record->Id : "";
    return Mesh ? Mesh->getId() : "";
}

RefPtr<CMaterial> CColladaMeshSceneNode::getMaterial(uint32_t index) const {
    return Mesh ? Mesh->getMaterial(index) : nullptr;
}

uint32_t CColladaMeshSceneNode::getMaterialCount() const {
    return Mesh ? Mesh->getMeshBufferCount() : 0;
}

void CColladaMeshSceneNode::setVisible(bool visible) {
    const bool was = isTrulyVisible();
    IMeshSceneNode::setVisible(visible);
    // Compares the effective visibility before and after, so a call that changes nothing in effect
    // sends no notice. As the two differ here, !was is the new state.
    if (isTrulyVisible() != was) onVisibilityChanged(!was);
}

void CColladaMeshSceneNode::onVisibilityChanged(bool visible) {
    if (!Mesh) return;
    for (uint32_t i = 0; i < Mesh->getMeshBufferCount(); ++i) {
        const RefPtr<CMeshBuffer> buffer = Mesh->getMeshBuffer(i);
        SBatchRecord* record = buffer ? buffer->BatchRecord : nullptr;
        if (!record || !record->Batcher) continue;
        // The buffer is registered with its current material and pass map before its record is
        // enabled. Hiding needs no more than the disabling, and the record keeps its owner.
        if (visible) {
            const RefPtr<CMaterial> material = Mesh->getMaterial(i);
            const RefPtr<CMaterialVertexAttributeMap> map = Mesh->getMaterialVertexAttributeMap(i);
            CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
            const SVertexAttributeStreamMap* entry =
                map && material ? map->getPassMap(material->getTechnique(), 0) : nullptr;
            record->Batcher->registerBuffer(record->Id, buffer.get(), BatchingMask, 1, material.get(), entry,
                                            renderer ? renderer->getDriver() : nullptr);
            record->Owner = this;
        }
        record->Batcher->enableRecord(record->Id, visible);
    }
}

} // namespace quarra
