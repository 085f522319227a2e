// convertPixels and unpackPalettizedPixels.
//
// Every uncompressed conversion is driven row by row in chunks of pixels: a chunk of source
// units is loaded into a word buffer, turned into destination units by a converter chosen and
// set up once per call, and stored. Loading a whole chunk before storing any of it is what
// makes in-place conversion safe; an in-place flip feeds the converter copies of the top and
// bottom chunks and writes each to the other's place.
//
// Channel conversion is reduced to "terms": every destination bit is some source bit moved
// by a fixed distance, so a channel (truncated, passed through or widened by repeating its
// bits) is a few (shift, mask) pairs, and pairs of equal shift from different channels merge.
// The per-pixel loop then has no branch on the formats and vectorises.
#include "quarra/core/Log.h"
#include "quarra/video/EPixelFormat.h"

#include "detail/PixelScratch.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace quarra {
namespace video {

// Turns an image from one pixel format into another and expands palette indexes into palette
// entries; both entry points return 1 on success and 0 on refusal. convertPixels settles formats
// and default pitches, then takes the first route that fits: same-format copy, decompression,
// luminance, component copy, general channel conversion. The last three fill a RowConverter on the
// stack and hand it to runRows, which walks the rows and calls its function pointer per chunk.
// Decompression either writes straight to the destination or fills a temporary RGB or RGBA image
// and calls convertPixels again for the remaining step.
static_assert(std::endian::native == std::endian::little,
              "pixel units are read and written as little-endian words");

namespace {

// Sizes the stack buffers: 256 words for each side of a chunk, and 256 * 16 = 4096 bytes for each
// of the two raw chunks of an in-place flip. No pixel passed to runRows may exceed kMaxPixelBytes.
constexpr uint32_t kChunk = 256;
constexpr uint32_t kMaxPixelBytes = 16;

// ((unit << left) >> right) & mask; one of the shifts is always 0.
struct Term {
    uint32_t left;
    uint32_t right;
    uint32_t mask;
};

struct RowConverter;
// Converts n <= kChunk pixels; src may equal dst (never overlap otherwise).
using ChunkFn = void (*)(const RowConverter&, const uint8_t* src, uint8_t* dst, uint32_t n);

// Everything a chunk function needs, filled once per call and read-only afterwards. srcBytes and
// dstBytes also drive the pointer steps in runRows; of the other groups of fields, only the one
// belonging to the chosen fn is read.
struct RowConverter {
    ChunkFn fn = nullptr;
    uint32_t srcBytes = 0;
    uint32_t dstBytes = 0;

    // Channel terms.
    Term terms[64];
    // TermBuilder tells apart 63 shifts, -31 to 31, so the 64 slots cannot overflow.
    int termCount = 0;
    // Constant bits ORed into each converted pixel, used for an opaque alpha when the source has
    // none. They must not overlap bits that terms write, since OR could not clear them again.
    uint32_t fill = 0;
    // There is a single broadcast slot. A second 1-bit channel goes through ordinary terms
    // instead, one per destination bit.
    bool hasBroadcast = false;
    Term broadcast{0, 0, 0}; // a 1-bit channel spread over its destination field

    // Component copy of components wider than a byte (or pixels wider than 4 bytes).
    uint8_t map[4] = {255, 255, 255, 255};
    uint32_t srcComponents = 0;
    uint32_t dstComponents = 0;

    // Luminance.
    uint32_t lumMask[3] = {0, 0, 0};
    uint32_t lumShift[3] = {0, 0, 0};
    float lumWeight[3] = {0, 0, 0};
    float lumScale = 0;
    bool lumSourceAlpha = false;
    uint32_t lumAlphaMask = 0;
    uint32_t lumAlphaShift = 0;
    float lumAlphaScale = 0;
    uint32_t greyShift = 0;
    bool destAlpha = false;
    uint32_t alphaShift = 0;
};

const char* const kFloatMessage =
    "handling floating point conversion (except swizzle from RGBA to RGB with same component "
    "type) not implemented yet";

// Computed in 64 bits because a 32-bit channel would need a shift by 32, which is undefined on
// uint32_t. Zero bits give an empty mask, which is how an absent channel shows up.
uint32_t fieldMask(uint32_t bits, uint32_t shift) {
    uint64_t m = ((uint64_t(1) << bits) - 1) << shift;
    return uint32_t(m);
}

// Pixel addresses need not be aligned, hence memcpy. The 3-byte case assembles single bytes,
// because a 4-byte read would run past the last pixel of the image.
template <int B>
inline uint32_t loadUnit(const uint8_t* p) {
    if constexpr (B == 1) {
        return p[0];
    } else if constexpr (B == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else if constexpr (B == 3) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

template <int B>
inline void storeUnit(uint8_t* p, uint32_t v) {
    if constexpr (B == 1) {
        p[0] = uint8_t(v);
    } else if constexpr (B == 2) {
        uint16_t h = uint16_t(v);
        std::memcpy(p, &h, 2);
    } else if constexpr (B == 3) {
        // Three single bytes, because a 4-byte store would overwrite the first byte of the
        // following pixel or go past the end of the row.
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    } else {
        std::memcpy(p, &v, 4);
    }
}

template <int B>
void loadUnits(const uint8_t* src, uint32_t* in, uint32_t n) {
    if constexpr (B == 4) {
        std::memcpy(in, src, size_t(n) * 4);
    } else {
        for (uint32_t i = 0; i < n; ++i) in[i] = loadUnit<B>(src + size_t(i) * B);
    }
}

template <int B>
void storeUnits(const uint32_t* out, uint8_t* dst, uint32_t n) {
    if constexpr (B == 4) {
        std::memcpy(dst, out, size_t(n) * 4);
    } else {
        for (uint32_t i = 0; i < n; ++i) storeUnit<B>(dst + size_t(i) * B, out[i]);
    }
}

// N terms with their shifts and masks in registers; Accumulate ORs into what out holds.
template <int N, bool Broadcast, bool Accumulate>
void applyTerms(const uint32_t* __restrict in, uint32_t* __restrict out, uint32_t n,
                const Term* terms, uint32_t fill, Term broadcast) {
    // Local copies let the compiler keep the terms in registers and unroll the loop over the
    // constant N. The arrays have at least one element because N may be 0, when only fill and
    // broadcast contribute.
    uint32_t l[N > 0 ? N : 1], r[N > 0 ? N : 1], m[N > 0 ? N : 1];
    for (int j = 0; j < N; ++j) {
        l[j] = terms[j].left;
        r[j] = terms[j].right;
        m[j] = terms[j].mask;
    }
    const uint32_t bl = broadcast.left, bm = broadcast.mask;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t u = in[i];
        uint32_t o = Accumulate ? out[i] : fill;
        for (int j = 0; j < N; ++j) o |= ((u << l[j]) >> r[j]) & m[j];
        // The left shift puts the channel's single bit into the sign position; the arithmetic
        // shift right by 31 then smears it into all ones or all zeros, and the mask keeps the
        // destination field. A set bit with an 8-bit field at 24 gives 0xFF000000.
        if constexpr (Broadcast) o |= uint32_t(int32_t(u << bl) >> 31) & bm;
        out[i] = o;
    }
}

template <bool Broadcast, bool Accumulate>
void applyTermGroup(const uint32_t* in, uint32_t* out, uint32_t n, const Term* t, int count,
                    uint32_t fill, Term b) {
    // Turns the run-time count into a template argument, so the pixel loop has a fixed number of
    // terms. The default case stands for exactly 8; applyAllTerms passes no larger count.
    switch (count) {
    case 0: applyTerms<0, Broadcast, Accumulate>(in, out, n, t, fill, b); break;
    case 1: applyTerms<1, Broadcast, Accumulate>(in, out, n, t, fill, b); break;
    case 2: applyTerms<2, Broadcast, Accumulate>(in, out, n, t, fill, b); break;
    case 3: applyTerms<3, Broadcast, Accumulate>(in, out, n, t, fill, b); break;
    case 4: applyTerms<4, Broadcast, Accumulate>(in, out, n, t, fill, b); break;
    case 5: applyTerms<5, Broadcast, Accumulate>(in, out, n, t, fill, b); break;
    case 6: applyTerms<6, Broadcast, Accumulate>(in, out, n, t, fill, b); break;
    case 7: applyTerms<7, Broadcast, Accumulate>(in, out, n, t, fill, b); break;
    default: applyTerms<8, Broadcast, Accumulate>(in, out, n, t, fill, b); break;
    }
}

// Applies the terms in groups of at most 8. The first group starts from fill and adds the
// broadcast, and it runs even with no terms because it is what initialises out; later groups OR
// into that result. Eleven terms take one pass of 8 and one of 3.
void applyAllTerms(const RowConverter& c, const uint32_t* in, uint32_t* out, uint32_t n) {
    int first = c.termCount < 8 ? c.termCount : 8;
    if (c.hasBroadcast)
        applyTermGroup<true, false>(in, out, n, c.terms, first, c.fill, c.broadcast);
    else
        applyTermGroup<false, false>(in, out, n, c.terms, first, c.fill, c.broadcast);
    for (int done = first; done < c.termCount; done += 8) {
        int count = c.termCount - done < 8 ? c.termCount - done : 8;
        applyTermGroup<false, true>(in, out, n, c.terms + done, count, 0, c.broadcast);
    }
}

// GCC cannot see that the first n words of 'in' are loaded before they are read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int SB, int DB>
void convertChunkTerms(const RowConverter& c, const uint8_t* src, uint8_t* dst, uint32_t n) {
    uint32_t in[kChunk], out[kChunk];
    loadUnits<SB>(src, in, n);
    applyAllTerms(c, in, out, n);
    storeUnits<DB>(out, dst, n);
}
#pragma GCC diagnostic pop

// Maps the destination unit size to a compiled kernel. A size outside 1 to 4 gives null, which the
// callers treat as an unsupported conversion.
template <int SB>
ChunkFn termFunction(uint32_t dstBytes) {
    switch (dstBytes) {
    case 1: return &convertChunkTerms<SB, 1>;
    case 2: return &convertChunkTerms<SB, 2>;
    case 3: return &convertChunkTerms<SB, 3>;
    case 4: return &convertChunkTerms<SB, 4>;
    default: return nullptr;
    }
}

ChunkFn termFunction(uint32_t srcBytes, uint32_t dstBytes) {
    switch (srcBytes) {
    case 1: return termFunction<1>(dstBytes);
    case 2: return termFunction<2>(dstBytes);
    case 3: return termFunction<3>(dstBytes);
    case 4: return termFunction<4>(dstBytes);
    default: return nullptr;
    }
}

// Collects (shift, mask) pairs, merging equal shifts.
class TermBuilder {
public:
    // Destination bits selected by mask come from the source bits 'shift' places lower
    // (higher for a negative shift).
    void add(int shift, uint32_t mask) {
        // Offsets shifts of -31 to 31 to indexes 0 to 62. Fields lying inside a 32-bit word stay
        // within that range. Masks of equal shift are ORed, so bytes that keep their place
        // collapse into one term with shift 0.
        if (mask) masks_[shift + 31] |= mask;
    }

    // Replaces the converter's term list with one term per used shift, in ascending order. The
    // order does not affect the result because the terms are ORed together.
    void emit(RowConverter& c) const {
        c.termCount = 0;
        for (int k = 0; k < 63; ++k) {
            if (!masks_[k]) continue;
            int shift = k - 31;
            Term& t = c.terms[c.termCount++];
            t.left = shift > 0 ? uint32_t(shift) : 0;
            t.right = shift < 0 ? uint32_t(-shift) : 0;
            t.mask = masks_[k];
        }
    }

private:
    uint32_t masks_[63] = {};
};

// A channel of s source bits at ss becomes the top d bits of its endless repetition (plain
// truncation when d <= s, bit replication when d > s) at ds. Each copy of the value is one
// shift-and-mask; a 1-bit channel is spread by sign extension instead.
void addChannel(TermBuilder& builder, RowConverter& c, int s, int ss, int d, int ds) {
    // A channel missing on either side adds nothing: its destination bits stay 0 unless the fill
    // sets them.
    if (s == 0 || d == 0) return;
    if (s == 1 && d > 1 && !c.hasBroadcast) {
        c.hasBroadcast = true;
        // Moves bit ss to bit 31, from where applyTerms spreads it. No right shift is stored
        // because that step has its own fixed one.
        c.broadcast = Term{uint32_t(31 - ss), 0, fieldMask(uint32_t(d), uint32_t(ds))};
        return;
    }
    // Lays copies of the value downwards from the top of the destination field until one lies
    // wholly below it. For 5 bits at 11 going to 8 bits at 16, copy 0 covers bits 19 to 23 (shift
    // 8, mask 0xF80000) and copy 1 is clipped to bits 16 to 18 (shift 3, mask 0x070000), so 31
    // becomes 255 and 0 stays 0.
    for (int i = 0;; ++i) {
        int low = ds + d - (i + 1) * s; // where bit 0 of this copy lands
        int high = low + s;             // one past its top bit
        if (high <= ds) break;
        int from = low > ds ? low : ds;
        int to = high < ds + d ? high : ds + d;
        builder.add(low - ss, fieldMask(uint32_t(to - from), uint32_t(from)));
    }
}

// Bytes of the word the channel converter reads or writes per pixel, 0 for none.
uint32_t pixelUnitBytes(EPixelFormat format, const SPixelFormatDesc& d) {
    // Only units that fit a 32-bit word qualify. Unpacked shorts or ints with several components,
    // and float types, give 0, which makes the kernel lookup return null.
    switch (d.componentType) {
    case EPCT_UNSIGNED_BYTE:
        if ((d.flags & EPFF_PACKED) || d.componentCount == 1) return 1;
        if (d.componentCount == 2) return 2;
        // Three byte components take 4 bytes here except in the two tightly packed formats, so the
        // component count alone does not give the unit size.
        if (d.componentCount == 3 || d.componentCount == 4)
            return (format == EPF_R8G8B8 || format == EPF_B8G8R8) ? 3 : 4;
        return 0;
    case EPCT_UNSIGNED_SHORT:
        return ((d.flags & EPFF_PACKED) || d.componentCount == 1) ? 2 : 0;
    case EPCT_UNSIGNED_INT:
        return ((d.flags & EPFF_PACKED) || d.componentCount == 1) ? 4 : 0;
    default:
        return 0;
    }
}

// The type decides only the copy width; values are moved untouched, which is why half floats share
// a case with shorts and floats with ints. 0 marks a type that cannot be copied this way.
uint32_t componentBytes(uint8_t type) {
    switch (type) {
    case EPCT_UNSIGNED_BYTE: return 1;
    case EPCT_UNSIGNED_SHORT:
    case EPCT_HALF_FLOAT: return 2;
    case EPCT_UNSIGNED_INT:
    case EPCT_FLOAT: return 4;
    default: return 0;
    }
}

// Copies components by index without interpreting them. The source pixel is saved first, because
// in place the destination components are written over it and a swap of two would otherwise read
// an already replaced one.
template <int CB>
void copyComponentsChunk(const RowConverter& c, const uint8_t* src, uint8_t* dst, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t pixel[kMaxPixelBytes];
        std::memcpy(pixel, src + size_t(i) * c.srcBytes, c.srcBytes);
        uint8_t* out = dst + size_t(i) * c.dstBytes;
        for (uint32_t k = 0; k < c.dstComponents; ++k) {
            // An index at or beyond the source's component count, such as the default 255, means
            // there is no source component, and the destination component is zeroed.
            uint32_t from = c.map[k];
            if (from < c.srcComponents)
                std::memcpy(out + k * CB, pixel + from * CB, CB);
            else
                std::memset(out + k * CB, 0, CB);
        }
    }
}

// Weighs three channels into one grey value per pixel. As with terms, the whole chunk is loaded
// before anything is stored, so src may equal dst.
template <int SB, int DB>
void luminanceChunk(const RowConverter& c, const uint8_t* src, uint8_t* dst, uint32_t n) {
    uint32_t in[kChunk], out[kChunk];
    loadUnits<SB>(src, in, n);
    const uint32_t m0 = c.lumMask[0], m1 = c.lumMask[1], m2 = c.lumMask[2];
    const uint32_t s0 = c.lumShift[0], s1 = c.lumShift[1], s2 = c.lumShift[2];
    const float w0 = c.lumWeight[0], w1 = c.lumWeight[1], w2 = c.lumWeight[2], scale = c.lumScale;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t u = in[i];
        float r = float((u & m0) >> s0), g = float((u & m1) >> s1), b = float((u & m2) >> s2);
        // The weights already include division by each channel's maximum, so the sum runs from 0
        // to about 1 before scaling. The cast drops the fraction: full green alone gives 0.59 *
        // 255 = 150.45, stored as 150.
        uint32_t grey = uint32_t((r * w0 + g * w1 + b * w2) * scale);
        uint32_t o = grey << c.greyShift;
        if (c.destAlpha) {
            // Opaque unless the source has alpha. A 4-bit alpha of 8 is scaled by 255 / 15 = 17 to
            // 136.
            uint32_t alpha = 255;
            if (c.lumSourceAlpha)
                alpha = uint32_t(float((u & c.lumAlphaMask) >> c.lumAlphaShift) * c.lumAlphaScale);
            o |= alpha << c.alphaShift;
        }
        out[i] = o;
    }
    storeUnits<DB>(out, dst, n);
}

template <int SB>
ChunkFn luminanceFunction(uint32_t dstBytes) {
    if (dstBytes == 1) return &luminanceChunk<SB, 1>;
    if (dstBytes == 2) return &luminanceChunk<SB, 2>;
    return nullptr;
}

// Runs the converter over rows; the destination walked bottom-up with flip. In place the two
// pitches and unit sizes are equal (the caller checked the pitches).
int runRows(const RowConverter& c, const uint8_t* src, size_t srcPitch, uint8_t* dst,
            size_t dstPitch, uint32_t width, uint32_t rows, bool flip) {
    // Only equal start addresses count as in place; buffers that overlap in any other way are not
    // supported.
    const bool inPlace = static_cast<const void*>(src) == static_cast<void*>(dst);
    // The caller compares pitches, not pixel sizes. With wider destination pixels a chunk would
    // overwrite source pixels not read yet, so unequal sizes are refused; at width 0 nothing is
    // written and it does not matter.
    if (inPlace && width && c.srcBytes != c.dstBytes) return 0;
    const size_t sb = c.srcBytes, db = c.dstBytes;
    // Without an in-place flip each destination row depends on a single source row, so one pass is
    // enough. In place the row is its own source, which the chunk functions allow.
    if (!inPlace || !flip) {
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t* s = src + size_t(r) * srcPitch;
            uint8_t* d = dst + size_t(flip ? rows - 1 - r : r) * dstPitch;
            for (uint32_t x = 0; x < width; x += kChunk) {
                uint32_t n = width - x < kChunk ? width - x : kChunk;
                c.fn(c, s + x * sb, d + x * db, n);
            }
        }
        return 1;
    }
    uint8_t top[kChunk * kMaxPixelBytes], bottom[kChunk * kMaxPixelBytes];
    // The guard for 0 rows keeps rows - 1 from wrapping to a huge index.
    uint32_t t = 0, b = rows ? rows - 1 : 0;
    for (; rows && t < b; ++t, --b) {
        uint8_t* rowT = dst + size_t(t) * dstPitch;
        uint8_t* rowB = dst + size_t(b) * dstPitch;
        for (uint32_t x = 0; x < width; x += kChunk) {
            uint32_t n = width - x < kChunk ? width - x : kChunk;
            // Both chunks must be saved before either is written, since each one's destination is
            // the other's source.
            std::memcpy(top, rowT + x * sb, n * sb);
            std::memcpy(bottom, rowB + x * sb, n * sb);
            c.fn(c, top, rowB + x * db, n);
            c.fn(c, bottom, rowT + x * db, n);
        }
    }
    // An odd row count leaves a middle row that keeps its place but still has to be converted.
    // With 5 rows, 0/4 and 1/3 are exchanged and row 2 is handled here; a single row comes
    // straight here.
    if (rows && t == b) {
        uint8_t* row = dst + size_t(t) * dstPitch;
        for (uint32_t x = 0; x < width; x += kChunk) {
            uint32_t n = width - x < kChunk ? width - x : kChunk;
            c.fn(c, row + x * sb, row + x * db, n);
        }
    }
    return 1;
}

int copySameFormat(EPixelFormat format, const uint8_t* src, uint32_t srcPitch, uint8_t* dst,
                   uint32_t dstPitch, uint32_t width, uint32_t height, bool flip) {
    const SPixelFormatDesc& d = getPixelFormatDesc(format);
    const bool compressed = isCompressedPixelFormat(format);
    // Reordering rows of blocks would not turn over the pixel rows inside each block, so a flip is
    // refused before anything is written.
    if (compressed && flip) {
        printLog("flipping compressed pixel format not supported", ELL_ERROR);
        return 0;
    }
    const uint32_t natural = computePitch(format, width);
    // Compressed data is stored in rows of blocks, rounded up: a height of 10 with blocks 4 high
    // makes 3 rows.
    const uint32_t rows = compressed ? (height + d.blockHeight - 1) / d.blockHeight : height;
    if (src != dst) {
        // A single copy is possible only if neither side has padding and the row order stays.
        // Otherwise rows are copied one at a time at their natural length, leaving the
        // destination's padding bytes untouched.
        if (natural == srcPitch && natural == dstPitch && !flip) {
            size_t bytes = size_t(rows) * dstPitch;
            if (bytes) std::memcpy(dst, src, bytes);
        } else if (natural) {
            for (uint32_t r = 0; r < rows; ++r)
                std::memcpy(dst + size_t(flip ? rows - 1 - r : r) * dstPitch,
                            src + size_t(r) * srcPitch, natural);
        }
        return 1;
    }
    if (srcPitch != dstPitch) {
        printLogWithHint("Bad conversion parameters", "in-place conversion with different pitch",
                         ELL_ERROR);
        return 0;
    }
    // In place and unflipped the data is already right, and fewer than two rows have nothing to
    // exchange.
    if (!flip || rows < 2 || natural == 0) return 1;
    detail::ScratchRow scratchRow(natural);
    uint8_t* scratch = scratchRow.data();
    if (!scratch) {
        printLog("not enough memory for the scratch row of an in-place flip", ELL_ERROR);
        return 0;
    }
    // The middle row of an odd count stays where it is.
    for (uint32_t t = 0, b = rows - 1; t < b; ++t, --b) {
        uint8_t* rowT = dst + size_t(t) * dstPitch;
        uint8_t* rowB = dst + size_t(b) * dstPitch;
        std::memcpy(scratch, rowT, natural);
        std::memcpy(rowT, rowB, natural);
        std::memcpy(rowB, scratch, natural);
    }
    return 1;
}

bool isPowerOfTwo(uint32_t v) {
    return v && !(v & (v - 1));
}

// Reached only with an uncompressed destination, as convertPixels handles equal formats and
// compressed destinations earlier. The range tests on the format depend on the order of the
// enumerators.
int convertCompressedSource(EPixelFormat sf, const uint8_t* src, uint32_t srcPitch,
                            EPixelFormat df, uint8_t* dst, uint32_t dstPitch, uint32_t width,
                            uint32_t height, bool flip) {
    if (sf >= EPF_COMPRESSED_RGB_S3TC_DXT1 && sf <= EPF_COMPRESSED_RGBA_S3TC_DXT5) {
        printLog("decompression of DXT formats not implemented", ELL_ERROR);
        return 0;
    }
    if (sf == EPF_COMPRESSED_ETC1_RGB8) {
        if (df == EPF_R8G8B8) {
            decompressETC1(src, srcPitch, dst, dstPitch, width, height, flip);
            return 1;
        }
        // Zeroed, because pixels of partial edge blocks are not decoded.
        const size_t pitch = size_t(width) * 3;
        // The temporary image has tight rows of width * 3 bytes, and the same pitch must go to the
        // decoder and to the conversion after it.
        uint8_t* temp = detail::allocTemporaryImage(pitch * height, true);
        if (!temp) {
            printLog("not enough memory for a temporary image", ELL_ERROR);
            return 0;
        }
        decompressETC1(src, srcPitch, temp, uint32_t(pitch), width, height, flip);
        // The decoder has already flipped the image, so flip is 0 here; passing it on would turn
        // the image back.
        int result = convertPixels(EPF_R8G8B8, temp, uint32_t(pitch), df, dst, dstPitch, width,
                                   height, 0);
        detail::freeTemporaryImage(temp);
        return result;
    }
    if (sf >= EPF_COMPRESSED_RGB_PVRTC_2BPP && sf <= EPF_COMPRESSED_RGBA_PVRTC_4BPP) {
        // decompressPVRTC takes no source pitch, so the data has to be laid out with the natural
        // one.
        if (srcPitch != computePitch(sf, width)) {
            printLog("decompressing PVRTC formats with non \"natural\" pitch size not supported",
                     ELL_ERROR);
            return 0;
        }
        // Must precede the power-of-two test, which 0 fails; an empty image is a success, not an
        // error.
        if (width == 0 || height == 0) return 1;
        // The twiddled block addressing is only defined on power-of-two grids; other sizes,
        // which come from files, would make it read outside the data.
        if (!isPowerOfTwo(width) || !isPowerOfTwo(height)) {
            printLogf(ELL_ERROR,
                      "decompressing PVRTC image of %u x %u pixels not supported: sizes must be "
                      "powers of two",
                      width, height);
            return 0;
        }
        // Depends on the 2bpp formats coming before the 4bpp ones in the enumeration.
        const bool is2bpp = sf <= EPF_COMPRESSED_RGBA_PVRTC_2BPP;
        // The decoder takes no destination pitch either, so it may write directly only when the
        // rows have the natural pitch.
        if (df == EPF_R8G8B8A8 && dstPitch == computePitch(EPF_R8G8B8A8, width)) {
            decompressPVRTC(src, is2bpp, width, height, dst);
            // The decoder cannot flip, so the finished image is flipped in place by a second call,
            // which takes the same-format route.
            if (flip)
                return convertPixels(EPF_R8G8B8A8, dst, dstPitch, EPF_R8G8B8A8, dst, dstPitch,
                                     width, height, 1);
            return 1;
        }
        printLogWithHint("slow path decompression",
                         "destination is not R8G8B8A8 or does not have the \"natural\" pitch of "
                         "that format",
                         ELL_WARNING);
        const size_t pitch = size_t(width) * 4;
        uint8_t* temp = detail::allocTemporaryImage(pitch * height, false);
        if (!temp) {
            printLog("not enough memory for a temporary image", ELL_ERROR);
            return 0;
        }
        decompressPVRTC(src, is2bpp, width, height, temp);
        // Unlike the ETC1 path, the temporary image is still unflipped, so the flip is passed on.
        // The result is kept so that the image is freed on failure too.
        int result = convertPixels(EPF_R8G8B8A8, temp, uint32_t(pitch), df, dst, dstPitch, width,
                                   height, flip);
        detail::freeTemporaryImage(temp);
        return result;
    }
    printLogWithHint("decompression of this compressed pixel format not implemented",
                     getPixelFormatDisplayName(sf), ELL_ERROR);
    return 0;
}

int convertLuminance(EPixelFormat sf, const SPixelFormatDesc& s, const uint8_t* src,
                     uint32_t srcPitch, EPixelFormat df, uint8_t* dst, uint32_t dstPitch,
                     uint32_t width, uint32_t height, bool flip) {
    const uint32_t unit = pixelUnitBytes(sf, s);
    RowConverter c;
    c.srcBytes = unit;
    // Sets the grey scale and byte positions. Words are little-endian, so for A8L8 alpha is the
    // first byte in memory and grey the second, and for L8A8 the reverse.
    switch (df) {
    case EPF_L8: c.dstBytes = 1; c.lumScale = 255.0f; break;
    case EPF_L16: c.dstBytes = 2; c.lumScale = 65535.0f; break;
    case EPF_A8L8: c.dstBytes = 2; c.lumScale = 255.0f; c.destAlpha = true; c.greyShift = 8; break;
    case EPF_L8A8: c.dstBytes = 2; c.lumScale = 255.0f; c.destAlpha = true; c.alphaShift = 8; break;
    default: break;
    }
    // Only units of 2, 3 and 4 bytes have luminance kernels. Any other source unit, or a
    // destination not listed above, leaves fn null and the call fails.
    if (unit == 2) c.fn = luminanceFunction<2>(c.dstBytes);
    else if (unit == 3) c.fn = luminanceFunction<3>(c.dstBytes);
    else if (unit == 4) c.fn = luminanceFunction<4>(c.dstBytes);
    if (!c.fn) {
        printLog("conversion to luminance from float format not implemented yet", ELL_ERROR);
        return 0;
    }
    static const float weights[3] = {0.3f, 0.59f, 0.11f};
    for (int ch = 0; ch < 3; ++ch) {
        c.lumMask[ch] = fieldMask(s.channelBits[ch], s.channelShift[ch]);
        c.lumShift[ch] = s.channelShift[ch];
        uint32_t maximum = c.lumMask[ch] >> c.lumShift[ch];
        // A source without the channel (depth) contributes nothing rather than 0 / 0.
        c.lumWeight[ch] = maximum ? weights[ch] / float(maximum) : 0.0f;
    }
    // Testing the bit count as well as the flag keeps the alpha maximum, used as a divisor below,
    // from being 0.
    if ((s.flags & EPFF_ALPHA) && s.channelBits[EPC_ALPHA]) {
        c.lumSourceAlpha = true;
        c.lumAlphaMask = fieldMask(s.channelBits[EPC_ALPHA], s.channelShift[EPC_ALPHA]);
        c.lumAlphaShift = s.channelShift[EPC_ALPHA];
        c.lumAlphaScale = 255.0f / float(c.lumAlphaMask >> c.lumAlphaShift);
    }
    return runRows(c, src, srcPitch, dst, dstPitch, width, height, flip);
}

int copyComponents(const SPixelFormatDesc& s, EPixelFormat sf, const uint8_t* src,
                   uint32_t srcPitch, const SPixelFormatDesc& d, EPixelFormat df, uint8_t* dst,
                   uint32_t dstPitch, uint32_t width, uint32_t height, bool flip) {
    const uint32_t cb = componentBytes(s.componentType);
    if (!cb) return 0;
    RowConverter c;
    buildChannelMap(sf, df, c.map);
    c.srcBytes = s.bytesPerPixel;
    c.dstBytes = d.bytesPerPixel;
    c.srcComponents = s.componentCount;
    c.dstComponents = d.componentCount;
    // Byte components in pixels of up to 4 bytes can use the word kernels, which handle a chunk
    // without a per-component branch. Wider pixels or components are copied one at a time.
    if (cb == 1 && c.srcBytes >= 1 && c.srcBytes <= 4 && c.dstBytes >= 1 && c.dstBytes <= 4) {
        // Whole bytes moved within a word: the same terms as channel conversion.
        TermBuilder builder;
        // Component map[k] moves to byte k. If bytes 0 and 2 are swapped and 1 and 3 stay, the
        // result is three terms: shift -16 with mask 0xFF, shift 0 with 0xFF00FF00 and shift 16
        // with 0xFF0000. Bytes without a source component become 0.
        for (uint32_t k = 0; k < c.dstComponents; ++k)
            if (c.map[k] < c.srcComponents)
                builder.add(8 * (int(k) - int(c.map[k])), 0xFFu << (8 * k));
        builder.emit(c);
        c.fn = termFunction(c.srcBytes, c.dstBytes);
    } else if (c.srcBytes <= kMaxPixelBytes && c.dstBytes <= kMaxPixelBytes) {
        c.fn = cb == 1 ? &copyComponentsChunk<1> : cb == 2 ? &copyComponentsChunk<2>
                                                            : &copyComponentsChunk<4>;
    }
    if (!c.fn) return 0;
    return runRows(c, src, srcPitch, dst, dstPitch, width, height, flip);
}

int convertChannels(const SPixelFormatDesc& s, EPixelFormat sf, const uint8_t* src,
                    uint32_t srcPitch, const SPixelFormatDesc& d, EPixelFormat df, uint8_t* dst,
                    uint32_t dstPitch, uint32_t width, uint32_t height, bool flip) {
    RowConverter c;
    c.srcBytes = pixelUnitBytes(sf, s);
    c.dstBytes = pixelUnitBytes(df, d);
    c.fn = termFunction(c.srcBytes, c.dstBytes);
    // Null when either format has no unit of 1 to 4 bytes; checked before any term is built.
    if (!c.fn) return 0;
    TermBuilder builder;
    for (int ch = 0; ch < 4; ++ch)
        addChannel(builder, c, s.channelBits[ch], s.channelShift[ch], d.channelBits[ch],
                   d.channelShift[ch]);
    builder.emit(c);
    // A destination alpha field without a source alpha is filled with ones, that is, opaque.
    // addChannel would otherwise leave it 0.
    if ((d.flags & EPFF_ALPHA) && !(s.flags & EPFF_ALPHA))
        c.fill = fieldMask(d.channelBits[EPC_ALPHA], d.channelShift[EPC_ALPHA]);
    return runRows(c, src, srcPitch, dst, dstPitch, width, height, flip);
}

} // namespace

// The order of the tests matters: each route relies on the earlier ones having taken or refused
// their cases.
int convertPixels(EPixelFormat sourceFormat, const void* source, uint32_t sourcePitch,
                  EPixelFormat destinationFormat, void* destination, uint32_t destinationPitch,
                  uint32_t width, uint32_t height, int flip) {
    // Values outside the enumeration become EPF_UNKNOWN before any descriptor is looked up.
    const EPixelFormat sf = sourceFormat < EPF_COUNT ? sourceFormat : EPF_UNKNOWN;
    const EPixelFormat df = destinationFormat < EPF_COUNT ? destinationFormat : EPF_UNKNOWN;
    const SPixelFormatDesc& s = getPixelFormatDesc(sf);
    const SPixelFormatDesc& d = getPixelFormatDesc(df);
    const uint8_t* src = static_cast<const uint8_t*>(source);
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const bool doFlip = flip != 0;

    const uint32_t srcNatural = computePitch(sf, width);
    const uint32_t dstNatural = computePitch(df, width);
    const uint32_t srcPitch = sourcePitch ? sourcePitch : srcNatural;
    const uint32_t dstPitch = destinationPitch ? destinationPitch : dstNatural;

    if (sf == df) return copySameFormat(sf, src, srcPitch, dst, dstPitch, width, height, doFlip);

    // In place, source and destination rows must coincide, so both the natural and the actual
    // pitches have to match. Same-format calls have returned already and check their pitches
    // themselves.
    if (static_cast<const void*>(src) == destination &&
        (srcNatural != dstNatural || srcPitch != dstPitch)) {
        printLog("in place conversion with different format pitches not supported", ELL_ERROR);
        return 0;
    }
    if (isCompressedPixelFormat(df)) {
        printLogWithHint("Compressed destination format not supported",
                         getPixelFormatDisplayName(df), ELL_ERROR);
        return 0;
    }
    if (isCompressedPixelFormat(sf))
        return convertCompressedSource(sf, src, srcPitch, df, dst, dstPitch, width, height, doFlip);

    // Comes before the component copy, which would move a single channel into the grey value
    // instead of weighing three.
    if ((d.flags & EPFF_LUMINANCE) && !(s.flags & EPFF_LUMINANCE))
        return convertLuminance(sf, s, src, srcPitch, df, dst, dstPitch, width, height, doFlip);

    // Plain component moves only: same type and neither side packed. A destination that gains an
    // alpha is left to convertChannels, which can fill it as opaque; for float formats that case
    // is refused just below.
    if (s.componentType == d.componentType && !((s.flags | d.flags) & EPFF_PACKED) &&
        (!(d.flags & EPFF_ALPHA) || (s.flags & EPFF_ALPHA)) && sf != EPF_A8 && df != EPF_A8)
        return copyComponents(s, sf, src, srcPitch, d, df, dst, dstPitch, width, height, doFlip);

    if ((s.flags | d.flags) & EPFF_FLOAT) {
        printLog(kFloatMessage, ELL_ERROR);
        return 0;
    }
    return convertChannels(s, sf, src, srcPitch, d, df, dst, dstPitch, width, height, doFlip);
}

int unpackPalettizedPixels(const void* indexes, uint32_t indexPitch, uint32_t bitsPerIndex,
                           EPixelFormat paletteFormat, const void* palette, void* destination,
                           uint32_t destinationPitch, uint32_t width, uint32_t height, int flip) {
    if (destination == indexes) {
        printLog("in-place unpacking of palettized image not supported", ELL_ERROR);
        return 0;
    }
    // 0 passes a bare power-of-two test but would never advance through the indexes.
    if (bitsPerIndex == 0 || bitsPerIndex > 8 || (bitsPerIndex & (bitsPerIndex - 1))) {
        printLogWithHint("invalid bpp value", "should be 1, 2, 4 or 8", ELL_ERROR);
        return 0;
    }
    const EPixelFormat pf = paletteFormat < EPF_COUNT ? paletteFormat : EPF_UNKNOWN;
    const uint32_t entry = getPixelFormatDesc(pf).bytesPerPixel;
    if (entry != 1 && entry != 2 && entry != 4) {
        printLogWithHint("palette format not supported", getPixelFormatDisplayName(pf), ELL_ERROR);
        return 0;
    }
    // Rounds the row up to whole bytes: 5 indexes of 2 bits are 10 bits and take 2 bytes. The
    // product is 64-bit so that a large width cannot overflow it.
    if (!indexPitch) indexPitch = uint32_t((uint64_t(width) * bitsPerIndex + 7) / 8);
    if (!destinationPitch) destinationPitch = width * entry;
    const uint8_t* in = static_cast<const uint8_t*>(indexes);
    const uint8_t* pal = static_cast<const uint8_t*>(palette);
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint32_t mask = (1u << bitsPerIndex) - 1;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = in + size_t(y) * indexPitch;
        uint8_t* target = out + size_t(flip ? height - 1 - y : y) * destinationPitch;
        // Indexes are packed from the high bits down; with 2 bits the shifts run 6, 4, 2, 0. Each
        // row starts on a fresh byte, so unused low bits at the end of the previous row are
        // skipped.
        int shift = 8 - int(bitsPerIndex);
        for (uint32_t x = 0; x < width; ++x) {
            // The index is not compared with a palette size, so the palette must have an entry for
            // every index that occurs, up to 2 to the power bitsPerIndex.
            uint32_t index = (*row >> shift) & mask;
            std::memcpy(target + size_t(x) * entry, pal + size_t(index) * entry, entry);
            shift -= int(bitsPerIndex);
            // The byte is used up once the shift goes negative. With 8-bit indexes that happens
            // after every pixel.
            if (shift < 0) {
                shift = 8 - int(bitsPerIndex);
                ++row;
            }
        }
    }
    return 1;
}

} // namespace video
} // namespace quarra
