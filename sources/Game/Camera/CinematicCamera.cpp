/*
 * Serves the view from a borrowed scene camera node: the target is read from the node on request,
 * while the position is stored by the update or by a read that refreshes the node first.
 */
#include "Game/Camera/CinematicCamera.h"

#include "Game/World/ObjectTypeRegistry.h"
#include "quarra/scene/ICameraSceneNode.h"

constinit const RttiRecord CinematicCamera::kTypeRecord = {kRttiMagic, &Transformation::kTypeRecord, "CinematicCamera"};

namespace {
const ObjectTypeAutoReg g_register(CinematicCamera::kTypeId, "CinematicCamera", CreateObjectOf<CinematicCamera>,
                                   CreateObjectFromStream<CinematicCamera>);
} // namespace

CinematicCamera::CinematicCamera(bool deleteOnUnload) : Camera(nullptr), Transformation(deleteOnUnload) {}

void CinematicCamera::SetNode(quarra::ICameraSceneNode* node) {
    node_ = node;
}

const quarra::vector3d& CinematicCamera::NodePosition() {
    if (node_) {
        node_->updateAbsoluteTransformation(0);
        position_ = node_->getAbsolutePosition();
    }
    return position_;
}

void CinematicCamera::GetTarget(quarra::vector3d& out) const {
    out = node_ ? node_->getTarget() : quarra::vector3d();
}

void CinematicCamera::Update(float) {
    if (!node_) return;
    position_ = node_->getAbsolutePosition();
    // The exact compare touches only a node still at 1; once it holds 20, later updates leave it
    // alone.
    if (node_->getNearValue() == kNearFromScene) node_->setNearValue(kNear);
}
