/*
 * Clips a segment to an axis-aligned box and meets a line with a triangle. The clip narrows a
 * range of fractions along the segment, one axis at a time. The triangle test first has
 * PlaneIntersectLine put a point on the triangle's plane, then checks that point against the three
 * edges, so outPoint may be written even when the answer is false.
 */
#include "quarra/core/Intersection.h"

#include <algorithm>
#include <cmath>

namespace quarra {

bool clipSegmentToBox(const box3d& box, const line3d& segment, float& t0, float& t1) {
    const float starts[3] = {segment.start.X, segment.start.Y, segment.start.Z};
    const float ends[3] = {segment.end.X, segment.end.Y, segment.end.Z};
    const float los[3] = {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z};
    const float his[3] = {box.MaxEdge.X, box.MaxEdge.Y, box.MaxEdge.Z};
    float first = 0.0f, last = 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float a = starts[axis], b = ends[axis], lo = los[axis], hi = his[axis];
        // For an axis the segment runs along, the fractions are not used: the segment lies
        // inside the slab or the test below has returned.
        const float span = b - a;
        const float e = span != 0.0f ? (lo - a) / span : 0.0f, f = span != 0.0f ? (hi - a) / span : 0.0f;
        float entry, exit;
        if (a < b) {
            if (a > hi || b < lo) return false;
            // From -1 to 3 against a slab of 0 to 2, entry is 1/4 and exit 3/4.
            entry = a < lo ? e : 0.0f;
            exit = b > hi ? f : 1.0f;
        } else {
            if (b > hi || a < lo) return false;
            entry = a > hi ? f : 0.0f;
            exit = b < lo ? e : 1.0f;
        }
        first = std::max(first, entry);
        last = std::min(last, exit);
        // Equal fractions pass, so touching the box at a single point counts as a hit.
        if (last < first) return false;
    }
    t0 = first;
    t1 = last;
    return true;
}

bool PlaneIntersectLine(const triangle3d& triangle, const vector3d& origin, const vector3d& direction,
                        vector3d& outPoint) {
    vector3d n = (triangle.pointB - triangle.pointA).crossProduct(triangle.pointC - triangle.pointA);
    const float length = n.getLength();
    if (length != 0.0f) n = n * (1.0f / length);
    const float d = n.dotProduct(direction);
    // A triangle without area leaves n at zero, so d is 0 and it is rejected here along with
    // parallel lines.
    if (std::fabs(d) <= 0.000001f) return false;
    // t is not limited to 0..1: points behind origin or past origin + direction count too.
    const float t = -(n.dotProduct(origin) - n.dotProduct(triangle.pointA)) / d;
    outPoint = origin + direction * t;
    return true;
}

bool triangleIntersectSegment(const triangle3d& triangle, const vector3d& origin, const vector3d& direction,
                              vector3d& outPoint) {
    if (!PlaneIntersectLine(triangle, origin, direction, outPoint)) return false;
    const vector3d& a = triangle.pointA;
    const vector3d& b = triangle.pointB;
    const vector3d& c = triangle.pointC;
    const vector3d m = (b - a).crossProduct(c - a);
    const vector3d& p = outPoint;
    // Both sides of each product follow the same vertex order, so the winding does not matter;
    // zero lets points on an edge pass.
    return (b - a).crossProduct(p - a).dotProduct(m) >= 0.0f && (c - b).crossProduct(p - b).dotProduct(m) >= 0.0f &&
           (a - c).crossProduct(p - c).dotProduct(m) >= 0.0f;
}

} // namespace quarra
