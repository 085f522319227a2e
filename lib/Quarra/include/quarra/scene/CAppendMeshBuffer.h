#pragma once
#include "quarra/scene/CMeshBuffer.h"

#include <cstdint>
#include <vector>

namespace quarra {

class IVideoDriver;

// A mesh buffer filled at run time by appending: the video driver keeps two for dynamic
// batching, and the shader bindings lay out their vertex format and append draws into them.
// Vertices of one layout are interleaved in one vertex buffer; triangles go to an index buffer
// of the type given. Used on the frame thread only.
class CAppendMeshBuffer : public CMeshBuffer {
public:
    // Streams for every attribute of the mask, without buffers until a layout adds them; the
    // primitive stream draws triangles from the index buffer with the index type given. Both
    // buffers are made through the driver with the usage given and their full capacity as
    // owned client data; buffers that are not client buffers are uploaded when made. A buffer
    // that cannot be made leaves its capacity 0.
    CAppendMeshBuffer(uint32_t vertexCapacity, uint32_t indexCapacity, IVideoDriver* driver, uint8_t usage,
                      uint32_t attributeMask, uint8_t indexType);
    // Unmaps what is mapped, then releases the buffers.
    ~CAppendMeshBuffer() override;

    // Unmaps both buffers when mapped, forgets what was appended and takes every stream of the
    // layout off the vertex buffer; the layout is then empty.
    void reset();
    // Points the attribute's stream into the vertex buffer at the offset, with the value type
    // and component count (stride 0 until setVertexStride), and appends it to the layout.
    // Nothing for an attribute the streams do not have.
    void addStream(uint32_t attribute, uint32_t offset, uint8_t valueType, uint16_t components);
    // One interleaved vertex of `bytes`: the stride of every stream of the layout.
    void setVertexStride(uint32_t bytes);
    // Forgets what was appended: both used counts go to 0 (the driver calls it after drawing).
    void clear() {
        VertexBytesUsed = 0;
        IndexBytesUsed = 0;
    }

    uint32_t VertexCapacity = 0;
    uint32_t VertexBytesUsed = 0;
    uint32_t IndexCapacity = 0;
    uint32_t IndexBytesUsed = 0;
    // Bytes per vertex of the layout; 1 before there is one.
    uint32_t VertexStride = 1;
    // From the index type: 1, 2 or 4.
    uint32_t IndexSize = 2;
    // While mapped for writing; null otherwise.
    uint8_t* MappedVertices = nullptr;
    uint8_t* MappedIndices = nullptr;
    RefPtr<IBuffer> VertexBuffer;
    // Also the primitive stream's index buffer.
    RefPtr<IBuffer> IndexBuffer;
    // The attributes of the layout in the order they were added. Formats follow from the
    // attributes, so equal lists mean vertices of the same format.
    std::vector<uint8_t> LayoutKey;

private:
    void unmapBoth();
};

} // namespace quarra
