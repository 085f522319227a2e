#pragma once
// STAND-IN: the street-prop parts of the streamed city as the knocked-over prop pool meets them,
// over a part table held in memory (tests fill it):
// - the batch mesh's segment hash: a segment id's part groups (part ids) and the group index byte
//   the pool writes (255 = none), keyed by the mesh;
// - the batch scene node's part operations: whether the node holds a part (enabling it hides its
//   segment in the LOD node), a part's box and shape points, the part transform, restoring the
//   shape, showing a segment again in the LOD node, and the mark of changed batch geometry.
// The streamed batch mesh and scene node replace this file and its source with their own part
// geometry.
#include "quarra/core/Geometry.h"
#include "quarra/core/Quaternion.h"
#include "quarra/core/Vector.h"

#include <cstdint>
#include <vector>

namespace BatchParts {

using quarra::vector3d;

struct SegmentEntry {
    std::vector<std::vector<int32_t>> groups;
    uint8_t groupIndex = 255;
};

struct Part {
    int32_t segmentId = -1;
    bool enabled = false;
    quarra::box3d box;
    std::vector<vector3d> points;
};

// The mesh's entry of a segment, or null.
SegmentEntry* FindSegment(const void* mesh, int32_t segmentId);
void SetSegment(const void* mesh, int32_t segmentId, std::vector<std::vector<int32_t>> groups);

void AddPart(const void* node, int32_t partId, int32_t segmentId, const quarra::box3d& box,
             std::vector<vector3d> points);
// The node's part, or null.
Part* FindPart(const void* node, int32_t partId);
// Whether the node holds the part; with enable the part is switched on and its segment hidden
// in the LOD node.
bool HoldsPart(const void* node, int32_t partId, bool enable);
bool GetPartBox(const void* node, int32_t partId, quarra::box3d& out);
void SetPartBox(const void* node, int32_t partId, const quarra::box3d& box);
// Copies the part's shape points into out (reusing its storage).
bool GetPartShape(const void* node, int32_t partId, std::vector<vector3d>& out);
// Turns the part's points by rotation about centre, then moves them by delta.
void SetPartTransform(const void* node, int32_t partId, const vector3d& delta, const vector3d& centre,
                      const quarra::quaternion& rotation);
void RestorePartShape(const void* node, int32_t partId, const std::vector<vector3d>& points);
// Shows the segment again in the node's LOD node and switches its parts off.
void ShowSegmentInLod(const void* node, int32_t segmentId);
bool IsSegmentHiddenInLod(const void* node, int32_t segmentId);
void MarkBatchesChanged();
int32_t GetBatchesChangedCount();
// Forgets every entry, part and mark.
void Clear();

} // namespace BatchParts
