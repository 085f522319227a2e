#pragma once
// The animator every character embeds: its private animation set, the whole-body and upper-body
// playback channels and their queued requests, the skeleton binding (root bone and blend tree)
// and the root-motion state. Character code asks for a logical animation; the animator turns
// the request into clips and weights on the blend tree, advances the tree once a frame, turns
// the root bone's motion into a velocity, plays the clips' sounds, and calls each channel's end
// handler when its clip ends. Game thread.
#include "Game/Varkon/AnimationChannel.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/AnimatorBlend.h"

#include "quarra/core/Quaternion.h"
#include "quarra/core/Vector.h"
#include "quarra/scene/IMesh.h"

#include <cstdint>

namespace quarra {
class ISceneNode;
}
class AnimatorTree;
class SceneAnimationSet;

// The vertical follow of an owner (it keeps the model's height on something that moves): the
// tween that eases to the target, and the offset the root's vertical motion accumulates in.
struct VerticalFollow {
    bool started = false;
    float target = 0.0f;
    Tween tween;
    float offset = 0.0f;
    float base = 0.0f;
};

// What the animator needs of the character that owns it.
class AnimatorOwner {
public:
    virtual ~AnimatorOwner() = default;
    // The crowd budget animates some characters only every few frames.
    virtual bool animateThisFrame() const = 0;
    virtual bool inCoverStance() const = 0;
    // Null while the vertical follow is off.
    virtual VerticalFollow* verticalFollow() = 0;
    virtual bool holdsPosition() const = 0;
    virtual quarra::quaternion rotation() const = 0;
    // Physics attributes: whether there are any, the horizontal velocity (world units per second
    // divided by 100) and the moving mark.
    virtual bool hasPhysics() const = 0;
    virtual quarra::vector2d velocity() const = 0;
    virtual void setVelocity(const quarra::vector2d& velocity) = 0;
    virtual void markMoving() = 0;
    // The whole-body animation changed (the owner re-plays its upper-body idle).
    virtual void onWholeBodyAnimationChanged() = 0;
    // A cross-fade ended (the owner re-checks its aiming state).
    virtual void onTransitionEnded() = 0;
    virtual int32_t maskParameter() const = 0;
    // Places the owner at the position its skeleton holder stores (mode 8's end).
    virtual void placeAtSkeletonHolder() = 0;
    virtual bool isDriving() const = 0;
    // The owner as the animation manager reads it (blend modes).
    virtual const AnimationOwner& animationOwner() const = 0;
    // Every frame's animate, whether or not the crowd budget animates this one (the character
    // keeps its fire button held through its shooting animations).
    virtual void onAnimatorFrame() {}
};

// The skeleton a character's animation is bound to. Plain pointers: the character's model
// holds the nodes, the pool instance the set and the tree.
struct SkeletonBinding {
    virtual ~SkeletonBinding() = default;
    quarra::ISceneNode* rootBone = nullptr;   // "Bip01-node"
    quarra::ISceneNode* model = nullptr;      // the model node holder
    quarra::ISceneNode* shadow = nullptr;     // "shadow-node"
    quarra::ISceneNode* head = nullptr;       // "Bip01_Head-node"
    quarra::ISceneNode* spine = nullptr;      // "Bip01_Spine-node"
    quarra::ISceneNode* spine1 = nullptr;     // "Bip01_Spine1-node"
    SceneAnimationSet* set = nullptr;
    AnimatorTree* tree = nullptr;
    // 0 male, 1 female, 2 the alligator.
    int32_t library = 0;
    // The first mesh node of the model and a reference on its mesh, which the model's own
    // references may not outlive.
    quarra::ISceneNode* skin = nullptr;
    quarra::RefPtr<quarra::IMesh> skinMesh;

    // The named nodes looked up under the model; the set and tree as given.
    void bind(quarra::ISceneNode* modelNode, SceneAnimationSet* animationSet, AnimatorTree* animatorTree,
              int32_t libraryIndex);
};

class CharacterAnimator {
public:
    static constexpr int32_t kDefaultBlend = AnimationChannel::kDefaultBlendTime;

    explicit CharacterAnimator(AnimatorOwner* owner);

    void setBinding(const SkeletonBinding& binding) { m_binding = binding; }
    const SkeletonBinding& getBinding() const { return m_binding; }
    bool isBound() const { return m_binding.set != nullptr && m_binding.tree != nullptr; }

    bool isPlaying(int32_t logical) const;
    bool isPlayingOn(int32_t logical, bool wholeBody) const;
    bool isPlayingUpper(int32_t logical) const;
    bool hasFinished(bool wholeBody) const { return (wholeBody ? m_channel[0] : m_channel[1]).finished != 0; }
    // Starts the request (see the channels' rules); false when nothing new starts.
    bool play(const AnimationChannel& request, int32_t blendTime);
    // The frame's update; true when the whole-body clip finished this frame and does not loop
    // (also true while the animator is not bound).
    bool animate(int32_t elapsedMs);
    int32_t getClip(int32_t logical) const;

    void setTrackSpeeds(float speed0, float speed4);
    void setLeanWeights(float a, float b);
    void setTrackPhases(float fraction0, float fraction4);
    void setTrackClips(int32_t clip0, int32_t clip4);

    // Fields, in the order the character's other parts read them.
    uint8_t m_enabled = 1;
    AnimationSet m_set;
    int32_t m_baseSet = 0;
    AnimatorOwner* m_owner = nullptr;
    SkeletonBinding m_binding;
    AnimationChannel m_request;
    AnimationChannel m_channel[2];
    AnimationChannel m_queued[2];
    int32_t m_advance = 0;
    uint8_t m_transitionStarted = 0;
    uint8_t m_resetBlendTime = 0;
    uint8_t m_inTransition = 0;
    uint8_t m_wasInTransition = 0;
    float m_speedFactor = 1.0f;
    float m_rootMotionScale = 1.0f;
    int32_t m_defaultBlend = kDefaultBlend;
    quarra::vector3d m_rootDelta;
    quarra::vector3d m_rootPrevious;
    float m_pendingTime = 0.0f;
    int32_t m_pendingMs = 0;
    uint8_t m_skipVelocityOnce = 0;
    // The aim pose replaces the aim node's animated rotation instead of turning it further.
    uint8_t m_aimPoseOverride = 0;

private:
    bool startUpper(const AnimationChannel& request, int32_t t);
    bool startWhole(const AnimationChannel& request, int32_t t);
    int32_t maskParameter() const;
    // A request for the clip the channel already plays changes its speed only: true then.
    bool keepsClip(AnimationChannel& channel, int track, const AnimationChannel& request);
    // The mask mode for the channels as they stand.
    int32_t blendMode() const;
    // Root motion: `a` measures the delta, `b` remembers the bone's position, `filter` picks
    // the axes taken out of the bone into the delta.
    void sampleRoot(bool a, bool b, int32_t filter, int32_t elapsedMs);
    void applyRoot(int32_t ms);

    // A frame of no time left its delta to the next frame.
    bool m_rootDeltaCarried = false;
};
