/*
 * Lays out the vertex streams picked by an attribute mask one after another in a single shared
 * buffer, and keeps that buffer with the vertex count and mask it was built for. An update first
 * computes the offsets, then points the streams at the buffer; the order matters because linking
 * adds its base to offsets already set. If count and mask are unchanged, the buffer is kept and
 * the streams are only linked again.
 */
#include "quarra/video/CDriverBinding.h"

#include "quarra/core/Log.h"
#include "quarra/video/IVideoDriver.h"

#include <new>

namespace quarra {

namespace {

bool inMask(uint32_t mask, uint32_t attribute) {
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
    return attribute < 32 && (mask >> attribute & 1u) != 0;
}

} // namespace

uint16_t computeInterleavedOffsets(uint32_t mask, CVertexStreams* streams) {
    if (!streams) return 0;
    uint32_t size = 0;
    for (SVertexStream* s = streams->getStreams(); s != streams->getStreamsEnd(); ++s) {
        if (!inMask(mask, s->Attribute)) continue;
        // Offsets follow the order of the streams, without padding: sizes of 12, 4 and 8 bytes
        // give offsets 0, 12 and 16 and a vertex of 24.
        s->Offset = size;
        size += getVertexValueTypeSize(s->ValueType) * s->ComponentCount;
    }
    // A vertex is described by 16 bits; a larger one (only damaged streams make one) gets no
    // size, so that nothing is laid out for it.
    if (size > 0xFFFF) {
        printLogf(ELL_ERROR, "vertex of %u bytes is too large to interleave", size);
        return 0;
    }
    return uint16_t(size);
}

void setStreamsBuffer(IBuffer* buffer, uint16_t vertexSize, uint32_t baseOffset, uint32_t mask,
                      CVertexStreams* streams) {
    if (!streams) return;
    for (SVertexStream* s = streams->getStreams(); s != streams->getStreamsEnd(); ++s) {
        if (!inMask(mask, s->Attribute)) continue;
        s->Buffer = buffer;
        s->Stride = vertexSize;
        // This adds to the offset, so a second call with a nonzero base and no fresh layout would
        // shift the streams twice.
        s->Offset += baseOffset;
    }
    streams->updateSingleBufferFlag(true);
}

RefPtr<IBuffer> takeStreamsBuffer(uint32_t mask, CVertexStreams* streams) {
    if (!streams) return nullptr;
    RefPtr<IBuffer> taken;
    bool first = true;
    for (SVertexStream* s = streams->getStreams(); s != streams->getStreamsEnd(); ++s) {
        if (!inMask(mask, s->Attribute)) continue;
        // The separate flag makes the first matching stream decide, even if its buffer is null.
        if (first) taken = s->Buffer;
        first = false;
        s->Buffer = nullptr;
        s->Stride = 0;
    }
    streams->updateSingleBufferFlag(true);
    return taken;
}

CDriverBinding::~CDriverBinding() {
    if (Buffer && Driver) Driver->releaseVertexBinding(1, nullptr, 0, this);
    Buffer = nullptr;
}

uint32_t CDriverBinding::update(IVideoDriver* driver, uint32_t vertexCount, uint32_t mask, CVertexStreams* streams,
                                bool allowRebuild) {
    if (holdsData() && vertexCount == BoundVertexCount && mask == BoundMask) {
        if (mask && vertexCount) {
            VertexSize = computeInterleavedOffsets(mask, streams);
            setStreamsBuffer(Buffer.get(), VertexSize, 0, mask, streams);
        }
        return EBPV_BOUND;
    }
    // Nothing has been changed at this point, so a refused rebuild leaves the old binding intact.
    if (!allowRebuild) return holdsData() ? EBPV_STALE : EBPV_UNUSABLE;

    RefPtr<IBuffer> buffer = Buffer;
    if (!buffer && driver) buffer = driver->createBuffer(EBT_VERTEX, EBU_DYNAMIC, 0, nullptr, false);
    RefPtr<IBuffer> built;
    if (buffer && mask && vertexCount) {
        VertexSize = computeInterleavedOffsets(mask, streams);
        // The product needs 64 bits: 70000 vertices of 65535 bytes make 4587450000, which would
        // wrap in 32.
        const uint64_t bytes = uint64_t(vertexCount) * VertexSize;
        uint8_t* data = bytes && bytes <= UINT32_MAX ? new (std::nothrow) uint8_t[bytes] : nullptr;
        if (data) {
            buffer->setData(uint32_t(bytes), data, true);
            setStreamsBuffer(buffer.get(), VertexSize, 0, mask, streams);
            built = buffer;
        } else {
            // Nothing to hold the range: the old contents are no use for it either.
            buffer->setData(0, nullptr, false);
        }
    }
    Buffer = built;
    // Count and mask are recorded even when nothing was built, so the shortcut at the top must
    // also ask holdsData().
    BoundVertexCount = vertexCount;
    BoundMask = mask;
    return holdsData() ? EBPV_BOUND : EBPV_NO_BUFFER;
}

} // namespace quarra
