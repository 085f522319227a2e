/*
 * Ties a clip timeline to a scene node: attaching makes a cookie and hands it to bind(),
 * animateNode() passes that cookie to apply(), and onPostAnimate() moves the timeline controller
 * on. Where an events dispatcher has been made, the same step also fires events for the span of
 * time it covered. The callback pair is stored here and reaches the dispatcher whichever of the
 * two comes first.
 */
#include "quarra/collada/IColladaSceneNodeAnimator.h"

#include "quarra/core/Log.h"

#include "kzf/debugger/Profiler.h"
#include "kzf/memory/Memory.h"

namespace quarra {

namespace {
constexpr const char* kSourceTag = "collada/IColladaSceneNodeAnimator";
}

IColladaSceneNodeAnimator::IColladaSceneNodeAnimator() = default;

IColladaSceneNodeAnimator::~IColladaSceneNodeAnimator() {
    EventsDispatcher = nullptr;
    Cookie = nullptr;
}

void IColladaSceneNodeAnimator::animateNode(ISceneNode*, float timeStep) {
    kzf::ProfileScope scope("[Quarra] IColladaSceneNodeAnimator : animateNode");
    apply(timeStep, Cookie);
}

void IColladaSceneNodeAnimator::onPostAnimate(float timeStep) {
    IClipTimelineController* controller = getController().get();
    if (!controller) return;
    CAnimationEventsDispatcher* dispatcher = EventsDispatcher.get();
    if (!dispatcher) {
        controller->advance(timeStep);
        return;
    }
    // The start of the span has to be read before advance(), which changes Time.
    const float old = controller->Time;
    // A step that leaves the range fires in two spans, up to End and then on from Start. With a
    // range of 0 to 10, an old time of 9 and a new time of 2, the spans are 9 to 10 and 0 to 2.
    if (controller->leavesRange(timeStep)) {
        dispatcher->fireEvents(old, controller->End, controller->Start, controller->End);
        controller->advance(timeStep);
        dispatcher->fireEvents(controller->Start, controller->Time, controller->Start, controller->End);
    } else {
        controller->advance(timeStep);
        dispatcher->fireEvents(old, controller->Time, controller->Start, controller->End);
    }
}

void IColladaSceneNodeAnimator::onAttach(ISceneNode* node) {
    Cookie = RefPtr<CColladaAnimationTreeCookie>(new (0, 0, kSourceTag, __LINE__) CColladaAnimationTreeCookie(node, this));
    bind(node, Cookie);
}

void IColladaSceneNodeAnimator::onDetach(ISceneNode* node) {
    unbind(node, Cookie);
}

void IColladaSceneNodeAnimator::bind(ISceneNode*, const RefPtr<CColladaAnimationTreeCookie>&) {}

void IColladaSceneNodeAnimator::unbind(ISceneNode*, const RefPtr<CColladaAnimationTreeCookie>&) {}

void IColladaSceneNodeAnimator::setEventsCallback(AnimationEventsCallback callback, void* userData) {
    EventsCallback = callback;
    EventsCallbackUserData = userData;
    // A dispatcher made later takes the stored pair in makeEventsDispatcher(); one that already
    // exists has to be told here.
    if (EventsDispatcher) EventsDispatcher->setCallback(callback, userData);
}

void IColladaSceneNodeAnimator::printUnhandledAnimationEvent(const SAnimationEvent* event, void*) {
    printLog("Warning - Event not handled : See collada::CSceneNodeAnimator::setEventsCallback", ELL_INFORMATION);
    printLog(event && event->Name ? event->Name : "", ELL_INFORMATION);
}

void IColladaSceneNodeAnimator::makeEventsDispatcher(const SColladaEvents* events) {
    EventsDispatcher = events ? RefPtr<CAnimationEventsDispatcher>(new (0, 0, kSourceTag, __LINE__)
                                                                        CAnimationEventsDispatcher(events, EventsCallback,
                                                                                                   EventsCallbackUserData))
                              : nullptr;
}

} // namespace quarra
