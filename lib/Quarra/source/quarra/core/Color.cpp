#include "quarra/core/Color.h"

#include <cmath>
#include <cstdint>

namespace quarra {

namespace {

// Truncation toward zero keeping the low byte, as the attribute texts expect; NaN and products
// outside the 32-bit integer range, which the conversion leaves undefined, get fixed answers.
uint8_t wrapToByte(float f) {
    float v = f * 255.0f;
    if (std::isnan(v)) return 0;
    int32_t i;
    if (v >= 2147483648.0f) i = INT32_MAX;
    else if (v < -2147483648.0f) i = INT32_MIN;
    else i = static_cast<int32_t>(v);
    return static_cast<uint8_t>(static_cast<uint32_t>(i) & 0xFFu);
}

constexpr float kByteToUnit = 0.003921569f;

} // namespace

color::color(const colorf& c) : R(wrapToByte(c.R)), G(wrapToByte(c.G)), B(wrapToByte(c.B)), A(wrapToByte(c.A)) {}

colorf::colorf(const color& c) : R(c.R * kByteToUnit), G(c.G * kByteToUnit), B(c.B * kByteToUnit), A(c.A * kByteToUnit) {}

} // namespace quarra
