// Heightmap terrain: grids from heightmaps written by ImageMagick against Pillow's pixels,
// smoothing, normals, the terrain transformation against GLM, texture scales, attributes and
// clones; the patch levels chosen from a real camera, the crack-free index lists and the draw
// through a recording null driver.
#include "quarra/io/CAttributes.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/video/CTextureManager.h"

#include "../core/EngineTestSupport.h"
#include "../video/MaterialRendererTestKit.h"
#include "RecordingLogger.h"
#include "TerrainTestKit.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>

using namespace quarra;
using namespace terraintest;

namespace {

// Checks the terrain node from heightmap file to draw call. A load fills a local grid of unscaled
// vertices and a render copy; the setters rewrite the copy from the grid, so tests compare the two
// buffers. Registration picks a level for each patch from the camera and writes the index list,
// which render then draws. Tests of the level choice go through look and onRegisterSceneNode,
// while the index tests set levels by hand and call buildIndices. The shared fixture owns the
// temporary folder with the pictures, the recording driver, the scene manager and the camera.
constexpr uint32_t kPosition = 1u << EVA_POSITION;
constexpr uint32_t kTexCoord0 = 1u << EVA_TEXCOORD0;
constexpr uint32_t kTexCoord1 = 1u << EVA_TEXCOORD1;
constexpr uint32_t kNormal = 1u << EVA_NORMAL;
constexpr uint32_t kColour = 1u << EVA_COLOR0;
constexpr uint32_t kAll = kPosition | kTexCoord0 | kTexCoord1 | kNormal | kColour;

// Compares the bits of the 16 floats, so a -0 or a rounding error counts as a difference; the draw
// must see an exact identity.
bool isIdentity(const matrix4& m) {
    const matrix4 identity;
    return std::memcmp(m.pointer(), identity.pointer(), 16 * sizeof(float)) == 0;
}

// A null driver that records its draws.
class DrawRecorder : public CNullDriver {
public:
    // One draw as seen at the call: the pointers are for comparison and hold no references, and
    // identityWorld is worked out at once, since the transformation can change afterwards.
    struct Draw {
        CVertexStreams* streams;
        uint32_t indexCount;
        CMaterial* material;
        bool identityWorld;
    };
    DrawRecorder() : CNullDriver(nullptr) {}
    // Takes the place of the null driver's draw and reads the world matrix back through
    // getTransform, which is why setTransform has to keep forwarding to the base class.
    void drawPrimitives(CVertexStreams* streams, const SPrimitiveDescription& primitives, void*,
                        RefPtr<IRefCounted>*) override {
        draws.push_back({streams, primitives.IndexCount, getCurrentMaterial(), isIdentity(getTransform(ETS_WORLD))});
    }
    // Counts world matrices alone, so the drawing test can tell a call of render that set the
    // transformation from one that did nothing.
    void setTransform(uint32_t state, const matrix4& m) override {
        CNullDriver::setTransform(state, m);
        if (state == ETS_WORLD) ++worldSets;
    }
    std::vector<Draw> draws;
    int worldSets = 0;
};

// Each test gets a new engine, folder, driver and scene. The helpers build a terrain attached to
// the scene, load pictures into it by name and either move the camera or overwrite the patch
// levels. Level tests depend on the camera being active, which SetUp arranges.
class TerrainTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs->addFolderFileArchive(dir.path().c_str(), false, false));
        manager->getRootSceneNode()->addChild(camera.get());
        manager->setActiveCamera(camera.get());
    }
    // Empties the scene while the driver, file system and camera still exist; the members go
    // afterwards.
    void TearDown() override { manager->clear(); }

    // The node joins the scene at once, so tests that make several in a loop take each out again
    // with remove. Its id 7 and the unit rotation are fixed here; the clone test looks for the 7.
    RefPtr<CTerrainSceneNode> terrain(uint32_t mask = kAll, int32_t maxLod = 4, int32_t patchSize = 17,
                                      const vector3d& position = {}, const vector3d& scale = {1, 1, 1}) {
        RefPtr<CTerrainSceneNode> t(
            new CTerrainSceneNode(fs.get(), 7, mask, maxLod, patchSize, position, quaternion(), scale));
        manager->getRootSceneNode()->addChild(t.get());
        return t;
    }
    // A file that does not open is recorded as a failure without ending the test. The colour is
    // the one the first loading test looks for in the vertices.
    bool load(CTerrainSceneNode& t, const std::string& name, int32_t passes = 0) {
        RefPtr<IReadFile> file = fs->createAndOpenFile(name.c_str());
        EXPECT_TRUE(file) << name;
        return t.loadHeightmap(file.get(), color(10, 20, 30, 40), passes);
    }
    // A flat black heightmap of that size.
    std::string flat(uint32_t size, const char* grey = "black") {
        const std::string name = "flat" + std::to_string(size) + grey + ".png";
        writeHeightmap(dir, "-size " + std::to_string(size) + "x" + std::to_string(size) + " xc:" + grey, name, size,
                       size);
        return name;
    }
    // Updates the camera by hand, because the tests call onRegisterSceneNode directly and no
    // drawing pass comes before it to do so.
    void look(const vector3d& from, const vector3d& to) {
        camera->setPosition(from);
        camera->setTarget(to);
        camera->updateAbsoluteTransformation(0);
        camera->updateMatrices();
    }
    RefPtr<CMaterial> material(const char* name) {
        mrtest::RendererBuilder b;
        b.beginTechnique("t");
        b.addPass(nullptr);
        renderers.push_back(b.build(driver.get(), name));
        return CMaterial::allocate(renderers.back().get(), name);
    }
    // Row by row, patch pr, pc at pr * count + pc; -1 marks a patch outside the view.
    static std::vector<int32_t> levels(const CTerrainSceneNode& t) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < t.getPatchCount() * t.getPatchCount(); ++i) out.push_back(t.getPatches()[i].CurrentLod);
        return out;
    }
    // Replaces the choice of the camera. The index list does not follow until buildIndices or the
    // next registration runs, and lods must not be longer than the number of patches.
    static void setLevels(CTerrainSceneNode& t, const std::vector<int32_t>& lods) {
        for (size_t i = 0; i < lods.size(); ++i) t.getPatches()[i].CurrentLod = lods[i];
    }

    // Members are destroyed in reverse order: the renderers and the scene go first, the engine
    // last.
    kztest::ScopedEngine engine;
    kztest::TempDir dir;
    RefPtr<DrawRecorder> driver{new DrawRecorder()};
    RefPtr<CKzfFileSystem> fs{new CKzfFileSystem(nullptr)};
    RefPtr<CSceneManager> manager{new CSceneManager(driver.get(), fs.get(), nullptr, nullptr, nullptr, nullptr)};
    RefPtr<CCameraSceneNode> camera{new CCameraSceneNode(0, vector3d(0, 50, 0), vector3d(10, 0, 10), false)};
    std::vector<RefPtr<CMaterialRenderer>> renderers;
};

// --- loading ---------------------------------------------------------------------------------

TEST_F(TerrainTest, HeightsComeFromTheImageRotatedAsPillowReadsIt) {
    // The grid is as wide as the picture in both directions. For 23 x 17 that means 23 x 23
    // vertices, of which columns 17 to 22 are 0; for 17 x 23 the grid is 17 x 17.
    struct Case {
        const char* name;
        std::string arguments;
        const char* file;
        uint32_t width, height;
        std::string format = "";
    } cases[] = {
        {"colour PNG", "-size 17x17 -seed 3 plasma:", "colour.png", 17, 17},
        {"grey PNG", "-size 17x17 -seed 4 plasma: -colorspace Gray", "grey.png", 17, 17},
        // Wider than high: columns past the picture's height read 0.
        {"colour BMP, wide", "-size 23x17 -seed 5 plasma: -type TrueColor", "wide.bmp", 23, 17, "BMP3:"},
        // Higher than wide: the rows below the width are not read.
        {"grey TGA, tall", "-size 17x23 -seed 6 plasma: -colorspace Gray", "tall.tga", 17, 23},
        {"colour TGA", "-size 19x19 -seed 7 plasma:", "colour.tga", 19, 19},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Heightmap h = writeHeightmap(dir, k.arguments, k.file, k.width, k.height, k.format);
        ASSERT_FALSE(h.rgba.empty());
        RefPtr<CTerrainSceneNode> t = terrain(kAll, 4, 9);
        kztest::ScopedLogger log;
        ASSERT_TRUE(load(*t, k.file));
        const uint32_t n = k.width;
        EXPECT_TRUE(log->contains("Generated terrain data (" + std::to_string(n) + "x" + std::to_string(n) + ")", 1));
        ASSERT_EQ(t->getGridSize(), int32_t(n));
        EXPECT_STREQ(t->getHeightmapName().c_str(), k.file);
        const CMeshBuffer* local = localBuffer(*t);
        EXPECT_EQ(local->VertexStreams->VertexCount, n * n);
        int nonZero = 0;
        for (uint32_t r = 0; r < n; ++r)
            for (uint32_t c = 0; c < n; ++c) {
                // Vertex r * n + c stands at x = r, z = c. Row 0 is the picture's last column, and
                // texture x runs from 1 down to 0 to match it.
                const vector3d p = readVertex<vector3d>(local, EVA_POSITION, r * n + c);
                ASSERT_EQ(p.X, float(r));
                ASSERT_EQ(p.Z, float(c));
                ASSERT_NEAR(p.Y, h.expected(r, c), 1e-3f) << r << ", " << c;
                nonZero += p.Y != 0;
                const vector2d uv = readVertex<vector2d>(local, EVA_TEXCOORD0, r * n + c);
                ASSERT_NEAR(uv.X, 1 - float(r) / float(n - 1), 1e-5f);
                ASSERT_NEAR(uv.Y, float(c) / float(n - 1), 1e-5f);
                ASSERT_EQ(readVertex<color>(local, EVA_COLOR0, r * n + c), color(10, 20, 30, 40));
            }
        // More than half of the vertices backed by a pixel must be raised, over 195 of 391 in the
        // wide case, so a picture read as black cannot pass.
        EXPECT_GT(nonZero, int(n * std::min(k.width, k.height) / 2));
        t->remove();
    }
}

// The picture is drawn once and converted twice, so a difference in height would come from reading
// the file format; hence the exact comparison.
TEST_F(TerrainTest, AGreyTgaGivesTheHeightsOfTheSamePictureInPng) {
    const std::string source = dir.file("source.png");
    ASSERT_TRUE(imgtest::tool("/usr/bin/convert -size 21x21 -seed 9 plasma: -colorspace Gray -depth 8 " + source));
    writeHeightmap(dir, source, "grey.png", 21, 21);
    writeHeightmap(dir, source + " -type Grayscale", "grey.tga", 21, 21);
    RefPtr<CTerrainSceneNode> png = terrain(), tga = terrain();
    ASSERT_TRUE(load(*png, "grey.png"));
    ASSERT_TRUE(load(*tga, "grey.tga"));
    float sum = 0;
    for (uint32_t i = 0; i < 21 * 21; ++i) {
        const float a = readVertex<vector3d>(localBuffer(*png), EVA_POSITION, i).Y;
        ASSERT_EQ(readVertex<vector3d>(localBuffer(*tga), EVA_POSITION, i).Y, a) << i;
        sum += a;
    }
    EXPECT_GT(sum, 0) << "a grey file must not load flat";
}

// A patch shares its border vertices with the next, so the count is (size - 1) / (patchSize - 1)
// rounded down: 254 / 16 gives 15 for size 255. The level cap is the power of two in the patch's
// quads, 16 quads giving 4, while patch size 5 keeps the 17 it was given.
TEST_F(TerrainTest, PatchCountsLevelCapsAndIndexStorageFollowTheSizes) {
    struct Case {
        uint32_t size;
        int32_t patchSize, maxLod;
        int32_t patches, cappedLod;
        uint16_t indexType;
    } cases[] = {
        {17, 17, 17, 1, 4, EIT_16BIT},  {17, 9, 17, 2, 3, EIT_16BIT},    {33, 33, 17, 1, 5, EIT_16BIT},
        {65, 65, 17, 1, 6, EIT_16BIT},  {129, 129, 17, 1, 7, EIT_16BIT}, {17, 5, 17, 4, 17, EIT_16BIT},
        {17, 17, 2, 1, 2, EIT_16BIT},   {33, 17, 4, 2, 4, EIT_16BIT},
        // 255^2 = 65025 vertices still take 16-bit indices, 256^2 = 65536 do not.
        {255, 17, 4, 15, 4, EIT_16BIT}, {256, 17, 4, 15, 4, EIT_32BIT},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.size) + " patch " + std::to_string(k.patchSize));
        RefPtr<CTerrainSceneNode> t = terrain(kPosition, k.maxLod, k.patchSize);
        ASSERT_TRUE(load(*t, flat(k.size)));
        EXPECT_EQ(t->getPatchCount(), k.patches);
        EXPECT_EQ(t->getMaxLod(), k.cappedLod);
        const SPrimitiveDescription& p = t->getRenderBuffer()->PrimitiveStream;
        EXPECT_EQ(p.IndexType, k.indexType);
        const uint32_t quads = uint32_t(k.patchSize - 1);
        // Storage is laid out for every patch at full detail, 6 indices per quad: size 33 with
        // patch 17 needs 4 * 256 * 6 = 6144.
        const uint32_t count = uint32_t(k.patches * k.patches) * quads * quads * 6;
        EXPECT_EQ(p.IndexCount, count);
        EXPECT_EQ(p.IndexBuffer->Size, count * (k.indexType == EIT_16BIT ? 2 : 4));
        EXPECT_EQ(p.EndVertex, k.size * k.size);
        EXPECT_EQ(p.PrimitiveType, EPT_TRIANGLES);
        t->remove();
    }
}

TEST_F(TerrainTest, RefusedFilesLeaveTheTerrainAsItWas) {
    RefPtr<CTerrainSceneNode> t = terrain(kPosition | kNormal);
    kztest::ScopedLogger log;
    // A null file is refused without a message, unlike the broken ones below.
    EXPECT_FALSE(t->loadHeightmap(nullptr, color(), 0));
    EXPECT_EQ(t->getGridSize(), 0);
    EXPECT_TRUE(log->lines().empty());

    kztest::writeFile(dir.file("junk.png"), "this is no picture at all");
    EXPECT_FALSE(load(*t, "junk.png"));
    EXPECT_TRUE(log->contains("Unable to load heightmap.", 1));
    EXPECT_EQ(t->getGridSize(), 0);

    const Heightmap good = writeHeightmap(dir, "-size 17x17 -seed 2 plasma:", "good.png", 17, 17);
    ASSERT_TRUE(load(*t, "good.png"));
    // Vertex 5 * 17 + 3 serves as the witness that the old grid survives; its height is compared
    // exactly after each refusal.
    const float height = readVertex<vector3d>(localBuffer(*t), EVA_POSITION, 5 * 17 + 3).Y;
    ASSERT_NEAR(height, good.expected(5, 3), 1e-3f);

    struct Refusal {
        const char* name;
        std::string arguments;
        const char* file;
        uint32_t width, height;
    } refusals[] = {
        // One column gives d = 1 / 0.
        {"width 1", "-size 1x9 xc:white", "narrow.png", 1, 9},
        // 16000^2 vertices do not fit 32-bit sizes although the picture is small.
        {"wide and short", "-size 16000x1 xc:white", "wide.png", 16000, 1},
    };
    // These pictures decode, and the refusal comes from their size. It has to happen before
    // anything is replaced, so name, grid, patches and index description must still be those of
    // good.png.
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        writeHeightmap(dir, r.arguments, r.file, r.width, r.height);
        // Cleared each time, or the message of an earlier refusal could satisfy the check.
        log->clear();
        EXPECT_FALSE(load(*t, r.file));
        EXPECT_TRUE(log->contains(std::string("Unable to load heightmap ") + r.file));
        EXPECT_FALSE(log->contains("Generated terrain data"));
        EXPECT_EQ(t->getGridSize(), 17);
        EXPECT_STREQ(t->getHeightmapName().c_str(), "good.png");
        EXPECT_EQ(t->getPatchCount(), 1);
        EXPECT_EQ(readVertex<vector3d>(localBuffer(*t), EVA_POSITION, 5 * 17 + 3).Y, height);
        EXPECT_EQ(t->getRenderBuffer()->PrimitiveStream.EndVertex, 17u * 17u);
    }

    // A patch size below 2 has no quads to divide the grid by.
    RefPtr<CTerrainSceneNode> degenerate = terrain(kPosition, 4, 1);
    log->clear();
    EXPECT_FALSE(load(*degenerate, "good.png"));
    EXPECT_TRUE(log->contains("Unable to load heightmap good.png"));
    EXPECT_EQ(degenerate->getGridSize(), 0);
}

// --- smoothing and normals -------------------------------------------------------------------

TEST_F(TerrainTest, SmoothingAveragesInPlaceAndKeepsBordersAndFlatFields) {
    // A spike in the middle and a ramp along one border.
    const Heightmap spike = writeExactHeightmap(dir, "spike.png", 9, 9, [](uint32_t x, uint32_t y) {
        // Seen as a grid, the spike sits at row 4, column 4 and the ramp fills row 0 with 0, 10,
        // 20 up to 80.
        return (x == 4 && y == 4) ? 240 : (x == 8 ? 10 * y : 0);
    });
    for (int passes : {0, 1, 3}) {
        SCOPED_TRACE(passes);
        RefPtr<CTerrainSceneNode> t = terrain(kPosition);
        ASSERT_TRUE(load(*t, "spike.png", passes));
        std::vector<float> ref(81);
        for (uint32_t r = 0; r < 9; ++r)
            for (uint32_t c = 0; c < 9; ++c) ref[r * 9 + c] = spike.expected(r, c);
        // Works in place like the node, so a vertex sees neighbours already averaged in the same
        // pass. In the first pass vertex (1, 1) becomes (0 + 0 + 10 + 0) / 4 = 2.5, and (1, 2)
        // then becomes (2.5 + 0 + 20 + 0) / 4 = 5.625, where a separate copy would give 5.
        for (int p = 0; p < passes; ++p)
            for (uint32_t r = 1; r < 8; ++r)
                for (uint32_t c = 1; c < 8; ++c)
                    ref[r * 9 + c] =
                        0.25f * (ref[r * 9 + c - 1] + ref[r * 9 + c + 1] + ref[(r - 1) * 9 + c] + ref[(r + 1) * 9 + c]);
        for (uint32_t i = 0; i < 81; ++i)
            EXPECT_NEAR(readVertex<vector3d>(localBuffer(*t), EVA_POSITION, i).Y, ref[i], 1e-3f) << i;
        // Row 0 is the picture's last column: the ramp, kept by every pass.
        for (uint32_t c = 0; c < 9; ++c)
            EXPECT_NEAR(readVertex<vector3d>(localBuffer(*t), EVA_POSITION, c).Y, 10.0f * float(c), 1e-3f);
        t->remove();
    }
    RefPtr<CTerrainSceneNode> level = terrain(kPosition);
    ASSERT_TRUE(load(*level, flat(9, "gray50"), 5));
    // The mean of four equal heights is that height without rounding, so the comparison below can
    // be exact.
    const float h = readVertex<vector3d>(localBuffer(*level), EVA_POSITION, 0).Y;
    // Rules out a field that passes because it loaded as 0.
    EXPECT_GT(h, 100);
    for (uint32_t i = 0; i < 81; ++i) EXPECT_EQ(readVertex<vector3d>(localBuffer(*level), EVA_POSITION, i).Y, h);
}

TEST_F(TerrainTest, NormalsPointUpOnFlatGroundAndAlongTheAnalyticNormalOnAPlane) {
    RefPtr<CTerrainSceneNode> flatTerrain = terrain(kPosition | kNormal);
    ASSERT_TRUE(load(*flatTerrain, flat(9)));
    for (uint32_t i = 0; i < 81; ++i) {
        const vector3d n = readVertex<vector3d>(localBuffer(*flatTerrain), EVA_NORMAL, i);
        EXPECT_EQ(n, vector3d(0, 1, 0)) << i;
        EXPECT_EQ(readVertex<vector3d>(flatTerrain->getRenderBuffer(), EVA_NORMAL, i), n);
    }
    // Height a * x + b * y of pixel (x, y): vertex (r, c) stands at a * (8 - r) + b * c, so the
    // surface y = f(r, c) has the normal (-df/dr, 1, -df/dc) = (a, 1, -b).
    const float a = 10, b = 7;
    // The largest height is 8 * 10 + 8 * 7 = 136, which an 8-bit pixel still holds.
    writeExactHeightmap(dir, "plane.png", 9, 9, [&](uint32_t x, uint32_t y) { return a * float(x) + b * float(y); });
    RefPtr<CTerrainSceneNode> plane = terrain(kPosition | kNormal, 4, 17, {}, {3, 2, 5});
    ASSERT_TRUE(load(*plane, "plane.png"));
    // (10, 1, -7) divided by its length, the root of 150, is about (0.816, 0.082, -0.572). The
    // border vertices are held to it too.
    const glm::vec3 expected = glm::normalize(glm::vec3(a, 1, -b));
    for (uint32_t i = 0; i < 81; ++i) {
        const vector3d n = readVertex<vector3d>(localBuffer(*plane), EVA_NORMAL, i);
        EXPECT_NEAR(n.X, expected.x, 1e-4f) << i;
        EXPECT_NEAR(n.Y, expected.y, 1e-4f) << i;
        EXPECT_NEAR(n.Z, expected.z, 1e-4f) << i;
        // Normals are those of the local grid, whatever the terrain's scale.
        EXPECT_EQ(readVertex<vector3d>(plane->getRenderBuffer(), EVA_NORMAL, i), n);
    }
}

// --- transformation and texture scales -------------------------------------------------------

TEST_F(TerrainTest, SettersRewriteRenderPositionsFromTheLocalGrid) {
    writeHeightmap(dir, "-size 17x17 -seed 11 plasma:", "hills.png", 17, 17);
    const glm::vec3 scale(2, 0.5f, 3), offset(100, -4, 7);
    const glm::quat q = glm::angleAxis(0.6f, glm::normalize(glm::vec3(0.3f, 1, -0.2f)));
    // The engine's quaternion takes x, y, z, w, so the members are passed by name and not in the
    // order of GLM's constructor, which starts with w.
    const quaternion rotation(q.x, q.y, q.z, q.w);
    // The expected render positions: scaled and moved, then turned about the centre of their
    // box by the inverse of the rotation.
    auto expectedPositions = [&](const CTerrainSceneNode& t, bool rotated) {
        std::vector<glm::vec3> out;
        glm::vec3 lo(1e30f), hi(-1e30f);
        for (uint32_t i = 0; i < 17 * 17; ++i) {
            const vector3d l = readVertex<vector3d>(localBuffer(t), EVA_POSITION, i);
            out.push_back(glm::vec3(l.X, l.Y, l.Z) * scale + offset);
            lo = glm::min(lo, out.back());
            hi = glm::max(hi, out.back());
        }
        if (rotated) {
            // The pivot comes from the box before turning. The conjugate of a unit quaternion is
            // its inverse.
            const glm::vec3 pivot = (lo + hi) * 0.5f;
            for (glm::vec3& p : out) p = pivot + glm::conjugate(q) * (p - pivot);
        }
        return out;
    };
    // A failed ASSERT inside the lambda leaves the lambda alone, and the test goes on with its
    // next step.
    auto expectRender = [&](const CTerrainSceneNode& t, bool rotated) {
        const std::vector<glm::vec3> want = expectedPositions(t, rotated);
        for (uint32_t i = 0; i < want.size(); ++i) {
            const vector3d p = readVertex<vector3d>(t.getRenderBuffer(), EVA_POSITION, i);
            ASSERT_NEAR(p.X, want[i].x, 2e-3f) << i;
            ASSERT_NEAR(p.Y, want[i].y, 2e-3f) << i;
            ASSERT_NEAR(p.Z, want[i].z, 2e-3f) << i;
        }
    };

    RefPtr<CTerrainSceneNode> after = terrain(kPosition);
    ASSERT_TRUE(load(*after, "hills.png"));
    after->setScale(vector3d(scale.x, scale.y, scale.z));
    after->setPosition(vector3d(offset.x, offset.y, offset.z));
    // The setters ask for a new level choice, as the patches have moved under a camera that may be
    // standing still.
    EXPECT_TRUE(after->getForceRecalculation());
    expectRender(*after, false);
    after->setRotation(rotation);
    expectRender(*after, true);
    EXPECT_EQ(after->getPosition(), vector3d(offset.x, offset.y, offset.z));
    EXPECT_EQ(after->getScale(), vector3d(scale.x, scale.y, scale.z));
    EXPECT_EQ(after->getRotation().W, rotation.W);
    // The node's own transformation stays as constructed.
    EXPECT_TRUE(isIdentity(after->getRelativeTransformation()));
    // The box and the pivot follow the render positions.
    const box3d& box = after->getBoundingBox();
    EXPECT_EQ(after->getRotationPivot(), after->getTerrainCenter());
    EXPECT_NEAR(after->getTerrainCenter().X, (box.MinEdge.X + box.MaxEdge.X) / 2, 1e-3f);

    // Set before any load, the values hold for the first one.
    RefPtr<CTerrainSceneNode> before = terrain(kPosition);
    before->setScale(vector3d(scale.x, scale.y, scale.z));
    before->setPosition(vector3d(offset.x, offset.y, offset.z));
    before->setRotation(rotation);
    // Nothing is loaded yet, so the setters had no vertices to rewrite and could just keep their
    // values.
    EXPECT_EQ(before->getGridSize(), 0);
    ASSERT_TRUE(load(*before, "hills.png"));
    expectRender(*before, true);
}

TEST_F(TerrainTest, TextureScalesChangeOnlyTheRenderCopy) {
    RefPtr<CTerrainSceneNode> t = terrain(kPosition | kTexCoord0 | kTexCoord1);
    ASSERT_TRUE(load(*t, flat(9)));
    // Coordinate x counts down from 1: with scale 4, row 2 gets 1 - 2 * 4 / 8 = 0 and row 8 gets
    // -3.
    auto expectCoordinates = [&](const CMeshBuffer* b, uint32_t attribute, float scale) {
        for (uint32_t r = 0; r < 9; ++r)
            for (uint32_t c = 0; c < 9; ++c) {
                const vector2d uv = readVertex<vector2d>(b, attribute, r * 9 + c);
                ASSERT_NEAR(uv.X, 1 - float(r) * scale / 8, 1e-5f) << r << ", " << c;
                ASSERT_NEAR(uv.Y, float(c) * scale / 8, 1e-5f) << r << ", " << c;
            }
    };
    // A second scale of 0 makes the second set use the first scale, though the getter still
    // returns 0.
    t->setTextureScales(4, 0);
    EXPECT_EQ(t->getTextureScale1(), 4);
    EXPECT_EQ(t->getTextureScale2(), 0);
    expectCoordinates(t->getRenderBuffer(), EVA_TEXCOORD0, 4);
    expectCoordinates(t->getRenderBuffer(), EVA_TEXCOORD1, 4);
    t->setTextureScales(4, 2.5f);
    expectCoordinates(t->getRenderBuffer(), EVA_TEXCOORD0, 4);
    expectCoordinates(t->getRenderBuffer(), EVA_TEXCOORD1, 2.5f);
    // The local grid keeps scale 1, so a later scale starts from the unscaled values and does not
    // multiply onto the last one.
    expectCoordinates(localBuffer(*t), EVA_TEXCOORD0, 1);
    expectCoordinates(localBuffer(*t), EVA_TEXCOORD1, 1);
    // Scales set before a load hold for the new grid.
    ASSERT_TRUE(load(*t, flat(9, "white")));
    expectCoordinates(t->getRenderBuffer(), EVA_TEXCOORD1, 2.5f);

    // Without texture coordinates nothing is stored.
    RefPtr<CTerrainSceneNode> bare = terrain(kPosition);
    bare->setTextureScales(3, 3);
    // The call has no effect here, so the scale stays at its initial 1.
    EXPECT_EQ(bare->getTextureScale1(), 1);
}

// Position is added when missing, and a mask with the second texture set gains the first. A mask
// without texture sets gains none.
TEST_F(TerrainTest, TheMaskGainsTexCoord0WhenItHoldsTexCoord1) {
    struct Case {
        uint32_t mask, expected;
    } cases[] = {{kTexCoord1, kPosition | kTexCoord0 | kTexCoord1},
                 {kNormal, kPosition | kNormal},
                 {kTexCoord0 | kTexCoord1 | kColour, kPosition | kTexCoord0 | kTexCoord1 | kColour}};
    for (const Case& k : cases) {
        RefPtr<CTerrainSceneNode> t = terrain(k.mask);
        EXPECT_EQ(t->getRenderBuffer()->VertexStreams->AttributeMask, k.expected);
        EXPECT_EQ(localBuffer(*t)->VertexStreams->AttributeMask, k.expected);
        EXPECT_EQ(t->getMesh()->getMeshBufferCount(), 1u);
        EXPECT_EQ(t->getRenderBuffer()->PrimitiveStream.IndexType, EIT_NONE);
        EXPECT_EQ(t->getType(), ESNT_TERRAIN);
    }
}

// --- attributes and clones -------------------------------------------------------------------

TEST_F(TerrainTest, AttributesRoundTripAndLoadANewHeightmapOnce) {
    writeHeightmap(dir, "-size 17x17 -seed 12 plasma:", "hm.png", 17, 17);
    RefPtr<CTerrainSceneNode> t = terrain();
    ASSERT_TRUE(load(*t, "hm.png"));
    t->setTextureScales(3, 5);
    t->setPosition(vector3d(4, 5, 6));
    t->setScale(vector3d(2, 1, 2));
    RefPtr<CAttributes> a(new CAttributes());
    t->serializeAttributes(a.get(), nullptr);
    EXPECT_STREQ(a->getString("Heightmap").c_str(), "hm.png");
    EXPECT_EQ(a->getFloat("TextureScale1"), 3);
    EXPECT_EQ(a->getFloat("TextureScale2"), 5);
    EXPECT_EQ(a->getVector3d("Position"), vector3d(4, 5, 6));

    kztest::ScopedLogger log;
    RefPtr<CTerrainSceneNode> copy = terrain();
    // The attributes carry the heightmap's name, so the copy opens the file itself; it must still
    // exist at this point.
    copy->deserializeAttributes(a.get(), nullptr);
    EXPECT_STREQ(copy->getHeightmapName().c_str(), "hm.png");
    EXPECT_EQ(copy->getTextureScale1(), 3);
    EXPECT_EQ(copy->getTextureScale2(), 5);
    EXPECT_EQ(copy->getPosition(), vector3d(4, 5, 6));
    EXPECT_EQ(copy->getScale(), vector3d(2, 1, 2));
    for (uint32_t i = 0; i < 17 * 17; i += 7) {
        EXPECT_EQ(readVertex<vector3d>(copy->getRenderBuffer(), EVA_POSITION, i),
                  readVertex<vector3d>(t->getRenderBuffer(), EVA_POSITION, i));
        EXPECT_EQ(readVertex<vector2d>(copy->getRenderBuffer(), EVA_TEXCOORD1, i),
                  readVertex<vector2d>(t->getRenderBuffer(), EVA_TEXCOORD1, i));
    }

    // The same name again opens nothing: the file is gone and nothing is reported.
    std::remove(dir.file("hm.png").c_str());
    log->clear();
    // A changed value goes along with the unchanged name, which shows that the other attributes
    // are still applied when the load is skipped.
    a->setFloat("TextureScale1", 0);
    copy->deserializeAttributes(a.get(), nullptr);
    EXPECT_FALSE(log->contains("could not open heightmap"));
    EXPECT_FALSE(log->contains("Generated terrain data"));
    EXPECT_EQ(copy->getTextureScale1(), 1) << "a scale of 0 means 1";
    EXPECT_EQ(copy->getTextureScale2(), 5);

    // A name that does not open is reported with the name; the terrain stays.
    a->setString("Heightmap", "missing.png");
    copy->deserializeAttributes(a.get(), nullptr);
    ASSERT_TRUE(log->contains("could not open heightmap", 1));
    bool hinted = false;
    for (const auto& line : log->lines()) hinted = hinted || line.hint == "missing.png";
    EXPECT_TRUE(hinted);
    EXPECT_STREQ(copy->getHeightmapName().c_str(), "hm.png");
    EXPECT_EQ(copy->getGridSize(), 17);
}

// The clone is made after the material, the scales and the position were changed from their values
// at construction, so each has to be carried over. It belongs to no scene manager, yet holds a
// loaded grid with (33 - 1) / (9 - 1) = 4 patches a side.
TEST_F(TerrainTest, ACloneKeepsLevelsPatchSizeHeightmapScalesAndMaterials) {
    writeHeightmap(dir, "-size 33x33 -seed 13 plasma:", "clone.png", 33, 33);
    RefPtr<CTerrainSceneNode> t = terrain(kPosition | kTexCoord0, 3, 9, {}, {2, 1, 2});
    ASSERT_TRUE(load(*t, "clone.png"));
    t->setTextureScales(6, 0);
    t->setPosition(vector3d(1, 2, 3));
    RefPtr<CMaterial> m = material("ground");
    t->getMesh()->setMaterial(0, m.get(), nullptr);

    RefPtr<ISceneNode> node = t->clone();
    ASSERT_TRUE(node);
    auto* copy = static_cast<CTerrainSceneNode*>(node.get());
    EXPECT_EQ(copy->getType(), ESNT_TERRAIN);
    EXPECT_EQ(copy->getSceneManager(), nullptr);
    EXPECT_EQ(copy->getMaxLod(), 3);
    EXPECT_EQ(copy->getPatchSize(), 9);
    EXPECT_EQ(copy->getPatchCount(), 4);
    EXPECT_EQ(copy->getGridSize(), 33);
    EXPECT_EQ(copy->getID(), 7);
    EXPECT_EQ(copy->getTextureScale1(), 6);
    EXPECT_EQ(copy->getMaterial(0).get(), m.get());
    EXPECT_EQ(copy->getRenderBuffer()->VertexStreams->AttributeMask, kPosition | kTexCoord0);
    for (uint32_t i = 0; i < 33 * 33; i += 5) {
        EXPECT_EQ(readVertex<vector3d>(copy->getRenderBuffer(), EVA_POSITION, i),
                  readVertex<vector3d>(t->getRenderBuffer(), EVA_POSITION, i));
        EXPECT_EQ(readVertex<vector2d>(copy->getRenderBuffer(), EVA_TEXCOORD0, i),
                  readVertex<vector2d>(t->getRenderBuffer(), EVA_TEXCOORD0, i));
    }
}

// --- level of detail -------------------------------------------------------------------------

TEST_F(TerrainTest, LevelDistancesGrowByTheMultipliers) {
    // Factors on squared distances, one per level. For patch 17 and scale (3, 9, 2) the base is
    // 289 * 3 * 2 = 1734, so the four limits are 1734, 6936, 27744 and 43350; the height scale of
    // 9 plays no part.
    const double multipliers[] = {1, 4, 16, 25, 49, 64, 100};
    struct Case {
        int32_t patchSize, maxLod;
        vector3d scale;
    } cases[] = {{129, 7, {2, 1, 0.5f}}, {17, 4, {3, 9, 2}}, {9, 3, {1, 1, 1}}};
    for (const Case& k : cases) {
        RefPtr<CTerrainSceneNode> t = terrain(kPosition, k.maxLod, k.patchSize, {}, k.scale);
        // The grid is smaller than the 129 patch, and the distances are expected all the same:
        // they depend on patch size and scale, not on the picture.
        ASSERT_TRUE(load(*t, flat(17)));
        const auto& d = t->getLodDistances();
        ASSERT_EQ(d.size(), size_t(k.maxLod));
        const double base = double(float(k.patchSize * k.patchSize) * k.scale.X * k.scale.Z);
        for (int32_t n = 0; n < k.maxLod; ++n) EXPECT_EQ(d[size_t(n)], base * multipliers[n]) << n;
        // A scale change brings new distances.
        t->setScale(vector3d(1, 1, 1));
        EXPECT_EQ(t->getLodDistances()[0], double(k.patchSize * k.patchSize));
        t->remove();
    }
}

TEST_F(TerrainTest, PatchLevelsFollowTheDistanceAndTheViewBox) {
    // 65 x 65 with patch 17: 4 x 4 patches centred on (16 pr + 8, 0, 16 pc + 8); distances
    // 289, 1156, 4624, 7225.
    RefPtr<CTerrainSceneNode> t = terrain(kPosition, 4, 17);
    ASSERT_TRUE(load(*t, flat(65)));
    const auto& d = t->getLodDistances();
    // Repeats the choice on squared distances, so no root is needed, and a distance equal to a
    // limit takes the coarser level. From the first eye, patch 3 at (8, 0, 56) has 784 + 100 +
    // 2304 = 3188 and takes level 1; patch 12 at (56, 0, 8) has 5876 and takes level 2. The first
    // limit, 289, does not enter.
    auto expectLevels = [&](const vector3d& eye) {
        std::set<int32_t> seen;
        for (int32_t i = 0; i < 16; ++i) {
            const STerrainPatch& p = t->getPatches()[i];
            const double s = (eye - p.Center).getLengthSQ();
            const int32_t want = s >= d[3] ? 3 : s >= d[2] ? 2 : s >= d[1] ? 1 : 0;
            EXPECT_EQ(p.CurrentLod, want) << "patch " << i;
            seen.insert(p.CurrentLod);
        }
        return seen;
    };
    // Far enough down one side that every level occurs; the far plane (3000) takes in all.
    const vector3d eye(-20, 10, 8);
    look(eye, vector3d(40, 0, 40));
    t->onRegisterSceneNode(0);
    EXPECT_EQ(expectLevels(eye), (std::set<int32_t>{0, 1, 2, 3}));
    EXPECT_FALSE(t->getForceRecalculation());
    EXPECT_EQ(t->getPatches()[0].CurrentLod, 0) << "s = 884";
    EXPECT_EQ(t->getPatches()[15].CurrentLod, 3) << "s = 8180";

    // Standing in a patch gives it level 0; far away every patch takes the last level.
    look(vector3d(40, 1, 40), vector3d(60, 0, 60));
    t->onRegisterSceneNode(0);
    // Patch (2, 2) spans 32 to 48 both ways, and the eye stands 1 above its centre.
    EXPECT_EQ(t->getPatches()[2 * 4 + 2].CurrentLod, 0);
    look(vector3d(-2000, 10, 30), vector3d(0, 0, 30));
    t->onRegisterSceneNode(0);
    EXPECT_EQ(levels(*t), std::vector<int32_t>(16, 3));

    // A short, narrow view straight down on patch 0 leaves the others outside its box.
    camera->setFarValue(30);
    // At the far distance of 30 the view reaches 30 * tan(0.25), about 7.7, to each side of x = z
    // = 8, which stays inside patch 0 and its span of 0 to 16.
    camera->setFOV(0.5f);
    camera->setAspectRatio(1);
    look(vector3d(8, 20, 8), vector3d(8, 0, 8));
    t->onRegisterSceneNode(0);
    const box3d& view = camera->getViewFrustum().boundingBox;
    ASSERT_LT(view.MaxEdge.X, 16);
    ASSERT_LT(view.MaxEdge.Z, 16);
    std::vector<int32_t> want(16, -1);
    want[0] = 0;
    EXPECT_EQ(levels(*t), want);
    EXPECT_EQ(t->getIndicesToRender(), 16 * 16 * 6) << "only the visible patch has indices";
    EXPECT_EQ(t->getRenderBuffer()->PrimitiveStream.IndexCount, uint32_t(16 * 16 * 6));
}

TEST_F(TerrainTest, SmallCameraChangesKeepTheLevelsButIndicesAreRebuilt) {
    RefPtr<CTerrainSceneNode> t = terrain(kPosition, 4, 17);
    ASSERT_TRUE(load(*t, flat(65)));
    const vector3d eye(-40, 20, 8), target(40, 0, 40);
    look(eye, target);
    t->onRegisterSceneNode(0);
    const std::vector<int32_t> chosen = levels(*t);
    // Levels the camera would not choose, to see whether they are recomputed.
    const std::vector<int32_t> poked(16, 2);
    // 16 patches at level 2, each with 16 >> 2 = 4 quads a side.
    const int32_t pokedIndices = 16 * 4 * 4 * 6;

    // Moves are judged axis by axis: 9.9 on three axes is more than 17 units in all and still
    // keeps the levels, while 10 on one axis does not. The turns rotate the vector (80, -20, 32)
    // from eye to target about the vertical.
    struct Move {
        const char* name;
        vector3d eye, target;
        bool recomputed;
    } moves[] = {
        {"5 units along x", eye + vector3d(5, 0, 0), target + vector3d(5, 0, 0), false},
        {"9.9 units along every axis", eye + vector3d(9.9f, -9.9f, 9.9f), target + vector3d(9.9f, -9.9f, 9.9f), false},
        // Half a degree of yaw: the target turned about the eye.
        {"half a degree", eye, eye + vector3d(80 * std::cos(0.0087266f) - 32 * std::sin(0.0087266f), -20,
                                              80 * std::sin(0.0087266f) + 32 * std::cos(0.0087266f)),
         false},
        {"10 units along z", eye + vector3d(0, 0, 10), target + vector3d(0, 0, 10), true},
        {"two degrees", eye, eye + vector3d(80 * std::cos(0.035f) - 32 * std::sin(0.035f), -20,
                                            80 * std::sin(0.035f) + 32 * std::cos(0.035f)),
         true},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        // Each round starts from the same view with a fresh choice, so the moves do not add up.
        look(eye, target);
        t->setPosition(t->getPosition());  // forces the next choice
        t->onRegisterSceneNode(0);
        ASSERT_EQ(levels(*t), chosen);
        // The planted levels act as a mark: if they survive the next registration, no choice was
        // made.
        setLevels(*t, poked);
        look(m.eye, m.target);
        t->onRegisterSceneNode(0);
        if (m.recomputed) {
            EXPECT_NE(levels(*t), poked);
        } else {
            EXPECT_EQ(levels(*t), poked);
            EXPECT_EQ(t->getIndicesToRender(), pokedIndices) << "indices follow the kept levels";
        }
    }
    // A field of view change of 0.1 radian counts as well.
    look(eye, target);
    t->setPosition(t->getPosition());
    t->onRegisterSceneNode(0);
    setLevels(*t, poked);
    // This step of 0.05 keeps the levels. The next is measured from the field of view of the last
    // choice, not of the last registration: 0.05 + 0.06 = 0.11 passes the limit.
    camera->setFOV(camera->getFOV() + 0.05f);
    t->onRegisterSceneNode(0);
    EXPECT_EQ(levels(*t), poked);
    camera->setFOV(camera->getFOV() + 0.06f);
    t->onRegisterSceneNode(0);
    EXPECT_EQ(levels(*t), chosen);
}

// Pitch grows downwards and yaw turns from +z towards +x. Negative angles are folded into 0 to
// 360, so looking up gives 270 and not -90, and looking along -x gives 270 as well.
TEST_F(TerrainTest, YawAndPitchOfTheCameraAreFoldedIntoDegrees) {
    RefPtr<CTerrainSceneNode> t = terrain(kPosition, 4, 17);
    ASSERT_TRUE(load(*t, flat(17)));
    struct Case {
        const char* name;
        vector3d direction;
        float pitch, yaw;
    } cases[] = {
        {"straight down", {0, -1, 0}, 90, 0},
        {"straight up", {0, 1, 0}, 270, 0},
        {"level along +z", {0, 0, 1}, 0, 0},
        {"level along +x", {1, 0, 0}, 0, 90},
        {"level along -x", {-1, 0, 0}, 0, 270},
        {"down along -z", {0, -1, -1}, 45, 180},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Without a forced choice the stored rotation could stay that of the case before.
        t->setPosition(t->getPosition());
        look(vector3d(3, 40, 3), vector3d(3, 40, 3) + k.direction);
        t->onRegisterSceneNode(0);
        EXPECT_NEAR(t->getLastCameraRotation().X, k.pitch, 1e-4f);
        EXPECT_NEAR(t->getLastCameraRotation().Y, k.yaw, 1e-4f);
        EXPECT_EQ(t->getLastCameraRotation().Z, 0);
        EXPECT_EQ(t->getLastCameraPosition(), vector3d(3, 40, 3));
        EXPECT_EQ(t->getLastCameraFov(), camera->getFOV());
    }
}

// --- indices ---------------------------------------------------------------------------------

TEST_F(TerrainTest, CoarserLevelsDrawFewerQuadsOnTheirOwnVertices) {
    RefPtr<CTerrainSceneNode> t = terrain(kPosition, 4, 17);
    ASSERT_TRUE(load(*t, flat(17)));
    // One patch covers the whole grid and has no neighbours, so its edges need no fitting. The
    // index counts for the four levels are 1536, 384, 96 and 24.
    for (int32_t lod : {0, 1, 2, 3}) {
        SCOPED_TRACE(lod);
        setLevels(*t, {lod});
        t->buildIndices();
        const int32_t quads = 16 >> lod;
        EXPECT_EQ(t->getIndicesToRender(), quads * quads * 6);
        const std::vector<uint32_t> indices = renderedIndices(*t);
        ASSERT_EQ(indices.size(), size_t(quads * quads * 6));
        for (uint32_t i : indices) {
            // Row and column of the vertex must be multiples of the step, which is 4 at level 2.
            EXPECT_EQ(i / 17 % (1u << lod), 0u);
            EXPECT_EQ(i % 17 % (1u << lod), 0u);
        }
        // The first quad: (x, z + step), (x, z), (x + step, z + step), twice, then (x + step, z).
        const uint32_t s = 1u << lod;
        // At level 1 the step is 2 and the six indices are 34, 0, 36, 36, 0, 2. The order fixes
        // the winding and the direction of the diagonal.
        EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.begin() + 6),
                  (std::vector<uint32_t>{s * 17, 0, s * 17 + s, s * 17 + s, 0, s}));
    }
    setLevels(*t, {-1});
    t->buildIndices();
    EXPECT_EQ(t->getIndicesToRender(), 0);
}

// Every vertex a patch uses on an edge it shares with a coarser visible neighbour is one the
// neighbour uses on that edge, for random levels, with 16- and 32-bit indices.
TEST_F(TerrainTest, SharedEdgesUseOnlyTheCoarserNeighboursVertices) {
    struct Case {
        uint32_t size;
        int32_t patchSize;
    } cases[] = {{129, 17}, {65, 9}, {257, 17}, {257, 33}};
    // A fixed seed gives the same levels in each run, so a failure can be repeated.
    std::mt19937 random(61);
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.size) + " patch " + std::to_string(k.patchSize));
        // The 9 asked for is cut down to the patch's own cap: 4, 3, 4 and 5 for the four cases.
        RefPtr<CTerrainSceneNode> t = terrain(kPosition, 9, k.patchSize);
        ASSERT_TRUE(load(*t, flat(k.size)));
        const int32_t count = t->getPatchCount();
        const uint32_t quads = uint32_t(k.patchSize - 1);
        const uint32_t n = k.size;
        const SPrimitiveDescription& p = t->getRenderBuffer()->PrimitiveStream;
        // The number of indices the buffer has room for. Of the grids here, those of size 257,
        // with 66049 vertices, use the 32-bit form.
        const uint32_t storage = p.IndexBuffer->Size / (p.IndexType == EIT_16BIT ? 2 : 4);
        for (int round = 0; round < 20; ++round) {
            std::vector<int32_t> lods(size_t(count * count));
            // Ranges from -1, hidden, to one below the cap. With cap 4 that is 3, which leaves a
            // patch of 16 quads 2 on a side.
            for (int32_t& l : lods) l = int32_t(random() % uint32_t(t->getMaxLod() + 1)) - 1;
            setLevels(*t, lods);
            t->buildIndices();
            const std::vector<uint32_t> indices = renderedIndices(*t);
            ASSERT_LE(indices.size(), storage);
            // Split the list into the patches in the order they were written.
            std::vector<std::set<uint32_t>> used(lods.size());
            size_t at = 0;
            for (size_t i = 0; i < lods.size(); ++i) {
                if (lods[i] < 0) continue;
                const uint32_t q = quads >> lods[i];
                // A patch writes q * q * 6 indices whatever its neighbours' levels are, so fitting
                // an edge may move indices but not remove them. That lets the list be split by
                // counting.
                for (size_t e = 0; e < size_t(q) * q * 6; ++e) {
                    ASSERT_LT(at, indices.size());
                    ASSERT_LT(indices[at], n * n);
                    used[i].insert(indices[at++]);
                }
            }
            ASSERT_EQ(at, indices.size());
            // The vertices of a set on grid row (or column) `line`.
            auto onLine = [&](const std::set<uint32_t>& s, bool row, uint32_t line) {
                std::set<uint32_t> out;
                for (uint32_t v : s)
                    if ((row ? v / n : v % n) == line) out.insert(v);
                return out;
            };
            auto check = [&](size_t fine, size_t coarse, bool row, uint32_t line) {
                // Both ways round are tried for a pair, and this line drops the one where the
                // first patch is not the finer, as well as pairs with a hidden patch or equal
                // levels.
                if (lods[fine] < 0 || lods[coarse] < 0 || lods[fine] >= lods[coarse]) return;
                // a must be contained in b. A vertex of the finer patch between two of the coarser
                // one could stand off the coarser edge and open a crack.
                const std::set<uint32_t> a = onLine(used[fine], row, line), b = onLine(used[coarse], row, line);
                for (uint32_t v : a)
                    ASSERT_TRUE(b.count(v)) << "vertex " << v << " of patch " << fine << " (level " << lods[fine]
                                            << ") is not used by patch " << coarse << " (level " << lods[coarse] << ")";
            };
            for (int32_t pr = 0; pr < count; ++pr)
                for (int32_t pc = 0; pc < count; ++pc) {
                    const size_t i = size_t(pr * count + pc);
                    if (pr + 1 < count) {
                        const size_t below = i + size_t(count);
                        // The shared line counts in grid vertices: with patch 17, the patches of
                        // row 0 and row 1 meet on grid row 16.
                        const uint32_t line = uint32_t(pr + 1) * quads;
                        check(i, below, true, line);
                        check(below, i, true, line);
                    }
                    if (pc + 1 < count) {
                        const uint32_t line = uint32_t(pc + 1) * quads;
                        check(i, i + 1, false, line);
                        check(i + 1, i, false, line);
                    }
                }
        }
        t->remove();
    }
}

// --- drawing ---------------------------------------------------------------------------------

TEST_F(TerrainTest, RegistrationAndDrawUseMeshEntryZeroAndTheWrittenIndices) {
    RefPtr<CTerrainSceneNode> t = terrain(kPosition | kColour, 4, 17);
    ASSERT_TRUE(load(*t, flat(33)));
    RefPtr<CMaterial> m = material("terrain");
    // The material has to be in the mesh before registration, because the solid list entry names
    // it.
    t->getMesh()->setMaterial(0, m.get(), nullptr);
    EXPECT_EQ(t->getMaterialCount(), 1u);
    EXPECT_EQ(t->getMaterial(0).get(), m.get());

    look(vector3d(-40, 20, 8), vector3d(40, 0, 40));
    EXPECT_EQ(t->onRegisterSceneNode(0), 1);
    const auto& solid = manager->getSolidList();
    ASSERT_EQ(solid.size(), 1u);
    EXPECT_EQ(solid[0].Node, t.get());
    EXPECT_EQ(solid[0].Material, m.get());
    // Data is the mesh entry plus one, which leaves 0 free for the call that sets the
    // transformation alone.
    EXPECT_EQ(solid[0].Data, 1u);

    // A foreign world matrix is set first, so the identity seen at the draw must come from render.
    // The render positions already include the terrain's position and scale.
    driver->setTransform(ETS_WORLD, matrix4::translation(vector3d(1, 2, 3)));
    t->render(1);
    ASSERT_EQ(driver->draws.size(), 1u);
    EXPECT_EQ(driver->draws[0].streams, t->getRenderBuffer()->VertexStreams.get());
    EXPECT_EQ(driver->draws[0].indexCount, uint32_t(t->getIndicesToRender()));
    EXPECT_GT(driver->draws[0].indexCount, 0u);
    EXPECT_EQ(driver->draws[0].material, m.get());
    EXPECT_TRUE(driver->draws[0].identityWorld);

    // Data 0 sets the transformation only.
    const int worldSets = driver->worldSets;
    t->render(0);
    EXPECT_EQ(driver->worldSets, worldSets + 1);
    EXPECT_EQ(driver->draws.size(), 1u);
    // Hidden: nothing.
    t->setVisible(false);
    t->render(1);
    EXPECT_EQ(driver->worldSets, worldSets + 1);
    t->setVisible(true);

    // Without an active camera the node neither registers, chooses nor draws.
    manager->setActiveCamera(nullptr);
    // Levels are planted that would give 4 * 2 * 2 * 6 = 96 indices; the unchanged count then
    // shows that the list was not rebuilt either.
    setLevels(*t, std::vector<int32_t>(4, 3));
    const int32_t before = t->getIndicesToRender();
    EXPECT_EQ(t->onRegisterSceneNode(0), 1);
    EXPECT_EQ(t->getIndicesToRender(), before);
    t->render(1);
    EXPECT_EQ(driver->draws.size(), 1u);
    manager->clear();
}

} // namespace
