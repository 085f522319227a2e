#pragma once
// The segment queries of the streamed batch mesh that code outside the streaming keeps handles
// on (segment ids of one mesh).
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/CMeshBuffer.h"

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

class IStreamedBatchMesh : public virtual IRefCounted {
public:
    // Ids that are not present give false, null or nothing.
    virtual bool hasSegment(uint32_t segmentId) const = 0;
    virtual bool getSegmentInfo(uint32_t segmentId, SStreamedSegmentInfo& out) const = 0;
    // The mesh buffer of the segment's batch.
    virtual RefPtr<CMeshBuffer> getSegmentMeshBuffer(uint32_t segmentId) const = 0;
    virtual void setSegmentVisible(uint32_t segmentId, bool visible) = 0;
};

} // namespace quarra
