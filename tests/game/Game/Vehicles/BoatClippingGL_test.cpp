// A headless GL frame (SDL offscreen, Mesa) of the generated boat drawn by the engine, seen from
// above with a water plane crossing its hull: the clipping mesh writes depth only, after the
// hull and before the water, so no water shows inside the hull's outline; without it the water
// covers the hull's floor.
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/Vehicle/Boat.h"

#include "BoatModelFiles.h"
#include "VehicleModelFiles.h"
#include "../World/LevelObjectKit.h"
#include "../../GLApplication.h"

#include "kzf/app/App.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/IMesh.h"
#include "quarra/scene/IMeshSceneNode.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"

#include <gtest/gtest.h>

namespace {

// The background is black, unlike the blue water, so a pixel where the water was not drawn cannot
// pass as water.
const quarra::color kClear(0, 0, 0, 255);
const float kWater[3] = {0.0f, 0.0f, 1.0f};

class BoatClippingGL : public gametest::OffscreenApplicationTest {
protected:
    void SetUp() override {
        // A fatal failure only returns from the function it happens in, so the base SetUp is
        // wrapped to stop this one as well.
        ASSERT_NO_FATAL_FAILURE(OffscreenApplicationTest::SetUp());
        target_->bind();
        // The clipping works through depth alone. Without a depth attachment the depth test would
        // let everything through, and the water would cover the hull even with the mesh drawn.
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, gametest::kWidth, gametest::kHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
    void TearDown() override {
        // An assert may have ended the test at any point, so each object is checked before it is
        // taken down.
        if (boat_) {
            boat_->ReleaseSceneNode();
            if (boat_->sceneNode) boat_->sceneNode->remove();
            // The metatype is a member of the fixture and not the boat's own, so the pointer is
            // dropped before the boat is destroyed.
            boat_->metaType = nullptr;
            boat_.reset();
        }
        if (water_) water_->remove();
        water_ = nullptr;
        if (camera_) camera_->remove();
        camera_ = nullptr;
        SceneNodeManager::GetInstance()->Reset();
        Vehicle::ForgetNodeCaches();
        // The clipping material is shared by the boats and tied to this application's driver, so
        // it is released before the base TearDown runs.
        Boat::ReleaseClippingMaterial();
        if (depth_) glDeleteRenderbuffers(1, &depth_);
        OffscreenApplicationTest::TearDown();
    }

    void Frame() {
        quarra::CSceneManager* scene = Application::GetDevice()->getSceneManager();
        if (!camera_) {
            camera_ = new quarra::CCameraSceneNode(-1, {0, 0, 1500}, {0, 0, 0}, false);
            scene->getRootSceneNode()->addChild(camera_.get());
            camera_->setPosition({0, 0, 1500});
            camera_->setTarget({0, 0, 0});
            // The camera looks straight down along z, so the up vector has to lie across that
            // direction; y serves here.
            camera_->setUpVector({0, 1, 0});
            camera_->setFOV(0.5f);
            camera_->setAspectRatio(float(gametest::kWidth) / gametest::kHeight);
            camera_->setNearValue(10);
            camera_->setFarValue(4000);
        }
        scene->setActiveCamera(camera_.get());
        target_->bind();
        driver_->beginScene();
        // Clearing obeys the write masks, and the clipping mesh draws with colour writes off. Both
        // masks are turned on first so that nothing left from the last frame can block the clear.
        driver_->setColorMask(true, true, true, true);
        driver_->setDepthMask(true);
        driver_->setClearColor(kClear);
        driver_->clearBuffers(3);
        scene->animate(0, 0);
        scene->drawAll(nullptr, false, true);
        driver_->endScene();
    }

    GLuint depth_ = 0;
    MetaType type_;
    std::unique_ptr<Boat> boat_;
    quarra::RefPtr<quarra::ISceneNode> water_;
    quarra::RefPtr<quarra::CCameraSceneNode> camera_;
};

// The tolerance of 3 steps out of 255 absorbs rounding in blending and colour conversion, yet is
// far too small to confuse hull and water.
void ExpectNear(const std::array<int, 3>& got, const std::array<int, 3>& want, const char* what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[size_t(c)], want[size_t(c)], 3) << what << " channel " << c;
}

} // namespace

TEST_F(BoatClippingGL, NoWaterShowsInsideTheHull) {
    ASSERT_TRUE(kzf::App::IsContextThread()) << "the material is made on the context thread";
    std::string error;
    ASSERT_TRUE(vehiclemodels::WriteAll(folders_.path(), &error)) << error;
    ASSERT_TRUE(vehiclemodels::WriteBoats(folders_.path(), &error)) << error;
    // The water: a blended plate half way up the hull's clipping height, wider than the view.
    scenefile::SSceneFile plate;
    // Both corners have z 30, so the plate is flat, and at 6000 units across it reaches past every
    // edge of the picture.
    ASSERT_TRUE(vehiclemodels::PlateFile("water", quarra::box3d({-3000, -3000, 30}, {3000, 3000, 30}), kWater, true, plate,
                                         &error))
        << error;
    ASSERT_TRUE(plate.save(folders_.file("water.bdae")));
    ASSERT_TRUE(Application::GetDevice()->getFileSystem()->addFolderFileArchive((folders_.path() + "/").c_str(), false, false));

    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    // The folder is captured by value because the pool, a singleton, keeps the maker; the lambda
    // then does not depend on the fixture.
    const std::string folder = folders_.path();
    pool->SetModelMaker([folder](const std::string& file) {
        return Application::LoadScene((folder + "/" + file).c_str(), false);
    });
    type_.poolSlot = pool->RegisterFile(vehiclemodels::kBoatFile, 1, nullptr);
    // 255 is the slot value that stands for a failed registration.
    ASSERT_NE(type_.poolSlot, 255);
    boat_ = std::make_unique<Boat>(false);
    boat_->metaType = &type_;
    quarra::CSceneManager* scene = Application::GetDevice()->getSceneManager();
    ASSERT_TRUE(boat_->CreateSceneNode(0, nullptr, 0));
    scene->getRootSceneNode()->addChild(boat_->sceneNode.get());
    boat_->sceneNode->setSceneManager(scene);
    ASSERT_NE(boat_->m_waterClipMesh, nullptr);
    ASSERT_NE(boat_->m_propellerNode, nullptr);
    quarra::CMaterial* clip = Boat::ClippingMaterial();
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->getRenderer()->getName(), vehiclemodels::kClipEffect);
    EXPECT_STREQ(clip->getRenderer()->getTechnique(clip->getBaseTechnique())->Name.c_str(), "default");
    auto* clipMesh = dynamic_cast<quarra::IMeshSceneNode*>(Vehicle::MeshNodeOf(boat_->m_waterClipMesh));
    ASSERT_NE(clipMesh, nullptr);
    // The pointers themselves are compared: the mesh must use the one shared material and not an
    // equal copy.
    EXPECT_EQ(clipMesh->getMesh()->getMaterial(0).get(), clip) << "shared by every boat";
    EXPECT_TRUE(boat_->m_clipMaterialSet);

    water_ = Application::LoadScene(folders_.file("water.bdae").c_str(), false);
    ASSERT_TRUE(water_);
    scene->getRootSceneNode()->addChild(water_.get());
    water_->setSceneManager(scene);

    const int cx = gametest::kWidth / 2, cy = gametest::kHeight / 2;
    // The colour is scaled to 0..255 and rounded to the nearest step by adding 0.5 before the
    // cast: 0.5 gives 127.5 + 0.5 = 128.
    const std::array<int, 3> hull = {int(vehiclemodels::kHullColour[0] * 255 + 0.5f),
                                     int(vehiclemodels::kHullColour[1] * 255 + 0.5f),
                                     int(vehiclemodels::kHullColour[2] * 255 + 0.5f)};
    Frame();
    ExpectNear(At(cx, cy), hull, "inside the hull: its floor, no water");
    // A pixel near the corner lies outside the hull. Finding water there shows that the plate was
    // really drawn, so the bare floor at the centre is due to clipping.
    ExpectNear(At(4, 4), {0, 0, 255}, "outside the hull: the water");
    // Without the clipping mesh the water covers the floor.
    boat_->m_waterClipMesh->setVisible(false);
    Frame();
    ExpectNear(At(cx, cy), {0, 0, 255}, "the water over the floor");
    // Showing the mesh again must restore the first picture, which rules out that the first frame
    // passed only because of its starting state.
    boat_->m_waterClipMesh->setVisible(true);
    Frame();
    ExpectNear(At(cx, cy), hull, "clipped again");
    EXPECT_EQ(kztest::takeGLError(), GLenum(GL_NO_ERROR));
}
