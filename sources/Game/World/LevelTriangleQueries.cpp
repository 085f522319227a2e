#include "Game/World/LevelTriangleQueries.h"

#include "quarra/core/Matrix4.h"
#include "quarra/core/Quaternion.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

namespace {

inline vector3d Corner(const NavSector& sector, const NavTriangle& t, int i) {
    return PhysicMgr::WorldPosition(sector.vertices.data[t.vertex[i]]);
}

inline vector3d Cross(const vector3d& a, const vector3d& b) {
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

inline float Dot(const vector3d& a, const vector3d& b) {
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

// One cast: the segment, the best hit so far and the stamp of this cast.
struct Cast {
    PhysicMgr& data;
    vector3d origin, delta;
    bool allTriangles;
    uint16_t stamp;
    float bestT = 1.0f;
    vector3d hit[3] = {};
    vector3d point = {};

    // Tests a leaf's triangles over the part (t0, t1) of the segment that the leaf owns;
    // true when it recorded a hit.
    bool Leaf(const NavKdNode& leaf, float t0, float t1) {
        if (leaf.low < 0) return false;
        // Only a triangle whose box meets the box of the leaf's part of the segment can be
        // hit there (a unit of margin for rounding); a part passing wholly above or below the
        // leaf's triangles skips the leaf. Triangles left out here are left unmarked, so a
        // later leaf tests them as this one would have.
        const vector3d a = origin + delta * t0, b = origin + delta * t1;
        const float lo[3] = {std::min(a.X, b.X) - 1.0f, std::min(a.Y, b.Y) - 1.0f, std::min(a.Z, b.Z) - 1.0f};
        const float hi[3] = {std::max(a.X, b.X) + 1.0f, std::max(a.Y, b.Y) + 1.0f, std::max(a.Z, b.Z) + 1.0f};
        if (hi[2] < float(leaf.zMin) || lo[2] > float(leaf.zMax)) return false;
        const NavArray<NavSector>& sectors = data.GetSectors();
        const uint32_t* ids = data.GetKdTriangleIds().data + leaf.low;
        const uint32_t* end = ids + leaf.high;
        const NavKdEntry* entry = data.GetKdEntries().data + leaf.low;
        uint16_t* states = data.GetStates();
        bool recorded = false;
        for (; ids != end; ++ids, ++entry) {
            const vector3d v0 = PhysicMgr::WorldPosition(entry->corner[0]);
            const vector3d v1 = PhysicMgr::WorldPosition(entry->corner[1]);
            const vector3d v2 = PhysicMgr::WorldPosition(entry->corner[2]);
            if (std::min({v0.X, v1.X, v2.X}) > hi[0] || std::max({v0.X, v1.X, v2.X}) < lo[0] ||
                std::min({v0.Y, v1.Y, v2.Y}) > hi[1] || std::max({v0.Y, v1.Y, v2.Y}) < lo[1] ||
                std::min({v0.Z, v1.Z, v2.Z}) > hi[2] || std::max({v0.Z, v1.Z, v2.Z}) < lo[2])
                continue;
            const uint32_t id = *ids;
            const NavSector& sector = sectors.data[NavSectorOf(id)];
            const NavTriangle& t = sector.layers.data[NavLayerOf(id)].triangles.data[NavTriangleOf(id)];
            uint16_t& word = states[t.stateIndex];
            if (!allTriangles && PhysicMgr::SurfaceKind(word) != 1) continue;
            if (PhysicMgr::StampOf(word) == stamp) continue;   // tested already in this cast
            const uint16_t before = word;
            word = PhysicMgr::WithStamp(word, stamp);
            // Segment against triangle, back faces rejected.
            const vector3d e1 = v1 - v0, e2 = v2 - v0;
            const vector3d p = Cross(delta, e2);
            const float det = Dot(e1, p);
            if (det <= 0.000001f) continue;
            const vector3d s = origin - v0;
            const float u = Dot(s, p);
            if (u < 0.0f || u > det) continue;
            const vector3d q = Cross(s, e1);
            const float v = Dot(delta, q);
            if (v < 0.0f || u + v > det) continue;
            const float hitT = Dot(e2, q) / det;
            if (!(hitT > 0.0f && hitT < bestT)) continue;
            // The leaf's part includes its ends: a wall lying in a split plane is hit exactly
            // where the segment crosses from one leaf to the other, and open ranges on both
            // sides would let the segment pass through it.
            if (hitT >= t0 && hitT <= t1) {
                bestT = hitT;
                hit[0] = v0;
                hit[1] = v1;
                hit[2] = v2;
                point = origin + delta * hitT;
                recorded = true;
            } else {
                // The hit lies in another leaf's part of the segment: that leaf tests it again.
                word = before;
            }
        }
        return recorded;
    }
};

} // namespace

int RayCastLevelTriangles(PhysicMgr& data, const void* /*caller*/, const vector3d& origin, const vector3d& delta,
                          vector3d* outPoint, vector3d* outNormal, bool allTriangles) {
    Cast cast{data, origin, delta, allTriangles, data.AdvanceVisitStamp()};
    const NavArray<NavKdNode>& nodes = data.GetKdNodes();
    if (nodes.empty()) return 1;
    const float o[3] = {origin.X, origin.Y, origin.Z};
    const float d[3] = {delta.X, delta.Y, delta.Z};
    // Near part first; the far part of a split segment waits on the stack and is walked only
    // when the near part hit nothing.
    PhysicMgr::KdWalkEntry* stack = data.GetKdWalkStack();
    uint32_t pending = 0;
    int32_t node = 0;
    float t0 = 0.0f, t1 = 1.0f;
    bool found = false;
    for (;;) {
        const NavKdNode& n = nodes.data[node];
        if (n.isInner) {
            const int a = n.axis;
            const float s = n.split;
            const float c0 = o[a] + d[a] * t0, c1 = o[a] + d[a] * t1;
            if (c0 > s) {
                if (c1 > s) {
                    node = n.high;
                } else {
                    const float ts = (s - o[a]) / d[a];
                    stack[pending++] = {n.low, ts, t1};
                    node = n.high;
                    t1 = ts;
                }
            } else {
                if (c1 <= s) {
                    node = n.low;
                } else {
                    const float ts = (s - o[a]) / d[a];
                    stack[pending++] = {n.high, ts, t1};
                    node = n.low;
                    t1 = ts;
                }
            }
            continue;
        }
        if (cast.Leaf(n, t0, t1)) {
            found = true;
            break;
        }
        if (pending == 0) break;
        const PhysicMgr::KdWalkEntry& next = stack[--pending];
        node = next.node;
        t0 = next.t0;
        t1 = next.t1;
    }
    if (!found) return 1;
    if (outPoint) *outPoint = cast.point;
    if (outNormal) {
        vector3d normal = Cross(cast.hit[1] - cast.hit[0], cast.hit[2] - cast.hit[0]);
        const float length = std::sqrt(Dot(normal, normal));
        if (length != 0.0f) normal = normal * (1.0f / length);
        *outNormal = normal;
    }
    return 0;
}

int RayCastLevelTriangles(const void* caller, const vector3d& origin, const vector3d& delta, vector3d* outPoint,
                          vector3d* outNormal, bool allTriangles) {
    return RayCastLevelTriangles(PhysicMgr::GetInstance(), caller, origin, delta, outPoint, outNormal, allTriangles);
}

float NavTriangleArea(const PhysicMgr& data, uint32_t id) {
    vector3d c[3];
    if (!data.GetCorners(id, c)) return 0.0f;
    const vector3d n = Cross(c[1] - c[0], c[2] - c[0]);
    return 0.5f * std::sqrt(Dot(n, n));
}

void RoadOrientation(const vector3d corners[3], uint8_t edgeByte, float out[4]) {
    const int opposite = (edgeByte >> 4) & 3, edge = edgeByte & 3;
    vector3d from, to;
    if (opposite != 0) {
        from = corners[(opposite + 2) % 3];
        to = corners[(opposite + 1) % 3];
    } else if (edge != 0) {
        from = corners[edge - 1];
        to = corners[edge % 3];
    } else {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    float dx = to.X - from.X, dy = to.Y - from.Y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length != 0.0f) {
        dx /= length;
        dy /= length;
    }
    // The shortest rotation of the x axis onto the direction.
    quarra::quaternion q;
    if (dx >= 1.0f) {
        q = quarra::quaternion(0, 0, 0, 1);
    } else if (dx <= -1.0f) {
        q = quarra::quaternion(0, 0, 1, -4.371139e-8f);
    } else {
        const float s = std::sqrt(2.0f * (1.0f + dx));
        q = quarra::quaternion(0, 0, dy / s, s / 2.0f);
    }
    // Through the matrix's Euler angles and back, with the z angle turned the other way.
    quarra::matrix4 m(quarra::matrix4::EM4CONST_NOTHING);
    q.getMatrix(m);
    const vector3d degrees = m.getRotationDegrees();
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    const double r = double(degrees.X) * kRadians, p = double(degrees.Y) * kRadians,
                 y = -double(degrees.Z) * kRadians;
    const double sr = std::sin(r / 2), cr = std::cos(r / 2);
    const double sp = std::sin(p / 2), cp = std::cos(p / 2);
    const double sy = std::sin(y / 2), cy = std::cos(y / 2);
    double x = sr * cp * cy - cr * sp * sy;
    double yy = cr * sp * cy + sr * cp * sy;
    double z = cr * cp * sy - sr * sp * cy;
    double w = cr * cp * cy + sr * sp * sy;
    const double n = std::sqrt(x * x + yy * yy + z * z + w * w);
    if (n != 0.0) {
        x /= n;
        yy /= n;
        z /= n;
        w /= n;
    }
    out[0] = float(x);
    out[1] = float(yy);
    out[2] = float(z);
    out[3] = float(w);
}

void CollectSpawnTriangles(PhysicMgr& data, int mode, int subMode, const quarra::box3d& box,
                           std::vector<SpawnLocation>& out) {
    int categories[2];
    int count = 0;
    if (mode == 0 || mode == 5) {
        categories[count++] = kNavSidewalk;
        categories[count++] = kNavPark;
    } else if (mode == 1 && (subMode == 0 || subMode == 1)) {
        categories[count++] = kNavRoad;
    } else if (mode == 1 && subMode == 2) {
        categories[count++] = kNavWater;
    }
    const NavArray<NavSector>& sectors = data.GetSectors();
    for (int c = 0; c < count; ++c) {
        const int category = categories[c];
        for (uint32_t s = 0; s < sectors.size(); ++s) {
            const int l = data.LayerOfCategory(s, category);
            if (l < 0) continue;
            const NavSector& sector = sectors[s];
            const NavLayer& layer = sector.layers[uint32_t(l)];
            for (uint32_t i = 0; i < layer.triangles.size(); ++i) {
                const NavTriangle& t = layer.triangles[i];
                vector3d corners[3] = {Corner(sector, t, 0), Corner(sector, t, 1), Corner(sector, t, 2)};
                const vector3d centre = (corners[0] + corners[1] + corners[2]) * (1.0f / 3.0f);
                // The height never excludes a triangle: the box is a map area.
                if (centre.X < box.MinEdge.X || centre.X > box.MaxEdge.X || centre.Y < box.MinEdge.Y ||
                    centre.Y > box.MaxEdge.Y)
                    continue;
                SpawnLocation location;
                location.kind = category == kNavRoad ? 3 : category == kNavSidewalk ? 2 : 1;
                location.position = centre;
                if (category == kNavRoad) RoadOrientation(corners, t.edgeByte, location.rotation);
                location.triangle = NavMakeId(s, uint32_t(l), i) | 1u;
                location.weight = NavTriangleArea(data, location.triangle);
                out.push_back(location);
            }
        }
    }
}

void CollectSpawnTriangles(int mode, int subMode, const quarra::box3d& box, std::vector<SpawnLocation>& out) {
    CollectSpawnTriangles(PhysicMgr::GetInstance(), mode, subMode, box, out);
}
