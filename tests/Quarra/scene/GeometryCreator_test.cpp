// Procedural meshes: the exact vertex and index tables of the small shapes, the interleaved
// layout, hills against a double-precision reference, the sphere's seam and poles, the arrow's
// two parts, random parameters and the shapes that are refused.
#include "quarra/scene/GeometryCreator.h"
#include "quarra/video/CNullDriver.h"

#include "../core/EngineTestSupport.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace quarra;

namespace {

// A mask has one bit per attribute, 1u << EVA_x. Bits 0, 1, 17 and 18 select position, first
// texture coordinates, normal and colour; 0x3 keeps just the first two.
constexpr uint32_t kAllFour = 0x60003;
// Double on purpose of the references: expected angles are worked out in double and narrowed at
// the end, so the tolerances mostly measure the builders' float error.
constexpr double kPi = 3.14159265358979323846;

// A null driver that counts the buffers it makes.
class CountingDriver : public CNullDriver {
public:
    CountingDriver() : CNullDriver(nullptr) {}
    // Counts the call and then forwards it, so shapes still get real buffers. The refusal test
    // resets the counter before each case and expects it to stay at 0.
    RefPtr<IBuffer> createBuffer(uint8_t type, uint8_t usage, uint32_t size, void* data, bool owns) override {
        ++buffersMade;
        return CNullDriver::createBuffer(type, usage, size, data, owns);
    }
    int buffersMade = 0;
};

// Reads a built buffer back through its streams.
struct View {
    // Holds a reference of its own, so a View stays usable after the pointer it was made from is
    // gone.
    explicit View(const RefPtr<CMeshBuffer>& buffer) : b(buffer) {}

    uint32_t vertexCount() const { return b->VertexStreams->VertexCount; }
    // findStream reports a missing attribute with the end pointer; turning that into null lets
    // tests ask whether an attribute exists.
    const SVertexStream* stream(uint32_t attribute) const {
        const SVertexStream* s = b->VertexStreams->findStream(attribute);
        return s == b->VertexStreams->getStreamsEnd() ? nullptr : s;
    }
    // The attribute must be present, since a null stream is not checked for, and i must be below
    // vertexCount(). Vertex 2 of a stream at offset 20 with stride 36 starts at byte 92.
    const uint8_t* at(uint32_t attribute, uint32_t i) const {
        const SVertexStream* s = stream(attribute);
        return static_cast<const uint8_t*>(s->Buffer->Data) + s->Offset + size_t(i) * s->Stride;
    }
    // T must have exactly the attribute's size in the vertex: a larger one would also read the
    // neighbouring attribute. Copying the bytes makes alignment irrelevant.
    template <class T>
    T read(uint32_t attribute, uint32_t i) const {
        T v;
        std::memcpy(&v, at(attribute, i), sizeof v);
        return v;
    }
    vector3d position(uint32_t i) const { return read<vector3d>(EVA_POSITION, i); }
    vector2d uv(uint32_t i) const { return read<vector2d>(EVA_TEXCOORD0, i); }
    vector3d normal(uint32_t i) const { return read<vector3d>(EVA_NORMAL, i); }
    // The colour stays a packed word, to be compared with color::toWord().
    uint32_t colour(uint32_t i) const { return read<uint32_t>(EVA_COLOR0, i); }
    // One whole vertex as bytes. This works because the position stands at offset 0, so a stride's
    // worth of bytes from there covers every attribute of vertex i and nothing of the next.
    std::vector<uint8_t> record(uint32_t i) const {
        const uint32_t stride = stream(EVA_POSITION)->Stride;
        return std::vector<uint8_t>(at(EVA_POSITION, i), at(EVA_POSITION, i) + stride);
    }
    // Takes the indices as 16-bit, two bytes each; IndexOffset is counted in bytes, which is why
    // it is added before any cast to uint16_t.
    std::vector<uint16_t> indices() const {
        const SPrimitiveDescription& p = b->PrimitiveStream;
        std::vector<uint16_t> out(p.IndexCount);
        std::memcpy(out.data(), static_cast<const uint8_t*>(p.IndexBuffer->Data) + p.IndexOffset, out.size() * 2);
        return out;
    }

    RefPtr<CMeshBuffer> b;
};

// For shapes made of one part; the arrow has two and builds its Views itself. The check is an
// EXPECT because gtest's fatal assertions need a function returning void.
View onlyBuffer(const RefPtr<CMesh>& mesh) {
    EXPECT_EQ(mesh->getMeshBufferCount(), 1u);
    return View(mesh->getMeshBuffer(0));
}

// The tolerance is absolute and applies to each component separately, not to the distance between
// the points.
void expectNear(const vector3d& a, const vector3d& b, float tolerance, const std::string& what) {
    EXPECT_NEAR(a.X, b.X, tolerance) << what;
    EXPECT_NEAR(a.Y, b.Y, tolerance) << what;
    EXPECT_NEAR(a.Z, b.Z, tolerance) << what;
}

// gtest makes a new fixture for each test, so buffer counts don't carry over. The engine is
// declared before the driver and therefore outlives it.
class GeometryCreatorTest : public testing::Test {
protected:
    kztest::ScopedEngine engine;
    RefPtr<CountingDriver> driver{new CountingDriver()};
};

} // namespace

TEST_F(GeometryCreatorTest, SmallShapesHaveExactlyTheirTables) {
    using Build = std::function<void(RefPtr<CMesh>&)>;
    IVideoDriver* d = driver.get();
    const color white(255, 255, 255, 255);
    struct Case {
        const char* what;
        Build build;
        uint32_t vertices;
        std::vector<uint16_t> indices;
    };
    // The index tables pin winding and order, not just the set of triangles. Tesselation 1 is the
    // smallest case, where the strip closes onto itself at once and the wrap back to vertices 0
    // and 1 shows directly.
    const Case cases[] = {
        {"hill plane of 1 x 1 tile",
         [&](RefPtr<CMesh>& m) {
             // Vertices run along z first: 0 and 1 share the first column, 2 and 3 the second. The
             // two triangles meet on the diagonal from 1 to 2.
             GeometryCreator::createHillPlaneMesh(m, kAllFour, d, {2, 2}, {1, 1}, nullptr, nullptr, 0, {1, 1}, {1, 1});
         },
         4, {0, 1, 2, 1, 3, 2}},
        {"open cylinder of tesselation 1",
         [&](RefPtr<CMesh>& m) { GeometryCreator::createCylinderMesh(m, kAllFour, d, 1, 2, 1, white, false, 0, 4); },
         5, {2, 0, 1, 2, 1, 3, 0, 2, 3, 0, 3, 1, 4, 0, 2, 4, 2, 0}},
        {"closed cylinder of tesselation 1",
         [&](RefPtr<CMesh>& m) { GeometryCreator::createCylinderMesh(m, kAllFour, d, 1, 2, 1, white, true, 0, 4); },
         6, {2, 0, 1, 2, 1, 3, 0, 2, 3, 0, 3, 1, 4, 0, 2, 4, 2, 0, 1, 5, 3, 3, 5, 1}},
        {"closed cylinder of tesselation 2",
         [&](RefPtr<CMesh>& m) { GeometryCreator::createCylinderMesh(m, kAllFour, d, 1, 2, 2, white, true, 0, 4); },
         10, {2, 0, 1, 2, 1, 3, 4, 2, 3, 4, 3, 5, 6, 4, 5, 6, 5, 7, 0, 6, 7, 0, 7, 1,
              8, 0, 2, 8, 2, 4, 8, 4, 6, 8, 6, 0, 1, 9, 3, 3, 9, 5, 5, 9, 7, 7, 9, 1}},
        {"cone of tesselation 1",
         [&](RefPtr<CMesh>& m) { GeometryCreator::createConeMesh(m, kAllFour, d, 1, 2, 1, white, white, 0, 4); },
         4, {0, 2, 1, 1, 2, 0, 3, 0, 1, 3, 1, 0}},
        {"cube",
         [&](RefPtr<CMesh>& m) { GeometryCreator::createCubeMesh(m, kAllFour, d, 1, 4); },
         24, {0,  1,  2,  0,  2,  3,  4,  5,  6,  4,  6,  7,  8,  9,  10, 8,  10, 11,
              12, 13, 14, 12, 14, 15, 16, 17, 18, 16, 18, 19, 20, 21, 22, 20, 22, 23}},
    };
    // An "open" cylinder in the table still has its bottom fan and centre, 4 * 1 + 1 = 5 vertices;
    // "closed" adds the top centre and fan, which makes 6 vertices and 24 indices.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefPtr<CMesh> mesh;
        c.build(mesh);
        ASSERT_TRUE(mesh);
        View v = onlyBuffer(mesh);
        EXPECT_EQ(v.vertexCount(), c.vertices);
        EXPECT_EQ(v.b->PrimitiveStream.EndVertex, c.vertices);
        EXPECT_EQ(v.b->PrimitiveStream.FirstVertex, 0u);
        EXPECT_EQ(v.b->PrimitiveStream.IndexType, EIT_16BIT);
        EXPECT_EQ(v.b->PrimitiveStream.PrimitiveType, EPT_TRIANGLES);
        EXPECT_EQ(v.b->RuntimeFilled, 0);
        EXPECT_EQ(v.b->AttachedObject, nullptr);
        EXPECT_EQ(v.indices(), c.indices);
        // Builders leave the material slot empty, so a caller has to supply one before drawing.
        EXPECT_FALSE(mesh->getMaterial(0));
    }

    // Sphere counts: below 2 they count as 2; 200 x 200 comes down to 200 x 163.
    struct Sphere {
        uint32_t x, y, columns, rows;
    };
    // Each row has one vertex more than it has columns. 201 * 163 is 32,763, and another row would
    // pass 32,767. For 300 x 150 the columns give way instead: 218 * 150 is 32,700. A count of 0
    // is raised to 2, as in the last case.
    for (Sphere s : {Sphere{1, 1, 2, 2}, Sphere{200, 200, 200, 163}, Sphere{300, 150, 217, 150}, Sphere{3, 0, 3, 2}}) {
        SCOPED_TRACE(testing::Message() << "sphere " << s.x << " x " << s.y);
        RefPtr<CMesh> mesh;
        GeometryCreator::createSphereMesh(mesh, kAllFour, d, 1, s.x, s.y, 4);
        ASSERT_TRUE(mesh);
        View v = onlyBuffer(mesh);
        EXPECT_EQ(v.vertexCount(), (s.columns + 1) * s.rows + 2);
        // Between two rows each column has a quad of six indices; the caps add one triangle per
        // column at each pole, another six. That makes (rows - 1) * columns * 6 + columns * 6.
        EXPECT_EQ(v.b->PrimitiveStream.IndexCount, s.columns * s.rows * 6);
    }
    // The pointer starts out set, so the check below proves that the call cleared it rather than
    // left it alone.
    RefPtr<CMesh> terrain(new CMesh());
    GeometryCreator::createTerrainMesh(terrain, nullptr, nullptr, {1, 1}, 1, d, {1, 1}, false);
    EXPECT_FALSE(terrain);
}

TEST_F(GeometryCreatorTest, TheCubeHasTheTablesVerticesAndItsBoxIsExact) {
    // Position, normal and texture coordinate of each vertex, for size 1.
    struct Row {
        float p[3], n[3], uv[2];
    };
    // Each of the eight corners appears three times, once per face that meets there, because
    // normal and texture coordinate differ from face to face. Rows come in fours, one face each,
    // matching the index pattern 0, 1, 2, 0, 2, 3.
    const Row table[24] = {
        {{-.5f, -.5f, -.5f}, {0, 0, -1}, {1, 1}}, {{-.5f, .5f, -.5f}, {0, 0, -1}, {1, 0}},
        {{.5f, .5f, -.5f}, {0, 0, -1}, {0, 0}},   {{.5f, -.5f, -.5f}, {0, 0, -1}, {0, 1}},
        {{.5f, -.5f, -.5f}, {1, 0, 0}, {1, 1}},   {{.5f, .5f, -.5f}, {1, 0, 0}, {1, 0}},
        {{.5f, .5f, .5f}, {1, 0, 0}, {0, 0}},     {{.5f, -.5f, .5f}, {1, 0, 0}, {0, 1}},
        {{.5f, -.5f, .5f}, {0, 0, 1}, {1, 1}},    {{.5f, .5f, .5f}, {0, 0, 1}, {1, 0}},
        {{-.5f, .5f, .5f}, {0, 0, 1}, {0, 0}},    {{-.5f, -.5f, .5f}, {0, 0, 1}, {0, 1}},
        {{-.5f, -.5f, .5f}, {-1, 0, 0}, {1, 1}},  {{-.5f, .5f, .5f}, {-1, 0, 0}, {1, 0}},
        {{-.5f, .5f, -.5f}, {-1, 0, 0}, {0, 0}},  {{-.5f, -.5f, -.5f}, {-1, 0, 0}, {0, 1}},
        {{.5f, .5f, .5f}, {0, 1, 0}, {1, 1}},     {{.5f, .5f, -.5f}, {0, 1, 0}, {1, 0}},
        {{-.5f, .5f, -.5f}, {0, 1, 0}, {0, 0}},   {{-.5f, .5f, .5f}, {0, 1, 0}, {0, 1}},
        {{-.5f, -.5f, -.5f}, {0, -1, 0}, {1, 1}}, {{.5f, -.5f, -.5f}, {0, -1, 0}, {1, 0}},
        {{.5f, -.5f, .5f}, {0, -1, 0}, {0, 0}},   {{-.5f, -.5f, .5f}, {0, -1, 0}, {0, 1}},
    };
    RefPtr<CMesh> cube;
    GeometryCreator::createCubeMesh(cube, kAllFour, driver.get(), 2, 4);
    ASSERT_TRUE(cube);
    View v = onlyBuffer(cube);
    for (uint32_t i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        const Row& r = table[i];
        // Exact comparison is fine here: halves doubled are whole numbers, which floats hold
        // without rounding.
        EXPECT_EQ(v.position(i), vector3d(2 * r.p[0], 2 * r.p[1], 2 * r.p[2]));
        EXPECT_EQ(v.normal(i), vector3d(r.n[0], r.n[1], r.n[2]));
        EXPECT_EQ(v.uv(i), vector2d(r.uv[0], r.uv[1]));
        EXPECT_EQ(v.colour(i), 0xFFFFFFFFu);
    }
    EXPECT_EQ(cube->getBoundingBox(), box3d(vector3d(-1, -1, -1), vector3d(1, 1, 1)));
}

TEST_F(GeometryCreatorTest, VerticesAreInterleavedForTheMaskAndOnlyItsAttributesAreWritten) {
    // All four: 36 bytes, at 0, 12, 20 and 32.
    RefPtr<CMesh> cube;
    GeometryCreator::createCubeMesh(cube, kAllFour, driver.get(), 1, 4);
    ASSERT_TRUE(cube);
    View all = onlyBuffer(cube);
    // In the order they lie in the vertex: 12 bytes of position, 8 of texture coordinates, 12 of
    // normal and 4 of colour add up to the stride of 36.
    const uint32_t attributes[4] = {EVA_POSITION, EVA_TEXCOORD0, EVA_NORMAL, EVA_COLOR0};
    const uint32_t offsets[4] = {0, 12, 20, 32};
    IBuffer* shared = all.stream(EVA_POSITION)->Buffer.get();
    for (int k = 0; k < 4; ++k) {
        const SVertexStream* s = all.stream(attributes[k]);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Offset, offsets[k]);
        EXPECT_EQ(s->Stride, 36u);
        EXPECT_EQ(s->Buffer.get(), shared) << "one interleaved buffer";
    }
    // Sizes are in bytes: 864 for the vertices and 72 for the indices, with no padding at the end.
    EXPECT_EQ(shared->Size, 24u * 36u);
    EXPECT_EQ(all.b->PrimitiveStream.IndexBuffer->Size, 36u * 2u);
    // The builders were given the plain number 4 as usage; this ties it to EBU_CLIENT.
    EXPECT_EQ(shared->Usage, EBU_CLIENT);

    // Positions and texture coordinates only: no normal pass, 20-byte vertices.
    RefPtr<CMesh> plane;
    GeometryCreator::createHillPlaneMesh(plane, 0x3, driver.get(), {1, 1}, {2, 2}, nullptr, nullptr, 1.5f, {1, 1},
                                         {1, 1});
    ASSERT_TRUE(plane);
    View two = onlyBuffer(plane);
    EXPECT_EQ(two.stream(EVA_NORMAL), nullptr);
    EXPECT_EQ(two.stream(EVA_COLOR0), nullptr);
    EXPECT_EQ(two.stream(EVA_POSITION)->Stride, 20u);
    // The last of 3 x 3 vertices. Two unit tiles centred on the origin end at 1 on both axes, and
    // v falls as z grows, so the far corner has (1, 0).
    EXPECT_EQ(two.position(8).X, 1.0f);
    EXPECT_EQ(two.position(8).Z, 1.0f);
    EXPECT_EQ(two.uv(8), vector2d(1, 0));

    // Attributes no builder writes, and the cone's texture coordinates, hold zeros.
    const uint32_t withTangent = kAllFour | (1u << EVA_TANGENT0) | (1u << EVA_COLOR1);
    RefPtr<CMesh> cone;
    // Five sides give ten rim vertices, 0 to 9, followed by the apex at 10 and the bottom centre
    // at 11. The two colours differ so that a swap would show.
    GeometryCreator::createConeMesh(cone, withTangent, driver.get(), 1, 1, 5, color(1, 2, 3, 4), color(5, 6, 7, 8),
                                    0.5f, 4);
    ASSERT_TRUE(cone);
    View z = onlyBuffer(cone);
    for (uint32_t i = 0; i < z.vertexCount(); ++i) {
        EXPECT_EQ(z.read<vector3d>(EVA_TANGENT0, i), vector3d(0, 0, 0)) << i;
        EXPECT_EQ(z.read<uint32_t>(EVA_COLOR1, i), 0u) << i;
        EXPECT_EQ(z.uv(i), vector2d(0, 0)) << i;
    }
    EXPECT_EQ(z.colour(0), color(1, 2, 3, 4).toWord());
    EXPECT_EQ(z.colour(10), color(1, 2, 3, 4).toWord()) << "the apex";
    EXPECT_EQ(z.colour(11), color(5, 6, 7, 8).toWord()) << "the bottom centre";
    // The oblique amount moves the apex along x.
    EXPECT_EQ(z.position(10), vector3d(0.5f, 1, 0));
}

TEST_F(GeometryCreatorTest, CylinderAndConeVerticesFollowTheirAngles) {
    const uint32_t t = 3;
    const float r = 1.5f, length = 2, oblique = 0.25f;
    const color c(9, 8, 7, 6);
    RefPtr<CMesh> cylinder;
    GeometryCreator::createCylinderMesh(cylinder, kAllFour, driver.get(), r, length, t, c, true, oblique, 4);
    ASSERT_TRUE(cylinder);
    View v = onlyBuffer(cylinder);
    for (uint32_t i = 0; i < t; ++i)
        for (uint32_t k = 0; k < 4; ++k) {
            // Four vertices per side: k 0 and 1 are the bottom and top at the side's angle, 2 and
            // 3 the same half a step further. With three sides, vertex 6 (i = 1, k = 2) is a
            // bottom one at 120 + 60 = 180 degrees.
            const double a = 2 * kPi / t * i + (k >= 2 ? kPi / t : 0);
            const bool top = k & 1;
            const vector3d p(float(r * std::cos(a) + (top ? oblique : 0)), top ? length : 0, float(r * std::sin(a)));
            const std::string what = "vertex " + std::to_string(4 * i + k);
            expectNear(v.position(4 * i + k), p, 1e-5f, what);
            // The normal is the vertex position scaled to length 1, not the direction away from
            // the axis. At the top it therefore leans upwards: vertex 1 at (1.75, 2, 0) has about
            // (0.66, 0.75, 0).
            expectNear(v.normal(4 * i + k), p * float(1 / p.getLength()), 1e-5f, what);
            // u stops at 2.5 / 3 on the last vertices, because a cylinder has no seam copy and its
            // final strip returns to vertices 0 and 1.
            EXPECT_NEAR(v.uv(4 * i + k).X, (i + (k >= 2 ? 0.5f : 0)) / t, 1e-6f) << what;
            EXPECT_EQ(v.uv(4 * i + k).Y, top ? 1.0f : 0.0f) << what;
            EXPECT_EQ(v.colour(4 * i + k), c.toWord());
        }
    // After the 4 * 3 side vertices come the bottom centre, 12, and the top centre, 13. The top
    // one is shifted by the oblique amount like the rim around it.
    EXPECT_EQ(v.position(12), vector3d(0, 0, 0));
    EXPECT_EQ(v.normal(12), vector3d(0, -1, 0));
    EXPECT_EQ(v.uv(12), vector2d(1, 1));
    EXPECT_EQ(v.position(13), vector3d(oblique, length, 0));
    EXPECT_EQ(v.normal(13), vector3d(0, 1, 0));
    EXPECT_EQ(v.uv(13), vector2d(0, 0));

    RefPtr<CMesh> cone;
    GeometryCreator::createConeMesh(cone, kAllFour, driver.get(), r, length, t, c, c, oblique, 4);
    ASSERT_TRUE(cone);
    View w = onlyBuffer(cone);
    // The cone's rim is at half steps too, but with a single vertex per angle, so 2 * t in all.
    for (uint32_t i = 0; i < 2 * t; ++i) {
        const double a = kPi / t * i;
        const vector3d p(float(r * std::cos(a)), 0, float(r * std::sin(a)));
        expectNear(w.position(i), p, 1e-5f, "cone vertex " + std::to_string(i));
        // The rim lies at y = 0, so dividing by the radius already gives a unit normal, and it
        // points straight outwards without following the slope.
        expectNear(w.normal(i), p * float(1 / r), 1e-5f, "cone vertex " + std::to_string(i));
    }
    EXPECT_EQ(w.normal(2 * t), vector3d(0, 1, 0));
    EXPECT_EQ(w.position(2 * t + 1), vector3d(0, 0, 0));
    EXPECT_EQ(w.normal(2 * t + 1), vector3d(0, -1, 0));
}

TEST_F(GeometryCreatorTest, AFlatPlaneAndItsTextureCoordinates) {
    const uint32_t w = 3, h = 2;
    RefPtr<CMesh> plane;
    GeometryCreator::createHillPlaneMesh(plane, kAllFour, driver.get(), {1.5f, 2}, {w, h}, nullptr, nullptr, 0, {4, 4},
                                         {4, 3});
    ASSERT_TRUE(plane);
    View v = onlyBuffer(plane);
    ASSERT_EQ(v.vertexCount(), (w + 1) * (h + 1));
    for (uint32_t x = 0; x <= w; ++x)
        for (uint32_t z = 0; z <= h; ++z) {
            // Columns along z follow one another, h + 1 vertices each. For x = 2, z = 1 that is
            // vertex 7, at (0.75, 0, 0) with texture coordinates (2.67, -0.5): repeats carry them
            // outside 0..1.
            const uint32_t i = x * (h + 1) + z;
            SCOPED_TRACE(i);
            expectNear(v.position(i), vector3d(1.5f * x - 2.25f, 0, 2.0f * z - 2.0f), 1e-6f, "position");
            // Stricter than the tolerance above: without hills the height has to be exactly 0.
            EXPECT_EQ(v.position(i).Y, 0.0f);
            EXPECT_EQ(v.normal(i), vector3d(0, 1, 0));
            EXPECT_NEAR(v.uv(i).X, 4.0f * x / w, 1e-6f);
            EXPECT_NEAR(v.uv(i).Y, 1 - 3.0f * z / h, 1e-6f);
            EXPECT_EQ(v.colour(i), 0xFFFFFFFFu);
        }
    EXPECT_EQ(v.uv(0), vector2d(0, 1));
    // 3 tiles of 1.5 and 2 of 2 are centred on the origin, so the half extents are 2.25 and 2,
    // both exact in float.
    EXPECT_EQ(plane->getBoundingBox().MinEdge, vector3d(-2.25f, 0, -2));
    EXPECT_EQ(plane->getBoundingBox().MaxEdge, vector3d(2.25f, 0, 2));
}

TEST_F(GeometryCreatorTest, HillsMatchADoublePrecisionReference) {
    const uint32_t w = 16, h = 12;
    const float sw = 1, sh = 1.5f, height = 2.5f;
    const double halfX = w * sw * 0.5, halfZ = h * sh * 0.5;
    RefPtr<CMesh> hills;
    GeometryCreator::createHillPlaneMesh(hills, kAllFour, driver.get(), {sw, sh}, {w, h}, nullptr, nullptr, height,
                                         {2, 3}, {1, 1});
    ASSERT_TRUE(hills);
    View v = onlyBuffer(hills);
    for (uint32_t x = 0; x <= w; ++x)
        for (uint32_t z = 0; z <= h; ++z) {
            // The position read back feeds the reference, so rounding in x and z isn't counted a
            // second time as an error in height.
            const vector3d p = v.position(x * (h + 1) + z);
            EXPECT_NEAR(p.X, x * sw - halfX, 1e-5);
            EXPECT_NEAR(p.Z, z * sh - halfZ, 1e-5);
            const double reference =
                std::sin(2.0 * p.X * kPi / halfX) * std::cos(3.0 * p.Z * kPi / halfZ) * height;
            // The tolerance grows with the hill height. Vertex 19 (x = 1, z = 6) is at x = -7, z =
            // 0: sin(-1.75 pi) * cos(0) * 2.5 is about 1.77.
            EXPECT_NEAR(p.Y, reference, 1e-5 * height) << "vertex " << x << ", " << z;
        }

    // Each vertex ends with the normal of the last triangle, in index order, that holds it.
    const std::vector<uint16_t> indices = v.indices();
    // Later triangles overwrite earlier ones instead of being averaged in, so this reference
    // depends on the index order and changes if the builder emits its triangles differently.
    std::vector<vector3d> expected(v.vertexCount());
    for (size_t k = 0; k < indices.size(); k += 3) {
        const vector3d p0 = v.position(indices[k]), p1 = v.position(indices[k + 1]), p2 = v.position(indices[k + 2]);
        // In a tile's first triangle one edge goes along z and the other along x, and z cross x
        // points up. Reversed winding would turn the normals down.
        vector3d n = (p1 - p0).crossProduct(p2 - p0);
        n.normalize();
        for (int c = 0; c < 3; ++c) expected[indices[k + c]] = n;
    }
    for (uint32_t i = 0; i < v.vertexCount(); ++i) expectNear(v.normal(i), expected[i], 1e-6f, std::to_string(i));

    // Hill counts below 0.01 count as one hill.
    RefPtr<CMesh> zero, one;
    GeometryCreator::createHillPlaneMesh(zero, kAllFour, driver.get(), {1, 1}, {5, 4}, nullptr, nullptr, 3, {0, 0.005f},
                                         {2, 2});
    GeometryCreator::createHillPlaneMesh(one, kAllFour, driver.get(), {1, 1}, {5, 4}, nullptr, nullptr, 3, {1, 1},
                                         {2, 2});
    ASSERT_TRUE(zero && one);
    // The Views are temporaries, but the raw pointers stay valid because both meshes still hold
    // their buffers.
    IBuffer* a = onlyBuffer(zero).stream(EVA_POSITION)->Buffer.get();
    IBuffer* b = onlyBuffer(one).stream(EVA_POSITION)->Buffer.get();
    ASSERT_EQ(a->Size, b->Size);
    // Comparing whole buffers covers normals, texture coordinates and colours along with the
    // heights.
    EXPECT_EQ(std::memcmp(a->Data, b->Data, a->Size), 0);
    EXPECT_NE(onlyBuffer(one).position(1).Y, 0.0f);
}

TEST_F(GeometryCreatorTest, SphereRowsSeamAndPoles) {
    const uint32_t x = 8, y = 6;
    const float r = 2;
    RefPtr<CMesh> sphere;
    GeometryCreator::createSphereMesh(sphere, kAllFour, driver.get(), r, x, y, 4);
    ASSERT_TRUE(sphere);
    View v = onlyBuffer(sphere);
    // With 8 columns a row takes 9 vertices, so six rows end at 53 and the poles are 54 (north)
    // and 55 (south).
    const uint32_t pitch = x + 1, pole = pitch * y;
    ASSERT_EQ(v.vertexCount(), pole + 2);
    for (uint32_t row = 0; row < y; ++row) {
        // Row 0 is already one step below the north pole, at 30 degrees. The last row reaches 180
        // degrees, where the sine is about 0, so its vertices gather at the south pole.
        const double ay = kPi / y * (row + 1);
        for (uint32_t c = 0; c < x; ++c) {
            const uint32_t i = row * pitch + c;
            SCOPED_TRACE(i);
            const double ax = 2 * kPi / x * c;
            const vector3d p(float(std::sin(ay) * r * std::cos(ax)), float(r * std::cos(ay)),
                             float(std::sin(ay) * r * std::sin(ax)));
            expectNear(v.position(i), p, 1e-5f, "position");
            expectNear(v.normal(i), p * (1 / r), 1e-5f, "normal");
            // u follows the longitude (the arc cosine, mirrored where z < 0, comes back to it),
            // the same in every row; v runs down from the north pole. Near the arc cosine's ends
            // float normals move u by up to about 1e-4.
            EXPECT_NEAR(v.uv(i).X, double(c) / x, 2e-4);
            // Exact, not approximate: taking u separately in each row could differ in the last
            // bits, and the texture would waver from row to row.
            EXPECT_EQ(v.uv(i).X, v.uv(c).X);
            EXPECT_NEAR(v.uv(i).Y, ay / kPi, 1e-5);
            EXPECT_EQ(v.colour(i), 0x64FFFFFFu);
        }
        // The seam: a copy of the row's first vertex with u = 1.
        std::vector<uint8_t> seam = v.record(row * pitch + x), first = v.record(row * pitch);
        float one = 1;
        // Byte 12 is where u starts, right after the position. Once it is patched, the records
        // must agree in every byte, normal and colour included.
        std::memcpy(first.data() + 12, &one, 4);
        EXPECT_EQ(seam, first) << "row " << row;
    }
    // Column 6 is at 270 degrees, where z is negative, and has u near 0.75; column 2 at 90 degrees
    // has 0.25. An arc cosine alone would give both the same value.
    EXPECT_GT(v.uv(6).X, 0.5f) << "mirrored where z < 0";
    EXPECT_LT(v.uv(2).X, 0.5f);
    EXPECT_EQ(v.position(pole), vector3d(0, r, 0));
    EXPECT_EQ(v.normal(pole), vector3d(0, 1, 0));
    EXPECT_EQ(v.uv(pole), vector2d(0.5f, 0));
    EXPECT_EQ(v.position(pole + 1), vector3d(0, -r, 0));
    EXPECT_EQ(v.normal(pole + 1), vector3d(0, -1, 0));
    EXPECT_EQ(v.uv(pole + 1), vector2d(0.5f, 1));
    EXPECT_EQ(v.colour(pole + 1), 0x64FFFFFFu);
    // The caps close onto the poles: first the north fan, then the south one, interleaved.
    const std::vector<uint16_t> idx = v.indices();
    // The five bands between the six rows take 5 * 8 * 6 = 240 indices, and the caps start right
    // after them. The last row begins at vertex 45.
    const size_t caps = size_t(y - 1) * x * 6;
    const uint32_t last = (y - 1) * pitch;
    EXPECT_EQ(std::vector<uint16_t>(idx.begin() + caps, idx.begin() + caps + 6),
              (std::vector<uint16_t>{uint16_t(pole), 1, 0, uint16_t(last), uint16_t(last + 1), uint16_t(pole + 1)}));
    // The last north triangle ends on seam vertex 8, while the last south one returns to column 0
    // of its row, vertex 45, rather than to the seam copy, 53.
    EXPECT_EQ(std::vector<uint16_t>(idx.end() - 6, idx.end()),
              (std::vector<uint16_t>{uint16_t(pole), uint16_t(x), uint16_t(x - 1), uint16_t(last + x - 1),
                                     uint16_t(last), uint16_t(pole + 1)}));
}

TEST_F(GeometryCreatorTest, AnArrowIsAShaftAndARaisedHead) {
    const color shaftColour(10, 20, 30, 255), headColour(200, 100, 0, 255);
    RefPtr<CMesh> arrow;
    // The first two numbers are the sides of shaft and head, then come the full height 5 and the
    // shaft's height 3, which leaves the head a length of 2.
    GeometryCreator::createArrowMesh(arrow, kAllFour, driver.get(), 6, 8, 5, 3, 0.2f, 0.5f, shaftColour, headColour, 4);
    ASSERT_TRUE(arrow);
    ASSERT_EQ(arrow->getMeshBufferCount(), 2u);
    View shaft(arrow->getMeshBuffer(0)), head(arrow->getMeshBuffer(1));
    EXPECT_EQ(shaft.vertexCount(), 4u * 6 + 1) << "an open cylinder";
    EXPECT_EQ(head.vertexCount(), 2u * 8 + 2);
    EXPECT_EQ(shaft.position(1).Y, 3.0f);
    EXPECT_EQ(shaft.colour(0), shaftColour.toWord());
    // The head is built like a cone standing at 0 and must end up lifted by the shaft's height:
    // rim and bottom centre at 3, apex at 5.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(head.position(i).Y, 3.0f) << i;
    EXPECT_EQ(head.position(16), vector3d(0, 5, 0)) << "the apex at the full height";
    EXPECT_EQ(head.position(17), vector3d(0, 3, 0));
    EXPECT_EQ(head.colour(0), headColour.toWord());
    EXPECT_EQ(head.colour(17), shaftColour.toWord()) << "the head's bottom in the shaft's colour";
    // One box spans both parts: its lower end comes from the shaft, its upper end and its width
    // from the wider head.
    const box3d& box = arrow->getBoundingBox();
    EXPECT_EQ(box.MinEdge.Y, 0.0f);
    EXPECT_EQ(box.MaxEdge.Y, 5.0f);
    EXPECT_NEAR(box.MaxEdge.X, 0.5f, 1e-6f);
    EXPECT_NEAR(box.MinEdge.X, -0.5f, 1e-6f);
    EXPECT_FALSE(arrow->getMaterial(1));
}

TEST_F(GeometryCreatorTest, RandomShapesStayInsideTheirDataAndBoxes) {
    // The fixed seed repeats the same shapes on every run of a build, so the round in the trace is
    // enough to find a failing one again.
    std::mt19937 random(20240611);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    auto count = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(random); };
    // Each mask keeps bit 0, because positions are read from every mesh below. The upper bound in
    // count(0, 6) goes with the seven entries and has to change with them.
    const uint32_t masks[] = {0x1, 0x3, 0x20001, 0x40001, kAllFour, kAllFour | (1u << EVA_TANGENT0), 0x60001};
    IVideoDriver* d = driver.get();
    for (int round = 0; round < 60; ++round) {
        const uint32_t mask = masks[count(0, 6)];
        const color c(uint8_t(count(0, 255)), 0, 0, 255);
        RefPtr<CMesh> mesh;
        const uint32_t kind = count(0, 5);
        // The ranges include zero and negative sizes but stay within what the builders accept, so
        // a refused mesh is a failure here. Spheres may ask for up to 300 x 300, which gets
        // reduced instead of refused.
        switch (kind) {
        case 0:
            GeometryCreator::createHillPlaneMesh(mesh, mask, d, {uniform(0.1f, 3), uniform(0.1f, 3)},
                                                 {count(1, 40), count(1, 40)}, nullptr, nullptr, uniform(-4, 4),
                                                 {uniform(0, 5), uniform(0, 5)}, {uniform(0, 8), uniform(0, 8)});
            break;
        case 1:
            GeometryCreator::createCylinderMesh(mesh, mask, d, uniform(0, 3), uniform(-2, 5), count(1, 64), c,
                                                count(0, 1) == 1, uniform(-1, 1), 4);
            break;
        case 2:
            GeometryCreator::createConeMesh(mesh, mask, d, uniform(0, 3), uniform(-2, 5), count(1, 64), c, c,
                                            uniform(-1, 1), 4);
            break;
        case 3:
            GeometryCreator::createSphereMesh(mesh, mask, d, uniform(0, 6), count(0, 300), count(0, 300), 4);
            break;
        case 4:
            GeometryCreator::createCubeMesh(mesh, mask, d, uniform(-3, 3), 4);
            break;
        default:
            GeometryCreator::createArrowMesh(mesh, mask, d, count(1, 40), count(1, 40), uniform(0, 6), uniform(0, 3),
                                             uniform(0, 1), uniform(0, 2), c, c, 4);
            break;
        }
        SCOPED_TRACE(testing::Message() << "round " << round << ", kind " << kind << ", mask " << mask);
        ASSERT_TRUE(mesh);
        const box3d& box = mesh->getBoundingBox();
        for (uint32_t b = 0; b < mesh->getMeshBufferCount(); ++b) {
            View v(mesh->getMeshBuffer(b));
            const std::vector<uint16_t> indices = v.indices();
            EXPECT_EQ(indices.size() % 3, 0u);
            // Fatal, unlike the box and normal checks: an index past the end would make a renderer
            // read beyond the vertex data.
            for (uint16_t i : indices) ASSERT_LT(i, v.vertexCount());
            const bool normals = v.stream(EVA_NORMAL) != nullptr;
            for (uint32_t i = 0; i < v.vertexCount(); ++i) {
                const vector3d p = v.position(i);
                ASSERT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z)) << i;
                // Vertices on the surface must count as inside, since a cube's vertices are
                // exactly the corners of its box.
                EXPECT_TRUE(box.isPointInside(p)) << i;
                if (!normals) continue;
                const float l = v.normal(i).getLength();
                // A normal has either unit length or no length at all, as when there is no
                // direction to normalise. NaN differs from 0, so it gets to the check below and
                // fails there.
                if (l != 0) {
                    EXPECT_NEAR(l, 1.0f, 1e-5f) << i;
                }
            }
        }
    }
}

TEST_F(GeometryCreatorTest, ShapesBeyondSixteenBitIndicesOrWithoutSidesAreRefused) {
    IVideoDriver* d = driver.get();
    const color c;
    using Build = std::function<void(RefPtr<CMesh>&)>;
    struct Case {
        const char* what;
        Build build;
    };
    const Case cases[] = {
        {"plane without tiles across",
         [&](RefPtr<CMesh>& m) {
             GeometryCreator::createHillPlaneMesh(m, kAllFour, d, {1, 1}, {0, 3}, nullptr, nullptr, 2, {1, 1}, {1, 1});
         }},
        {"plane without tiles deep",
         [&](RefPtr<CMesh>& m) {
             GeometryCreator::createHillPlaneMesh(m, kAllFour, d, {1, 1}, {3, 0}, nullptr, nullptr, 0, {1, 1}, {1, 1});
         }},
        {"plane of 256 x 256 tiles",
         [&](RefPtr<CMesh>& m) {
             // 257 * 257 is 66,049 vertices, more than the 65,536 that 16-bit indices can tell
             // apart.
             GeometryCreator::createHillPlaneMesh(m, kAllFour, d, {1, 1}, {256, 256}, nullptr, nullptr, 0, {1, 1},
                                                  {1, 1});
         }},
        {"plane whose tile count wraps 32 bits",
         [&](RefPtr<CMesh>& m) {
             // Adding 1 to this tile count gives 0 in 32 bits, so a limit checked on the wrapped
             // vertex count would see an empty plane. The 0x10000 x 0x10000 sphere tries the same
             // with a product of 2 to the 32nd.
             GeometryCreator::createHillPlaneMesh(m, kAllFour, d, {1, 1}, {0xFFFFFFFFu, 1}, nullptr, nullptr, 0,
                                                  {1, 1}, {1, 1});
         }},
        {"cylinder of tesselation 0",
         [&](RefPtr<CMesh>& m) { GeometryCreator::createCylinderMesh(m, kAllFour, d, 1, 1, 0, c, true, 0, 4); }},
        {"open cylinder of 65,537 vertices",
         [&](RefPtr<CMesh>& m) { GeometryCreator::createCylinderMesh(m, kAllFour, d, 1, 1, 16384, c, false, 0, 4); }},
        {"cone of tesselation 0",
         [&](RefPtr<CMesh>& m) { GeometryCreator::createConeMesh(m, kAllFour, d, 1, 1, 0, c, c, 0, 4); }},
        {"cone of 65,538 vertices",
         [&](RefPtr<CMesh>& m) { GeometryCreator::createConeMesh(m, kAllFour, d, 1, 1, 32768, c, c, 0, 4); }},
        {"arrow whose head has no sides, shaft made first",
         [&](RefPtr<CMesh>& m) { GeometryCreator::createArrowMesh(m, kAllFour, d, 4, 0, 2, 1, 1, 1, c, c, 4); }},
        {"arrow whose shaft has no sides",
         [&](RefPtr<CMesh>& m) { GeometryCreator::createArrowMesh(m, kAllFour, d, 0, 4, 2, 1, 1, 1, c, c, 4); }},
        {"sphere whose columns fall to 0",
         [&](RefPtr<CMesh>& m) { GeometryCreator::createSphereMesh(m, kAllFour, d, 1, 40000, 30000, 4); }},
        {"sphere whose rows fall to 1",
         [&](RefPtr<CMesh>& m) { GeometryCreator::createSphereMesh(m, kAllFour, d, 1, 20000, 20000, 4); }},
        {"sphere whose product wraps 32 bits",
         [&](RefPtr<CMesh>& m) { GeometryCreator::createSphereMesh(m, kAllFour, d, 1, 0x10000, 0x10000, 4); }},
    };
    // Among the spheres, 30,000 rows leave 32767 / 30000 - 1 = 0 columns, and 20,000 columns leave
    // 32767 / 20001 = 1 row. Both fall below the minimum of 2, so the shape can't be reduced to
    // fit.
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        kztest::ScopedLogger log;
        driver->buffersMade = 0;
        // Starts as a real mesh, so an empty pointer afterwards shows that a refusal clears the
        // caller's result.
        RefPtr<CMesh> mesh(new CMesh());
        cs.build(mesh);
        EXPECT_FALSE(mesh);
        // A refusal must come before any buffer is made. For the arrow with a bad head this
        // includes the buffers of its valid shaft.
        EXPECT_EQ(driver->buffersMade, 0);
        const auto lines = log->lines();
        // Fatal because the next line indexes the list. Exactly one warning is expected per
        // refused shape, also for the two-part arrow.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, int(ELL_WARNING));
    }

    // The largest shape that fits: 65,536 vertices, the last one reachable.
    kztest::ScopedLogger log;
    RefPtr<CMesh> cone;
    // 2 * 32767 + 2 is 65,536, so the highest index is 65,535. One more side gives the 65,538
    // vertices refused above.
    GeometryCreator::createConeMesh(cone, 0x1, d, 1, 1, 32767, c, c, 0, 4);
    ASSERT_TRUE(cone);
    View v = onlyBuffer(cone);
    EXPECT_EQ(v.vertexCount(), 65536u);
    const std::vector<uint16_t> idx = v.indices();
    // Each bottom triangle starts with the bottom centre, so it stands third from the end; as the
    // last vertex, it proves that the index didn't wrap.
    EXPECT_EQ(idx[idx.size() - 3], 65535) << "the bottom centre";
    EXPECT_TRUE(log->lines().empty());
}
