/*
 * Implements the base mesh's two extension hooks, so that a SegmentExt hangs on each segment's Ext
 * pointer from reading until release.
 */
#include "Batching/StreamedBatchMesh.h"

#include "Batching/SegmentExt.h"

#include "kzf/thread/Time.h"

StreamedBatchMesh::~StreamedBatchMesh() {
    // The abort is requested anew on every turn until the pass reports done; only then does
    // dropAll run.
    while (!isPassDone()) {
        requestAbort();
        kzf::Yield();
    }
    dropAll(1);
}

void StreamedBatchMesh::readExtension(quarra::SStreamedSegment& segment, uint32_t segmentId,
                                      const quarra::SStreamedSegmentRecord& record) {
    SegmentExt* ext = nullptr;
    readSegmentExt(ext, int32_t(segmentId), this, record.ExtraData, record.ExtraBytes);
    segment.Ext = ext;
}

void StreamedBatchMesh::releaseExtension(quarra::SStreamedSegment& segment) {
    SegmentExt* ext = getExtension(segment);
    releaseSegmentExt(ext);
    segment.Ext = nullptr;
}
