#pragma once
// Steps of the PVRTC decoder, shared with its tests.
#include <cstdint>

namespace quarra {
namespace video {
namespace detail {

// A PVRTC block colour at the format's working precision: 5-bit red, green and blue, 4-bit
// alpha (opaque colours have alpha 15).
struct PVRTCColour {
    int32_t r, g, b, a;
};

// Colour A lives in the lower half of a block's colour word, colour B in the upper half.
PVRTCColour unpackPVRTCColourA(uint32_t colourWord);
PVRTCColour unpackPVRTCColourB(uint32_t colourWord);

// Bilinear up-scaling between the centres of four neighbouring blocks p (top left), q (top
// right), r (bottom left) and s (bottom right): fills the block-sized region that starts at
// p's centre (4 rows of 4 or 8 pixels, row after row) with 8-bit RGBA colours.
void interpolatePVRTCColours(const PVRTCColour& p, const PVRTCColour& q, const PVRTCColour& r,
                             const PVRTCColour& s, bool is2bpp, uint8_t (*out)[4]);

} // namespace detail
} // namespace video
} // namespace quarra
