#pragma once
// The base of every animator that plays a scene file's keyed animations onto a scene (the
// animator set, the blenders, the snapshot and the game's own animators). It holds what they
// share: the timeline controller (in the interface part), the animation tree cookie made when
// the animator is attached to a node, the animation events dispatcher and its callback, and
// the per-frame entry that hands the evaluation to the derived class. Times are milliseconds.
// Animators run on the thread that animates the scene and take no locks.
#include "quarra/collada/CAnimationEventsDispatcher.h"
#include "quarra/collada/CAnimationSet.h"
#include "quarra/collada/CColladaAnimationTreeCookie.h"
#include "quarra/scene/ISceneNodeAnimator.h"

#include <cstdint>

namespace quarra {

class IColladaSceneNodeAnimator : public ISceneNodeAnimator {
public:
    IColladaSceneNodeAnimator();
    // Releases the events dispatcher, then the cookie; the interface part then releases the
    // controller.
    ~IColladaSceneNodeAnimator() override;

    // apply(timeStep, cookie), inside the profiler event "[Quarra] IColladaSceneNodeAnimator :
    // animateNode" while a profiler is installed. The node is not passed on: the cookie knows it.
    void animateNode(ISceneNode* node, float timeStep) override;
    // Advances the controller by the step and hands the dispatcher, when there is one, the
    // span the time swept: a step that leaves the range reports (old time, range end), then
    // (range start, new time), whichever way the controller plays. Without a controller it
    // does nothing.
    void onPostAnimate(float timeStep) override;
    // Null: copying a node copies none of its scene file animators.
    RefPtr<ISceneNodeAnimator> createClone() override { return nullptr; }
    // Makes a new cookie for the node (replacing the one of an earlier attachment) and binds it.
    void onAttach(ISceneNode* node) override;
    // Unbinds the cookie; it stays until the next attachment or the animator's end.
    void onDetach(ISceneNode* node) override;
    float getDuration() const override { return Duration; }

    // The set of tracks the animator plays.
    virtual const RefPtr<CAnimationSet>& getAnimationSet() const = 0;
    // Called by onAttach once the cookie is made, and by onDetach; nothing here.
    virtual void bind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie);
    virtual void unbind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie);
    // The per-frame evaluation, called by animateNode.
    virtual void apply(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie) = 0;
    // Advances by the step and writes every computed track value into one slot of a caller's
    // blend buffer of slotCount slots.
    virtual void computeIntoBlendSlot(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie,
                                      uint8_t* buffer, int32_t slot, int32_t slotCount) = 0;
    // Blend slots the animator's tree needs below it: 0 for a leaf.
    virtual int32_t getBlendDepth() const { return 0; }
    // Advances by the step, evaluates every track and applies the values to the cookie's targets.
    virtual void computeAndApply(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie) = 0;
    virtual int32_t getTrackCount() const = 0;
    virtual const char* getTrackTargetName(int32_t index) const = 0;
    virtual int32_t getTrackChannelType(int32_t index) const = 0;
    // One track's value at a time, written to out.
    virtual void getTrackValue(int32_t index, float time, void* out) = 0;

    // Sets the callback for crossed animation events and its user data; a dispatcher that
    // already exists takes the new pair too.
    void setEventsCallback(AnimationEventsCallback callback, void* userData);
    AnimationEventsCallback getEventsCallback() const { return EventsCallback; }
    void* getEventsCallbackUserData() const { return EventsCallbackUserData; }
    // The default callback: a warning line, then the event's name, each at level 1.
    static void printUnhandledAnimationEvent(const SAnimationEvent* event, void* userData);

    const RefPtr<CColladaAnimationTreeCookie>& getCookie() const { return Cookie; }
    const RefPtr<CAnimationEventsDispatcher>& getEventsDispatcher() const { return EventsDispatcher; }
    // 1: the key at or before the time, 3: the nearer key when within a quarter of either,
    // otherwise interpolated.
    int32_t getKeyInterpolationMode() const { return KeyInterpolationMode; }
    void setKeyInterpolationMode(int32_t mode) { KeyInterpolationMode = mode; }

protected:
    // For a derived animator selecting an animation: a dispatcher over the events table, with a
    // copy of the current callback; none for a null table.
    void makeEventsDispatcher(const SColladaEvents* events);
    void dropEventsDispatcher() { EventsDispatcher = nullptr; }

    RefPtr<CColladaAnimationTreeCookie> Cookie;
    int32_t KeyInterpolationMode = 0;
    // End minus start of the animation being played; set by the derived animators.
    float Duration = 0.0f;
    RefPtr<CAnimationEventsDispatcher> EventsDispatcher;
    AnimationEventsCallback EventsCallback = &IColladaSceneNodeAnimator::printUnhandledAnimationEvent;
    void* EventsCallbackUserData = nullptr;
};

} // namespace quarra
