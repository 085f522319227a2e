/*
 * Ties a light to the scene graph: the light reads its placement through a matrix slot that points
 * at the node's absolute transformation, so moving the node moves the light. Box and culling mode
 * are derived from the light's type and radius, and the type they were derived for is remembered
 * so that a later change can be noticed. When rendered, the node draws nothing itself and hands
 * its light to the driver.
 */
#include "quarra/scene/CLightSceneNode.h"

#include "quarra/io/CAttributes.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICuller.h"
#include "quarra/video/IVideoDriver.h"

#include <limits>

namespace quarra {

namespace {
constexpr const char* kSourceTag = "scene/CLightSceneNode";
}

CLightSceneNode::CLightSceneNode() : CLightSceneNode(-1, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)) {}

CLightSceneNode::CLightSceneNode(int32_t id, const vector3d& position, const quaternion& rotation,
                                 const vector3d& scale)
    : ISceneNode(id, position, rotation, scale) {
    matrix4** slot = nullptr;
    CLight::allocate(Light, &slot);
    LightTransform = slot;
    if (Light) CachedLightType = Light->Type;
    bindTransformation();
    doLightRecalc();
}

// The slot points at a matrix inside this node, so a light that outlives the node must get one of
// its own before the reference goes.
CLightSceneNode::~CLightSceneNode() {
    // Others keep the light: it keeps where the node last put it.
    if (Light && Light->getReferenceCount() > 1 && Light->isTransformationBorrowed()) Light->ownTransformation();
    Light = nullptr;
}

void CLightSceneNode::bindTransformation() {
    if (!Light) return;
    // A matrix of the light's own goes back to the pool; the slot then points at this node.
    if (!Light->isTransformationBorrowed()) LightTransform = Light->borrowTransformation();
    if (LightTransform) *LightTransform = &AbsoluteTransformation;
}

// Types other than these three keep the box and culling mode they had. An unlimited radius turns
// culling off and leaves Box untouched.
void CLightSceneNode::doLightRecalc() {
    if (!Light) return;
    const int32_t type = Light->Type;
    if (type == ELT_DIRECTIONAL) {
        Box = box3d(vector3d(0, 0, 0), vector3d(0, 0, 0));
        setAutomaticCulling(0);
    } else if (type == ELT_POINT || type == ELT_SPOT) {
        const float r = Light->Radius;
        if (r != std::numeric_limits<float>::max()) {
            // The squared radius halved, not the radius.
            const float a = r * r * 0.5f;
            // A radius of 4 gives a = 8, so a box from -8 to 8 on each axis.
            Box = box3d(vector3d(-a, -a, -a), vector3d(a, a, a));
            setAutomaticCulling(1);
        } else {
            setAutomaticCulling(0);
        }
    }
    CachedLightType = type;
}

const box3d& CLightSceneNode::getBoundingBox() const {
    // doLightRecalc stores the new type, so the work is done once per change and not on each call.
    if (Light && Light->Type != CachedLightType) const_cast<CLightSceneNode*>(this)->doLightRecalc();
    return Box;
}

void CLightSceneNode::getCullingData(ICullingVisitor* visitor) {
    if (visitor) visitor->visit(this, 0);
}

int32_t CLightSceneNode::onRegisterSceneNode(intptr_t context) {
    if (ISceneNodeRegistrar* target = SceneManager ? SceneManager->getRegistrationTarget() : nullptr)
        target->registerNodeForRendering(this, context, nullptr, 0, ESNRP_LIGHT, nullptr, kNodeRenderingLayer);
    return 1;
}

void CLightSceneNode::render(uint32_t) {
    IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (driver && Light) driver->addDynamicLight(Light.get());
}

RefPtr<ISceneNode> CLightSceneNode::clone() {
    RefPtr<CLightSceneNode> copy(new (0, 0, kSourceTag, __LINE__) CLightSceneNode());
    if (Light) {
        matrix4** slot = nullptr;
        CLight::allocateCopy(copy->Light, *Light, &slot);
        // The constructor bound the slot of its own first light. The copied light has another
        // slot, which must be stored before bindTransformation writes through it.
        copy->LightTransform = slot;
        copy->bindTransformation();
    }
    copy->CachedLightType = CachedLightType;
    copy->Box = Box;
    copy->CullingMode = CullingMode;
    copy->cloneMembers(this);
    return copy;
}

void CLightSceneNode::serializeAttributes(CAttributes* out, const SAttributeOptions* options) const {
    ISceneNode::serializeAttributes(out, options);
    if (!out || !Light) return;
    out->beginGroup("Light");
    Light->serializeAttributes(out);
    out->endGroup();
}

// CachedLightType is left alone here, so a newly read type makes the next getBoundingBox rebuild
// the box.
void CLightSceneNode::deserializeAttributes(CAttributes* in, const SAttributeOptions* options) {
    ISceneNode::deserializeAttributes(in, options);
    if (!in || !Light) return;
    in->beginGroup("Light");
    Light->deserializeAttributes(in);
    in->endGroup();
}

} // namespace quarra
