// Clips tinted through Color.setTransform and moved through a flash.geom.Transform's matrix by
// the movie's own script, drawn on Mesa, against tools/movie_reference.py drawing the same
// squares placed with that colour transform and matrix in the file.
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/RootMovie.h"

#include "ActionTestKit.h"
#include "SwfGLKit.h"
#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace swfplayer;
using namespace actiontest;

namespace {

class GeometryGL : public swftest::SwfGLTest {
protected:
    void SetUp() override {
        openScreen(160, 120);
        if (HasFatalFailure()) return;
        installHandler();
    }
    void TearDown() override {
        removeHandler();
        closeScreen();
    }
};

const char* const kSquare = R"(
    {"tag": "DefineShape", "id": 1, "code": 32, "bounds": [0, 800, 0, 800], "fills": [{"color": [200, 100, 50, 255]}],
     "records": [{"move": [0, 0], "fill0": 1}, {"edge": [800, 0]}, {"edge": [0, 800]}, {"edge": [-800, 0]}, {"edge": [0, -800]}]})";

E make(const std::string& name, const Args& args) {
    return {seq({arguments(args), get(var("flash"), "geom").code, push({S(name)}), op(NEW_METHOD)})};
}

} // namespace

TEST_F(GeometryGL, TintedAndMovedClipsMatchTheReference) {
    // The script halves red and adds 100 to green on one square, and gives the other a matrix
    // that scales it by (0.5, 1.5) and moves it to (1800, 600) twips.
    const std::string setTransform = discard(call(
        construct("Color", {var("tinted")}), "setTransform",
        {{seq({str("ra").code, num(50).code, str("gb").code, num(100).code, push({I(2)}), op(INIT_OBJECT)})}}));
    const std::string moved = setMember(make("Transform", {var("moved")}), str("matrix"),
                                        make("Matrix", {dbl("0.5"), num(0), num(0), dbl("1.5"), num(1800), num(600)}));
    const std::string scripted = screenMovie(
        std::string(kSquare) + R"(,
        {"tag": "PlaceObject2", "depth": 1, "character": 1, "name": "tinted", "translate": [400, 400]},
        {"tag": "PlaceObject2", "depth": 2, "character": 1, "name": "moved", "translate": [400, 1400]},
        )" + doAction(script({setTransform, moved})));
    const std::string placed = screenMovie(std::string(kSquare) + R"(,
        {"tag": "PlaceObject2", "depth": 1, "character": 1, "translate": [400, 400], "mult": [128, 256, 256], "add": [0, 100, 0]},
        {"tag": "PlaceObject2", "depth": 2, "character": 1, "translate": [1800, 600], "scale": [0.5, 1.5]})");
    const std::vector<uint8_t> reference = movieReference(placed, "30,30,30");
    ASSERT_FALSE(reference.empty());
    const std::vector<uint8_t> bytes = swftest::writeMovie(scripted);
    ASSERT_FALSE(bytes.empty());
    showMovie(bytes, quarra::color(30, 30, 30, 255), [](swftest::PlayedMovie& movie) {
        movie.top->advance(1.0f / 24);
        auto* tinted = static_cast<DisplayCharacter*>(movie.top->resolvePath("tinted"));
        ASSERT_NE(tinted, nullptr);
        EXPECT_TRUE(tinted->ownsColorTransform());
    });
    EXPECT_GE(compareWithReferencePixels(readScreen(), reference, 3), 15000);
}
