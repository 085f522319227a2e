// The sky box's dome grouped by height and coloured by group from a light zone's sky record, its
// skyline's night texture switch and colours, on meshes built here over the null driver.
#include "Game/Render/CustomSkyBoxSceneNode.h"

#include "../../DeviceApplication.h"
#include "SkyMeshKit.h"

#include "quarra/collada/CClipTimelineController.h"
#include "quarra/scene/CMesh.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/CMeshSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CTargetCameraSceneNode.h"
#include "quarra/IDevice.h"
#include "Game/States/GS3DStuff.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/IBuffer.h"
#include "quarra/video/IVideoDriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using quarra::color;
using quarra::RefPtr;
using skytest::MakeBuffer;
using skytest::UidMeshNode;
using skytest::Vertex;
using skytest::Vertices;
using skytest::ColorOf;

namespace {

class SkyBox : public ::testing::Test {
protected:
    // Wraps one vertex buffer in a mesh node with the given uid, which is how the sky box tells
    // the dome and the two skyline rings apart.
    RefPtr<quarra::ISceneNode> Mesh(const char* uid, const std::vector<Vertex>& vertices) {
        RefPtr<quarra::CMesh> mesh(new quarra::CMesh());
        mesh->addMeshBuffer(MakeBuffer(app_.GetVideoDriver(), vertices).get(), nullptr, nullptr);
        return RefPtr<quarra::ISceneNode>(new UidMeshNode(mesh.get(), uid));
    }

    // As a member of the fixture the application outlives the test body's locals, so nodes and
    // buffers are released while the driver still exists.
    gametest::DeviceApplication app_{0};
};

} // namespace

TEST_F(SkyBox, TheDomeGroupsByHeightAndTakesTheRecordsColoursPerGroup) {
    ASSERT_NE(app_.GetVideoDriver(), nullptr);
    RefPtr<quarra::ISceneNode> root(new quarra::CEmptySceneNode(-1));
    // Heights 1.0, 0, 0.25 and 0 again: keys 255, 0 and 63.
    root->addChild(Mesh("sky-mesh", {{0, 0, 1.0f, 0, 0, {}}, {1, 0, 0.0f, 0, 0, {}}, {0, 1, 0.25f, 0, 0, {}}, {1, 1, 0.0f, 0, 0, {}}}).get());
    root->addChild(Mesh("farcity-mesh", {{0, 0, 5.0f, 0.25f, 0.5f, {}}, {0, 0, -5.0f, 0.75f, 0.3f, {}}}).get());
    root->addChild(Mesh("farcity2-mesh", {{0, 0, 0.0f, 0.5f, 0.5f, {}}}).get());
    RefPtr<CustomSkyBoxSceneNode> sky(new CustomSkyBoxSceneNode(root.get(), nullptr));
    EXPECT_FALSE(sky->isVisible()) << "ordinary registration never draws the sky";
    // Vertices with the same height key share a group, and groups are numbered from the lowest key
    // up. The key is the height times 255 with the fraction dropped, so 0.25 gives 63.75 and then
    // 63. Three different heights fill three groups, and the other five stay empty.
    const auto& groups = sky->getHeightGroups();
    EXPECT_EQ(groups[0], (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(groups[1], (std::vector<uint32_t>{2}));
    EXPECT_EQ(groups[2], (std::vector<uint32_t>{0}));
    for (int g = 3; g < 8; ++g) EXPECT_TRUE(groups[g].empty()) << g;

    SkyColorRecord record;
    // Red and green both change with the index, so a vertex that took the wrong record colour can
    // be told by its value.
    for (int i = 0; i < 11; ++i) record.colors[i] = color(uint8_t(10 * i), uint8_t(100 + i), 0, 255);
    // a = 0: every group its own record colour (the lower three: colours 7, 6 and 5).
    sky->setSkyColors(record, 0.0f, 0.4f, 0.6f, 0.6f);
    // The pointer is read again after the second colour change, so the colours have to be
    // rewritten in the same storage.
    const Vertex* dome = Vertices(*sky->getSkyBuffer());
    EXPECT_EQ(ColorOf(dome[1]), record.colors[7]);
    EXPECT_EQ(ColorOf(dome[3]), record.colors[7]);
    EXPECT_EQ(ColorOf(dome[2]), record.colors[6]);
    EXPECT_EQ(ColorOf(dome[0]), record.colors[5]);
    // a = 1: each blends towards the group before it by its factor.
    sky->setSkyColors(record, 1.0f, 0.5f, 0.5f, 0.5f);
    // Red is half way between 60 and 70. Green lies between 106 and 107, and its half is dropped,
    // which leaves 106.
    EXPECT_EQ(ColorOf(dome[2]), color(65, 106, 0, 255)) << "colour 6 half way to colour 7";
    EXPECT_EQ(sky->getColorWrites(), 2);

    color groupColors[8];
    // The factors 0, 1 and 0.5 are chosen to be told apart: 0 keeps a group's own colour, 1 takes
    // its neighbour's, and 0.5 would give a mix equal to neither.
    skybox::SkyGroupColors(record, 1.0f, 0.0f, 1.0f, 0.5f, groupColors);
    EXPECT_EQ(groupColors[7], record.colors[0]);
    EXPECT_EQ(groupColors[6], record.colors[1]) << "mt 0 keeps colour 1";
    EXPECT_EQ(groupColors[5], groupColors[6]) << "mb 1 takes the group above";
    EXPECT_EQ(groupColors[3], groupColors[2]) << "the lowest ring takes the middle factor, not b";

    // The skyline: night moves v by 0.125 once; day restores the saved values exactly.
    const Vertex* city = Vertices(*sky->getFarCityBuffer(0));
    // Called twice to show that the shift isn't added up: v goes from 0.5 to 0.625 and not on to
    // 0.75.
    sky->setNight(true);
    sky->setNight(true);
    EXPECT_FLOAT_EQ(city[0].v, 0.625f);
    EXPECT_FLOAT_EQ(city[1].v, 0.3f + 0.125f);
    EXPECT_FLOAT_EQ(city[0].u, 0.25f);
    sky->setNight(false);
    // Compared exactly, because the saved values are written back. Taking 0.125 off again could
    // leave a rounding error in 0.3.
    EXPECT_EQ(city[0].v, 0.5f);
    EXPECT_EQ(city[1].v, 0.3f);
    EXPECT_EQ(Vertices(*sky->getFarCityBuffer(1))[0].v, 0.5f) << "the second ring keeps its coordinates";

    // The skyline's colours: above the horizon the first, below the second.
    const color far[2] = {color(1, 2, 3, 255), color(4, 5, 6, 255)};
    sky->setFarCityColors(far);
    EXPECT_EQ(ColorOf(city[0]), far[0]);
    EXPECT_EQ(ColorOf(city[1]), far[1]);
    EXPECT_EQ(ColorOf(Vertices(*sky->getFarCityBuffer(1))[0]), far[0]) << "z 0 counts as above";
}

TEST_F(SkyBox, AnEmptySkySceneDoesNothing) {
    RefPtr<CustomSkyBoxSceneNode> sky(new CustomSkyBoxSceneNode(nullptr, nullptr));
    sky->setNight(true);
    EXPECT_FALSE(sky->isNight()) << "no skyline to switch";
    SkyColorRecord record;
    sky->setSkyColors(record, 0.5f, 0.4f, 0.6f, 0.6f);
    EXPECT_EQ(sky->getColorWrites(), 0);
    const color far[2];
    sky->setFarCityColors(far);
    // There is no timeline to move here, so the call only has to return.
    sky->setTimeOfDay(43200000);
}

// The sun is drawn down to 49 units below the camera, the moon only when the sun is not; with
// "gDrawSkybox" off nothing is drawn but the camera's far value and the depth range are put back.
TEST_F(SkyBox, RenderDrawsTheBodiesAboveTheLimitAndAlwaysRestoresTheCamera) {
    quarra::IVideoDriver* driver = app_.GetVideoDriver();
    quarra::CSceneManager* scene = app_.GetDevice()->getSceneManager();
    ASSERT_NE(scene, nullptr);
    RefPtr<quarra::CTargetCameraSceneNode> camera(new quarra::CTargetCameraSceneNode(-1, {0, 0, 10}, {100, 0, 10}, false));
    scene->getRootSceneNode()->addChild(camera.get());
    scene->setActiveCamera(camera.get());
    RefPtr<CustomSkyBoxSceneNode> sky(new CustomSkyBoxSceneNode(nullptr, nullptr));
    sky->sunBody = createSkyBody(driver, "./add-sun.tga", false);
    sky->moonBody = createSkyBody(driver, "./add-moon.tga", true);
    struct Case {
        float sunZ, moonZ;
        // A bit for each body: 1 for the sun, 2 for the moon and 0 for neither. The value 3 is not
        // expected in any case, as the moon gives way to the sun.
        uint32_t drawn;
    };
    // The first two cases sit on either side of the limit: at -49 the sun is drawn and the moon at
    // 100 is not, at -50 the moon takes over. In the third both are too low.
    for (const Case& c : {Case{-49, 100, 1}, Case{-50, 100, 2}, Case{-50, -50, 0}, Case{500, -500, 1}}) {
        sky->sunBody->direction = {0, 300, c.sunZ};
        sky->moonBody->direction = {0, -300, c.moonZ};
        // A range that rendering must not leave behind, so the 0 to 1 read afterwards is known to
        // have been set by render.
        driver->setDepthRange(0.25f, 0.5f);
        sky->render(0);
        EXPECT_EQ(sky->getBodiesDrawn(), c.drawn) << c.sunZ << " " << c.moonZ;
        // The bodies are hidden again after the draw, as is the sky itself, so the scene's
        // ordinary registration doesn't pick them up.
        EXPECT_FALSE(sky->sunBody->isVisible());
        EXPECT_FALSE(sky->moonBody->isVisible());
        EXPECT_FALSE(sky->isVisible());
        EXPECT_FLOAT_EQ(camera->getFarValue(), GetRenderDistanceSetting());
        // Values no depth range has, so a getDepthRange that wrote nothing would fail the check.
        float n = -1, f = -1;
        driver->getDepthRange(n, f);
        EXPECT_EQ(n, 0.0f);
        EXPECT_EQ(f, 1.0f) << "the near slice of a plain scene manager";
    }
    EXPECT_EQ(sky->getAbsolutePosition().Z, 0.0f) << "the sky follows the camera at height 0";

    gDrawSkybox = false;
    // High enough to be drawn, so the zero below comes from the switch and not from the height
    // limit.
    sky->sunBody->direction = {0, 300, 100};
    camera->setFarValue(5.0f);
    driver->setDepthRange(0.25f, 0.5f);
    sky->render(0);
    // The flag is global and goes back before the checks, so a failure can't leave the sky
    // switched off for later tests.
    gDrawSkybox = true;
    EXPECT_EQ(sky->getBodiesDrawn(), 0u);
    EXPECT_FLOAT_EQ(camera->getFarValue(), GetRenderDistanceSetting());
    float n = -1, f = -1;
    driver->getDepthRange(n, f);
    EXPECT_EQ(n, 0.0f);
    EXPECT_EQ(f, 1.0f);
    // The manager lets go of the camera before the node leaves the tree, so it isn't left with an
    // active camera outside its scene.
    scene->setActiveCamera(nullptr);
    camera->remove();
}

// The sky scene's clip spans the day: noon is half of it, 18:00 three quarters.
TEST_F(SkyBox, TheTimeOfDayDrivesTheSkyScenesClip) {
    quarra::SColladaRange range[2] = {{{}, "sky", 0, 80}, {{}, "other", 80, 90}};
    // The table points into the local range array. Both are declared before the timeline and so
    // outlive it.
    quarra::SAnimationClipTable table{range, 2};
    RefPtr<quarra::CClipTimelineController> timeline(new quarra::CClipTimelineController());
    timeline->setClipTable(&table);
    // Starts on the other clip, so finding clip 0 afterwards shows that the sky box chose the
    // sky's clip itself.
    timeline->setClip(1);
    RefPtr<CustomSkyBoxSceneNode> sky(new CustomSkyBoxSceneNode(nullptr, timeline.get()));
    struct Case {
        int64_t ms;
        float time;
    };
    // The day has 86400000 ms and the clip 80 units, so 64800000 gives 0.75 * 80 = 60. The last
    // case would come to about 0.93 and is expected to be 0: the time is not rounded to the
    // nearest unit.
    for (const Case& c : {Case{43200000, 40.0f}, Case{64800000, 60.0f}, Case{0, 0.0f}, Case{1000000, 0.0f}}) {
        sky->setTimeOfDay(c.ms);
        EXPECT_EQ(timeline->getCurrentClip(), 0);
        EXPECT_FLOAT_EQ(timeline->Time, c.time) << c.ms;
    }
}

// The lens flare's colour goes into every vertex of its meshes: mesh nodes directly, group nodes
// through their "daem" nodes only.
TEST_F(SkyBox, NodeVertexColourFillsMeshesByNodeType) {
    quarra::IVideoDriver* driver = app_.GetVideoDriver();
    // The same mesh node under a type chosen by the test, as the function under test goes by
    // getType and not by the class.
    class Typed : public UidMeshNode {
    public:
        Typed(quarra::IMesh* mesh, uint32_t type) : UidMeshNode(mesh, ""), type_(type) {}
        uint32_t getType() const override { return type_; }

    private:
        uint32_t type_;
    };
    class Group : public quarra::CEmptySceneNode {
    public:
        explicit Group(uint32_t type) : CEmptySceneNode(-1), type_(type) {}
        uint32_t getType() const override { return type_; }

    private:
        uint32_t type_;
    };
    using quarra::makeSceneNodeType;
    auto typed = [&](uint32_t type) {
        RefPtr<quarra::CMesh> mesh(new quarra::CMesh());
        mesh->addMeshBuffer(MakeBuffer(driver, {{0, 0, 0, 0, 0, {1, 1, 1, 1}}, {0, 0, 0, 0, 0, {1, 1, 1, 1}}}).get(), nullptr, nullptr);
        return RefPtr<Typed>(new Typed(mesh.get(), type));
    };
    // Reads the second vertex, so a fill that stopped after the first one would be noticed.
    auto first = [](const RefPtr<Typed>& node) { return ColorOf(Vertices(*node->getMesh()->getMeshBuffer(0))[1]); };
    const color c(127, 127, 127, 255);
    struct Case {
        uint32_t type;
        bool coloured;
    };
    for (const Case& k : {Case{makeSceneNodeType('d', 'a', 'e', 'M'), true}, Case{makeSceneNodeType('d', 'a', 'e', 's'), true},
                          Case{makeSceneNodeType('m', 'e', 's', 'h'), false}}) {
        RefPtr<Typed> node = typed(k.type);
        SetNodeVertexColor(node.get(), c);
        EXPECT_EQ(first(node) == c, k.coloured) << k.type;
    }
    RefPtr<Group> group(new Group(makeSceneNodeType('d', 'a', 'e', 'n')));
    RefPtr<Typed> inner = typed(makeSceneNodeType('d', 'a', 'e', 'm'));
    RefPtr<Typed> other = typed(makeSceneNodeType('d', 'a', 'e', 'M'));
    // A plain node in between, so the search has to go deeper than the group's direct children.
    RefPtr<Group> middle(new Group(makeSceneNodeType('e', 'm', 't', 'y')));
    group->addChild(middle.get());
    middle->addChild(inner.get());
    // This node's type differs from the inner one's by the case of its last letter. On its own it
    // is coloured, as the loop above shows, but as part of a group it must be left alone.
    group->addChild(other.get());
    SetNodeVertexColor(group.get(), c);
    EXPECT_EQ(first(inner), c) << "a daem node deep in the group";
    EXPECT_EQ(first(other), color(1, 1, 1, 1)) << "only daem nodes of a group";
}
