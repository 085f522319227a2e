// The stream header of a stored mesh segment:
//   reserved byte, stream count (4), per stream: offset (4), attribute (2, low byte),
//   value type (2), components (2), stride (2); the position normaliser and one per
//   texture-coordinate stream (6 floats each); vertex count (4); the vertex data
//   (vertex count x stride of the first stream); the index description (6 x 4); the index data.
#include "quarra/core/Log.h"
#include "quarra/io/IReadFile.h"
#include "quarra/video/CVertexStreams.h"

#include <bit>
#include <cstring>

namespace quarra {

namespace {

constexpr uint32_t kEntrySize = 12;
constexpr uint32_t kNormalizerSize = 24;

struct FieldReader {
    const uint8_t* p;
    bool bigEndian;

    uint32_t u32() {
        uint32_t v = bigEndian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                               : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        p += 4;
        return v;
    }
    uint16_t u16() {
        uint16_t v = bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
        p += 2;
        return v;
    }
    float f32() { return std::bit_cast<float>(u32()); }
    vector3d vec3() {
        const float x = f32(), y = f32(), z = f32();
        return {x, y, z};
    }
};

bool readExactly(IReadFile* reader, void* buffer, uint32_t size) {
    return reader->read(buffer, size) == int32_t(size);
}

// Skips size bytes when the file holds them.
bool skip(IReadFile* reader, uint64_t size) {
    const int64_t left = int64_t(reader->getSize()) - reader->getPos();
    if (left < 0 || size > uint64_t(left)) return false;
    return reader->seek(int32_t(size), true);
}

struct Entry {
    uint32_t offset;
    uint16_t attribute, valueType, components, stride;
};

} // namespace

bool readStreamHeader(RefPtr<CVertexStreams>& outStreams, IReadFile* reader, uint32_t (&outIndexDescription)[6],
                      bool bigEndian) {
    outStreams = nullptr;
    if (!reader) return false;
    const char* name = reader->getFileName();
    auto fail = [&](const char* what) {
        printLogf(ELL_ERROR, "loading %s: %s", name, what);
        return false;
    };

    uint8_t head[5];
    if (!readExactly(reader, head, sizeof head)) return fail("truncated stream header");
    const uint32_t count = FieldReader{head + 1, bigEndian}.u32();
    // Each entry fills a stream of the record, which has at most one per attribute.
    if (count == 0 || count > EVA_COUNT) {
        printLogf(ELL_ERROR, "loading %s: bad stream count %u", name, count);
        return false;
    }

    uint8_t raw[EVA_COUNT * kEntrySize];
    if (!readExactly(reader, raw, count * kEntrySize)) return fail("truncated stream entries");
    Entry entries[EVA_COUNT];
    uint32_t mask = 0;
    FieldReader fields{raw, bigEndian};
    for (uint32_t k = 0; k < count; ++k) {
        Entry& e = entries[k];
        e.offset = fields.u32();
        e.attribute = fields.u16() & 0xFF;
        e.valueType = fields.u16();
        e.components = fields.u16();
        e.stride = fields.u16();
        // The k-th entry fills the k-th stream, so the attributes must be those of the record
        // in its order: position first, then strictly ascending, all below 32.
        if (e.attribute >= EVA_COUNT || (k == 0 && e.attribute != EVA_POSITION) ||
            (k > 0 && e.attribute <= entries[k - 1].attribute)) {
            printLogf(ELL_ERROR, "loading %s: bad attribute %u in stream %u", name, unsigned(e.attribute), k);
            return false;
        }
        // Types 0 to 6 and at most four components: anything else has no vertex format.
        if (e.valueType > EVVT_FLOAT) {
            printLogf(ELL_ERROR, "loading %s: bad value type %u in stream %u", name, unsigned(e.valueType), k);
            return false;
        }
        if (e.components > 4) {
            printLogf(ELL_ERROR, "loading %s: bad component count %u in stream %u", name, unsigned(e.components), k);
            return false;
        }
        mask |= 1u << e.attribute;
    }

    const uint32_t normalizerCount = uint32_t(std::popcount(mask & EVA_TEXCOORD_MASK));
    uint8_t rawNormalizers[(16 + 1) * kNormalizerSize];
    if (!readExactly(reader, rawNormalizers, (normalizerCount + 1) * kNormalizerSize))
        return fail("truncated normalisers");
    SVertexNormalizer normalizers[16 + 1];
    fields = FieldReader{rawNormalizers, bigEndian};
    for (uint32_t i = 0; i <= normalizerCount; ++i) {
        normalizers[i].Scale = fields.vec3();
        normalizers[i].Offset = fields.vec3();
    }

    uint8_t rawCount[4];
    if (!readExactly(reader, rawCount, 4)) return fail("truncated vertex count");
    const uint32_t vertexCount = FieldReader{rawCount, bigEndian}.u32();
    const uint64_t vertexBytes = uint64_t(vertexCount) * entries[0].stride;
    if (!skip(reader, vertexBytes)) {
        printLogf(ELL_ERROR, "loading %s: %u vertices of %u bytes run past the file", name, vertexCount,
                  unsigned(entries[0].stride));
        return false;
    }
    // Every stream's last element lies inside the vertex data.
    for (uint32_t k = 0; k < count && vertexCount > 0; ++k) {
        const Entry& e = entries[k];
        const uint64_t end = uint64_t(e.offset) + uint64_t(vertexCount - 1) * e.stride +
                             uint64_t(getVertexValueTypeSize(e.valueType)) * e.components;
        if (end > vertexBytes) {
            printLogf(ELL_ERROR, "loading %s: stream %u runs past the %llu bytes of vertex data", name, k,
                      (unsigned long long)vertexBytes);
            return false;
        }
    }

    uint8_t rawIndex[24];
    if (!readExactly(reader, rawIndex, sizeof rawIndex)) return fail("truncated index description");
    uint32_t index[6];
    fields = FieldReader{rawIndex, bigEndian};
    for (uint32_t& v : index) v = fields.u32();
    const uint32_t indexType = index[1], indexCount = index[2];
    if (indexType != EIT_NONE && getIndexTypeSize(indexType) == 0) {
        printLogf(ELL_ERROR, "loading %s: bad index type %u", name, indexType);
        return false;
    }
    if (!skip(reader, uint64_t(indexCount) * getIndexTypeSize(indexType))) {
        printLogf(ELL_ERROR, "loading %s: %u indices run past the file", name, indexCount);
        return false;
    }

    RefPtr<CVertexStreams> record = CVertexStreams::allocate(mask);
    if (!record) return fail("out of memory");
    SVertexStream* streams = record->getStreams();
    for (uint32_t k = 0; k < count; ++k) {
        streams[k].Offset = entries[k].offset;
        streams[k].Attribute = entries[k].attribute;
        streams[k].ValueType = entries[k].valueType;
        streams[k].ComponentCount = entries[k].components;
        streams[k].Stride = entries[k].stride;
    }
    record->updateSingleBufferFlag(false);
    std::memcpy(record->getNormalizers(), normalizers, (normalizerCount + 1) * sizeof(SVertexNormalizer));
    if (streams[0].ValueType != EVVT_FLOAT) record->Flags |= CVertexStreams::EVSF_NORMALIZED_POSITION;
    for (uint32_t i = 0; i < record->NormalizerCount; ++i)
        if (streams[i + 1].ValueType != EVVT_FLOAT)
            record->Flags |= uint16_t((uint32_t(CVertexStreams::EVSF_NORMALIZED_TEXCOORD) << i) & 0xFFFF);

    std::memcpy(outIndexDescription, index, sizeof index);
    outStreams = std::move(record);
    return true;
}

} // namespace quarra
