// The grid cell walk of polygon edges and the rows' interior spans.
#include "quarra/scene/GridRasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

namespace {

using quarra::SGridCell;
using quarra::SGridEdge;
using quarra::SGridSpan;

// Unit cells from (0, 0), 16 columns and 12 rows; z plays no part.
const quarra::SGridDescription kGrid{0, 0, 0, 16, 12, 1, 16, 12, 1};

std::vector<SGridCell> Walk(const SGridEdge& e, const quarra::SGridDescription& grid = kGrid) {
    std::vector<SGridCell> cells;
    quarra::traceGridEdge(e, grid, cells);
    return cells;
}

TEST(GridEdgeWalk, Cases) {
    struct Case {
        SGridEdge edge;
        std::vector<SGridCell> cells;
        const char* what;
    } cases[] = {
        {{2.2f, 3.3f, 2.8f, 3.9f}, {{2, 3}}, "inside one cell"},
        {{0.5f, 1.5f, 3.5f, 1.5f}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, "four cells of a row, the end last"},
        {{5.5f, 0.5f, 5.5f, 3.5f}, {{5, 0}, {5, 1}, {5, 2}, {5, 3}}, "dx = 0 walks its column"},
        {{3.5f, 1.5f, 0.5f, 1.5f}, {{3, 1}, {2, 1}, {1, 1}, {0, 1}}, "leftward"},
        {{5.5f, 3.5f, 5.5f, 0.5f}, {{5, 3}, {5, 2}, {5, 1}, {5, 0}}, "downward"},
        {{0.5f, 0.5f, 2.5f, 1.2f}, {{0, 0}, {1, 0}, {1, 1}, {2, 1}}, "crossings in the order the segment meets them"},
        {{-0.5f, -0.5f, 1.5f, 0.5f}, {{-1, -1}, {0, -1}, {0, 0}, {1, 0}}, "the ring of cells round the grid is walked too"},
        {{-1.5f, -0.5f, 0.5f, 0.5f}, {{-1, -1}, {-1, 0}, {0, 0}}, "a cell beyond the ring is taken onto it"},
        {{-3e7f, 1.5f, 3e7f, 1.5f},
         {{-1, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1},
          {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}},
         "a row crossed from far left to far right"},
        {{5.5f, 3e7f, 5.5f, -3e7f},
         {{5, 12}, {5, 11}, {5, 10}, {5, 9}, {5, 8}, {5, 7}, {5, 6}, {5, 5}, {5, 4}, {5, 3}, {5, 2}, {5, 1}, {5, 0},
          {5, -1}},
         "a column crossed from far above to far below"},
        {{-3e7f, -5.5f, -2e7f, 30.5f},
         {{-1, -1}, {-1, 0}, {-1, 1}, {-1, 2}, {-1, 3}, {-1, 4}, {-1, 5}, {-1, 6}, {-1, 7}, {-1, 8}, {-1, 9}, {-1, 10},
          {-1, 11}, {-1, 12}},
         "wholly beside the grid: the ring's column"},
        {{-3e7f, -3e7f, -2e7f, -4e7f}, {{-1, -1}}, "wholly diagonally beyond: the ring's corner"},
    };
    for (const Case& c : cases) EXPECT_EQ(Walk(c.edge), c.cells) << c.what;
    // Appends to what the array holds.
    std::vector<SGridCell> cells{{9, 9}};
    quarra::traceGridEdge({2.2f, 3.3f, 2.8f, 3.9f}, kGrid, cells);
    EXPECT_EQ(cells, (std::vector<SGridCell>{{9, 9}, {2, 3}}));
}

// The cell of a point, taken onto the ring of cells round kGrid when it lies beyond.
SGridCell onRing(float x, float y) {
    return {std::clamp(int32_t(std::floor(x)), -1, 16), std::clamp(int32_t(std::floor(y)), -1, 12)};
}

// Every walk is 4-connected, goes from the start cell to the end cell (both taken onto the ring
// round the grid) and takes exactly one step a column or row crossed: also for ends on cell
// borders and corners, where rounding decides the crossings (without the bound on the steps
// such walks overshoot and never end), and for ends far off.
TEST(GridEdgeWalk, RandomSegmentsWalkExactlyToTheEnd) {
    std::mt19937 rng(60);
    std::uniform_real_distribution<float> any(-20.0f, 40.0f), far(-3e7f, 3e7f);
    std::uniform_int_distribution<int> half(-40, 80);
    for (int n = 0; n < 20000; ++n) {
        SGridEdge e;
        if (n % 8 == 1) {
            e = {far(rng), any(rng), any(rng), far(rng)};
        } else if (n % 2) {
            e = {any(rng), any(rng), any(rng), any(rng)};
        } else {
            // Ends on borders, corners and thirds of cells.
            const float scale = n % 4 ? 0.5f : 1.0f / 3.0f;
            e = {half(rng) * scale, half(rng) * scale, half(rng) * scale, half(rng) * scale};
        }
        const std::vector<SGridCell> cells = Walk(e);
        const SGridCell start = onRing(e.x0, e.y0);
        const SGridCell end = onRing(e.x1, e.y1);
        ASSERT_EQ(cells.size(), size_t(std::abs(end.column - start.column) + std::abs(end.row - start.row) + 1))
            << e.x0 << " " << e.y0 << " " << e.x1 << " " << e.y1;
        EXPECT_EQ(cells.front(), start);
        EXPECT_EQ(cells.back(), end);
        for (size_t i = 1; i < cells.size(); ++i)
            ASSERT_EQ(std::abs(cells[i].column - cells[i - 1].column) + std::abs(cells[i].row - cells[i - 1].row), 1)
                << n << " step " << i;
    }
}

// An edge from far off costs a step per cell of the ring it passes, not one per cell of its
// length (60 million cells on a 64 x 64 grid), and what the polygon marks stays as it was.
TEST(GridEdgeWalk, FarEdgesCostTheRingNotTheirLength) {
    const quarra::SGridDescription grid{0, 0, 0, 64, 64, 1, 64, 64, 1};
    const std::vector<SGridCell> cells = Walk({-3e7f, -2.9e7f, 3e7f, 3.1e7f}, grid);
    EXPECT_LE(cells.size(), size_t(2 * 66 + 1));
    for (const SGridCell& c : cells) {
        EXPECT_GE(std::min(c.column, c.row), -1);
        EXPECT_LE(std::max(c.column, c.row), 64);
    }
}

TEST(GridEdgeWalk, UnusableEdgesAppendNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const SGridEdge edges[] = {{nan, 0, 1, 1}, {0, 0, inf, 1}, {0, -inf, 1, 1}, {0, 0, 1e30f, 1}};
    for (const SGridEdge& e : edges) EXPECT_TRUE(Walk(e).empty()) << e.x0 << " " << e.y0 << " " << e.x1;
    // A grid of no width and no columns has no cell size.
    const quarra::SGridDescription flat{0, 0, 0, 0, 12, 1, 0, 12, 1};
    EXPECT_TRUE(Walk({1, 1, 2, 2}, flat).empty());
}

struct Raster {
    std::vector<SGridCell> cells;
    std::vector<SGridSpan> spans;
};

Raster Rasterize(std::vector<SGridEdge> edges, const quarra::SGridDescription& grid = kGrid) {
    Raster r;
    quarra::rasterizeGridPolygon(edges, grid, r.cells, r.spans);
    return r;
}

// A rectangle's four edges, counter-clockwise.
std::vector<SGridEdge> Rectangle(float x0, float y0, float x1, float y1) {
    return {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0}};
}

TEST(GridPolygon, SquareGivesItsOutlineAndInnerSpans) {
    // Rows 2..5, columns 3..9.
    const Raster r = Rasterize(Rectangle(3.5f, 2.5f, 9.5f, 5.5f));
    std::vector<SGridCell> outline;
    for (int32_t row = 2; row <= 5; ++row)
        for (int32_t col = 3; col <= 9; ++col)
            if (row == 2 || row == 5 || col == 3 || col == 9) outline.push_back({col, row});
    EXPECT_EQ(r.cells, outline);
    EXPECT_EQ(r.spans, (std::vector<SGridSpan>{{3, 4, 8}, {4, 4, 8}})) << "the first and last rows get none";
}

TEST(GridPolygon, OutsideCellsShapeTheRunsOnly) {
    // Columns -3..20 on rows 1..4: the boundary is cut to the grid, the spans clamped to it.
    Raster r = Rasterize(Rectangle(-2.5f, 1.5f, 20.5f, 4.5f));
    for (const SGridCell& c : r.cells) {
        EXPECT_GE(c.column, 0);
        EXPECT_LT(c.column, 16);
    }
    EXPECT_EQ(r.spans, (std::vector<SGridSpan>{{2, 0, 15}, {3, 0, 15}}));
    // Rows below the grid: nothing of them appended; a polygon wholly above it: nothing at all.
    r = Rasterize(Rectangle(2.5f, -3.5f, 6.5f, 1.5f));
    for (const SGridCell& c : r.cells) EXPECT_GE(c.row, 0);
    EXPECT_EQ(r.spans, (std::vector<SGridSpan>{{0, 3, 5}}));
    r = Rasterize(Rectangle(2.5f, 12.5f, 6.5f, 15.5f));
    EXPECT_TRUE(r.cells.empty());
    EXPECT_TRUE(r.spans.empty());
    // A polygon reaching past the last row stops there.
    r = Rasterize(Rectangle(2.5f, 9.5f, 6.5f, 14.5f));
    EXPECT_EQ(r.spans, (std::vector<SGridSpan>{{10, 3, 5}, {11, 3, 5}}));
    for (const SGridCell& c : r.cells) EXPECT_LT(c.row, 12);
}

TEST(GridPolygon, FarCornersMarkWhatCornersOnTheRingDo) {
    // Corners far off give the cells and spans of the same polygon cut at the ring round the
    // grid (which is walked cell by cell).
    const struct {
        std::vector<SGridEdge> far, near;
        const char* what;
    } cases[] = {
        {Rectangle(-3e7f, 1.5f, 3e7f, 4.5f), Rectangle(-0.5f, 1.5f, 16.5f, 4.5f), "left and right"},
        {Rectangle(2.5f, -3e7f, 6.5f, 3e7f), Rectangle(2.5f, -0.5f, 6.5f, 12.5f), "below and above"},
        {Rectangle(-3e7f, -3e7f, 3e7f, 3e7f), Rectangle(-0.5f, -0.5f, 16.5f, 12.5f), "all round"},
        // Two sides of slope 1/2 (y = x/2 + 3.95 and y = x/2 - 2.75) from far below left; they
        // meet the cell borders well off the corners.
        {{{-35999991.7f, -17999991.9f, 8.3f, 8.1f},
          {8.3f, 8.1f, 10.5f, 2.5f},
          {10.5f, 2.5f, -35839989.5f, -17919997.5f},
          {-35839989.5f, -17919997.5f, -35999991.7f, -17999991.9f}},
         {{-0.7f, 3.6f, 8.3f, 8.1f},
          {8.3f, 8.1f, 10.5f, 2.5f},
          {10.5f, 2.5f, 4.3f, -0.6f},
          {4.3f, -0.6f, -0.7f, -0.6f},
          {-0.7f, -0.6f, -0.7f, 3.6f}},
         "slanted sides"},
    };
    for (const auto& c : cases) {
        const Raster far = Rasterize(c.far), near = Rasterize(c.near);
        EXPECT_EQ(far.cells, near.cells) << c.what;
        EXPECT_EQ(far.spans, near.spans) << c.what;
        EXPECT_FALSE(near.spans.empty()) << c.what;
    }
}

TEST(GridPolygon, AppendsSwapsAndEmptyInput) {
    std::vector<SGridEdge> edges = Rectangle(3.5f, 2.5f, 9.5f, 5.5f);
    Raster r;
    quarra::rasterizeGridPolygon(edges, kGrid, r.cells, r.spans);
    const Raster once = r;
    quarra::rasterizeGridPolygon(edges, kGrid, r.cells, r.spans);
    ASSERT_EQ(r.cells.size(), 2 * once.cells.size());
    EXPECT_TRUE(std::equal(once.cells.begin(), once.cells.end(), r.cells.begin() + std::ptrdiff_t(once.cells.size())));
    EXPECT_EQ(r.spans.size(), 2 * once.spans.size());
    // The edges going down were turned round in place.
    for (const SGridEdge& e : edges) EXPECT_LE(e.y0, e.y1);
    EXPECT_EQ(edges[2].x0, 9.5f) << "a level edge stays as it was";
    EXPECT_EQ(edges[3].y0, 2.5f);
    EXPECT_EQ(edges[3].y1, 5.5f);
    EXPECT_EQ(edges[3].x0, 3.5f);
    // No edges, or only unusable ones: nothing.
    const Raster none = Rasterize({});
    EXPECT_TRUE(none.cells.empty());
    EXPECT_TRUE(none.spans.empty());
    EXPECT_TRUE(Rasterize({{std::nanf(""), 0, 1, 1}}).cells.empty());
}

TEST(GridPolygon, TriangleSpansFollowItsSides) {
    // A triangle with a vertical left side and a slanted right side.
    const Raster r = Rasterize({{1.5f, 0.5f, 9.5f, 0.5f}, {9.5f, 0.5f, 1.5f, 8.5f}, {1.5f, 8.5f, 1.5f, 0.5f}});
    for (const SGridSpan& s : r.spans) {
        EXPECT_EQ(s.first, 2) << s.row;
        EXPECT_LE(s.last, 9 - s.row) << s.row;
        EXPECT_GE(s.last, 7 - s.row) << s.row;
    }
    EXPECT_FALSE(r.spans.empty());
}

} // namespace
