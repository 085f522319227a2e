#pragma once
// A character's blend tree over its model, of engine animators:
//
//   root (blender)                 [upper/lower node, pose track]   cross-fade from a frozen pose
//     upper/lower node (masked)    [upper group, lower group]       the mask picks the bones
//       upper group (blender)      [directional group, track 1]
//         directional (blender)    [track 2, track 3]               the octant's pair of clips
//       lower group (blender)      [track 0, track 4]               whole body and its variant
//     pose track (snapshot)
//
// Tracks: 0 the whole-body clip, 1 the upper-body clip, 2 and 3 the directional pair, 4 the
// lean or turn variant of track 0. Every weight goes through the engine blenders' counting
// setter, so inputs of weight 0 are skipped.
//
// Masks: the masked node holds bone masks by number (1, 2, 4, 8, 16, 32); the tree makes mask
// 2 itself (the ten upper-body bones: head, neck, clavicles, upper arms, forearms, hands) and
// the character pool may set the others. A drive's mask mode n selects mask n; mode 0 selects
// none, so the lower group drives every bone; a mode that names no mask keeps mask 2. A mask
// with no bones listed sends every bone to the lower group as well. The mask parameter is kept
// with the mode (the engine's masked node has no use for it).
//
// Masks 1, 2, 4 and 8 index the tracks of the animation library, not the model, so every tree
// over one library shares them: they live in the process-wide track-weight table (category =
// the library slot, part bit = the mask), built by the first tree that asks and kept by the
// rest. Masks 16 and 32 have no part slot of their own there (the table would put them on mask
// 1's slot, and mask 16 lists bones mask 1 does not): each tree builds those itself.
#include "Game/Varkon/AnimationChannel.h"

#include "quarra/collada/CColladaAnimationFilter.h"
#include "quarra/collada/CColladaAnimationTrackWeights.h"
#include "quarra/collada/CColladaSceneNodeAnimatorBlender.h"
#include "quarra/collada/CColladaSceneNodeAnimatorSet.h"
#include "quarra/collada/CColladaSceneNodeAnimatorSnapshot.h"
#include "quarra/collada/CColladaSceneNodeAnimatorWeightedBlender.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/ISceneNode.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class SceneAnimationSet;

class AnimatorTree {
public:
    static constexpr int kTrackCount = 5;
    // Nodes of setNodeWeight.
    enum Node { kUpperGroup = 1, kDirectional = 2, kLowerGroup = 3, kRoot = 4 };
    static constexpr int kMaskCount = 6; // masks 1, 2, 4, 8, 16, 32
    static constexpr int kUpperMask = 2;
    static const char* const kUpperBodyBones[10];

    AnimatorTree() = default;
    // Takes the tree off its model.
    ~AnimatorTree();
    AnimatorTree(const AnimatorTree&) = delete;
    AnimatorTree& operator=(const AnimatorTree&) = delete;

    // Builds the tree over the model from the set's clips and attaches it (once: false when
    // already built, or without a model or a ready set).
    bool build(quarra::ISceneNode* model, const SceneAnimationSet& set);
    bool isBuilt() const { return root_ != nullptr; }
    // Takes the tree off its model and lets it go.
    void destroy();
    // Back to the state after build: weights as built, no cross-fade, mask 2.
    void reset();

    // Null for a number outside 0 .. 4 or before the build.
    quarra::CColladaSceneNodeAnimatorSet* getTrack(int track) const;
    // A clip the library does not hold leaves the track as it is (logged once per clip and tree).
    void setTrackClip(int track, int32_t clip);
    void setTrackLoop(int track, bool loop);
    void setTrackSpeed(int track, float speed);
    float getTrackTime(int track) const;
    void setTrackTime(int track, float time);
    float getTrackStart(int track) const;
    float getTrackEnd(int track) const;
    float getTrackLength(int track) const;
    int32_t getTrackClip(int track) const;
    // time = int(fraction x length) + start.
    void setTrackFraction(int track, float fraction);
    // The target continues at the source's position relative to the source's start.
    void syncTrack(int source, int target);

    void setNodeWeight(int node, int input, float weight);
    float getNodeWeight(int node, int input) const;
    // 0: lower group's first; 1: upper group's second; 2, 3: the directional pair; 4: lower
    // group's second; 0 for others.
    float getWeight(int selector) const;
    // The blender of a node (kUpperGroup .. kRoot), 5 for the masked node; null otherwise.
    quarra::CColladaSceneNodeAnimatorBlender* getBlender(int node) const;
    quarra::CColladaSceneNodeAnimatorWeightedBlender* getMaskedNode() const { return upperLower_.get(); }
    quarra::CColladaSceneNodeAnimatorSnapshot* getPoseTrack() const { return pose_.get(); }
    quarra::CColladaSceneNodeAnimatorBlender* getRoot() const { return root_.get(); }

    // Starts the channels' clips on the tracks, sets the mask and the weights, and starts the
    // cross-fade from the current pose when the whole-body channel has one.
    void drive(int32_t maskParameter, int32_t mode, AnimationChannel& whole, AnimationChannel* upper);
    // Steps the cross-fade; true while one was running at entry.
    bool updateTransition(int32_t elapsedMs);
    int32_t getTransitionRemaining() const { return remaining_; }
    int32_t getTransitionTotal() const { return total_; }

    // The blends set their tracks' clips only when they change.
    void setDirectionalBlend(int32_t baseClip, float x, float y);
    void setTurnBlend(int32_t baseClip, float turn);
    void setLeanBlend(int32_t centre, int32_t left, int32_t right, int32_t back, int32_t forward, float steer,
                      float lean);

    // Evaluates the tree by the step (ms) onto the model.
    void apply(float ms);
    // Evaluates the tree with no time step onto the one bone: the tracks of other nodes are
    // neither computed nor written. The root's re-sample during a cross-fade needs the root
    // alone, and the whole tree runs again in the same frame.
    void applyBone(quarra::ISceneNode* bone);

    // Mask n (1, 2, 4, ... 32) from the named bones; ignored for other numbers or before the
    // build. A shared mask (1 to 8) that another tree over the same library built first stays
    // as that tree built it.
    void setBoneMask(int32_t mask, const char* const* bones, size_t count);
    quarra::CColladaAnimationTrackWeights* getBoneMask(int32_t mask) const;
    int32_t getMaskMode() const { return maskMode_; }
    int32_t getMaskParameter() const { return maskParameter_; }

    quarra::ISceneNode* getModel() const { return model_.get(); }

private:
    void selectMask(int32_t mode);
    // The blends ask for their clips every frame: a track already playing the clip keeps its
    // time.
    void changeTrackClip(int track, int32_t clip);

    quarra::RefPtr<quarra::ISceneNode> model_;
    quarra::RefPtr<quarra::CColladaSceneNodeAnimatorBlender> root_, upperGroup_, lowerGroup_, directional_;
    quarra::RefPtr<quarra::CColladaSceneNodeAnimatorWeightedBlender> upperLower_;
    quarra::RefPtr<quarra::CColladaSceneNodeAnimatorSnapshot> pose_;
    quarra::RefPtr<quarra::CColladaSceneNodeAnimatorSet> tracks_[kTrackCount];
    quarra::RefPtr<quarra::CColladaAnimationTrackWeights> masks_[kMaskCount];
    int32_t remaining_ = 0, total_ = 0;
    int32_t maskMode_ = kUpperMask, maskParameter_ = 0;
    // The library slot: the category of the shared masks (-1: none shared).
    int32_t category_ = -1;
    std::vector<int32_t> reportedClips_;
    // The tracks driving boneFilterNode_, of the root's cookie (made again for another cookie).
    quarra::RefPtr<quarra::CColladaAnimationFilter> boneFilter_;
    quarra::ISceneNode* boneFilterNode_ = nullptr;
};
