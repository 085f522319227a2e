#pragma once
#include <cstdint>

namespace quarra {

struct colorf;

// A colour of four bytes in the memory order R, G, B, A. As a little-endian 32-bit word R is in
// bits 0-7 and A in bits 24-31; opaque white is 0xFFFFFFFF (also the default).
struct color {
    uint8_t R = 255, G = 255, B = 255, A = 255;

    constexpr color() = default;
    constexpr color(uint8_t r, uint8_t g, uint8_t b, uint8_t a) : R(r), G(g), B(b), A(a) {}
    // Each float times 255, truncated toward zero, keeping the low eight bits (so values
    // outside 0..1 wrap: 2.0 gives 254). NaN gives 0; products beyond the 32-bit integer range
    // count as its nearest end.
    explicit color(const colorf& c);
    constexpr bool operator==(const color& o) const = default;

    constexpr uint32_t toWord() const {
        return uint32_t(R) | uint32_t(G) << 8 | uint32_t(B) << 16 | uint32_t(A) << 24;
    }
    static constexpr color fromWord(uint32_t w) {
        return color(uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24));
    }
};

// A colour of four floats R, G, B, A; 0 to 1 for displayable colours. Default opaque white.
struct colorf {
    float R = 1, G = 1, B = 1, A = 1;

    constexpr colorf() = default;
    constexpr colorf(float r, float g, float b, float a) : R(r), G(g), B(b), A(a) {}
    // Each byte times 0.003921569 (1/255 as a float).
    explicit colorf(const color& c);
    constexpr bool operator==(const colorf& o) const = default;

    color toColor() const { return color(*this); }
};

static_assert(sizeof(color) == 4 && sizeof(colorf) == 16, "stored inline as plain components");

} // namespace quarra
