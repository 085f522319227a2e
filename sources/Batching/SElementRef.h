#pragma once
// A handle on one segment of a streamed batch mesh, kept by code outside the streaming (physics
// bodies of streamed props, for instance). The mesh is not held; index -1 is no segment.
#include "quarra/scene/IStreamedBatchMesh.h"

#include <cstdint>

struct SElementRef {
    quarra::IStreamedBatchMesh* owner = nullptr;
    int32_t index = -1;

    bool isValid() const { return index != -1 && owner; }
    bool exists() const { return isValid() && owner->hasSegment(uint32_t(index)); }
    // true when the segment's record was filled.
    bool getData(quarra::SStreamedSegmentInfo& out) const {
        return isValid() && owner->getSegmentInfo(uint32_t(index), out);
    }
    quarra::RefPtr<quarra::CMeshBuffer> getMeshBuffer() const {
        return isValid() ? owner->getSegmentMeshBuffer(uint32_t(index)) : quarra::RefPtr<quarra::CMeshBuffer>();
    }
    void setVisible(bool visible) const {
        if (isValid()) owner->setSegmentVisible(uint32_t(index), visible);
    }
};
