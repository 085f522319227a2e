/*
 * Draws a quad that turns to face the active camera. The constructor gives four vertices their
 * texture coordinates and colours and builds a client buffer from that array; render then derives
 * the corners from the camera and writes world positions into the same array before it draws.
 * Colour has no field of its own: the odd vertices hold the top colour and the even ones the
 * bottom. Texture coordinates, colours and corner offsets share one vertex order, so a change to
 * one must be made in all three.
 */
#include "quarra/scene/CBillboardSceneNode.h"

#include "quarra/io/CAttributes.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/ICuller.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/SPrimitiveDescription.h"

#include <cstring>

namespace quarra {

namespace {

constexpr const char* kSourceTag = "scene/CBillboardSceneNode";

// q * v * q^-1.
vector3d rotated(const quaternion& q, const vector3d& v) {
    const quaternion p = q * quaternion(v.X, v.Y, v.Z, 0);
    // Dividing by the squared length keeps the inverse right for a quaternion that is not of unit
    // length: (0, 0, 1, 1) has n = 2 and the inverse (0, 0, -0.5, 0.5). A zero quaternion has no
    // inverse and sends every vector to the origin.
    const float n = q.dotProduct(q);
    if (n == 0) return vector3d(0, 0, 0);
    const quaternion inverse(-q.X / n, -q.Y / n, -q.Z / n, q.W / n);
    const quaternion r = p * inverse;
    return vector3d(r.X, r.Y, r.Z);
}

vector3d normalised(vector3d v) {
    return v.normalize();
}

} // namespace

IBillboardSceneNode::~IBillboardSceneNode() = default;

// Returns null without a driver or when either allocation fails; the constructor stores that null
// and render then skips the draw.
RefPtr<CVertexStreams> makeQuadStreams(IVideoDriver* driver, SQuadVertex* vertices) {
    if (!driver) return nullptr;
    // Position, texture coordinate 0, normal and colour 0.
    RefPtr<CVertexStreams> streams = CVertexStreams::allocateForAttributeCount(1, 0x60000);
    RefPtr<IBuffer> buffer = driver->createBuffer(EBT_VERTEX, EBU_CLIENT, 4 * sizeof(SQuadVertex), vertices, false);
    if (!streams || !buffer) return nullptr;
    streams->setInterleavedStreams(buffer.get(), 0xFFFFFFFFu, false, false);
    streams->VertexCount = 4;
    return streams;
}

void drawQuad(IVideoDriver* driver, CMaterial* material, CVertexStreams* streams) {
    matrix4 identity;
    // The corners are already in world space, so the node's own transform would move them a second
    // time.
    driver->setTransform(ETS_WORLD, identity);
    driver->setMaterial(material, material ? material->getTechnique() : 255, nullptr);
    SPrimitiveDescription strip;
    strip.IndexCount = 4;
    strip.FirstVertex = 0;
    strip.EndVertex = 4;
    strip.IndexType = 255;
    strip.PrimitiveType = EPT_TRIANGLE_STRIP;
    driver->drawPrimitives(streams, strip);
}

CBillboardSceneNode::CBillboardSceneNode(IVideoDriver* driver, int32_t id, const vector3d& position,
                                         const dimension2df& size, color top, color bottom)
    : IBillboardSceneNode(id, position), Driver(driver) {
    std::memset(static_cast<void*>(Vertices), 0, sizeof Vertices);
    const float uv[4][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        Vertices[i].U = uv[i][0];
        Vertices[i].V = uv[i][1];
    }
    setColor(top, bottom);
    CBillboardSceneNode::setSize(size);
    Streams = makeQuadStreams(driver, Vertices);
}

CBillboardSceneNode::~CBillboardSceneNode() {
    Streams = nullptr;
    Material = nullptr;
}

void CBillboardSceneNode::setSize(const dimension2df& size) {
    Size = size;
    // render needs a width other than 0, because it derives v from h and both would vanish with
    // it.
    if (Size.Width == 0) Size.Width = 1;
    if (Size.Height == 0) Size.Height = 1;
    // From the size given, so that a zero size gives a point.
    const float a = (size.Width + size.Height) / 6.0f;
    // A size of 4 by 2 gives a = 1 and a box from -1 to 1 on each axis, whichever way the quad
    // faces.
    Box = box3d(vector3d(-a, -a, -a), vector3d(a, a, a));
}

void CBillboardSceneNode::setColor(const color& c) {
    for (SQuadVertex& v : Vertices) v.Colour = c;
}

void CBillboardSceneNode::setColor(const color& top, const color& bottom) {
    Vertices[0].Colour = bottom;
    Vertices[1].Colour = top;
    Vertices[2].Colour = bottom;
    Vertices[3].Colour = top;
}

void CBillboardSceneNode::getColor(color& top, color& bottom) const {
    // One vertex of each pair is enough, because both setColor overloads keep 0 and 2 alike, and 1
    // and 3.
    top = Vertices[1].Colour;
    bottom = Vertices[0].Colour;
}

void CBillboardSceneNode::getCullingData(ICullingVisitor* visitor) {
    if (visitor) visitor->visit(this, 0);
}

int32_t CBillboardSceneNode::onRegisterSceneNode(intptr_t context) {
    if (ISceneNodeRegistrar* target = SceneManager ? SceneManager->getRegistrationTarget() : nullptr)
        target->registerNodeForRendering(this, context, Material.get(), 1, ESNRP_AUTOMATIC, nullptr,
                                         kNodeRenderingLayer);
    return 1;
}

void CBillboardSceneNode::render(uint32_t data) {
    ICameraSceneNode* camera = SceneManager ? SceneManager->getActiveCamera() : nullptr;
    IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (!camera || !driver) return;

    const vector3d centre = getAbsolutePosition();
    const vector3d up = camera->getUpVector();
    // Points from the target back to the camera. With up (0, 1, 0) and view (0, 0, 1), h becomes
    // (1, 0, 0) and v (0, -1, 0), so v runs downwards and h - v is the upper right corner.
    const vector3d view = normalised(camera->getAbsolutePosition() - camera->getTarget());
    vector3d h = up.crossProduct(view);
    // Looking along the up vector: any axis across it will do.
    if (h.getLength() == 0) h = vector3d(up.Y, up.X, up.Z);
    h = normalised(h) * (Size.Width * 0.5f);
    // h lies across the view, so this product is at right angles to both; it is normalised again
    // because h already carries half the width.
    const vector3d v = normalised(h.crossProduct(view)) * (Size.Height * 0.5f);

    const vector3d offsets[4] = {h + v, h - v, -h + v, -h - v};
    const quaternion& spin = getRotation();
    for (int i = 0; i < 4; ++i) {
        Vertices[i].Normal = -view;
        Vertices[i].Position = centre + rotated(spin, offsets[i]);
    }
    // With data 0 the vertices are brought up to date but not drawn.
    if (data == 0 || !Streams) return;
    drawQuad(driver, Material.get(), Streams.get());
}

// The constructor gives the copy its own vertices and streams, so the two nodes do not write into
// one array.
RefPtr<ISceneNode> CBillboardSceneNode::clone() {
    color top, bottom;
    getColor(top, bottom);
    // The colours go with the copy (a copy in white lost them).
    RefPtr<CBillboardSceneNode> copy(new (0, 0, kSourceTag, __LINE__)
                                         CBillboardSceneNode(Driver, getID(), getPosition(), Size, top, bottom));
    copy->cloneMembers(this);
    copy->setMaterial(Material.get());
    return copy;
}

void CBillboardSceneNode::serializeAttributes(CAttributes* out, const SAttributeOptions* options) const {
    ISceneNode::serializeAttributes(out, options);
    if (!out) return;
    out->addFloat("Width", Size.Width);
    out->addFloat("Height", Size.Height);
    out->addColor("Shade_Top", Vertices[1].Colour);
    out->addColor("Shade_Down", Vertices[0].Colour);
}

void CBillboardSceneNode::deserializeAttributes(CAttributes* in, const SAttributeOptions* options) {
    ISceneNode::deserializeAttributes(in, options);
    if (!in) return;
    const dimension2df size(in->getFloat("Width"), in->getFloat("Height"));
    setColor(in->getColor("Shade_Top"), in->getColor("Shade_Down"));
    setSize(size);
}

} // namespace quarra
