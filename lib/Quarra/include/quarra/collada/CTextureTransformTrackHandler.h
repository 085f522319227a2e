#pragma once
// Texture transforms (channel types 115 to 119, up to five channels in one keyed animation, one
// per component): the value is offset u, offset v, rotation in degrees, scale u, scale v. The
// target is a CMaterial* passed as void*; the binding names its texture matrix parameter.
#include "quarra/collada/IAnimationTrackHandler.h"
#include "quarra/core/Matrix4.h"

namespace quarra {

class CTextureTransformTrackHandler final : public IAnimationTrackHandler {
public:
    constexpr CTextureTransformTrackHandler() = default;
    static const CTextureTransformTrackHandler& instance();

    int getValueSize() const override { return 20; }
    // (0, 0, 0, 1, 1).
    void getDefaultValue(void* out) const override;
    // Both start from the neutral value and scale each of the caller's values by its weight in
    // place before adding it: offsets and rotation come out as the weighted sum, scales as 1 plus
    // the weighted sum.
    void blendValues(const void* values, const float* weights, int count, void* out) const override;
    void blendValuesAdditive(const void* values, const float* weights, int count, void* out) const override;
    void blendValuesAndApply(const void* values, const float* weights, int count, void* target,
                             const CColladaAnimationTrackMaterial* binding) const override;
    void blendValuesAdditiveAndApply(const void* values, const float* weights, int count, void* target,
                                     const CColladaAnimationTrackMaterial* binding) const override;
    void getInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t keyB, float t,
                                 void* out) const override;
    void getKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* out) const override;
    void applyInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t keyB, float t,
                                   void* target, const CColladaAnimationTrackMaterial* binding) const override;
    void applyKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* target,
                       const CColladaAnimationTrackMaterial* binding) const override;
    // Each channel is searched with its own sampler; the hint is neither read nor written.
    void getValueAtTimeHinted(const SAnimationTrackAccessor& accessor, float timeMs, void* out, int32_t* hint,
                              int interpolate) const override;
    void applyValueAtTimeHinted(const SAnimationTrackAccessor& accessor, float timeMs, void* target,
                                const CColladaAnimationTrackMaterial* binding, int32_t* hint,
                                int interpolate) const override;
    void applyValue(const void* value, void* target, const CColladaAnimationTrackMaterial* binding) const override;
    void readTargetValue(const void*, void*) const override {}

    // The texture matrix of a value: rotation about the texture's centre, then scale, then the
    // offset.
    static matrix4 buildMatrix(const float* value);
};

} // namespace quarra
