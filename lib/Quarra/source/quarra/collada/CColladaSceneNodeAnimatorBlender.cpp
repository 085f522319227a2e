/*
 * Mixes the values of several child animators, track by track, by weight. Children write into
 * numbered slots of a scratch buffer, and the track handlers then blend the slots into the targets
 * or into one slot of a parent blender. Only children with a weight other than 0 take part, and a
 * single one is passed through without blending. The buffer layout comes from the cookie, so all
 * children must number their tracks alike.
 */
#include "quarra/collada/CColladaSceneNodeAnimatorBlender.h"

#include "quarra/core/ProcessBufferHeap.h"

#include <algorithm>

namespace quarra {

// --- scratch -----------------------------------------------------------------------------------

CScopedBlendBuffer::CScopedBlendBuffer(size_t size) {
    // A tree without tracks still advances its children: they get a buffer they never write.
    if (size == 0) {
        Data = Empty;
        return;
    }
    // A failed allocation leaves Data null and not owned; callers test get() before use.
    Data = static_cast<uint8_t*>(allocProcessBuffer(size));
    Owned = Data != nullptr;
}

CScopedBlendBuffer::~CScopedBlendBuffer() {
    if (Owned) freeProcessBuffer(Data);
}

// --- blender -----------------------------------------------------------------------------------

CColladaSceneNodeAnimatorBlender::CColladaSceneNodeAnimatorBlender() = default;

CColladaSceneNodeAnimatorBlender::~CColladaSceneNodeAnimatorBlender() {
    Children.clear();
}

// The first child answers for the whole blender, here and in the track queries below. An empty
// blender reports 0, an empty name or a null set.
float CColladaSceneNodeAnimatorBlender::getDuration() const {
    return Children.empty() ? 0.0f : Children.front()->getDuration();
}

const RefPtr<CAnimationSet>& CColladaSceneNodeAnimatorBlender::getAnimationSet() const {
    static const RefPtr<CAnimationSet> none;
    return Children.empty() ? none : Children.front()->getAnimationSet();
}

void CColladaSceneNodeAnimatorBlender::bind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie) {
    Cookie = cookie;
    for (const RefPtr<IColladaSceneNodeAnimator>& child : Children) child->bind(node, cookie);
}

void CColladaSceneNodeAnimatorBlender::unbind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie) {
    for (const RefPtr<IColladaSceneNodeAnimator>& child : Children) child->unbind(node, cookie);
}

void CColladaSceneNodeAnimatorBlender::apply(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie) {
    if (!cookie) return;
    // Done once at the root of the tree: children are reached through computeAndApply() or
    // computeIntoBlendSlot(), which do not refresh the lists.
    cookie->updateTrackLists();
    computeAndApply(timeStep, cookie);
}

// Counts the slots per track that nested evaluation can occupy at once, since each level's region
// follows its parent's. Three children with depths 0, 0 and 2 give 3 + 2 = 5.
int32_t CColladaSceneNodeAnimatorBlender::getBlendDepth() const {
    int32_t deepest = 0;
    for (const RefPtr<IColladaSceneNodeAnimator>& child : Children) deepest = std::max(deepest, child->getBlendDepth());
    return int32_t(Children.size()) + deepest;
}

int32_t CColladaSceneNodeAnimatorBlender::getTrackCount() const {
    return Children.empty() ? 0 : Children.front()->getTrackCount();
}

const char* CColladaSceneNodeAnimatorBlender::getTrackTargetName(int32_t index) const {
    return Children.empty() ? "" : Children.front()->getTrackTargetName(index);
}

int32_t CColladaSceneNodeAnimatorBlender::getTrackChannelType(int32_t index) const {
    return Children.empty() ? 0 : Children.front()->getTrackChannelType(index);
}

void CColladaSceneNodeAnimatorBlender::addAnimator(const RefPtr<IColladaSceneNodeAnimator>& animator) {
    if (!animator) return;
    // Children, Weights and ActiveWeights share one index and must grow together. The weight of 0
    // keeps a new child inactive until setWeight() is called.
    Children.push_back(animator);
    Weights.push_back(0.0f);
    ActiveWeights.push_back(0.0f);
}

void CColladaSceneNodeAnimatorBlender::setWeight(int32_t index, float weight) {
    if (index < 0 || size_t(index) >= Weights.size()) return;
    const bool was = Weights[size_t(index)] != 0.0f;
    const bool is = weight != 0.0f;
    Weights[size_t(index)] = weight;
    // Keeps ActiveCount equal to the number of non-zero weights: 0 to 0.5 adds 1, 0.5 to 0.2
    // changes nothing, 0.2 to 0 takes 1 away.
    ActiveCount += int32_t(is) - int32_t(was);
}

float CColladaSceneNodeAnimatorBlender::getWeight(int32_t index) const {
    return index >= 0 && size_t(index) < Weights.size() ? Weights[size_t(index)] : 0.0f;
}

// Scales the first `count` weights to a sum of 1: 1 and 3 become 0.25 and 0.75. A sum of 0 cannot
// be divided by, so slot 0 is given weight 1 instead.
void CColladaSceneNodeAnimatorBlender::normaliseActiveWeights(int32_t count) {
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i) sum += ActiveWeights[size_t(i)];
    if (sum == 0.0f) {
        if (count > 0) ActiveWeights[0] = 1.0f;
        return;
    }
    for (int32_t i = 0; i < count; ++i) ActiveWeights[size_t(i)] /= sum;
}

IColladaSceneNodeAnimator* CColladaSceneNodeAnimatorBlender::firstActiveChild() const {
    for (size_t i = 0; i < Children.size(); ++i)
        if (Weights[i] != 0.0f) return Children[i].get();
    return nullptr;
}

// Packs the active children into consecutive slots: weights 0, 2, 0, 1 fill slot 0 from child 1
// and slot 1 from child 3. ActiveWeights follows the slots, not the child indexes. The bound on
// `slot` keeps writes within the slots the region was laid out for.
void CColladaSceneNodeAnimatorBlender::computeChildren(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie,
                                                       uint8_t* region) {
    int32_t slot = 0;
    for (size_t i = 0; i < Children.size() && slot < ActiveCount; ++i) {
        if (Weights[i] == 0.0f) continue;
        ActiveWeights[size_t(slot)] = Weights[i];
        Children[i]->computeIntoBlendSlot(timeStep, cookie, region, slot, ActiveCount);
        ++slot;
    }
}

void CColladaSceneNodeAnimatorBlender::computeAndApply(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie) {
    if (!cookie || ActiveCount <= 0) return;
    // One active child writes to the targets directly and needs no scratch buffer.
    if (ActiveCount == 1) {
        if (IColladaSceneNodeAnimator* child = firstActiveChild()) child->computeAndApply(timeStep, cookie);
        return;
    }
    CColladaAnimationTreeCookie& c = *cookie;
    // A buffer sized before children were added cannot take their slots.
    const int32_t n = ActiveCount;
    if (uint64_t(n) * c.getTotalValueBytes() > c.getBlendBufferSize()) return;
    CScopedBlendBuffer scratch(c.getBlendBufferSize());
    if (!scratch.get()) return;
    computeChildren(timeStep, cookie, scratch.get());
    if (!Additive) normaliseActiveWeights(n);
    const CAnimationSet* set = getAnimationSet().get();
    // Offsets and handlers are looked up by track number, so both sides must have the same count.
    // The children have already been evaluated by now; a mismatch skips only the blend.
    if (!set || set->getTrackCount() != c.getTrackCount()) return;
    const uint16_t* offsets = c.getValueOffsets();
    const uint8_t* region = scratch.get();
    const float* weights = ActiveWeights.data();
    if (Additive)
        c.forEachLiveTrack(c.getTrackFilter(), nullptr, [&](uint32_t t) {
            c.getHandler(t)->blendValuesAdditiveAndApply(region + size_t(n) * offsets[t], weights, n, c.getTarget(t),
                                                         c.getBinding(t));
        });
    else
        c.forEachLiveTrack(c.getTrackFilter(), nullptr, [&](uint32_t t) {
            c.getHandler(t)->blendValuesAndApply(region + size_t(n) * offsets[t], weights, n, c.getTarget(t),
                                                 c.getBinding(t));
        });
}

// Nested form of computeAndApply(): the blended result goes to the parent's slot and no target is
// touched.
void CColladaSceneNodeAnimatorBlender::computeIntoBlendSlot(float timeStep,
                                                            const RefPtr<CColladaAnimationTreeCookie>& cookie,
                                                            uint8_t* buffer, int32_t slot, int32_t slotCount) {
    if (!cookie || !buffer || ActiveCount <= 0) return;
    if (ActiveCount == 1) {
        if (IColladaSceneNodeAnimator* child = firstActiveChild())
            child->computeIntoBlendSlot(timeStep, cookie, buffer, slot, slotCount);
        return;
    }
    CColladaAnimationTreeCookie& c = *cookie;
    const int32_t n = ActiveCount;
    // The parent's slots come first and this blender's region follows them. With 2 parent slots
    // and 28 value bytes per slot, it starts at byte 56.
    uint8_t* region = buffer + size_t(slotCount) * c.getTotalValueBytes();
    computeChildren(timeStep, cookie, region);
    if (!Additive) normaliseActiveWeights(n);
    const CAnimationSet* set = getAnimationSet().get();
    if (!set || set->getTrackCount() != c.getTrackCount()) return;
    const uint8_t* sizes = c.getValueSizes();
    const uint16_t* offsets = c.getValueOffsets();
    const float* weights = ActiveWeights.data();
    // Values are grouped by track, then by slot. For 2 slots and a track with offset 12 and size
    // 16, slot 0 is at byte 24 and slot 1 at byte 40.
    auto out = [&](uint32_t t) { return buffer + size_t(slotCount) * offsets[t] + size_t(slot) * sizes[t]; };
    if (Additive)
        c.forEachLiveTrack(c.getTrackFilter(), nullptr, [&](uint32_t t) {
            c.getHandler(t)->blendValuesAdditive(region + size_t(n) * offsets[t], weights, n, out(t));
        });
    else
        c.forEachLiveTrack(c.getTrackFilter(), nullptr, [&](uint32_t t) {
            c.getHandler(t)->blendValues(region + size_t(n) * offsets[t], weights, n, out(t));
        });
}

} // namespace quarra
