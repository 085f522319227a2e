// Segment clipping to a box and where a line meets a triangle, against point sampling.
#include "quarra/core/Intersection.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using quarra::box3d;
using quarra::line3d;
using quarra::triangle3d;
using quarra::vector3d;

// The three sides differ, so a clip that mixes up axes or bounds gives other parameters in the
// cases below.
const box3d kBox({0, 0, 0}, {10, 20, 30});

TEST(SegmentClip, Cases) {
    // t0 and t1 are fractions of the segment. From x = -10 to x = 20 the box is entered after 10
    // of 30 units and left after 20, giving 1/3 and 2/3. Where several axes limit the entry the
    // latest one counts: in the corner case y comes within 20 at 1/4, but x reaches 0 at 10/15, so
    // t0 is 2/3.
    struct Case {
        line3d segment;
        bool inside;
        float t0, t1;
        const char* what;
    } cases[] = {
        {{{1, 1, 1}, {9, 19, 29}}, true, 0, 1, "wholly inside"},
        {{{-10, 5, 5}, {20, 5, 5}}, true, 1.0f / 3, 2.0f / 3, "through along x"},
        {{{20, 5, 5}, {-10, 5, 5}}, true, 1.0f / 3, 2.0f / 3, "through backwards"},
        {{{5, -20, 15}, {5, 20, 15}}, true, 0.5f, 1, "in through the bottom, ending inside"},
        {{{5, 5, 40}, {5, 5, 20}}, true, 0.5f, 1, "in from above"},
        {{{11, 5, 5}, {11, 15, 25}}, false, 0, 0, "parallel to the x slab, outside it"},
        {{{-1, 5, 5}, {-1, 6, 6}}, false, 0, 0, "parallel, below the slab"},
        {{{-5, -5, 5}, {-1, 25, 5}}, false, 0, 0, "beside the box"},
        {{{-10, 25, 5}, {5, 5, 5}}, true, 1.0f / 3 * 2, 1, "across a corner region"},
        {{{10, 20, 30}, {15, 25, 35}}, true, 0, 0, "touching a corner"},
        {{{5, 5, 5}, {5, 5, 5}}, true, 0, 1, "a point inside"},
        {{{5, 5, 31}, {5, 5, 31}}, false, 0, 0, "a point outside"},
    };
    for (const Case& c : cases) {
        // -7 lies outside the range 0 to 1, so a write on a miss would show.
        float t0 = -7, t1 = -7;
        EXPECT_EQ(quarra::clipSegmentToBox(kBox, c.segment, t0, t1), c.inside) << c.what;
        if (c.inside) {
            EXPECT_NEAR(t0, c.t0, 1e-6f) << c.what;
            EXPECT_NEAR(t1, c.t1, 1e-6f) << c.what;
        } else {
            EXPECT_EQ(t0, -7) << c.what << ": nothing written";
        }
    }
}

TEST(SegmentClip, RandomSegmentsAgreeWithSampling) {
    std::mt19937 rng(10);
    std::uniform_real_distribution<float> coordinate(-20, 40);
    int inside = 0;
    for (int n = 0; n < 3000; ++n) {
        const vector3d a(coordinate(rng), coordinate(rng), coordinate(rng)), b(coordinate(rng), coordinate(rng), coordinate(rng));
        float t0 = 0, t1 = 0;
        const bool clipped = quarra::clipSegmentToBox(kBox, {a, b}, t0, t1);
        // The two boxes leave 0.001 on either side of each face for rounding: a sample inside [t0,
        // t1] must lie in the grown box, and any other sample must stay out of the shrunk one.
        const box3d grown({-1e-3f, -1e-3f, -1e-3f}, {10.001f, 20.001f, 30.001f});
        const box3d shrunk({1e-3f, 1e-3f, 1e-3f}, {9.999f, 19.999f, 29.999f});
        for (int k = 0; k <= 200; ++k) {
            const float t = k / 200.0f;
            const vector3d p = a + (b - a) * t;
            if (clipped && t >= t0 && t <= t1) {
                ASSERT_TRUE(grown.isPointInside(p)) << n << " t " << t;
            } else {
                ASSERT_FALSE(shrunk.isPointInside(p)) << n << " t " << t << (clipped ? " outside [t0, t1]" : " missed");
            }
        }
        inside += clipped;
    }
    // Guards against a run made up almost wholly of misses, which would hardly test t0 and t1.
    EXPECT_GT(inside, 300);
}

TEST(LineTriangle, Cases) {
    const triangle3d tri({0, 0, 0}, {10, 0, 0}, {0, 10, 0});
    // A row that expects {9, 9, 9} says that the output keeps its starting value, because no plane
    // point could be computed. {6, 6} misses since 6 + 6 exceeds 10, the sum along the long edge,
    // while {5, 5} lies right on that edge and counts as a hit.
    struct Case {
        triangle3d triangle;
        vector3d origin, direction;
        bool hit;
        vector3d point;
        const char* what;
    } cases[] = {
        {tri, {2, 3, 5}, {0, 0, -1}, true, {2, 3, 0}, "straight down"},
        {tri, {2, 3, 5}, {0, 0, 1}, true, {2, 3, 0}, "the line behind the origin counts"},
        {tri, {2, 3, -5}, {0, 0, 1}, true, {2, 3, 0}, "from below"},
        {tri, {0, 0, 5}, {0, 0, -2}, true, {0, 0, 0}, "through a corner"},
        {tri, {5, 5, 5}, {0, 0, -1}, true, {5, 5, 0}, "on the long edge"},
        {tri, {6, 6, 5}, {0, 0, -1}, false, {6, 6, 0}, "beside it: the plane point is still written"},
        {tri, {2, 3, 5}, {1, 0, 0}, false, {9, 9, 9}, "along the plane"},
        {tri, {2, 3, 5}, {1, 0, 1e-7f}, false, {9, 9, 9}, "nearly along the plane"},
        {{{0, 0, 0}, {5, 5, 5}, {10, 10, 10}}, {1, 0, 0}, {0, 1, 0}, false, {9, 9, 9}, "no normal"},
        {{{0, 0, 0}, {0, 10, 0}, {10, 0, 0}}, {2, 3, 5}, {0, 0, -1}, true, {2, 3, 0}, "either winding"},
    };
    for (const Case& c : cases) {
        vector3d point(9, 9, 9);
        EXPECT_EQ(quarra::triangleIntersectSegment(c.triangle, c.origin, c.direction, point), c.hit) << c.what;
        EXPECT_NEAR(point.X, c.point.X, 1e-5f) << c.what;
        EXPECT_NEAR(point.Y, c.point.Y, 1e-5f) << c.what;
        EXPECT_NEAR(point.Z, c.point.Z, 1e-5f) << c.what;
    }
    // The plane test ignores the triangle's edges: (50, 50) is far outside them and still gives a
    // point, here behind the line's origin.
    vector3d plane;
    EXPECT_TRUE(quarra::PlaneIntersectLine(tri, {50, 50, 3}, {0, 0, 1}, plane));
    EXPECT_EQ(plane, vector3d(50, 50, 0));
}

} // namespace
