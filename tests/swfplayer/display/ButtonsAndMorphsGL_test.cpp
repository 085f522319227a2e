// Buttons in their up, over and down states and morph shapes at several ratios drawn on Mesa
// through the root movie, compared with tools/movie_reference.py drawing the same description
// (pixels within a pixel of an outline or of a stroke's side aside).
#include "swfplayer/display/ButtonInstance.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/script/EventRecord.h"
#include "swfplayer/swf/swfplayer_render_handler_quarra.h"

#include "SwfGLKit.h"
#include "SwfTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// Both values are whole pixels. The screen therefore has 160 x 120 = 19200 of them, which is the
// total to hold against the 15000 pixels each comparison below asks for.
constexpr int kSymbolWidth = 160;
constexpr int kSymbolHeight = 120;

// Each test gets its own screen and render handler. The order matters: the handler is installed
// after the screen exists and is taken away before the screen closes.
class ButtonsAndMorphsGL : public swftest::SwfGLTest {
protected:
    void SetUp() override {
        openScreen(kSymbolWidth, kSymbolHeight);
        // A fatal assertion inside openScreen returns from that function alone, so SetUp has to
        // look for the failure itself. Without this line the handler would be installed with no
        // screen behind it.
        if (HasFatalFailure()) return;
        installHandler();
    }
    void TearDown() override {
        removeHandler();
        closeScreen();
    }
};

} // namespace

TEST_F(ButtonsAndMorphsGL, ButtonStatesMatchTheReference) {
    // Up: a red square; over: a green one further right under a half-transparent record colour
    // transform; down: a blue bar across both. The hit square covers them all.
    const std::string tags = R"(
        {"tag": "DefineShape", "id": 1, "code": 32, "bounds": [0, 800, 0, 800], "fills": [{"color": [210, 40, 40, 255]}],
         "records": [{"move": [0, 0], "fill0": 1}, {"edge": [800, 0]}, {"edge": [0, 800]}, {"edge": [-800, 0]}, {"edge": [0, -800]}]},
        {"tag": "DefineShape", "id": 2, "code": 32, "bounds": [0, 600, 0, 600], "fills": [{"color": [40, 200, 60, 255]}],
         "records": [{"move": [0, 0], "fill0": 1}, {"edge": [600, 0]}, {"edge": [0, 600]}, {"edge": [-600, 0]}, {"edge": [0, -600]}]},
        {"tag": "DefineShape", "id": 3, "code": 32, "bounds": [0, 1600, 0, 300], "fills": [{"color": [40, 60, 220, 255]}],
         "records": [{"move": [0, 0], "fill0": 1}, {"edge": [1600, 0]}, {"edge": [0, 300]}, {"edge": [-1600, 0]}, {"edge": [0, -300]}]},
        {"tag": "DefineButton2", "id": 10, "records": [
            {"states": ["up", "hit"], "character": 1, "depth": 1},
            {"states": ["over"], "character": 2, "depth": 2, "translate": [900, 100], "mult": [256, 256, 256, 128]},
            {"states": ["over", "down"], "character": 1, "depth": 3, "translate": [0, 900], "scale": [0.5, 0.5],
             "filters": [{"type": "blur", "blur": [6.0, 6.0]}]},
            {"states": ["down"], "character": 3, "depth": 4, "translate": [0, 300]}], "conditions": []},
        {"tag": "PlaceObject2", "depth": 1, "character": 10, "name": "btn", "translate": [400, 300]})";
    // One description feeds both sides: writeMovie turns it into the bytes that are played, and
    // movieReference draws the expected pixels from the same text.
    const std::string spec = screenMovie(tags);
    const std::vector<uint8_t> bytes = swftest::writeMovie(spec);
    ASSERT_FALSE(bytes.empty());
    // Each row holds the events that bring a fresh button into the state. Down is reached through
    // over, so its row rolls over first and then presses; up needs no event.
    const struct {
        const char* state;
        std::vector<uint8_t> events;
    } states[] = {{"up", {}}, {"over", {EVENT_ROLL_OVER}}, {"down", {EVENT_ROLL_OVER, EVENT_PRESS}}};
    for (const auto& s : states) {
        SCOPED_TRACE(s.state);
        const std::vector<uint8_t> reference = movieReference(spec, "30,30,30", std::string("1 ") + s.state);
        ASSERT_FALSE(reference.empty());
        showMovie(bytes, quarra::color(30, 30, 30, 255), [&](swftest::PlayedMovie& movie) {
            ASObject* found = movie.top->resolvePath("btn");
            // A fatal assertion in this lambda leaves the lambda alone. The pixel comparison after
            // showMovie still runs and reports its own result.
            ASSERT_NE(found, nullptr);
            auto* button = static_cast<DisplayCharacter*>(found);
            ASSERT_EQ(button->classId, kButtonInstanceClass);
            for (uint8_t id : s.events) {
                EventRecord event;
                event.id = id;
                button->callEventHandler(event);
            }
        });
        // At least 15000 of the 19200 pixels, about 78 percent, must have been comparable. The
        // bound keeps the test from passing when nearly everything was set aside as outline.
        EXPECT_GE(compareWithReferencePixels(readScreen(), reference, 3), 15000);
    }
}

TEST_F(ButtonsAndMorphsGL, MorphShapesMatchTheReferenceAtTheirRatios) {
    // A red square with a green outline morphing into a wider blue one further right and down,
    // both drawn as two paths of two edges each.
    const std::string morph = R"(
        {"tag": "DefineMorphShape", "id": 1, "start_bounds": [0, 1000, 0, 1000], "end_bounds": [600, 2600, 400, 1800],
         "fills": [{"type": "solid", "start": [220, 30, 30, 255], "end": [30, 60, 230, 255]}],
         "lines": [{"start_width": 40, "end_width": 100, "start_color": [40, 220, 40, 255], "end_color": [240, 240, 40, 255]}],
         "start_records": [{"move": [0, 0], "fill0": 1, "line": 1}, {"edge": [1000, 0]}, {"edge": [0, 1000]},
                           {"move": [1000, 1000]}, {"edge": [-1000, 0]}, {"edge": [0, -1000]}],
         "end_records": [{"move": [600, 400]}, {"edge": [2000, 0]}, {"edge": [0, 1400]},
                         {"move": [2600, 1800]}, {"edge": [-2000, 0]}, {"edge": [0, -1400]}]},
        {"tag": "PlaceObject2", "depth": 1, "character": 1, "translate": [200, 200], "ratio": )";
    // The two ends and a point between them. 16384 of 65535 is a quarter of the way, so the left
    // edge stands at 0 + 600 / 4 = 150 twips and the line is 40 + 60 / 4 = 55 twips wide.
    for (int ratio : {0, 16384, 65535}) {
        SCOPED_TRACE(ratio);
        // The description above stops right after the ratio key, so the number and the closing
        // brace complete the JSON object here.
        const std::string spec = screenMovie(morph + std::to_string(ratio) + "}");
        const std::vector<uint8_t> reference = movieReference(spec, "30,30,30");
        ASSERT_FALSE(reference.empty());
        const std::vector<uint8_t> bytes = swftest::writeMovie(spec);
        ASSERT_FALSE(bytes.empty());
        showMovie(bytes, quarra::color(30, 30, 30, 255));
        EXPECT_GE(compareWithReferencePixels(readScreen(), reference, 3), 15000);
    }
}
