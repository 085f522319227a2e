#pragma once
// One blend weight per track of an animator's animation set, with three filters that sort every
// track by its weight: exactly 0, exactly 1, or anything else (compared without tolerance, so
// 0.999, negative weights and weights above 1 are partial). The weighted blender reads them to
// blend some tracks (a character's upper body, say) with another weight than the rest.
#include "quarra/collada/CColladaAnimationFilter.h"

#include <cstdint>
#include <vector>

namespace quarra {

class IColladaSceneNodeAnimator;

class CColladaAnimationTrackWeights : public IRefCounted {
public:
    // Sized to the tracks of the animator's cookie, every weight 1.0 (no tracks when the
    // animator has no cookie yet).
    explicit CColladaAnimationTrackWeights(const IColladaSceneNodeAnimator* animator);
    ~CColladaAnimationTrackWeights() override;

    // Stores the weight and moves the track into the filter of its class. Tracks past the
    // track count are ignored.
    void setWeight(uint32_t track, float weight);
    void setAllWeights(float weight);
    float getWeight(uint32_t track) const { return track < Weights.size() ? Weights[track] : 0.0f; }
    const std::vector<float>& getWeights() const { return Weights; }

    CColladaAnimationFilter* getPartialWeightFilter() const { return Partial.get(); }
    // The zero-weight filter for true, the one-weight filter for false.
    CColladaAnimationFilter* getConstantWeightFilter(bool zero) const { return zero ? Zero.get() : One.get(); }
    const RefPtr<CColladaAnimationTreeCookieProxy>& getCookieProxy() const { return Proxy; }

private:
    std::vector<float> Weights;
    RefPtr<CColladaAnimationTreeCookieProxy> Proxy;
    RefPtr<CColladaAnimationFilter> Partial;
    RefPtr<CColladaAnimationFilter> One;
    RefPtr<CColladaAnimationFilter> Zero;
};

} // namespace quarra
