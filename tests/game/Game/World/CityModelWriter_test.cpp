// The city generator's model writer (city_assets model): nodes placed in their parents, meshes
// drawn with the material of the texture given before them, named clips over the one
// animation, and the descriptions it refuses.
#include "../../DeviceApplication.h"

#include "Core/Application.h"
#include "Game/Render/CustomSkyBoxSceneNode.h"
#include "Game/World/PooledNode.h"

#include "quarra/collada/CColladaSkinnedMesh.h"
#include "quarra/collada/CColladaSkinnedMeshSceneNode.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/IMesh.h"
#include "quarra/scene/IMeshSceneNode.h"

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
    // Each call writes to the same model.txt, so a second call with the same dir replaces the
    // first one's input. If writing fails, -1 comes back and `printed` is left as it was.
    const std::string input = dir.file("model.txt");
    if (!kztest::writeFile(input, description)) return -1;
    int status = -1;
    // 2>&1 joins the error stream to the output, so `printed` holds a refusal whichever stream the
    // writer puts it on.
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
    // The order of the lines matters: what is drawn takes the texture line last seen above it. The
    // box follows city_roof.tga and the quad sfx_fire.tga, so one model gets two materials. A
    // parent of - puts the node at the top.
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
    // A material is named after its texture file without the extension. The body must keep
    // city_roof although another texture line comes later in the description.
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

// Rings of a surface of revolution, the library look of the effect, and keyed paths of several
// nodes in one animation whose named clips reach the last key.
TEST(CityModelWriter, RingsLooksAndKeyedPathsOfSeveralNodes) {
    gametest::DeviceApplication app{0};
    kztest::TempDir dir;
    std::string printed;
    // The ring runs from radius 2 at height 0 to radius 1 at height 3 in 8 quads. A path is a list
    // of keys of four numbers, milliseconds and then X Y Z: a has keys at 0, 1000 and 3000, b at 0
    // and 2000. The clip rest may end at 3000 because the animation lasts as long as its longest
    // path.
    ASSERT_EQ(WriteCityModel(dir, "sky.bdae",
                             "effect Sky default\n"
                             "look Unlit Textured Blend Texture Alpha No Culling\n"
                             "texture a.tga\n"
                             "node band -\n"
                             "ring band 2 0 1 3 8 4 0.25 0 100\n"
                             "node a - 10 0 0\n"
                             "node b - -10 0 0\n"
                             "path a 0 10 0 0 1000 0 10 0 3000 0 10 30\n"
                             "path b 0 -10 0 0 2000 0 -10 0\n"
                             "clip first 0 1000\n"
                             "clip rest 1000 3000\n",
                             &printed),
              0)
        << printed;
    quarra::RefPtr<quarra::ISceneNode> model = Application::LoadScene(dir.file("sky.bdae").c_str(), true);
    ASSERT_TRUE(model);
    // Eight quads of four corners: the first circle's corners at radius 2 and height 0 with
    // v 0.25, the second's at radius 1 and height 3 with v 0; grey 100.
    quarra::RefPtr<quarra::ISceneNode> band = model->findNodeByUID("band-mesh");
    ASSERT_TRUE(band && band->getMaterial(0) && band->getMaterial(0)->getRenderer());
    auto* meshNode = dynamic_cast<quarra::IMeshSceneNode*>(band.get());
    ASSERT_TRUE(meshNode && meshNode->getMesh() && meshNode->getMesh()->getMeshBufferCount() == 1);
    const quarra::CMeshBuffer& buffer = *meshNode->getMesh()->getMeshBuffer(0);
    std::vector<uint32_t> groups[8];
    skybox::HeightGroups(buffer, groups);
    // Neighbouring quads don't share corners: each of the 8 has two on either circle, which makes
    // 16 at each height and 32 in the buffer.
    ASSERT_EQ(groups[0].size(), 16u) << "the first circle's corners, height 0";
    ASSERT_EQ(groups[1].size(), 16u) << "the second's, height 3";
    const std::vector<std::pair<float, float>> uv = skybox::TexCoords(buffer);
    ASSERT_EQ(uv.size(), 32u);
    for (uint32_t i : groups[0]) EXPECT_FLOAT_EQ(uv[i].second, 0.25f);
    for (uint32_t i : groups[1]) EXPECT_FLOAT_EQ(uv[i].second, 0.0f);
    const quarra::box3d box = meshNode->getMesh()->getBoundingBox();
    // The wider circle has radius 2, and the box reaches the full -2 only because one of the 8
    // corners falls on the negative X axis.
    EXPECT_NEAR(box.MinEdge.X, -2.0f, 1e-4f);
    EXPECT_NEAR(box.MaxEdge.Z, 3.0f, 1e-4f);
    quarra::IClipTimelineController* clips = FirstClipController(model.get());
    ASSERT_NE(clips, nullptr);
    ASSERT_GE(clips->setClipByName("rest"), 0);
    EXPECT_EQ(clips->End, 3000.0f);
    // Each node follows its own keys: at 2000 a is on its way up, b at its last key.
    struct At {
        const char* clip;
        float ms;
        quarra::vector3d a, b;
    };
    // The times are on the animation's clock, not counted from the clip's start. At 500 a is
    // halfway from (10, 0, 0) to (0, 10, 0), so (5, 5, 0), and b is a quarter of the way to its
    // key at 2000, so (-7.5, -2.5, 0). At 2000 a is halfway between its keys at 1000 and 3000, so
    // Z is 15 of 30.
    for (const At& c : {At{"first", 500, {5, 5, 0}, {-7.5f, -2.5f, 0}}, At{"rest", 2000, {0, 10, 15}, {0, -10, 0}}}) {
        // The clip is chosen before the time, since 2000 lies outside the range of the clip first.
        // The positions are read only after onAnimate, which applies the time to the nodes.
        ASSERT_GE(clips->setClipByName(c.clip), 0);
        clips->setTime(c.ms);
        model->onAnimate(0);
        const quarra::vector3d a = model->findNodeByUID("a")->getPosition(), b = model->findNodeByUID("b")->getPosition();
        EXPECT_NEAR(a.X, c.a.X, 1e-3f) << c.ms;
        EXPECT_NEAR(a.Y, c.a.Y, 1e-3f) << c.ms;
        EXPECT_NEAR(a.Z, c.a.Z, 1e-3f) << c.ms;
        EXPECT_NEAR(b.X, c.b.X, 1e-3f) << c.ms;
        EXPECT_NEAR(b.Y, c.b.Y, 1e-3f) << c.ms;
    }
}

// Skinned boxes: one mesh whose boxes each stand in the frame of their joint node and move with
// it alone.
TEST(CityModelWriter, SkinnedBoxesAreOneMeshFollowingTheirJoints) {
    gametest::DeviceApplication app{0};
    kztest::TempDir dir;
    std::string printed;
    // tyres stands 10 to the right inside left, itself at -10, so it sits at the cart's origin
    // while its boxes belong to left and right. After the joint a skin line gives X and Y of one
    // corner, X and Y of the other, then the two heights: x -1 to 1, y -2 to 2, z 0 to 4 around
    // the joint.
    ASSERT_EQ(WriteCityModel(dir, "cart.bdae",
                             "effect Cart body default\n"
                             "texture city_roof.tga\n"
                             "node cart -\n"
                             "node left cart -10 0 0\n"
                             "node right cart 10 0 0\n"
                             "node tyres left 10 0 0\n"
                             "skin tyres left -1 -2 1 2 0 4 1 1\n"
                             "skin tyres right -1 -2 1 2 0 4 1 1\n",
                             &printed),
              0)
        << printed;
    quarra::RefPtr<quarra::ISceneNode> model = Application::LoadScene(dir.file("cart.bdae").c_str(), true);
    ASSERT_TRUE(model);
    quarra::RefPtr<quarra::ISceneNode> tyres = model->findNodeByUID("tyres"), right = model->findNodeByUID("right");
    ASSERT_TRUE(tyres && right);
    quarra::CColladaSkinnedMeshSceneNode* skin = nullptr;
    // The type is compared before the cast because static_cast checks nothing at run time. With no
    // match skin stays null and the assertion below ends the test.
    for (quarra::ISceneNode* child : tyres->getChildren())
        if (child->getType() == quarra::CColladaSkinnedMeshSceneNode::kType)
            skin = static_cast<quarra::CColladaSkinnedMeshSceneNode*>(child);
    ASSERT_TRUE(skin && skin->getSkinnedMesh());
    ASSERT_TRUE(skin->getMaterial(0));
    EXPECT_STREQ(skin->getMaterial(0)->getName(), "city_roof");
    const auto box = [&] {
        // The absolute transforms of the joints are brought up to date first, as the skin follows
        // them; only then is it animated and its box read. A joint moved between two calls shows
        // up because each call repeats all of this.
        model->updateAbsoluteTransformation(1);
        skin->getSkinnedMesh()->onAnimate(0);
        return skin->getTransformedBoundingBox();
    };
    // The joint at -10 gives x -11 to -9 and the one at 10 gives 9 to 11, together -11 to 11.
    EXPECT_EQ(box(), quarra::box3d({-11, -2, 0}, {11, 2, 4}));
    // A skin's box is a box of the model: with its node back at the model's origin, the nodes
    // above hold the boxes where they stand (with the unit box of the empty joint node).
    EXPECT_EQ(model->findNodeByUID("cart")->getBoundingBox(), quarra::box3d({-11, -2, -1}, {11, 2, 4}));
    right->setPosition({10, 0, 5});
    // Raising right by 5 puts its box at z 5 to 9. The lower edge stays at 0 because left's box
    // has not moved with it.
    EXPECT_EQ(box(), quarra::box3d({-11, -2, 0}, {11, 2, 9}));
}

TEST(CityModelWriter, RefusesDescriptionsItCannotWrite) {
    // An effect, a texture and the node n, shared by all the cases, so that the refusal comes from
    // the lines added after them.
    const std::string head = "effect E default\ntexture a.tga\nnode n -\n";
    // Several cases sit right beside an accepted value: a clip to 101 over an animation of 100,
    // one to 11 over paths ending at 10, a ring of 2 quads where 3 is the least, a key time of 20
    // given twice where times must ascend. `message` is a part of the text the writer has to
    // print, so a refusal for another reason doesn't pass.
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
        {"a path starting after 0", head + "path n 10 0 0 0 20 1 1 1\n", "keys from 0 at ascending times"},
        {"a path going back in time", head + "path n 0 0 0 0 20 1 1 1 20 2 2 2\n", "keys from 0 at ascending times"},
        {"a path of one key", head + "path n 0 0 0 0\n", "two keys at least"},
        {"a path key of two numbers", head + "path n 0 0 0 0 10 1 1\n", "MS X Y Z expected"},
        {"a path beside a move", head + "move n 10 1 1 1\npath n 0 0 0 0 10 1 1 1\n", "one animation a model"},
        {"a node given two paths", head + "path n 0 0 0 0 10 1 1 1\npath n 0 0 0 0 10 1 1 1\n", "given twice"},
        {"a clip past the paths' end", head + "path n 0 0 0 0 10 1 1 1\nclip c 0 11\n", "clip c"},
        {"a ring of two quads", head + "ring n 1 0 1 1 2 1 0 1\n", "3 to 4096 quads"},
        {"a ring missing its v", head + "ring n 1 0 1 1 8 1 0\n", "ring NODE R0 Z0 R1 Z1 N U V0 V1"},
        {"a look the library lacks", head + "look Unlit Plaid\n", "no effect \"Unlit Plaid\""},
        {"a skin on a joint not given", head + "skin n m 0 0 1 1 0 1 1 1\n", "no joint node m"},
        {"skinned and plain boxes", head + "box n 0 0 1 1 0 1 1 1\nskin n n 0 0 1 1 0 1 1 1\n", "skinned and plain"},
        {"a skin missing its joint", head + "skin n 0 0 1 1 0 1 1 1\n", "NODE JOINT and numbers"},
    };
    kztest::TempDir dir;
    for (const Case& c : cases) {
        std::string printed;
        // Any nonzero status passes here, even the -1 of a description that could not be written;
        // the search below catches that, as `printed` is then empty.
        EXPECT_NE(WriteCityModel(dir, "bad.bdae", c.description, &printed), 0) << c.what;
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.what << ": " << printed;
    }
}

} // namespace
