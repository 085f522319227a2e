#pragma once
// The segment and batch queries of the streamed batch mesh, which code outside the streaming
// keeps handles on (segment ids of one mesh).
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/IMesh.h"

#include <cstdint>

namespace quarra {

struct SStreamedSegment;

// What getSegmentInfo reports of a segment.
struct SStreamedSegmentInfo {
    const box3d* Box = nullptr;
    uint32_t FirstIndex = 0;
    uint32_t EndIndex = 0;
    uint32_t ReservedEndIndex = 0;
    uint16_t Visible = 0;
    int16_t RenderLayer = 0;
    uint32_t Reserved = 0;
    uint32_t VertexCount = 0;
    uint32_t ReservedVertexCount = 0;
    SStreamedSegment* Segment = nullptr;
};

// A mesh whose buffers are batches of streamed segments. Ids that are not present give false,
// 0, null or nothing.
class IStreamedBatchMesh : public IMesh {
public:
    virtual uint32_t getBatchSegmentCount(uint32_t batchId) const = 0;
    // Index range [first, end) of the segment in its batch's index data.
    virtual bool getSegmentIndexRange(uint32_t segmentId, uint32_t& first, uint32_t& end) const = 0;
    virtual bool getSegmentReservedIndexRange(uint32_t segmentId, uint32_t& first, uint32_t& end) const = 0;
    virtual bool hasSegment(uint32_t segmentId) const = 0;
    virtual bool getSegmentInfo(uint32_t segmentId, SStreamedSegmentInfo& out) const = 0;
    // The mesh buffer of the segment's batch.
    virtual RefPtr<CMeshBuffer> getSegmentMeshBuffer(uint32_t segmentId) const = 0;
    virtual void setSegmentVisible(uint32_t segmentId, bool visible) = 0;
    virtual SStreamedSegment* getSegment(uint32_t segmentId) const = 0;
    // Batch locks for drawing (shared) or changing (exclusive); a time-out of 0 waits without
    // limit. Whether the lock was taken.
    virtual bool lockBatch(uint32_t batchId, bool exclusive, uint32_t timeoutMs) = 0;
    virtual void unlockBatch(uint32_t batchId, bool exclusive) = 0;
    virtual bool lockSegmentBatch(uint32_t segmentId, bool exclusive, uint32_t timeoutMs) = 0;
    virtual void unlockSegmentBatch(uint32_t segmentId, bool exclusive) = 0;
    // The visibility change applied at the next preClean.
    virtual void queueSegmentVisibility(uint32_t segmentId, bool visible) = 0;
};

} // namespace quarra
