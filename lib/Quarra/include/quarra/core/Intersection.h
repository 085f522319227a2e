#pragma once
// Segment clipping and line-triangle intersection over the core geometry types, shared by the
// scene's collision queries, the game's collision meshes and the Flash player's renderer.
#include "quarra/core/Geometry.h"

namespace quarra {

// Clips a segment to the part inside a box (bounds included), axis by axis from [0, 1]: true
// with that part as start + (end - start) * t for t in [t0, t1], false when nothing of the
// segment is inside.
bool clipSegmentToBox(const box3d& box, const line3d& segment, float& t0, float& t1);

// Where the line origin + direction * t (any t) meets the triangle's plane. False when the
// line runs along the plane (|unit normal . direction| <= 0.000001) or the triangle has no
// normal.
bool PlaneIntersectLine(const triangle3d& triangle, const vector3d& origin, const vector3d& direction,
                        vector3d& outPoint);

// Where the line meets the triangle, edges and corners included. t is not limited: callers
// that need a segment compare the point. outPoint is written whenever the plane was met.
bool triangleIntersectSegment(const triangle3d& triangle, const vector3d& origin, const vector3d& direction,
                              vector3d& outPoint);

} // namespace quarra
