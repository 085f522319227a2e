/*
 * Passes clip selection on to an optional clip timeline controller and gives attributes and events
 * do-nothing defaults. With no controller set, choosing a clip has no effect and both lookups by
 * name return -1. Construction and destruction are each reported to the object tracking.
 */
#include "quarra/scene/ISceneNodeAnimator.h"

#include "quarra/core/ObjectTracking.h"

namespace quarra {

ISceneNodeAnimator::ISceneNodeAnimator() {
    markObjectCreated(this);
}

ISceneNodeAnimator::~ISceneNodeAnimator() {
    // Lets go of the controller before the object is reported as destroyed.
    Controller = nullptr;
    markObjectDestroyed(this);
}

void ISceneNodeAnimator::serializeAttributes(CAttributes*, const SAttributeOptions*) const {}

void ISceneNodeAnimator::deserializeAttributes(CAttributes*, const SAttributeOptions*) {}

bool ISceneNodeAnimator::OnEvent(kzf::Event&) {
    return false;
}

void ISceneNodeAnimator::setClip(int32_t index) {
    if (Controller) Controller->setClip(index);
}

int32_t ISceneNodeAnimator::setClipByName(const char* name) {
    return Controller ? Controller->setClipByName(name) : -1;
}

int32_t ISceneNodeAnimator::getClipIndex(const char* name) {
    return Controller ? Controller->findClip(name) : -1;
}

void ISceneNodeAnimator::setController(IClipTimelineController* controller) {
    // RefPtr takes the new reference before dropping the old one.
    Controller = controller;
}

} // namespace quarra
