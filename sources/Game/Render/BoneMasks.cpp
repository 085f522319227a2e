/*
 * Builds per-track weights by matching bone names against an animator's track targets, and keeps
 * them in one process-wide table for blenders to use. buildTrackWeights fills an entry the first
 * time, applyTrackWeights hands it to a blender, and ReleaseTrackWeights empties the table, after
 * which entries can be built again. The table's lock covers each of these accesses.
 */
#include "Game/Render/BoneMasks.h"

#include "quarra/collada/CColladaSceneNodeAnimatorWeightedBlender.h"
#include "quarra/collada/IColladaSceneNodeAnimator.h"

#include <cstring>
#include <mutex>

namespace {

// Three categories of four part slots each.
constexpr int32_t kTrackWeightEntries = 12;

struct TrackWeightTable {
    std::mutex lock;
    quarra::RefPtr<quarra::CColladaAnimationTrackWeights> weights[kTrackWeightEntries];
    // The weights' shared data, kept with them.
    quarra::RefPtr<quarra::CColladaAnimationTreeCookieProxy> shared[kTrackWeightEntries];
};

TrackWeightTable& table() {
    static TrackWeightTable t;
    return t;
}

} // namespace

quarra::RefPtr<quarra::CColladaAnimationTrackWeights> BuildBoneMask(const quarra::IColladaSceneNodeAnimator* animator,
                                                                    const char* const* bones, size_t count) {
    if (!animator || !animator->getCookie()) return nullptr;
    quarra::RefPtr<quarra::CColladaAnimationTrackWeights> mask(new quarra::CColladaAnimationTrackWeights(animator));
    // Zeroes every track first, so tracks without a target name or without a matching bone stay at
    // 0.
    mask->setAllWeights(0.0f);
    const int32_t tracks = animator->getTrackCount();
    for (int32_t t = 0; t < tracks; ++t) {
        const char* target = animator->getTrackTargetName(t);
        if (!target) continue;
        // A plain substring test: the bone names carry their "-node" suffix.
        for (size_t b = 0; b < count; ++b)
            if (bones[b] && std::strstr(target, bones[b])) {
                // One matching bone is enough. With the suffix, "Spine-node" does not match a
                // target "Spine1-node", whereas a bare "Spine" would match both.
                mask->setWeight(uint32_t(t), 1.0f);
                break;
            }
    }
    return mask;
}

int32_t TrackWeightIndex(int32_t category, int32_t partBit) {
    if (category < 0 || category > 2) return -1;
    int32_t slot = 0;
    // Only single bits are recognised: a combination such as 6 falls to slot 0, the same as 1.
    switch (partBit) {
    case 2: slot = 1; break;
    case 4: slot = 2; break;
    case 8: slot = 3; break;
    default: slot = 0; break;
    }
    // The slot is below 4, so the OR adds it: category 2 with part bit 4 gives 2 | 8 = 10. The
    // highest index is 11.
    return slot | (category * 4);
}

void buildTrackWeights(const quarra::IColladaSceneNodeAnimator* animatorSet, int32_t category,
                       const char* const* boneNames, size_t count, int32_t partBit) {
    const int32_t index = TrackWeightIndex(category, partBit);
    if (index < 0) return;
    TrackWeightTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.weights[index]) return;
    quarra::RefPtr<quarra::CColladaAnimationTrackWeights> weights = BuildBoneMask(animatorSet, boneNames, count);
    // A failed build stores nothing, so a later call can try again once the animator is bound.
    if (!weights) return;
    // Read before the move on the next line, which leaves weights empty.
    t.shared[index] = weights->getCookieProxy();
    t.weights[index] = std::move(weights);
}

void applyTrackWeights(quarra::CColladaSceneNodeAnimatorWeightedBlender* blender, int32_t category, int32_t partBit) {
    if (!blender) return;
    const int32_t index = TrackWeightIndex(category, partBit);
    TrackWeightTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    // An unknown category passes null, just as an entry not built yet does.
    blender->setTrackWeights(index >= 0 ? t.weights[index] : nullptr);
}

quarra::CColladaAnimationTrackWeights* GetTrackWeights(int32_t category, int32_t partBit) {
    const int32_t index = TrackWeightIndex(category, partBit);
    if (index < 0) return nullptr;
    TrackWeightTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    // The pointer is borrowed: the table holds the reference, and the lock is gone once this
    // returns. It must not be kept past ReleaseTrackWeights.
    return t.weights[index].get();
}

void ReleaseTrackWeights() {
    TrackWeightTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (int32_t i = 0; i < kTrackWeightEntries; ++i) {
        t.weights[i] = nullptr;
        t.shared[i] = nullptr;
    }
}
