// STAND-IN for the append-only mesh record: see the header.
#include "quarra/scene/CAppendMeshBuffer.h"

#include "quarra/core/Log.h"
#include "quarra/video/IVideoDriver.h"

#include <new>

namespace quarra {

namespace {

// A buffer of `bytes` with a client array when the driver gives it no GPU storage.
RefPtr<IBuffer> makeBuffer(IVideoDriver* driver, uint8_t type, uint8_t usage, uint32_t bytes) {
    RefPtr<IBuffer> buffer = driver->createBuffer(type, usage, bytes, nullptr, false);
    if (!buffer) return nullptr;
    buffer->bind(0, 0);
    if (!(buffer->Flags & EBF_GPU_STORAGE) && bytes) {
        auto* data = new (std::nothrow) uint8_t[bytes];
        if (!data) {
            printLogf(ELL_ERROR, "batch record: out of memory for %u bytes", bytes);
            return nullptr;
        }
        buffer->setData(bytes, data, true);
    }
    return buffer;
}

} // namespace

CAppendMeshBuffer::CAppendMeshBuffer(uint32_t vertexBytes, uint32_t indexBytes, IVideoDriver* driver, uint8_t usage,
                                     uint32_t attributeMask, uint8_t indexType) {
    IndexSize = getIndexTypeSize(indexType);
    if (IndexSize == 0) IndexSize = 2;
    Streams = CVertexStreams::allocate(attributeMask);
    if (driver) {
        VertexBuffer = makeBuffer(driver, EBT_VERTEX, usage, vertexBytes);
        IndexBuffer = makeBuffer(driver, EBT_INDEX, usage, indexBytes);
    }
    if (VertexBuffer) VertexCapacity = VertexBuffer->Size;
    if (IndexBuffer) IndexCapacity = IndexBuffer->Size;
    Primitives.IndexBuffer = IndexBuffer;
    Primitives.IndexOffset = 0;
    Primitives.IndexType = indexType;
    Primitives.PrimitiveType = EPT_TRIANGLES;
}

CAppendMeshBuffer::~CAppendMeshBuffer() {
    if (MappedVertices && VertexBuffer) VertexBuffer->unmap();
    if (MappedIndices && IndexBuffer) IndexBuffer->unmap();
}

} // namespace quarra
