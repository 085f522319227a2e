#pragma once
// Mixes exactly two children (C0, C1) with their child weights and, per track, the weights of a
// CColladaAnimationTrackWeights: a track of weight 1 follows C0, one of weight 0 follows C1,
// and the others blend C0 with the child weight times the track weight. Without track weights,
// or with C1 at weight 1 when not additive, C1 plays alone.
//
// While it evaluates it narrows the cookie's track filter with a working filter of its own, so
// that each child computes only the tracks it contributes, and restores the cookie's filter F at
// the end (tracks outside F are never touched).
#include "quarra/collada/CColladaAnimationTrackWeights.h"
#include "quarra/collada/CColladaSceneNodeAnimatorBlender.h"

namespace quarra {

class CColladaSceneNodeAnimatorWeightedBlender : public CColladaSceneNodeAnimatorBlender {
public:
    CColladaSceneNodeAnimatorWeightedBlender();
    ~CColladaSceneNodeAnimatorWeightedBlender() override;

    // As the blender, then makes the working filter on the cookie.
    void bind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie) override;
    // As the blender, then drops the working filter.
    void unbind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie) override;
    void computeIntoBlendSlot(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie, uint8_t* buffer,
                              int32_t slot, int32_t slotCount) override;
    void computeAndApply(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie) override;

    // Null: C1 plays alone.
    void setTrackWeights(const RefPtr<CColladaAnimationTrackWeights>& weights) { TrackWeights = weights; }
    const RefPtr<CColladaAnimationTrackWeights>& getTrackWeights() const { return TrackWeights; }
    CColladaAnimationFilter* getWorkingFilter() const { return WorkingFilter.get(); }

private:
    // Both entries evaluate the children the same way; `out` null applies to the targets,
    // otherwise the results go to slot `slot` of `slotCount` of `out`, the children's slots
    // lying in `scratch`.
    void evaluate(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie, uint8_t* scratch, uint8_t* out, int32_t slot,
                  int32_t slotCount);
    // The working filter set to (a [| b]) & F, and made the cookie's filter.
    void narrow(CColladaAnimationTreeCookie& cookie, const CColladaAnimationFilter* a,
                const CColladaAnimationFilter* b, const CColladaAnimationFilter* f);

    RefPtr<CColladaAnimationTrackWeights> TrackWeights;
    RefPtr<CColladaAnimationFilter> WorkingFilter;
};

} // namespace quarra
