/*
 * Animates a texture transform held as five packed floats: u offset, v offset, rotation in
 * degrees, u scale and v scale. A value is read from the keys, either at given key indices or by a
 * search at a time, or is blended from several weighted values. It is then copied out as 20 bytes
 * or turned into a matrix and set on a material parameter. The apply variants run the same steps
 * as their plain counterparts and differ only in that last one. No state is kept between calls
 * here, so one constant instance serves all callers.
 */
#include "quarra/collada/CTextureTransformTrackHandler.h"

#include "quarra/collada/CColladaAnimationTrackMaterial.h"
#include "quarra/video/CMaterial.h"

#include <cmath>
#include <cstring>

namespace quarra {

namespace {

// constinit makes the compiler reject any runtime initialisation, so instance() can be called even
// from another file's static initialisers.
constinit const CTextureTransformTrackHandler gTextureTransformHandler;

// Offsets 0, rotation 0 and scales 1, for which buildMatrix gives the identity transform.
constexpr float kNeutral[5] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
// The degrees-to-radians factor the stored animations were made with.
constexpr float kPi = 3.141596f;

// The component channel type `type` drives, or -1 for a channel of another type.
int componentOf(int32_t type) { return type >= 115 && type <= 119 ? type - 115 : -1; }

// The default value of the target, with every channel's key `key` in place.
void buildKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, float* out) {
    const SColladaAnimation& animation = *accessor.Animation;
    // Components that no channel drives keep these defaults; 20 bytes are the five floats.
    std::memcpy(out, animation.DefaultValue.Data, 20);
    for (int32_t i = 0; i < animation.ChannelCount; ++i) {
        const int c = componentOf(animation.Channels.Items[i].Type);
        // Type 117, for example, lands in out[2], the rotation. If two channels share a type, the
        // later one wins.
        if (c >= 0) out[c] = getKeyFloat(accessor, uint32_t(i), key);
    }
}

// With a count of 0 or less the result is the neutral value. Since the inputs are overwritten with
// their weighted values, a second blend over the same buffer would weight them twice.
void blend(const void* values, const float* weights, int count, float* out) {
    std::memcpy(out, kNeutral, 20);
    // The caller's values are scaled in place: the animator set's buffers are scratch.
    uint8_t* v = static_cast<uint8_t*>(const_cast<void*>(values));
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 5; ++c) {
            // Values lie five floats apart: component 2 of value 1 starts at byte 4 * (5 + 2) =
            // 28. Going through memcpy spares them any alignment need.
            uint8_t* at = v + 4 * (5 * size_t(i) + size_t(c));
            float x;
            std::memcpy(&x, at, 4);
            x *= weights[i];
            std::memcpy(at, &x, 4);
            out[c] += x;
        }
    }
}

// Unlike buildKeyValue, this searches a key for each channel separately, so channels may have
// different key times.
void evaluateChannels(const SAnimationTrackAccessor& accessor, float timeMs, int interpolate, float* out) {
    const SColladaAnimation& animation = *accessor.Animation;
    std::memcpy(out, animation.DefaultValue.Data, 20);
    bool interpolating = interpolate != 0;
    for (int32_t i = 0; i < animation.ChannelCount; ++i) {
        const int c = componentOf(animation.Channels.Items[i].Type);
        if (c < 0) continue;
        int32_t key = 0;
        float fraction = 0.0f;
        const int between = searchKeyCached(accessor, uint32_t(i), timeMs, key, fraction);
        const float v = getKeyFloat(accessor, uint32_t(i), key);
        // The flag carries over: once a search returns something other than 1, this channel and
        // those after it take their key's value unchanged. It also guards the read of key + 1
        // below.
        interpolating = between == 1 && interpolating;
        // Key values 2 and 4 at fraction 0.25 give 2 + 0.25 * 2 = 2.5.
        out[c] = interpolating ? v + fraction * (getKeyFloat(accessor, uint32_t(i), key + 1) - v) : v;
    }
}

// Does nothing when target or binding is null. The cast is unchecked, so target must point to a
// CMaterial.
void apply(const float* value, void* target, const CColladaAnimationTrackMaterial* binding) {
    if (!target || !binding) return;
    static_cast<CMaterial*>(target)->setParameterMatrix(binding->getParameterId(), 0,
                                                        CTextureTransformTrackHandler::buildMatrix(value));
}

} // namespace

const CTextureTransformTrackHandler& CTextureTransformTrackHandler::instance() { return gTextureTransformHandler; }

// Adds the offset, then rotates and scales about the texture centre (0.5, 0.5).
matrix4 CTextureTransformTrackHandler::buildMatrix(const float* value) {
    const float ou = value[0], ov = value[1], su = value[3], sv = value[4];
    const float a = value[2] / 180.0f * kPi;
    const float c = std::cos(a), s = std::sin(a);
    float m[16] = {};
    m[0] = su * c;
    m[1] = sv * s;
    m[4] = -(s * su);
    m[5] = sv * c;
    // The translation sits in the third row, so it takes effect for coordinates of the form (u, v,
    // 1). With scale 2 and no offset or rotation it is 2 * -0.5 + 0.5 = -0.5, which keeps the
    // centre in place: 0.5 * 2 - 0.5 = 0.5.
    m[8] = su * ((ou - 0.5f) * c - (ov - 0.5f) * s) + 0.5f;
    m[9] = sv * ((ou - 0.5f) * s + (ov - 0.5f) * c) + 0.5f;
    m[10] = 1.0f;
    m[15] = 1.0f;
    return matrix4(m); // flagged as not the identity
}

void CTextureTransformTrackHandler::getDefaultValue(void* out) const { std::memcpy(out, kNeutral, 20); }

void CTextureTransformTrackHandler::blendValues(const void* values, const float* weights, int count,
                                                void* out) const {
    // Blending into a local first lets out overlap values or be unaligned.
    float v[5];
    blend(values, weights, count, v);
    std::memcpy(out, v, 20);
}

void CTextureTransformTrackHandler::blendValuesAdditive(const void* values, const float* weights, int count,
                                                        void* out) const {
    blendValues(values, weights, count, out);
}

void CTextureTransformTrackHandler::blendValuesAndApply(const void* values, const float* weights, int count,
                                                        void* target,
                                                        const CColladaAnimationTrackMaterial* binding) const {
    float v[5];
    blend(values, weights, count, v);
    apply(v, target, binding);
}

void CTextureTransformTrackHandler::blendValuesAdditiveAndApply(const void* values, const float* weights, int count,
                                                                void* target,
                                                                const CColladaAnimationTrackMaterial* binding) const {
    blendValuesAndApply(values, weights, count, target, binding);
}

// Both keys are applied to every channel, and t is not clamped.
void CTextureTransformTrackHandler::getInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA,
                                                            int32_t keyB, float t, void* out) const {
    float a[5], b[5], v[5];
    buildKeyValue(accessor, keyA, a);
    buildKeyValue(accessor, keyB, b);
    // Rotation is interpolated as a plain number: from 350 to 10 degrees, halfway is 180, not 0.
    // Undriven components are equal in a and b and stay at their default.
    for (int c = 0; c < 5; ++c) v[c] = a[c] + t * (b[c] - a[c]);
    std::memcpy(out, v, 20);
}

void CTextureTransformTrackHandler::getKeyValue(const SAnimationTrackAccessor& accessor, int32_t key,
                                                void* out) const {
    float v[5];
    buildKeyValue(accessor, key, v);
    std::memcpy(out, v, 20);
}

void CTextureTransformTrackHandler::applyInterpolatedKeyValue(const SAnimationTrackAccessor& accessor, int32_t keyA,
                                                              int32_t keyB, float t, void* target,
                                                              const CColladaAnimationTrackMaterial* binding) const {
    float v[5];
    getInterpolatedKeyValue(accessor, keyA, keyB, t, v);
    apply(v, target, binding);
}

void CTextureTransformTrackHandler::applyKeyValue(const SAnimationTrackAccessor& accessor, int32_t key, void* target,
                                                  const CColladaAnimationTrackMaterial* binding) const {
    float v[5];
    buildKeyValue(accessor, key, v);
    apply(v, target, binding);
}

// The unnamed hint pointer is neither read nor written.
void CTextureTransformTrackHandler::getValueAtTimeHinted(const SAnimationTrackAccessor& accessor, float timeMs,
                                                         void* out, int32_t*, int interpolate) const {
    float v[5];
    evaluateChannels(accessor, timeMs, interpolate, v);
    std::memcpy(out, v, 20);
}

void CTextureTransformTrackHandler::applyValueAtTimeHinted(const SAnimationTrackAccessor& accessor, float timeMs,
                                                           void* target,
                                                           const CColladaAnimationTrackMaterial* binding, int32_t*,
                                                           int interpolate) const {
    float v[5];
    evaluateChannels(accessor, timeMs, interpolate, v);
    apply(v, target, binding);
}

void CTextureTransformTrackHandler::applyValue(const void* value, void* target,
                                               const CColladaAnimationTrackMaterial* binding) const {
    float v[5];
    // The copy allows value to be unaligned.
    std::memcpy(v, value, 20);
    apply(v, target, binding);
}

} // namespace quarra
