/*
 * Blends, interpolates and copies animation values that are single floats, reached through untyped
 * pointers. The blending methods all end in one weighted sum, and the two shared handlers are
 * constant objects handed out by instance().
 */
#include "quarra/collada/CFloatTrackHandler.h"

#include <cstring>

namespace quarra {

namespace {

// constinit makes both handlers ready before any dynamic initialisation runs, so other static
// objects may use them.
constinit const CFloatTrackHandler gFloatHandler;
constinit const CMorphWeightTrackHandler gMorphWeightHandler;

float floatAt(const void* values, int i) {
    float v;
    // Values are packed 4 bytes apart and may sit at any address; memcpy avoids an unaligned float
    // read.
    std::memcpy(&v, static_cast<const uint8_t*>(values) + 4 * size_t(i), 4);
    return v;
}

float weightedSum(const void* values, const float* weights, int count) {
    // Weights are used as given, not normalised: values 2 and 4 with weights 0.5 and 0.25 give 2.
    // A count of 0 gives 0.
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) sum += floatAt(values, i) * weights[i];
    return sum;
}

} // namespace

const CFloatTrackHandler& CFloatTrackHandler::instance() { return gFloatHandler; }
const CMorphWeightTrackHandler& CMorphWeightTrackHandler::instance() { return gMorphWeightHandler; }

void CFloatTrackHandler::getDefaultValue(void* out) const {
    const float zero = 0.0f;
    std::memcpy(out, &zero, 4);
}

void CFloatTrackHandler::blendValues(const void* values, const float* weights, int count, void* out) const {
    const float sum = weightedSum(values, weights, count);
    std::memcpy(out, &sum, 4);
}

void CFloatTrackHandler::blendValuesAdditive(const void* values, const float* weights, int count, void* out) const {
    blendValues(values, weights, count, out);
}

void CFloatTrackHandler::blendValuesAndApply(const void* values, const float* weights, int count, void* target,
                                             const CColladaAnimationTrackMaterial*) const {
    blendValues(values, weights, count, target);
}

void CFloatTrackHandler::getInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t keyB,
                                                 float t, void* out) const {
    const float x = getKeyFloat(accessor, 0, keyA);
    // Linear between the keys: 2 and 6 at t = 0.25 give 3. t is not clamped, so values outside 0
    // to 1 extrapolate.
    const float v = x + t * (getKeyFloat(accessor, 0, keyB) - x);
    std::memcpy(out, &v, 4);
}

void CFloatTrackHandler::getKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* out) const {
    std::memcpy(out, getKeyValuePointer(accessor, 0, key), 4);
}

void CFloatTrackHandler::applyValue(const void* value, void* target, const CColladaAnimationTrackMaterial*) const {
    std::memcpy(target, value, 4);
}

void CFloatTrackHandler::readTargetValue(const void* target, void* out) const { std::memcpy(out, target, 4); }

} // namespace quarra
