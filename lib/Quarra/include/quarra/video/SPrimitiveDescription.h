#pragma once
#include "quarra/core/IRefCounted.h"
#include "quarra/video/EVideoTypes.h"
#include "quarra/video/IBuffer.h"

#include <cstdint>

namespace quarra {

// What a draw takes from its vertex streams: an index range of an index buffer, or, without
// one, IndexCount vertices; the vertices used lie in [FirstVertex, EndVertex).
struct SPrimitiveDescription {
    RefPtr<IBuffer> IndexBuffer;
    // Byte offset of the first index.
    uint32_t IndexOffset = 0;
    // Indices, or vertices when there is no index buffer.
    uint32_t IndexCount = 0;
    uint32_t FirstVertex = 0;
    uint32_t EndVertex = 0;
    // E_INDEX_TYPE: 0 8-bit, 1 16-bit, 2 32-bit, 255 none.
    uint16_t IndexType = 255;
    uint16_t PrimitiveType = EPT_TRIANGLES;

    uint32_t getPrimitiveCount() const { return quarra::getPrimitiveCount(PrimitiveType, IndexCount); }
};

} // namespace quarra
