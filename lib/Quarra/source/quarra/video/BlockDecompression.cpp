// ETC1 and PVRTC (first version) decoders and the twiddled block order. Neither decoder
// takes heap memory: a block's candidate colours and a PVRTC block neighbourhood live on the
// stack.
#include "quarra/video/EPixelFormat.h"

#include "detail/BlockDecompression.h"

#include <bit>
#include <cstring>

namespace quarra {
namespace video {

namespace {

// The bits of v moved to the even positions of a 64-bit value.
inline uint64_t spreadBits(uint32_t v) {
    uint64_t x = v;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | (x << 2)) & 0x3333333333333333ull;
    x = (x | (x << 1)) & 0x5555555555555555ull;
    return x;
}

} // namespace

uint32_t computeTwiddledIndex(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
    uint32_t minimum = width;
    uint32_t along = y; // coordinate along the longer side
    if (height < width) {
        minimum = height;
        along = x;
    }
    // n bit positions k with 2^k below the shorter side are interleaved, y in the even bits.
    const uint32_t n = minimum <= 1 ? 0 : uint32_t(std::bit_width(minimum - 1));
    const uint32_t low = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    uint64_t result = spreadBits(y & low) | spreadBits(x & low) << 1;
    if (n < 32) result |= uint64_t(along >> n) << (2 * n);
    return uint32_t(result);
}

// ---------------------------------------------------------------------------------------------
// ETC1

namespace {

inline uint8_t clampByte(int v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline uint32_t readBigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline uint32_t readLittleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The intensity modifiers of the ETC1 format, {small, large} per table codeword.
const int kEtcModifiers[8][2] = {{2, 8},   {5, 17},  {9, 29},  {13, 42},
                                 {18, 60}, {24, 80}, {33, 106}, {47, 183}};

inline int extend5(int v) {
    return (v << 3) | (v >> 2);
}

// Decodes one block into 16 RGB pixels, indexed y * 4 + x.
void decodeEtc1Block(const uint8_t* block, uint8_t (*pixels)[3]) {
    const uint32_t high = readBigEndian32(block);
    const uint32_t low = readBigEndian32(block + 4);
    int base[2][3];
    if (high & 2) {
        // Differential: a 5-bit base and a signed 3-bit delta per channel. Sums outside 0..31
        // are undefined by the format; they are wrapped to 5 bits.
        for (int ch = 0; ch < 3; ++ch) {
            int shift = 27 - 8 * ch;
            int v = int((high >> shift) & 31);
            int delta = int((high >> (shift - 3)) & 7);
            if (delta >= 4) delta -= 8;
            base[0][ch] = extend5(v);
            base[1][ch] = extend5((v + delta) & 31);
        }
    } else {
        for (int ch = 0; ch < 3; ++ch) {
            int shift = 28 - 8 * ch;
            base[0][ch] = int((high >> shift) & 15) * 17;
            base[1][ch] = int((high >> (shift - 4)) & 15) * 17;
        }
    }
    const int codeword[2] = {int((high >> 5) & 7), int((high >> 2) & 7)};
    uint8_t candidates[2][4][3];
    for (int sub = 0; sub < 2; ++sub) {
        const int a = kEtcModifiers[codeword[sub]][0], b = kEtcModifiers[codeword[sub]][1];
        const int modifiers[4] = {a, b, -a, -b};
        for (int i = 0; i < 4; ++i)
            for (int ch = 0; ch < 3; ++ch)
                candidates[sub][i][ch] = clampByte(base[sub][ch] + modifiers[i]);
    }
    const uint32_t subBlockMask = (high & 1) ? 0xCCCCu : 0xFF00u;
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            const int bit = x * 4 + y;
            const int sub = int((subBlockMask >> bit) & 1);
            const int index = int(((low >> (bit + 16)) & 1) << 1 | ((low >> bit) & 1));
            std::memcpy(pixels[y * 4 + x], candidates[sub][index], 3);
        }
    }
}

} // namespace

void decompressETC1(const void* source, uint32_t sourcePitch, void* destination,
                    uint32_t destinationPitch, uint32_t width, uint32_t height, int flip) {
    const uint8_t* src = static_cast<const uint8_t*>(source);
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const uint32_t blocksAcross = width / 4, blocksDown = height / 4;
    uint8_t pixels[16][3];
    for (uint32_t by = 0; by < blocksDown; ++by) {
        const uint8_t* block = src + size_t(by) * sourcePitch;
        for (uint32_t bx = 0; bx < blocksAcross; ++bx, block += 8) {
            decodeEtc1Block(block, pixels);
            for (uint32_t y = 0; y < 4; ++y) {
                const uint32_t row = by * 4 + y;
                uint8_t* out = dst + size_t(flip ? height - 1 - row : row) * destinationPitch +
                               size_t(bx) * 12;
                std::memcpy(out, pixels[y * 4], 12);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// PVRTC

namespace detail {

PVRTCColour unpackPVRTCColourA(uint32_t word) {
    PVRTCColour c;
    if (word & 0x8000) { // opaque: 5-5-4
        c.r = int32_t((word >> 10) & 31);
        c.g = int32_t((word >> 5) & 31);
        int32_t b = int32_t((word >> 1) & 15);
        c.b = (b << 1) | (b >> 3);
        c.a = 15;
    } else { // translucent: 3-4-4-3
        int32_t r = int32_t((word >> 8) & 15), g = int32_t((word >> 4) & 15);
        int32_t b = int32_t((word >> 1) & 7);
        c.r = (r << 1) | (r >> 3);
        c.g = (g << 1) | (g >> 3);
        c.b = (b << 2) | (b >> 1);
        c.a = int32_t((word >> 12) & 7) << 1;
    }
    return c;
}

PVRTCColour unpackPVRTCColourB(uint32_t word) {
    PVRTCColour c;
    if (word & 0x80000000u) { // opaque: 5-5-5
        c.r = int32_t((word >> 26) & 31);
        c.g = int32_t((word >> 21) & 31);
        c.b = int32_t((word >> 16) & 31);
        c.a = 15;
    } else { // translucent: 3-4-4-4
        int32_t r = int32_t((word >> 24) & 15), g = int32_t((word >> 20) & 15);
        int32_t b = int32_t((word >> 16) & 15);
        c.r = (r << 1) | (r >> 3);
        c.g = (g << 1) | (g >> 3);
        c.b = (b << 1) | (b >> 3);
        c.a = int32_t((word >> 28) & 7) << 1;
    }
    return c;
}

void interpolatePVRTCColours(const PVRTCColour& p, const PVRTCColour& q, const PVRTCColour& r,
                             const PVRTCColour& s, bool is2bpp, uint8_t (*out)[4]) {
    const int32_t w = is2bpp ? 8 : 4;
    // The weights sum to 4 * w (16 or 32 times the 5- or 4-bit value); the shifts turn that
    // into 8 bits with the top bits repeated below, as widening does everywhere.
    const int colourHigh = is2bpp ? 2 : 1, colourLow = is2bpp ? 7 : 6;
    const int alphaHigh = is2bpp ? 1 : 0, alphaLow = is2bpp ? 5 : 4;
    const int32_t pc[4] = {p.r, p.g, p.b, p.a}, qc[4] = {q.r, q.g, q.b, q.a};
    const int32_t rc[4] = {r.r, r.g, r.b, r.a}, sc[4] = {s.r, s.g, s.b, s.a};
    for (int32_t y = 0; y < 4; ++y) {
        // Along a row the value moves linearly from the left pair's blend to the right's.
        int32_t v[4], step[4];
        for (int ch = 0; ch < 4; ++ch) {
            const int32_t left = pc[ch] * (4 - y) + rc[ch] * y;
            const int32_t right = qc[ch] * (4 - y) + sc[ch] * y;
            v[ch] = left * w;
            step[ch] = right - left;
        }
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* pixel = out[y * w + x];
            for (int ch = 0; ch < 3; ++ch)
                pixel[ch] = uint8_t((v[ch] >> colourLow) + (v[ch] >> colourHigh));
            pixel[3] = uint8_t((v[3] >> alphaLow) + (v[3] >> alphaHigh));
            for (int ch = 0; ch < 4; ++ch) v[ch] += step[ch];
        }
    }
}

} // namespace detail

namespace {

// One block read from the data with its two colours unpacked.
struct PVRTCBlock {
    uint32_t modulation;
    uint32_t colour;
    detail::PVRTCColour a, b;
};

// 2 bpp modulation of the 2 x 2 block window: the weight (in eighths) of every stored pixel,
// and each block's mode for the pixels between stored ones (0 none: every pixel stored,
// 1 from four neighbours, 2 horizontal, 3 vertical).
struct ModulationWindow {
    int8_t weight[8][16];
    uint8_t mode[2][2];
};

void unpackModulation2bpp(const PVRTCBlock& block, int ox, int oy, ModulationWindow& win) {
    static const int8_t kWeights[4] = {0, 3, 5, 8};
    uint32_t bits = block.modulation;
    uint8_t mode = 0;
    if (block.colour & 1) {
        mode = 1;
        if (bits & 1) {
            // Bit 0 picks the one-direction modes; the low bit of the centre pixel's value
            // (y 2, x 4) picks which, and that pixel keeps only its high bit.
            mode = (bits & (1u << 20)) ? 3 : 2;
            bits = (bits & (1u << 21)) ? bits | (1u << 20) : bits & ~(1u << 20);
        }
        bits = (bits & 2) ? bits | 1u : bits & ~1u;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                if (((x ^ y) & 1) == 0) {
                    win.weight[oy + y][ox + x] = kWeights[bits & 3];
                    bits >>= 2;
                } else {
                    win.weight[oy + y][ox + x] = 0; // interpolated when used
                }
            }
        }
    } else {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x, bits >>= 1) win.weight[oy + y][ox + x] = (bits & 1) ? 8 : 0;
    }
    win.mode[oy / 4][ox / 8] = mode;
}

// Weight of window pixel (x, y); its neighbours on every side it needs are in the window.
inline int modulationWeight2bpp(const ModulationWindow& win, int x, int y) {
    const int mode = win.mode[y / 4][x / 8];
    if (mode == 0 || ((x ^ y) & 1) == 0) return win.weight[y][x];
    const auto& w = win.weight;
    switch (mode) {
    case 1: return (w[y - 1][x] + w[y + 1][x] + w[y][x - 1] + w[y][x + 1] + 2) / 4;
    case 2: return (w[y][x - 1] + w[y][x + 1] + 1) / 2;
    default: return (w[y - 1][x] + w[y + 1][x] + 1) / 2;
    }
}

// The blocks of the data, stored in twiddled order over the grid.
class TwiddledGrid {
public:
    TwiddledGrid(const uint8_t* data, uint32_t width, uint32_t height)
        : data_(data), width_(width), height_(height) {}

    PVRTCBlock read(uint32_t x, uint32_t y) const {
        const uint8_t* p = data_ + size_t(computeTwiddledIndex(width_, height_, x, y)) * 8;
        PVRTCBlock b;
        b.modulation = readLittleEndian32(p);
        b.colour = readLittleEndian32(p + 4);
        b.a = detail::unpackPVRTCColourA(b.colour);
        b.b = detail::unpackPVRTCColourB(b.colour);
        return b;
    }

private:
    const uint8_t* data_;
    uint32_t width_, height_;
};

} // namespace

void decompressPVRTC(const void* source, bool is2bpp, uint32_t width, uint32_t height,
                     void* destination) {
    auto powerOfTwo = [](uint32_t v) { return v && !(v & (v - 1)); };
    if (!powerOfTwo(width) || !powerOfTwo(height)) return;
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const int bw = is2bpp ? 8 : 4;
    const uint32_t gridWidth = width / uint32_t(bw) > 2 ? width / uint32_t(bw) : 2;
    const uint32_t gridHeight = height / 4 > 2 ? height / 4 : 2;
    const TwiddledGrid grid(static_cast<const uint8_t*>(source), gridWidth, gridHeight);
    // The decoded area is the whole grid (a power of two each way); coordinates wrap in it.
    const uint32_t wrapX = gridWidth * uint32_t(bw) - 1, wrapY = gridHeight * 4 - 1;
    static const int8_t kWeights4bpp[2][4] = {{0, 3, 5, 8}, {0, 4, 4, 8}};

    // Each 2 x 2 block neighbourhood colours the block-sized region between its four centres;
    // the regions tile the (wrapping) image. Along a row of regions the right-hand blocks of
    // one neighbourhood are the left-hand blocks of the next and are kept.
    ModulationWindow win;
    uint8_t colourA[32][4], colourB[32][4];
    for (uint32_t j = 0; j < gridHeight; ++j) {
        const uint32_t top = j * 4 + 2;
        const uint32_t j1 = (j + 1) & (gridHeight - 1);
        PVRTCBlock blocks[4]; // top left, top right, bottom left, bottom right
        blocks[0] = grid.read(0, j);
        blocks[2] = grid.read(0, j1);
        if (is2bpp) {
            unpackModulation2bpp(blocks[0], 0, 0, win);
            unpackModulation2bpp(blocks[2], 0, 4, win);
        }
        for (uint32_t i = 0; i < gridWidth; ++i) {
            const uint32_t left = i * uint32_t(bw) + uint32_t(bw / 2);
            const uint32_t i1 = (i + 1) & (gridWidth - 1);
            blocks[1] = grid.read(i1, j);
            blocks[3] = grid.read(i1, j1);
            detail::interpolatePVRTCColours(blocks[0].a, blocks[1].a, blocks[2].a, blocks[3].a,
                                            is2bpp, colourA);
            detail::interpolatePVRTCColours(blocks[0].b, blocks[1].b, blocks[2].b, blocks[3].b,
                                            is2bpp, colourB);
            if (is2bpp) {
                unpackModulation2bpp(blocks[1], 8, 0, win);
                unpackModulation2bpp(blocks[3], 8, 4, win);
            }
            for (int y = 0; y < 4; ++y) {
                const uint32_t py = (top + uint32_t(y)) & wrapY;
                if (py >= height) continue;
                uint8_t* row = dst + size_t(py) * width * 4;
                const int wy = 2 + y;
                for (int x = 0; x < bw; ++x) {
                    const uint32_t px = (left + uint32_t(x)) & wrapX;
                    if (px >= width) continue;
                    const int wx = bw / 2 + x;
                    int weight;
                    uint8_t alphaMask = 0xFF; // 0 for punch-through
                    if (is2bpp) {
                        weight = modulationWeight2bpp(win, wx, wy);
                    } else {
                        const PVRTCBlock& b = blocks[(wy >> 2) * 2 + (wx >> 2)];
                        const uint32_t mode = b.colour & 1;
                        const uint32_t v = (b.modulation >> (2 * ((wy & 3) * 4 + (wx & 3)))) & 3;
                        weight = kWeights4bpp[mode][v];
                        alphaMask = uint8_t(0xFF * (1 - (mode & (v >> 1) & ~v & 1)));
                    }
                    const uint8_t* a = colourA[y * bw + x];
                    const uint8_t* b = colourB[y * bw + x];
                    const uint32_t wb = uint32_t(weight), wa = 8 - wb;
                    uint8_t* out = row + size_t(px) * 4;
                    for (int ch = 0; ch < 3; ++ch) out[ch] = uint8_t((a[ch] * wa + b[ch] * wb) >> 3);
                    out[3] = uint8_t((a[3] * wa + b[3] * wb) >> 3) & alphaMask;
                }
            }
            blocks[0] = blocks[1];
            blocks[2] = blocks[3];
            if (is2bpp) {
                for (int y = 0; y < 8; ++y) std::memcpy(win.weight[y], win.weight[y] + 8, 8);
                win.mode[0][0] = win.mode[0][1];
                win.mode[1][0] = win.mode[1][1];
            }
        }
    }
}

} // namespace video
} // namespace quarra
