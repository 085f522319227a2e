// The sky box drawn by the device's scene manager on the OpenGL ES 2 driver (Mesa): six faces
// of one solid colour each; the pixel in the middle of the view shows the face the camera looks
// at, wherever the camera stands and however the node is turned; an orthographic camera gets
// its face painted over the render target, shifted a pixel to the left.
#include "quarra/CKzfDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CSkyBoxSceneNode.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/COpenGLES2Driver.h"

#include "../video/GLDriverTestKit.h"
#include "GLTestContext.h"
#include "TestSupport.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace quarra;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr color kClear{10, 20, 30, 255};
// Front, left, back, right, top, bottom.
constexpr color kFaceColours[6] = {{200, 0, 0, 255},   {0, 200, 0, 255},   {0, 0, 200, 255},
                                   {200, 200, 0, 255}, {0, 200, 200, 255}, {200, 0, 200, 255}};


class SkyBoxGL : public ::testing::Test {
protected:
    void SetUp() override {
        kztest::GLTestContext& context = kztest::GLTestContext::get();
        ASSERT_TRUE(context.ok()) << context.error();
        context.makeCurrent();
        screen_ = std::make_unique<gltest::FramebufferScreen>(kWidth, kHeight);
        ASSERT_TRUE(screen_->ok());
        screen_->app().GetCreationSettings().driverType = 2;
        screen_->app().GetCreationSettings().windowWidth = kWidth;
        screen_->app().GetCreationSettings().windowHeight = kHeight;
        device_ = new CKzfDevice(&screen_->app());
        driver_ = device_->getVideoDriver();
        ASSERT_NE(driver_, nullptr);
        ASSERT_TRUE(device_->getFileSystem()->addFolderFileArchive(kztest::sourceDataDir().c_str(), false, false));
        manager_ = device_->getSceneManager();
        ASSERT_NE(manager_, nullptr);
        for (int i = 0; i < 6; ++i) {
            RefPtr<CImage> image(new CImage(video::EPF_R8G8B8A8, 2, 2));
            for (int p = 0; p < 4; ++p) std::memcpy(static_cast<uint8_t*>(image->getData()) + 4 * p, &kFaceColours[i], 4);
            faces_[i] = driver_->getTextureManager()->addTextureFromImage(("sky" + std::to_string(i)).c_str(),
                                                                          image.get());
            ASSERT_TRUE(faces_[i]);
        }
        camera_ = new CCameraSceneNode(1, {0, 0, 0}, {0, 0, -1}, false);
        manager_->getRootSceneNode()->addChild(camera_.get());
        manager_->setActiveCamera(camera_.get());
    }
    void TearDown() override {
        if (manager_) manager_->clear();
        camera_ = nullptr;
        for (auto& f : faces_) f = nullptr;
        device_ = nullptr;
        screen_.reset();
    }

    // Front, left, back, right, top, bottom: the textures to use (the mask's bit i for face i).
    RefPtr<CSkyBoxSceneNode> sky(uint32_t mask) {
        auto face = [&](int i) { return (mask >> i) & 1 ? faces_[i].get() : nullptr; };
        RefPtr<CSkyBoxSceneNode> node(new CSkyBoxSceneNode(driver_, face(4), face(5), face(1), face(3), face(0),
                                                           face(2), 5));
        manager_->getRootSceneNode()->addChild(node.get());
        return node;
    }

    // One frame; the picture read back.
    RefPtr<CImage> frame() {
        driver_->beginScene();
        driver_->setColorMask(true, true, true, true);
        driver_->setDepthMask(true);
        driver_->setClearColor(kClear);
        driver_->clearBuffers(3);
        manager_->animate(0, 0);
        manager_->drawAll(nullptr, false, true);
        driver_->endScene();
        CImage* shot = driver_->createScreenShot();
        RefPtr<CImage> image(shot);
        if (shot) shot->drop();
        return image;
    }

    static color at(const CImage* image, int x, int y) {
        const uint8_t* p = static_cast<const uint8_t*>(image->getData()) + size_t(y) * image->getPitch() + size_t(x) * 3;
        return color(p[0], p[1], p[2], 255);
    }

    std::unique_ptr<gltest::FramebufferScreen> screen_;
    RefPtr<CKzfDevice> device_;
    IVideoDriver* driver_ = nullptr;
    CSceneManager* manager_ = nullptr;
    RefPtr<ITexture> faces_[6];
    RefPtr<CCameraSceneNode> camera_;
};

} // namespace

TEST_F(SkyBoxGL, TheMiddleOfThePerspectiveViewShowsTheFaceLookedAt) {
    kztest::ScopedLogger log;
    const quaternion halfTurnY(0, 1, 0, 0);
    struct Case {
        const char* what;
        uint32_t textures;
        vector3d eye, look, up;
        quaternion rotation;
        int face;  // -1: the clear colour
    } cases[] = {
        {"front", 0x3F, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, {}, 0},
        {"+x", 0x3F, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {}, 1},
        {"+z", 0x3F, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {}, 2},
        {"-x", 0x3F, {0, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {}, 3},
        {"up", 0x3F, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {}, 4},
        {"down", 0x3F, {0, 0, 0}, {0, -1, 0}, {0, 0, 1}, {}, 5},
        // The cube goes where the camera goes, further than its half size.
        {"moved camera", 0x3F, {500, 20, -300}, {0, 0, -1}, {0, 1, 0}, {}, 0},
        // The node's turn turns the cube: back and front change places.
        {"turned node", 0x3F, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, halfTurnY, 2},
        {"only the top, looking up", 0x10, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {}, 4},
        {"only the top, looking ahead", 0x10, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, {}, -1},
        {"no textures", 0, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefPtr<CSkyBoxSceneNode> node = sky(c.textures);
        node->setRotation(c.rotation);
        camera_->setPosition(c.eye);
        camera_->setTarget(c.eye + c.look);
        camera_->setUpVector(c.up);
        RefPtr<CImage> image = frame();
        ASSERT_TRUE(image);
        const color expected = c.face < 0 ? kClear : kFaceColours[c.face];
        // Looking straight at a face from its middle, the whole view is that face.
        for (const auto& [x, y] : {std::pair{kWidth / 2, kHeight / 2}, std::pair{2, 2}, std::pair{kWidth - 3, kHeight - 3}})
            EXPECT_EQ(at(image.get(), x, y), expected) << x << ", " << y;
        node->remove();
    }
    for (const auto& line : log->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
}

TEST_F(SkyBoxGL, AnOrthographicCameraPaintsOneFaceOverTheTarget) {
    kztest::ScopedLogger log;
    RefPtr<CSkyBoxSceneNode> node = sky(0x3F);
    matrix4 ortho;
    camera_->setProjectionMatrix(ortho, true);
    struct Case {
        vector3d look, up;
        int face;
    } cases[] = {
        {{0, -1, 0}, {0, 0, 1}, 5},
        {{1, 0, 0}, {0, 1, 0}, 0},
        {{0, 0, 1}, {0, 1, 0}, 1},
        {{0, 1, 0}, {0, 0, 1}, 4},
        {{-1, 0, 0}, {0, 1, 0}, 2},
        {{0, 0, -1}, {0, 1, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        camera_->setTarget(c.look);
        camera_->setUpVector(c.up);
        RefPtr<CImage> image = frame();
        ASSERT_TRUE(image);
        for (int y : {0, kHeight / 2, kHeight - 1}) {
            for (int x : {0, kWidth / 2, kWidth - 2}) EXPECT_EQ(at(image.get(), x, y), kFaceColours[c.face]) << x << ", " << y;
            // The picture lies one pixel to the left: the last column keeps the clear colour.
            EXPECT_EQ(at(image.get(), kWidth - 1, y), kClear) << y;
        }
    }
    for (const auto& line : log->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
}

TEST_F(SkyBoxGL, MaterialsAndClones) {
    RefPtr<CSkyBoxSceneNode> node = sky(0x3F);
    EXPECT_EQ(node->getMaterialCount(), 6u);
    for (uint32_t i = 0; i < 6; ++i) ASSERT_TRUE(node->getMaterial(i)) << i;
    // Past the table: nothing, instead of a read past it.
    EXPECT_EQ(node->getMaterial(6), nullptr);
    EXPECT_EQ(node->getMaterial(1000), nullptr);
    EXPECT_EQ(node->getType(), uint32_t(ESNT_SKY_BOX));
    EXPECT_EQ(node->getBoundingBox(), box3d(vector3d(0, 0, 0), vector3d(0, 0, 0)));

    node->setName("sky");
    RefPtr<ISceneNode> copy = node->clone();
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy->getName(), "sky");
    EXPECT_EQ(copy->getID(), 5);
    EXPECT_EQ(copy->getParent(), nullptr);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(copy->getMaterial(i), node->getMaterial(i)) << i;
}
