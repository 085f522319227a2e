// A procedural cube drawn by the OpenGL ES 2 driver on Mesa with a built-in unlit renderer:
// the pixels it covers are those its triangles cover when projected with GLM.
#include "quarra/CKzfDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/GeometryCreator.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/COpenGLES2Driver.h"

#include "../video/GLDriverTestKit.h"
#include "GLTestContext.h"
#include "TestSupport.h"
#include "RecordingLogger.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace quarra;

namespace {

// Together the two sizes fix the projection's aspect of 1.5 and the 6,144 pixels the last loop
// visits; the minimum counts at the end of the test depend on them.
constexpr int kWidth = 96;
constexpr int kHeight = 64;


// Hands over GLM's sixteen floats in memory order, column by column, with no transposition, so
// matrix4 has to read the same layout: translation in elements 12 to 14.
matrix4 fromGlm(const glm::mat4& m) {
    return matrix4(glm::value_ptr(m));
}

class GeometryCreatorGL : public ::testing::Test {
protected:
    // A fatal assertion here makes gtest skip the test body but still run TearDown, so TearDown
    // has to cope with a device or screen that was never made.
    void SetUp() override {
        kztest::GLTestContext& context = kztest::GLTestContext::get();
        ASSERT_TRUE(context.ok()) << context.error();
        context.makeCurrent();
        screen_ = std::make_unique<gltest::FramebufferScreen>(kWidth, kHeight);
        ASSERT_TRUE(screen_->ok());
        // The settings are in place before the device is constructed from this app.
        screen_->app().GetCreationSettings().driverType = 2;
        screen_->app().GetCreationSettings().windowWidth = kWidth;
        screen_->app().GetCreationSettings().windowHeight = kHeight;
        device_ = new CKzfDevice(&screen_->app());
        ASSERT_NE(device_->getVideoDriver(), nullptr);
        ASSERT_TRUE(device_->getFileSystem()->addFolderFileArchive(kztest::sourceDataDir().c_str(), false, false));
        driver_ = device_->getVideoDriver();
    }
    void TearDown() override {
        // The device was built on the screen's app, so it goes first and the screen after it.
        device_ = nullptr;
        screen_.reset();
    }

    std::unique_ptr<gltest::FramebufferScreen> screen_;
    RefPtr<CKzfDevice> device_;
    // Borrowed from device_ and valid only as long as the device is.
    IVideoDriver* driver_ = nullptr;
};

} // namespace

TEST_F(GeometryCreatorGL, ACubeCoversThePixelsOfItsProjection) {
    kztest::ScopedLogger log;
    RefPtr<CMesh> cube;
    // Client-side buffers keep their bytes readable through Data, which the projection below
    // relies on to fetch positions and indices.
    GeometryCreator::createCubeMesh(cube, 0x60003, driver_, 1.2f, EBU_CLIENT);
    ASSERT_TRUE(cube);
    RefPtr<CMeshBuffer> buffer = cube->getMeshBuffer(0);
    // "Unlit Non Textured": the vertex colour, white here.
    RefPtr<CMaterial> material = driver_->getMaterialRendererManager()->createBuiltInMaterial(0);
    ASSERT_TRUE(material);
    RefPtr<CMaterialVertexAttributeMap> map =
        CMaterialVertexAttributeMap::allocateFromStreams(material->getRenderer(), *buffer->VertexStreams);

    // GLM multiplies on the right, so the cube turns about its own centre first and is then moved
    // to (0.3, -0.2, 0).
    const glm::mat4 world = glm::rotate(glm::translate(glm::mat4(1), glm::vec3(0.3f, -0.2f, 0)), 0.7f,
                                        glm::normalize(glm::vec3(1, 2, 0.5f)));
    const glm::mat4 view = glm::lookAt(glm::vec3(0.5f, 1, 3.5f), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspective(0.9f, float(kWidth) / kHeight, 0.5f, 20.0f);

    driver_->beginScene();
    // Black background against a white cube: a pixel's channel sum is then either 0 or 765.
    driver_->setClearColor(color(0, 0, 0, 255));
    driver_->clearBuffers(3);
    driver_->setTransform(ETS_WORLD, fromGlm(world));
    driver_->setTransform(ETS_VIEW, fromGlm(view));
    driver_->setTransform(ETS_PROJECTION, fromGlm(projection));
    driver_->setMaterial(material.get(), 0, map.get());
    driver_->drawPrimitives(buffer->VertexStreams.get(), buffer->PrimitiveStream);
    driver_->endScene();
    CImage* shot = driver_->createScreenShot();
    ASSERT_NE(shot, nullptr);
    RefPtr<CImage> image(shot);
    // The RefPtr is made before the drop, so the image survives it and can be read below.
    shot->drop();

    // The triangles in pixels, projected by GLM from the positions the cube was built with.
    const SVertexStream& positions = buffer->VertexStreams->getStreams()[0];
    const auto* vertexBytes = static_cast<const uint8_t*>(positions.Buffer->Data);
    const auto* indices = static_cast<const uint16_t*>(buffer->PrimitiveStream.IndexBuffer->Data);
    // Column vectors: the rightmost matrix, world, is applied first.
    const glm::mat4 all = projection * view * world;
    std::array<glm::vec2, 36> corners;
    for (int k = 0; k < 36; ++k) {
        glm::vec3 p;
        // Index 5 in a 36-byte layout starts 180 bytes after the stream's offset. Copying avoids
        // reading a vec3 through a byte pointer.
        std::memcpy(&p, vertexBytes + positions.Offset + size_t(indices[k]) * positions.Stride, sizeof p);
        const glm::vec4 clip = all * glm::vec4(p, 1);
        // Maps -1..1 to pixels, with y flipped so that row 0 is the top. Clip x and y of half w
        // give (72, 16). The cube lies wholly in front of the eye, about 3.7 away, so w is
        // positive.
        corners[k] = glm::vec2((clip.x / clip.w + 1) * 0.5f * kWidth, (1 - clip.y / clip.w) * 0.5f * kHeight);
    }
    // Signed distance of a pixel centre from each edge, positive inside, for either winding.
    auto inside = [&](int t, glm::vec2 q, float margin) {
        const glm::vec2 a = corners[3 * t], b = corners[3 * t + 1], c = corners[3 * t + 2];
        const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        // An edge-on triangle covers nothing. Leaving here also keeps the division below from
        // meeting a zero-length edge, because two equal corners give zero area.
        if (area == 0) return false;
        const glm::vec2 v[3] = {a, b, c};
        for (int e = 0; e < 3; ++e) {
            const glm::vec2 from = v[e], to = v[(e + 1) % 3];
            const float cross = (to.x - from.x) * (q.y - from.y) - (to.y - from.y) * (q.x - from.x);
            // Dividing by the edge length turns the cross product into pixels. Margin 1 asks for a
            // full pixel inside each edge; margin -1 still accepts a pixel just outside.
            if ((area > 0 ? cross : -cross) / glm::length(to - from) < margin) return false;
        }
        return true;
    };
    int covered = 0, empty = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const glm::vec2 q(x + 0.5f, y + 0.5f);
            bool surely = false, maybe = false;
            // Back faces are tested too, which does no harm: a closed cube's hidden triangles
            // project inside the same outline as its front ones.
            for (int t = 0; t < 12; ++t) {
                surely = surely || inside(t, q, 1.0f);
                maybe = maybe || inside(t, q, -1.0f);
            }
            const uint8_t* p = static_cast<const uint8_t*>(image->getData()) + size_t(y) * image->getPitch() + x * 3;
            // Pixels that are maybe but not surely covered lie close to a triangle edge, where
            // rasterisers may round differently, and go unchecked.
            if (surely) {
                ++covered;
                EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255) << "covered pixel " << x << ", " << y;
            } else if (!maybe) {
                ++empty;
                EXPECT_EQ(p[0] + p[1] + p[2], 0) << "empty pixel " << x << ", " << y;
            }
        }
    // These floors make sure both branches really ran; a cube projected off the screen would
    // otherwise pass.
    EXPECT_GT(covered, 600);
    EXPECT_GT(empty, 2000);
    // Logged lines of level 2 or above fail the test even when the picture is right.
    for (const auto& line : log->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
}
