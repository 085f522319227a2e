// Headless GL frames (SDL offscreen, Mesa) of the generated car drawn by the engine: each LOD
// level by its shape, the fade blending the body over the clear colour, the opaque look
// back after it, and the body's colour variants.
#include "Core/PerformanceProfile.h"

#include "VehicleKit.h"
#include "VehicleModelFiles.h"
#include "../../GLApplication.h"

#include "Game/Render/SceneNodeManager.h"
#include "quarra/core/Randomizer.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/IMesh.h"
#include "quarra/scene/IMeshSceneNode.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

const quarra::color kClear(120, 160, 220, 255);

class VehicleModelsGL : public gametest::OffscreenApplicationTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OffscreenApplicationTest::SetUp());
        target_->bind();
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, gametest::kWidth, gametest::kHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        hd_ = GetPerformanceProfile()->useHDCarShaders;
    }
    void TearDown() override {
        // The pool outlives the test's device: the instances a test took from it go with it.
        SceneNodeManager::GetInstance()->Reset();
        GetPerformanceProfile()->useHDCarShaders = hd_;
        if (car_.sceneNode) car_.sceneNode->remove();
        car_.sceneNode = nullptr;
        if (camera_) camera_->remove();
        camera_ = nullptr;
        if (depth_) glDeleteRenderbuffers(1, &depth_);
        OffscreenApplicationTest::TearDown();
    }

    // The centre pixel of a frame looking down at the car's front from ahead.
    std::array<int, 3> Frame() {
        quarra::CSceneManager* scene = Application::GetDevice()->getSceneManager();
        if (!camera_) {
            camera_ = new quarra::CCameraSceneNode(-1, {0, -600, 600}, {0, -180, 60}, false);
            scene->getRootSceneNode()->addChild(camera_.get());
            camera_->setPosition({0, -600, 600});
            camera_->setTarget({0, -180, 60});
            camera_->setUpVector({0, 0, 1});
            camera_->setFOV(0.5f);
            camera_->setAspectRatio(float(gametest::kWidth) / gametest::kHeight);
            camera_->setNearValue(10);
            camera_->setFarValue(2000);
        }
        scene->setActiveCamera(camera_.get());
        target_->bind();
        driver_->beginScene();
        driver_->setColorMask(true, true, true, true);
        driver_->setDepthMask(true);
        driver_->setClearColor(kClear);
        driver_->clearBuffers(3);
        scene->animate(0, 0);
        scene->drawAll(nullptr, false, true);
        driver_->endScene();
        return At(gametest::kWidth / 2, gametest::kHeight / 2);
    }

    GLuint depth_ = 0;
    bool hd_ = false;
    TestVehicle car_;
    quarra::RefPtr<quarra::CCameraSceneNode> camera_;
};

quarra::RefPtr<quarra::CMaterial> FirstMaterial(quarra::ISceneNode* node) {
    if (quarra::RefPtr<quarra::CMaterial> own = node->getMaterial(0)) return own;
    for (quarra::ISceneNode* child : node->getChildren())
        if (quarra::RefPtr<quarra::CMaterial> found = FirstMaterial(child)) return found;
    return nullptr;
}

void CollectMaterials(quarra::ISceneNode* node, std::vector<quarra::RefPtr<quarra::CMaterial>>& out) {
    for (uint32_t i = 0; i < node->getMaterialCount(); ++i)
        if (quarra::RefPtr<quarra::CMaterial> m = node->getMaterial(i)) out.push_back(m);
    for (quarra::ISceneNode* child : node->getChildren()) CollectMaterials(child, out);
}

void ExpectNear(const std::array<int, 3>& got, const std::array<int, 3>& want, const char* what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[size_t(c)], want[size_t(c)], 3) << what << " channel " << c;
}

} // namespace

TEST_F(VehicleModelsGL, LevelsTheFadeAndTheColourVariantsShowAtAKnownPixel) {
    std::string error;
    ASSERT_TRUE(vehiclemodels::WriteAll(folders_.path(), &error)) << error;
    // The paint: white for the parts, then the body's two colour variants.
    ASSERT_EQ(kztest::run("convert -size 1x1 xc:white xc:red xc:yellow +append " +
                          kztest::shellQuote(folders_.file(vehiclemodels::kPaintImage))),
              0);
    // The shaders and the paint beside the car are read when the materials first draw.
    ASSERT_TRUE(Application::GetDevice()->getFileSystem()->addFolderFileArchive((folders_.path() + "/").c_str(), false, false));
    quarra::RefPtr<quarra::ISceneNode> root = Application::LoadScene(folders_.file("car_sedan.bdae").c_str(), false);
    ASSERT_TRUE(root);
    // As the pooled node's cache does: the shadow leaves the model for the shadow pass.
    quarra::RefPtr<quarra::ISceneNode> shadow = root->findNodeByName("shadow-node");
    ASSERT_TRUE(shadow);
    shadow->remove();
    root->setVisible(true);
    car_.sceneNode = root;
    car_.FindLodNodes(root.get());
    car_.m_bodyMaterialNode = root->findNodeByName("car_body-mesh-morpher-skin").get();
    car_.m_interiorNode = root->findNodeByName("interior-mesh").get();
    Application::GetDevice()->getSceneManager()->getRootSceneNode()->addChild(root.get());
    root->setSceneManager(Application::GetDevice()->getSceneManager());
    GetPerformanceProfile()->useHDCarShaders = false;

    // Each level at four pixels: the body's front (centre), the roof's middle, the roof's left
    // edge and the ground under the front. The near levels show the windows on the roof and
    // nothing under the body between the wheels; the far ones a box of the body's colour from
    // the ground up, level 2's up to the roof, level 3's lower.
    const std::array<int, 3> red{255, 0, 0}, windows{0, 255, 255}, clear{kClear.R, kClear.G, kClear.B};
    struct Level {
        int32_t level;
        std::array<int, 3> front, roof, roofEdge, underFront;
    };
    const Level levels[] = {{0, red, windows, clear, clear},
                            {1, red, windows, clear, clear},
                            {2, red, red, red, red},
                            {3, red, red, clear, red}};
    for (const Level& l : levels) {
        SCOPED_TRACE(l.level);
        EXPECT_EQ(car_.SelectNodeGroup(l.level), l.level);
        ExpectNear(Frame(), l.front, "the body's front");
        ExpectNear(At(gametest::kWidth / 2, 1), l.roof, "the roof");
        ExpectNear(At(20, 1), l.roofEdge, "the roof's edge");
        ExpectNear(At(gametest::kWidth / 2, 30), l.underFront, "under the front");
    }
    EXPECT_EQ(car_.SelectNodeGroup(0), 0);
    ExpectNear(Frame(), red, "level 0 again");

    car_.SelectNodeGroup(0);
    car_.SetFade(true, 0.5f);
    ExpectNear(Frame(), {(255 + kClear.R) / 2, kClear.G / 2, kClear.B / 2}, "half faded over the clear colour");
    quarra::RefPtr<quarra::CMaterial> body = FirstMaterial(car_.m_bodyMaterialNode);
    ASSERT_TRUE(body);
    EXPECT_STREQ(body->getRenderer()->getTechnique(body->getBaseTechnique())->Name.c_str(), "BodyFade without windows");
    quarra::RefPtr<quarra::CMaterial> shadows = FirstMaterial(shadow.get());
    ASSERT_TRUE(shadows);
    EXPECT_STREQ(shadows->getName(), "shadows");
    EXPECT_EQ(shadows->getBaseTechnique(), 0) << "the shadows keep their technique";
    // Every part, the tyres and the shadow among them, draws with the body's shader: drawing a
    // car switches no GL program.
    std::vector<quarra::RefPtr<quarra::CMaterial>> materials;
    CollectMaterials(root.get(), materials);
    CollectMaterials(shadow.get(), materials);
    EXPECT_GE(materials.size(), 5u);
    for (const quarra::RefPtr<quarra::CMaterial>& m : materials)
        EXPECT_EQ(m->getRenderer(), body->getRenderer()) << m->getName();

    car_.SetFade(false, 1.0f);
    ExpectNear(Frame(), {255, 0, 0}, "opaque again");

    // Seeded colour variants: the second one comes up within a few draws, and only the two.
    quarra::Randomizer::reset();
    bool second = false;
    for (int round = 0; round < 8 && !second; ++round) {
        car_.SetUV(true);
        const std::array<int, 3> pixel = Frame();
        second = pixel == std::array<int, 3>{255, 255, 0};
        EXPECT_TRUE(second || pixel == (std::array<int, 3>{255, 0, 0})) << pixel[0] << " " << pixel[1] << " " << pixel[2];
    }
    EXPECT_TRUE(second) << "the body never showed its second colour";
    car_.SetUV(false);
    ExpectNear(Frame(), {255, 0, 0}, "set 2 restored");
    EXPECT_EQ(kztest::takeGLError(), GLenum(GL_NO_ERROR));
}

namespace {

// The drawn texture coordinates of a model's body (its first set), read back.
std::vector<uint8_t> BodyTexcoords(quarra::ISceneNode* model) {
    quarra::RefPtr<quarra::ISceneNode> body = model->findNodeByName("car_body-mesh-morpher-skin");
    auto* meshNode = dynamic_cast<quarra::IMeshSceneNode*>(Vehicle::MeshNodeOf(body.get()));
    quarra::RefPtr<quarra::IMesh> mesh = meshNode ? meshNode->getMesh() : nullptr;
    quarra::RefPtr<quarra::CMeshBuffer> buffer = mesh && mesh->getMeshBufferCount() ? mesh->getMeshBuffer(0) : nullptr;
    quarra::CVertexStreams* streams = buffer ? buffer->VertexStreams.get() : nullptr;
    if (!streams) return {};
    quarra::SVertexStream* set = streams->findStream(quarra::EVA_TEXCOORD0);
    if (set == streams->getStreamsEnd() || !set->Buffer) return {};
    const auto* data = static_cast<const uint8_t*>(set->Buffer->map(quarra::EBA_READ));
    if (!data) return {};
    std::vector<uint8_t> out;
    for (uint32_t v = 0; v < streams->VertexCount; ++v) {
        const uint8_t* at = data + set->Offset + size_t(v) * set->Stride;
        out.insert(out.end(), at, at + 8);
    }
    set->Buffer->unmap();
    return out;
}

// Two cars of the generated model from the vehicles' pool: the colour variant one takes leaves
// the other's as it was (the pool builds them through the actor factory, by the file's name,
// which gives each body buffers of its own).
TEST_F(VehicleModelsGL, EachCarOfTheModelKeepsItsOwnColourVariant) {
    std::string error;
    ASSERT_TRUE(vehiclemodels::WriteAll(folders_.path(), &error)) << error;
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    pool->SetModelMaker(nullptr);
    const uint8_t slot = pool->RegisterFile(folders_.file("car_sedan.bdae"), 2, nullptr);
    quarra::RefPtr<quarra::ISceneNode> first = pool->Take(slot, nullptr, 0, nullptr, 0, nullptr);
    quarra::RefPtr<quarra::ISceneNode> second = pool->Take(slot, nullptr, 0, nullptr, 0, nullptr);
    ASSERT_TRUE(first && second && first != second);
    const std::vector<uint8_t> before = BodyTexcoords(second.get());
    ASSERT_FALSE(before.empty());
    car_.sceneNode = first;
    quarra::Randomizer::reset();
    bool changed = false;
    for (int round = 0; round < 8 && !changed; ++round) {
        car_.SetUV(true);
        changed = BodyTexcoords(first.get()) != before;
    }
    ASSERT_TRUE(changed) << "the first car never took its other colour";
    EXPECT_EQ(BodyTexcoords(second.get()), before) << "the second car took the first one's colour";
    car_.sceneNode = nullptr;
}

} // namespace
