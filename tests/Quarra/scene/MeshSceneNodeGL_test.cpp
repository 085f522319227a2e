// A mesh node drawn by the device's scene manager on the OpenGL ES 2 driver (Mesa): an opaque
// and a blended buffer of one mesh under a camera land where GLM projects them, the blended one
// over the opaque one and over the clear colour, each drawn in its own pass.
#include "quarra/CKzfDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CMeshCache.h"
#include "quarra/scene/CMeshSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/GeometryCreator.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/COpenGLES2Driver.h"
#include "quarra/video/SVertexStreamMapping.h"

#include "../video/GLDriverTestKit.h"
#include "GLTestContext.h"
#include "TestSupport.h"
#include "RecordingLogger.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace quarra;

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;


// A cube buffer of edge `size` moved to `centre`, every vertex of colour `c`.
RefPtr<CMeshBuffer> cubeBuffer(IVideoDriver* driver, float size, const vector3d& centre, color c) {
    RefPtr<CMesh> cube;
    GeometryCreator::createCubeMesh(cube, 0x60003, driver, size, EBU_CLIENT);
    if (!cube) return nullptr;
    RefPtr<CMeshBuffer> buffer = cube->getMeshBuffer(0);
    SVertexStreamMapping positions, colours;
    GeometryCreator::mapGeometryStreams(buffer.get(), &positions, nullptr, nullptr, &colours, EBA_READ_WRITE);
    if (!positions || !colours) return nullptr;
    for (uint32_t i = 0; i < positions.getCount(); ++i) {
        positions.set(i, positions.get<vector3d>(i) + centre);
        colours.set(i, c);
    }
    return buffer;
}

} // namespace

TEST(MeshSceneNodeGL, OpaqueAndBlendedBuffersShowWhereTheCameraSeesThem) {
    kztest::GLTestContext& context = kztest::GLTestContext::get();
    ASSERT_TRUE(context.ok()) << context.error();
    context.makeCurrent();
    kztest::ScopedLogger log;
    auto screen = std::make_unique<gltest::FramebufferScreen>(kWidth, kHeight);
    ASSERT_TRUE(screen->ok());
    RefPtr<CKzfDevice> device = screen->createDevice();
    IVideoDriver* driver = device->getVideoDriver();
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(device->getFileSystem()->addFolderFileArchive(kztest::sourceDataDir().c_str(), false, false));
    CSceneManager* manager = device->getSceneManager();
    ASSERT_NE(manager, nullptr);

    {
        // Red and opaque behind; half-transparent blue in front, to the right, overlapping it.
        const vector3d opaqueCentre(-1.0f, 0, 0), blendedCentre(0.3f, 0, 1.0f);
        RefPtr<CMeshBuffer> red = cubeBuffer(driver, 1.6f, opaqueCentre, color(255, 0, 0, 255));
        RefPtr<CMeshBuffer> blue = cubeBuffer(driver, 1.6f, blendedCentre, color(0, 0, 255, 128));
        ASSERT_TRUE(red && blue);
        CMaterialRendererManager* renderers = driver->getMaterialRendererManager();
        // "Unlit Non Textured" and "Unlit Non Textured Blend": the vertex colour, the second
        // blended by its alpha.
        RefPtr<CMaterial> opaque = renderers->createBuiltInMaterial(0), blended = renderers->createBuiltInMaterial(1);
        ASSERT_TRUE(opaque && blended);
        RefPtr<CMesh> mesh(new CMesh());
        mesh->addMeshBuffer(red.get(), opaque.get(),
                            CMaterialVertexAttributeMap::allocateFromStreams(opaque->getRenderer(), *red->VertexStreams)
                                .get());
        mesh->addMeshBuffer(
            blue.get(), blended.get(),
            CMaterialVertexAttributeMap::allocateFromStreams(blended->getRenderer(), *blue->VertexStreams).get());
        mesh->recalculateBoundingBox();
        manager->getMeshCache()->addMesh("two-cubes", mesh.get());

        // The node turns and moves nothing: the buffers' positions are the world's.
        RefPtr<CMeshSceneNode> node(
            new CMeshSceneNode(manager->getMeshByName("two-cubes").get(), 1, {0, 0, 0}, quaternion(), {1, 1, 1}));
        const vector3d eye(0, 0, 5);
        RefPtr<CCameraSceneNode> camera(new CCameraSceneNode(2, eye, {0, 0, 0}, false));
        const float fov = 0.9f, aspect = float(kWidth) / kHeight;
        camera->setFOV(fov);
        camera->setAspectRatio(aspect);
        camera->setNearValue(0.5f);
        camera->setFarValue(20.0f);
        manager->getRootSceneNode()->addChild(node.get());
        manager->getRootSceneNode()->addChild(camera.get());
        manager->setActiveCamera(camera.get());

        driver->beginScene();
        driver->setColorMask(true, true, true, true);
        driver->setDepthMask(true);
        driver->setClearColor(color(0, 0, 0, 255));
        driver->clearBuffers(3);
        manager->animate(0, 0);
        manager->drawAll(nullptr, false, true);
        driver->endScene();
        // Each buffer went through its own pass once.
        EXPECT_EQ(node->getRenderCount(), 2u);

        CImage* shot = driver->createScreenShot();
        ASSERT_NE(shot, nullptr);
        RefPtr<CImage> image(shot);
        shot->drop();

        const glm::mat4 clip = glm::perspectiveRH_NO(fov, aspect, 0.5f, 20.0f) *
                               glm::lookAtRH(glm::vec3(eye.X, eye.Y, eye.Z), glm::vec3(0), glm::vec3(0, 1, 0));
        auto pixel = [&](glm::vec3 world) {
            const glm::vec4 c = clip * glm::vec4(world, 1);
            const int x = int((c.x / c.w + 1) * 0.5f * kWidth), y = int((1 - c.y / c.w) * 0.5f * kHeight);
            const uint8_t* p = static_cast<const uint8_t*>(image->getData()) + size_t(y) * image->getPitch() + x * 3;
            return glm::ivec3(p[0], p[1], p[2]);
        };
        struct Probe {
            const char* what;
            glm::vec3 world;
            glm::ivec3 colour;
        } probes[] = {
            {"opaque alone", {-1.4f, 0.3f, 0.8f}, {255, 0, 0}},
            {"blended over the clear colour", {0.8f, -0.3f, 1.8f}, {0, 0, 128}},
            // On the blended front face, in front of the opaque front face.
            {"blended over opaque", {-0.3f, 0, 1.8f}, {127, 0, 128}},
            {"neither", {-1.0f, 1.4f, 0.8f}, {0, 0, 0}},
            {"neither", {2.2f, 0, 1.8f}, {0, 0, 0}},
        };
        for (const Probe& probe : probes) {
            const glm::ivec3 got = pixel(probe.world);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], probe.colour[k], 3) << probe.what << " channel " << k;
        }
        manager->clear();
    }
    for (const auto& line : log->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
    device = nullptr;
    screen.reset();
}
