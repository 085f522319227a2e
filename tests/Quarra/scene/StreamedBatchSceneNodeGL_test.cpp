// A generated city part streamed by its grid into a batch mesh and drawn by the streamed batch
// node on the OpenGL ES 2 driver (Mesa): its segments land where GLM projects them, and a
// segment whose cell the grid lets go is gone from the next frame while its neighbour stays.
#include "quarra/CKzfDevice.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/core/Timer.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CRegularGridStreaming.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CStreamedBatchMesh.h"
#include "quarra/scene/CStreamedBatchSceneNode.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CMaterialRendererManager.h"

#include "../video/GLDriverTestKit.h"
#include "GLTestContext.h"
#include "RecordingLogger.h"
#include "StreamingTestKit.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace quarra;

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;

// The built-in renderers' shaders are read from the source tree's data folder.
std::string dataDir() { return streamtest::sourceDir() + "/data"; }

// Every batch drawn by "Unlit Non Textured": the vertex colour, nothing else.
class UnlitMesh : public CStreamedBatchMesh {
public:
    using CStreamedBatchMesh::CStreamedBatchMesh;
    CMaterialRendererManager* renderers = nullptr;

protected:
    RefPtr<CMaterial> createMaterial(uint32_t) override {
        return renderers ? renderers->createBuiltInMaterial(0) : nullptr;
    }
};

} // namespace

TEST(StreamedBatchSceneNodeGL, StreamedSegmentsShowWhereProjectedAndGoWhenStreamedOut) {
    // Six cells along x, 3.33 wide; a red quad in cell 2, a green one in cell 3, both facing
    // the camera on +z. Batch 0 has the default layout: position, texture coordinate and
    // byte colour.
    const streamtest::World world = streamtest::generate(
        R"({"grid": {"min": [-10, -10, -1], "max": [10, 10, 1], "cells": [6, 1, 1]},
            "batches": [{"material": 0}],
            "objects": [{"box": [-3, -1, -0.1, -1, 1, 0.1], "quad": [255, 0, 0, 255]},
                        {"box": [1, -1, -0.1, 3, 1, 0.1], "quad": [0, 255, 0, 255]}]})");
    ASSERT_FALSE(world.files.empty());
    ASSERT_EQ(world.cells.size(), 2u);

    kztest::GLTestContext& context = kztest::GLTestContext::get();
    ASSERT_TRUE(context.ok()) << context.error();
    context.makeCurrent();
    kztest::ScopedLogger log;
    auto screen = std::make_unique<gltest::FramebufferScreen>(kWidth, kHeight);
    ASSERT_TRUE(screen->ok());
    RefPtr<CKzfDevice> device = screen->createDevice();
    IVideoDriver* driver = device->getVideoDriver();
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(device->getFileSystem()->addFolderFileArchive(dataDir().c_str(), false, false));
    CSceneManager* manager = device->getSceneManager();
    ASSERT_NE(manager, nullptr);

    {
        CColladaDatabase database("city_materials.bdae");
        RefPtr<UnlitMesh> mesh(new UnlitMesh(driver, world.open("stream_info.bin").get(),
                                             world.open("batch_info.bin").get(), &database, 1024, 64));
        mesh->renderers = driver->getMaterialRendererManager();
        CRegularGridStreaming grid(world.open("bih_struct.bin").get(), world.open("bih_data.bin").get(), false);
        grid.setTarget(mesh.get());
        // The streaming position's cell and one ring around it are loaded and kept.
        grid.setLoadRadius(11.f);
        grid.setKeepRadius(11.f);
        std::vector<uint8_t> work(world.workBuffer() + 64);
        // One streaming pass from `from`, run here on the context's thread, its removals and
        // uploads applied as a frame applies them.
        auto stream = [&](const vector3d& from) {
            grid.setCameraPosition(from);
            grid.process(work.data(), uint32_t(work.size()));
            mesh->preClean();
            mesh->flushVertexUploads();
        };

        RefPtr<CStreamedBatchSceneNode> node(new CStreamedBatchSceneNode(driver, mesh.get(), 1, false));
        const vector3d eye(0, 0, 10);
        RefPtr<CCameraSceneNode> camera(new CCameraSceneNode(2, eye, {0, 0, 0}, false));
        const float fov = 0.8f, aspect = float(kWidth) / kHeight;
        camera->setFOV(fov);
        camera->setAspectRatio(aspect);
        camera->setNearValue(1.0f);
        camera->setFarValue(30.0f);
        manager->getRootSceneNode()->addChild(node.get());
        manager->getRootSceneNode()->addChild(camera.get());
        manager->setActiveCamera(camera.get());

        const glm::mat4 clip = glm::perspectiveRH_NO(fov, aspect, 1.0f, 30.0f) *
                               glm::lookAtRH(glm::vec3(eye.X, eye.Y, eye.Z), glm::vec3(0), glm::vec3(0, 1, 0));
        // Draws a frame and reads back the pixel where each point projects.
        auto frame = [&](const std::vector<glm::vec3>& points) {
            Timer::tick();
            driver->beginScene();
            driver->setColorMask(true, true, true, true);
            driver->setDepthMask(true);
            driver->setClearColor(color(0, 0, 0, 255));
            driver->clearBuffers(3);
            manager->animate(0, 0);
            manager->drawAll(nullptr, false, true);
            driver->endScene();
            std::vector<glm::ivec3> out;
            CImage* shot = driver->createScreenShot();
            if (!shot) return out;
            RefPtr<CImage> image(shot);
            shot->drop();
            for (const glm::vec3& p : points) {
                const glm::vec4 c = clip * glm::vec4(p, 1);
                const int x = int((c.x / c.w + 1) * 0.5f * kWidth), y = int((1 - c.y / c.w) * 0.5f * kHeight);
                const uint8_t* px = static_cast<const uint8_t*>(image->getData()) + size_t(y) * image->getPitch() + x * 3;
                out.emplace_back(px[0], px[1], px[2]);
            }
            return out;
        };
        const std::vector<glm::vec3> probes = {{-2, 0, 0}, {-1.2f, 0.8f, 0}, {2, 0, 0}, {2.8f, -0.8f, 0},
                                               {0, 0, 0}, {-2, 1.6f, 0}, {4, 0, 0}};
        const glm::ivec3 red(255, 0, 0), green(0, 255, 0), none(0, 0, 0);

        // From cell 3 both quads are within reach.
        stream({0, 0, 0});
        ASSERT_TRUE(mesh->hasSegment(0) && mesh->hasSegment(1));
        std::vector<glm::ivec3> got = frame(probes);
        ASSERT_EQ(got.size(), probes.size());
        const glm::ivec3 both[] = {red, red, green, green, none, none, none};
        for (size_t i = 0; i < probes.size(); ++i)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i][k], both[i][k], 3) << "both in, probe " << i << " channel " << k;

        // From cell 1 cell 3 is out of reach: the green quad is streamed out, the red one stays.
        stream({-5, 0, 0});
        EXPECT_TRUE(mesh->hasSegment(0));
        EXPECT_FALSE(mesh->hasSegment(1));
        got = frame(probes);
        ASSERT_EQ(got.size(), probes.size());
        const glm::ivec3 left[] = {red, red, none, none, none, none, none};
        for (size_t i = 0; i < probes.size(); ++i)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i][k], left[i][k], 3) << "left only, probe " << i << " channel " << k;

        // From cell 5 neither is: nothing is left to draw.
        stream({9, 0, 0});
        EXPECT_EQ(mesh->getSegmentCount(), 0u);
        got = frame(probes);
        ASSERT_EQ(got.size(), probes.size());
        for (size_t i = 0; i < probes.size(); ++i)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i][k], 0, 3) << "all out, probe " << i << " channel " << k;

        manager->clear();
        node = nullptr;
        mesh = nullptr;
    }
    for (const auto& line : log->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
    device = nullptr;
    screen.reset();
}
