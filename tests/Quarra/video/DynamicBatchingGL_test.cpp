// Dynamic batching on Mesa: small meshes drawn by the OpenGL ES 2 driver with the option on and
// off give the same image, with fewer draw calls when it is on.
#include "quarra/CKzfDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/GeometryCreator.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/COpenGLES2Driver.h"

#include "GLDriverTestKit.h"
#include "GLTestContext.h"
#include "TestSupport.h"
#include "RecordingLogger.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace quarra;

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;


// Hands over glm's sixteen floats in their stored order, without transposing.
matrix4 fromGlm(const glm::mat4& m) {
    return matrix4(glm::value_ptr(m));
}

} // namespace

TEST(DynamicBatchingGL, SmallMeshesGiveTheSameImageInFewerDraws) {
    kztest::GLTestContext& context = kztest::GLTestContext::get();
    ASSERT_TRUE(context.ok()) << context.error();
    context.makeCurrent();
    // Made while the context is current, and declared before the device so that it is destroyed
    // after it.
    auto screen = std::make_unique<gltest::FramebufferScreen>(kWidth, kHeight);
    ASSERT_TRUE(screen->ok());
    RefPtr<CKzfDevice> device = screen->createDevice();
    IVideoDriver* driver = device->getVideoDriver();
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(device->getFileSystem()->addFolderFileArchive(kztest::sourceDataDir().c_str(), false, false));
    kztest::ScopedLogger log;

    // Twelve cubes of three colours (vertex colours through "Unlit Non Textured"), 24 vertices
    // each, in a ring.
    RefPtr<CMaterial> material = driver->getMaterialRendererManager()->createBuiltInMaterial(0);
    ASSERT_TRUE(material);
    std::vector<RefPtr<CMeshBuffer>> cubes;
    const color colours[3] = {color(255, 40, 40, 255), color(40, 255, 40, 255), color(60, 60, 255, 255)};
    for (const color& c : colours) {
        RefPtr<CMesh> cube;
        // With client usage the vertices stay in Data, where the loop below can recolour them
        // directly.
        GeometryCreator::createCubeMesh(cube, 0x60003, driver, 0.5f, EBU_CLIENT);
        ASSERT_TRUE(cube);
        RefPtr<CMeshBuffer> b = cube->getMeshBuffer(0);
        const SVertexStream* s = b->VertexStreams->findStream(EVA_COLOR0);
        // A cube has 6 faces of 4 vertices. Stride steps over the other attributes, so vertex 3
        // has its colour at Offset + 3 * Stride; a colour is 4 bytes.
        for (uint32_t v = 0; v < 24; ++v)
            std::memcpy(static_cast<uint8_t*>(s->Buffer->Data) + s->Offset + v * s->Stride, &c, 4);
        cubes.push_back(b);
    }
    // One map serves all three cubes, since they are made with the same arguments and so have the
    // same stream layout.
    RefPtr<CMaterialVertexAttributeMap> map =
        CMaterialVertexAttributeMap::allocateFromStreams(material->getRenderer(), *cubes[0]->VertexStreams);

    const glm::mat4 view = glm::lookAt(glm::vec3(0, 2, 6), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspective(0.9f, float(kWidth) / kHeight, 0.5f, 20.0f);
    // Draws the whole scene once and gives the image with its draw count; the batching option is
    // the only difference between two calls.
    auto frame = [&](bool batching) {
        driver->setOption(EVDO_DYNAMIC_BATCHING, batching);
        driver->beginScene();
        driver->setClearColor(color(0, 0, 0, 255));
        driver->clearBuffers(3);
        driver->setTransform(ETS_VIEW, fromGlm(view));
        driver->setTransform(ETS_PROJECTION, fromGlm(projection));
        for (int i = 0; i < 12; ++i) {
            // Steps of 30 degrees: cube 3 has an angle of a quarter turn and stands at about (0,
            // 0, 2.2).
            const float a = 6.2831855f * i / 12;
            const glm::mat4 world = glm::rotate(glm::translate(glm::mat4(1), glm::vec3(2.2f * std::cos(a), 0, 2.2f * std::sin(a))),
                                                0.4f * i, glm::vec3(0.3f, 1, 0.2f));
            // Every cube has its own world matrix, so cubes that share one batched draw come out
            // right only if each matrix was applied to the vertices beforehand.
            driver->setTransform(ETS_WORLD, fromGlm(world));
            driver->setMaterial(material.get(), 0, map.get());
            // Neighbouring draws use different meshes: cube 4 takes cubes[1].
            const CMeshBuffer* b = cubes[i % 3].get();
            driver->drawPrimitives(b->VertexStreams.get(), b->PrimitiveStream);
        }
        driver->endScene();
        // Read after the scene has ended, so that a batch drawn at its end is counted.
        const uint32_t draws = driver->getDrawCallCount3D();
        CImage* shot = driver->createScreenShot();
        // The RefPtr takes its own reference before the one from creation is dropped; in the other
        // order the image could be freed in between.
        RefPtr<CImage> image(shot);
        if (shot) shot->drop();
        return std::make_pair(image, draws);
    };
    auto [plain, plainDraws] = frame(false);
    auto [batched, batchedDraws] = frame(true);
    // Put back before the assertions, which may leave the test early.
    driver->setOption(EVDO_DYNAMIC_BATCHING, false);
    ASSERT_TRUE(plain && batched);
    // Without batching there is one draw per cube. With it only "fewer" is required, not a fixed
    // number.
    EXPECT_EQ(plainDraws, 12u);
    EXPECT_LT(batchedDraws, plainDraws);

    // The vertices are moved on the processor instead of the GPU: a few edge pixels may round
    // the other way.
    int lit = 0, differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Each image is walked by its own pitch, as a row may be longer than the 288 bytes of
            // 96 pixels.
            const uint8_t* a = static_cast<const uint8_t*>(plain->getData()) + size_t(y) * plain->getPitch() + x * 3;
            const uint8_t* b = static_cast<const uint8_t*>(batched->getData()) + size_t(y) * batched->getPitch() + x * 3;
            // The comparison adds 1 for a pixel with any non-zero channel.
            lit += a[0] + a[1] + a[2] > 0;
            differing += std::memcmp(a, b, 3) != 0;
        }
    // Two black images would be equal as well, so a good part of the 6144 pixels must be lit for
    // the comparison to mean anything.
    EXPECT_GT(lit, 400);
    EXPECT_LE(differing, 8) << "of " << lit << " lit pixels";
    for (const auto& line : log->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
}
