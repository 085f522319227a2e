#pragma once
#include "quarra/core/IRefCounted.h"
#include "quarra/video/CVertexStreams.h"

#include <cstdint>

namespace quarra {

class IProcessedVertexProvider;
class IVideoDriver;

// Results of IVideoDriver::bindProcessedVertices and CDriverBinding::update. Callers test
// EBPV_READY: the streams are ready to be filled or drawn.
enum E_BIND_PROCESSED_VERTICES : uint32_t {
    EBPV_READY = 0x4,
    // The streams point at a buffer that holds (or will hold) the range.
    EBPV_BOUND = 4,
    // The streams point at the provider's data.
    EBPV_PROVIDED = 5,
    // No buffer could be set up: no spare buffer, an empty mask or range, or no data after
    // building.
    EBPV_NO_BUFFER = 8,
    // The binding holds data for another vertex count or mask and rebuilding was not allowed.
    EBPV_STALE = 9,
    // Nothing usable: mode 0 while the binding holds data or a provider, or mode 1 without data.
    EBPV_UNUSABLE = 16,
};

// A persistent place for vertex data that a mesh produces on the CPU: an interleaved client
// buffer built for a vertex count and attribute mask, kept while both stay the same; or an
// outside provider of processed vertices that the owner attaches. Lives with its owner, which
// destroys it before the driver; graphics-context thread only.
class CDriverBinding : public IRefCounted {
public:
    explicit CDriverBinding(IVideoDriver* driver) : Driver(driver) {}
    // With a buffer, lets the driver release it (mode 1, no streams).
    ~CDriverBinding() override;
    virtual void reserved() {}

    // Points the streams' attributes of the mask at the buffer built for n vertices; builds
    // it (when allowed) for a new count or mask. Returns an E_BIND_PROCESSED_VERTICES code.
    uint32_t update(IVideoDriver* driver, uint32_t vertexCount, uint32_t mask, CVertexStreams* streams,
                    bool allowRebuild);

    // Whether the buffer exists and has a client array.
    bool holdsData() const { return Buffer && Buffer->Data; }

    RefPtr<IBuffer> Buffer;
    uint32_t BoundVertexCount = 0;
    uint32_t BoundMask = 0;
    uint16_t VertexSize = 0;
    // Set by the owner; the key is the provider's name for this binding.
    IProcessedVertexProvider* Provider = nullptr;
    const void* ProviderKey = nullptr;
    IVideoDriver* Driver;
};

// Lays the streams of the mask out one after the other: each stream (in order) whose attribute
// is in the mask gets the running size as its offset and adds its value size times its
// component count. Strides and buffers stay. Returns the vertex size.
uint16_t computeInterleavedOffsets(uint32_t mask, CVertexStreams* streams);
// Points every stream of the mask at the buffer with the stride and moves its offset by the
// base offset; the single-buffer flag is cleared.
void setStreamsBuffer(IBuffer* buffer, uint16_t vertexSize, uint32_t baseOffset, uint32_t mask,
                      CVertexStreams* streams);
// The buffer of the first stream of the mask; every stream of the mask is detached (no buffer,
// stride 0) and the single-buffer flag is cleared.
RefPtr<IBuffer> takeStreamsBuffer(uint32_t mask, CVertexStreams* streams);

} // namespace quarra
