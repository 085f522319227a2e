#pragma once
#include <cstdint>

namespace quarra {

// A point in world space as the irradiance code takes it (X, Y, Z floats).
struct IrradianceVector {
    float X = 0.f, Y = 0.f, Z = 0.f;
};

// One cell of an irradiance volume, stored as it is in the file: 33 floats. Floats 0-8 are
// the red spherical-harmonic coefficients L0..L8, 9-17 green, 18-26 blue; then the dominant
// specular direction and the specular intensity per channel.
struct SIrradianceSample {
    enum : int {
        COEFFICIENT_COUNT = 27,
        SPECULAR_DIRECTION = 27,
        SPECULAR_INTENSITY = 30,
        FLOAT_COUNT = 33,
    };
    // Index of coefficient l (0..8) of channel c (0 red, 1 green, 2 blue).
    static constexpr int coefficient(int channel, int l) { return channel * 9 + l; }

    float Values[FLOAT_COUNT] = {};

    // The 27 coefficients only.
    void add(const SIrradianceSample& other);
    void scale(float factor);
    // Writes the 27 coefficients times factor into out; out's other six floats stay.
    void scaled(SIrradianceSample& out, float factor) const;
    // All zero except L0 of each channel.
    void setConstant(float r, float g, float b);
    void setZero();
    // this = a + t (b - a) for all 33 floats, then the direction is rescaled to unit length
    // when it is not zero. this may be a or b.
    void lerp(const SIrradianceSample& a, const SIrradianceSample& b, float t);
};

static_assert(sizeof(SIrradianceSample) == 132, "a sample is a cell record of the file");

} // namespace quarra
