// The city generator's model writer (city_assets model): nodes placed in their parents, meshes
// drawn with the material of the texture given before them, named clips over the one
// animation, and the descriptions it refuses.
#include "../../DeviceApplication.h"

#include "Core/Application.h"
#include "Game/World/PooledNode.h"

#include "quarra/gui/ITimelineController.h"
#include "quarra/video/CMaterial.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The build's city model writer.
std::string CityAssetsProgram() {
    const char* dir = std::getenv("KZ_BINARY_DIR");
    return std::string(dir && *dir ? dir : ".") + "/tools/citygen/city_assets";
}

// Runs the writer on the description; its exit status, what it printed in `printed`.
int WriteCityModel(const kztest::TempDir& dir, const std::string& out, const std::string& description,
               std::string* printed = nullptr) {
    const std::string input = dir.file("model.txt");
    if (!kztest::writeFile(input, description)) return -1;
    int status = -1;
    const std::string text = kztest::runOutput(kztest::shellQuote(CityAssetsProgram()) +
                                                   " model " + kztest::shellQuote(dir.file(out)) + " " +
                                                   kztest::shellQuote(input) + " 2>&1",
                                               &status);
    if (printed) *printed = text;
    return status;
}

TEST(CityModelWriter, PlacesNodesBindsEachMeshToItsTexturesMaterialAndNamesClips) {
    gametest::DeviceApplication app{0};
    kztest::TempDir dir;
    std::string printed;
    ASSERT_EQ(WriteCityModel(dir, "gun.bdae",
                         "effect Gun body default\n"
                         "texture city_roof.tga\n"
                         "node gun -\n"
                         "box gun -1 -20 1 2 -2 2 1 1\n"
                         "node tip gun 0 -20 1.5\n"
                         "texture sfx_fire.tga\n"
                         "node flash tip\n"
                         "quad flash -3 -3 3 3 0 1 1\n"
                         "animate flash 200\n"
                         "clip shoot 0 100\n"
                         "clip idle 100 200\n",
                         &printed),
              0)
        << printed;
    quarra::RefPtr<quarra::ISceneNode> model = Application::LoadScene(dir.file("gun.bdae").c_str(), true);
    ASSERT_TRUE(model);
    quarra::RefPtr<quarra::ISceneNode> tip = model->findNodeByUID("tip");
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->getPosition(), quarra::vector3d(0, -20, 1.5f));
    EXPECT_EQ(model->findNodeByUID("gun")->getPosition(), quarra::vector3d(0, 0, 0)) << "no place: the origin";
    quarra::RefPtr<quarra::ISceneNode> body = model->findNodeByUID("gun-mesh"), flash = model->findNodeByUID("flash-mesh");
    ASSERT_TRUE(body && flash);
    EXPECT_EQ(flash->getParent()->getParent(), tip.get());
    ASSERT_TRUE(body->getMaterial(0) && flash->getMaterial(0));
    EXPECT_STREQ(body->getMaterial(0)->getName(), "city_roof");
    EXPECT_STREQ(flash->getMaterial(0)->getName(), "sfx_fire");

    quarra::IClipTimelineController* clips = FirstClipController(model.get());
    ASSERT_NE(clips, nullptr);
    ASSERT_GE(clips->setClipByName("idle"), 0);
    EXPECT_EQ(clips->Start, 100.0f);
    EXPECT_EQ(clips->End, 200.0f);
    ASSERT_GE(clips->setClipByName("shoot"), 0);
    EXPECT_EQ(clips->Start, 0.0f);
    EXPECT_EQ(clips->End, 100.0f);
}

TEST(CityModelWriter, RefusesDescriptionsItCannotWrite) {
    const std::string head = "effect E default\ntexture a.tga\nnode n -\n";
    struct Case {
        const char* what;
        std::string description;
        const char* message;
    } cases[] = {
        {"a clip before the animation", head + "clip shoot 0 10\n", "no animation before it"},
        {"a clip past the animation's end", head + "animate n 100\nclip shoot 50 101\n", "clip shoot"},
        {"a clip ending where it starts", head + "animate n 100\nclip shoot 50 50\n", "clip shoot"},
        {"a texture given twice", head + "texture a.tga\n", "given twice"},
        {"a place of two numbers", head + "node m n 1 2\n", "node NAME PARENT [X Y Z]"},
        {"a place with more after it", head + "node m n 1 2 3 4\n", "node NAME PARENT [X Y Z]"},
        {"a place that is not a number", head + "node m n 1 x 3\n", "node NAME PARENT [X Y Z]"},
    };
    kztest::TempDir dir;
    for (const Case& c : cases) {
        std::string printed;
        EXPECT_NE(WriteCityModel(dir, "bad.bdae", c.description, &printed), 0) << c.what;
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.what << ": " << printed;
    }
}

} // namespace
