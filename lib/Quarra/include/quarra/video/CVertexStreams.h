#pragma once
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/IBuffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quarra {

class IReadFile;
class matrix4;

// Where one vertex attribute lives: a buffer (or none), a byte offset into it, the value type,
// the component count and the stride between vertices.
struct SVertexStream {
    RefPtr<IBuffer> Buffer;
    uint32_t Offset = 0;
    uint16_t Attribute = 0;
    uint16_t ValueType = EVVT_NONE;
    uint16_t ComponentCount = 0;
    uint16_t Stride = 0;

    // No buffer, offset 0, no type, no components, stride 0; the attribute stays.
    void clear() {
        Buffer = nullptr;
        Offset = 0;
        ValueType = EVVT_NONE;
        ComponentCount = 0;
        Stride = 0;
    }
};

// A stored value v stands for v * Scale + Offset.
struct SVertexNormalizer {
    vector3d Scale;
    vector3d Offset;
};

// The streams of a mesh's vertex attributes: one stream per attribute of AttributeMask in
// ascending attribute order, then a normaliser for positions and one per texture-coordinate
// stream, all in one block. The record is counted (RefPtr<CVertexStreams>) but is not an
// IRefCounted; the last drop releases every stream's buffer and frees the block. Only its owner
// changes it.
class CVertexStreams {
public:
    enum E_FLAGS : uint16_t {
        // All non-null stream buffers are the same buffer.
        EVSF_SINGLE_BUFFER = 0x1,
        // Every stream buffer has a client copy.
        EVSF_CLIENT_DATA = 0x2,
        // Positions are normalised (the first normaliser applies).
        EVSF_NORMALIZED_POSITION = 0x4,
        // EVSF_NORMALIZED_TEXCOORD << i: the i-th texture-coordinate stream is normalised.
        EVSF_NORMALIZED_TEXCOORD = 0x8,
    };

    // A record with one empty stream per attribute of the mask (position always), a normaliser
    // per texture coordinate among them, vertex count 0 and flags 0x3. Assigning the result
    // releases the caller's previous record. Null when memory is exhausted.
    static RefPtr<CVertexStreams> allocate(uint32_t mask);
    // Position, texture coordinates 0 to count - 1 (at most 16) and the attributes of the mask
    // (without bits 0, 30 and 31); count normalisers.
    static RefPtr<CVertexStreams> allocateForAttributeCount(uint32_t count, uint32_t mask);
    // The same mask, vertex count, streams (buffers shared), normalisers and flags.
    static RefPtr<CVertexStreams> copy(const CVertexStreams& source);
    // The general form: the streams come from the source array (one per attribute of the mask
    // with position added) or start empty, the normalisers (normalizerCount + 1) from theirs or
    // zero.
    static RefPtr<CVertexStreams> allocate(uint32_t vertexCount, uint32_t mask, uint8_t normalizerCount,
                                           const SVertexStream* streams, const SVertexNormalizer* normalizers);

    void grab() const { UseCount.fetch_add(1); }
    // Returns true when this drop destroyed the record.
    bool drop() const;
    int32_t getReferenceCount() const { return UseCount.load(std::memory_order_acquire); }

    SVertexStream* getStreams();
    const SVertexStream* getStreams() const;
    SVertexStream* getStreamsEnd() { return StreamsEnd; }
    const SVertexStream* getStreamsEnd() const { return StreamsEnd; }
    // NormalizerCount + 1 entries: positions first, then the texture-coordinate streams.
    SVertexNormalizer* getNormalizers() { return reinterpret_cast<SVertexNormalizer*>(StreamsEnd); }
    const SVertexNormalizer* getNormalizers() const { return reinterpret_cast<const SVertexNormalizer*>(StreamsEnd); }

    // The attributes whose stream has a buffer.
    uint32_t getUsedAttributeMask() const;
    // The stream of the attribute within [from, to), or to.
    static SVertexStream* findStream(uint32_t attribute, SVertexStream* from, SVertexStream* to);
    static const SVertexStream* findStream(uint32_t attribute, const SVertexStream* from, const SVertexStream* to);
    // Over all streams; the end of the array when the attribute has none.
    SVertexStream* findStream(uint32_t attribute) { return findStream(attribute, getStreams(), StreamsEnd); }
    const SVertexStream* findStream(uint32_t attribute) const { return findStream(attribute, getStreams(), StreamsEnd); }

    // Lays the streams of the mask out interleaved in one buffer with their default formats;
    // without onlyMask every other stream is emptied. Returns the vertex size in bytes.
    uint32_t setInterleavedStreams(IBuffer* buffer, uint32_t mask, bool onlyMask, bool clearSingleFlag);
    // Stream k takes descriptors[k] (its attribute field is not used) when its attribute is in
    // the mask, and is emptied otherwise. Returns the mask applied.
    uint32_t setStreams(const SVertexStream* descriptors, uint32_t mask, bool clearSingleFlag);
    // The streams of the attributes both records have (limited to the mask) take the source's
    // streams with their offsets moved by delta. Returns the mask applied.
    uint32_t copyStreams(const CVertexStreams& source, uint32_t mask, int32_t delta, bool clearSingleFlag);
    // Copies vertices [first, end) of the source's attributes to this record's streams from
    // vertex dstFirst on. Attributes whose streams differ in type or component count, lack a
    // buffer, cannot be mapped or would be read or written outside their buffers are dropped
    // from the returned mask.
    uint32_t copyVertexData(const CVertexStreams& source, uint32_t first, uint32_t end, uint32_t dstFirst,
                            uint32_t mask);
    void addOffset(int32_t delta);
    // The box of the positions of vertices [first, end), through the position normaliser when
    // EVSF_NORMALIZED_POSITION is set. The box stays untouched when the position stream has no
    // readable buffer or the range lies outside it.
    void computeBoundingBox(uint32_t first, uint32_t end, box3d& box) const;

    // With clear only clears EVSF_SINGLE_BUFFER; otherwise tests the streams for it.
    void updateSingleBufferFlag(bool clear);
    // Recomputes EVSF_SINGLE_BUFFER and EVSF_CLIENT_DATA from the streams' buffers (with
    // clear, EVSF_SINGLE_BUFFER ends up clear).
    void updateFlags(bool clear);

    mutable std::atomic<int32_t> UseCount{0};
    uint32_t AttributeMask = 0;
    uint32_t VertexCount = 0;
    uint8_t NormalizerCount = 0;
    uint8_t StreamCount = 0;
    uint16_t Flags = EVSF_SINGLE_BUFFER | EVSF_CLIENT_DATA;
    // The end of the stream array and the start of the normalisers.
    SVertexStream* StreamsEnd = nullptr;

    CVertexStreams(const CVertexStreams&) = delete;
    CVertexStreams& operator=(const CVertexStreams&) = delete;

private:
    CVertexStreams() = default;
    ~CVertexStreams() = default;
};

namespace detail {
constexpr size_t kVertexStreamsHeaderSize =
    (sizeof(CVertexStreams) + alignof(SVertexStream) - 1) & ~(alignof(SVertexStream) - 1);
}

inline SVertexStream* CVertexStreams::getStreams() {
    return reinterpret_cast<SVertexStream*>(reinterpret_cast<uint8_t*>(this) + detail::kVertexStreamsHeaderSize);
}
inline const SVertexStream* CVertexStreams::getStreams() const {
    return reinterpret_cast<const SVertexStream*>(reinterpret_cast<const uint8_t*>(this) +
                                                  detail::kVertexStreamsHeaderSize);
}

// The box of the first three components of count elements of attribute data, compared in the
// value type itself; missing components count as 0 and the values are converted to float
// unscaled. Unknown value types leave the box untouched; count 0 gives the zero box.
void computeAttributeBoundingBox(const void* data, uint32_t valueType, uint32_t components, uint32_t stride,
                                 uint32_t count, box3d& box);
// The box of float positions transformed as points by the matrix; other value types leave
// the box untouched, count 0 gives the zero box.
void computeTransformedBoundingBox(const void* data, uint32_t valueType, uint32_t components, uint32_t stride,
                                   uint32_t count, box3d& box, const matrix4& matrix);

// Reads the stream header of a stored mesh segment: the stream layout (a record with null
// buffers and vertex count 0), the normalisers and the six values of the index description
// (the second the index type, the third the index count). The vertex and index data are
// skipped, leaving the reader after them. Multi-byte fields are little-endian unless bigEndian.
// A header that is truncated or inconsistent gives false, a null record and a log line naming
// the file.
bool readStreamHeader(RefPtr<CVertexStreams>& outStreams, IReadFile* reader, uint32_t (&outIndexDescription)[6],
                      bool bigEndian);

} // namespace quarra
