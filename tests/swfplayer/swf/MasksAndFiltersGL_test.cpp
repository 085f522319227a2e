// Clip layers and filtered clips of real movies drawn on Mesa through the root movie, compared
// with tools/movie_reference.py, which clips by the mask shapes and runs the filter passes'
// arithmetic in numpy; and the mask operations called directly: strips captured as triangles,
// blend modes ignored while a mask is drawn, the off-screen viewport and unbalanced calls.
#include "swfplayer/display/CharacterEffect.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/swf/QuarraBitmapInfo.h"
#include "swfplayer/swf/swfplayer_render_handler_quarra.h"

#include "quarra/video/IRenderTarget.h"

#include "SwfGLKit.h"
#include "SwfTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

class MasksAndFiltersGL : public swftest::SwfGLTest {
protected:
    void SetUp() override { open(160, 120); }
    void TearDown() override { close(); }

    void open(int width, int height) {
        width_ = width;
        height_ = height;
        openScreen(width, height, true);
        if (HasFatalFailure()) return;
        installHandler();
    }
    void close() {
        removeHandler();
        closeScreen();
    }

    // The movie of these tags shown at its own size over the background (or, with a draw, what
    // that draws between the display's start and end), against the reference's picture of the
    // movie's description.
    int drawAndCompare(const std::string& tags, int tolerance, const std::function<void()>& draw = nullptr) {
        const std::string spec = screenMovie(tags);
        const std::vector<uint8_t> reference = movieReference(spec, "30,60,90");
        const std::vector<uint8_t> bytes = swftest::writeMovie(spec);
        EXPECT_FALSE(bytes.empty());
        if (reference.empty() || bytes.empty()) return 0;
        const quarra::color background(30, 60, 90, 255);
        if (draw) {
            driver->beginScene();
            driver->setClearColor(background);
            driver->clearBuffers(3);
            handler->beginDisplay(SwfColor(), 0, 0, width_, height_, 0, float(width_ * 20), 0, float(height_ * 20));
            draw();
            handler->endDisplay();
            driver->endScene();
        } else {
            showMovie(bytes, background);
        }
        return compareWithReferencePixels(readScreen(), reference, tolerance);
    }

    int width_ = 0, height_ = 0;
};

// A shape of one solid fill from a closed outline of points (twips, relative moves made here).
std::string shape(int id, const std::vector<int>& points, const std::string& color) {
    std::string records = R"([{"move": [)" + std::to_string(points[0]) + ", " + std::to_string(points[1]) +
                          R"(], "fill0": 1})";
    for (size_t i = 2; i + 1 < points.size() + 2; i += 2) {
        const size_t j = i % points.size();
        records += R"(, {"edge": [)" + std::to_string(points[j] - points[i - 2]) + ", " +
                   std::to_string(points[j + 1] - points[i - 1]) + "]}";
    }
    int bounds[4] = {points[0], points[0], points[1], points[1]};
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        bounds[0] = std::min(bounds[0], points[i]);
        bounds[1] = std::max(bounds[1], points[i]);
        bounds[2] = std::min(bounds[2], points[i + 1]);
        bounds[3] = std::max(bounds[3], points[i + 1]);
    }
    return R"({"tag": "DefineShape", "id": )" + std::to_string(id) + R"(, "code": 32, "bounds": [)" +
           std::to_string(bounds[0]) + ", " + std::to_string(bounds[1]) + ", " + std::to_string(bounds[2]) + ", " +
           std::to_string(bounds[3]) + R"(], "fills": [{"color": )" + color + R"(}], "records": )" + records + "]}";
}

std::string rectShape(int id, int x0, int y0, int x1, int y1, const std::string& color) {
    return shape(id, {x0, y0, x1, y0, x1, y1, x0, y1}, color);
}

std::string place(int character, int depth, const std::string& extra = "", const char* tag = "PlaceObject2") {
    return R"({"tag": ")" + std::string(tag) + R"(", "character": )" + std::to_string(character) + R"(, "depth": )" +
           std::to_string(depth) + (extra.empty() ? "" : ", " + extra) + "}";
}

std::string sprite(int id, const std::string& tags) {
    return R"({"tag": "DefineSprite", "id": )" + std::to_string(id) + R"(, "frames": 1, "tags": [)" + tags +
           R"(, {"tag": "ShowFrame"}, {"tag": "End"}]})";
}

TEST_F(MasksAndFiltersGL, ClipLayersAndFilteredClipsMatchTheReference) {
    // Shapes: a screen-wide red field, a triangle and a diamond (the masks), a blue bar, and the
    // picture the filters work on: an opaque yellow square, a half-transparent green bar and a
    // white block.
    const std::string shapes =
        rectShape(1, 0, 0, 3200, 2400, "[220, 40, 40, 255]") + ", " +
        shape(2, {200, 200, 2600, 400, 800, 2200}, "[0, 0, 0, 255]") + ", " +
        shape(3, {1600, 100, 2500, 1200, 1600, 2300, 700, 1200}, "[0, 0, 0, 255]") + ", " +
        rectShape(4, 0, 900, 3200, 1500, "[40, 60, 230, 255]") + ", " +
        rectShape(5, 400, 400, 1400, 1400, "[250, 220, 30, 255]") + ", " +
        rectShape(6, 1000, 1000, 2800, 1600, "[20, 200, 60, 128]") + ", " +
        rectShape(7, 2000, 300, 2600, 800, "[255, 255, 255, 255]") + ", " +
        shape(10, {400, 300, 1200, 500, 2000, 300, 2800, 500, 2000, 1500, 1200, 1700, 400, 1500}, "[0, 0, 0, 255]");
    const std::string picture = sprite(20, place(5, 1) + ", " + place(6, 2) + ", " + place(7, 3));
    struct Case {
        const char* what;
        std::string tags;
        int tolerance;
        int width = 160, height = 120;
        std::function<void(QuarraRenderHandler&)> check = nullptr;
        // Drawn by calling the handler instead of playing the movie.
        std::function<void(QuarraRenderHandler&)> draw = nullptr;
    };
    // A strip of 7 vertices whose 5 triangles make the outline of shape 10.
    const std::vector<float> band = {400, 300, 400, 1500, 1200, 500, 1200, 1700, 2000, 300, 2000, 1500, 2800, 500};
    const Case cases[] = {
        {"a single mask", place(2, 1, R"("clip_depth": 3)") + ", " + place(1, 2) + ", " + place(4, 3) + ", " +
                              place(4, 4, R"("translate": [0, 900])"),
         1},
        // The inner clip's mask lies under the outer one: its content shows where both are; the
        // bar above the clip, still under the outer mask, shows where the outer one is.
        {"two nested masks, then the outer one alone",
         sprite(21, place(3, 1, R"("clip_depth": 2)") + ", " + place(1, 2)) + ", " + place(2, 1, R"("clip_depth": 9)") +
             ", " + place(21, 2) + ", " + place(4, 3, R"("translate": [0, 700])"),
         1,
         160,
         120,
         [](QuarraRenderHandler& h) {
             EXPECT_EQ(h.maskDepth, 0);
             ASSERT_GE(h.maskLevelCount(), 2);
             EXPECT_EQ(h.maskLevel(1).points.size(), 0) << "the inner level is emptied when it is left";
             EXPECT_EQ(h.maskLevel(0).points.size(), 0);
         }},
        // A blend mode asked for while the mask is drawn would show the mask in colour.
        {"a strip mask, with a blend mode asked for while it is drawn",
         place(10, 1, R"("clip_depth": 2)") + ", " + place(1, 2), 1, 160, 120,
         [](QuarraRenderHandler& h) { EXPECT_EQ(h.maskLevel(0).points.size(), 0); },
         [&band](QuarraRenderHandler& h) {
             h.setMatrix(SwfMatrix());
             h.setColorTransform(SwfCxform());
             h.beginSubmitMask();
             h.setBlendMode(SDM_SCREEN);
             h.setFillColor(0, {0, 0, 0, 255});
             h.drawMeshStrip(band.data(), 7);
             EXPECT_EQ(h.maskLevel(0).points.size(), 15);
             h.endSubmitMask();
             h.setFillColor(0, {220, 40, 40, 255});
             const float field[8] = {0, 0, 3200, 0, 0, 2400, 3200, 2400};
             h.drawMeshStrip(field, 4);
             h.disableMask();
         }},
        {"a blur of (1, 1) changes nothing",
         picture + ", " + place(20, 1, R"("filters": [{"type": "blur", "blur": [1.0, 1.0]}])", "PlaceObject3"), 3,
         160, 120, [](QuarraRenderHandler& h) { EXPECT_EQ(h.batcher().blurSize, 0.0f); }},
        {"a blur of (8, 4)",
         picture + ", " + place(20, 1, R"("filters": [{"type": "blur", "blur": [8.0, 4.0]}])", "PlaceObject3"), 3},
        {"a colour matrix followed by a blur",
         picture + ", " +
             place(20, 1,
                   R"("filters": [{"type": "color_matrix", "matrix": [0.2, 0.7, 0.1, 0, 20,  0, 0, 1, 0, 0,
                                                                      1, 0, 0, 0, -40,  0, 0, 0, 0.8, 0]},
                                  {"type": "glow"}, {"type": "blur", "blur": [5.5, 1.0]}])",
                   "PlaceObject3"),
         3},
        // After the filters before it, with the mask's colourless pass the last one drawn: its
        // targets must still start empty.
        {"a blurred clip under a mask",
         place(3, 1, R"("clip_depth": 4)") + ", " + picture + ", " +
             place(20, 2, R"("filters": [{"type": "blur", "blur": [6.0, 6.0]}])", "PlaceObject3") + ", " +
             place(4, 3, R"("translate": [0, 500])"),
         3},
        {"a viewport wider than the target",
         rectShape(8, 400, 100, 9000, 500, "[250, 220, 30, 255]") + ", " +
             rectShape(9, 7000, 300, 11600, 700, "[20, 200, 60, 128]") + ", " +
             sprite(22, place(8, 1) + ", " + place(9, 2)) + ", " +
             place(22, 1,
                   R"("filters": [{"type": "color_matrix", "matrix": [0, 0, 1, 0, 0,  0, 1, 0, 0, 0,  1, 0, 0, 0, 0,  0, 0, 0, 1, 0]}])",
                   "PlaceObject3"),
         4, 600, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.width != width_ || c.height != height_) {
            close();
            open(c.width, c.height);
            ASSERT_FALSE(HasFatalFailure());
        }
        QuarraRenderHandler& h = *handler;
        std::function<void()> draw;
        if (c.draw) draw = [&] { c.draw(h); };
        EXPECT_GT(drawAndCompare(shapes + ", " + c.tags, c.tolerance, draw), c.width * c.height / 2);
        EXPECT_EQ(handler->maskDepth, 0);
        EXPECT_EQ(handler->offscreenDepth, 0);
        if (c.check) c.check(*handler);
    }
}

} // namespace
