// STAND-IN for the batch mesh's and batch scene node's part operations: see the header.
#include "Batching/BatchParts.h"

#include <map>
#include <set>
#include <utility>

namespace BatchParts {

namespace {

// Entries are keyed by the mesh's address together with the segment id, so equal ids under two
// meshes stay apart. A map keeps its entries in place while others are added, so a pointer from
// FindSegment stays good until Clear.
std::map<std::pair<const void*, int32_t>, SegmentEntry>& segments() {
    static std::map<std::pair<const void*, int32_t>, SegmentEntry> table;
    return table;
}

std::map<std::pair<const void*, int32_t>, Part>& parts() {
    static std::map<std::pair<const void*, int32_t>, Part> table;
    return table;
}

std::set<std::pair<const void*, int32_t>>& hiddenSegments() {
    static std::set<std::pair<const void*, int32_t>> table;
    return table;
}

int32_t g_changed = 0;

} // namespace

SegmentEntry* FindSegment(const void* mesh, int32_t segmentId) {
    auto it = segments().find({mesh, segmentId});
    return it == segments().end() ? nullptr : &it->second;
}

// Setting a segment again replaces its groups and puts the group index back to 255, dropping
// whatever index the pool had written.
void SetSegment(const void* mesh, int32_t segmentId, std::vector<std::vector<int32_t>> groups) {
    SegmentEntry& entry = segments()[{mesh, segmentId}];
    entry.groups = std::move(groups);
    entry.groupIndex = 255;
}

// Adding an existing part id overwrites the part and switches it off, but leaves any hidden mark
// of its segment in place.
void AddPart(const void* node, int32_t partId, int32_t segmentId, const quarra::box3d& box,
             std::vector<vector3d> points) {
    Part& part = parts()[{node, partId}];
    part.segmentId = segmentId;
    part.enabled = false;
    part.box = box;
    part.points = std::move(points);
}

Part* FindPart(const void* node, int32_t partId) {
    if (!node) return nullptr;
    auto it = parts().find({node, partId});
    return it == parts().end() ? nullptr : &it->second;
}

bool HoldsPart(const void* node, int32_t partId, bool enable) {
    Part* part = FindPart(node, partId);
    if (!part) return false;
    // The segment is marked hidden only when the part goes from off to on. ShowSegmentInLod
    // switches the parts off again, so the next enabling call hides the segment anew.
    if (enable && !part->enabled) {
        part->enabled = true;
        hiddenSegments().insert({node, part->segmentId});
    }
    return true;
}

bool GetPartBox(const void* node, int32_t partId, quarra::box3d& out) {
    const Part* part = FindPart(node, partId);
    if (!part) return false;
    out = part->box;
    return true;
}

void SetPartBox(const void* node, int32_t partId, const quarra::box3d& box) {
    if (Part* part = FindPart(node, partId)) part->box = box;
}

bool GetPartShape(const void* node, int32_t partId, std::vector<vector3d>& out) {
    const Part* part = FindPart(node, partId);
    if (!part) return false;
    out.assign(part->points.begin(), part->points.end());
    return true;
}

// The points change in place, so repeated calls add up, and the box is left as it was. The formula
// needs a unit quaternion: with q = (0, 0, 0.707, 0.707) and v = (1, 0, 0), c is (0, 0.707, 0) and
// r comes out as (0, 1, 0).
void SetPartTransform(const void* node, int32_t partId, const vector3d& delta, const vector3d& centre,
                      const quarra::quaternion& q) {
    Part* part = FindPart(node, partId);
    if (!part) return;
    const vector3d u(q.X, q.Y, q.Z);
    for (vector3d& p : part->points) {
        // v + 2w (u x v) + 2 u x (u x v): the quaternion's rotation of v.
        const vector3d v = p - centre;
        const vector3d c = u.crossProduct(v);
        const vector3d r = v + c * (2.0f * q.W) + u.crossProduct(c) * 2.0f;
        p = r + centre + delta;
    }
}

// Writing back the points taken earlier with GetPartShape undoes the transforms applied since
// then.
void RestorePartShape(const void* node, int32_t partId, const std::vector<vector3d>& points) {
    if (Part* part = FindPart(node, partId)) part->points.assign(points.begin(), points.end());
}

void ShowSegmentInLod(const void* node, int32_t segmentId) {
    hiddenSegments().erase({node, segmentId});
    // Parts are keyed by part id, not by segment, so the whole table is searched.
    for (auto& [key, part] : parts())
        if (key.first == node && part.segmentId == segmentId) part.enabled = false;
}

bool IsSegmentHiddenInLod(const void* node, int32_t segmentId) {
    return hiddenSegments().count({node, segmentId}) != 0;
}

void MarkBatchesChanged() {
    ++g_changed;
}

int32_t GetBatchesChangedCount() {
    return g_changed;
}

void Clear() {
    segments().clear();
    parts().clear();
    hiddenSegments().clear();
    g_changed = 0;
}

} // namespace BatchParts
