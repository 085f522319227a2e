/*
 * Drives a scene node's visible flag from animation keys, treating visibility as a 0 or 1 that is
 * never interpolated. Key floats pass through one threshold, and blends ask whether any weighted
 * input holds a given value instead of summing. The methods that take an out pointer hand the
 * result back, while the apply methods call setVisible on the target, which must be an ISceneNode.
 * One constant instance serves all callers, as the handler keeps no state between calls.
 */
#include "quarra/collada/CVisibilityTrackHandler.h"

#include "quarra/scene/ISceneNode.h"

#include <cstring>

namespace quarra {

namespace {

constinit const CVisibilityTrackHandler gVisibilityHandler;

// Values are packed 4-byte integers; memcpy reads them without requiring the buffer to be aligned.
int32_t valueAt(const void* values, int i) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(values) + 4 * size_t(i), 4);
    return v;
}

void store(void* out, int32_t v) { std::memcpy(out, &v, 4); }

ISceneNode* node(void* target) { return static_cast<ISceneNode*>(target); }

// Only component 0 of the key is read. A key of 0.99 counts as hidden and 1.0 as visible; nothing
// is rounded.
int32_t keyVisible(const SAnimationTrackAccessor& accessor, int32_t key) {
    return getKeyFloat(accessor, 0, key) >= 1.0f ? 1 : 0;
}

// The first value of non-zero weight that equals `wanted`.
bool anyWeighted(const void* values, const float* weights, int count, int32_t wanted) {
    for (int i = 0; i < count; ++i)
        if (weights[i] != 0.0f && valueAt(values, i) == wanted) return true;
    return false;
}

} // namespace

const CVisibilityTrackHandler& CVisibilityTrackHandler::instance() { return gVisibilityHandler; }

void CVisibilityTrackHandler::getDefaultValue(void* out) const { store(out, 1); }

// Hidden wins: values {1, 0} with weights {0.9, 0.1} give 0, however small the second weight,
// while weights {1, 0} give 1 because zero weights are skipped. With no inputs the result is 1,
// the same as the default value.
void CVisibilityTrackHandler::blendValues(const void* values, const float* weights, int count, void* out) const {
    store(out, anyWeighted(values, weights, count, 0) ? 0 : 1);
}

// The mirror of blendValues: a single weighted 1 makes the result visible, and no inputs give 0.
void CVisibilityTrackHandler::blendValuesAdditive(const void* values, const float* weights, int count,
                                                  void* out) const {
    store(out, anyWeighted(values, weights, count, 1) ? 1 : 0);
}

void CVisibilityTrackHandler::blendValuesAndApply(const void* values, const float* weights, int count, void* target,
                                                  const CColladaAnimationTrackMaterial*) const {
    node(target)->setVisible(true);
    // Same rule as blendValues, so the node stays visible unless some input of non-zero weight is
    // 0.
    if (anyWeighted(values, weights, count, 0)) node(target)->setVisible(false);
}

void CVisibilityTrackHandler::blendValuesAdditiveAndApply(const void* values, const float* weights, int count,
                                                          void* target, const CColladaAnimationTrackMaterial*) const {
    node(target)->setVisible(false);
    if (anyWeighted(values, weights, count, 1)) node(target)->setVisible(true);
}

// The second key and the fraction are ignored: key A's state holds until the search moves on to
// the next key.
void CVisibilityTrackHandler::getInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA, int32_t,
                                                      float, void* out) const {
    store(out, keyVisible(accessor, keyA));
}

void CVisibilityTrackHandler::getKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* out) const {
    store(out, keyVisible(accessor, key));
}

void CVisibilityTrackHandler::applyInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA,
                                                        int32_t, float, void* target,
                                                        const CColladaAnimationTrackMaterial*) const {
    node(target)->setVisible(keyVisible(accessor, keyA) != 0);
}

void CVisibilityTrackHandler::applyKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* target,
                                            const CColladaAnimationTrackMaterial*) const {
    node(target)->setVisible(keyVisible(accessor, key) != 0);
}

void CVisibilityTrackHandler::applyValue(const void* value, void* target, const CColladaAnimationTrackMaterial*) const {
    node(target)->setVisible(*static_cast<const uint8_t*>(value) != 0);
}

void CVisibilityTrackHandler::readTargetValue(const void* target, void* out) const {
    *static_cast<uint8_t*>(out) = static_cast<const ISceneNode*>(target)->isTrulyVisible() ? 1 : 0;
}

} // namespace quarra
