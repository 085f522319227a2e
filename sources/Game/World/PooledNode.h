#pragma once
// The handle of an effect node taken from the shared scene-node pool (muzzle flashes, smoke,
// glows): the node being shown, or, once it is no longer shown, the node held until
// LevelObject::ReleaseEffectNodes gives it back to its pool slot. Subclasses embed handles and
// register them in their object's effectNodes.
#include "quarra/core/IRefCounted.h"
#include "quarra/gui/ITimelineController.h"
#include "quarra/scene/ISceneNode.h"

#include <cstdint>

namespace quarra {
class IClipTimelineController;
}

struct PooledNode {
    PooledNode() = default;
    PooledNode(const PooledNode&) = delete;
    PooledNode& operator=(const PooledNode&) = delete;
    // Drops the handle's references; the pool is not told (ReleaseEffectNodes is).
    ~PooledNode();

    // Takes a node of the slot (no owner) and shows it.
    void Acquire(int32_t slot);
    // Hides the node and holds it until it goes back to the pool.
    void Release();
    // Sets "Object_Alpha" on the node's first material when it has it; alpha 0 hides and holds
    // the node.
    void SetAlpha(float alpha);
    // Shows the node and plays the first animator's clip from its start, looping or not. Mode 1:
    // at half speed, and an end rewinds to the start; otherwise at full speed, and an end stays
    // at the end. An end also hides and holds the node when autoHide is set.
    void PlayAnimation(bool loop, int32_t mode);
    // The first animator's clip stops looping.
    void StopLoop();

    quarra::RefPtr<quarra::ISceneNode> node;
    quarra::RefPtr<quarra::ISceneNode> heldNode;
    int32_t poolSlot = -1;
    bool autoHide = false;

private:
    void Hold();
    static void OnClipEndRewind(quarra::IClipTimelineController* controller, void* handle);
    static void OnClipEndStay(quarra::IClipTimelineController* controller, void* handle);
};

// The first animator's clip controller of a node, or null.
quarra::IClipTimelineController* FirstClipController(quarra::ISceneNode* node);

// Plays the first animator's clip of a node from its start, looping or not, at the given speed,
// with the given end callback (null for none). Returns the clip, or null when the node has none.
quarra::IClipTimelineController* RestartFirstClip(quarra::ISceneNode* node, bool loop, float speed,
                                                  quarra::IClipTimelineController::EndCallbackFunction onEnd,
                                                  void* userData);

// One-shot effects kept by their owner and reused (impact flashes, explosions): shows the node at
// a place (and turn, when given), refreshes its transform so that it draws there this frame, and
// plays its first clip once; the clip's end hides the node again.
void PlayEffectOnce(quarra::ISceneNode* node, const quarra::vector3d& position,
                    const quarra::quaternion* rotation = nullptr);
// Takes such a node out of the scene. Its clip's end callback is cleared first: the clip may
// outlive the owner's hold on the node.
void RemoveEffect(quarra::ISceneNode* node);
