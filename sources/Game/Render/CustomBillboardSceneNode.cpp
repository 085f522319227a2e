/*
 * Keeps each item node turned towards the active camera and, when it has an anchor, holds it there
 * and runs its play clock. onAnimate turns and places the node first, then passes the time step to
 * the base class, and counts the elapsed time last. CItemFactory makes these nodes the roots of
 * the scene files it loads.
 */
#include "Game/Render/CustomBillboardSceneNode.h"

#include "Game/Camera/CameraManager.h"

#include "quarra/scene/ICameraSceneNode.h"

#include <cmath>

using namespace quarra;

CustomBillboardSceneNode::CustomBillboardSceneNode() {
    setVisible(false);
}

CustomBillboardSceneNode::CustomBillboardSceneNode(const CColladaDatabase& database) : CRootSceneNode(database) {
    setVisible(false);
}

void CustomBillboardSceneNode::faceCamera(const vector3d& position, const vector3d& target) {
    // f points from the target back to the camera. For f = (1, 0) the yaw below is -90 degrees,
    // which turns local y (0, 1) onto (1, 0).
    vector3d f(position.X - target.X, position.Y - target.Y, 0.0f);
    if (f.getLength() == 0.0f) return;
    f.normalize();
    // The turn about the vertical axis whose basis is (r, f, up) with r = up x f: local y goes
    // to f, local x to r.
    const float yaw = std::atan2(-f.X, f.Y);
    quaternion q(0.0f, 0.0f, std::sin(yaw / 2.0f), std::cos(yaw / 2.0f));
    q.normalize();
    setRotation(q);
}

void CustomBillboardSceneNode::onAnimate(float timeMs) {
    if (const ICameraSceneNode* camera = CameraManager::GetInstance()->GetActiveCameraNode())
        faceCamera(camera->getAbsolutePosition(), camera->getTarget());
    if (!anchor) {
        CRootSceneNode::onAnimate(timeMs);
        return;
    }
    vector3d at = anchor->getAbsolutePosition();
    at.Z += float(heightOffset);
    setPosition(at);
    if (!animating) {
        // A step of zero still runs the base class's update, without advancing time.
        CRootSceneNode::onAnimate(0.0f);
        return;
    }
    CRootSceneNode::onAnimate(timeMs);
    elapsed = uint32_t(float(elapsed) + timeMs);
    if (elapsed > duration) {
        elapsed = 0;
        if (!looping) animating = 0;
    }
}

CItemFactory* CItemFactory::GetInstance() {
    static CItemFactory factory;
    return &factory;
}

RefPtr<CRootSceneNode> CItemFactory::createRootSceneNode(CColladaDatabase& db) {
    return RefPtr<CRootSceneNode>(new CustomBillboardSceneNode(db));
}
