/*
 * Draws a quad that faces the camera, placed from the node's projected position and spun by the
 * distance between camera and node. Registration asks an optional callback first and otherwise
 * queues the node with the scene manager's registration target. Rendering rebuilds the four
 * corners in world space from the driver's current view and projection transforms, so both must be
 * set before render runs. The corners are written into Vertices, the array the quad streams were
 * made from in the constructor.
 */
#include "quarra/scene/CCoronaSceneNode.h"

#include "quarra/collada/SColladaCorona.h"
#include "quarra/io/CAttributes.h"
#include "quarra/scene/CRootSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/ICuller.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/SRenderState.h"

#include <cmath>
#include <cstring>

namespace quarra {

namespace {

constexpr float kPi = 3.14159265358979f;

// The first three components of m * (x, y, z, w).
vector3d apply(const matrix4& m, float x, float y, float z, float w) {
    // Elements 12 to 14 hold the translation, so w = 0 turns a direction and leaves the
    // translation out, while w = 1 transforms a point.
    return vector3d(m[0] * x + m[4] * y + m[8] * z + m[12] * w, m[1] * x + m[5] * y + m[9] * z + m[13] * w,
                    m[2] * x + m[6] * y + m[10] * z + m[14] * w);
}

// v turned by the unit quaternion (axis * sin(a / 2), cos(a / 2)).
vector3d turned(const vector3d& v, const vector3d& axisSin, float c) {
    // v + 2w (q x v) + 2 q x (q x v), with q the vector part.
    const vector3d t = axisSin.crossProduct(v) * 2.0f;
    // Holds only while the squared length of axisSin plus c * c is 1. Turning (1, 0, 0) by 90
    // degrees about Z, with axisSin (0, 0, 0.707) and c 0.707: t is (0, 1.414, 0), the middle term
    // adds (0, 1, 0), the last adds (-1, 0, 0), and the result is (0, 1, 0).
    return v + t * c + axisSin.crossProduct(t);
}

} // namespace

CCoronaSceneNode::CCoronaSceneNode(IVideoDriver* driver, const SColladaCorona* record, CRootSceneNode* root)
    : ISceneNode(-1, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)), Root(root) {
    if (record) {
        SpinFactor = record->SpinFactor;
        SpinOffset = record->SpinOffset;
        Width = record->Width;
        Height = record->Height;
    }
    std::memset(static_cast<void*>(Vertices), 0, sizeof Vertices);
    // The order must match corners[] in render: vertices 0 and 1 are on the +a side (U = 1),
    // vertices 0 and 2 on the -b side (V = 1).
    const float uv[4][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        Vertices[i].U = uv[i][0];
        Vertices[i].V = uv[i][1];
        Vertices[i].Colour = color(255, 255, 255, 255);
    }
    if (record && record->Name) setName(record->Name);
    Streams = makeQuadStreams(driver, Vertices);
}

CCoronaSceneNode::~CCoronaSceneNode() {
    Streams = nullptr;
    Material = nullptr;
}

void CCoronaSceneNode::setSize(float width, float height) {
    // A size of exactly 0 is replaced by 1, so setSize(0, 3) gives 1 by 3.
    Width = width == 0 ? 1.0f : width;
    Height = height == 0 ? 1.0f : height;
}

void CCoronaSceneNode::setMaterial(const SColladaMaterial* record, IVideoDriver* driver) {
    if (!Root) return;
    // A lookup that finds nothing keeps the material set before.
    if (RefPtr<CMaterial> material = Root->getMaterialForRecord(record, driver)) Material = material;
}

void CCoronaSceneNode::getCullingData(ICullingVisitor* visitor) {
    // The 0 comes back as the context of onRegisterSceneNode when the culler's visitor accepts the
    // node.
    if (visitor) visitor->visit(this, 0);
}

int32_t CCoronaSceneNode::onRegisterSceneNode(intptr_t context) {
    if (Callback) {
        const vector3d node = getAbsolutePosition();
        ICameraSceneNode* camera = SceneManager ? SceneManager->getActiveCamera() : nullptr;
        const vector3d eye = camera ? camera->getAbsolutePosition() : vector3d(0, 0, 0);
        const float positions[6] = {node.X, node.Y, node.Z, eye.X, eye.Y, eye.Z};
        // A nonzero answer means the node is not queued in this pass; the method returns 1 either
        // way.
        if (Callback(positions, CallbackUserData)) return 1;
    }
    if (ISceneNodeRegistrar* target = SceneManager ? SceneManager->getRegistrationTarget() : nullptr)
        target->registerNodeForRendering(this, context, Material.get(), 1, ESNRP_AUTOMATIC, nullptr,
                                         kNodeRenderingLayer);
    return 1;
}

void CCoronaSceneNode::render(uint32_t data) {
    ICameraSceneNode* camera = SceneManager ? SceneManager->getActiveCamera() : nullptr;
    IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (!camera || !driver) return;

    const matrix4& projection = driver->getTransform(ETS_PROJECTION);
    const matrix4& view = driver->getTransform(ETS_VIEW);
    matrix4 projectionInverse, viewInverse;
    projection.getInverse(projectionInverse);
    view.getInverse(viewInverse);
    const vector3d eye = camera->getAbsolutePosition();
    const vector3d node = getAbsolutePosition();

    // The node in clip space; on the camera's plane its screen place is undefined, and the
    // corona is left where it was and not drawn.
    const matrix4 clip = projection * view;
    const float cx = clip[0] * node.X + clip[4] * node.Y + clip[8] * node.Z + clip[12];
    const float cy = clip[1] * node.X + clip[5] * node.Y + clip[9] * node.Z + clip[13];
    const float cz = clip[2] * node.X + clip[6] * node.Y + clip[10] * node.Z + clip[14];
    if (cz == 0) return;

    vector3d back = eye - camera->getTarget();
    back.normalize();
    // x and y are the world-space steps for one unit of clip X and clip Y: a column of the inverse
    // projection carried through the inverse view with w = 0.
    const vector3d x = apply(viewInverse, projectionInverse[0], projectionInverse[1], projectionInverse[2], 0);
    const vector3d y = apply(viewInverse, projectionInverse[4], projectionInverse[5], projectionInverse[6], 0);
    const vector3d centre = apply(viewInverse, projectionInverse[12], projectionInverse[13], projectionInverse[14], 1) -
                            back + x * (2 * (cx / cz)) + y * (2 * (cy / cz));

    // With SpinFactor 1, SpinOffset 0 and a distance of 25 the angle is pi / 2, a quarter turn.
    // The half angle below is what the quaternion form in turned() needs.
    const float angle = SpinFactor * kPi * eye.getDistanceFrom(node) / 50.0f + SpinOffset;
    const vector3d axis = angle < 0 ? -back : back;
    const vector3d axisSin = axis * std::sin(angle / 2);
    const float cosine = std::cos(angle / 2);
    // Normalised copies give the quad its size from Width and Height alone; x and y keep their
    // lengths because the centre needs them.
    vector3d xUnit = x, yUnit = y;
    xUnit.normalize();
    yUnit.normalize();
    const vector3d a = turned(xUnit * (2 * Width), axisSin, cosine);
    const vector3d b = turned(yUnit * (2 * Height), axisSin, cosine);
    // a and b reach from the centre to the edges, so the quad is 4 * Width by 4 * Height. As a
    // strip the corners form the triangles 0-1-2 and 1-2-3.
    const vector3d corners[4] = {centre + a - b, centre + a + b, centre - a - b, centre - a + b};
    for (int i = 0; i < 4; ++i) {
        Vertices[i].Position = corners[i];
        Vertices[i].Normal = back;
    }
    // With data 0 the corners are still refreshed, but nothing is drawn.
    if (data == 0 || !Streams) return;

    // Over everything, then the depth test as it was.
    const ECompareFunc depth = driver->getDepthFunc();
    matrix4 identity;
    // The corners are already in world space, so a leftover world transform would move them a
    // second time.
    driver->setTransform(ETS_WORLD, identity);
    driver->setMaterial(Material.get(), Material ? Material->getTechnique() : 255, nullptr);
    driver->setDepthFunc(ECF_ALWAYS);
    SPrimitiveDescription strip;
    strip.IndexCount = 4;
    strip.FirstVertex = 0;
    strip.EndVertex = 4;
    strip.IndexType = 255;
    strip.PrimitiveType = EPT_TRIANGLE_STRIP;
    driver->drawPrimitives(Streams.get(), strip);
    driver->setDepthFunc(depth);
}

void CCoronaSceneNode::serializeAttributes(CAttributes* out, const SAttributeOptions*) const {
    if (!out) return;
    out->addFloat("Width", Width);
    out->addFloat("Height", Height);
    out->addColor("VColor", Vertices[0].Colour);
}

void CCoronaSceneNode::deserializeAttributes(CAttributes* in, const SAttributeOptions*) {
    if (!in) return;
    const float width = in->getFloat("Width"), height = in->getFloat("Height");
    Vertices[0].Colour = in->getColor("VColor");
    setSize(width, height);
}

} // namespace quarra
