/*
 * Keeps a camera's lens values and derives the matrices and frustum of a frame from them. Lens
 * setters store a value and mark the projection dirty; it is rebuilt on the next
 * getProjectionMatrix or updateMatrices. Registration recomputes the view, its inverse, the
 * combined matrix and the frustum planes, and the active camera also enters the camera pass, where
 * render hands projection and view to the driver. render uses the stored view as it is, so
 * registration has to come first in each frame.
 */
#include "quarra/scene/CCameraSceneNode.h"

#include "quarra/debugger/CDebugger.h"
#include "quarra/io/CAttributes.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ISceneNodeAnimator.h"
#include "quarra/video/IRenderTarget.h"
#include "quarra/video/IVideoDriver.h"

#include <cmath>

namespace quarra {

namespace {

constexpr float kDefaultAspectRatio = 1.3333334f;

} // namespace

CCameraSceneNode::CCameraSceneNode(int32_t id, const vector3d& position, const vector3d& target, bool infiniteFar)
    : ICameraSceneNode(id, position, vector3d(0, 0, 0), vector3d(1, 1, 1)), Target(target), InfiniteFar(infiniteFar) {
}

// --- lens -----------------------------------------------------------------------------------------

void CCameraSceneNode::setNearValue(float value) {
    NearValue = value;
    CameraFlags |= kProjectionDirty;
}

void CCameraSceneNode::setFarValue(float value) {
    FarValue = value;
    CameraFlags |= kProjectionDirty;
}

void CCameraSceneNode::setAspectRatio(float value) {
    AspectRatio = value;
    CameraFlags |= kProjectionDirty;
}

void CCameraSceneNode::setFOV(float radians) {
    FieldOfView = radians;
    CameraFlags |= kProjectionDirty;
}

void CCameraSceneNode::setInfiniteFar(bool infinite) {
    InfiniteFar = infinite;
    CameraFlags |= kProjectionDirty;
}

void CCameraSceneNode::setOrthoHalfHeight(float value) {
    OrthoHalfHeight = value;
    CameraFlags |= kProjectionDirty;
}

// The given matrix lasts until something marks the projection dirty again: a lens setter, a change
// of scene manager or deserializeAttributes. After that a matrix computed from the lens values
// replaces it.
void CCameraSceneNode::setProjectionMatrix(const matrix4& projection, bool orthogonal) {
    IsOrthogonal = orthogonal;
    Frustum.transforms[ViewFrustum::VF_PROJECTION] = projection;
    CameraFlags &= uint16_t(~kProjectionDirty);
}

const matrix4& CCameraSceneNode::getProjectionMatrix() {
    if (CameraFlags & kProjectionDirty) recalculateProjectionMatrix();
    return Frustum.transforms[ViewFrustum::VF_PROJECTION];
}

void CCameraSceneNode::recalculateProjectionMatrix() {
    matrix4& m = Frustum.transforms[ViewFrustum::VF_PROJECTION];
    float* e = m.pointer();  // clears the identity flag
    for (int i = 0; i < 16; ++i) e[i] = 0;
    const float n = NearValue, f = FarValue, a = AspectRatio;
    if (isOrthogonal()) {
        const float h = OrthoHalfHeight;
        // Half height 10 and aspect 2 give 0.05 and 0.1, so x = 20 and y = 10 land on 1. Near and
        // far must differ, as both depth terms divide by their gap.
        e[0] = 2.0f / (2.0f * h * a);
        e[5] = 2.0f / (2.0f * h);
        e[10] = 2.0f / (n - f);
        e[14] = (n + f) / (n - f);
        e[15] = 1;
    } else {
        // The angle spans the height: 90 degrees gives y = 1, and aspect 2 then gives x = 0.5.
        const double y = 1.0 / std::tan(double(FieldOfView) / 2.0);
        const double x = y / double(a);
        e[0] = float(x);
        e[5] = float(y);
        e[11] = -1;
        if (InfiniteFar) {
            // The limit of the finite formulas as far grows without bound; depth still starts at
            // -1 on the near plane and approaches 1.
            e[10] = -1;
            e[14] = -2.0f * n;
        } else {
            // Near 1 and far 3 give -2 and -3: a point at z = -1 gets depth (2 - 3) / 1 = -1, one
            // at z = -3 gets (6 - 3) / 3 = 1.
            e[10] = -(n + f) / (f - n);
            e[14] = -2.0f * n * f / (f - n);
        }
    }
    CameraFlags &= uint16_t(~kProjectionDirty);
}

// --- the matrices of a frame -----------------------------------------------------------------------

void CCameraSceneNode::updateMatrices() {
    // The projection comes first because the combined matrix and the frustum planes are built from
    // it.
    if (CameraFlags & kProjectionDirty) recalculateProjectionMatrix();
    const vector3d p = getAbsolutePosition();
    vector3d d = Target - p;
    d.normalize();
    vector3d u = UpVector;
    u.normalize();
    // A view direction along the up vector leaves no basis: tilt the up vector.
    const float dot = std::fabs(d.dotProduct(u));
    if (dot + 1e-6f >= 1.0f && dot - 1e-6f <= 1.0f) u.X += 0.5f;

    vector3d z = p - Target;
    z.normalize();
    vector3d x = u.crossProduct(z);
    x.normalize();
    const vector3d y = z.crossProduct(x);
    matrix4& view = Frustum.transforms[ViewFrustum::VF_VIEW];
    float* v = view.pointer();  // clears the identity flag
    v[0] = x.X;
    v[4] = x.Y;
    v[8] = x.Z;
    v[1] = y.X;
    v[5] = y.Y;
    v[9] = y.Z;
    v[2] = z.X;
    v[6] = z.Y;
    v[10] = z.Z;
    v[3] = v[7] = v[11] = 0;
    // Moves the camera to the origin. From (0, 0, 5) looking at (0, 0, 0), z is (0, 0, 1) and the
    // last of these terms is -5, so the target lies 5 units ahead, on the negative z axis.
    v[12] = -x.dotProduct(p);
    v[13] = -y.dotProduct(p);
    v[14] = -z.dotProduct(p);
    v[15] = 1;

    Frustum.transforms[ViewFrustum::VF_VIEW_PROJECTION].setByProduct(Frustum.transforms[ViewFrustum::VF_PROJECTION],
                                                                      view);
    matrix4& world = Frustum.transforms[ViewFrustum::VF_INVERSE_VIEW];
    world = view;
    // getInverse leaves `world` as the view when there is no inverse.
    if (!world.getDefinitelyIdentityMatrix()) view.getInverse(world);
    Frustum.cameraPosition = p;
    Frustum.setFrom(Frustum.transforms[ViewFrustum::VF_VIEW_PROJECTION]);
    MatricesValid = true;
}

int32_t CCameraSceneNode::onRegisterSceneNode(intptr_t context) {
    // Done for an inactive camera too, so that its frustum and matrices are current for whoever
    // asks it.
    updateMatrices();
    if (SceneManager && SceneManager->getActiveCamera() == this)
        SceneManager->getRegistrationTarget()->registerNodeForRendering(this, context, nullptr, 0, ESNRP_CAMERA,
                                                                        nullptr, kNodeRenderingLayer);
    return 1;
}

void CCameraSceneNode::render(uint32_t) {
    IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    if (!driver) return;
    driver->setTransform(ETS_PROJECTION, getProjectionMatrix());
    const matrix4& view = Frustum.transforms[ViewFrustum::VF_VIEW];
    const SDebugViewOverride& override = getDebugViewOverride();
    // The override multiplies from the left and so acts after the view; the stored view and the
    // frustum stay as they were.
    if (override.enabled)
        driver->setTransform(ETS_VIEW, override.matrix * view);
    else
        driver->setTransform(ETS_VIEW, view);
}

// --- the scene --------------------------------------------------------------------------------------

void CCameraSceneNode::remove() {
    // Gives up the active role first, so the manager does not keep a removed camera as its active
    // one.
    if (SceneManager && SceneManager->getActiveCamera() == this) SceneManager->setActiveCamera(nullptr);
    ISceneNode::remove();
}

float CCameraSceneNode::currentTargetAspectRatio() const {
    IVideoDriver* driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
    const IRenderTarget* target = driver ? driver->getCurrentRenderTarget() : nullptr;
    if (!target) return kDefaultAspectRatio;
    // A target without height has no ratio.
    if (target->getHeight() == 0) return kDefaultAspectRatio;
    // Converted before dividing: 1920 by 1080 gives 1.78, where integer division would give 1.
    return float(target->getWidth()) / float(target->getHeight());
}

void CCameraSceneNode::onSceneManagerChanged() {
    AspectRatio = currentTargetAspectRatio();
    CameraFlags |= kProjectionDirty;
}

bool CCameraSceneNode::OnEvent(kzf::Event& event) {
    if (!InputReceiverEnabled) return false;
    // The first animator that takes the event ends the search, so the order of the list decides
    // who sees it.
    for (ISceneNodeAnimator* animator : getAnimators())
        if (animator->acceptsEvents() == 1 && animator->OnEvent(event)) return true;
    return false;
}

// --- attributes -------------------------------------------------------------------------------------

void CCameraSceneNode::serializeAttributes(CAttributes* out, const SAttributeOptions* options) const {
    ISceneNode::serializeAttributes(out, options);
    if (!out) return;
    out->addVector3d("Target", Target);
    out->addVector3d("UpVector", UpVector);
    out->addFloat("Fovy", FieldOfView);
    out->addFloat("Aspect", AspectRatio);
    out->addFloat("ZNear", NearValue);
    out->addFloat("ZFar", FarValue);
}

void CCameraSceneNode::deserializeAttributes(CAttributes* in, const SAttributeOptions* options) {
    ISceneNode::deserializeAttributes(in, options);
    if (!in) return;
    // An absent entry keeps its value: a lens value read as 0 would make the projection
    // infinite or NaN.
    if (in->existsAttribute("Target")) Target = in->getVector3d("Target");
    if (in->existsAttribute("UpVector")) UpVector = in->getVector3d("UpVector");
    if (in->existsAttribute("Fovy")) FieldOfView = in->getFloat("Fovy");
    if (in->existsAttribute("ZNear")) NearValue = in->getFloat("ZNear");
    if (in->existsAttribute("ZFar")) FarValue = in->getFloat("ZFar");
    // The saved Aspect is not read: the ratio follows the render target in use now, or 4:3 without
    // one.
    AspectRatio = currentTargetAspectRatio();
    CameraFlags |= kProjectionDirty;
}

} // namespace quarra
