// The minimap drawn on a real GLES2 context: the generated city's map texture turned and zoomed
// to the camera's view, a three-point route's ribbon, the rim, the north marker and two markers,
// against tools/minimap_reference.py, which rotates and scales the same texture with numpy,
// builds and fills the ribbon from its points and composites the sheet's frames.
#include "Data/Flipsheet/Flipsheet.h"
#include "Data/Flipsheet/SpriteBatch.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/GPS.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/MapView.h"
#include "Game/HUD/Minimap.h"
#include "Game/Varkon/Player.h"
#include "Game/World/GameObjectManager.h"
#include "kzf/app/AppPlatform.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/IVideoDriver.h"

#include "GLTestContext.h"
#include "TestSupport.h"
#include "../../GLApplication.h"
#include "../../GameDataKit.h"
#include "../../PictureKit.h"
#include "../Vehicles/VehicleKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Draws one minimap scene through the HUD and a GLES2 context, has a script compose the same scene
// from a JSON description, and compares the two pictures pixel by pixel. SetUp generates the
// sprite sheet, the route's effect and the city map in a temporary bundle, so the game and the
// script read the same sheet and map files. The test places the map, player, camera, route and
// markers, reads the frame back through Draw and writes the same numbers into the JSON. Much of
// the state lives in process-wide singletons, which TearDown has to put back.
constexpr int kWidth = 960;
constexpr int kHeight = 640;
// The JSON's "clear" entry and the test that counts changed pixels repeat these three colour
// values, so all three places change together.
const quarra::color kClear(40, 60, 80, 255);

class MiniMapDrawnGL : public ::testing::Test {
protected:
    void SetUp() override {
        kztest::GLTestContext& gl = kztest::GLTestContext::get();
        ASSERT_TRUE(gl.ok()) << gl.error();
        ASSERT_TRUE(gl.makeCurrent());
        target_ = std::make_unique<kztest::GLOffscreenTarget>(kWidth, kHeight);
        ASSERT_TRUE(target_->ok());
        // The shell has to carry the offscreen framebuffer's name before app_ is created below, so
        // that the application finds it as its screen.
        shell_.framebuffer = int(target_->framebuffer());
        kzf::AppPlatform::Get()->SetShell(&shell_);
        const std::string data = gametest::AbsoluteDataFolder();
        ASSERT_FALSE(data.empty());
        // The shader config and folder are linked from the game data, while the other files are
        // generated into the bundle. The && makes a failed mkdir fail the whole command.
        ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(dir_.file("bundle")) + " " +
                              kztest::shellQuote(dir_.file("docs")) + " && ln -s " +
                              kztest::shellQuote(data + "/glsl.config") + " " + kztest::shellQuote(data + "/GLSL") + " " +
                              kztest::shellQuote(dir_.file("bundle"))),
                  0);
        ASSERT_TRUE(gametest::RunTool("hud_sheet.py", "write " + kztest::shellQuote(dir_.file("bundle"))));
        // The route's effect, as the generated city has it.
        ASSERT_EQ(kztest::run(kztest::shellQuote(KZ_CITY_ASSETS) + " effects " +
                              kztest::shellQuote(dir_.file("bundle/CustomNonTextured.bdae")) +
                              " 'Custom Non Textured Blend No Depth=Unlit Non Textured Blend No Depth'"),
                  0);
        std::string printed;
        // The tool writes the map picture and prints five numbers: the four world bounds, then the
        // picture's size. The bounds go both to the game through preset_ and to the reference
        // through the JSON.
        ASSERT_TRUE(gametest::RunTool("minimap_reference.py", "map " + kztest::shellQuote(dir_.file("bundle/city_map.png")),
                                      "", &printed));
        std::istringstream words(printed);
        ASSERT_TRUE(words >> preset_.bounds[0] >> preset_.bounds[1] >> preset_.bounds[2] >> preset_.bounds[3] >> mapSize_)
            << printed;
        preset_.mapTexture = "./city_map.png";
        app_ = std::make_unique<gametest::GLApplication>(dir_.file("bundle"), dir_.file("docs"), kWidth, kHeight);
        ASSERT_NE(Application::GetVideoDriver(), nullptr);
        hud_ = CHudManager::GetInstance();
        // The HUD manager is a singleton, so whatever an earlier test in this process left in it
        // goes before the new build.
        hud_->Clear();
        hud_->Build();
        hud_->SetOwner(app_.get());
        ASSERT_TRUE(hud_->sheet->isLoaded());
    }
    // Undoes the changes to the singletons while the application still exists, then drops the
    // application before the target it drew to. The shell is detached last: AppPlatform holds a
    // plain pointer to shell_, which dies with this fixture.
    void TearDown() override {
        MapView::GetArrow().visible = 1;
        GPS::GetInstance()->Reset();
        GPS::GetInstance()->SetMapTexture(nullptr);
        // The player is created in the test body, so it is still null when the test stopped
        // earlier. The car is detached first because car_ belongs to the fixture, not to the
        // player.
        if (player_) {
            player_->m_currentVehicle = nullptr;
            player_.reset();
        }
        CameraManager::GetInstance()->Reset();
        hud_->Clear();
        MapView::Clear();
        app_.reset();
        target_.reset();
        kztest::resetGLBindings();
        kzf::AppPlatform::Get()->SetShell(nullptr);
    }

    // Draws a frame holding just the minimap and returns it as RGB with the top row first. The
    // pixels are read after endScene, once the queued sprites have been flushed.
    gametest::Picture Draw(MiniMap& minimap) {
        quarra::IVideoDriver* driver = Application::GetVideoDriver();
        target_->bind();
        driver->beginScene();
        driver->setClearColor(kClear);
        driver->clearBuffers(1 | 2);
        driver->begin2DMode();
        // Sprites still queued from elsewhere would otherwise be flushed into this picture.
        SpriteBatch::GetInstance()->clear();
        minimap.Draw();
        SpriteBatch::GetInstance()->flush();
        driver->end2DMode();
        driver->endScene();
        const std::vector<uint8_t> rgba = target_->readPixels();
        gametest::Picture p;
        p.width = kWidth;
        p.height = kHeight;
        p.rgb.resize(size_t(kWidth) * kHeight * 3);
        // GL returns the bottom row first, so the rows are turned over and alpha is dropped.
        // Picture row 0 comes from GL row 639, so its first pixel is read from byte 639 * 960 * 4
        // = 2453760.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    p.rgb[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(c)] =
                        rgba[(size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4 + size_t(c)];
        return p;
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives everything
    // that may have files open in it.
    kztest::TempDir dir_;
    gametest::OneScreenShell shell_{kWidth, kHeight};
    std::unique_ptr<kztest::GLOffscreenTarget> target_;
    std::unique_ptr<gametest::GLApplication> app_;
    CHudManager* hud_ = nullptr;
    WorldPreset preset_;
    int mapSize_ = 0;
    MetaType carType_;
    TestVehicle car_;
    std::unique_ptr<Player> player_;
};

} // namespace

// The scene is described twice, once in game objects and once in the JSON below. Positions, route
// points and markers are literals in both, so a change to one needs the same change in the other.
TEST_F(MiniMapDrawnGL, TheMinimapWithARouteAndMarkersMatchesTheReference) {
    MapView::LoadMapTexture(preset_, 2);
    MapTexture* map = MapView::GetMapTexture(2);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->width, mapSize_);
    ASSERT_NE(map->texture, nullptr);
    MiniMap* minimap = GetHudMiniMap();
    ASSERT_NE(minimap, nullptr);
    minimap->SetMapTexture(map);
    minimap->Show();
    minimap->zoom = 0.8f;
    // The scene description has no entry for the arrow, so it is hidden here; TearDown shows it
    // again for later tests.
    MapView::GetArrow().visible = 0;

    // The player drives a car at a crossing of the city; the camera looks 30 degrees east of
    // north.
    const quarra::vector3d at(98064, -432, 0);
    carType_.kind = 4;
    carType_.isVehicle = true;
    car_.metaType = &carType_;
    car_.sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
    car_.sceneNode->setPosition(at);
    // No scene pass runs in this test, so the absolute position is worked out here by hand.
    car_.sceneNode->updateAbsoluteTransformation(false);
    player_ = std::make_unique<Player>(false);
    player_->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
    player_->makeCurrent();
    player_->m_currentVehicle = &car_;
    // The flags and the vehicle pointer put the player at the wheel directly, without playing the
    // entering of the car.
    player_->m_stateFlags |= Character::kStateSeated | Character::kStateWantToDrive;
    // A unit vector with x east and y north: sin 30 = 0.5 and cos 30 = 0.866.
    const float view[2] = {0.5f, std::sqrt(3.0f) / 2.0f};
    // The camera stands 500 behind the car along the view and 300 up: x is 98064 - 250 = 97814 and
    // y is about -432 - 433 = -865.
    CameraManager::GetInstance()->SetPosition(quarra::vector3d(at.X - 500 * view[0], at.Y - 500 * view[1], 300));
    CameraManager::GetInstance()->SetTarget(at);

    // The player's route: north up the next avenue, from the destination end to the car.
    GPS* gps = GPS::GetInstance();
    gps->Reset();
    gps->SetMapTexture(map);
    GPSRoute& route = gps->PlayerRoute();
    // Two legs of 1024 each: y from 592 to -432, then x from 99088 to 98064. The last point is the
    // car's own position.
    route.points = {{99088, 592, 0}, {99088, -432, 0}, {98064, -432, 0}};
    route.active = 1;
    route.CreateGeometry();
    ASSERT_EQ(route.vertices.size(), 14u);

    // A destination marker near by, an item's far away (on the rim).
    const int32_t near[3] = {97764, -232, 0}, far[3] = {95000, 3000, 0};
    // The first marker is (-300, 200) from the car, about 360 away; the second is (-3064, 3432),
    // about 4600 away. The glyphs given here pair with frames 39 and 37 in the JSON.
    minimap->AddMarkerAt(near, GPS::kDestinationGlyph, 0);
    minimap->AddMarkerAt(far, 7, 0);

    Draw(*minimap);   // the screen's target set up
    const gametest::Picture drawn = Draw(*minimap);
    ASSERT_NE(gps->RouteMaterial(), nullptr);
    // The name is the left side of the pair given to the effects tool in SetUp, so a route drawn
    // with some other material fails here.
    EXPECT_STREQ(gps->RouteMaterial()->getRenderer()->getName(), "Custom Non Textured Blend No Depth");
    gametest::KeepPicture(drawn, "minimap");

    int32_t ax, ay, aw, ah;
    ASSERT_TRUE(minimap->MapArea(ax, ay, aw, ah));
    char scene[2048];
    // Nine significant digits carry a float over without loss: the zoom 0.8f is written as
    // 0.800000012.
    std::snprintf(scene, sizeof scene,
                  R"({"width": %d, "height": %d, "clear": [40, 60, 80], "map": "%s", "bounds": [%d, %d, %d, %d],
                      "tracked": [%.1f, %.1f], "view": [%.9g, %.9g], "zoom": %.9g, "area": [%d, %d, %d, %d],
                      "inset": 6, "sheet": "%s", "sheet_texture": "%s", "rim": 8, "north": 40,
                      "route": {"points": [[99088, 592], [99088, -432], [98064, -432]], "width": 1.5,
                                "colour": [55, 255, 0, 255]},
                      "markers": [{"at": [97764, -232], "frame": 39}, {"at": [95000, 3000], "frame": 37}]})",
                  kWidth, kHeight, dir_.file("bundle/city_map.png").c_str(), preset_.bounds[0], preset_.bounds[1],
                  preset_.bounds[2], preset_.bounds[3], double(at.X), double(at.Y), double(view[0]), double(view[1]),
                  double(minimap->zoom), ax, ay, aw, ah, dir_.file("bundle/hud.json").c_str(),
                  dir_.file("bundle/huds.png").c_str());
    kztest::writeFile(dir_.file("scene.json"), scene);
    ASSERT_TRUE(gametest::RunTool("minimap_reference.py", "reference " + kztest::shellQuote(dir_.file("scene.json")) + " " +
                                                              kztest::shellQuote(dir_.file("want.ppm"))));
    gametest::Picture want;
    ASSERT_TRUE(gametest::ReadPpm(dir_.file("want.ppm"), want));
    gametest::KeepPicture(want, "minimap_ref");
    ASSERT_EQ(want.width, kWidth);
    ASSERT_EQ(want.height, kHeight);

    // A pixel matches when the reference has its colour there or a pixel away (filtering and
    // rasterisation move edges by up to a pixel).
    auto near3 = [](const uint8_t* a, const uint8_t* b, int tolerance) {
        for (int k = 0; k < 3; ++k)
            if (std::abs(int(a[k]) - int(b[k])) > tolerance) return false;
        return true;
    };
    // Looks from the drawn pixel into the 3 by 3 block around it in the reference, skipping
    // neighbours outside the picture: corner (0, 0) has four candidates. The search goes one way
    // only, so the ribbon's pixels are also counted in both pictures.
    auto matches = [&](int x, int y, int tolerance) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int rx = x + dx, ry = y + dy;
                if (rx >= 0 && ry >= 0 && rx < kWidth && ry < kHeight && near3(drawn.at(x, y), want.at(rx, ry), tolerance))
                    return true;
            }
        return false;
    };
    int changed = 0, off = 0, far2 = 0, routeDrawn = 0, routeWanted = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* a = drawn.at(x, y);
            const uint8_t* b = want.at(x, y);
            changed += a[0] != 40 || a[1] != 60 || a[2] != 80;
            // The ribbon's green: nothing else on the map is that green.
            routeDrawn += a[1] > 200 && a[0] < 120 && a[2] < 80;
            routeWanted += b[1] > 200 && b[0] < 120 && b[2] < 80;
            // A match ends the work on this pixel, so far2 counts a subset of off: pixels that
            // miss even with a tolerance of 72 per channel.
            if (matches(x, y, 12)) continue;
            ++off;
            far2 += !matches(x, y, 72);
        }
    EXPECT_GT(changed, 25000) << "the map window and the rim";
    EXPECT_GT(routeWanted, 150) << "the reference has the route";
    // The allowance is a fifth of the reference's count: with 400 wanted, 320 to 480 pass.
    EXPECT_NEAR(routeDrawn, routeWanted, routeWanted / 5) << "the ribbon is drawn where the reference has it";
    // Under two percent of the changed pixels may miss: with 30000 changed, at most 599.
    EXPECT_LT(off, changed / 50);
    // The small marker sprites' white outlines come out a pixel narrower through the driver's
    // half-texel offset: a few of their pixels differ more.
    EXPECT_LE(far2, 20);
    // Outside the minimap nothing is drawn.
    for (int y = 0; y < kHeight; y += 7)
        for (int x = 0; x < kWidth; x += 7)
            if (x > 210 || y > 210) ASSERT_TRUE(near3(drawn.at(x, y), want.at(x, y), 0)) << x << " " << y;
}
