/*
 * Maps a whole vertex buffer and derives from it the base, stride and element count of one stream.
 */
#include "quarra/video/SVertexStreamMapping.h"

#include "quarra/video/EVertexAttribute.h"

#include <algorithm>

namespace quarra {

void SBufferMapping::map(IBuffer* buffer, uint32_t access) {
    unmap();
    if (!buffer) return;
    Data = static_cast<uint8_t*>(buffer->mapRange(access, 0, buffer->Size));
    // Set only on success, so unmap never releases a mapping that failed.
    if (Data) Buffer = buffer;
}

void SBufferMapping::unmap() {
    if (Data) Buffer->unmap();
    Data = nullptr;
    Buffer = nullptr;
}

void SVertexStreamMapping::map(const SVertexStream& stream, uint32_t access) {
    unmap();
    Mapping.map(stream.Buffer.get(), access);
    if (!Mapping) return;
    Base = Mapping.data() + stream.Offset;
    Stride = stream.Stride;
    const uint64_t element = uint64_t(getVertexValueTypeSize(stream.ValueType)) * stream.ComponentCount;
    const uint64_t size = Mapping.size();
    // Size 100, offset 4, element 12 and stride 16 give 84 / 16 + 1 = 6; the last element needs no
    // full stride.
    if (uint64_t(stream.Offset) + element > size)
        Count = 0;
    else if (Stride == 0)
        Count = 0xFFFFFFFFu;
    else
        Count = uint32_t(std::min<uint64_t>((size - stream.Offset - element) / Stride + 1, 0xFFFFFFFFu));
}

void SVertexStreamMapping::unmap() {
    Mapping.unmap();
    Base = nullptr;
    Stride = 0;
    Count = 0;
}

} // namespace quarra
