#pragma once
// Node visibility: the value is a 32-bit integer, 1 visible, 0 hidden; keys are floats that
// read as 1 from 1.0 up. The target is an ISceneNode* passed as void*.
#include "quarra/collada/IAnimationTrackHandler.h"

namespace quarra {

class CVisibilityTrackHandler final : public IAnimationTrackHandler {
public:
    constexpr CVisibilityTrackHandler() = default;
    static const CVisibilityTrackHandler& instance();

    int getValueSize() const override { return 4; }
    void getDefaultValue(void* out) const override;
    // 1 unless a value of non-zero weight is 0.
    void blendValues(const void* values, const float* weights, int count, void* out) const override;
    // 0 unless a value of non-zero weight is 1.
    void blendValuesAdditive(const void* values, const float* weights, int count, void* out) const override;
    void blendValuesAndApply(const void* values, const float* weights, int count, void* target,
                             const CColladaAnimationTrackMaterial* binding) const override;
    void blendValuesAdditiveAndApply(const void* values, const float* weights, int count, void* target,
                                     const CColladaAnimationTrackMaterial* binding) const override;
    // Both key forms give key A's value: visibility does not interpolate.
    void getInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t keyB, float t,
                                 void* out) const override;
    void getKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* out) const override;
    void applyInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t keyB, float t,
                                   void* target, const CColladaAnimationTrackMaterial* binding) const override;
    void applyKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* target,
                       const CColladaAnimationTrackMaterial* binding) const override;
    // setVisible with the value's first byte.
    void applyValue(const void* value, void* target, const CColladaAnimationTrackMaterial* binding) const override;
    // Writes one byte: 1 when the node is truly visible. The other three bytes stay as they were.
    void readTargetValue(const void* target, void* out) const override;
};

} // namespace quarra
