#pragma once
// The light attenuation table: in mode 1 the inverse-distance attenuation 1 / (c + l d + q d²)
// over distances 0 to 1000 followed by its forward differences; in every other mode (the one
// lights use) a linear ramp from 1 down, independent of the coefficients.
#include "quarra/video/ILookUpTableGenerator.h"

namespace quarra {

class CAttenuationTableGenerator : public ILookUpTableGenerator {
public:
    enum EMode : uint32_t { EATM_RAMP = 0, EATM_INVERSE_DISTANCE = 1 };

    CAttenuationTableGenerator(uint32_t mode, float constant, float linear, float quadratic)
        : Mode(mode), Constant(constant), Linear(linear), Quadratic(quadratic) {}

    // Mode 1, n samples, h = n / 2: v[0] = 1 / c; for n > 3 and i in 1 .. h-1 the attenuation at
    // d = 1000 i / (h - 1) goes to v[i] and v[i] - v[i-1] to v[h+i-1]; last, for n > 1,
    // v[n-1] = -1 / (c + 1000 l + 1000000 q) - v[h-1]. Other modes: v[i] = 1 - i / n.
    void generate(float* values, uint32_t count) const override;
    // "Att", each coefficient's integer part (negative and NaN as 0, beyond 32 bits as
    // 0xffffffff) as eight hex digits, then the mode as two: 29 characters for modes below 256.
    void makeName() override;

    uint32_t getMode() const { return Mode; }
    void setMode(uint32_t mode) {
        Mode = mode;
        markNameStale();
    }
    void setCoefficients(float constant, float linear, float quadratic) {
        Constant = constant;
        Linear = linear;
        Quadratic = quadratic;
        markNameStale();
    }

private:
    uint32_t Mode;
    float Constant;
    float Linear;
    float Quadratic;
};

} // namespace quarra
