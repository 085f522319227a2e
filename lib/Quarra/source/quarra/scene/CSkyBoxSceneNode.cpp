/*
 * Draws a sky as six textured quads around the active camera. The constructor builds one material
 * per face and a single vertex buffer with four vertices per face, and render() pairs the two by
 * face number, so textures, materials and kVertices must keep the same face order. With a
 * perspective camera the cube is moved to the camera's position and drawn face by face; with an
 * orthogonal one a single face texture is stretched over the render target instead. A face without
 * a texture is left out, which is also why a node built without a driver draws nothing.
 */
#include "quarra/scene/CSkyBoxSceneNode.h"

#include "quarra/core/Log.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/ICuller.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/IRenderTarget.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/SPrimitiveDescription.h"
#include "quarra/video/SVertexStreamMapping.h"

#include <cmath>
#include <cstring>

namespace quarra {

namespace {

constexpr const char* kSourceTag = "scene/CSkyBoxSceneNode";
// "Unlit Textured No Depth".
constexpr uint32_t kSkyRenderer = 12;

} // namespace

// u, v, x, y, z per vertex; a cube of half size 10 seen from inside.
const float CSkyBoxSceneNode::kVertices[EF_COUNT * 4 * 5] = {
    // front
    1, 1, -10, -10, -10, 0, 1, 10, -10, -10, 0, 0, 10, 10, -10, 1, 0, -10, 10, -10,
    // left
    1, 1, 10, -10, -10, 0, 1, 10, -10, 10, 0, 0, 10, 10, 10, 1, 0, 10, 10, -10,
    // back
    1, 1, 10, -10, 10, 0, 1, -10, -10, 10, 0, 0, -10, 10, 10, 1, 0, 10, 10, 10,
    // right
    1, 1, -10, -10, 10, 0, 1, -10, -10, -10, 0, 0, -10, 10, -10, 1, 0, -10, 10, 10,
    // top
    1, 1, 10, 10, -10, 0, 1, 10, 10, 10, 0, 0, -10, 10, 10, 1, 0, -10, 10, -10,
    // bottom
    0, 0, 10, -10, 10, 1, 0, 10, -10, -10, 1, 1, -10, -10, -10, 0, 1, -10, -10, 10,
};

CSkyBoxSceneNode::CSkyBoxSceneNode(IVideoDriver* driver, ITexture* top, ITexture* bottom, ITexture* left,
                                   ITexture* right, ITexture* front, ITexture* back, int32_t id)
    : ISceneNode(id, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)), Driver(driver) {
    CMaterialRendererManager* renderers = driver ? driver->getMaterialRendererManager() : nullptr;
    if (!renderers) return;
    renderers->getBuiltInMaterialRendererID(kSkyRenderer);
    RefPtr<CMaterialRenderer> renderer = renderers->getBuiltInRenderer(kSkyRenderer);
    // 0xFFFF stands for a parameter the renderer does not have. It stays so when there is no
    // renderer, and the colour is then not set below.
    uint16_t colourParameter = 0xFFFF;
    if (renderer) {
        TextureParameter = renderer->getParameterIDByType(ESPT_TEXTURE, 0, false);
        colourParameter = renderer->getParameterIDByType(ESPT_DIFFUSE_COLOR, 0, false);
    }

    // Same order as the rows of kVertices: material i is drawn with vertices 4 * i to 4 * i + 3.
    // Swapping two entries here would put a picture on the wrong side of the cube.
    ITexture* const textures[EF_COUNT] = {front, left, back, right, top, bottom};
    for (uint32_t i = 0; i < EF_COUNT; ++i) {
        Materials[i] = renderers->createBuiltInMaterial(kSkyRenderer);
        ITexture* texture = textures[i];
        if (!texture) continue;
        // With a repeating wrap, filtering at the border of a face would blend in texels from its
        // opposite edge and show the cube's edges as lines. The mode is set on the texture itself,
        // so it holds for other users of that texture too.
        for (uint32_t axis = 0; axis < 3; ++axis) texture->setWrap(axis, ETW_CLAMP_TO_EDGE);
        if (!Materials[i]) continue;
        Materials[i]->setParameterTexture(TextureParameter, 0, texture);
        if (colourParameter != 0xFFFF) Materials[i]->setParameterCvtColor(colourParameter, 0, color(255, 255, 255, 255));
    }

    Streams = CVertexStreams::allocateForAttributeCount(1, 0);
    RefPtr<IBuffer> buffer = driver->createBuffer(EBT_VERTEX, EBU_STATIC, 0, nullptr, true);
    if (!Streams || !buffer) return;
    if (SVertexStream* position = Streams->findStream(EVA_POSITION); position != Streams->getStreamsEnd()) {
        position->Buffer = buffer;
        // Two floats of texture coordinates come first and take bytes 0 to 7; the position takes
        // bytes 8 to 19.
        position->Offset = 8;
        position->ValueType = EVVT_FLOAT;
        position->ComponentCount = 3;
        position->Stride = kVertexSize;
    }
    if (SVertexStream* uv = Streams->findStream(EVA_TEXCOORD0); uv != Streams->getStreamsEnd()) {
        uv->Buffer = buffer;
        uv->Offset = 0;
        uv->ValueType = EVVT_FLOAT;
        uv->ComponentCount = 2;
        uv->Stride = kVertexSize;
    }
    Streams->updateSingleBufferFlag(false);
    Streams->VertexCount = EF_COUNT * 4;

    // The new array has no contents yet; the mapping below copies kVertices into it.
    buffer->setData(sizeof kVertices, new uint8_t[sizeof kVertices], true);
    if (renderer) AttributeMap = CMaterialVertexAttributeMap::allocateFromStreams(renderer.get(), *Streams);
    {
        SBufferMapping mapping(buffer.get(), EBA_CLIENT_WRITE);
        if (mapping && mapping.size() >= sizeof kVertices) std::memcpy(mapping.data(), kVertices, sizeof kVertices);
        // Ends the mapping before the upload.
        mapping.map(nullptr, 0);
    }
    // Uploaded once and the client copy let go, unless the buffer lives in client memory or
    // its GPU copy is already current.
    const bool uploaded = (buffer->Flags & EBF_GPU_STORAGE) && !(buffer->Flags & (EBF_CLIENT_NEWER | EBF_RELOAD_GPU));
    if (!uploaded && buffer->Usage != EBU_CLIENT) buffer->bind(1, 0);
    Streams->updateFlags(false);
}

CSkyBoxSceneNode::~CSkyBoxSceneNode() {
    AttributeMap = nullptr;
    for (uint32_t i = EF_COUNT; i-- > 0;) Materials[i] = nullptr;
    Streams = nullptr;
}

RefPtr<ISceneNode> CSkyBoxSceneNode::clone() {
    // Given null textures, the constructor builds the geometry and blank materials; the loop below
    // then puts this node's materials in their place. They are shared, not copied, so a texture
    // changed through one node shows on the other as well.
    RefPtr<CSkyBoxSceneNode> copy(new (0, 0, kSourceTag, __LINE__) CSkyBoxSceneNode(
        Driver, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, getID()));
    copy->cloneMembers(this);
    for (uint32_t i = 0; i < EF_COUNT; ++i) copy->Materials[i] = Materials[i];
    return copy;
}

RefPtr<CMaterial> CSkyBoxSceneNode::getMaterial(uint32_t index) const {
    return index < EF_COUNT ? Materials[index] : nullptr;
}

void CSkyBoxSceneNode::getCullingData(ICullingVisitor* visitor) {
    if (visitor) visitor->visit(this, 0);
}

int32_t CSkyBoxSceneNode::onRegisterSceneNode(intptr_t context) {
    if (ISceneNodeRegistrar* target = SceneManager ? SceneManager->getRegistrationTarget() : nullptr)
        target->registerNodeForRendering(this, context, nullptr, 0, ESNRP_SKY_BOX, nullptr, kNodeRenderingLayer);
    return 1;
}

RefPtr<ITexture> CSkyBoxSceneNode::faceTexture(uint32_t face) const {
    // render() takes null to mean that the face is not drawn, so a missing texture, a missing
    // material and a renderer without a texture parameter end the same way.
    if (face >= EF_COUNT || !Materials[face] || TextureParameter == 0xFFFF) return nullptr;
    return Materials[face]->getParameterTexture(TextureParameter, 0);
}

uint32_t CSkyBoxSceneNode::faceAlong(const vector3d& d) {
    // The largest absolute component picks the axis and its sign the side: (0.2, -0.9, 0.3) gives
    // EF_BOTTOM. Ties go to X, then to Y. A zero vector passes the first test as well and, since 0
    // is not above 0, gives EF_BACK.
    const float x = std::fabs(d.X), y = std::fabs(d.Y), z = std::fabs(d.Z);
    if (x >= y && x >= z) return d.X > 0 ? EF_FRONT : EF_BACK;
    if (y >= x && y >= z) return d.Y > 0 ? EF_TOP : EF_BOTTOM;
    if (z >= x && z >= y) return d.Z > 0 ? EF_LEFT : EF_RIGHT;
    // Only a direction with a NaN component gets here.
    return EF_FRONT;
}

void CSkyBoxSceneNode::render(uint32_t) {
    ICameraSceneNode* camera = SceneManager ? SceneManager->getActiveCamera() : nullptr;
    IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (!camera || !driver) return;

    if (camera->isOrthogonal()) {
        vector3d d = camera->getTarget() - camera->getAbsolutePosition();
        // A camera placed on its own target gives a zero vector, which is passed on as it is.
        if (d.getLength() != 0) d.normalize();
        RefPtr<ITexture> texture = faceTexture(faceAlong(d));
        IRenderTarget* target = driver->getCurrentRenderTarget();
        if (!texture || !target) return;
        const rect source(0, 0, int32_t(texture->getWidth()), int32_t(texture->getHeight()));
        // One pixel to the left, as the sky has always been painted.
        const rect destination(-1, 0, int32_t(target->getWidth()) - 1, int32_t(target->getHeight()));
        // The 2D helper draws in pixels of 2D mode, which then puts the camera's transforms back.
        driver->begin2DMode();
        driver->draw2DImage(texture.get(), destination, source, nullptr, nullptr, false);
        driver->end2DMode();
        return;
    }

    // Centred on the camera, turned and scaled as the node is.
    matrix4 world = getAbsoluteTransformation();
    // Replaces the node's own position, which therefore has no effect: the camera stays in the
    // middle and the sky comes no nearer as it moves.
    world.setTranslation(camera->getAbsolutePosition());
    driver->setTransform(ETS_WORLD, world);
    for (uint32_t i = 0; i < EF_COUNT; ++i) {
        if (!faceTexture(i)) continue;
        CMaterial* material = Materials[i].get();
        driver->setMaterial(material, material->getTechnique(), AttributeMap.get());
        SPrimitiveDescription fan;
        // Four vertices as a fan make the triangles 0-1-2 and 0-2-3 of the face. Face 2, for
        // example, uses vertices 8 to 11; EndVertex, here 12, is one past the last.
        fan.IndexCount = 4;
        fan.FirstVertex = 4 * i;
        fan.EndVertex = 4 * i + 4;
        fan.IndexType = 255;
        fan.PrimitiveType = EPT_TRIANGLE_FAN;
        driver->drawPrimitives(Streams.get(), fan);
    }
}

} // namespace quarra
