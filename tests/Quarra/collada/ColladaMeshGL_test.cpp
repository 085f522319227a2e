// A writer-made scene-file mesh drawn by its node on the OpenGL ES 2 driver (Mesa): two groups
// over two vertex ranges of one record, a red quad on the left and a blue one on the right, land
// where GLM projects them.
#include "ColladaMeshTestKit.h"

#include "quarra/CKzfDevice.h"
#include "quarra/collada/CColladaMeshSceneNode.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CMaterialRendererManager.h"

#include "GLTestContext.h"
#include "../video/GLDriverTestKit.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <memory>

using namespace meshtest;

namespace {

// 96 by 64 gives an aspect of 1.5, which the camera and the GLM matrix both take from these two
// numbers.
constexpr int kWidth = 96;
constexpr int kHeight = 64;

} // namespace

TEST(ColladaMeshGL, AWriterMadeMeshShowsWhereTheCameraSeesIt) {
    kztest::GLTestContext& context = kztest::GLTestContext::get();
    ASSERT_TRUE(context.ok()) << context.error();
    // The context must be current before the screen and the device make their GL objects.
    context.makeCurrent();
    kztest::ScopedLogger log;
    // Held by pointer so that the end of the test can destroy it explicitly, after the device made
    // from it.
    auto screen = std::make_unique<gltest::FramebufferScreen>(kWidth, kHeight);
    ASSERT_TRUE(screen->ok());
    RefPtr<CKzfDevice> device = screen->createDevice();
    IVideoDriver* driver = device->getVideoDriver();
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(device->getFileSystem()->addFolderFileArchive(kztest::sourceDataDir().c_str(), false, false));
    CSceneManager* manager = device->getSceneManager();
    ASSERT_NE(manager, nullptr);
    kztest::TempDir dir;

    {
        // Arguments are x, y, red and blue; green is 0 and alpha 255.
        auto v = [](float x, float y, uint8_t r, uint8_t b) { return SVertex{x, y, 0, r, 0, b, 255}; };
        // Both groups use these same indices. They count from the first vertex of the group's
        // range, so index 0 is vertex 0 in the first group and vertex 4 in the second. If the
        // range were ignored, the second group would draw the red quad again and the blue probe
        // would fail.
        const std::vector<uint16_t> quadIndices = {0, 1, 2, 0, 2, 3};
        const SMeshDataDesc mesh = meshOf({v(-2, -1, 255, 0), v(-0.2f, -1, 255, 0), v(-0.2f, 1, 255, 0), v(-2, 1, 255, 0),
                                           v(0.2f, -1, 0, 255), v(2, -1, 0, 255), v(2, 1, 0, 255), v(0.2f, 1, 0, 255)},
                                          {quadIndices, quadIndices}, {{0, 3}, {4, 7}});
        const std::string path = dir.file("quads.bdae");
        ASSERT_TRUE(geometryFile({{"quads", mesh}}).save(path));
        CColladaDatabase db(path.c_str());
        ASSERT_TRUE(db.isLoaded());
        RefPtr<IColladaMesh> quads = db.createMesh(driver, "quads");
        ASSERT_TRUE(quads);
        ASSERT_EQ(quads->getMeshBufferCount(), 2u);
        // "Unlit Non Textured": the vertex colour.
        RefPtr<CMaterial> material = driver->getMaterialRendererManager()->createBuiltInMaterial(0);
        ASSERT_TRUE(material);
        for (uint32_t i = 0; i < 2; ++i)
            quads->setMaterial(i, material.get(),
                               CMaterialVertexAttributeMap::allocateFromStreams(material->getRenderer(),
                                                                                *quads->getMeshBuffer(i)->VertexStreams)
                                   .get());
        RefPtr<ISceneNode> node = db.getFactory()->createMeshSceneNode(db, quads.get(), {}, 0);
        ASSERT_TRUE(node);
        const vector3d eye(0, 0, 5);
        RefPtr<CCameraSceneNode> camera(new CCameraSceneNode(2, eye, {0, 0, 0}, false));
        // The field of view, the aspect and the near and far values below must equal those of the
        // GLM matrix further down, or the probes would look at the wrong pixels.
        const float fov = 0.9f, aspect = float(kWidth) / kHeight;
        camera->setFOV(fov);
        camera->setAspectRatio(aspect);
        camera->setNearValue(0.5f);
        camera->setFarValue(20.0f);
        manager->getRootSceneNode()->addChild(node.get());
        manager->getRootSceneNode()->addChild(camera.get());
        manager->setActiveCamera(camera.get());

        driver->beginScene();
        // A GL clear obeys the write masks, so they are opened before clearing.
        driver->setColorMask(true, true, true, true);
        driver->setDepthMask(true);
        driver->setClearColor(color(0, 0, 0, 255));
        driver->clearBuffers(3);
        manager->animate(0, 0);
        manager->drawAll(nullptr, false, true);
        driver->endScene();

        CImage* shot = driver->createScreenShot();
        ASSERT_NE(shot, nullptr);
        RefPtr<CImage> image(shot);
        // The RefPtr has taken a reference of its own; this drop gives back the one that came with
        // the screenshot.
        shot->drop();
        const glm::mat4 clip = glm::perspectiveRH_NO(fov, aspect, 0.5f, 20.0f) *
                               glm::lookAtRH(glm::vec3(eye.X, eye.Y, eye.Z), glm::vec3(0), glm::vec3(0, 1, 0));
        auto pixel = [&](glm::vec3 world) {
            const glm::vec4 c = clip * glm::vec4(world, 1);
            // From -1..1 to pixels, with y turned round because row 0 of the image is the top. The
            // blue probe (1.2, 0.3, 0) lands at x = 63, y = 28.
            const int x = int((c.x / c.w + 1) * 0.5f * kWidth), y = int((1 - c.y / c.w) * 0.5f * kHeight);
            // Rows are a pitch apart, which may be more than 96 * 3 bytes; a pixel is three bytes.
            const uint8_t* p = static_cast<const uint8_t*>(image->getData()) + size_t(y) * image->getPitch() + x * 3;
            return glm::ivec3(p[0], p[1], p[2]);
        };
        // Two red probes, one on each side of the quad's diagonal, so a missing triangle is
        // noticed. The black ones lie between the quads and above their top edge at y = 1.
        struct Probe {
            const char* what;
            glm::vec3 world;
            glm::ivec3 colour;
        } probes[] = {
            {"red, first triangle", {-0.6f, -0.7f, 0}, {255, 0, 0}},
            {"red, second triangle", {-1.6f, 0.7f, 0}, {255, 0, 0}},
            {"blue", {1.2f, 0.3f, 0}, {0, 0, 255}},
            {"the gap", {0, 0, 0}, {0, 0, 0}},
            {"above", {1.0f, 1.5f, 0}, {0, 0, 0}},
        };
        for (const Probe& probe : probes) {
            const glm::ivec3 got = pixel(probe.world);
            // Allows 3 steps of 255 for rounding in the driver.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], probe.colour[k], 3) << probe.what << " channel " << k;
        }
        // Empties the scene while the database and the mesh still exist; they go at the end of
        // this block, before the device.
        manager->clear();
    }
    // A line of level 2 or above fails the test even when every pixel is right.
    for (const auto& line : log->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
    // The device goes before the screen it was created from.
    device = nullptr;
    screen.reset();
}
