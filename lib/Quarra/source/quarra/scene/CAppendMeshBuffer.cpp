/*
 * Sets up a mesh buffer with vertex and index storage of fixed byte capacity, meant to be filled
 * at run time. The constructor makes both buffers, addStream describes the attributes laid out in
 * the vertex buffer, and setVertexStride then gives them their common stride. LayoutKey records
 * the attributes added, so that the stride and a later reset reach exactly those streams. A reset
 * drops the layout but keeps the buffers.
 */
#include "quarra/scene/CAppendMeshBuffer.h"

#include "kzf/memory/Memory.h"
#include "quarra/core/Log.h"
#include "quarra/video/IVideoDriver.h"

namespace quarra {

namespace {

constexpr const char* kSourceTag = "scene/CAppendMeshBuffer";

// The flags of the upload of a new buffer; bit 0 is clear, so the client copy stays.
constexpr uint32_t kCommitFlags = 6;

// Buffers of the driver's own kind are uploaded at once, unless they live in client memory or
// hold nothing newer than their GPU copy.
void commitUnlessClient(IBuffer* buffer) {
    // The bind is skipped when, of these three flags, EBF_GPU_STORAGE alone is set. If either of
    // the others is set too, or storage is missing, the buffer is bound.
    if (buffer->Usage != EBU_CLIENT &&
        (buffer->Flags & (EBF_CLIENT_NEWER | EBF_RELOAD_GPU | EBF_GPU_STORAGE)) != EBF_GPU_STORAGE)
        buffer->bind(kCommitFlags, 0);
}

// A buffer of `bytes` with owned client data of its full capacity; null when it cannot be made.
RefPtr<IBuffer> makeBuffer(IVideoDriver* driver, uint8_t type, uint8_t usage, uint32_t bytes) {
    RefPtr<IBuffer> buffer = driver->createBuffer(type, usage, bytes, nullptr, false);
    if (!buffer) return nullptr;
    commitUnlessClient(buffer.get());
    // Client memory is allocated only if the buffer has none by now; a request for 0 bytes needs
    // none.
    if (!buffer->Data && bytes) {
        auto* data = new (0, 0, kSourceTag, __LINE__) uint8_t[bytes];
        if (!data) {
            printLogf(ELL_ERROR, "append buffer: out of memory for %u bytes", bytes);
            return nullptr;
        }
        buffer->setData(bytes, data, true);
        commitUnlessClient(buffer.get());
    }
    return buffer;
}

} // namespace

CAppendMeshBuffer::CAppendMeshBuffer(uint32_t vertexCapacity, uint32_t indexCapacity, IVideoDriver* driver,
                                     uint8_t usage, uint32_t attributeMask, uint8_t indexType) {
    VertexStreams = CVertexStreams::allocate(attributeMask);
    PrimitiveStream.IndexType = EIT_NONE;
    PrimitiveStream.PrimitiveType = EPT_TRIANGLES;
    RuntimeFilled = 1;
    IndexSize = getIndexTypeSize(indexType);
    // An index type of unknown size is counted as 2 bytes per index.
    if (IndexSize == 0) IndexSize = 2;
    if (driver) {
        VertexBuffer = makeBuffer(driver, EBT_VERTEX, usage, vertexCapacity);
        IndexBuffer = makeBuffer(driver, EBT_INDEX, usage, indexCapacity);
    }
    // Capacities are in bytes and come from the buffers themselves. Without a driver, or when a
    // buffer could not be made, the object still exists but its capacity is 0.
    VertexCapacity = VertexBuffer && VertexBuffer->Data ? VertexBuffer->Size : 0;
    IndexCapacity = IndexBuffer && IndexBuffer->Data ? IndexBuffer->Size : 0;
    PrimitiveStream.IndexBuffer = IndexBuffer;
    PrimitiveStream.IndexType = indexType;
    PrimitiveStream.IndexOffset = 0;
    PrimitiveStream.IndexCount = 0;
    PrimitiveStream.EndVertex = 0;
}

CAppendMeshBuffer::~CAppendMeshBuffer() {
    // Must come before the references are dropped, because unmapping goes through the buffers.
    unmapBoth();
    LayoutKey.clear();
    IndexBuffer = nullptr;
    VertexBuffer = nullptr;
}

void CAppendMeshBuffer::unmapBoth() {
    if (MappedVertices && VertexBuffer) VertexBuffer->unmap();
    if (MappedIndices && IndexBuffer) IndexBuffer->unmap();
    // Clearing the pointers makes a second call harmless: reset and the destructor can both run
    // this.
    MappedVertices = nullptr;
    MappedIndices = nullptr;
}

void CAppendMeshBuffer::reset() {
    unmapBoth();
    clear();
    if (VertexStreams) {
        // LayoutKey tells which streams to clear, so it is emptied last.
        for (uint8_t attribute : LayoutKey) {
            SVertexStream* s = VertexStreams->findStream(attribute);
            if (s != VertexStreams->getStreamsEnd()) s->clear();
        }
        VertexStreams->updateSingleBufferFlag(false);
    }
    LayoutKey.clear();
}

void CAppendMeshBuffer::addStream(uint32_t attribute, uint32_t offset, uint8_t valueType, uint16_t components) {
    if (!VertexStreams) return;
    SVertexStream* s = VertexStreams->findStream(attribute);
    // An attribute without a stream is ignored and not recorded in LayoutKey.
    if (s == VertexStreams->getStreamsEnd()) return;
    s->Buffer = VertexBuffer;
    s->Offset = offset;
    s->ValueType = valueType;
    s->ComponentCount = components;
    s->Stride = 0;
    VertexStreams->updateSingleBufferFlag(false);
    LayoutKey.push_back(uint8_t(attribute));
}

// Call this after the last addStream: a stream added later keeps stride 0.
void CAppendMeshBuffer::setVertexStride(uint32_t bytes) {
    if (VertexStreams)
        for (uint8_t attribute : LayoutKey) {
            SVertexStream* s = VertexStreams->findStream(attribute);
            if (s != VertexStreams->getStreamsEnd()) s->Stride = uint16_t(bytes);
        }
    VertexStride = bytes;
}

} // namespace quarra
