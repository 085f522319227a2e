// A PNG that a script loads into a clip, drawn on Mesa where the clip stands: the engine's
// texture manager reads the file (the host gives no image of its own) and the picture matches
// numpy placing the same pixels on the background.
#include "swfplayer/host/PlayerContext.h"

#include "ActionTestKit.h"
#include "SwfGLKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace swfplayer;
using namespace actiontest;

namespace {

// The numpy program below spells out its 64 x 96 screen and the corner (30, 20) as literals, so a
// change to these sizes or to the clip's translation has to be made there too.
constexpr int kWidth = 96;
constexpr int kHeight = 64;

class MovieLoadingGL : public swftest::SwfGLTest {
protected:
    void SetUp() override {
        openScreen(kWidth, kHeight);
        // A fatal assertion inside openScreen leaves only that function, so without this check the
        // setup would go on with no usable screen.
        if (HasFatalFailure()) return;
        PlayerContext::resetForTests();
        PlayerInitRecord params;
        params.videoDriver = driver;
        params.hostInterface = &host;
        context = PlayerContext::getOrCreate(params);
        installHandler(params);
    }
    void TearDown() override {
        // This runs even when SetUp stopped early. The order undoes SetUp: the handler and the
        // context go while the screen is still open.
        removeHandler();
        PlayerContext::resetForTests();
        closeScreen();
    }

    swftest::RecordingHost host;
    PlayerContext* context = nullptr;
};

TEST_F(MovieLoadingGL, APngLoadedIntoAClipIsDrawnWhereTheClipStands) {
    kztest::TempDir dir;
    // A 24 x 16 opaque picture whose every pixel differs from its neighbours.
    swftest::python("import numpy as np\n"
                    "from PIL import Image\n"
                    "y, x = np.mgrid[0:16, 0:24]\n"
                    "img = np.stack([x * 10 + 5, y * 15 + 5, ((x + y) % 2) * 200 + 20], -1).astype(np.uint8)\n"
                    "Image.fromarray(img, 'RGB').save('" + dir.file("pic.png") + "')\n");
    // Positions are in twips, 20 to a pixel, so the translation [600, 400] puts the clip at pixel
    // (30, 20).
    const std::string tags =
        R"({"tag": "DefineSprite", "id": 2, "frames": 1, "tags": [{"tag": "ShowFrame"}, {"tag": "End"}]},
           {"tag": "PlaceObject2", "character": 2, "depth": 1, "name": "a", "translate": [600, 400]}, )" +
        doAction(discard(call(var("a"), "loadMovie", {str("pic.png")}))) + ", " + kShow;
    const std::string spec = R"({"version": 10, "rect": [0, )" + std::to_string(kWidth * 20) + ", 0, " +
                             std::to_string(kHeight * 20) + R"(], "frames": 1, "tags": [)" + tags +
                             R"(, {"tag": "End"}]})";
    swftest::PlayedMovie movie(swftest::writeMovie(spec), context);
    // The script names a bare "pic.png", so the base directory must be set before the advance that
    // runs the script.
    movie.player->setBaseDirectory((dir.path() + "/").c_str());
    movie.top->advance(1.0f / 24);
    DisplayCharacter* a = movie.top->displayList().getByName("a");
    ASSERT_NE(a, nullptr);
    // The clip began as a sprite; a generic character under the same name shows that the image
    // took its place.
    EXPECT_TRUE(a->isA(CLASS_GENERIC_CHARACTER));

    // The viewport equals the stage in pixels, so the picture is drawn unscaled and can be
    // compared byte for byte.
    movie.root->setViewport(0, 0, kWidth, kHeight);
    movie.root->setDisplayViewport(0, 0, kWidth, kHeight, 0);
    driver->beginScene();
    driver->setClearColor(quarra::color(40, 40, 40, 255));
    driver->clearBuffers(3);
    movie.root->display();
    driver->endScene();
    handler->resetState();
    const std::vector<uint8_t> drawn = readScreen();
    ASSERT_EQ(drawn.size(), size_t(kWidth * kHeight * 3));
    // numpy's screen: the same PNG at (30, 20) over the background the screen shows at its
    // corner (the movie's own backdrop).
    const std::string program = "import numpy as np\n"
                                "from PIL import Image\n"
                                "img = np.asarray(Image.open('" + dir.file("pic.png") + "').convert('RGB'))\n"
                                "screen = np.full((64, 96, 3), (" + std::to_string(drawn[0]) + ", " +
                                std::to_string(drawn[1]) + ", " + std::to_string(drawn[2]) + "), np.uint8)\n"
                                "screen[20:20 + img.shape[0], 30:30 + img.shape[1]] = img\n"
                                "import sys\nsys.stdout.write(screen.tobytes().hex())\n";
    const std::string hex = swftest::python(program);
    // Two hex digits per byte make the reference exactly as long as the drawn bytes, which the
    // comparison loop relies on when it indexes both.
    ASSERT_EQ(hex.size(), size_t(kWidth * kHeight * 3 * 2));
    std::vector<uint8_t> reference;
    for (size_t i = 0; i < hex.size(); i += 2) reference.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));

    int wrong = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        // The count rises only for differences above 3, and only the first five are reported.
        // Index 5852 is pixel 1950, which is (30, 20), channel 2: the picture's first blue value,
        // 20.
        if (std::abs(int(drawn[i]) - int(reference[i])) > 3 && ++wrong <= 5) {
            ADD_FAILURE() << "pixel (" << (i / 3) % kWidth << ", " << (i / 3) / kWidth << ") channel " << i % 3
                          << ": drawn " << int(drawn[i]) << ", numpy " << int(reference[i]);
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(host.text(), "");
}

} // namespace
