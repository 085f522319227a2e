// Mesh sets of shapes built in the test: the scale bands of the cache, contours merged from
// pieces, strokes as strips, flattened curves, and the triangle intersection of masks.
#include "swfplayer/shape/MeshSet.h"
#include "swfplayer/shape/ShapeDefinition.h"
#include "swfplayer/swf/RenderHandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <random>
#include <vector>

using namespace swfplayer;

namespace {

// Takes over as the global render handler for as long as it lives and then puts the previous one
// back, so recorders that overlap must end in the reverse order of their creation.
class Recorder : public RenderHandler {
public:
    Recorder() : previous_(swf_get_render_handler()) { swf_set_render_handler(this); }
    ~Recorder() override { swf_set_render_handler(previous_); }
    void drawTriangles(const float*, const uint8_t*, int32_t count, const uint16_t* indices, int32_t indexCount) override {
        triangles.push_back({count, indexCount});
        // Indices count from the first vertex of the same call, so one that equals or exceeds
        // count points past the vertices handed over.
        for (int32_t i = 0; i < indexCount; ++i) wrongIndices += indices[i] >= count ? 1 : 0;
    }
    void drawLineStrip(const float* points, int32_t count) override {
        // The points are copied as x, y pairs, so a recorded strip has twice as many floats as
        // points.
        strips.emplace_back(points, points + 2 * count);
    }
    std::vector<std::pair<int32_t, int32_t>> triangles;   // vertices, indices
    std::vector<std::vector<float>> strips;
    int wrongIndices = 0;

private:
    RenderHandler* previous_;
};

ShapePath path(int32_t fill0, int32_t line, float x, float y, std::vector<ShapeEdge> edges) {
    ShapePath p;
    p.fill0 = fill0;
    p.line = line;
    p.startX = x;
    p.startY = y;
    for (const ShapeEdge& e : edges) p.edges.pushBack(e);
    return p;
}

// A straight edge is stored as a curve whose control point lies on its anchor.
ShapeEdge to(float x, float y) {
    return {x, y, x, y};
}

struct Shape {
    SwfPtr<ShapeDefinition> def{new ShapeDefinition(nullptr)};
    Shape(int fills, int lines, std::vector<ShapePath> paths) {
        // The styles keep their default values: these tests need only their number, which decides
        // whether a path's index, counted from 1, refers to a style.
        def->fillStyles.resize(fills);
        def->lineStyles.resize(lines);
        for (ShapePath& p : paths) def->paths.pushBack(p);
    }
    void draw(float scale) {
        SwfMatrix m;
        m.a = m.d = scale;
        ShapeDefinition::drawMeshes(def.get(), m, SwfCxform(), 1.0f, def->fillStyles, def->lineStyles);
    }
};

TEST(MeshSets, CacheBandsPiecesStrokesAndCurves) {
    Recorder r;
    {
        // The first piece runs from (0, 0) to (200, 200) and the second from there back to (0, 0).
        // Joined at both ends they give a square of four corners, so two triangles and six
        // indices.
        Shape square(1, 0, {path(1, 0, 0, 0, {to(200, 0), to(200, 200)}), path(1, 0, 200, 200, {to(0, 200), to(0, 0)})});
        square.draw(0);
        EXPECT_EQ(square.def->meshCache().size(), 0) << "scale 0 builds nothing";
        EXPECT_TRUE(r.triangles.empty());
        square.draw(1.0f);
        square.draw(1.2f);
        EXPECT_EQ(square.def->meshCache().size(), 1) << "1.2 reuses the set of 1.0";
        square.draw(2.0f);
        ASSERT_EQ(square.def->meshCache().size(), 2);
        // The set for the larger scale has the smaller tolerance, so curves are flattened more
        // finely the larger the shape is drawn.
        EXPECT_GT(square.def->meshCache()[0]->getTolerance(), square.def->meshCache()[1]->getTolerance());
        ASSERT_EQ(r.triangles.size(), 3u) << "one draw a display";
        EXPECT_EQ(r.triangles[0].second, 6) << "two pieces sharing corners: one contour, two triangles";
    }
    r.triangles.clear();
    {
        // Strip sizes count floats: two points give 4, and the closed stroke has five points and
        // gives 10. The last path's control point lies on the line to its anchor, so two points
        // are enough for it.
        Shape strokes(0, 1, {path(0, 1, 0, 0, {to(100, 0)}), path(0, 1, 0, 0, {to(50, 0), to(50, 50), to(0, 50), to(0, 0)}),
                             path(1, 1, 0, 0, {{50, 0, 100, 0}})});
        strokes.draw(1.0f);
        ASSERT_EQ(r.strips.size(), 3u);
        EXPECT_EQ(r.strips[0].size(), 4u) << "a straight stroke";
        EXPECT_EQ(r.strips[1].size(), 10u) << "a closed stroke repeats its start";
        EXPECT_EQ(r.strips[2], (std::vector<float>{0, 0, 100, 0})) << "a curve as flat as its chord";
        EXPECT_TRUE(r.triangles.empty()) << "fill index 1 of a shape without fill styles";
    }
}

TEST(MeshSets, TrianglesIntersectIntoOneStrip) {
    // One context serves all three calls and has to be destroyed by hand. The checks in between
    // are EXPECTs, which do not leave the function, so a failed one still reaches that call.
    TessContext* context = createIntersectionContext();
    const float a[6] = {0, 0, 100, 0, 0, 100};
    const float reversed[6] = {0, 0, 0, 100, 100, 0};
    const float shifted[6] = {50, 0, 50, 100, -50, 50};
    const float far[6] = {500, 500, 600, 500, 500, 600};
    SwfArray<float> out;
    intersectTriangles(context, a, reversed, &out);
    EXPECT_GE(out.size(), 6) << "a triangle with itself, wound the other way";
    intersectTriangles(context, a, shifted, &out);
    EXPECT_GE(out.size(), 6);
    // Each point of the overlap must lie inside a, whose left side is x = 0 and whose slanted side
    // is x + y = 100; the 0.01 allows for rounding.
    for (int32_t i = 0; i < out.size(); i += 2) {
        EXPECT_GE(out[i], -0.01f);
        EXPECT_LE(out[i] + out[i + 1], 100.01f);
    }
    // out still holds the previous overlap here, so the size of 0 also shows that a call replaces
    // the old contents.
    intersectTriangles(context, a, far, &out);
    EXPECT_EQ(out.size(), 0);
    destroyIntersectionContext(context);
}

} // namespace

namespace {

TEST(MeshSets, HostileShapesDrawWithoutHarm) {
    Recorder r;
    std::vector<ShapeEdge> zigzag;
    // A single path of 10,000 edges that swings between x = 0 and x = 3000 while y grows by one a
    // step.
    for (int i = 0; i < 10000; ++i) zigzag.push_back(to(float(i % 2 ? 3000 : 0), float(i)));
    std::vector<ShapeEdge> open = {to(100, 0), {150, 50, 100, 100}};
    // The shape has two fill styles and one line style, so the indices -1, 99 and 7 refer to none.
    // The last path is filled but never returns to its start.
    Shape hostile(2, 1,
                  {path(1, 1, 0, 0, zigzag), path(-1, -1, 0, 0, {to(10, 10)}), path(99, 7, 0, 0, {to(5, 5), to(0, 9)}),
                   path(2, 0, 0, 0, open)});
    hostile.draw(1.0f);
    // This scale is far enough from 1.0 to need a second mesh set.
    hostile.draw(0.05f);
    EXPECT_EQ(hostile.def->meshCache().size(), 2);
    EXPECT_FALSE(r.triangles.empty());
}

} // namespace

namespace {

TEST(MeshSets, AFillOfMoreVerticesThanSixteenBitIndicesReachIsDrawnInPieces) {
    // 200 separate convex polygons of 400 corners in one style: 80,000 corners in one mesh.
    std::vector<ShapePath> polygons;
    for (int i = 0; i < 200; ++i) {
        // Centres are 3000 apart and the radius is 1000, so neighbours keep a gap of at least 1000
        // and cannot merge into one contour.
        const float cx = float(i % 20) * 3000, cy = float(i / 20) * 3000;
        std::vector<ShapeEdge> edges;
        for (int k = 1; k <= 400; ++k) {
            // The remainder turns the last corner, k = 400, into angle 0, so the outline ends
            // exactly on its start at (cx + 1000, cy).
            const double angle = 2 * 3.14159265358979 * (k % 400) / 400;
            edges.push_back(to(cx + float(1000 * std::cos(angle)), cy + float(1000 * std::sin(angle))));
        }
        polygons.push_back(path(1, 0, cx + 1000, cy, edges));
    }
    Recorder r;
    Shape many(1, 0, polygons);
    many.draw(1.0f);
    // 80,000 corners exceed the 65,536 that a 16-bit index can tell apart, so one draw cannot hold
    // them all.
    ASSERT_GE(r.triangles.size(), 2u);
    int32_t indices = 0;
    for (auto [vertices, count] : r.triangles) {
        EXPECT_LE(vertices, 65536);
        indices += count;
    }
    EXPECT_EQ(indices, 200 * 398 * 3) << "n - 2 triangles a polygon, none lost at a cut";
    EXPECT_EQ(r.wrongIndices, 0);
}

} // namespace

namespace {

TEST(MeshSets, AFillCutIntoManyPiecesInAnyOrderIsOnePolygon) {
    // A convex ring of 10,000 one-edge pieces, shuffled, every other one drawn backwards: the
    // pieces join at both ends either way round into one outline.
    constexpr int kPieces = 10000;
    std::vector<ShapePath> pieces;
    auto corner = [](int k, float* x, float* y) {
        // Both pieces that meet at a corner compute it from the same k, so their ends are equal to
        // the last bit; the remainder makes corner 10,000 the same as corner 0.
        const double angle = 2 * 3.14159265358979 * (k % kPieces) / kPieces;
        *x = float(20000 * std::cos(angle));
        *y = float(20000 * std::sin(angle));
    };
    for (int k = 0; k < kPieces; ++k) {
        float x0, y0, x1, y1;
        corner(k, &x0, &y0);
        corner(k + 1, &x1, &y1);
        if (k % 2) std::swap(x0, x1), std::swap(y0, y1);
        pieces.push_back(path(1, 0, x0, y0, {to(x1, y1)}));
    }
    // The fixed seed repeats the same sequence of random numbers on each run.
    std::shuffle(pieces.begin(), pieces.end(), std::mt19937(208));
    Recorder r;
    Shape ring(1, 0, pieces);
    ring.draw(1.0f);
    int32_t indices = 0;
    for (auto [vertices, count] : r.triangles) indices += count;
    // A convex polygon of n corners takes n - 2 triangles, here 9,998 or 29,994 indices. Pieces
    // that failed to join would lower the sum.
    EXPECT_EQ(indices, (kPieces - 2) * 3) << "one polygon of every corner";
    EXPECT_EQ(r.wrongIndices, 0);
}

} // namespace
