// Shapes of a real movie drawn on Mesa through the root movie, compared with
// tools/movie_reference.py, which draws the same movie description with numpy (pixels within a
// pixel of an outline or of a stroke's side aside): fills with holes, self-crossing outlines,
// curves, gradients, repeated and clipped bitmaps, strokes of several widths, layers and colour
// transforms; clips drawn in the outer blend mode, unfiltered and far to near.
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/shape/DrawingCanvas.h"
#include "swfplayer/swf/swfplayer_render_handler_quarra.h"

#include "SwfGLKit.h"
#include "SwfTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// In pixels. The movies' 3200 by 2400 twips are this size at 20 twips a pixel.
constexpr int kWidth = 160;
constexpr int kHeight = 120;

class ShapeDrawingGL : public swftest::SwfGLTest {
protected:
    void SetUp() override {
        openScreen(kWidth, kHeight);
        // A fatal failure inside openScreen returns only from that helper, so it is asked for here
        // before the handler is installed on a screen that may not exist.
        if (HasFatalFailure()) return;
        installHandler();
    }
    void TearDown() override {
        // The reverse of SetUp: the handler goes while the screen is still open.
        removeHandler();
        closeScreen();
    }

    // The movie of these tags (JSON, a list's items) shown at its own size through the root
    // movie over the background, against the reference's picture of the same description; the
    // movie drawn is the given one instead when there is one.
    void drawAndCompare(const std::string& tags, int tolerance, int atLeast, const std::vector<uint8_t>& given = {},
                        const std::function<void(swftest::PlayedMovie&)>& before = nullptr) {
        // The reference is drawn from this description even when another movie is given, so tags
        // must describe what that movie should look like, not what it contains.
        const std::string spec = screenMovie(tags);
        // The background has to be the same colour as the one passed to showMovie below, or the
        // pixels no shape covers would differ.
        const std::vector<uint8_t> reference = movieReference(spec, "30,30,30");
        ASSERT_FALSE(reference.empty());
        // An empty given means that the description itself is written as the movie, so both sides
        // draw from one source.
        const std::vector<uint8_t> bytes = given.empty() ? swftest::writeMovie(spec) : given;
        ASSERT_FALSE(bytes.empty());
        showMovie(bytes, quarra::color(30, 30, 30, 255), before);
        // The screen has 160 * 120 = 19200 pixels, and those near outlines are left out. The lower
        // bound keeps the comparison from passing on a handful of pixels: 12000 is 62.5 percent of
        // the screen, 15000 about 78.
        EXPECT_GE(compareWithReferencePixels(readScreen(), reference, tolerance), atLeast);
    }
};

// Two 4 x 4 checkers in format 5: reserved byte and RGB; alpha and premultiplied RGB.
std::string checker(bool withAlpha) {
    std::string hex;
    const char* a = withAlpha ? "80402000" : "00f0c020";
    const char* b = withAlpha ? "ff2060e0" : "002060e0";
    // Sixteen texels of eight hex digits, row by row, starting with b at (0, 0). With alpha, a is
    // 80 402000: its colour is already multiplied by its alpha of about one half, so the plain
    // colour is near 80 40 00.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) hex += (x + y) % 2 ? a : b;
    return hex;
}

// Seven placements of six shapes, each aimed at one rule of filling. Shape 1 is placed twice with
// different matrices and colour transforms, so nothing of one placement may stick to the
// definition.
TEST_F(ShapeDrawingGL, FillsOutlinesAndGradientsMatchTheReference) {
    // Shape 1's inner square runs against the outer one and is a hole by winding and by even-odd
    // alike; the star of shape 2 crosses itself, and its middle tells the two rules apart. A
    // gradient spans 32768 units, so a scale of 0.0244140625 makes it 800 twips wide, centred by
    // the translation of 400. In shape 6 the index 1 after new_styles means the new
    // half-transparent fill, which reaches x = 600, past the declared bounds of 500. Scale 0.866
    // with rotate 0.5 is a turn of 30 degrees.
    const std::string tags = R"(
        {"tag": "DefineShape", "id": 1, "code": 22, "bounds": [0, 600, 0, 600], "fills": [{"color": [200, 40, 40]}],
         "records": [{"move": [0, 0], "fill0": 1}, {"edge": [600, 0]}, {"edge": [0, 600]}, {"edge": [-600, 0]},
                     {"edge": [0, -600]}, {"move": [150, 150]}, {"edge": [0, 300]}, {"edge": [300, 0]},
                     {"edge": [0, -300]}, {"edge": [-300, 0]}]},
        {"tag": "DefineShape", "id": 2, "code": 32, "bounds": [0, 600, 0, 600], "fills": [{"color": [40, 180, 60, 255]}],
         "records": [{"move": [300, 0], "fill1": 1}, {"edge": [176, 543]}, {"edge": [-461, -336]}, {"edge": [570, 0]},
                     {"edge": [-461, 336]}, {"edge": [176, -543]}]},
        {"tag": "DefineShape", "id": 3, "code": 32, "bounds": [0, 600, 0, 600], "fills": [{"color": [40, 60, 220, 255]}],
         "records": [{"move": [0, 300], "fill0": 1}, {"curve": [0, -300, 300, 0]}, {"curve": [300, 0, 0, 300]},
                     {"curve": [0, 300, -300, 0]}, {"curve": [-300, 0, 0, -300]}]},
        {"tag": "DefineShape", "id": 4, "code": 32, "bounds": [0, 800, 0, 500],
         "fills": [{"type": "linear", "matrix": {"scale": [0.0244140625, 0.0244140625], "translate": [400, 250]},
                    "gradients": [[0, [255, 0, 0, 255]], [128, [0, 255, 0, 255]], [255, [0, 0, 255, 255]]]}],
         "records": [{"move": [0, 0], "fill0": 1}, {"edge": [800, 0]}, {"edge": [0, 500]}, {"edge": [-800, 0]},
                     {"edge": [0, -500]}]},
        {"tag": "DefineShape", "id": 5, "code": 32, "bounds": [0, 600, 0, 600],
         "fills": [{"type": "radial", "matrix": {"scale": [0.018310546875, 0.018310546875], "translate": [300, 300]},
                    "gradients": [[0, [255, 255, 255, 255]], [255, [20, 20, 120, 255]]]}],
         "records": [{"move": [0, 0], "fill0": 1}, {"edge": [600, 0]}, {"edge": [0, 600]}, {"edge": [-600, 0]},
                     {"edge": [0, -600]}]},
        {"tag": "DefineShape", "id": 6, "code": 32, "bounds": [0, 500, 0, 500],
         "fills": [{"color": [250, 250, 250, 255]}],
         "records": [{"move": [0, 0], "fill0": 1}, {"edge": [500, 0]}, {"edge": [0, 500]}, {"edge": [-500, 0]},
                     {"edge": [0, -500]}, {"new_styles": {"fills": [{"color": [20, 20, 200, 160]}]}},
                     {"move": [100, 100], "fill0": 1}, {"edge": [500, 0]}, {"edge": [0, 200]}, {"edge": [-500, 0]},
                     {"edge": [0, -200]}]},
        {"tag": "PlaceObject2", "character": 1, "depth": 1, "translate": [100, 100]},
        {"tag": "PlaceObject2", "character": 2, "depth": 2, "translate": [900, 100]},
        {"tag": "PlaceObject2", "character": 3, "depth": 3, "translate": [1700, 100], "scale": [1.25, 1.25],
         "mult": [200, 256, 128, 200], "add": [40, 0, -20, 0]},
        {"tag": "PlaceObject2", "character": 4, "depth": 4, "translate": [2300, 100]},
        {"tag": "PlaceObject2", "character": 5, "depth": 5, "translate": [500, 900], "scale": [0.866, 0.866],
         "rotate": [0.5, -0.5]},
        {"tag": "PlaceObject2", "character": 6, "depth": 6, "translate": [1300, 1000]},
        {"tag": "PlaceObject2", "character": 1, "depth": 7, "translate": [2200, 1000], "scale": [1.5, 1.0],
         "mult": [256, 256, 256, 128]}
    )";
    // The radial ramp is 64 texels across and drawn bilinearly: up to 4 levels from the exact
    // colour near its rim.
    drawAndCompare(tags, 6, 12000);
}

TEST_F(ShapeDrawingGL, BitmapFillsAndStrokesMatchTheReference) {
    // A scale of 60 makes a texel 60 twips or 3 pixels wide, so a 4 x 4 checker covers 240 twips.
    // The square of 720 shows the repeated one three times each way. The clipped one covers 120 to
    // 360 of its 480, leaving 6 pixels on each side where the fill is asked for colours beyond the
    // bitmap. The lines are 1, 3 and 8 pixels wide; the thinnest runs at y = 10 twips, the middle
    // of a pixel row, and so fills exactly that row.
    const std::string tags = R"(
        {"tag": "DefineBitsLossless", "id": 1, "format": 5, "width": 4, "height": 4, "data": ")" + checker(false) + R"("},
        {"tag": "DefineBitsLossless2", "id": 2, "format": 5, "width": 4, "height": 4, "data": ")" + checker(true) + R"("},
        {"tag": "DefineShape", "id": 3, "code": 32, "bounds": [0, 720, 0, 720],
         "fills": [{"type": 64, "bitmap": 1, "matrix": {"scale": [60, 60]}}],
         "records": [{"move": [0, 0], "fill0": 1}, {"edge": [720, 0]}, {"edge": [0, 720]}, {"edge": [-720, 0]},
                     {"edge": [0, -720]}]},
        {"tag": "DefineShape", "id": 4, "code": 32, "bounds": [0, 480, 0, 480],
         "fills": [{"type": 65, "bitmap": 2, "matrix": {"scale": [60, 60], "translate": [120, 120]}}],
         "records": [{"move": [0, 0], "fill0": 1}, {"edge": [480, 0]}, {"edge": [0, 480]}, {"edge": [-480, 0]},
                     {"edge": [0, -480]}]},
        {"tag": "DefineShape", "id": 5, "code": 22, "bounds": [0, 800, 0, 600],
         "lines": [{"width": 20, "color": [250, 250, 0]}, {"width": 60, "color": [0, 250, 250]},
                   {"width": 160, "color": [250, 0, 250]}],
         "records": [{"move": [0, 10], "line": 1}, {"edge": [600, 0]}, {"move": [0, 200], "line": 2}, {"edge": [600, 0]},
                     {"move": [0, 440], "line": 3}, {"edge": [600, 0]}, {"move": [740, 0], "line": 2}, {"edge": [0, 600]}]},
        {"tag": "DefineShape", "id": 6, "code": 83, "bounds": [0, 600, 0, 600], "fills": [{"color": [255, 200, 0, 128]}],
         "lines": [{"width": 40, "color": [0, 0, 0, 255]}],
         "records": [{"move": [0, 0], "fill0": 1, "line": 1}, {"edge": [600, 0]}, {"edge": [0, 600]}, {"edge": [-600, 0]},
                     {"edge": [0, -600]}]},
        {"tag": "PlaceObject2", "character": 3, "depth": 1, "translate": [100, 100]},
        {"tag": "PlaceObject2", "character": 4, "depth": 2, "translate": [1000, 100]},
        {"tag": "PlaceObject2", "character": 4, "depth": 3, "translate": [1700, 100], "mult": [128, 256, 256, 256],
         "add": [100, 0, 0, 0]},
        {"tag": "PlaceObject2", "character": 5, "depth": 4, "translate": [300, 1200]},
        {"tag": "PlaceObject2", "character": 6, "depth": 5, "translate": [1400, 1200]},
        {"tag": "PlaceObject2", "character": 5, "depth": 6, "translate": [2300, 1200], "scale": [1.0, 1.0],
         "mult": [256, 128, 256, 256]}
    )";
    // The tolerance is half of that in the gradient test, as no gradient ramp is sampled here.
    drawAndCompare(tags, 3, 12000);
}

TEST_F(ShapeDrawingGL, PathsDrawnThroughFreeHepsGraphicsExportMatchTheReference) {
    // One description, in pixels, for both: FreeHEP's Graphics2D draws it into a movie of its own
    // shape and placement tags, and the reference gets it as shape records in twips.
    struct Path {
        const char* style;     // "fill r g b a" or "stroke r g b a width"
        const char* commands;  // M x y, L x y, Q cx cy x y, Z
    };
    // The first path holds two sub-paths, the second being the hole. The third and fourth overlap
    // between x = 95 and 115 and are both translucent, so drawing them in the wrong order changes
    // the colours there.
    const Path paths[] = {
        {"fill 200 40 40 255", "M 5 5 L 35 5 L 35 35 L 5 35 Z M 12 12 L 12 28 L 28 28 L 28 12 Z"},
        {"fill 40 180 60 255", "M 60 5 L 69 32 L 46 15 L 74 15 L 51 32 Z"},
        {"fill 40 60 220 200", "M 85 20 Q 85 5 100 5 Q 115 5 115 20 Q 115 35 100 35 Q 85 35 85 20 Z"},
        {"fill 250 200 0 128", "M 95 15 L 150 15 L 150 55 L 95 55 Z"},
        {"stroke 250 250 0 255 1", "M 5 60 L 40 60"},
        {"stroke 0 250 250 255 3", "M 5 70 L 40 70"},
        {"stroke 250 0 250 128 8", "M 5 85 L 40 85 L 40 110"},
        {"stroke 255 255 255 255 4", "M 60 60 L 140 60 L 140 110 L 60 110 Z"},
    };
    std::string text, tags;
    for (size_t i = 0; i < std::size(paths); ++i) {
        // The exporter's input: one path a line, style first, with the word end closing the
        // commands.
        text += std::string(paths[i].style) + " " + paths[i].commands + " end\n";
        std::istringstream style(paths[i].style), commands(paths[i].commands);
        std::string kind;
        int r, g, b, a;
        // A fill's style stops after its alpha, so the read of width finds nothing and the 0
        // stays. Only strokes use it.
        float width = 0;
        style >> kind >> r >> g >> b >> a >> width;
        const bool stroke = kind == "stroke";
        const std::string color = "[" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ", " +
                                  std::to_string(a) + "]";
        // The number serves as character id and as depth, so later paths lie above earlier ones,
        // in the order in which the exporter is given them.
        const std::string id = std::to_string(i + 1);
        tags += std::string(i ? ", " : "") + R"({"tag": "DefineShape", "id": )" + id +
                R"(, "code": 32, "bounds": [0, 3200, 0, 2400], )" +
                (stroke ? R"("lines": [{"width": )" + std::to_string(int(width * 20)) + R"(, "color": )" + color + "}]"
                        : R"("fills": [{"color": )" + color + "}]") +
                R"(, "records": [)";
        // Twips, as whole numbers; the pen and the start of the sub-path.
        int penX = 0, penY = 0, startX = 0, startY = 0;
        bool first = true;
        std::string records;
        // Puts a comma before each record but the first.
        auto add = [&](const std::string& record) { records += (records.empty() ? "" : ", ") + record; };
        std::string op;
        while (commands >> op) {
            float v[4];
            // The number of coordinates to read: one point for M and L, control and anchor for Q,
            // none for Z.
            const int n = op == "Q" ? 4 : op == "Z" ? 0 : 2;
            for (int k = 0; k < n; ++k) commands >> v[k];
            int t[4];
            // The table has whole pixels only, so the product is a whole number of twips and the
            // cast drops nothing: 35 becomes 700.
            for (int k = 0; k < n; ++k) t[k] = int(v[k] * 20);
            if (op == "M") {
                // A move is absolute, unlike an edge. Only the first one names the style; later
                // moves keep it, so a hole belongs to the same fill as the outline around it.
                add(R"({"move": [)" + std::to_string(t[0]) + ", " + std::to_string(t[1]) + "]" +
                    (first ? (stroke ? R"(, "line": 1)" : R"(, "fill0": 1)") : "") + "}");
                first = false;
                penX = startX = t[0];
                penY = startY = t[1];
            } else if (op == "L" || (op == "Z" && (penX != startX || penY != startY))) {
                // Z becomes an edge only when the pen is away from the start. In the first path
                // the pen stands at (100, 700) and the start is (100, 100), which gives the edge
                // (0, -600). The ellipse already ends at its start and gets none. For Z nothing
                // was read into t, so only the start may be used.
                const int x = op == "L" ? t[0] : startX, y = op == "L" ? t[1] : startY;
                add(R"({"edge": [)" + std::to_string(x - penX) + ", " + std::to_string(y - penY) + "]}");
                penX = x;
                penY = y;
            } else if (op == "Q") {
                // The control point counts from the pen and the anchor from the control point. For
                // Q 85 5 100 5 from the pen (85, 20) this gives 0, -300, 300, 0.
                add(R"({"curve": [)" + std::to_string(t[0] - penX) + ", " + std::to_string(t[1] - penY) + ", " +
                    std::to_string(t[2] - t[0]) + ", " + std::to_string(t[3] - t[1]) + "]}");
                penX = t[2];
                penY = t[3];
            }
        }
        tags += records + R"(]}, {"tag": "PlaceObject2", "character": )" + id + R"(, "depth": )" + id + "}";
    }
    // The directory takes the description, the compiled class and the movie, so it has to live
    // until the movie has been read.
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("shapes.txt"), text));
    const std::string cp = swftest::freehepClasspath();
    // java runs only if javac succeeded. Both send their error output into out, which is printed
    // if there is no movie to read.
    const std::string out = kztest::runOutput("javac -cp " + cp + " -d " + dir.path() + " " +
                                              swftest::toolPath("movies/MovieWriter.java") +
                                              " 2>&1 && java -Djava.awt.headless=true -cp " + dir.path() + ":" + cp +
                                              " MovieWriter " + dir.path() + " 2>&1");
    const std::vector<uint8_t> movie = kztest::readFile(dir.file("shapes.swf"));
    ASSERT_FALSE(movie.empty()) << out;
    // The exported movie is what gets drawn; tags only feed the reference.
    drawAndCompare(tags, 3, 12000, movie);
}

TEST_F(ShapeDrawingGL, AClipsCanvasIsDrawnAboveItsChildren) {
    // The canvas draws into the movie's top clip; the reference gets the outline its calls
    // should make, written out: the open triangle closed, the stroke's paths and the second fill.
    // A square the movie places below, over which the canvas draws.
    const std::string below = R"({"tag": "DefineShape", "id": 9, "code": 32, "bounds": [0, 3200, 0, 2400],
        "fills": [{"color": [120, 120, 120, 255]}], "records": [{"move": [600, 600], "fill0": 1}, {"edge": [2000, 0]},
        {"edge": [0, 1400]}, {"edge": [-2000, 0]}, {"edge": [0, -1400]}]},
        {"tag": "PlaceObject2", "character": 9, "depth": 1})";
    // Fill index 0 at the second move switches the fill off for the strokes. Each stroke runs to
    // its end and back again, retracing itself in the same opaque colour. The second fill is a
    // shape of its own at a higher depth, as it is drawn after the strokes.
    const std::string reference = below + R"(,
        {"tag": "DefineShape", "id": 1, "code": 32, "bounds": [0, 3200, 0, 2400], "fills": [{"color": [220, 30, 30, 255]}],
         "lines": [{"width": 60, "color": [30, 30, 230, 255]}, {"width": 160, "color": [30, 200, 30, 255]}],
         "records": [{"move": [200, 200], "fill0": 1}, {"edge": [800, 0]}, {"edge": [0, 800]}, {"edge": [-800, -800]},
                     {"move": [1200, 200], "fill0": 0, "line": 1}, {"edge": [1200, 0]}, {"edge": [-1200, 0]},
                     {"move": [2400, 200], "line": 2}, {"edge": [0, 800]}, {"edge": [0, -800]}]},
        {"tag": "DefineShape", "id": 2, "code": 32, "bounds": [0, 3200, 0, 2400],
         "fills": [{"color": [20, 220, 220, 128]}], "lines": [{"width": 160, "color": [30, 200, 30, 255]}],
         "records": [{"move": [200, 1400], "fill0": 1, "line": 1}, {"edge": [1200, 0]}, {"edge": [0, 800]},
                     {"edge": [-1200, 0]}, {"edge": [0, -800]}]},
        {"tag": "PlaceObject2", "character": 1, "depth": 2},
        {"tag": "PlaceObject2", "character": 2, "depth": 3}
    )";
    // The movie itself holds only the grey square; everything else in the picture has to come from
    // the canvas calls below.
    const std::string placed = R"({"version": 10, "rect": [0, 3200, 0, 2400], "tags": [)" + below + R"(, {"tag": "ShowFrame"}]})";
    drawAndCompare(reference, 3, 12000, swftest::writeMovie(placed), [](swftest::PlayedMovie& movie) {
        DrawingCanvas* canvas = movie.top->getCanvas();
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(movie.top->getCanvas(), canvas) << "made once";
        canvas->beginFill({220, 30, 30, 255});
        canvas->moveTo(200, 200);
        canvas->lineTo(1000, 200);
        canvas->lineTo(1000, 1000);
        // The pen is at (1000, 1000) and not back at the start, so ending the fill has to add the
        // edge (-800, -800) of the reference.
        canvas->endFill();
        canvas->lineStyle(60, {30, 30, 230, 255});
        canvas->moveTo(1200, 200);
        canvas->lineTo(2400, 200);
        // A new line style in mid-drawing begins another path at the pen, (2400, 200), and leaves
        // the first stroke at its own width and colour.
        canvas->lineStyle(160, {30, 200, 30, 255});
        canvas->lineTo(2400, 1000);
        // Replaced by the next call before anything is drawn with it, so no yellow may appear in
        // the picture.
        canvas->beginFill({250, 250, 0, 255});
        canvas->beginFill({20, 220, 220, 128});
        // The line style of width 160 is still in force, so this square is stroked as well as
        // filled. Its fourth side comes from endFill.
        canvas->moveTo(200, 1400);
        canvas->lineTo(1400, 1400);
        canvas->lineTo(1400, 2200);
        canvas->lineTo(200, 2200);
        canvas->endFill();
    });
}

// A square of one colour (id, top left corner and side in twips).
std::string coloured(int id, int x, int y, int side, const char* rgb) {
    // The side is also written with a minus sign in front, so it has to be positive. The bounds
    // are those of the whole screen, wherever the square lies.
    const std::string n = std::to_string(side);
    return R"({"tag": "DefineShape", "id": )" + std::to_string(id) + R"(, "code": 32, "bounds": [0, 3200, 0, 2400],
        "fills": [{"color": [)" + rgb + R"(, 255]}], "records": [{"move": [)" + std::to_string(x) + ", " + std::to_string(y) +
           R"(], "fill0": 1}, {"edge": [)" + n + R"(, 0]}, {"edge": [0, )" + n + R"(]}, {"edge": [-)" + n +
           R"(, 0]}, {"edge": [0, -)" + n + "]}]}";
}

std::string clipOf(int id, int shape) {
    // The shape is placed without a matrix, so its coordinates in the clip are those on the screen
    // as long as the clip is not moved either.
    return R"({"tag": "DefineSprite", "id": )" + std::to_string(id) + R"(, "frames": 1, "tags": [{"tag": "PlaceObject2",
        "character": )" + std::to_string(shape) + R"(, "depth": 1}, {"tag": "ShowFrame"}, {"tag": "End"}]})";
}

std::string placed(int character, int depth) {
    return R"({"tag": "PlaceObject2", "character": )" + std::to_string(character) + R"(, "depth": )" + std::to_string(depth) + "}";
}

TEST_F(ShapeDrawingGL, ClipsDrawInTheOuterBlendModeUnfilteredAndFarToNear) {
    // Green below; red over it in clip inner (multiply) inside clip outer (layer); blue in a
    // clip with a drop shadow only.
    const std::string shapes = coloured(1, 400, 400, 1200, "0, 255, 0") + ", " + coloured(2, 1000, 1000, 1200, "255, 0, 0") +
                               ", " + coloured(3, 2200, 400, 800, "0, 0, 255");
    const std::string clips = shapes + ", " + clipOf(10, 2) + R"(, {"tag": "DefineSprite", "id": 11, "frames": 1, "tags": [
        {"tag": "PlaceObject3", "character": 10, "depth": 1, "name": "inner", "blend_mode": 3}, {"tag": "ShowFrame"},
        {"tag": "End"}]}, )" + clipOf(12, 3) + ", " + placed(1, 1) + R"(, {"tag": "PlaceObject3", "character": 11,
        "depth": 2, "name": "outer", "blend_mode": 2}, {"tag": "PlaceObject2", "character": 12, "depth": 3, "name": "shadowed"})";
    const std::vector<uint8_t> movie =
        swftest::writeMovie(R"({"version": 10, "rect": [0, 3200, 0, 2400], "tags": [)" + clips + R"(, {"tag": "ShowFrame"}]})");
    // Used for both comparisons, since each drawAndCompare call plays the movie afresh and the
    // filter has to be set again.
    const auto shadow = [](swftest::PlayedMovie& played) {
        DisplayCharacter* shadowed = played.top->displayList().getByName("shadowed");
        ASSERT_NE(shadowed, nullptr);
        CharacterEffect effect;
        FilterRecord filter;
        filter.type = FilterRecord::DROP_SHADOW;
        // Distance, strength and full alpha are set so that a shadow would show if it were drawn.
        // The references have none, and a drawn one would fail the comparison.
        filter.distance = 80;
        filter.strength = 1;
        filter.color[3] = 255;
        effect.filters.pushBack(filter);
        shadowed->setEffect(effect);
    };
    // The reference has the plain squares without blending: the outer clip's layer mode replaces
    // the inner multiply, so red covers green as in normal drawing.
    drawAndCompare(shapes + ", " + placed(1, 1) + ", " + placed(2, 2) + ", " + placed(3, 3), 3, 15000, movie, shadow);
    // Without the outer mode the inner one multiplies: red over green is black where they meet,
    // and over the grey background a dark red.
    const std::string multiplied = coloured(4, 1000, 1000, 1200, "30, 0, 0") + ", " + coloured(5, 1000, 1000, 600, "0, 0, 0");
    drawAndCompare(shapes + ", " + multiplied + ", " + placed(1, 1) + ", " + placed(4, 2) + ", " + placed(5, 3) + ", " +
                       placed(3, 4),
                   3,
                   15000, movie, [&shadow](swftest::PlayedMovie& played) {
                       shadow(played);
                       DisplayCharacter* outer = played.top->displayList().getByName("outer");
                       ASSERT_NE(outer, nullptr);
                       // A default effect takes away the outer clip's blend mode, so that the
                       // inner clip's own mode counts.
                       outer->setEffect(CharacterEffect());
                   });

    // Three overlapping clips at depths 1, 2 and 3 of a distance-sorted group, pushed 0, 15
    // and 5 pixels away: drawn 2, 3, 1, the nearest last.
    const std::string squares = coloured(5, 400, 400, 1000, "230, 60, 60") + ", " + coloured(6, 900, 700, 1000, "60, 230, 60") +
                                ", " + coloured(7, 1400, 1000, 1000, "60, 60, 230");
    const std::string group = squares + ", " + clipOf(20, 5) + ", " + clipOf(21, 6) + ", " + clipOf(22, 7) +
                              R"(, {"tag": "DefineSprite", "id": 23, "frames": 1, "tags": [
        {"tag": "PlaceObject2", "character": 20, "depth": 1, "name": "a"}, {"tag": "PlaceObject2", "character": 21, "depth": 2, "name": "b"},
        {"tag": "PlaceObject2", "character": 22, "depth": 3, "name": "c"}, {"tag": "ShowFrame"}, {"tag": "End"}]},
        {"tag": "PlaceObject2", "character": 23, "depth": 1, "name": "group"})";
    // Depths in the reference give the expected order: square 6 belongs to b at 15 and is drawn
    // first, then 7 of c at 5, then 5 of a at 0. By depth alone, c would end on top.
    drawAndCompare(squares + ", " + placed(6, 1) + ", " + placed(7, 2) + ", " + placed(5, 3), 3, 15000,
                   swftest::writeMovie(R"({"version": 10, "rect": [0, 3200, 0, 2400], "tags": [)" + group +
                                       R"(, {"tag": "ShowFrame"}]})"),
                   [](swftest::PlayedMovie& played) {
                       played.top->advance(0.1f);
                       // A null result stays null through the cast, so the check after it still
                       // catches a missing group.
                       auto* clip = static_cast<sprite*>(played.top->displayList().getByName("group"));
                       ASSERT_NE(clip, nullptr);
                       const struct {
                           const char* name;
                           double z;
                       } pushes[] = {{"a", 0}, {"b", 15}, {"c", 5}};
                       for (const auto& push : pushes) {
                           DisplayCharacter* child = clip->displayList().getByName(push.name);
                           ASSERT_NE(child, nullptr);
                           // The distance is set as a script would set it, through the member
                           // name; a larger _z is farther away.
                           child->setMember("_z", ASValue(push.z));
                       }
                       // Sorting is switched on at the parent, whose children are to be ordered,
                       // not at the children themselves.
                       clip->setMember("_cameraDistanceSort", ASValue(true));
                   });
}

TEST_F(ShapeDrawingGL, ScriptDrawingsMatchTheReference) {
    // Each clip's first frame draws through the clip's drawing members; the reference gets the
    // outlines the calls should make, written out as shapes at the clips' places.
    const std::vector<std::pair<std::string, std::vector<int>>> scripts[] = {
        // The open triangle gets its closing edge.
        {{"beginFill", {0xDC1E1E, 100}}, {"moveTo", {10, 10}}, {"lineTo", {40, 10}}, {"lineTo", {40, 40}},
         {"endFill", {}}},
        // A move to the pen starts no path: one stroke of two legs.
        {{"lineStyle", {4, 0x1E1EE6}}, {"lineTo", {30, 0}}, {"moveTo", {30, 0}}, {"lineTo", {30, 30}}},
        // A line from (0, 0) without any style draws nothing.
        {{"lineTo", {40, 40}}},
        // The second of two fills, half transparent.
        {{"beginFill", {0xDC1E1E}}, {"beginFill", {0x14DCDC, 50}}, {"lineTo", {40, 0}}, {"lineTo", {40, 40}},
         {"endFill", {}}},
        // A line style in the middle of a fill strokes the rest of the outline.
        {{"beginFill", {0xE6C81E}}, {"lineTo", {40, 0}}, {"lineStyle", {3, 0x1EC81E}}, {"lineTo", {40, 40}},
         {"lineTo", {0, 40}}, {"endFill", {}}},
        // What was drawn before clear is gone; a half-transparent fill bounded by a curve.
        {{"lineStyle", {6, 0xDC1E1E}}, {"lineTo", {40, 40}}, {"clear", {}}, {"beginFill", {0x1EDC1E, 50}},
         {"curveTo", {40, 0, 40, 40}}, {"lineTo", {0, 40}}, {"endFill", {}}},
    };
    // In twips, one place for each script in the same order. The loop below counts to 6, so a
    // script added above also needs a place here and a higher limit there.
    const int places[][2] = {{200, 200}, {1200, 200}, {2200, 200}, {200, 1300}, {1200, 1300}, {2200, 1300}};
    std::string movie;
    for (int i = 0; i < 6; ++i) {
        std::string actions;
        // The calls are joined in the order written, which matters: each depends on the pen and
        // styles left by the one before.
        for (const auto& [method, args] : scripts[i])
            actions += (actions.empty() ? "" : ", ") + swftest::callOnThis(method, args);
        // The actions stand before the clip's ShowFrame and so belong to its first frame. Every
        // round ends with a comma, which the ShowFrame tag appended at the end needs.
        movie += R"({"tag": "DefineSprite", "id": )" + std::to_string(10 + i) +
                 R"(, "frames": 1, "tags": [{"tag": "DoAction", "actions": [)" + actions +
                 R"(]}, {"tag": "ShowFrame"}, {"tag": "End"}]}, {"tag": "PlaceObject2", "character": )" +
                 std::to_string(10 + i) + R"(, "depth": )" + std::to_string(i + 1) + R"(, "translate": [)" +
                 std::to_string(places[i][0]) + ", " + std::to_string(places[i][1]) + "]}, ";
    }
    // There is no shape 3, because the third script draws nothing; its place has to stay bare
    // background. Shape 5 starts at (800, 0) and not at the origin: the line style set there
    // begins a new path, which closes back to its own start with the edge (800, -800). The leg
    // drawn before it encloses no area and has no line, so it leaves no mark.
    const std::string reference = R"(
        {"tag": "DefineShape", "id": 1, "code": 32, "bounds": [0, 3200, 0, 2400], "fills": [{"color": [220, 30, 30, 255]}],
         "records": [{"move": [200, 200], "fill0": 1}, {"edge": [600, 0]}, {"edge": [0, 600]}, {"edge": [-600, -600]}]},
        {"tag": "DefineShape", "id": 2, "code": 32, "bounds": [0, 3200, 0, 2400], "lines": [{"width": 80, "color": [30, 30, 230, 255]}],
         "records": [{"move": [0, 0], "line": 1}, {"edge": [600, 0]}, {"edge": [0, 600]}]},
        {"tag": "DefineShape", "id": 4, "code": 32, "bounds": [0, 3200, 0, 2400], "fills": [{"color": [20, 220, 220, 127]}],
         "records": [{"move": [0, 0], "fill0": 1}, {"edge": [800, 0]}, {"edge": [0, 800]}, {"edge": [-800, -800]}]},
        {"tag": "DefineShape", "id": 5, "code": 32, "bounds": [0, 3200, 0, 2400], "fills": [{"color": [230, 200, 30, 255]}],
         "lines": [{"width": 60, "color": [30, 200, 30, 255]}],
         "records": [{"move": [800, 0], "fill0": 1, "line": 1}, {"edge": [0, 800]}, {"edge": [-800, 0]}, {"edge": [800, -800]}]},
        {"tag": "PlaceObject2", "character": 1, "depth": 1, "translate": [200, 200]},
        {"tag": "PlaceObject2", "character": 2, "depth": 2, "translate": [1200, 200]},
        {"tag": "PlaceObject2", "character": 4, "depth": 4, "translate": [200, 1300]},
        {"tag": "DefineShape", "id": 6, "code": 32, "bounds": [0, 3200, 0, 2400], "fills": [{"color": [30, 220, 30, 127]}],
         "records": [{"move": [0, 0], "fill0": 1}, {"curve": [800, 0, 0, 800]}, {"edge": [-800, 0]}, {"edge": [0, -800]}]},
        {"tag": "PlaceObject2", "character": 5, "depth": 5, "translate": [1200, 1300]},
        {"tag": "PlaceObject2", "character": 6, "depth": 6, "translate": [2200, 1300]})";
    drawAndCompare(reference, 3, 12000,
                   swftest::writeMovie(R"({"version": 10, "rect": [0, 3200, 0, 2400], "tags": [)" + movie +
                                       R"({"tag": "ShowFrame"}]})"));
}

} // namespace
