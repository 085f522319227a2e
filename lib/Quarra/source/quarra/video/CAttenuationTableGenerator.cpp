#include "quarra/video/CAttenuationTableGenerator.h"

#include <cmath>
#include <cstdio>

namespace quarra {

namespace {

// Truncation toward zero into 32 bits, defined for every float.
uint32_t integerPart(float value) {
    if (!(value > 0.0f)) return 0;  // negative, zero and NaN
    if (value >= 4294967296.0f) return 0xFFFFFFFFu;
    return uint32_t(value);
}

} // namespace

void CAttenuationTableGenerator::generate(float* v, uint32_t n) const {
    if (!v || n == 0) return;
    if (Mode != EATM_INVERSE_DISTANCE) {
        for (uint32_t i = 0; i < n; ++i) v[i] = 1.0f - float(i) / float(n);
        return;
    }
    const float c = Constant, l = Linear, q = Quadratic;
    const uint32_t h = n / 2;
    v[0] = 1.0f / c;
    if (n > 3) {
        for (uint32_t i = 1; i < h; ++i) {
            const float d = 1000.0f * float(i) / float(h - 1);
            v[i] = 1.0f / (c + l * d + q * d * d);
            v[h + i - 1] = v[i] - v[i - 1];
        }
    }
    // With a single sample there is no difference to store: it would replace the attenuation.
    if (n > 1) v[n - 1] = -1.0f / (c + 1000.0f * l + 1000000.0f * q) - v[h - 1];
}

void CAttenuationTableGenerator::makeName() {
    char text[40];
    std::snprintf(text, sizeof text, "Att%08lx%08lx%08lx%02x", static_cast<unsigned long>(integerPart(Constant)),
                  static_cast<unsigned long>(integerPart(Linear)), static_cast<unsigned long>(integerPart(Quadratic)),
                  Mode);
    Name.reserve(30);
    Name.assign(text);
}

} // namespace quarra
