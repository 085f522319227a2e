// The drawing canvas's calls read back as the shape's paths, edges and style indices, and the
// cached meshes dropped with every change.
#include "swfplayer/shape/DrawingCanvas.h"
#include "swfplayer/shape/MeshSet.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace swfplayer;

namespace {

// fill0, line, start x, start y, then the anchors of the edges.
struct PathSeen {
    // Style indices count from 1, with 0 for none: after a first beginFill the paths carry fill 1
    // while fillStyles holds one entry.
    int32_t fill0, line;
    float x, y;
    std::vector<float> anchors;
    // Compares the floats exactly, which works because the cases use whole numbers that a float
    // holds without rounding.
    bool operator==(const PathSeen&) const = default;
};

// Flattens each path's edges into x, y pairs. Only anchors are kept, so a curve and a line to the
// same point look alike here; the control point is checked separately at the end of the first
// test.
std::vector<PathSeen> seen(const DrawingCanvas& canvas) {
    std::vector<PathSeen> out;
    for (const ShapePath& p : canvas.paths) {
        PathSeen s{p.fill0, p.line, p.startX, p.startY, {}};
        for (const ShapeEdge& e : p.edges) s.anchors.insert(s.anchors.end(), {e.ax, e.ay});
        out.push_back(s);
    }
    return out;
}

// Lets a failed comparison print the paths as readable text instead of raw bytes.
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
             // beginFill opens a path at the pen, (0, 0), and moveTo opens another, so the first
             // stays in the list without edges. The pen ends at (10, 50), away from the path's
             // start (10, 10), so endFill adds the edge back: four anchors from three lineTo
             // calls.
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
             // After the first line the pen is at (30, 0), so the move there changes nothing and
             // both edges stay in one path.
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
             // Each beginFill adds a style and opens a path, so the first path remains without
             // edges and both styles are kept. The closing edge returns to (0, 0), the start of
             // the second path.
             c.beginFill(red);
             c.beginFill(blue);
             c.lineTo(20, 0);
             c.lineTo(20, 20);
             c.endFill();
         },
         {{1, 0, 0, 0, {}}, {2, 0, 0, 0, {20, 0, 20, 20, 0, 0}}}, 2, 0},
        {"a line style in the middle of a fill: a new path at the pen with the current fill",
         [&](DrawingCanvas& c) {
             // Changing the line style ends the path at (40, 0) and closes it to (0, 0), yet the
             // next path starts at (40, 0), because the closing edge does not move the pen.
             // endFill then closes that path to its own start (40, 0), not to the point where the
             // fill began.
             c.beginFill(red);
             c.lineTo(40, 0);
             c.lineStyle(60, blue);
             c.lineTo(40, 40);
             c.endFill();
         },
         {{1, 0, 0, 0, {40, 0, 0, 0}}, {1, 1, 40, 0, {40, 40, 40, 0}}}, 1, 1},
        {"coordinates that are not finite are 0",
         [&](DrawingCanvas& c) {
             // Only the bad coordinate is replaced: (NaN, 5) becomes (0, 5), and the curve's
             // anchor (infinity, 20) becomes (0, 20).
             c.lineTo(std::numeric_limits<float>::quiet_NaN(), 5);
             c.curveTo(10, 10, std::numeric_limits<float>::infinity(), 20);
         },
         {{0, 0, 0, 0, {0, 5, 0, 20}}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh canvas, since the pen, the current styles and the paths carry
        // over from call to call.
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
    // An edge stores its control point, (10, 0), before its anchor, (10, 10).
    EXPECT_EQ(std::vector<float>({e.cx, e.cy, e.ax, e.ay}), std::vector<float>({10, 0, 10, 10}));
    EXPECT_EQ(canvas->penX, 10);
}

TEST(DrawingCanvas, EveryChangeDropsTheCachedMeshes) {
    SwfPtr<DrawingCanvas> canvas(new DrawingCanvas(nullptr));
    SwfMatrix identity;
    auto draw = [&] {
        ShapeDefinition::drawMeshes(canvas.get(), identity, SwfCxform(), 1.0f, canvas->fillStyles, canvas->lineStyles);
    };
    // The changes run in this order on one canvas and build on each other. The last one adds an
    // edge only because the fill from the first is still open and the pen is at (300, 50), away
    // from the path's start at (50, 50).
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
        // Fills the cache again before each change, so that the drop to 0 can be put down to that
        // change. In the first round the canvas is still empty, and drawing it caches a set all
        // the same.
        draw();
        ASSERT_EQ(canvas->meshCache().size(), 1) << i;
        changes[i]();
        EXPECT_EQ(canvas->meshCache().size(), 0) << "change " << i;
    }
}

// One script's calls (method and whole-number arguments) on the clip it runs in.
using Calls = std::vector<std::pair<std::string, std::vector<int>>>;

// Joins the calls with commas into the inside of a JSON list, in the order they are to run; no
// calls give an empty string.
std::string actionsOf(const Calls& calls) {
    std::string actions;
    for (const auto& [method, args] : calls) actions += (actions.empty() ? "" : ", ") + swftest::callOnThis(method, args);
    return actions;
}

TEST(DrawingCanvas, ScriptsDrawThroughTheClipsMembers) {
    struct Case {
        const char* name;
        Calls calls;
        // Scripts give pixels and the canvas stores twips, 20 to a pixel, so lineTo(50, 10) is
        // seen as 1000, 200.
        std::vector<PathSeen> paths;
        // Scripts give the alpha in percent: 50 becomes 127, since 127.5 loses its fraction, and
        // an alpha left out counts as 100 and becomes 255.
        std::vector<uint8_t> fillAlphas;
        // Widths are in twips too, so 4 gives 80. The width 300 gives 5100, which is 255 pixels:
        // larger widths are cut to that limit.
        std::vector<int> lineWidths;
    };
    const Case cases[] = {
        {"a triangle left open gets its closing edge",
         {{"beginFill", {0xFF0000, 100}}, {"moveTo", {10, 10}}, {"lineTo", {50, 10}}, {"lineTo", {50, 50}},
          {"lineTo", {10, 50}}, {"endFill", {}}},
         {{1, 0, 0, 0, {}}, {1, 0, 200, 200, {1000, 200, 1000, 1000, 200, 1000, 200, 200}}}, {255}, {}},
        {"a move to the pen starts no path",
         {{"lineStyle", {4, 0x0000FF, 50}}, {"lineTo", {30, 0}}, {"moveTo", {30, 0}}, {"lineTo", {30, 30}}},
         {{0, 1, 0, 0, {600, 0, 600, 600}}}, {}, {80}},
        {"a line without a move starts at (0, 0)", {{"lineTo", {40, 40}}}, {{0, 0, 0, 0, {800, 800}}}, {}, {}},
        {"two fills in a row: the path uses fill 2",
         {{"beginFill", {0xFF0000}}, {"beginFill", {0x0000FF, 50}}, {"lineTo", {20, 0}}, {"lineTo", {20, 20}},
          {"endFill", {}}},
         {{1, 0, 0, 0, {}}, {2, 0, 0, 0, {400, 0, 400, 400, 0, 0}}}, {255, 127}, {}},
        {"a line style in the middle of a fill: a new path at the pen with the current fill",
         {{"beginFill", {0xFF0000, 0}}, {"lineTo", {40, 0}}, {"lineStyle", {3, 0x0000FF}}, {"lineTo", {40, 40}},
          {"lineTo", {0, 40}}, {"endFill", {}}},
         {{1, 0, 0, 0, {800, 0, 0, 0}}, {1, 1, 800, 0, {800, 800, 0, 800, 800, 0}}}, {0}, {60}},
        {"clear drops the drawing: the next call starts a new canvas",
         {{"lineTo", {40, 40}}, {"clear", {}}, {"lineStyle", {300}}, {"lineTo", {10, 0}}},
         {{0, 1, 0, 0, {200, 0}}}, {}, {5100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The calls become the frame script of a sprite that is placed under the name "pad", so
        // the script's own clip is the one it draws on.
        swftest::PlayedMovie played(swftest::writeMovie(
            R"({"version": 10, "tags": [{"tag": "DefineSprite", "id": 1, "frames": 1, "tags": [{"tag": "DoAction", "actions": [)" +
            actionsOf(c.calls) +
            R"(]}, {"tag": "ShowFrame"}, {"tag": "End"}]}, {"tag": "PlaceObject2", "character": 1, "depth": 1,
              "name": "pad"}, {"tag": "ShowFrame"}]})"));
        // Advancing the movie runs the clip's script; the canvas is looked up after that.
        played.top->advance(0.1f);
        auto* pad = static_cast<sprite*>(played.top->displayList().getByName("pad"));
        ASSERT_NE(pad, nullptr);
        // The script's canvas, and only it, is on the clip's list.
        ASSERT_EQ(pad->displayList().size(), 1);
        DrawingCanvas* canvas = pad->getCanvas();
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(seen(*canvas), c.paths);
        std::vector<uint8_t> alphas;
        for (const FillStyle& f : canvas->fillStyles) alphas.push_back(f.color.a);
        EXPECT_EQ(alphas, c.fillAlphas);
        std::vector<int> widths;
        for (const LineStyle& l : canvas->lineStyles) widths.push_back(int(l.width));
        EXPECT_EQ(widths, c.lineWidths);
    }
}

} // namespace
