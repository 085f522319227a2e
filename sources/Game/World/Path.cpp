/*
 * Stores a polyline as points with a parallel list of running lengths, and answers where a given
 * distance falls and which segment lies nearest a position. PathData reads the points from a
 * stream and Load feeds them one by one to AddPoint. The distance search relies on both lists
 * having equal size.
 */
#include "Game/World/Path.h"

#include "IO/DataStream/DataStream.h"

using namespace quarra;

constinit const RttiRecord Path::kTypeRecord = {kRttiMagic, &Transformation::kTypeRecord, "Path"};

namespace {
const ObjectTypeAutoReg g_register(Path::kTypeId, "Path", CreateObjectOf<Path>, CreateObjectFromStream<Path>);
} // namespace

vector3d ClosestPointOnSegment(const vector3d& a, const vector3d& b, const vector3d& p) {
    if (a == b) return a;
    const vector3d d = b - a;
    // This is the squared length, so h / length is the fraction along a-b: a = (0,0,0), b =
    // (10,0,0), p = (4,3,0) give 40 / 100 and the point (4,0,0).
    const float length = d.dotProduct(d);
    const float h = d.dotProduct(p - a);
    if (h < 0) return a;
    if (h > length) return b;
    return a + d * (h / length);
}

bool PathData::Read(DataStream& s) {
    bool whole = LevelObjectData::Read(s);
    const int32_t count = s.ReadInt();
    const int32_t held = BoundedCount(s, count, 4, "Path points");
    whole = whole && held == count;
    points.clear();
    points.reserve(size_t(held / 3));
    // With held = 7 this makes two points from six values, and the skip below passes the remaining
    // 4 bytes.
    for (int32_t i = 0; i + 2 < held; i += 3) {
        const int32_t x = s.ReadInt(), y = s.ReadInt(), z = s.ReadInt();
        points.emplace_back(float(x), float(y), float(z));
    }
    // A count that is not a multiple of three leaves values without a point.
    s.Skip(4 * (held % 3));
    return whole;
}

void PathData::Write(DataStream& s) const {
    LevelObjectData::Write(s);
    s.WriteInt(int32_t(points.size() * 3));
    for (const vector3d& p : points) {
        s.WriteInt(int32_t(p.X));
        s.WriteInt(int32_t(p.Y));
        s.WriteInt(int32_t(p.Z));
    }
}

void Path::Load(const PathData& record) {
    LevelObject::Load(record);
    for (const vector3d& p : record.points) AddPoint(p);
}

void Path::Unload() {
    // Both go: distances without their points would be read past the points' end.
    points.clear();
    distances.clear();
    // Comes last because the base may delete this object.
    LevelObject::Unload();
}

void Path::AddPoint(const vector3d& p) {
    // Measured before the push, while points.back() is still the previous point: (0,0,0), (3,4,0),
    // (3,4,12) give 0, 5, 17.
    distances.push_back(points.empty() ? 0.0f : distances.back() + (p - points.back()).getLength());
    points.push_back(p);
}

bool Path::GetPoint(int32_t n, vector3d& out) const {
    if (n < 0 || size_t(n) >= points.size()) return false;
    out = points[size_t(n)];
    return true;
}

vector3d Path::GetPointAtDistance(float d, int32_t& segment, bool& atEnd) const {
    atEnd = false;
    segment = 0;
    if (points.empty()) {
        atEnd = true;
        return vector3d();
    }
    const int32_t n = int32_t(points.size());
    int32_t lo = 0, hi = n - 1;
    bool bracket = false;
    while (lo < hi) {
        // Strict on both sides, so the division below never meets a zero-length segment. With
        // distances 0, 5, 17 and d = 8, lo moves to 1, t is 3 / 12 and segment is 1.
        if (hi == lo + 1 && distances[lo] < d && d < distances[hi]) {
            bracket = true;
            break;
        }
        if (d <= distances[lo]) break;
        if (d >= distances[hi]) {
            lo = hi;
            break;
        }
        const int32_t mid = (lo + hi) / 2;
        if (d < distances[mid]) {
            hi = mid;
        } else if (d > distances[mid]) {
            lo = mid;
        } else {
            lo = mid;
            break;
        }
    }
    segment = lo;
    if (bracket) {
        const float t = (d - distances[lo]) / (distances[hi] - distances[lo]);
        return points[lo] + (points[hi] - points[lo]) * t;
    }
    atEnd = lo == 0 || lo == n - 1;
    return points[lo];
}

void Path::FindClosestSegment(const vector3d& p, int32_t& segment, vector3d& closest) const {
    segment = 0;
    closest = points.empty() ? vector3d() : points[0];
    float best = 3.4028235e38f;
    // Adding to i, rather than subtracting from the unsigned size, keeps an empty path out of the
    // loop.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const vector3d c = ClosestPointOnSegment(points[i], points[i + 1], p);
        const vector3d d = c - p;
        const float squared = d.dotProduct(d);
        if (squared < best) {
            best = squared;
            closest = c;
            segment = int32_t(i);
        }
    }
}
