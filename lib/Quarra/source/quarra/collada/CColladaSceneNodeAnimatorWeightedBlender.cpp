/*
 * Blends two child animators under a weight per track: child 0 counts by its track weight, and
 * child 1 supplies the rest or, in additive mode, keeps its own weight. Both compute methods check
 * their input and share evaluate(), where the children fill a two-slot scratch area and the
 * results go to the targets or to a caller's blend slot. The cookie's evaluation filter is changed
 * for the children's work and put back at the end. Without a WorkingFilter from bind() or fitting
 * track weights, child 1 is evaluated alone.
 */
#include "quarra/collada/CColladaSceneNodeAnimatorWeightedBlender.h"

#include <cstring>

namespace quarra {

CColladaSceneNodeAnimatorWeightedBlender::CColladaSceneNodeAnimatorWeightedBlender() = default;

CColladaSceneNodeAnimatorWeightedBlender::~CColladaSceneNodeAnimatorWeightedBlender() {
    WorkingFilter = nullptr;
    TrackWeights = nullptr;
}

void CColladaSceneNodeAnimatorWeightedBlender::bind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie) {
    CColladaSceneNodeAnimatorBlender::bind(node, cookie);
    // The filter is built for this one cookie, so each bind makes a new one. A null cookie leaves
    // it null, which the compute methods treat as not usable.
    WorkingFilter = cookie ? RefPtr<CColladaAnimationFilter>(new CColladaAnimationFilter(cookie.get())) : nullptr;
}

void CColladaSceneNodeAnimatorWeightedBlender::unbind(ISceneNode* node,
                                                      const RefPtr<CColladaAnimationTreeCookie>& cookie) {
    CColladaSceneNodeAnimatorBlender::unbind(node, cookie);
    WorkingFilter = nullptr;
}

// Sets the cookie's evaluation filter to (a or b) and f. Each call overwrites the same
// WorkingFilter, so a result lasts only until the next call. Null b or f drops that step, but a
// must not be null, and WorkingFilter must exist.
void CColladaSceneNodeAnimatorWeightedBlender::narrow(CColladaAnimationTreeCookie& cookie,
                                                      const CColladaAnimationFilter* a,
                                                      const CColladaAnimationFilter* b,
                                                      const CColladaAnimationFilter* f) {
    CColladaAnimationFilter& w = *WorkingFilter;
    w.assign(*a);
    if (b) w.unite(*b);
    if (f) w.intersect(*f);
    cookie.setEvaluationFilter(&w);
}

void CColladaSceneNodeAnimatorWeightedBlender::computeAndApply(float timeStep,
                                                               const RefPtr<CColladaAnimationTreeCookie>& cookie) {
    if (!cookie || ActiveCount <= 0) return;
    CColladaAnimationTreeCookie& c = *cookie;
    // The size test comes first, so Weights[1] is read below only when there are exactly two
    // children. The weights must have one entry per track, since evaluate() indexes them by track.
    const bool usable = Children.size() == 2 && WorkingFilter && TrackWeights &&
                        TrackWeights->getWeights().size() == c.getTrackCount();
    // At full weight without additive mode child 1 is the whole result, so it writes straight to
    // the destination and no scratch is needed.
    if (!usable || (Weights[1] == 1.0f && !Additive)) {
        if (Children.size() >= 2) Children[1]->computeAndApply(timeStep, cookie);
        return;
    }
    // The scratch holds one value per track for each of two children. With 300 value bytes, 600
    // are needed, and a 512-byte buffer means nothing is applied. The 2ull keeps the product in 64
    // bits.
    if (2ull * c.getTotalValueBytes() > c.getBlendBufferSize()) return;
    CScopedBlendBuffer scratch(c.getBlendBufferSize());
    if (!scratch.get()) return;
    evaluate(timeStep, cookie, scratch.get(), nullptr, 0, 1);
}

void CColladaSceneNodeAnimatorWeightedBlender::computeIntoBlendSlot(float timeStep,
                                                                    const RefPtr<CColladaAnimationTreeCookie>& cookie,
                                                                    uint8_t* buffer, int32_t slot, int32_t slotCount) {
    if (!cookie || !buffer || ActiveCount <= 0) return;
    CColladaAnimationTreeCookie& c = *cookie;
    const bool usable = Children.size() == 2 && WorkingFilter && TrackWeights &&
                        TrackWeights->getWeights().size() == c.getTrackCount();
    if (!usable || (Weights[1] == 1.0f && !Additive)) {
        if (Children.size() >= 2) Children[1]->computeIntoBlendSlot(timeStep, cookie, buffer, slot, slotCount);
        return;
    }
    // The scratch starts behind the caller's slots: with slotCount 2 and 100 value bytes it begins
    // at byte 200. The caller's buffer has to reach another 2 * 100 bytes past that point.
    evaluate(timeStep, cookie, buffer + size_t(slotCount) * c.getTotalValueBytes(), buffer, slot, slotCount);
}

// A null out means the results are applied to the targets, and slot and slotCount then go unused.
// Otherwise they are written to that slot of out.
void CColladaSceneNodeAnimatorWeightedBlender::evaluate(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookieRef,
                                                        uint8_t* scratch, uint8_t* out, int32_t slot, int32_t slotCount) {
    CColladaAnimationTreeCookie& c = *cookieRef;
    const CColladaAnimationTrackWeights& weights = *TrackWeights;
    const CColladaAnimationFilter* partial = weights.getPartialWeightFilter();
    const CColladaAnimationFilter* one = weights.getConstantWeightFilter(false);
    const CColladaAnimationFilter* zero = weights.getConstantWeightFilter(true);
    // F, the filter in force; the children's filters are narrowed from it and it comes back,
    // with the cookie's lists, which stay those of F.
    const RefPtr<CColladaAnimationFilter> f(c.getTrackFilter());
    const bool additive = Additive != 0;
    const bool slotMode = out != nullptr;
    const CAnimationSet* set = getAnimationSet().get();
    // This return must stay ahead of the first filter change, because only the end of the method
    // restores F.
    if (!set || set->getTrackCount() != c.getTrackCount()) return;
    const uint8_t* sizes = c.getValueSizes();
    const uint16_t* offsets = c.getValueOffsets();
    const float w1 = Weights[1];

    // The value of child k for track t, and where a result for t goes.
    auto childValue = [&](uint32_t t, int k) { return scratch + 2 * size_t(offsets[t]) + size_t(k) * sizes[t]; };
    auto destination = [&](uint32_t t) { return out + size_t(slotCount) * offsets[t] + size_t(slot) * sizes[t]; };
    // Tracks of the list with a target in `which` and F take child k's value.
    auto takeChild = [&](const CColladaAnimationFilter* which, int k) {
        if (slotMode)
            c.forEachLiveTrack(which, f.get(),
                               [&](uint32_t t) { copyTrackValue(destination(t), childValue(t, k), sizes[t]); });
        else
            c.forEachLiveTrack(which, f.get(), [&](uint32_t t) {
                c.getHandler(t)->applyValue(childValue(t, k), c.getTarget(t), c.getBinding(t));
            });
    };

    // C0 computes the tracks it shares in: partial and one-weight.
    ActiveWeights[0] = Weights[0];
    // Zero-weight tracks are left out for child 0, whose value would not count there.
    narrow(c, partial, one, f.get());
    Children[0]->computeIntoBlendSlot(timeStep, cookieRef, scratch, 0, 2);
    if (w1 == 0.0f) takeChild(one, 0);

    // C1: partial and zero-weight tracks (all of F when applying additively).
    if (additive && !slotMode)
        c.setEvaluationFilter(f.get());
    else
        narrow(c, partial, zero, f.get());
    ActiveWeights[1] = w1;
    Children[1]->computeIntoBlendSlot(timeStep, cookieRef, scratch, 1, 2);
    // Child 0 computed nothing for these tracks, so child 1's value is taken as it is instead of
    // being blended.
    takeChild(zero, 1);

    // The blend of the partial tracks (and, applying additively, the one-weight tracks).
    if (!additive) normaliseActiveWeights(2);
    const float a0 = ActiveWeights[0], a1 = ActiveWeights[1];
    const std::vector<float>& trackWeights = weights.getWeights();
    auto blendTrack = [&](uint32_t t) {
        // With a0 = 0.5 and a track weight of 0.5, v is 0.25 and child 1 gets 0.75, so a plain
        // blend sums to 1. In additive mode child 1 keeps a1 whatever v is.
        const float v = a0 * trackWeights[t];
        const float blend[2] = {v, additive ? a1 : 1.0f - v};
        const IAnimationTrackHandler* handler = c.getHandler(t);
        const uint8_t* values = childValue(t, 0);
        if (slotMode) {
            if (additive)
                handler->blendValuesAdditive(values, blend, 2, destination(t));
            else
                handler->blendValues(values, blend, 2, destination(t));
        } else {
            if (additive)
                handler->blendValuesAdditiveAndApply(values, blend, 2, c.getTarget(t), c.getBinding(t));
            else
                handler->blendValuesAndApply(values, blend, 2, c.getTarget(t), c.getBinding(t));
        }
    };
    // A binary mask (the common case) has no partial tracks: nothing to narrow or blend.
    if (additive && !slotMode) {
        narrow(c, partial, one, f.get());
        // WorkingFilter already includes F, so no second filter is passed.
        c.forEachLiveTrack(WorkingFilter.get(), nullptr, blendTrack);
    } else if (!partial->isEmpty()) {
        narrow(c, partial, nullptr, f.get());
        c.forEachLiveTrack(WorkingFilter.get(), nullptr, blendTrack);
    }
    // The cookie must not go on using WorkingFilter, which the next narrow() rewrites; whoever
    // evaluates next expects F.
    c.setEvaluationFilter(f.get());
}

} // namespace quarra
