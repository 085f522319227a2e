#pragma once
// The game's streamed batch mesh: segments carry their extension records (SegmentExt), read
// from each segment's extra data when it is placed and handed back to the world when it goes.
#include "quarra/scene/CStreamedBatchMesh.h"

class SegmentExt;

class StreamedBatchMesh : public quarra::CStreamedBatchMesh {
public:
    using quarra::CStreamedBatchMesh::CStreamedBatchMesh;
    // Ends a running pass and hands every extension back while the game's hooks still apply.
    ~StreamedBatchMesh() override;

    static SegmentExt* getExtension(const quarra::SStreamedSegment& segment) {
        return static_cast<SegmentExt*>(segment.Ext);
    }

protected:
    void readExtension(quarra::SStreamedSegment& segment, uint32_t segmentId,
                       const quarra::SStreamedSegmentRecord& record) override;
    void releaseExtension(quarra::SStreamedSegment& segment) override;
};
