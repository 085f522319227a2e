/*
 * Does the arithmetic on samples: adding and scaling touch COEFFICIENT_COUNT floats, while lerp
 * covers FLOAT_COUNT and renormalises a direction.
 */
#include "quarra/irradiance/SIrradianceSample.h"

#include <cmath>

namespace quarra {

void SIrradianceSample::add(const SIrradianceSample& other) {
    for (int i = 0; i < COEFFICIENT_COUNT; ++i) Values[i] += other.Values[i];
}

void SIrradianceSample::scale(float factor) {
    for (int i = 0; i < COEFFICIENT_COUNT; ++i) Values[i] *= factor;
}

void SIrradianceSample::scaled(SIrradianceSample& out, float factor) const {
    for (int i = 0; i < COEFFICIENT_COUNT; ++i) out.Values[i] = Values[i] * factor;
}

void SIrradianceSample::setConstant(float r, float g, float b) {
    setZero();
    // Only coefficient 0 of each channel is set, so the light is the same from every direction.
    Values[coefficient(0, 0)] = r;
    Values[coefficient(1, 0)] = g;
    Values[coefficient(2, 0)] = b;
}

void SIrradianceSample::setZero() {
    for (float& v : Values) v = 0.f;
}

void SIrradianceSample::lerp(const SIrradianceSample& a, const SIrradianceSample& b, float t) {
    for (int i = 0; i < FLOAT_COUNT; ++i) Values[i] = a.Values[i] + t * (b.Values[i] - a.Values[i]);
    float* d = Values + SPECULAR_DIRECTION;
    float lengthSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Blending (1,0,0) and (0,1,0) halfway gives length 0.707, which is restored to 1. Opposite
    // directions can cancel to zero, which is left alone to avoid a division by zero.
    if (lengthSq > 0.f) {
        float inv = 1.f / std::sqrt(lengthSq);
        d[0] *= inv;
        d[1] *= inv;
        d[2] *= inv;
    }
}

} // namespace quarra
