// The root movie on Mesa through the engine: a fitted movie's frame drawn into its display
// viewport with the clear colour around it, and the pointer carried through the engine's
// camera ray onto a 3D surface.
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/ExternalPlacement.h"
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/movie/MovieDefImpl.h"
#include "swfplayer/movie/TagLoaders.h"
#include "swfplayer/swf/swfplayer_render_handler_quarra.h"

#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CSceneManager.h"

#include "SwfGLKit.h"
#include "SwfTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace swfplayer;
using quarra::RefPtr;

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;

// Fills the movie's frame with the root movie's background colour, as a movie whose only
// content is its backdrop would (the render handler itself leaves the background alone).
class BackdropDefinition : public CharacterDefinition {
public:
    BackdropDefinition(SwfPlayer* player, RootMovie* root, const SwfRect& frame)
        : CharacterDefinition(player), root_(root), frame_(frame) {}
    void display(DisplayCharacter* character) override {
        RenderHandler* handler = swf_get_render_handler();
        handler->setMatrix(character->getWorldMatrix());
        handler->setColorTransform(SwfCxform());
        handler->setFillColor(0, root_->getBackgroundColor());
        const float corners[8] = {frame_.xmin, frame_.ymin, frame_.xmax, frame_.ymin,
                                  frame_.xmin, frame_.ymax, frame_.xmax, frame_.ymax};
        handler->drawMeshStrip(corners, 4);
    }

private:
    RootMovie* root_;
    SwfRect frame_;
};

std::string movieSpec(int widthTwips, int heightTwips) {
    return R"({"version": 10, "rect": [0, )" + std::to_string(widthTwips) + ", 0, " + std::to_string(heightTwips) +
           R"(], "rate": 7680, "frames": 1, "tags": [{"tag": "ShowFrame"}, {"tag": "End"}]})";
}

class RootMovieGL : public swftest::SwfGLTest {
protected:
    void SetUp() override {
        openScreen(kWidth, kHeight);
        if (HasFatalFailure()) return;
        PlayerContext::resetForTests();
        PlayerInitRecord params;
        params.videoDriver = driver;
        params.hostInterface = &host;
        context_ = PlayerContext::getOrCreate(params);
        installHandler(params);
        if (HasFatalFailure()) return;
        registerTagLoaders();
        player = new SwfPlayer(context_);
    }
    void TearDown() override {
        root.reset();
        definition.reset();
        player.reset();
        removeHandler();
        PlayerContext::resetForTests();
        closeScreen();
    }

    void load(int widthTwips, int heightTwips) {
        source = std::make_unique<swftest::MemorySource>(swftest::writeMovie(movieSpec(widthTwips, heightTwips)));
        definition = new MovieDefImpl(player.get(), 0, 0);
        definition->read(source->open());
        root = new RootMovie(player.get(), definition.get());
    }

    // The root movie drawn over the clear colour; the screen, RGB, top row first.
    std::vector<uint8_t> draw(quarra::color clear) {
        driver->beginScene();
        driver->setClearColor(clear);
        driver->clearBuffers(3);
        root->display();
        driver->endScene();
        return readScreen();
    }

    swftest::RecordingHost host;
    PlayerContext* context_ = nullptr;
    SwfPtr<SwfPlayer> player;
    std::unique_ptr<swftest::MemorySource> source;
    SwfPtr<MovieDefImpl> definition;
    SwfPtr<RootMovie> root;
};

TEST_F(RootMovieGL, ABackdropFillsTheFittedDisplayViewportAndNothingElse) {
    struct Case {
        const char* what;
        int widthTwips, heightTwips;
        int fitMode;
        int inside[4];   // the display viewport's first and last pixel columns and rows
    };
    const Case cases[] = {
        // 40 x 30 shown all in 96 x 64: 85 wide, 5 from the left.
        {"pillar-boxed", 800, 600, 2, {5, 89, 0, 63}},
        // 40 x 10: 24 high, 20 from the top.
        {"letter-boxed", 800, 200, 2, {0, 95, 20, 43}},
        // Exact fit stretches over the whole viewport.
        {"stretched", 800, 200, 0, {0, 95, 0, 63}},
    };
    const SwfColor backdrop{200, 40, 90, 255};
    const quarra::color clear(10, 20, 30, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.widthTwips, c.heightTwips);
        SwfPtr<BackdropDefinition> fill(new BackdropDefinition(player.get(), root.get(), definition->getFrameRect()));
        SwfPtr<DisplayCharacter> clip(new GenericCharacter(player.get(), fill.get(), nullptr, -1));
        root->setRootClip(clip.get());
        root->setBackgroundColor(backdrop);
        root->setViewport(0, 0, kWidth, kHeight);
        root->setDisplayViewport(0, 0, kWidth, kHeight, c.fitMode);

        const std::vector<uint8_t> rgb = draw(clear);
        ASSERT_EQ(rgb.size(), size_t(kWidth * kHeight * 3));
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool in = x >= c.inside[0] && x <= c.inside[1] && y >= c.inside[2] && y <= c.inside[3];
                const uint8_t* p = &rgb[size_t(y * kWidth + x) * 3];
                const uint8_t want[3] = {in ? backdrop.r : uint8_t(10), in ? backdrop.g : uint8_t(20),
                                         in ? backdrop.b : uint8_t(30)};
                bool ok = true;
                for (int k = 0; k < 3; ++k) ok = ok && std::abs(int(p[k]) - int(want[k])) <= 2;
                if (!ok && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(p[0]) << " " << int(p[1]) << " "
                                  << int(p[2]) << (in ? " inside" : " outside");
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(root->isFirstFrameDone());
        root->setRootClip(nullptr);
        clip.reset();
    }
}

TEST_F(RootMovieGL, ThePointerIsCarriedOntoA3DSurfaceThroughTheCameraRay) {
    load(800, 600);   // 40 x 30 pixels, shown at its own size
    quarra::CSceneManager* scene = device->getSceneManager();
    ASSERT_NE(scene, nullptr);
    RefPtr<quarra::CCameraSceneNode> eye(new quarra::CCameraSceneNode(1, {0, 0, -10}, {0, 0, 0}, false));
    scene->getRootSceneNode()->addChild(eye.get());
    scene->setActiveCamera(eye.get());
    eye->setNearValue(1);
    eye->setFarValue(100);
    eye->updateAbsoluteTransformation(0);
    eye->updateMatrices();

    // A 10 x 10 quad facing the camera, its node moved 1 along x: texture (0, 0) at its corner
    // (-5, 5), u along +x, v along -y.
    RefPtr<quarra::CEmptySceneNode> surface(new quarra::CEmptySceneNode(2));
    scene->getRootSceneNode()->addChild(surface.get());
    surface->setPosition({1, 0, 0});
    surface->updateAbsoluteTransformation(0);
    const float vertices[12] = {-5, 5, 0, 5, 5, 0, 5, -5, 0, -5, -5, 0};
    const uint16_t indices[4] = {0, 1, 2, 3};
    ExternalPlacement placement;
    placement.player = player.get();
    placement.surfaceNode = surface.get();
    const float triangles[2][3][3] = {{{-5, 5, 0}, {5, 5, 0}, {-5, -5, 0}}, {{5, 5, 0}, {5, -5, 0}, {-5, -5, 0}}};
    std::memcpy(placement.surfaceTriangles, triangles, sizeof triangles);
    placement.surfaceVertices = vertices;
    placement.surfaceVertexCount = 4;
    placement.surfaceIndices = indices;
    placement.surfaceIndexCount = 4;

    // The screen's centre looks at the world's origin: (-1, 0) in the node, u 0.4 and v 0.5 of
    // the 40 x 30 movie.
    root->setScreenPointer(kWidth / 2, kHeight / 2, 0);
    int32_t x = 0, y = 0;
    placement.getMouse(&x, &y);
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 15);

    // Nothing moved: the mapping is kept even though the surface's triangles changed.
    const float elsewhere[2][3][3] = {};
    std::memcpy(placement.surfaceTriangles, elsewhere, sizeof elsewhere);
    placement.getMouse(&x, &y);
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 15);
    std::memcpy(placement.surfaceTriangles, triangles, sizeof triangles);

    // The surface moves: the same pointer now meets it at its own centre.
    surface->setPosition({0, 0, 0});
    surface->updateAbsoluteTransformation(0);
    placement.getMouse(&x, &y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 15);

    // A corner of the screen looks past the quad.
    root->setScreenPointer(0, 0, 0);
    placement.getMouse(&x, &y);
    EXPECT_EQ(x, -100000);
    EXPECT_EQ(y, -100000);
    scene->setActiveCamera(nullptr);
    eye->remove();
    surface->remove();
}

} // namespace
