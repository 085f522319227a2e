// A tilted-plane terrain drawn by the scene manager on the OpenGL ES 2 driver on Mesa with the
// built-in unlit renderer and the default culler: the pixels it covers are those its corners
// span when projected with GLM.
#include "quarra/CKzfDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CDefaultCuller.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CTerrainSceneNode.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/COpenGLES2Driver.h"

#include "../video/GLDriverTestKit.h"
#include "GLTestContext.h"
#include "TestSupport.h"
#include "RecordingLogger.h"
#include "TerrainTestKit.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace quarra;

namespace {

// Renders a sloping terrain into a 96 x 64 offscreen frame and checks the screenshot pixel by
// pixel against the quad its corners span. The node turns the heightmap into vertices, the scene
// manager registers and draws it, and the corners are read back from the render copy and projected
// with the same eye, target and aspect ratio. Camera and GLM matrices must therefore be changed
// together. Pixels near the quad's edge are left out of the comparison.
constexpr int kWidth = 96;
constexpr int kHeight = 64;


} // namespace

TEST(TerrainSceneNodeGL, ATiltedPlaneCoversThePixelsOfItsProjection) {
    kztest::GLTestContext& context = kztest::GLTestContext::get();
    ASSERT_TRUE(context.ok()) << context.error();
    context.makeCurrent();
    auto screen = std::make_unique<gltest::FramebufferScreen>(kWidth, kHeight);
    ASSERT_TRUE(screen->ok());
    RefPtr<CKzfDevice> device = screen->createDevice();
    IVideoDriver* driver = device->getVideoDriver();
    ASSERT_NE(driver, nullptr);
    IFileSystem* fs = device->getFileSystem();
    ASSERT_TRUE(fs->addFolderFileArchive(kztest::sourceDataDir().c_str(), false, false));
    kztest::TempDir dir;
    ASSERT_TRUE(fs->addFolderFileArchive(dir.path().c_str(), false, false));
    kztest::ScopedLogger log;

    // Pixel x holds 8 x: the rows of the terrain fall from 128 to 0.
    terraintest::writeExactHeightmap(dir, "slope.png", 17, 17, [](uint32_t x, uint32_t) { return 8 * x; });
    RefPtr<CSceneManager> manager(new CSceneManager(driver, fs, new CDefaultCuller(), nullptr, nullptr, nullptr));
    RefPtr<CCameraSceneNode> camera(new CCameraSceneNode(0, vector3d(8, 22, -6), vector3d(8, 4, 8), false));
    manager->getRootSceneNode()->addChild(camera.get());
    manager->setActiveCamera(camera.get());
    camera->setAspectRatio(float(kWidth) / kHeight);
    // Patches of 9 vertices on a side divide the 17 x 17 grid into 2 x 2, so the picture also
    // shows whether patches join without gaps.
    RefPtr<CTerrainSceneNode> terrain(new CTerrainSceneNode(fs, 1, (1u << EVA_POSITION) | (1u << EVA_COLOR0), 4, 9,
                                                            vector3d(), quaternion(), vector3d(1, 1, 1)));
    manager->getRootSceneNode()->addChild(terrain.get());
    RefPtr<IReadFile> file = fs->createAndOpenFile("slope.png");
    ASSERT_TRUE(terrain->loadHeightmap(file.get(), color(255, 255, 255, 255), 0));
    // Row 0 comes from the last pixel column, so with the position below the plane falls from y =
    // 1 + 12.8 at x = -2 to y = 1 at x = 14.
    terrain->setScale(vector3d(1, 0.1f, 1.5f));
    terrain->setPosition(vector3d(-2, 1, 0));
    // "Unlit Non Textured": the vertex colour.
    RefPtr<CMaterial> material = driver->getMaterialRendererManager()->createBuiltInMaterial(0);
    ASSERT_TRUE(material);
    RefPtr<CMaterialVertexAttributeMap> map = CMaterialVertexAttributeMap::allocateFromStreams(
        material->getRenderer(), *terrain->getRenderBuffer()->VertexStreams);
    terrain->getMesh()->setMaterial(0, material.get(), map.get());

    driver->beginScene();
    driver->setClearColor(color(0, 0, 0, 255));
    driver->clearBuffers(3);
    manager->getRootSceneNode()->updateAbsoluteTransformation(1);
    manager->drawAll(nullptr, false, true);
    driver->endScene();
    CImage* shot = driver->createScreenShot();
    ASSERT_NE(shot, nullptr);
    // RefPtr takes a reference of its own, so the one from createScreenShot is dropped next.
    RefPtr<CImage> image(shot);
    shot->drop();
    EXPECT_GT(terrain->getIndicesToRender(), 0);

    // The four corners of the render copy, projected by GLM.
    const glm::mat4 view = glm::lookAt(glm::vec3(8, 22, -6), glm::vec3(8, 4, 8), glm::vec3(0, 1, 0));
    const glm::mat4 projection =
        glm::perspective(camera->getFOV(), float(kWidth) / kHeight, camera->getNearValue(), camera->getFarValue());
    glm::vec2 corners[4];
    // Vertices 0, 16, 288 and 272 go round the grid's border, so consecutive corners form the
    // edges of the quad and not its diagonals.
    const uint32_t cornerVertices[4] = {0, 16, 16 * 17 + 16, 16 * 17};
    for (int k = 0; k < 4; ++k) {
        const vector3d p =
            terraintest::readVertex<vector3d>(terrain->getRenderBuffer(), EVA_POSITION, cornerVertices[k]);
        const glm::vec4 clip = projection * view * glm::vec4(p.X, p.Y, p.Z, 1);
        // The y axis is turned over because row 0 of the picture is at the top; a point in the
        // middle of the view lands on 48, 32.
        corners[k] = glm::vec2((clip.x / clip.w + 1) * 0.5f * kWidth, (1 - clip.y / clip.w) * 0.5f * kHeight);
    }
    // Signed distance of a pixel centre from the quad's edges, positive inside, either winding.
    auto inside = [&](glm::vec2 q, float margin) {
        // Twice the signed area; its sign gives the winding, which decides the sign of the edge
        // distances below.
        float area = 0;
        for (int e = 0; e < 4; ++e) {
            const glm::vec2 a = corners[e], b = corners[(e + 1) % 4];
            area += a.x * b.y - a.y * b.x;
        }
        for (int e = 0; e < 4; ++e) {
            const glm::vec2 from = corners[e], to = corners[(e + 1) % 4];
            const float cross = (to.x - from.x) * (q.y - from.y) - (to.y - from.y) * (q.x - from.x);
            if ((area > 0 ? cross : -cross) / glm::length(to - from) < margin) return false;
        }
        return true;
    };
    int covered = 0, empty = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const glm::vec2 q(x + 0.5f, y + 0.5f);
            const uint8_t* p = static_cast<const uint8_t*>(image->getData()) + size_t(y) * image->getPitch() + x * 3;
            // A band of one pixel on either side of the edges is checked neither way, as rounding
            // there may go to either side. A sum of 765 is reached only when the three bytes are
            // 255.
            if (inside(q, 1.0f)) {
                ++covered;
                EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255) << "covered pixel " << x << ", " << y;
            } else if (!inside(q, -1.0f)) {
                ++empty;
                EXPECT_EQ(p[0] + p[1] + p[2], 0) << "empty pixel " << x << ", " << y;
            }
        }
    // Of 6144 pixels both groups must be well filled, or the comparisons above would prove
    // nothing.
    EXPECT_GT(covered, 1000) << "empty " << empty;
    EXPECT_GT(empty, 1000);
    for (const auto& line : log->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
    // References are given up from the scene to the device, while the screen and its context still
    // exist.
    manager->clear();
    terrain = nullptr;
    camera = nullptr;
    manager = nullptr;
    map = nullptr;
    material = nullptr;
    device = nullptr;
}
