#pragma once
// The two sides of world streaming: processors decide which pieces of geometry must be resident
// around the camera, a target holds them.
#include "quarra/core/Geometry.h"

#include <cstdint>

namespace quarra {

// One object's geometry segment as a processor hands it to the target. The pointers point into
// the processor's scratch buffer and are valid during the AddSegment call only.
struct SStreamedSegmentRecord {
    uint32_t SegmentId = 0;
    uint32_t BatchId = 0;
    // Empty (+FLT_MAX minimum, -FLT_MAX maximum) until the stored box is copied in.
    box3d Box;
    uint32_t VertexBytes = 0;
    uint32_t IndexBytes = 0;
    // Used when the segment is drawn as transparent.
    int16_t RenderLayer = 0;
    // Non-zero: the segment starts visible.
    uint8_t Visible = 0;
    // The segment's extension data (ExtraBytes of them), or null.
    const uint8_t* ExtraData = nullptr;
    uint32_t ExtraBytes = 0;
};

// What receives batches and segments: the streamed batch mesh.
class IStreamingTarget {
public:
    virtual ~IStreamingTarget() = default;
    // At the start of every pass.
    virtual void preClean() = 0;
    // Makes sure the batch exists; 1.
    virtual int32_t AddBatch(uint32_t batchId) = 0;
    // 1 when the segment is present afterwards, 0 when it could not be placed.
    virtual int32_t AddSegment(const SStreamedSegmentRecord& record, const void* vertexData, const void* indexData,
                               int32_t noNotify, uint32_t indexGrowHint) = 0;
    // Ids the target does not hold are ignored; 1.
    virtual int32_t RemoveSegment(uint32_t segmentId, int32_t noNotify) = 0;
    // After a removal phase, and again after an adding phase.
    virtual void AfterRemove() = 0;
    // Between the adds of a pass and the AfterRemove that follows them.
    virtual void AfterAdd() {}
    // Drops every batch and segment.
    virtual void clear(int32_t noNotify) = 0;
};

// A streaming pass over some source of geometry, run on the batch mesh's worker task.
class IStreamingProcessor {
public:
    virtual ~IStreamingProcessor() = default;
    virtual void setTarget(IStreamingTarget* target) = 0;
    // One pass. buffer is the caller's scratch memory of bufferSize bytes.
    virtual void process(void* buffer, uint32_t bufferSize) = 0;
    // Asks a running pass to stop early (from another thread); nothing when idle.
    virtual void requestAbort() = 0;
    // A four-character code, first character in the most significant byte.
    virtual uint32_t getType() const = 0;
    // Forgets what the target held (the target dropped everything).
    virtual void reset() = 0;
};

} // namespace quarra
