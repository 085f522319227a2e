// Vertex stream records: allocation, stream layout, flags, copies between records, bounding
// boxes and attribute maps.
#include "CountingBuffer.h"

#include "RecordingLogger.h"
#include "quarra/core/Matrix4.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/SVertexAttributeStreamMap.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using namespace bufftest;

// Sets one bit per attribute number, so {0, 1, 18} gives 0x40003. Repeated attributes do no harm,
// but numbers must stay below 32 for the shift to be defined.
uint32_t maskOf(std::initializer_list<uint32_t> attributes) {
    uint32_t m = 0;
    for (uint32_t a : attributes) m |= 1u << a;
    return m;
}

// Lists the attributes in the order the streams are stored. Comparing the result with an ascending
// list therefore checks the sorting as well as the set.
std::vector<uint32_t> attributesOf(const CVertexStreams& r) {
    std::vector<uint32_t> out;
    for (const SVertexStream* s = r.getStreams(); s != r.getStreamsEnd(); ++s) out.push_back(s->Attribute);
    return out;
}

// The returned handle holds the only reference, which the reference counts in the copy test build
// on.
RefPtr<CCountingBuffer> zeroBuffer(uint32_t size) { return CCountingBuffer::owning(std::vector<uint8_t>(size, 0)); }

TEST(VertexStreams, AllocationShapes) {
    struct Case {
        const char* name;
        RefPtr<CVertexStreams> record;
        std::vector<uint32_t> attributes;
        uint32_t normalizers;
    };
    // Position, attribute 0, is present even when the mask leaves it out. The normaliser count
    // follows the attributes from 1 to 16: {1, 5, 16, 17, 18} has three of them, and the full mask
    // has 16.
    const Case cases[] = {
        {"allocate(0): position only", CVertexStreams::allocate(0), {0}, 0},
        {"allocate: texture coordinates get normalisers",
         CVertexStreams::allocate(maskOf({1, 5, 16, 17, 18})), {0, 1, 5, 16, 17, 18}, 3},
        {"allocateForAttributeCount(2, colour 0)", CVertexStreams::allocateForAttributeCount(2, maskOf({18})),
         {0, 1, 2, 18}, 2},
        {"allocateForAttributeCount drops bits 0, 30 and 31 of the mask",
         CVertexStreams::allocateForAttributeCount(1, maskOf({0, 17, 30, 31})), {0, 1, 17}, 1},
        {"allocateForAttributeCount(0)", CVertexStreams::allocateForAttributeCount(0, 0), {0}, 0},
        {"all 32 attributes", CVertexStreams::allocate(0xFFFFFFFF), {}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.record);
        const CVertexStreams& r = *c.record;
        // An empty list means the attributes are not compared. The case with all 32 uses it, and
        // its stream count is checked after the loop instead.
        if (!c.attributes.empty()) {
            EXPECT_EQ(attributesOf(r), c.attributes);
        }
        EXPECT_EQ(r.StreamCount, r.getStreamsEnd() - r.getStreams());
        EXPECT_EQ(r.NormalizerCount, c.normalizers);
        EXPECT_EQ(r.VertexCount, 0u);
        EXPECT_EQ(r.Flags, 0x3);
        EXPECT_EQ(r.getReferenceCount(), 1);
        for (const SVertexStream* s = r.getStreams(); s != r.getStreamsEnd(); ++s) {
            EXPECT_FALSE(s->Buffer);
            EXPECT_EQ(s->Offset, 0u);
            EXPECT_EQ(s->ValueType, EVVT_NONE);
            EXPECT_EQ(s->ComponentCount, 0);
            EXPECT_EQ(s->Stride, 0);
        }
        // The loop runs up to and including NormalizerCount because there is one more entry than
        // the count says: entry 0 belongs to the position, and the texture coordinates follow from
        // 1.
        for (uint32_t i = 0; i <= r.NormalizerCount; ++i) {
            EXPECT_EQ(r.getNormalizers()[i].Scale, vector3d(0, 0, 0));
            EXPECT_EQ(r.getNormalizers()[i].Offset, vector3d(0, 0, 0));
        }
        EXPECT_EQ(r.AttributeMask & 1, 1u);
    }
    // Index 5 is the case with the full mask, so new cases must go after it or this index has to
    // move.
    EXPECT_EQ(cases[5].record->StreamCount, 32);
}

TEST(VertexStreams, DefaultFormatsAndTypeSizes) {
    // Attributes with 0 components have no usable default format: 30 still reports a value type,
    // while 31 reports none.
    struct Format {
        uint32_t attribute;
        uint8_t type, components;
    } formats[] = {{0, EVVT_FLOAT, 3},          {1, EVVT_FLOAT, 2},  {16, EVVT_FLOAT, 2},
                   {17, EVVT_FLOAT, 3},         {18, EVVT_UNSIGNED_BYTE, 4}, {19, EVVT_UNSIGNED_BYTE, 4},
                   {20, EVVT_FLOAT, 3},         {27, EVVT_FLOAT, 3}, {28, EVVT_FLOAT, 4},
                   {29, EVVT_UNSIGNED_BYTE, 4}, {30, EVVT_INT, 0},   {31, EVVT_NONE, 0}};
    for (const Format& f : formats) {
        SVertexAttributeFormat d = getDefaultVertexAttributeFormat(f.attribute);
        EXPECT_EQ(d.ValueType, f.type) << f.attribute;
        EXPECT_EQ(d.ComponentCount, f.components) << f.attribute;
    }
    // The types are addressed by number, so this pins the numeric order of the value types as well
    // as their sizes: 0 and 1 take one byte, 2 and 3 two, 4 to 6 four.
    const uint32_t valueSizes[] = {1, 1, 2, 2, 4, 4, 4};
    for (uint32_t t = 0; t < 7; ++t) EXPECT_EQ(getVertexValueTypeSize(t), valueSizes[t]);
    EXPECT_EQ(getVertexValueTypeSize(EVVT_NONE), 0u);
    EXPECT_EQ(getIndexTypeSize(EIT_8BIT), 1u);
    EXPECT_EQ(getIndexTypeSize(EIT_16BIT), 2u);
    EXPECT_EQ(getIndexTypeSize(EIT_32BIT), 4u);
    EXPECT_EQ(getIndexTypeSize(EIT_NONE), 0u);
}

// Lays a record out twice, first over all four attributes in one buffer and then over three of
// them in another. The difference between the two modes is what happens to attribute 17, which the
// second mask leaves out.
TEST(VertexStreams, InterleavedLayout) {
    const uint32_t layout = maskOf({0, 1, 18});
    for (bool onlyMask : {false, true}) {
        SCOPED_TRACE(onlyMask ? "onlyMask" : "whole record");
        RefPtr<CVertexStreams> r = CVertexStreams::allocate(maskOf({0, 1, 17, 18}));
        auto old = zeroBuffer(64), buffer = zeroBuffer(96);
        // Filling every stream from the old buffer first gives the second call something to keep
        // or to clear. Without it both modes would leave attribute 17 empty and look alike.
        r->setInterleavedStreams(old.get(), 0xFFFFFFFF, false, false);
        EXPECT_EQ(r->getStreams()[2].Stride, 36) << "all four: 12 + 8 + 12 + 4";

        // The return value is the new stride, counting just the attributes in the mask: 12 + 8 + 4
        // = 24.
        EXPECT_EQ(r->setInterleavedStreams(buffer.get(), layout, onlyMask, false), 24u);
        const SVertexStream* s = r->getStreams();
        // Offsets by stream index, not by attribute number. Colour 0 is stream 3 and starts at 12
        // + 8 = 20. The entry for stream 2 is a filler the loop skips.
        const uint32_t offsets[] = {0, 12, 0, 20};
        for (int k : {0, 1, 3}) {
            EXPECT_EQ(s[k].Buffer.get(), buffer.get());
            EXPECT_EQ(s[k].Offset, offsets[k]);
            EXPECT_EQ(s[k].Stride, 24);
        }
        EXPECT_EQ(s[1].ValueType, EVVT_FLOAT);
        EXPECT_EQ(s[1].ComponentCount, 2);
        EXPECT_EQ(s[3].ValueType, EVVT_UNSIGNED_BYTE);
        EXPECT_EQ(s[3].ComponentCount, 4);
        if (onlyMask) {
            // Attribute 17 keeps its place in the old buffer, offset 12 + 8 = 20 and stride 36, so
            // the record now spans two buffers.
            EXPECT_EQ(s[2].Buffer.get(), old.get()) << "outside the mask, left alone";
            EXPECT_EQ(s[2].Offset, 20u);
            EXPECT_EQ(s[2].Stride, 36);
            EXPECT_FALSE(r->Flags & CVertexStreams::EVSF_SINGLE_BUFFER) << "two buffers now";
        } else {
            // Without onlyMask the streams outside the mask are emptied, so the record refers to
            // the new buffer alone and counts as single again.
            EXPECT_FALSE(s[2].Buffer);
            EXPECT_EQ(s[2].ValueType, EVVT_NONE);
            EXPECT_EQ(s[2].Stride, 0);
            EXPECT_TRUE(r->Flags & CVertexStreams::EVSF_SINGLE_BUFFER);
        }
        EXPECT_EQ(r->getUsedAttributeMask(), onlyMask ? maskOf({0, 1, 17, 18}) : layout);
    }
}

TEST(VertexStreams, SingleBufferAndClientDataFlags) {
    auto a = zeroBuffer(16), b = zeroBuffer(16);
    IBuffer* A = a.get();
    IBuffer* B = b.get();
    // The outcome depends on the order of the streams, not just on the set of buffers: A directly
    // followed by B clears the flag, while a null stream between them leaves it set. Code relying
    // on the flag must not read it as proof that all filled streams share one buffer.
    struct Case {
        const char* name;
        std::vector<IBuffer*> buffers;
        bool single;
    } cases[] = {
        {"[A, null, B]", {A, nullptr, B}, true},
        {"[A, B, null]", {A, B, nullptr}, false},
        {"[A, A, A]", {A, A, A}, true},
        {"[null, A, A]", {nullptr, A, A}, true},
        {"[A, A, B]", {A, A, B}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefPtr<CVertexStreams> r = CVertexStreams::allocate(maskOf({0, 1, 17}));
        std::vector<SVertexStream> d(3);
        // Each descriptor belongs to the stream at the same index in the record, whatever
        // attribute number that stream has.
        for (int k = 0; k < 3; ++k) d[k].Buffer = c.buffers[k];
        EXPECT_EQ(r->setStreams(d.data(), 0xFFFFFFFF, false), maskOf({0, 1, 17}));
        EXPECT_EQ(bool(r->Flags & CVertexStreams::EVSF_SINGLE_BUFFER), c.single);
        // Recomputing from the stored streams must agree with what setStreams worked out while it
        // was filling them.
        r->updateFlags(false);
        EXPECT_EQ(bool(r->Flags & CVertexStreams::EVSF_SINGLE_BUFFER), c.single);
        EXPECT_TRUE(r->Flags & CVertexStreams::EVSF_CLIENT_DATA);
        // Passing true keeps the single-buffer flag off even for [A, A, A]. The last argument of
        // setStreams does the same.
        r->updateFlags(true);
        EXPECT_FALSE(r->Flags & CVertexStreams::EVSF_SINGLE_BUFFER);
        r->setStreams(d.data(), 0xFFFFFFFF, true);
        EXPECT_FALSE(r->Flags & CVertexStreams::EVSF_SINGLE_BUFFER);
    }

    // A buffer whose client copy went to the GPU clears the client-data bit.
    RefPtr<CVertexStreams> r = CVertexStreams::allocate(maskOf({0, 18}));
    r->setInterleavedStreams(A, 0xFFFFFFFF, false, false);
    b->bind(1, 0);
    // Writing to a stream directly does not touch the flags, so updateFlags has to follow before
    // they are read.
    r->getStreams()[1].Buffer = B;
    r->updateFlags(false);
    EXPECT_FALSE(r->Flags & CVertexStreams::EVSF_CLIENT_DATA);
    EXPECT_FALSE(r->Flags & CVertexStreams::EVSF_SINGLE_BUFFER);

    // setStreams applies only the attributes of the mask that the record has.
    std::vector<SVertexStream> d(2);
    d[0].Buffer = A;
    d[1].Buffer = A;
    d[1].Offset = 12;
    // The descriptors are matched by stream index even under a partial mask: colour 0 is stream 1
    // and takes d[1] with offset 12. Attribute 20 is not in the record and is missing from the
    // result. Stream 0 is outside the mask and loses the buffer it had.
    EXPECT_EQ(r->setStreams(d.data(), maskOf({18, 20}), false), maskOf({18}));
    EXPECT_FALSE(r->getStreams()[0].Buffer);
    EXPECT_EQ(r->getStreams()[1].Offset, 12u);
}

TEST(VertexStreams, CopiesShareBuffersAndLastReleaseDropsThem) {
    auto buffer = zeroBuffer(64);
    ASSERT_EQ(buffer->getReferenceCount(), 1);
    RefPtr<CVertexStreams> r = CVertexStreams::allocate(maskOf({0, 1, 2, 18}));
    r->setInterleavedStreams(buffer.get(), 0xFFFFFFFF, false, false);
    r->VertexCount = 2;
    // The flag and the normaliser are set to values a fresh record does not have, so the checks on
    // the copy cannot pass on defaults.
    r->Flags |= CVertexStreams::EVSF_NORMALIZED_POSITION;
    r->getNormalizers()[2].Scale = vector3d(2, 3, 4);
    EXPECT_EQ(buffer->getReferenceCount(), 5) << "one per stream";

    RefPtr<CVertexStreams> c = CVertexStreams::copy(*r);
    // One reference for the local handle and four for the streams of each record: 1 + 4 + 4 = 9.
    // The copy shares the buffer and does not duplicate its bytes.
    EXPECT_EQ(buffer->getReferenceCount(), 9);
    EXPECT_EQ(attributesOf(*c), attributesOf(*r));
    EXPECT_EQ(c->VertexCount, 2u);
    EXPECT_EQ(c->Flags, r->Flags);
    EXPECT_EQ(c->NormalizerCount, 2);
    EXPECT_EQ(c->getNormalizers()[2].Scale, vector3d(2, 3, 4));
    // Colour 0 comes after the position and two texture coordinates: 12 + 8 + 8 = 28.
    EXPECT_EQ(c->getStreams()[3].Offset, 28u);

    // The offset is added to every stream, so the interleaved layout keeps its shape: 0 becomes
    // 100 and 28 becomes 128. It is signed, and the same amount negated takes it back.
    c->addOffset(100);
    EXPECT_EQ(c->getStreams()[0].Offset, 100u);
    EXPECT_EQ(c->getStreams()[3].Offset, 128u);
    EXPECT_EQ(r->getStreams()[3].Offset, 28u) << "copies are independent";
    c->addOffset(-100);
    EXPECT_EQ(c->getStreams()[3].Offset, 28u);

    // A second handle keeps the record; the last one releases every buffer.
    RefPtr<CVertexStreams> shared = r;
    r = nullptr;
    // Dropping one of two handles leaves the record alive, so its four buffer references stay.
    EXPECT_EQ(buffer->getReferenceCount(), 9);
    shared = CVertexStreams::allocate(0); // replaces and releases the old record
    // The old record's four references are gone, which leaves the local handle and the copy: 1 + 4
    // = 5. The new record holds no buffers and adds nothing.
    EXPECT_EQ(buffer->getReferenceCount(), 5);
    c = nullptr;
    EXPECT_EQ(buffer->getReferenceCount(), 1);
}

TEST(VertexStreams, CopyStreamsMovesOffsets) {
    auto buffer = zeroBuffer(256);
    RefPtr<CVertexStreams> source = CVertexStreams::allocate(maskOf({0, 1, 17, 18}));
    source->setInterleavedStreams(buffer.get(), 0xFFFFFFFF, false, false);
    RefPtr<CVertexStreams> target = CVertexStreams::allocate(maskOf({0, 17, 19}));
    // An attribute is copied only when the source, the target and the mask all have it. Attribute
    // 1 is missing from the target and 19 from the source, which leaves 0 and 17.
    EXPECT_EQ(target->copyStreams(*source, maskOf({0, 1, 17, 19}), 72, false), maskOf({0, 17}));
    const SVertexStream* t = target->getStreams();
    EXPECT_EQ(t[0].Buffer.get(), buffer.get());
    EXPECT_EQ(t[0].Offset, 72u);
    // Attribute 17 lies at 12 + 8 = 20 in the source, and the 72 bytes added are two vertices of
    // stride 36. The stride itself is taken over unchanged.
    EXPECT_EQ(t[1].Offset, 20u + 72u);
    EXPECT_EQ(t[1].ValueType, EVVT_FLOAT);
    EXPECT_EQ(t[1].ComponentCount, 3);
    EXPECT_EQ(t[1].Stride, 36);
    EXPECT_FALSE(t[2].Buffer);
    EXPECT_TRUE(target->Flags & CVertexStreams::EVSF_SINGLE_BUFFER);
    // The last argument set to true keeps the single-buffer flag off, although every filled stream
    // still points into the same buffer.
    target->copyStreams(*source, 0xFFFFFFFF, 0, true);
    EXPECT_FALSE(target->Flags & CVertexStreams::EVSF_SINGLE_BUFFER);
}

TEST(VertexStreams, CopyVertexDataCopiesMatchingAttributesOnly) {
    // Source: position float x 3 and texture coordinate float x 3, interleaved with stride 24.
    std::vector<uint8_t> bytes(24 * 4);
    // Each byte holds its own position in the buffer, so data copied from the wrong vertex or
    // offset differs from what is expected.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    auto sourceBuffer = CCountingBuffer::owning(bytes);
    RefPtr<CVertexStreams> source = CVertexStreams::allocate(maskOf({0, 1, 17}));
    std::vector<SVertexStream> d(3);
    d[0] = {sourceBuffer.get(), 0, 0, EVVT_FLOAT, 3, 24};
    d[1] = {sourceBuffer.get(), 12, 0, EVVT_FLOAT, 3, 24};
    source->setStreams(d.data(), 0xFFFFFFFF, false);

    // Target: positions in their own buffer (stride 16), texture coordinates float x 2.
    auto positions = zeroBuffer(16 * 6), coords = zeroBuffer(8 * 6);
    positions->bind(0, 0);
    RefPtr<CVertexStreams> target = CVertexStreams::allocate(maskOf({0, 1}));
    // Four bytes of offset plus 12 of position fill the stride of 16 exactly, so the sixth vertex
    // ends at the last byte of the buffer.
    d[0] = {positions.get(), 4, 0, EVVT_FLOAT, 3, 16};
    d[1] = {coords.get(), 0, 0, EVVT_FLOAT, 2, 8};
    target->setStreams(d.data(), 0xFFFFFFFF, false);

    // Source vertices 1 and 2, the end being exclusive, go to target vertices 4 and 5. The texture
    // coordinates have three components in the source and two in the target. Formats that differ
    // are not converted, so just attribute 0 is reported.
    EXPECT_EQ(target->copyVertexData(*source, 1, 3, 4, 0xFFFFFFFF), maskOf({0}));
    for (uint32_t v = 0; v < 6; ++v) {
        const uint8_t* at = positions->bytes() + 4 + v * 16;
        if (v == 4 || v == 5)
            EXPECT_EQ(std::memcmp(at, bytes.data() + (v - 3) * 24, 12), 0) << v;
        else
            EXPECT_EQ(std::vector<uint8_t>(at, at + 12), std::vector<uint8_t>(12, 0)) << v;
    }
    EXPECT_EQ(std::vector<uint8_t>(coords->bytes(), coords->bytes() + 48), std::vector<uint8_t>(48, 0));
    // A map state of 0 on both buffers shows that the copy has ended every mapping it began.
    EXPECT_EQ(positions->MapState, 0);
    EXPECT_EQ(sourceBuffer->MapState, 0);
    EXPECT_TRUE(positions->Flags & EBF_CLIENT_NEWER) << "the written buffer is marked for upload";
    EXPECT_EQ(positions->DirtyBegin, 0u);

    // A range past either buffer is dropped with a log line and touches nothing.
    kztest::ScopedLogger log;
    // Two vertices written from index 5 would need vertices 5 and 6, but the target holds 0 to 5.
    EXPECT_EQ(target->copyVertexData(*source, 2, 4, 5, maskOf({0})), 0u) << "destination too small";
    // The source holds vertices 0 to 3, so a range that includes 4 is refused.
    EXPECT_EQ(target->copyVertexData(*source, 3, 5, 0, maskOf({0})), 0u) << "source too small";
    // At stride 24 the byte offsets of these vertex numbers do not fit in 32 bits, so a range
    // check done in 32-bit arithmetic could wrap and let them through.
    EXPECT_EQ(target->copyVertexData(*source, 0xFFFFFFF0, 0xFFFFFFFF, 0, maskOf({0})), 0u);
    EXPECT_TRUE(log->contains("outside a buffer"));
    // An empty range still reports the matching attributes, so a result of 0 means that nothing
    // matched or the range was refused, not that there was nothing to copy.
    EXPECT_EQ(target->copyVertexData(*source, 3, 3, 5, maskOf({0})), maskOf({0})) << "an empty range";
}

TEST(VertexStreams, CopyVertexDataCopiesAttributesSideBySideTogetherAndApartAlone) {
    // Source, stride 20: position (12), colour (4), texture coordinate 0 float x 1 (4). Target,
    // stride 12: the texture coordinate at 8, then in a second buffer position and colour side by
    // side (stride 16). The position and colour runs are adjacent in both; the coordinate is not.
    std::vector<uint8_t> bytes(20 * 5);
    // Starting at 1 makes the 100 bytes run from 1 to 100. None is zero, so copied bytes cannot be
    // mistaken for untouched ones.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i + 1);
    auto sourceBuffer = CCountingBuffer::owning(bytes);
    RefPtr<CVertexStreams> source = CVertexStreams::allocate(maskOf({0, 1, 18}));
    std::vector<SVertexStream> d(3);
    d[0] = {sourceBuffer.get(), 0, 0, EVVT_FLOAT, 3, 20};
    d[1] = {sourceBuffer.get(), 16, 0, EVVT_FLOAT, 1, 20};
    d[2] = {sourceBuffer.get(), 12, 0, EVVT_UNSIGNED_BYTE, 4, 20};
    source->setStreams(d.data(), 0xFFFFFFFF, false);
    auto first = zeroBuffer(12 * 5), second = zeroBuffer(16 * 5);
    RefPtr<CVertexStreams> target = CVertexStreams::allocate(maskOf({0, 1, 18}));
    d[0] = {second.get(), 0, 0, EVVT_FLOAT, 3, 16};
    d[1] = {first.get(), 8, 0, EVVT_FLOAT, 1, 12};
    d[2] = {second.get(), 12, 0, EVVT_UNSIGNED_BYTE, 4, 16};
    target->setStreams(d.data(), 0xFFFFFFFF, false);

    // Three source vertices, 1 to 3, land on target vertices 2 to 4. All three attributes have the
    // same format on both sides, so all are reported.
    EXPECT_EQ(target->copyVertexData(*source, 1, 4, 2, 0xFFFFFFFF), maskOf({0, 1, 18}));
    for (uint32_t v = 0; v < 5; ++v) {
        const bool copied = v >= 2;
        // Target vertex v is source vertex v - 1. For the vertices that were not copied the
        // pointer is not used, and offset 0 just keeps it inside the array.
        const uint8_t* from = bytes.data() + (copied ? (v - 1) * 20 : 0);
        const std::vector<uint8_t> zero(16, 0);
        // The 16 bytes span position and colour together, so a gap or an overlap where the two
        // runs meet would show here.
        EXPECT_EQ(std::memcmp(second->bytes() + v * 16, copied ? from : zero.data(), 16), 0) << v;
        EXPECT_EQ(std::memcmp(first->bytes() + v * 12 + 8, copied ? from + 16 : zero.data(), 4), 0) << v;
        // The 8 bytes ahead of the texture coordinate belong to no stream of the target and must
        // stay zero. Copying whole strides would overwrite them.
        EXPECT_EQ(std::memcmp(first->bytes() + v * 12, zero.data(), 8), 0) << v;
    }
    EXPECT_EQ(second->MapState, 0);
    EXPECT_EQ(first->MapState, 0);
    EXPECT_EQ(sourceBuffer->MapState, 0);
}

TEST(VertexStreams, AttributeBoundingBoxComparesInTheValueType) {
    struct Case {
        const char* name;
        uint32_t type, components, stride;
        std::vector<uint8_t> data;
        box3d expected;
    };
    // Appends the raw bytes of each value in the machine's own byte order. The size written
    // depends on the argument's type, which is why the calls below cast every small integer
    // explicitly.
    auto pack = [](auto... values) {
        std::vector<uint8_t> out;
        auto add = [&](auto v) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
            out.insert(out.end(), p, p + sizeof v);
        };
        (add(values), ...);
        return out;
    };
    // The extreme values go wrong if they are compared in another type: the byte 200 would be
    // negative as a signed byte, and 60000 negative as a short. 0xF0000000 is 4026531840, which a
    // float holds exactly, so the expected box needs no tolerance.
    const Case cases[] = {
        {"unsigned bytes", EVVT_UNSIGNED_BYTE, 3, 3, {200, 10, 255, 100, 20, 0}, {{100, 10, 0}, {200, 20, 255}}},
        {"signed bytes", EVVT_BYTE, 3, 4, pack(int8_t(-100), int8_t(5), int8_t(7), int8_t(0), int8_t(100), int8_t(-5), int8_t(0), int8_t(0)),
         {{-100, -5, 0}, {100, 5, 7}}},
        {"shorts", EVVT_SHORT, 3, 6, pack(int16_t(-30000), int16_t(1), int16_t(2), int16_t(30000), int16_t(-1), int16_t(-2)),
         {{-30000, -1, -2}, {30000, 1, 2}}},
        {"unsigned shorts", EVVT_UNSIGNED_SHORT, 3, 6, pack(uint16_t(60000), uint16_t(1), uint16_t(2), uint16_t(100), uint16_t(3), uint16_t(0)),
         {{100, 1, 0}, {60000, 3, 2}}},
        {"ints", EVVT_INT, 3, 12, pack(int32_t(-70000), int32_t(0), int32_t(5), int32_t(70000), int32_t(-9), int32_t(5)),
         {{-70000, -9, 5}, {70000, 0, 5}}},
        {"unsigned ints", EVVT_UNSIGNED_INT, 3, 12, pack(uint32_t(0xF0000000u), uint32_t(0), uint32_t(0), uint32_t(1), uint32_t(2), uint32_t(3)),
         {{1, 0, 0}, {4026531840.f, 2, 3}}},
        {"floats, two components, z is 0", EVVT_FLOAT, 2, 8, pack(1.5f, -2.f, -3.f, 4.f), {{-3, -2, 0}, {1.5f, 4, 0}}},
        {"four components: only three count", EVVT_FLOAT, 4, 16, pack(1.f, 2.f, 3.f, 99.f, 0.f, 0.f, 0.f, -99.f),
         {{0, 0, 0}, {1, 2, 3}}},
        {"count 0 gives the zero box", EVVT_FLOAT, 3, 12, {}, {{0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box3d box;
        // The vertex count follows from the data, so a case with padding has to include it: the
        // signed bytes use stride 4 with a fourth unused byte. Empty data gives count 0.
        const uint32_t count = c.stride ? uint32_t(c.data.size() / c.stride) : 0;
        computeAttributeBoundingBox(c.data.data(), c.type, c.components, c.stride, count, box);
        EXPECT_EQ(box, c.expected);
    }

    const box3d untouched({7, 7, 7}, {8, 8, 8});
    box3d box = untouched;
    const uint8_t data[12] = {};
    // The value types run from 0 to 6, so 7 is not one of them. An unknown type leaves the
    // caller's box as it was, whereas a count of 0 with a valid type sets it to zero.
    computeAttributeBoundingBox(data, 7, 3, 12, 1, box);
    EXPECT_EQ(box, untouched);
    computeAttributeBoundingBox(data, EVVT_NONE, 3, 12, 1, box);
    EXPECT_EQ(box, untouched);
}

TEST(VertexStreams, TransformedBoundingBox) {
    const float points[] = {1, 0, 0, 0, 2, 0, -1, -1, 3};
    matrix4 m = matrix4::translation(vector3d(10, 20, 30));
    // A quarter turn about Z: x goes to y, y to -x.
    m[0] = 0;
    m[1] = 1;
    m[4] = -1;
    m[5] = 0;
    box3d box;
    computeTransformedBoundingBox(points, EVVT_FLOAT, 3, 12, 3, box, m);
    // The points (1,0,0), (0,2,0) and (-1,-1,3) turn into (0,1,0), (-2,0,0) and (1,-1,3). Adding
    // (10,20,30) gives (10,21,30), (8,20,30) and (11,19,33), and the box spans these.
    EXPECT_EQ(box, box3d({8, 19, 30}, {11, 21, 33}));

    // The stride stays 12 while two components are read, so the third point's z of 3 lies in the
    // data but must not get into the box.
    computeTransformedBoundingBox(points, EVVT_FLOAT, 2, 12, 3, box, matrix4());
    EXPECT_EQ(box, box3d({-1, -1, 0}, {1, 2, 0})) << "missing z is 0";
    computeTransformedBoundingBox(points, EVVT_FLOAT, 3, 12, 0, box, m);
    EXPECT_EQ(box, box3d({0, 0, 0}, {0, 0, 0}));
    const box3d untouched({7, 7, 7}, {8, 8, 8});
    box = untouched;
    // Integer positions are not transformed here: the box is left alone rather than emptied.
    computeTransformedBoundingBox(points, EVVT_INT, 3, 12, 3, box, m);
    EXPECT_EQ(box, untouched);
}

TEST(VertexStreams, BoundingBoxOfRecordAppliesThePositionNormaliser) {
    // Quantised positions: shorts, stride 8 (two bytes of padding).
    const int16_t values[] = {0, 100, -20, 0, 50, -100, 40, 0, 1000, 1000, 1000, 0};
    std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(values), reinterpret_cast<const uint8_t*>(values) + sizeof values);
    auto buffer = CCountingBuffer::owning(bytes);
    RefPtr<CVertexStreams> r = CVertexStreams::allocate(0);
    SVertexStream d{buffer.get(), 0, 0, EVVT_SHORT, 3, 8};
    r->setStreams(&d, 0xFFFFFFFF, false);
    // Entry 0 is the position's normaliser, given as scale and then offset. It is filled in before
    // the flag is set, which shows that its values alone have no effect.
    r->getNormalizers()[0] = {vector3d(0.5f, 2, 1), vector3d(1, 0, -1)};

    box3d box;
    r->computeBoundingBox(0, 2, box);
    EXPECT_EQ(box, box3d({0, -100, -20}, {50, 100, 40})) << "raw values without the flag";
    r->Flags |= CVertexStreams::EVSF_NORMALIZED_POSITION;
    r->computeBoundingBox(0, 2, box);
    // Each corner is scaled and then shifted. In x, 0 and 50 become 1 and 50 * 0.5 + 1 = 26. In y,
    // -100 and 100 double to -200 and 200, and in z, -20 and 40 drop by one to -21 and 39.
    EXPECT_EQ(box, box3d({1, -200, -21}, {26, 200, 39}));
    EXPECT_EQ(buffer->MapState, 0);

    kztest::ScopedLogger log;
    const box3d before = box;
    // The buffer ends after vertex 2 at byte 24, and vertex 3 would start there. The whole range
    // is refused, not cut short, so the box keeps its previous value.
    r->computeBoundingBox(1, 4, box);
    EXPECT_EQ(box, before) << "vertex 3 lies outside the buffer";
    EXPECT_TRUE(log->contains("outside their buffer"));
    RefPtr<CVertexStreams> empty = CVertexStreams::allocate(0);
    empty->computeBoundingBox(0, 2, box);
    EXPECT_EQ(box, before) << "no position buffer";
}

TEST(VertexStreams, AttributeStreamMaps) {
    RefPtr<CVertexStreams> r = CVertexStreams::allocate(maskOf({0, 1, 2, 17, 19}));
    // Without pairs the map goes straight from attribute number to stream index, with -1 for an
    // attribute the record does not have. Here 17 is stream 3 and 19 is stream 4.
    RefPtr<SVertexAttributeStreamMap> plain(new SVertexAttributeStreamMap(*r));
    const int8_t expected[32] = {0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                 -1, 3, -1, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(std::memcmp(plain->StreamIndex, expected, 32), 0);
    EXPECT_EQ(plain->StreamIndex[EVA_COLOR0], -1) << "no colour 0";

    // (destination, source) pairs: a shader's inputs fed from the record's streams.
    const uint8_t pairs[] = {0, 0, 18, 19, 1, 2, 3, 5, 17, 17, 40, 1};
    RefPtr<SVertexAttributeStreamMap> unsorted(new SVertexAttributeStreamMap(*r, 6, pairs, false));
    EXPECT_EQ(unsorted->StreamIndex[0], 0);
    EXPECT_EQ(unsorted->StreamIndex[18], 4);
    EXPECT_EQ(unsorted->StreamIndex[1], 2);
    EXPECT_EQ(unsorted->StreamIndex[3], -1) << "the record has no attribute 5";
    EXPECT_EQ(unsorted->StreamIndex[17], 3);
    EXPECT_EQ(unsorted->StreamIndex[19], -1) << "only destinations are filled";

    // Sorted: each search starts at the previous find, so a source behind it is not seen,
    // while a missing source does not hide the ones after it.
    const uint8_t sortedPairs[] = {0, 1, 1, 5, 2, 17, 3, 0};
    RefPtr<SVertexAttributeStreamMap> sorted(new SVertexAttributeStreamMap(*r, 4, sortedPairs, true));
    EXPECT_EQ(sorted->StreamIndex[0], 1);
    EXPECT_EQ(sorted->StreamIndex[1], -1);
    EXPECT_EQ(sorted->StreamIndex[2], 3);
    EXPECT_EQ(sorted->StreamIndex[3], -1);
    // The same pairs searched from the start each time do find source 0, which shows that the -1
    // above comes from the sorted search and not from the record.
    RefPtr<SVertexAttributeStreamMap> again(new SVertexAttributeStreamMap(*r, 4, sortedPairs, false));
    EXPECT_EQ(again->StreamIndex[3], 0);
}

} // namespace
