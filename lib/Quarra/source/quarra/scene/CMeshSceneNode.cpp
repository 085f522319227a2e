/*
 * Places a mesh in the scene and splits its buffers between the solid and the transparent pass,
 * depending on whether their material blends. Registration looks at the materials and enters the
 * node for the passes it has buffers for; render then draws the buffers that suit the current
 * pass. Both use the same blend test, so they agree on where a buffer belongs. The node works
 * without a mesh too, with an empty answer from its getters and nothing drawn. Attributes store
 * the mesh by its name in the mesh cache.
 */
#include "quarra/scene/CMeshSceneNode.h"

#include "quarra/io/CAttributes.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/CMeshCache.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/IVideoDriver.h"

namespace quarra {

namespace {

constexpr const char* kSourceTag = "scene/CMeshSceneNode";

// Has static lifetime because getBoundingBox returns a reference even when there is no mesh.
const box3d kNoBox;

// A buffer is transparent when the first pass of its material's technique blends.
bool blends(const CMaterial* material) {
    const CMaterialRenderer* renderer = material->getRenderer();
    // Without a renderer or a first pass the buffer counts as solid.
    if (!renderer) return false;
    const SRenderPass* pass = renderer->getPass(material->getTechnique(), 0);
    return pass && pass->RenderState.BlendEnable;
}

} // namespace

CMeshSceneNode::CMeshSceneNode(IMesh* mesh, int32_t id, const vector3d& position, const quaternion& rotation,
                               const vector3d& scale)
    : IMeshSceneNode(id, position, rotation, scale), Mesh(mesh) {
    setAutomaticCulling(2);
}

CMeshSceneNode::~CMeshSceneNode() = default;

void CMeshSceneNode::setMesh(IMesh* mesh) {
    // The new reference is taken before the old one goes.
    Mesh = mesh;
}

const box3d& CMeshSceneNode::getBoundingBox() const {
    return Mesh ? Mesh->getBoundingBox() : kNoBox;
}

RefPtr<CMaterial> CMeshSceneNode::getMaterial(uint32_t index) const {
    // Materials are numbered like the mesh buffers, which is why the count below is the buffer
    // count.
    return Mesh ? Mesh->getMaterial(index) : nullptr;
}

uint32_t CMeshSceneNode::getMaterialCount() const {
    return Mesh ? Mesh->getMeshBufferCount() : 0;
}

int32_t CMeshSceneNode::onRegisterSceneNode(intptr_t context) {
    if (!Mesh) return 1;
    // Counting starts afresh with each registration; render adds one per call that gets as far as
    // drawing.
    RenderCount = 0;
    bool solid = false, transparent = false;
    const uint32_t count = Mesh->getMeshBufferCount();
    // Stops once both kinds are found, as further buffers cannot change the outcome.
    for (uint32_t i = 0; i < count && !(solid && transparent); ++i) {
        // A buffer without material is never drawn, so it registers nothing.
        const RefPtr<CMaterial> material = Mesh->getMaterial(i);
        if (!material) continue;
        (blends(material.get()) ? transparent : solid) = true;
    }
    ISceneNodeRegistrar* target = SceneManager ? SceneManager->getRegistrationTarget() : nullptr;
    if (!target) return 1;
    if (solid) target->registerNodeForRendering(this, context, nullptr, 0, ESNRP_SOLID, nullptr, kNodeRenderingLayer);
    if (transparent)
        target->registerNodeForRendering(this, context, nullptr, 0, ESNRP_TRANSPARENT, nullptr, kNodeRenderingLayer);
    // Shadow receiving is an extra entry beside the others and does not depend on the materials
    // found above.
    if (getFlags() & EFlagShadowReceiver)
        target->registerNodeForRendering(this, context, nullptr, 0, ESNRP_SHADOW_RECEIVER, nullptr,
                                         kNodeRenderingLayer);
    return 1;
}

int32_t CMeshSceneNode::getVertexCount(uint32_t) const {
    // -1 tells a missing mesh from one without vertices, which gives 0.
    if (!Mesh) return -1;
    // Summed in 64 bits and capped at INT32_MAX on return, so a huge mesh cannot turn negative.
    // Streams shared by several buffers count once per buffer.
    uint64_t total = 0;
    for (uint32_t i = 0; i < Mesh->getMeshBufferCount(); ++i) {
        const RefPtr<CMeshBuffer> buffer = Mesh->getMeshBuffer(i);
        if (buffer && buffer->VertexStreams) total += buffer->VertexStreams->VertexCount;
    }
    return total > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(total);
}

void CMeshSceneNode::render(uint32_t) {
    IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (!driver || !Mesh) return;
    // Any pass but the transparent one, shadow receiving included, draws the buffers that do not
    // blend.
    const bool transparentPass = SceneManager->getCurrentPass() == ESNRP_TRANSPARENT;
    const bool everyBuffer = SceneManager->getTransparentAsSolid();
    ++RenderCount;
    driver->setTransform(ETS_WORLD, getAbsoluteTransformation());
    // The count is read again after each buffer: drawing may change the mesh.
    for (uint32_t i = 0; i < Mesh->getMeshBufferCount(); ++i) {
        // The counted references keep buffer and material alive even if drawing changes the mesh.
        const RefPtr<CMeshBuffer> buffer = Mesh->getMeshBuffer(i);
        if (!buffer) continue;
        const RefPtr<CMaterial> material = Mesh->getMaterial(i);
        if (!material) continue;
        // A blending buffer in the solid pass compares false with true and is skipped. With
        // everyBuffer set the test falls away and each buffer with a material is drawn.
        if (!everyBuffer && transparentPass != blends(material.get())) continue;
        const RefPtr<CMaterialVertexAttributeMap> map = Mesh->getMaterialVertexAttributeMap(i);
        driver->setMaterial(material.get(), material->getTechnique(), map.get());
        driver->drawPrimitives(buffer->VertexStreams.get(), buffer->PrimitiveStream, buffer->AttachedObject);
    }
}

RefPtr<ISceneNode> CMeshSceneNode::clone() {
    // The copy gets a clone of the mesh, not this node's own; the local reference holds the clone
    // until the new node has taken its own.
    RefPtr<IMesh> mesh = Mesh ? Mesh->clone() : nullptr;
    RefPtr<CMeshSceneNode> copy(new (0, 0, kSourceTag, __LINE__)
                                    CMeshSceneNode(mesh.get(), getID(), getPosition(), getRotation(), getScale()));
    copy->cloneMembers(this);
    return copy;
}

void CMeshSceneNode::serializeAttributes(CAttributes* out, const SAttributeOptions* options) const {
    ISceneNode::serializeAttributes(out, options);
    if (!out) return;
    CMeshCache* cache = SceneManager ? SceneManager->getMeshCache() : nullptr;
    // A mesh the cache does not know has no name, so null is passed on for it.
    out->addString("Mesh", cache && Mesh ? cache->getMeshName(Mesh.get()) : nullptr);
}

void CMeshSceneNode::deserializeAttributes(CAttributes* in, const SAttributeOptions* options) {
    if (in && SceneManager) {
        const EngineString name = in->getString("Mesh");
        CMeshCache* cache = SceneManager->getMeshCache();
        const char* current = cache && Mesh ? cache->getMeshName(Mesh.get()) : nullptr;
        // Cached names are lower-cased, so "Tree" differs from a current "tree" and is looked up
        // again. An empty or unknown name leaves the present mesh in place.
        if (!name.empty() && (!current || name != current)) {
            if (RefPtr<IMesh> mesh = SceneManager->getMeshByName(name.c_str())) setMesh(mesh.get());
        }
    }
    ISceneNode::deserializeAttributes(in, options);
}

} // namespace quarra
