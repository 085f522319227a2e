#pragma once
// The base of everything attached to a scene node's animator list. A node drives its animators
// through this interface (animateNode while active, onPostAnimate, onAttach and onDetach, and
// createClone when the node is cloned); the camera hands events to animators that accept
// them. Every animator may hold a clip timeline controller, to which the clip operations are
// forwarded.
#include "quarra/core/IEventReceiver.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/gui/ITimelineController.h"

#include <cstdint>

namespace quarra {

class CAttributes;
class ISceneNode;
struct SAttributeOptions;

class ISceneNodeAnimator : public IEventReceiver, public virtual IRefCounted {
public:
    ISceneNodeAnimator();
    // Releases the controller. A node never calls onDetach from its own destructor, so an
    // animator may outlive the nodes it was attached to.
    ~ISceneNodeAnimator() override;

    virtual void serializeAttributes(CAttributes* attributes, const SAttributeOptions* options) const;
    virtual void deserializeAttributes(CAttributes* attributes, const SAttributeOptions* options);

    // Called by ISceneNode::onAnimate while the node is active, once per node and frame.
    virtual void animateNode(ISceneNode* node, float timeMs) = 0;
    virtual int32_t reservedAnimatorQueryA() const { return 0; }
    // The post-animation step (also: advancing the animator's time without a node).
    virtual void onPostAnimate(float timeMs) { (void)timeMs; }
    virtual int32_t reservedAnimatorQueryB() const { return 0; }
    // A copy for a cloned node; null when the animator cannot be copied.
    virtual RefPtr<ISceneNodeAnimator> createClone() = 0;
    // Exactly 1 for animators that take the events a camera forwards.
    virtual int32_t acceptsEvents() const { return 0; }
    // Not consumed.
    bool OnEvent(kzf::Event& event) override;
    // After the animator joined the node's list.
    virtual void onAttach(ISceneNode* node) { (void)node; }
    // Before the node's list lets go of the animator.
    virtual void onDetach(ISceneNode* node) { (void)node; }

    // Forwarded to the controller's operations of the same name (getClipIndex to findClip).
    // Without a controller they do nothing, and those answering an index answer -1.
    virtual void setClip(int32_t index);
    virtual int32_t setClipByName(const char* name);
    virtual int32_t getClipIndex(const char* name);

    // Takes the new controller before releasing the old one, so passing the current one keeps
    // it alive.
    virtual void setController(IClipTimelineController* controller);
    // The held reference itself; the caller may read or copy it.
    virtual RefPtr<IClipTimelineController>& getController() { return Controller; }
    // The length of the animation; 0 for animators without one.
    virtual float getDuration() const { return 0.0f; }
    virtual int32_t reservedAnimatorQueryF() const { return 0; }
    virtual int32_t reservedAnimatorQueryG() const { return 0; }

private:
    RefPtr<IClipTimelineController> Controller;
};

} // namespace quarra
