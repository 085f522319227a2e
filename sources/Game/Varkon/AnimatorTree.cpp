/*
 * Builds a character's blender tree, attaches it to the model and translates channel states and
 * blend inputs into clips, weights and masks on it. drive() starts clips and captures the old
 * pose, updateTransition() then fades that pose out, and the blend setters overwrite group weights
 * that drive() has set, so they belong after it. Nothing reaches the model until apply() or
 * applyBone() evaluates the tree. Before build() and after destroy() the references are null, and
 * the methods check for that and do nothing or return a neutral value.
 */
#include "Game/Varkon/AnimatorTree.h"

#include "Game/Render/BoneMasks.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/AnimatorBlend.h"
#include "Game/Varkon/SceneAnimationSet.h"

#include "quarra/core/Log.h"
#include "quarra/scene/ISceneNode.h"

#include <cmath>
#include <algorithm>

const char* const AnimatorTree::kUpperBodyBones[10] = {
    "Bip01_Head-node",     "Bip01_L_Clavicle-node", "Bip01_L_Forearm-node", "Bip01_L_Hand-node",
    "Bip01_L_UpperArm-node", "Bip01_Neck-node",     "Bip01_R_Clavicle-node", "Bip01_R_Forearm-node",
    "Bip01_R_Hand-node",   "Bip01_R_UpperArm-node"};

namespace {

// Mask number (1, 2, 4, ... 32) to its slot; -1 for other numbers.
int maskSlot(int32_t mask) {
    for (int i = 0; i < AnimatorTree::kMaskCount; ++i)
        if (mask == (1 << i)) return i;
    return -1;
}

// The part bit of a mask kept in the shared table, or 0 for a mask each tree keeps itself.
int32_t sharedPart(int32_t mask) {
    // Callers pass a number that maskSlot has accepted, so the range test lets through just 1, 2,
    // 4 and 8.
    return mask >= 1 && mask <= 8 ? mask : 0;
}

} // namespace

AnimatorTree::~AnimatorTree() {
    destroy();
}

bool AnimatorTree::build(quarra::ISceneNode* model, const SceneAnimationSet& set) {
    if (root_ || !model || !set.isReady()) return false;
    for (auto& track : tracks_) {
        // A failure here leaves root_ null, so the tree still counts as not built and a later call
        // can start again, replacing the tracks already made.
        track = set.createClipTrack();
        if (!track) return false;
    }
    pose_ = set.createPoseTrack();
    root_ = new quarra::CColladaSceneNodeAnimatorBlender;
    upperLower_ = new quarra::CColladaSceneNodeAnimatorWeightedBlender;
    upperGroup_ = new quarra::CColladaSceneNodeAnimatorBlender;
    lowerGroup_ = new quarra::CColladaSceneNodeAnimatorBlender;
    directional_ = new quarra::CColladaSceneNodeAnimatorBlender;
    // The order of the addAnimator calls fixes the input numbers that all weights refer to: here
    // input 0 is track 2 and input 1 is track 3. Swapping two calls would swap their weights
    // everywhere.
    directional_->addAnimator(tracks_[2]);
    directional_->addAnimator(tracks_[3]);
    upperGroup_->addAnimator(directional_);
    upperGroup_->addAnimator(tracks_[1]);
    lowerGroup_->addAnimator(tracks_[0]);
    lowerGroup_->addAnimator(tracks_[4]);
    upperLower_->addAnimator(upperGroup_);
    upperLower_->addAnimator(lowerGroup_);
    root_->addAnimator(upperLower_);
    root_->addAnimator(pose_);
    model_ = model;
    category_ = set.getLibrarySlot();
    // Children are bound through the root: the root's attachment makes the one cookie they share.
    model->addAnimator(root_.get());
    // The mask has to exist before reset() selects it; otherwise selectMask would find an empty
    // slot and the node would get no mask.
    setBoneMask(kUpperMask, kUpperBodyBones, 10);
    reset();
    return true;
}

void AnimatorTree::destroy() {
    // Detached while root_ still holds the tree, before any reference is dropped. A second call,
    // or one on a tree that was not built, finds null here and only clears fields again.
    if (model_ && root_) model_->removeAnimator(root_.get());
    model_ = nullptr;
    root_ = upperGroup_ = lowerGroup_ = directional_ = nullptr;
    upperLower_ = nullptr;
    pose_ = nullptr;
    for (auto& track : tracks_) track = nullptr;
    for (auto& mask : masks_) mask = nullptr;
    boneFilter_ = nullptr;
    boneFilterNode_ = nullptr;
    remaining_ = total_ = 0;
    category_ = -1;
}

void AnimatorTree::reset() {
    if (!root_) return;
    setNodeWeight(kRoot, 0, 1.0f);
    setNodeWeight(kRoot, 1, 0.0f);
    // The masked node starts with its lower group alone, and that group with track 0 alone, so the
    // whole-body clip moves every bone until drive() starts an upper channel.
    upperLower_->setWeight(0, 0.0f);
    upperLower_->setWeight(1, 1.0f);
    setNodeWeight(kLowerGroup, 0, 1.0f);
    setNodeWeight(kLowerGroup, 1, 0.0f);
    setNodeWeight(kUpperGroup, 0, 0.0f);
    setNodeWeight(kUpperGroup, 1, 1.0f);
    setNodeWeight(kDirectional, 0, 1.0f);
    setNodeWeight(kDirectional, 1, 0.0f);
    remaining_ = total_ = 0;
    maskParameter_ = 0;
    selectMask(kUpperMask);
}

quarra::CColladaSceneNodeAnimatorSet* AnimatorTree::getTrack(int track) const {
    return track >= 0 && track < kTrackCount ? tracks_[track].get() : nullptr;
}

namespace {

quarra::IClipTimelineController* controllerOf(const quarra::CColladaSceneNodeAnimatorSet* track) {
    // The cast lets the const getters share this lookup with the setters. A null track gives a
    // null controller, which every caller tests.
    return track ? const_cast<quarra::CColladaSceneNodeAnimatorSet*>(track)->getController().get() : nullptr;
}

} // namespace

void AnimatorTree::setTrackClip(int track, int32_t clip) {
    quarra::IClipTimelineController* c = controllerOf(getTrack(track));
    if (!c) return;
    const int32_t count = c->getClipCount();
    if (clip < 0 || clip >= count) {
        // Clip ids come from the tables, and the directional blend adds -1 .. +7 to them: a bad
        // id is reported once, not every frame it is asked for.
        if (std::find(reportedClips_.begin(), reportedClips_.end(), clip) == reportedClips_.end()) {
            // The list outlives destroy(), so a tree that is built again does not repeat its
            // warnings.
            reportedClips_.push_back(clip);
            quarra::printLogf(quarra::ELL_WARNING, "AnimatorTree: no clip %d in the animation library (%d clips)", clip,
                              count);
        }
        return;
    }
    c->setClip(clip);
}

void AnimatorTree::changeTrackClip(int track, int32_t clip) {
    // drive() calls setTrackClip directly instead, because a newly started channel must set its
    // clip even when the track already has the same one.
    if (getTrackClip(track) != clip) setTrackClip(track, clip);
}

void AnimatorTree::setTrackLoop(int track, bool loop) {
    if (quarra::IClipTimelineController* c = controllerOf(getTrack(track))) c->setLoop(loop);
}

void AnimatorTree::setTrackSpeed(int track, float speed) {
    if (quarra::IClipTimelineController* c = controllerOf(getTrack(track))) c->setSpeed(speed);
}

float AnimatorTree::getTrackTime(int track) const {
    const quarra::IClipTimelineController* c = controllerOf(getTrack(track));
    return c ? c->Time : 0.0f;
}

void AnimatorTree::setTrackTime(int track, float time) {
    if (quarra::IClipTimelineController* c = controllerOf(getTrack(track))) c->setTime(time);
}

float AnimatorTree::getTrackStart(int track) const {
    const quarra::IClipTimelineController* c = controllerOf(getTrack(track));
    return c ? c->getCurrentClipStart() : 0.0f;
}

float AnimatorTree::getTrackEnd(int track) const {
    const quarra::IClipTimelineController* c = controllerOf(getTrack(track));
    return c ? c->getCurrentClipEnd() : 0.0f;
}

float AnimatorTree::getTrackLength(int track) const {
    const quarra::IClipTimelineController* c = controllerOf(getTrack(track));
    return c ? c->getCurrentClipLength() : 0.0f;
}

int32_t AnimatorTree::getTrackClip(int track) const {
    const quarra::IClipTimelineController* c = controllerOf(getTrack(track));
    return c ? c->getCurrentClip() : -1;
}

void AnimatorTree::setTrackFraction(int track, float fraction) {
    if (!getTrack(track)) return;
    // Clip times do not start at 0, so the start is added after the offset is cut to a whole
    // number: fraction 0.5 of length 1333 with start 2000 gives 2666.
    setTrackTime(track, float(int32_t(fraction * getTrackLength(track))) + getTrackStart(track));
}

void AnimatorTree::syncTrack(int source, int target) {
    if (!getTrack(source) || !getTrack(target)) return;
    // The offset is carried over unscaled, whatever the two lengths are: a source at 2500 with
    // start 2000 puts a target with start 4000 at 4500.
    const int32_t relative = int32_t(getTrackTime(source) - getTrackStart(source));
    setTrackTime(target, float(int32_t(getTrackStart(target)) + relative));
}

quarra::CColladaSceneNodeAnimatorBlender* AnimatorTree::getBlender(int node) const {
    switch (node) {
    case kUpperGroup: return upperGroup_.get();
    case kDirectional: return directional_.get();
    case kLowerGroup: return lowerGroup_.get();
    case kRoot: return root_.get();
    // The masked node has no name in Node, but this number makes it reachable through
    // setNodeWeight and getNodeWeight too.
    case 5: return upperLower_.get();
    default: return nullptr;
    }
}

void AnimatorTree::setNodeWeight(int node, int input, float weight) {
    if (quarra::CColladaSceneNodeAnimatorBlender* b = getBlender(node)) b->setWeight(input, weight);
}

float AnimatorTree::getNodeWeight(int node, int input) const {
    const quarra::CColladaSceneNodeAnimatorBlender* b = getBlender(node);
    return b ? b->getWeight(input) : 0.0f;
}

float AnimatorTree::getWeight(int selector) const {
    // The selector is the track number. The result is the track's share within its own group, not
    // multiplied by the weights of the nodes above it.
    switch (selector) {
    case 0: return getNodeWeight(kLowerGroup, 0);
    case 1: return getNodeWeight(kUpperGroup, 1);
    case 2: return getNodeWeight(kDirectional, 0);
    case 3: return getNodeWeight(kDirectional, 1);
    case 4: return getNodeWeight(kLowerGroup, 1);
    default: return 0.0f;
    }
}

void AnimatorTree::setBoneMask(int32_t mask, const char* const* bones, size_t count) {
    const int slot = maskSlot(mask);
    if (slot < 0 || !upperLower_) return;
    // Emptied first, so that the test below sees only what the shared table returned for this
    // call.
    masks_[slot] = nullptr;
    if (const int32_t part = sharedPart(mask)) {
        buildTrackWeights(upperLower_.get(), category_, bones, count, part);
        masks_[slot] = GetTrackWeights(category_, part);
    }
    // Outside the table (masks 16 and 32, or a tree over no library slot) the tree keeps its own.
    if (!masks_[slot]) masks_[slot] = BuildBoneMask(upperLower_.get(), bones, count);
    // The node still holds the previous mask object, so a mask that is in use must be selected
    // again to take effect.
    if (mask == maskMode_) selectMask(maskMode_);
}

quarra::CColladaAnimationTrackWeights* AnimatorTree::getBoneMask(int32_t mask) const {
    const int slot = maskSlot(mask);
    return slot >= 0 ? masks_[slot].get() : nullptr;
}

void AnimatorTree::selectMask(int32_t mode) {
    if (!upperLower_) return;
    if (mode == 0) {
        // No mask: the masked node plays its lower group alone.
        maskMode_ = 0;
        upperLower_->setTrackWeights(nullptr);
        return;
    }
    // maskMode_ keeps the mode that was resolved, not the one asked for: mode 3, or mode 16 before
    // its mask is set, is stored as 2.
    maskMode_ = maskSlot(mode) >= 0 && getBoneMask(mode) ? mode : kUpperMask;
    quarra::CColladaAnimationTrackWeights* mask = getBoneMask(maskMode_);
    // The table route is taken only if this tree's mask is the very object in the table. A mask
    // the tree built itself, even under a shared number, is handed to the node directly.
    if (const int32_t part = sharedPart(maskMode_); part && mask == GetTrackWeights(category_, part))
        applyTrackWeights(upperLower_.get(), category_, part);
    else
        upperLower_->setTrackWeights(quarra::RefPtr<quarra::CColladaAnimationTrackWeights>(mask));
}

void AnimatorTree::drive(int32_t maskParameter, int32_t mode, AnimationChannel& whole, AnimationChannel* upper) {
    if (!root_) return;
    const AnimationManager* manager = AnimationManager::GetInstance();
    if (!whole.started) {
        // A channel without a clip leaves track 0 playing what it had, but still counts as
        // started, so this block runs once per start.
        if (whole.clip >= 0) {
            setTrackClip(0, whole.clip);
            setTrackLoop(0, whole.loop != 0);
            setTrackSpeed(0, whole.speed);
        }
        // Removes the share of track 4 that an earlier turn or lean left behind.
        setNodeWeight(kLowerGroup, 0, 1.0f);
        setNodeWeight(kLowerGroup, 1, 0.0f);
        whole.started = 1;
    }
    if (upper && upper->clip >= 0 && !upper->started) {
        upperLower_->setWeight(0, 1.0f);
        upperLower_->setWeight(1, 0.0f);
        maskParameter_ = maskParameter;
        selectMask(mode);
        setTrackClip(1, upper->clip);
        setTrackLoop(1, upper->loop != 0);
        setTrackSpeed(1, upper->speed);
        setNodeWeight(kUpperGroup, 0, 0.0f);
        setNodeWeight(kUpperGroup, 1, 1.0f);
        // Marking it started keeps later calls from setting the clip, mask and weights again while
        // the channel runs.
        upper->started = 1;
    } else if (manager->isFullBodyKind(whole.description) && (!upper || !upper->started || upper->finished)) {
        upperLower_->setWeight(0, 0.0f);
        upperLower_->setWeight(1, 1.0f);
    }
    // Shows the live tree in full. A fade already running gets its weights back at the next
    // updateTransition(), since remaining_ is not touched here.
    setNodeWeight(kRoot, 0, 1.0f);
    setNodeWeight(kRoot, 1, 0.0f);
    if (whole.crossFade > 0) {
        // Setting clips above has not evaluated the tree, so the model still stands in the old
        // pose. crossFade is read but not cleared here: a further call with it above 0 captures
        // again and restarts the fade.
        if (pose_) pose_->capture();
        remaining_ = total_ = whole.crossFade;
    }
}

bool AnimatorTree::updateTransition(int32_t elapsedMs) {
    if (!root_ || remaining_ < 1) return false;
    remaining_ -= elapsedMs;
    if (remaining_ < 1) {
        // The step that ends the fade also returns true, and the next call returns false.
        remaining_ = total_ = 0;
        setNodeWeight(kRoot, 0, 1.0f);
        setNodeWeight(kRoot, 1, 0.0f);
    } else {
        // The frozen pose fades out linearly.
        const float d = float(remaining_) / float(total_);
        setNodeWeight(kRoot, 0, 1.0f - d);
        setNodeWeight(kRoot, 1, d);
    }
    return true;
}

void AnimatorTree::setDirectionalBlend(int32_t baseClip, float x, float y) {
    // Only clips and weights are set; loop, speed and time of tracks 2 and 3 stay as they are.
    const DirectionalBlend d = ComputeDirectionalBlend(baseClip, x, y);
    changeTrackClip(2, d.clipA);
    changeTrackClip(3, d.clipB);
    setNodeWeight(kUpperGroup, 0, d.upper[0]);
    setNodeWeight(kUpperGroup, 1, d.upper[1]);
    setNodeWeight(kDirectional, 0, d.directional[0]);
    setNodeWeight(kDirectional, 1, d.directional[1]);
}

void AnimatorTree::setTurnBlend(int32_t baseClip, float turn) {
    const TurnBlend t = ComputeTurnBlend(baseClip, turn);
    changeTrackClip(0, t.clip0);
    // Without a turn track 4 may keep an old clip, because its weight below is 0.
    if (t.clip4 != -1) changeTrackClip(4, t.clip4);
    setNodeWeight(kLowerGroup, 0, t.lower[0]);
    setNodeWeight(kLowerGroup, 1, t.lower[1]);
}

void AnimatorTree::setLeanBlend(int32_t centre, int32_t left, int32_t right, int32_t back, int32_t forward, float steer,
                                float lean) {
    const LeanBlend l = ComputeLeanBlend(centre, left, right, back, forward, steer, lean);
    // At rest both tracks get the centre clip, with the full weight on track 0.
    changeTrackClip(0, l.clip0);
    changeTrackClip(4, l.clip4);
    setNodeWeight(kLowerGroup, 0, l.lower[0]);
    setNodeWeight(kLowerGroup, 1, l.lower[1]);
}

void AnimatorTree::apply(float ms) {
    if (root_ && model_) root_->animateNode(model_.get(), ms);
}

void AnimatorTree::applyBone(quarra::ISceneNode* bone) {
    if (!root_ || !model_ || !bone) return;
    const quarra::RefPtr<quarra::CColladaAnimationTreeCookie>& cookie = root_->getCookie();
    if (!cookie) return;
    quarra::CColladaAnimationTreeCookie& c = *cookie;
    c.updateTrackLists();
    const quarra::CColladaAnimationTreeCookieProxy* proxy = boneFilter_ ? boneFilter_->getCookieProxy().get() : nullptr;
    // The filter is kept between calls and made again only for another bone or another cookie, as
    // its track numbers mean nothing outside the cookie it was made from. boneFilterNode_ is
    // compared by address and not dereferenced.
    if (boneFilterNode_ != bone || !proxy || proxy->getCookie() != &c) {
        boneFilter_ = new quarra::CColladaAnimationFilter(&c);
        for (uint32_t t = 0; t < c.getTrackCount(); ++t)
            if (c.getTarget(t) != static_cast<void*>(bone)) boneFilter_->reset(t);
        boneFilterNode_ = bone;
    }
    // The evaluation filter narrows what the tree computes without touching the cookie's lists,
    // which stay those of the filter in force: tracks outside it stay out.
    const quarra::RefPtr<quarra::CColladaAnimationFilter> inForce(c.getTrackFilter());
    c.setEvaluationFilter(boneFilter_.get());
    root_->computeAndApply(0.0f, cookie);
    // Put back at once; otherwise the next apply() would still be narrowed to this one bone.
    c.setEvaluationFilter(inForce.get());
}
