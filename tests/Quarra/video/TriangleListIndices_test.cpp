/*
 * Checks the two ways of turning primitives into triangle lists: converting an existing index
 * list, and generating indices for a plain vertex range. Tables of hand-worked cases drive both,
 * and each case is run over several index widths and strides. Output buffers are pre-filled with a
 * marker value and made one triangle too large, so a write into a stride's gap or past the end
 * shows up. The returned end pointer tells how much was written. A last test checks by signed area
 * that strips and fans keep one winding.
 */
#include "quarra/video/EVideoTypes.h"
#include "quarra/video/TriangleListIndices.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace quarra;

namespace {

using Triangles = std::vector<std::array<uint32_t, 3>>;

// The range from first to end is half open and counts primitives, not indices: triangles for
// strips, fans and lists, quads for the two quad types. The base is added to each source index on
// output.
struct ListCase {
    const char* what;
    uint32_t type, first, end, base;
    std::vector<uint32_t> source;
    Triangles expected;
};

// The source indices 10, 11, ... keep them apart from positions, so that a builder that writes
// positions instead of indices is caught.
std::vector<uint32_t> run(uint32_t n) {
    std::vector<uint32_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = 10 + i;
    return v;
}

// Strip triangle t takes positions t, t+1, t+2, and an odd t swaps the first two, so triangle 1 of
// 10, 11, 12, 13 is 12 11 13. Fan triangle t takes positions 0, t+1, t+2. Quad strip quad q is
// strip triangles 2q and 2q+1, so quad 1 gives 12 13 14 and 14 13 15.
const std::vector<ListCase>& listCases() {
    static const std::vector<ListCase> cases = {
        {"strip keeps every triangle's winding", EPT_TRIANGLE_STRIP, 0, 4, 0, run(6),
         {{10, 11, 12}, {12, 11, 13}, {12, 13, 14}, {14, 13, 15}}},
        {"strip parity counts from the strip's start", EPT_TRIANGLE_STRIP, 1, 3, 0, run(5), {{12, 11, 13}, {12, 13, 14}}},
        {"strip with a base vertex", EPT_TRIANGLE_STRIP, 2, 3, 100, run(5), {{112, 113, 114}}},
        {"fan turns around its first index", EPT_TRIANGLE_FAN, 1, 3, 0, run(5), {{10, 12, 13}, {10, 13, 14}}},
        {"fan adds the base to the centre too", EPT_TRIANGLE_FAN, 0, 1, 5, run(3), {{15, 16, 17}}},
        {"triangles are copied three by three", EPT_TRIANGLES, 1, 3, 0, run(9), {{13, 14, 15}, {16, 17, 18}}},
        {"triangles with a base vertex", EPT_TRIANGLES, 0, 1, 7, run(3), {{17, 18, 19}}},
        {"quad strip is a strip over twice the range", EPT_QUAD_STRIP, 1, 2, 0, run(6), {{12, 13, 14}, {14, 13, 15}}},
        {"quads give (q1 q0 q2) (q2 q0 q3)", EPT_QUADS, 0, 2, 0, run(8),
         {{11, 10, 12}, {12, 10, 13}, {15, 14, 16}, {16, 14, 17}}},
        {"points write nothing", EPT_POINTS, 0, 3, 0, run(3), {}},
        {"lines write nothing", EPT_LINES, 0, 1, 0, run(2), {}},
        {"line strip writes nothing", EPT_LINE_STRIP, 0, 1, 0, run(2), {}},
        {"an empty range writes nothing", EPT_TRIANGLES, 2, 2, 0, run(9), {}},
        {"an unknown type writes nothing", 42, 0, 1, 0, run(3), {}},
    };
    return cases;
}

// Runs one case for one pairing of source and output width. The sourceType must match In: 0 goes
// with 8-bit, 1 with 16-bit and 2 with 32-bit indices.
template <class Out, class In>
void checkList(const ListCase& c, uint32_t sourceType, uint32_t stride) {
    std::vector<In> source(c.source.begin(), c.source.end());
    // The stride is in bytes and this is the same step in output elements. A stride of 10 with
    // 16-bit output gives 5: three indices and a gap of two.
    const uint32_t perTriangle = stride / sizeof(Out);
    // One spare triangle catches writes past the end. It also keeps the buffer from being empty in
    // the cases that expect no output.
    const uint32_t capacity = uint32_t(c.expected.size()) * perTriangle + perTriangle;
    std::vector<Out> out(capacity, Out(0xBEEF));
    Out* end = convertPrimitivesToTriangleList(c.type, c.first, c.end, sourceType, source.data(), out.data(), stride,
                                               c.base);
    SCOPED_TRACE(testing::Message() << c.what << ", source type " << sourceType << ", output "
                                    << sizeof(Out) * 8 << "-bit, stride " << stride);
    // A wrong length makes the comparisons below meaningless, so it ends this call. The caller
    // still goes on to the other widths and cases.
    ASSERT_EQ(end - out.data(), ptrdiff_t(c.expected.size() * perTriangle));
    for (size_t t = 0; t < c.expected.size(); ++t) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(out[t * perTriangle + k], Out(c.expected[t][k])) << "triangle " << t;
        // The stride's gap is the caller's: left as it was.
        for (uint32_t k = 3; k < perTriangle; ++k) EXPECT_EQ(out[t * perTriangle + k], Out(0xBEEF));
    }
    for (size_t i = c.expected.size() * perTriangle; i < out.size(); ++i) EXPECT_EQ(out[i], Out(0xBEEF));
}

} // namespace

TEST(TriangleListIndices, IndexListsOfEveryTypeWidthAndStride) {
    for (const ListCase& c : listCases()) {
        // Strides 6 and 12 pack three indices tightly for 16-bit and 32-bit output. The last two
        // calls use 10 and 16, which leave gaps of two and one elements after each triangle.
        checkList<uint16_t, uint8_t>(c, 0, 6);
        checkList<uint16_t, uint16_t>(c, 1, 6);
        checkList<uint16_t, uint32_t>(c, 2, 6);
        checkList<uint32_t, uint16_t>(c, 1, 12);
        checkList<uint32_t, uint32_t>(c, 2, 12);
        checkList<uint16_t, uint16_t>(c, 1, 10);
        checkList<uint32_t, uint8_t>(c, 0, 16);
    }
}

TEST(TriangleListIndices, AnUnknownSourceWidthOrNoSourceWritesNothing) {
    const uint16_t source[3] = {1, 2, 3};
    uint16_t out[3] = {7, 7, 7};
    // Source type 3 is past the three known widths. Nothing written means the returned end equals
    // the start, and the marker 7 remains.
    EXPECT_EQ(convertPrimitivesToTriangleList(EPT_TRIANGLES, 0, 1, 3, source, out, 6, 0), out);
    EXPECT_EQ(convertPrimitivesToTriangleList(EPT_TRIANGLES, 0, 1, 1, nullptr, out, 6, 0), out);
    EXPECT_EQ(out[0], 7);
}

// There is no source list here, so the expected numbers are vertex positions plus the base. Odd
// strip triangles come out as t, t+2, t+1, for example 21 23 22 with base 20. The list builder's
// order t+1, t, t+2 is a rotation of that, so the winding is the same.
TEST(TriangleListIndices, VertexRangesOfEveryType) {
    struct RangeCase {
        const char* what;
        uint32_t type, first, end, base;
        Triangles expected;
    };
    const RangeCase cases[] = {
        {"strip", EPT_TRIANGLE_STRIP, 0, 4, 20, {{20, 21, 22}, {21, 23, 22}, {22, 23, 24}, {23, 25, 24}}},
        {"strip from an odd triangle", EPT_TRIANGLE_STRIP, 3, 4, 0, {{3, 5, 4}}},
        {"fan around the base vertex", EPT_TRIANGLE_FAN, 1, 3, 4, {{4, 6, 7}, {4, 7, 8}}},
        {"triangles", EPT_TRIANGLES, 1, 3, 2, {{5, 6, 7}, {8, 9, 10}}},
        {"quad strip", EPT_QUAD_STRIP, 1, 2, 0, {{2, 3, 4}, {3, 5, 4}}},
        {"quads are left to the list builders", EPT_QUADS, 0, 2, 0, {}},
        {"points", EPT_POINTS, 0, 2, 0, {}},
        {"line loop", EPT_LINE_LOOP, 0, 2, 0, {}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A stride of 8 bytes gives four 16-bit elements a triangle, the last one a gap. The
        // 32-bit output has a stride of 12 and no gap. Both have room for one triangle more than
        // expected.
        std::vector<uint16_t> out16(c.expected.size() * 4 + 4, 0xBEEF);
        std::vector<uint32_t> out32(c.expected.size() * 3 + 3, 0xBEEFu);
        uint16_t* end16 = generateTriangleListIndices(c.type, c.first, c.end, out16.data(), 8, c.base);
        uint32_t* end32 = generateTriangleListIndices(c.type, c.first, c.end, out32.data(), 12, c.base);
        ASSERT_EQ(end16 - out16.data(), ptrdiff_t(c.expected.size() * 4));
        ASSERT_EQ(end32 - out32.data(), ptrdiff_t(c.expected.size() * 3));
        for (size_t t = 0; t < c.expected.size(); ++t) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(out16[t * 4 + k], c.expected[t][k]) << "triangle " << t;
                EXPECT_EQ(out32[t * 3 + k], c.expected[t][k]) << "triangle " << t;
            }
            EXPECT_EQ(out16[t * 4 + 3], 0xBEEF);
        }
        EXPECT_EQ(out16[c.expected.size() * 4], 0xBEEF);
        EXPECT_EQ(out32[c.expected.size() * 3], 0xBEEFu);
    }
}

// Every triangle a strip or fan gives keeps the winding of the first one: the signed areas of
// the converted triangles over points on a convex arc all have one sign.
TEST(TriangleListIndices, ConvertedStripsAndFansKeepOneWinding) {
    std::vector<std::array<float, 2>> points;
    // A zigzag between y = 0 and y = 1 gives every strip triangle a real area. Ten triangles need
    // 12 points, hence the loop bound.
    for (int i = 0; i < 12; ++i) points.push_back({float(i), (i & 1) ? 1.0f : 0.0f});
    std::vector<std::array<float, 2>> fan = {{0, 0}};
    // The rim points are 0.25 radians apart and end at 2.5, short of half a turn, so all ten fan
    // triangles turn the same way around the centre at position 0.
    for (int i = 0; i < 11; ++i) fan.push_back({float(std::cos(i * 0.25)), float(std::sin(i * 0.25))});
    // Twice the signed area, from the cross product of two edges. Strip triangle 0 over (0,0),
    // (1,1), (2,0) gives 1 * 0 - 2 * 1 = -2. Triangle 1 in the order 1, 3, 2 also gives -2, where
    // the plain order 1, 2, 3 would give +2.
    auto area = [](const std::vector<std::array<float, 2>>& p, const uint32_t* t) {
        return (p[t[1]][0] - p[t[0]][0]) * (p[t[2]][1] - p[t[0]][1]) - (p[t[2]][0] - p[t[0]][0]) * (p[t[1]][1] - p[t[0]][1]);
    };
    for (uint32_t type : {uint32_t(EPT_TRIANGLE_STRIP), uint32_t(EPT_TRIANGLE_FAN)}) {
        const auto& p = type == EPT_TRIANGLE_STRIP ? points : fan;
        std::vector<uint32_t> out(30 * 3);
        uint32_t* end = generateTriangleListIndices(type, 0, 10, out.data(), 12, 0);
        ASSERT_EQ(end - out.data(), 30);
        const float first = area(p, out.data());
        // The product is positive only when both areas have the same sign and neither is zero, so
        // a degenerate triangle fails too.
        for (int t = 1; t < 10; ++t) EXPECT_GT(first * area(p, out.data() + 3 * t), 0) << "type " << type << " triangle " << t;
    }
}
