// The drawing canvas's calls read back as the shape's paths, edges and style indices, and the
// cached meshes dropped with every change.
#include "swfplayer/shape/DrawingCanvas.h"
#include "swfplayer/shape/MeshSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace swfplayer;

namespace {

// fill0, line, start x, start y, then the anchors of the edges.
struct PathSeen {
    int32_t fill0, line;
    float x, y;
    std::vector<float> anchors;
    bool operator==(const PathSeen&) const = default;
};

std::vector<PathSeen> seen(const DrawingCanvas& canvas) {
    std::vector<PathSeen> out;
    for (const ShapePath& p : canvas.paths) {
        PathSeen s{p.fill0, p.line, p.startX, p.startY, {}};
        for (const ShapeEdge& e : p.edges) s.anchors.insert(s.anchors.end(), {e.ax, e.ay});
        out.push_back(s);
    }
    return out;
}

std::ostream& operator<<(std::ostream& o, const PathSeen& p) {
    o << "{fill " << p.fill0 << ", line " << p.line << ", from " << p.x << "," << p.y << ":";
    for (float v : p.anchors) o << " " << v;
    return o << "}";
}

TEST(DrawingCanvas, CallsBecomePathsEdgesAndStyles) {
    const SwfColor red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    struct Case {
        const char* name;
        std::function<void(DrawingCanvas&)> draw;
        std::vector<PathSeen> paths;
        int fills, lines;
    };
    const Case cases[] = {
        {"a triangle left open gets its closing edge",
         [&](DrawingCanvas& c) {
             c.beginFill(red);
             c.moveTo(10, 10);
             c.lineTo(50, 10);
             c.lineTo(50, 50);
             c.lineTo(10, 50);
             c.endFill();
         },
         {{1, 0, 0, 0, {}}, {1, 0, 10, 10, {50, 10, 50, 50, 10, 50, 10, 10}}}, 1, 0},
        {"a move to the pen starts no path",
         [&](DrawingCanvas& c) {
             c.lineStyle(20, blue);
             c.lineTo(30, 0);
             c.moveTo(30, 0);
             c.lineTo(30, 30);
         },
         {{0, 1, 0, 0, {30, 0, 30, 30}}}, 0, 1},
        {"a line without a move starts at (0, 0)", [&](DrawingCanvas& c) { c.lineTo(40, 40); },
         {{0, 0, 0, 0, {40, 40}}}, 0, 0},
        {"two fills in a row: the path uses fill 2",
         [&](DrawingCanvas& c) {
             c.beginFill(red);
             c.beginFill(blue);
             c.lineTo(20, 0);
             c.lineTo(20, 20);
             c.endFill();
         },
         {{1, 0, 0, 0, {}}, {2, 0, 0, 0, {20, 0, 20, 20, 0, 0}}}, 2, 0},
        {"a line style in the middle of a fill: a new path at the pen with the current fill",
         [&](DrawingCanvas& c) {
             c.beginFill(red);
             c.lineTo(40, 0);
             c.lineStyle(60, blue);
             c.lineTo(40, 40);
             c.endFill();
         },
         {{1, 0, 0, 0, {40, 0, 0, 0}}, {1, 1, 40, 0, {40, 40, 40, 0}}}, 1, 1},
        {"coordinates that are not finite are 0",
         [&](DrawingCanvas& c) {
             c.lineTo(std::numeric_limits<float>::quiet_NaN(), 5);
             c.curveTo(10, 10, std::numeric_limits<float>::infinity(), 20);
         },
         {{0, 0, 0, 0, {0, 5, 0, 20}}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwfPtr<DrawingCanvas> canvas(new DrawingCanvas(nullptr));
        c.draw(*canvas);
        EXPECT_EQ(seen(*canvas), c.paths);
        EXPECT_EQ(canvas->fillStyles.size(), c.fills);
        EXPECT_EQ(canvas->lineStyles.size(), c.lines);
    }
    SwfPtr<DrawingCanvas> canvas(new DrawingCanvas(nullptr));
    EXPECT_TRUE(canvas->isA(DEF_CANVAS));
    EXPECT_TRUE(canvas->isA(DEF_CHARACTER));
    canvas->lineStyle(20, red);
    canvas->curveTo(10, 0, 10, 10);
    ASSERT_EQ(canvas->paths.size(), 1);
    const ShapeEdge& e = canvas->paths[0].edges[0];
    EXPECT_EQ(std::vector<float>({e.cx, e.cy, e.ax, e.ay}), std::vector<float>({10, 0, 10, 10}));
    EXPECT_EQ(canvas->penX, 10);
}

TEST(DrawingCanvas, EveryChangeDropsTheCachedMeshes) {
    SwfPtr<DrawingCanvas> canvas(new DrawingCanvas(nullptr));
    SwfMatrix identity;
    auto draw = [&] {
        ShapeDefinition::drawMeshes(canvas.get(), identity, SwfCxform(), 1.0f, canvas->fillStyles, canvas->lineStyles);
    };
    const std::function<void()> changes[] = {
        [&] { canvas->beginFill({1, 2, 3, 255}); },
        [&] { canvas->lineTo(400, 0); },
        [&] { canvas->curveTo(400, 400, 0, 400); },
        [&] { canvas->moveTo(50, 50); },
        [&] { canvas->lineStyle(20, {9, 9, 9, 255}); },
        [&] { canvas->lineTo(300, 50); },
        [&] { canvas->endFill(); },   // the closing edge
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        draw();
        ASSERT_EQ(canvas->meshCache().size(), 1) << i;
        changes[i]();
        EXPECT_EQ(canvas->meshCache().size(), 0) << "change " << i;
    }
}

} // namespace
