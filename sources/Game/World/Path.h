#pragma once
// A polyline through the city with the length of the line up to each point: characters follow
// it point by point, races use it and trains move along it by distance.
#include "Game/World/Transformation.h"

#include <vector>

// The point of segment a-b closest to p (a when the segment has no length).
quarra::vector3d ClosestPointOnSegment(const quarra::vector3d& a, const quarra::vector3d& b,
                                       const quarra::vector3d& p);

// The path's spawn record: the common record, then a count N and N int32 values, every three
// of them one point.
struct PathData : LevelObjectData {
    std::vector<quarra::vector3d> points;

    // The common record, then the points; a count below 0 or past the bytes left gives no
    // points and a log line. True when the whole record came.
    bool Read(DataStream& stream);
    void Write(DataStream& stream) const;
};

class Path : public Transformation {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 23;
    using Record = PathData;

    explicit Path(bool deleteOnUnload) : Transformation(deleteOnUnload) {}

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // Empties the path, then the base Unload (which may delete the object).
    void Unload() override;

    // LevelObject::Load, then every point of the record in order.
    void Load(const PathData& record);
    // Appends the point with the length of the line up to it.
    void AddPoint(const quarra::vector3d& p);
    bool GetPoint(int32_t n, quarra::vector3d& out) const;
    // The point at distance d along the line, found by halving over the distances; `segment`
    // is the index of the point it starts from, and `atEnd` tells that d fell on or beyond the
    // first or the last point. An empty path gives the origin, segment 0, atEnd.
    quarra::vector3d GetPointAtDistance(float d, int32_t& segment, bool& atEnd) const;
    // The segment (index of its first point) and point of the line closest to p; ties keep the
    // earlier segment. A path of fewer than two points gives segment 0 and its point 0 (or the
    // origin).
    void FindClosestSegment(const quarra::vector3d& p, int32_t& segment, quarra::vector3d& closest) const;

    int32_t GetPointCount() const { return int32_t(points.size()); }

    std::vector<quarra::vector3d> points;
    std::vector<float> distances;
};
