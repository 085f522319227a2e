#pragma once
// STAND-IN: the scene graph's append-only mesh record as far as the video driver's dynamic
// batching uses it: a vertex and an index buffer that fill up over successive draws, the
// streams and primitive description over them, the used sizes, the mapped write pointers and
// the layout key. The scene graph's own record replaces this file and its source.
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/SPrimitiveDescription.h"

#include <cstdint>
#include <vector>

namespace quarra {

class IVideoDriver;

class CAppendMeshBuffer : public IRefCounted {
public:
    // Makes a vertex buffer of vertexBytes and an index buffer of indexBytes through the
    // driver; a buffer that has no GPU storage after binding gets an owned client array. A
    // buffer that cannot be made leaves its capacity 0. The streams cover every attribute of
    // the mask and start without a layout (stride 1); the description draws triangles with
    // the index type given.
    CAppendMeshBuffer(uint32_t vertexBytes, uint32_t indexBytes, IVideoDriver* driver, uint8_t usage,
                      uint32_t attributeMask, uint8_t indexType);
    ~CAppendMeshBuffer() override;

    // Forgets the contents: both used sizes go to 0.
    void clear() {
        VertexBytesUsed = 0;
        IndexBytesUsed = 0;
    }

    RefPtr<CVertexStreams> Streams;
    SPrimitiveDescription Primitives;
    uint32_t VertexCapacity = 0;
    uint32_t VertexBytesUsed = 0;
    uint32_t IndexCapacity = 0;
    uint32_t IndexBytesUsed = 0;
    // Bytes per vertex as the layout says; 1 before there is one.
    uint32_t VertexStride = 1;
    // From the index type: 1, 2 or 4.
    uint32_t IndexSize = 2;
    // While mapped for writing; null otherwise.
    uint8_t* MappedVertices = nullptr;
    uint8_t* MappedIndices = nullptr;
    RefPtr<IBuffer> VertexBuffer;
    RefPtr<IBuffer> IndexBuffer;
    // Equal keys mean records that hold vertices of the same format.
    std::vector<uint8_t> LayoutKey;
};

} // namespace quarra
