/*
 * Evaluates the tracks of one animation library out of a set, at the time its timeline controller
 * gives. setAnimation() selects the library and prepares the controller, and each update calls
 * onPostAnimate() before it reads the controller's time. blockFor() then obtains the keys around
 * that time, and evaluateTracks() sends each live track's value to its target or to a blend slot.
 * The streamed block and the key hints are kept between calls, so evaluation changes the object's
 * state.
 */
#include "quarra/collada/CColladaSceneNodeAnimatorSet.h"

#include "quarra/collada/CClipTimelineController.h"
#include "quarra/collada/CColladaAnimationStreamingManager.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CWrapTimelineController.h"
#include "quarra/core/Log.h"

#include "kzf/memory/Memory.h"

#include <cstring>

namespace quarra {

namespace {
constexpr const char* kSourceTag = "collada/CColladaSceneNodeAnimatorSet";
}

CColladaSceneNodeAnimatorSet::CColladaSceneNodeAnimatorSet(const RefPtr<CAnimationSet>& set) : Set(set) {
    init();
}

// The library has to be added and compiled before init(), which sizes KeyHints from the set's
// track count.
CColladaSceneNodeAnimatorSet::CColladaSceneNodeAnimatorSet(const CColladaDatabase& database) {
    Set = RefPtr<CAnimationSet>(new (0, 0, kSourceTag, __LINE__) CAnimationSet);
    Set->addAnimationLibrary(database);
    Set->compile();
    init();
}

// One key hint per track, all starting at key 0. Setting the controller also selects the current
// animation, so no separate call is needed here.
void CColladaSceneNodeAnimatorSet::init() {
    KeyHints.assign(Set ? Set->getTrackCount() : 0, 0);
    setController(new (0, 0, kSourceTag, __LINE__) CClipTimelineController);
}

CColladaSceneNodeAnimatorSet::~CColladaSceneNodeAnimatorSet() {
    // The block goes back through the streaming manager, provided that one still exists.
    if (Block)
        if (CColladaAnimationStreamingManager* streaming = CColladaAnimationStreamingManager::getInstance())
            streaming->releaseBlock(Block);
    Block = nullptr;
    Set = nullptr;
}

// A null controller is replaced by a wrapping one, so the base class is always handed an object.
// The selection is then repeated, because a new controller knows nothing yet of the library's
// clips or range.
void CColladaSceneNodeAnimatorSet::setController(IClipTimelineController* controller) {
    RefPtr<IClipTimelineController> held(controller);
    if (!controller) held = RefPtr<IClipTimelineController>(new (0, 0, kSourceTag, __LINE__) CWrapTimelineController);
    IColladaSceneNodeAnimator::setController(held.get());
    setAnimation(CurrentAnimation);
}

int32_t CColladaSceneNodeAnimatorSet::getAnimationCount() const {
    return Set ? int32_t(Set->getLibraryCount()) : 0;
}

// An index outside the set keeps the previous selection; the warning appears only if the set has
// libraries at all.
void CColladaSceneNodeAnimatorSet::setAnimation(int32_t index) {
    if (!Set || index < 0 || uint32_t(index) >= Set->getLibraryCount()) {
        if (Set && Set->getLibraryCount())
            printLogf(ELL_WARNING, "CColladaSceneNodeAnimatorSet::setAnimation: no animation %d of %u", index,
                      Set->getLibraryCount());
        return;
    }
    // The sources form rows of one entry per track: animation 2 of a set with 30 tracks starts at
    // 60.
    SourceBase = index * int32_t(Set->getTrackCount());
    CurrentAnimation = index;
    const CColladaDatabase& library = Set->getLibrary(uint32_t(index));
    const SColladaRoot* root = library.getRoot();
    IClipTimelineController* controller = getController().get();
    // Only this controller type takes clips. Without clips, the table of the previous animation is
    // removed before the library's whole range is set.
    if (auto* clips = dynamic_cast<CClipTimelineController*>(controller)) {
        if (root && root->Clips.Count > 0) {
            clips->setClipTable(&root->Clips);
        } else {
            clips->setClipTable(nullptr);
            clips->setRange(Set->getStart(uint32_t(index)), Set->getEnd(uint32_t(index)), true);
        }
    }
    // Read after the controller was prepared, as it depends on the range now in force: 10 to 50
    // gives 40.
    Duration = controller ? controller->End - controller->Start : 0.0f;
    if (root && root->Events)
        makeEventsDispatcher(root->Events);
    else
        dropEventsDispatcher();
}

void CColladaSceneNodeAnimatorSet::bind(ISceneNode*, const RefPtr<CColladaAnimationTreeCookie>& cookie) {
    Cookie = cookie;
}

void CColladaSceneNodeAnimatorSet::unbind(ISceneNode*, const RefPtr<CColladaAnimationTreeCookie>&) {}

void CColladaSceneNodeAnimatorSet::apply(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie) {
    if (!cookie) return;
    cookie->updateTrackLists();
    computeAndApply(timeStep, cookie);
}

// A set without tracks still has to run when it has an events dispatcher, as onPostAnimate() is
// only reached past this test.
bool CColladaSceneNodeAnimatorSet::hasWork() const {
    return (Set && Set->getTrackCount() > 0) || EventsDispatcher;
}

void CColladaSceneNodeAnimatorSet::computeIntoBlendSlot(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie,
                                                        uint8_t* buffer, int32_t slot, int32_t slotCount) {
    if (!hasWork()) return;
    // Runs even if there is no cookie or buffer, so a call that writes no values still passes its
    // time step on. The controller's Time is read after it.
    onPostAnimate(timeStep);
    IClipTimelineController* controller = getController().get();
    if (cookie && controller && buffer) evaluateTracks<false>(controller->Time, *cookie, buffer, slot, slotCount);
}

void CColladaSceneNodeAnimatorSet::computeAndApply(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie) {
    if (!hasWork()) return;
    onPostAnimate(timeStep);
    IClipTimelineController* controller = getController().get();
    // With Apply true the buffer and slot arguments are not used.
    if (cookie && controller) evaluateTracks<true>(controller->Time, *cookie, nullptr, 0, 1);
}

// Evaluates at the caller's time. onPostAnimate() is not called and the first argument is ignored.
void CColladaSceneNodeAnimatorSet::computeIntoBlendSlotAt(float, float time,
                                                          const RefPtr<CColladaAnimationTreeCookie>& cookie,
                                                          uint8_t* buffer, int32_t slot, int32_t slotCount) {
    if (cookie && buffer) evaluateTracks<false>(time, *cookie, buffer, slot, slotCount);
}

// Turns a time into a block request and returns the keys, or null if none fit this library. Block
// is the handle kept between calls, so a later call may replace what an earlier one returned.
const SStreamedAnimationBlock* CColladaSceneNodeAnimatorSet::blockFor(float time) {
    const CColladaDatabase& library = Set->getLibrary(uint32_t(CurrentAnimation));
    const SColladaRoot* root = library.getRoot();
    CColladaAnimationStreamingManager* streaming = CColladaAnimationStreamingManager::getInstance();
    if (!root || !streaming) return nullptr;
    // The current clip's range when the library has clips, else its default range.
    const SColladaRange* clip = nullptr;
    if (root->Clips.Count > 0) {
        IClipTimelineController* controller = getController().get();
        // A negative clip number, or no controller, falls back to clip 0.
        const int32_t current = controller ? controller->getCurrentClip() : 0;
        clip = library.getAnimationClip(uint32_t(current >= 0 ? current : 0));
    }
    const SColladaRange& range = clip ? *clip : root->DefaultRange;
    // Clamps to the range and cuts off the fraction: for 10 to 50, time 5 gives 10, 23.7 gives 23
    // and 60 gives 50. A negative result becomes 0, because the request's key is unsigned.
    int64_t key = range.Start;
    if (time > float(range.Start)) key = time >= float(range.End) ? range.End : int64_t(time);
    if (key < 0) key = 0;
    SAnimationBlockRequest request;
    request.Library = &library;
    request.Clip = clip;
    request.Key = uint32_t(key);
    streaming->acquireBlock(request, Block);
    // A block that failed to load leaves the handle as it was: it may hold another library's
    // keys, which this library's samplers must never index.
    if (!Block || Block->File != library.getFile()) return nullptr;
    return Block;
}

// One body serves both outputs: with Apply true values go straight to the targets, otherwise into
// the given slot of `buffer`. It does nothing unless the cookie has as many tracks as the set,
// since both are indexed by the same track number.
template <bool Apply>
void CColladaSceneNodeAnimatorSet::evaluateTracks(float time, CColladaAnimationTreeCookie& cookie, uint8_t* buffer,
                                                  int32_t slot, int32_t slotCount) {
    // The cast turns a negative index into a huge one, so this single test covers both ends.
    if (!Set || uint32_t(CurrentAnimation) >= Set->getLibraryCount()) return;
    const uint32_t trackCount = Set->getTrackCount();
    if (trackCount == 0 || cookie.getTrackCount() != trackCount) return;
    const CColladaDatabase& library = Set->getLibrary(uint32_t(CurrentAnimation));
    const SColladaRoot* root = library.getRoot();
    if (!root) return;

    // 1-2. The keys, and a fresh evaluation cache (enabled for shared key times).
    const bool shared = root->SharedKeyTimes != 0;
    const SStreamedAnimationBlock* block = blockFor(time);
    // The cache lasts for this call only, so nothing found for one time is reused for another.
    SAnimationTrackCache cache;
    cache.Enabled = shared ? 1 : 0;
    SAnimationTrackAccessor accessor{nullptr, block ? &block->KeyData : nullptr, &cache};

    // 3. Shared key times in the block: one search for every track.
    const bool sharedBlock = block && block->KeyData.Kind == 2;
    int32_t key = 0;
    float fraction = 0.0f;
    bool interpolate = false;
    if (sharedBlock) {
        // As all tracks share their key times, the first animation's sampler stands for all of
        // them. If its times cannot be read, key stays 0 and nothing is interpolated.
        const SColladaAnimation* first = root->Animations.Count ? &root->Animations[0] : nullptr;
        int between = 0;
        if (first && first->Samplers.Size >= 32) {
            const uint32_t times = getSampler(*first, 0).keyTimeArray();
            if (times < block->KeyData.Count) {
                accessor.Animation = first;
                between = findKeyHinted(accessor, 0, block->KeyData.Arrays[times], time, key, fraction, KeyHints[0]);
            }
        }
        // Mode 1 never interpolates. Mode 3 snaps near a key: between keys 4 and 5, a fraction of
        // 0.1 takes key 4, 0.9 takes key 5, and 0.5 still interpolates. The step to key + 1 relies
        // on `between` being non-zero.
        interpolate = between != 0 && KeyInterpolationMode != 1;
        if (interpolate && KeyInterpolationMode == 3) {
            if (fraction < 0.25f) {
                interpolate = false;
            } else if (fraction > 0.75f) {
                interpolate = false;
                ++key;
            }
        }
        // The next search starts from this key; slot 0 serves all tracks when the times are
        // shared.
        KeyHints[0] = key;
    }

    const uint8_t* sizes = cookie.getValueSizes();
    const uint16_t* offsets = cookie.getValueOffsets();
    // The flag separates mode 1 from the rest; the snapping of mode 3 is done only in the shared
    // block above.
    const int interpolateTimed = KeyInterpolationMode != 1 ? 1 : 0;
    const SAnimationSource* sources = &Set->getSource(uint32_t(CurrentAnimation), 0);
    cookie.forEachLiveTrack(cookie.getTrackFilter(), nullptr, [&](uint32_t t) {
        void* target = cookie.getTarget(t);
        const SAnimationSource& source = sources[t];
        const IAnimationTrackHandler* handler = cookie.getHandler(t);
        const CColladaAnimationTrackMaterial* binding = cookie.getBinding(t);
        uint8_t* out = Apply ? nullptr : buffer + size_t(slotCount) * offsets[t] + size_t(slot) * sizes[t];
        // Constant tracks carry their value in the source, so they are written even when no block
        // is available.
        if (source.Kind == SAnimationSource::EK_CONSTANT) {
            if constexpr (Apply)
                handler->applyValue(source.Data, target, binding);
            else
                std::memcpy(out, source.Data, sizes[t]);
            return;
        }
        // Keyed tracks need the block's keys: without a block there is nothing to read.
        if (source.Kind != SAnimationSource::EK_ANIMATED || !block) return;
        accessor.Animation = static_cast<const SColladaAnimation*>(source.Data);
        if (sharedBlock) {
            if constexpr (Apply) {
                if (interpolate)
                    handler->applyInterpolatedKeyValue(accessor, key, key + 1, fraction, target, binding);
                else
                    handler->applyKeyValue(accessor, key, target, binding);
            } else {
                if (interpolate)
                    handler->getInterpolatedKeyValue(accessor, key, key + 1, fraction, out);
                else
                    handler->getKeyValue(accessor, key, out);
            }
        } else {
            // With shared times every track uses hint 0; otherwise each keeps its own, as their
            // keys may lie at different times.
            int32_t* hint = shared ? &KeyHints[0] : &KeyHints[t];
            if constexpr (Apply)
                handler->applyValueAtTimeHinted(accessor, time, target, binding, hint, interpolateTimed);
            else
                handler->getValueAtTimeHinted(accessor, time, out, hint, interpolateTimed);
        }
    });
}

int32_t CColladaSceneNodeAnimatorSet::getTrackCount() const {
    return Set ? int32_t(Set->getTrackCount()) : 0;
}

const char* CColladaSceneNodeAnimatorSet::getTrackTargetName(int32_t index) const {
    const SColladaAnimationChannel* channel = Set ? Set->getTrack(uint32_t(index)) : nullptr;
    return channel && channel->TargetName ? channel->TargetName : "";
}

int32_t CColladaSceneNodeAnimatorSet::getTrackChannelType(int32_t index) const {
    const SColladaAnimationChannel* channel = Set ? Set->getTrack(uint32_t(index)) : nullptr;
    return channel ? channel->Type : 0;
}

// Reads one track without a cookie or a target, and without moving the timeline. `out` must have
// room for the handler's value size and is left untouched on every early return except the
// constant one. It uses the same Block and KeyHints as playback, so it may replace the block held.
void CColladaSceneNodeAnimatorSet::getTrackValue(int32_t index, float time, void* out) {
    if (!Set || index < 0 || uint32_t(index) >= Set->getTrackCount() ||
        uint32_t(CurrentAnimation) >= Set->getLibraryCount())
        return;
    const SAnimationSource& source = Set->getSource(uint32_t(CurrentAnimation), uint32_t(index));
    const IAnimationTrackHandler* handler = Set->getTrackHandler(uint32_t(index));
    if (source.Kind == SAnimationSource::EK_CONSTANT) {
        std::memcpy(out, source.Data, size_t(handler->getValueSize()));
        return;
    }
    if (source.Kind != SAnimationSource::EK_ANIMATED) return;
    const SStreamedAnimationBlock* block = blockFor(time);
    if (!block) return;
    const SColladaRoot* root = Set->getLibrary(uint32_t(CurrentAnimation)).getRoot();
    const bool shared = root && root->SharedKeyTimes != 0;
    SAnimationTrackCache cache;
    cache.Enabled = shared ? 1 : 0;
    const SAnimationTrackAccessor accessor{static_cast<const SColladaAnimation*>(source.Data), &block->KeyData, &cache};
    handler->getValueAtTimeHinted(accessor, time, out, shared ? &KeyHints[0] : &KeyHints[uint32_t(index)],
                                  KeyInterpolationMode != 1 ? 1 : 0);
}

} // namespace quarra
