// Paths: distances along the line, points at a distance, the closest segment, and the
// transformation's own place apart from its node.
#include "LevelObjectKit.h"

#include "Game/World/Path.h"

#include <algorithm>

using namespace leveltest;
using quarra::vector3d;

TEST_F(LevelObjects, PathDistancesAndPointsAtADistance) {
    Path path(false);
    for (const vector3d& p : {vector3d(0, 0, 0), vector3d(3, 4, 0), vector3d(3, 4, 12)}) path.AddPoint(p);
    // Each entry is the length walked up to its point: 0, then 5 for the 3-4-5 step, then 5 + 12 =
    // 17. AddPoint keeps this table level with the points.
    EXPECT_EQ(path.distances, (std::vector<float>{0, 5, 17}));

    struct Case {
        float d;
        vector3d point;
        int32_t segment;
        bool atEnd;
    };
    // The segment is the index of the last point at or before the distance. 11 lies 6 past the
    // point at 5, so Z is 6 on segment 1, while exactly 5 already belongs to the later segment.
    // Distances of 0 or less and of 17 or more clamp to an end point and set atEnd; at the far end
    // the index is that of the last point, 2.
    const Case cases[] = {
        {11, {3, 4, 6}, 1, false}, {0, {0, 0, 0}, 0, true},    {17, {3, 4, 12}, 2, true},
        {5, {3, 4, 0}, 1, false},  {-3, {0, 0, 0}, 0, true},   {40, {3, 4, 12}, 2, true},
        {2.5f, {1.5f, 2, 0}, 0, false}, {16.5f, {3, 4, 11.5f}, 1, false},
    };
    for (const Case& c : cases) {
        int32_t segment = -1;
        // Starting from the opposite of the expected value makes a call that leaves the flag
        // unwritten fail.
        bool atEnd = !c.atEnd;
        const vector3d p = path.GetPointAtDistance(c.d, segment, atEnd);
        EXPECT_NEAR(p.X, c.point.X, 1e-5f) << c.d;
        EXPECT_NEAR(p.Y, c.point.Y, 1e-5f) << c.d;
        EXPECT_NEAR(p.Z, c.point.Z, 1e-5f) << c.d;
        EXPECT_EQ(segment, c.segment) << c.d;
        EXPECT_EQ(atEnd, c.atEnd) << c.d;
    }
    vector3d out;
    EXPECT_TRUE(path.GetPoint(2, out));
    EXPECT_FALSE(path.GetPoint(3, out));
    EXPECT_FALSE(path.GetPoint(-1, out));

    // A long path against a plain search over the same distances.
    Path line(false);
    // X jumps about so that step lengths differ, while Y grows by 1 each time, so the distances
    // strictly increase.
    for (int i = 0; i < 1000; ++i) line.AddPoint(vector3d(float(i * i % 7), float(i), 0));
    // The range starts below 0 and runs past the total length, so both clamps are covered.
    for (float d = -1; d < line.distances.back() + 2; d += 3.7f) {
        int32_t segment;
        bool atEnd;
        line.GetPointAtDistance(d, segment, atEnd);
        // upper_bound finds the first distance greater than d; the entry before it is the segment.
        // For d = -1 that gives -1, which is raised to 0.
        const auto after = std::upper_bound(line.distances.begin(), line.distances.end(), d);
        int32_t expected = int32_t(after - line.distances.begin()) - 1;
        if (expected < 0) expected = 0;
        if (d >= line.distances.back()) expected = int32_t(line.distances.size()) - 1;
        EXPECT_EQ(segment, expected) << d;
    }
}

TEST_F(LevelObjects, ClosestSegmentsAndShortPaths) {
    // A segment of zero length has no direction to project on, so its start is the answer.
    EXPECT_EQ(ClosestPointOnSegment({1, 1, 1}, {1, 1, 1}, {5, 5, 5}), vector3d(1, 1, 1));
    EXPECT_EQ(ClosestPointOnSegment({0, 0, 0}, {10, 0, 0}, {-4, 3, 0}), vector3d(0, 0, 0));
    EXPECT_EQ(ClosestPointOnSegment({0, 0, 0}, {10, 0, 0}, {14, 3, 0}), vector3d(10, 0, 0));
    EXPECT_EQ(ClosestPointOnSegment({0, 0, 0}, {10, 0, 0}, {4, 3, 0}), vector3d(4, 0, 0));

    // A V: the point over its corner is as near to both arms; the earlier one is kept.
    Path vee(false);
    for (const vector3d& p : {vector3d(-10, 10, 0), vector3d(0, 0, 0), vector3d(10, 10, 0), vector3d(20, 0, 0)})
        vee.AddPoint(p);
    int32_t segment = -1;
    vector3d closest;
    vee.FindClosestSegment(vector3d(0, 5, 0), segment, closest);
    EXPECT_EQ(segment, 0);
    // The last arm follows X + Y = 20. The point sums to 18, so it moves 1 along both axes to
    // reach (17, 3).
    vee.FindClosestSegment(vector3d(16, 2, 0), segment, closest);
    EXPECT_EQ(segment, 2);
    EXPECT_NEAR(closest.X, 17, 1e-5f);
    EXPECT_NEAR(closest.Y, 3, 1e-5f);

    // Fewer than two points, and no points at all, read nothing outside.
    Path one(false);
    one.AddPoint(vector3d(2, 3, 4));
    one.FindClosestSegment(vector3d(), segment, closest);
    EXPECT_EQ(segment, 0);
    EXPECT_EQ(closest, vector3d(2, 3, 4));
    bool atEnd = false;
    EXPECT_EQ(one.GetPointAtDistance(1, segment, atEnd), vector3d(2, 3, 4));
    EXPECT_TRUE(atEnd);
    Path none(false);
    // closest still holds (2, 3, 4) from the call before, so the zero vector expected below has to
    // be written by this call.
    none.FindClosestSegment(vector3d(1, 1, 1), segment, closest);
    EXPECT_EQ(segment, 0);
    EXPECT_EQ(closest, vector3d());
    atEnd = false;
    EXPECT_EQ(none.GetPointAtDistance(5, segment, atEnd), vector3d());
    EXPECT_EQ(segment, 0);
    EXPECT_TRUE(atEnd);

    // Unloading empties both tables.
    one.Unload();
    EXPECT_EQ(one.GetPointCount(), 0);
    EXPECT_TRUE(one.distances.empty());
}

TEST_F(LevelObjects, ATransformationKeepsItsPlaceApartFromItsNodeUntilTheNodeIsMade) {
    AddMetaType("spot");
    auto* spot = new Transformation(true);
    LevelObjectData r = Common("spot_1", 16, LevelObject::kFlagPooledModel, "marker.bdae");
    r.position[0] = 1;
    r.position[1] = 2;
    r.position[2] = 3;
    r.rotation[0] = 0;
    // Rotations load from integers, where the largest int32 becomes 1. Index 3 arrives as the
    // quaternion's third argument, so the stored order is not the constructor's.
    r.rotation[3] = 2147483647;
    spot->Load(r);
    manager->AddToList(spot, 2);
    EXPECT_EQ(spot->GetPosition(), vector3d(1, 2, 3));
    EXPECT_EQ(spot->GetRotation(), quarra::quaternion(0, 0, 1, 0));

    spot->CreateSceneNode(0, nullptr, 1);
    ASSERT_TRUE(spot->sceneNode);
    EXPECT_EQ(spot->sceneNode->getPosition(), vector3d(1, 2, 3));
    spot->SetPosition(vector3d(7, 8, 9));
    EXPECT_EQ(spot->GetPosition(), vector3d(7, 8, 9));
    EXPECT_EQ(spot->sceneNode->getPosition(), vector3d(1, 2, 3)) << "the node stays";
    spot->ReleaseSceneNode();
    ASSERT_FALSE(spot->sceneNode);
    // The new node is built from the transformation's current place, so the move made while the
    // old node stood shows up only now. The absolute matrix is expected to be current without a
    // separate update.
    spot->CreateSceneNode(0, nullptr, 1);
    ASSERT_TRUE(spot->sceneNode);
    EXPECT_EQ(spot->sceneNode->getPosition(), vector3d(7, 8, 9));
    EXPECT_EQ(spot->sceneNode->getAbsoluteTransformation().getTranslation(), vector3d(7, 8, 9));
    EXPECT_EQ(spot->sceneNode->getRotation(), quarra::quaternion(0, 0, 1, 0));
}
