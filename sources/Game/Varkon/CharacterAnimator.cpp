/*
 * Turns animation requests into clips and weights on a blend tree, and turns the root bone's
 * motion back into movement of the owner. A request lands on the whole-body channel (0, heard on
 * tree track 0) or the upper-body channel (1, track 1), and a start hands the channels to the
 * tree. The frame update then runs the cross-fade, advances the tree, compares track times and
 * root positions from before and after the advance, and ends with the end handlers, which may
 * start the next clip. Nothing starts or advances until the binding has both a set and a tree.
 */
#include "Game/Varkon/CharacterAnimator.h"

#include "Core/Application.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/AnimatorTree.h"
#include "Game/World/LevelObject.h"
#include "IO/Audio/CharacterSFXManager.h"

#include "quarra/core/Matrix4.h"
#include "quarra/scene/ISceneNode.h"

namespace {

quarra::ISceneNode* find(quarra::ISceneNode* model, const char* name) {
    if (!model) return nullptr;
    return model->findNodeByUID(name).get();
}

bool isUpperRequest(const AnimationManager* manager, const AnimationChannel& request) {
    // A stop request names no description: it is upper-body by what it asks.
    return request.clip == AnimationChannel::kStopped || manager->isUpperBodyKind(request.description);
}

} // namespace

// A null model clears the five looked-up nodes but still stores the set and tree, so the animator
// can count as bound with no root bone; root-motion code therefore checks the bone separately. The
// skin and its mesh reference are left as they were.
void SkeletonBinding::bind(quarra::ISceneNode* modelNode, SceneAnimationSet* animationSet, AnimatorTree* animatorTree,
                           int32_t libraryIndex) {
    model = modelNode;
    rootBone = find(modelNode, "Bip01-node");
    shadow = find(modelNode, "shadow-node");
    head = find(modelNode, "Bip01_Head-node");
    spine = find(modelNode, "Bip01_Spine-node");
    spine1 = find(modelNode, "Bip01_Spine1-node");
    set = animationSet;
    tree = animatorTree;
    library = libraryIndex;
}

// The upper channel must begin as stopped: a stop request then matches its clip and starts
// nothing, and queries on the upper body answer false.
CharacterAnimator::CharacterAnimator(AnimatorOwner* owner) : m_owner(owner) {
    m_channel[1].clip = AnimationChannel::kStopped;
}

bool CharacterAnimator::isPlaying(int32_t logical) const {
    return isPlayingOn(logical, true);
}

bool CharacterAnimator::isPlayingOn(int32_t logical, bool wholeBody) const {
    const AnimationChannel& c = m_channel[wholeBody ? 0 : 1];
    if (!wholeBody && c.clip == AnimationChannel::kStopped) return false;
    // A negative value is compared with the channel's clip field itself, so callers can ask about
    // its special states; other values go through the set.
    if (logical < 0) return c.clip == logical;
    // An animation the set has no clip for never plays: an idle channel's description (-1) must
    // not match the set's empty entry.
    const int32_t entry = getClip(logical);
    // The comparison is between set entries, so two logical animations that map to the same entry
    // both count as playing.
    return entry >= 0 && c.description == entry;
}

bool CharacterAnimator::isPlayingUpper(int32_t logical) const {
    return isPlayingOn(logical, false);
}

int32_t CharacterAnimator::getClip(int32_t logical) const {
    return AnimationManager::GetInstance()->getClip(m_set, logical);
}

int32_t CharacterAnimator::maskParameter() const {
    return m_binding.library == 2 ? 2 : m_owner->maskParameter();
}

// The queued request of the target channel is dropped first, even when the new request then fails
// or changes only the speed. The return value is true only when a clip was started or the upper
// body stopped.
bool CharacterAnimator::play(const AnimationChannel& request, int32_t blendTime) {
    const AnimationManager* manager = AnimationManager::GetInstance();
    const bool upper = isUpperRequest(manager, request);
    m_queued[upper ? 1 : 0].clip = AnimationChannel::kNoClip;
    if (!isBound() || request.clip == AnimationChannel::kNoClip) return false;
    // The cross-fade runs on unscaled milliseconds while the tracks run at the speed factor, so
    // the blend is shortened to match: 200 ms at factor 2 becomes 100. A factor of zero or less
    // leaves the time as given, which also avoids a division by zero.
    const int32_t t = m_speedFactor > 0.0f ? int32_t(float(blendTime) / m_speedFactor) : blendTime;
    if (upper) return startUpper(request, t);
    if (!startWhole(request, t)) return false;
    // Told last, when the channels and tree already hold the new clip, because the owner may play
    // an upper-body animation from here.
    m_owner->onWholeBodyAnimationChanged();
    return true;
}

bool CharacterAnimator::keepsClip(AnimationChannel& channel, int track, const AnimationChannel& request) {
    if (request.clip != channel.clip) return false;
    // Only the speed is taken over. The end handler, loop flag and other settings of the repeated
    // request are ignored, and the clip runs on from where it is.
    channel.speed = request.speed;
    m_binding.tree->setTrackSpeed(track, request.speed);
    return true;
}

// Reads the channels as they stand, so a start must store its request before asking for the mode.
int32_t CharacterAnimator::blendMode() const {
    return AnimationManager::GetInstance()->getBlendMode(m_owner->animationOwner(), m_channel[0].description,
                                                         m_channel[1].logical);
}

bool CharacterAnimator::startUpper(const AnimationChannel& request, int32_t t) {
    AnimatorTree& tree = *m_binding.tree;
    AnimationChannel& whole = m_channel[0];
    AnimationChannel& upper = m_channel[1];
    if (keepsClip(upper, 1, request)) return false;
    // The fade time goes on the whole-body channel even for an upper-body start; a whole-body
    // channel without a blend time makes the change immediate.
    whole.crossFade = whole.blendTime > 0 ? t : 0;
    const AnimationManager* manager = AnimationManager::GetInstance();
    if (request.clip == AnimationChannel::kStopped && whole.clip != AnimationChannel::kNoClip) {
        tree.drive(maskParameter(), 1, whole, nullptr);
        upper = request;
        upper.clip = AnimationChannel::kStopped;
        return true;
    }
    // With no whole-body clip there is nothing to layer on, so the upper-body request also becomes
    // the whole-body one and the tree is driven by that channel alone.
    if (whole.clip == AnimationChannel::kNoClip && request.clip != AnimationChannel::kStopped) {
        whole = request;
        whole.started = whole.finished = 0;
        if (manager->isUpperBodyKind(request.description)) {
            upper = request;
            upper.started = upper.finished = 0;
        }
        tree.drive(maskParameter(), blendMode(), whole, nullptr);
        return true;
    }
    upper = request;
    upper.started = upper.finished = 0;
    tree.drive(maskParameter(), blendMode(), whole, &upper);
    return true;
}

bool CharacterAnimator::startWhole(const AnimationChannel& request, int32_t t) {
    AnimatorTree& tree = *m_binding.tree;
    AnimationChannel& whole = m_channel[0];
    AnimationChannel& upper = m_channel[1];
    if (keepsClip(whole, 0, request)) return false;
    // Walking into and out of the mud keeps the stride.
    const bool keepPhase = (whole.logical == Anim::Walk && request.logical == Anim::WalkInDaShit) ||
                           (whole.logical == Anim::WalkInDaShit && request.logical == Anim::Walk);
    // The phase is the time since the track's start, as the new clip may start elsewhere: time
    // 1300 with start 1000 gives 300, and a new start of 5000 then resumes at 5300.
    const float phase = tree.getTrackTime(0) - tree.getTrackStart(0);
    whole = request;
    whole.started = whole.finished = 0;
    whole.crossFade = t;
    const AnimationManager* manager = AnimationManager::GetInstance();
    const bool upperBusy = upper.logical == Anim::Reload || upper.logical == Anim::Shoot || upper.logical == Anim::Throw;
    // A full-body clip ends the upper-body one unless that is a reload, shot or throw. The clip
    // must be tested too, since stopping below leaves the old logical animation in the channel and
    // it would still look busy.
    if ((!manager->isFullBodyKind(whole.description) || upperBusy) && upper.clip != AnimationChannel::kStopped) {
        tree.drive(maskParameter(), blendMode(), whole, &upper);
    } else {
        tree.drive(maskParameter(), 0, whole, nullptr);
        // Finished is set so that queries see the upper body as done; started is cleared so that
        // the frame update does not call the end handler of a clip that was cut off.
        upper.finished = 1;
        upper.started = 0;
        upper.clip = AnimationChannel::kStopped;
    }
    if (keepPhase) tree.setTrackTime(0, tree.getTrackStart(0) + phase);
    return true;
}

bool CharacterAnimator::animate(int32_t elapsedMs) {
    Application::ProfileScope profile("UpdateAnimation");
    m_owner->onAnimatorFrame();
    if (!m_owner->animateThisFrame()) {
        // Two sums are kept for skipped frames: scaled time to advance the tracks, and real time
        // to turn root motion into velocity. Two skipped frames of 16 ms at factor 2, then an
        // animated one, advance the tracks by 96 but divide the motion by 48 ms.
        m_pendingTime += float(elapsedMs) * m_speedFactor;
        m_pendingMs += elapsedMs;
        return false;
    }
    if (!isBound()) return true;
    AnimatorTree& tree = *m_binding.tree;
    AnimationChannel& whole = m_channel[0];
    AnimationChannel& upper = m_channel[1];

    // The cross-fade.
    m_inTransition = tree.updateTransition(elapsedMs) ? 1 : 0;
    if (m_inTransition) {
        m_wasInTransition = 1;
        m_transitionStarted = 1;
    } else if (m_wasInTransition) {
        m_wasInTransition = 0;
        m_owner->onTransitionEnded();
    }
    // During a cross-fade the changing weights move the root by themselves. Sampling the blended
    // pose before the advance, without measuring a delta, makes it the new reference, so that
    // shift is not taken for movement.
    if (m_binding.rootBone && m_transitionStarted) {
        // The conditional applies to the whole chain of tests: any of them gives 4 (X and Y taken
        // out of the bone), otherwise 2 (Y only).
        const int32_t f = m_owner->inCoverStance() || whole.rootMotion == 8 || whole.rootMotion == 9 ? 4 : 2;
        {
            Application::ProfileScope scope("animate");
            // Only the root is read here, and the whole tree is evaluated below.
            tree.applyBone(m_binding.rootBone);
        }
        sampleRoot(false, true, f, elapsedMs);
        m_transitionStarted = 0;
    }

    m_advance = int32_t(m_pendingTime + float(elapsedMs) * m_speedFactor);
    float position[AnimatorTree::kTrackCount], start[AnimatorTree::kTrackCount], end[AnimatorTree::kTrackCount],
        length[AnimatorTree::kTrackCount];
    // Copied before the tree advances; wrap detection and the sound timeline below need the old
    // times.
    for (int i = 0; i < AnimatorTree::kTrackCount; ++i) {
        position[i] = tree.getTrackTime(i);
        start[i] = tree.getTrackStart(i);
        end[i] = tree.getTrackEnd(i);
        length[i] = tree.getTrackLength(i);
    }
    {
        Application::ProfileScope scope("CharacterAnimator::animate");
        tree.apply(float(m_advance));
    }

    // Tracks that play together stay in step.
    int h = 0;
    // Index h names the track whose time stands for the whole body: 0 while it has weight,
    // otherwise 4. Horizontal jetpack flight keeps 0 and leaves the two tracks unsynchronised.
    if (whole.logical != Anim::JetpackHorizontal) {
        if (tree.getWeight(0) > 0.0f) {
            tree.syncTrack(0, 4);
            h = 0;
        } else {
            h = 4;
        }
    }
    if (AnimationManager::isSyncPair(whole.logical, upper.logical)) tree.syncTrack(h, 1);

    // A track has wrapped when its time went back; it is at its end within the last millisecond.
    const float after = tree.getTrackTime(h);
    // With an end of 1000, going from 980 to 20 is a wrap, while resting at 999.5 counts as at the
    // end.
    const bool wrapped = after < position[h];
    const bool atEnd = after >= end[h] - 1.0f;
    // A whole-body clip cannot finish during a cross-fade, so its end handler waits; the upper
    // body has no such delay.
    whole.finished = m_inTransition ? 0 : uint8_t(wrapped || atEnd);
    bool upperWrapped = false;
    if (upper.started) {
        const float upperAfter = tree.getTrackTime(1);
        upperWrapped = upperAfter < position[1];
        upper.finished = uint8_t(upperWrapped || upperAfter >= end[1] - 1.0f);
    }

    if (!ScriptManager::GetInstance()->streamingWaitShown.load(std::memory_order_relaxed)) {
        // An animation with a sound has a timeline: the step from the time before to the time
        // after crosses its entries (footsteps), whose scripts act on the owner (a character is
        // a level object).
        const AnimationManager* manager = AnimationManager::GetInstance();
        const int32_t wholeSound = manager->getDescription(whole.description).sound;
        const int32_t upperSound = upper.clip >= 0 ? manager->getDescription(upper.description).sound : -1;
        if (wholeSound != -1 || upperSound != -1) {
            LevelObject* const subject = dynamic_cast<LevelObject*>(m_owner);
            CharacterSFXManager* sfx = CharacterSFXManager::GetInstance();
            if (wholeSound != -1)
                sfx->playAnimationSound(subject, wholeSound, position[h] - start[h], after - start[h], length[h],
                                        wrapped);
            if (upperSound != -1)
                sfx->playAnimationSound(subject, upperSound, position[1] - start[1], tree.getTrackTime(1) - start[1],
                                        length[1], upperWrapped);
        }
    }

    // Root motion.
    const int32_t mode = whole.rootMotion;
    if ((mode == 7 || mode == 9) && m_binding.rootBone) {
        const int32_t filter = mode == 9 || m_owner->inCoverStance() ? 4 : 2;
        // On a wrap the bone jumps back to the clip's beginning. The delta is not measured then,
        // or the owner would be thrown backwards, but the new position is still remembered for the
        // next frame.
        sampleRoot(!wrapped, true, filter, elapsedMs);
    }
    if (m_owner->verticalFollow() && (mode == 6 || mode == 8)) sampleRoot(mode == 6, mode == 6, 7, elapsedMs);
    // The delta covers the skipped frames as well, so their time is included.
    if (!wrapped && mode != 8) applyRoot(m_pendingMs + elapsedMs);
    m_pendingTime = 0.0f;
    m_pendingMs = 0;

    // Ends.
    if (upper.started && upper.finished && upper.endHandler)
        upper.started = uint8_t(upper.endHandler(m_owner, upper) != 0);
    if (whole.finished) {
        // Must come before the end handler, which may replace the channel whose mode applyRoot
        // reads. The owner is placed first, then X and Y are cleared from the bone without
        // touching the stored delta or reference.
        if (mode == 8) {
            applyRoot(elapsedMs);
            sampleRoot(false, false, 4, elapsedMs);
        }
        // A nonzero result from the handler withdraws the finish. The channel is a reference, so
        // if the handler played another clip, the flag and the loop test below apply to that one.
        if (whole.endHandler) whole.finished = uint8_t(whole.endHandler(m_owner, whole) == 0);
    }
    return whole.loop ? false : whole.finished != 0;
}

// Splits the bone's position by axis. With filter 2, a move of (3, 5, 1) leaves a delta of (0, 5,
// 0), and the bone keeps its X and Z with Y set to zero.
void CharacterAnimator::sampleRoot(bool a, bool b, int32_t filter, int32_t elapsedMs) {
    quarra::ISceneNode* bone = m_binding.rootBone;
    if (!bone) return;
    const quarra::vector3d read = bone->getPosition();
    quarra::vector3d p = read;
    if (m_enabled && a) {
        const quarra::vector3d moved = p - m_rootPrevious;
        // Normally replaces the old delta, which applyRoot has already rotated and scaled; it adds
        // only when a frame of no time left the delta unused.
        m_rootDelta = m_rootDeltaCarried ? m_rootDelta + moved : moved;
        m_rootDeltaCarried = false;
    }
    // Axes taken out of the bone go into the delta; the others stay in the bone.
    const bool x = filter == 1 || filter == 4 || filter == 5 || filter == 7;
    const bool y = filter == 2 || filter == 4 || filter == 6 || filter == 7;
    const bool z = filter == 3 || filter == 5 || filter == 6 || filter == 7;
    (x ? p.X : m_rootDelta.X) = 0.0f;
    (y ? p.Y : m_rootDelta.Y) = 0.0f;
    (z ? p.Z : m_rootDelta.Z) = 0.0f;
    if (VerticalFollow* follow = m_owner->verticalFollow()) {
        if (!follow->started) {
            follow->started = true;
            follow->tween = Tween{};
            follow->tween.from = 0.0f;
            follow->tween.to = follow->target;
            follow->tween.mode = 1;
            follow->tween.duration = m_binding.tree ? m_binding.tree->getTrackLength(0) : 0.0f;
        }
        // Only the tween's change is added, so the offset can also gather root motion: a tween
        // going from 10 to 14 with a delta Z of 3 raises it by 7. The bone's height is then
        // replaced whatever the filter.
        const float before = follow->tween.value;
        follow->tween.advance(m_speedFactor * float(elapsedMs));
        follow->offset += (follow->tween.value - before) + m_rootDelta.Z;
        p.Z = follow->offset + follow->base;
    }
    bone->setPosition(p);
    // Remembers the position as read, not the stripped one, so the next difference compares like
    // with like.
    if (b) m_rootPrevious = read;
}

void CharacterAnimator::applyRoot(int32_t ms) {
    const int32_t mode = m_channel[0].rootMotion;
    if (mode == 6) {
        if (m_owner->hasPhysics()) m_owner->setVelocity(quarra::vector2d(0.0f, 0.0f));
        return;
    }
    if (mode == 8) {
        m_owner->placeAtSkeletonHolder();
        return;
    }
    // A frame of no time cannot make a velocity: the delta waits for the next frame.
    if (ms <= 0) {
        // Returns before the rotation and scaling below, so the waiting delta is still in the
        // bone's space when the next one is added.
        m_rootDeltaCarried = true;
        return;
    }
    quarra::matrix4 rotation;
    m_owner->rotation().getMatrix(rotation);
    m_rootDelta = rotation.rotateVect(m_rootDelta) * m_rootMotionScale;
    if (!m_owner->isDriving() && m_binding.model) m_binding.model->updateAbsoluteTransformation(0);
    if (!m_owner->hasPhysics()) return;
    const quarra::vector2d current = m_owner->velocity();
    // An owner that holds its position and stands still is not set moving by its animation.
    if (m_owner->holdsPosition() && current.X == 0.0f && current.Y == 0.0f) return;
    if (!m_skipVelocityOnce) {
        const float seconds = float(ms) / 1000.0f;
        // Added to the current velocity: a delta of 6 over 50 ms is 120 units per second, stored
        // as 1.2.
        m_owner->setVelocity(quarra::vector2d(current.X + m_rootDelta.X / seconds / 100.0f,
                                              current.Y + m_rootDelta.Y / seconds / 100.0f));
    }
    // Cleared only here, so a skip asked for earlier survives frames that return above.
    m_skipVelocityOnce = 0;
    m_owner->markMoving();
}

void CharacterAnimator::setTrackSpeeds(float speed0, float speed4) {
    if (!m_binding.tree) return;
    m_binding.tree->setTrackSpeed(0, speed0);
    m_binding.tree->setTrackSpeed(4, speed4);
}

void CharacterAnimator::setLeanWeights(float a, float b) {
    if (!m_binding.tree) return;
    m_binding.tree->setNodeWeight(AnimatorTree::kLowerGroup, 0, a);
    m_binding.tree->setNodeWeight(AnimatorTree::kLowerGroup, 1, b);
}

void CharacterAnimator::setTrackPhases(float fraction0, float fraction4) {
    if (!m_binding.tree) return;
    m_binding.tree->setTrackFraction(0, fraction0);
    m_binding.tree->setTrackFraction(4, fraction4);
}

// A second clip of -1 leaves track 4 alone. The channels are not updated, so a later play still
// compares its request with the clip last started through them.
void CharacterAnimator::setTrackClips(int32_t clip0, int32_t clip4) {
    if (!m_binding.tree) return;
    m_binding.tree->setTrackClip(0, clip0);
    if (clip4 != -1) m_binding.tree->setTrackClip(4, clip4);
}
