#pragma once
// The plain float handler (every channel type the selection routes nowhere else, most particle
// parameters) and the morph weight handler: one float, the target is the address of a float.
#include "quarra/collada/IAnimationTrackHandler.h"

namespace quarra {

class CFloatTrackHandler : public IAnimationTrackHandler {
public:
    constexpr CFloatTrackHandler() = default;
    // The one object of the process.
    static const CFloatTrackHandler& instance();

    int getValueSize() const override { return 4; }
    void getDefaultValue(void* out) const override;
    void blendValues(const void* values, const float* weights, int count, void* out) const override;
    void blendValuesAdditive(const void* values, const float* weights, int count, void* out) const override;
    void blendValuesAndApply(const void* values, const float* weights, int count, void* target,
                             const CColladaAnimationTrackMaterial* binding) const override;
    void getInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t keyB, float t,
                                 void* out) const override;
    void getKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* out) const override;
    void applyValue(const void* value, void* target, const CColladaAnimationTrackMaterial* binding) const override;
    void readTargetValue(const void* target, void* out) const override;
};

// Morph target weights behave as plain floats; a class of its own so that the kinds stay apart.
class CMorphWeightTrackHandler final : public CFloatTrackHandler {
public:
    constexpr CMorphWeightTrackHandler() = default;
    static const CMorphWeightTrackHandler& instance();
};

} // namespace quarra
