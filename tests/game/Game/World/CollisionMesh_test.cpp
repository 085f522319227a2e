// The collision mesh of a model: positions and indices read from mesh buffers of any layout,
// transforms against GLM, the triangle test against a double-precision intersection, the
// segment test, and damaged buffers.
#include "Game/World/CollisionMesh.h"

#include "CollisionMeshWriter.h"
#include "../../LogCapture.h"

#include "quarra/core/Matrix4.h"
#include "quarra/core/Quaternion.h"
#include "quarra/scene/CMeshSceneNode.h"
#include "quarra/video/CVertexStreams.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <functional>
#include <random>

using collisionmesh::BufferLayout;
using quarra::box3d;
using quarra::triangle3d;
using quarra::vector3d;

namespace {

// Grows a default box3d point by point, so the result is the bounds of the points only as long as
// that default holds none itself.
box3d BoundsOf(const std::vector<vector3d>& points) {
    box3d box;
    for (const vector3d& p : points) box.addInternalPoint(p);
    return box;
}

// The two triangles share the diagonal from (lo, lo) to (hi, hi) and are wound counter-clockwise
// seen from above. With lo -1 and hi 1 the first one's edges give (2, 0, 0) x (2, 2, 0) = (0, 0,
// 4), which points up.
std::vector<triangle3d> Quad(float z, float lo, float hi) {
    // Facing up (+z), so that a segment cast downwards meets its front.
    return {triangle3d({lo, lo, z}, {hi, lo, z}, {hi, hi, z}), triangle3d({lo, lo, z}, {hi, hi, z}, {lo, hi, z})};
}

// A mesh node named as the scene file names the node of a model's collision mesh.
quarra::RefPtr<quarra::CMeshSceneNode> ModelNode(quarra::IMesh* mesh) {
    quarra::RefPtr<quarra::CMeshSceneNode> node(
        new quarra::CMeshSceneNode(mesh, 0, {}, quarra::quaternion(), vector3d(1, 1, 1)));
    node->setName("collision-mesh");
    return node;
}

CollisionMesh Built(const std::vector<std::vector<triangle3d>>& soups, const BufferLayout& layout = {}) {
    CollisionMesh mesh;
    // Each soup becomes one buffer of the mesh. That mesh is a temporary, gone after this
    // statement, so what the tests read later must be the CollisionMesh's own copy.
    mesh.Build(collisionmesh::MakeMesh(soups, layout).get(), "test");
    return mesh;
}

} // namespace

TEST(CollisionMesh, StartsEmpty) {
    CollisionMesh mesh;
    EXPECT_TRUE(mesh.Vertices().empty());
    EXPECT_TRUE(mesh.Triangles().empty());
    // The empty box is inside out, with the largest float as its minimum and the smallest as its
    // maximum, so the first point added becomes both edges.
    EXPECT_EQ(mesh.GetBox().MinEdge, vector3d(3.4028235e38f, 3.4028235e38f, 3.4028235e38f));
    EXPECT_EQ(mesh.GetBox().MaxEdge, vector3d(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f));
    // Set to something other than 1 so that the check below proves a miss writes the fraction.
    float f = 0.5f;
    vector3d point;
    EXPECT_EQ(mesh.IntersectSegment({0, 0, 10}, {0, 0, -10}, f, point, nullptr), 0);
    EXPECT_EQ(f, 1.0f);
}

TEST(CollisionMesh, BuildReadsEveryLayout) {
    const std::vector<triangle3d> crate = collisionmesh::Box(box3d({-10, -20, 0}, {10, 20, 30}));
    const std::vector<triangle3d> slab = Quad(5, -1, 1);
    // A layout lists the stride, the offset of the position in a vertex, the bytes per index, the
    // offset of the first index and the primitive type, which is 6 in the triangle lists here.
    // {16, 4, 4, 6, 6} puts 4-byte indices at offset 6, which is not a multiple of 4, so they
    // can't be read as aligned words. With two buffers the vertices and triangles of the first are
    // replaced, not added to: 2 triangles, not 14.
    struct Case {
        const char* what;
        std::vector<std::vector<triangle3d>> soups;
        BufferLayout layout;
        size_t triangles;
        const std::vector<triangle3d>* expected;   // the soup whose corners must come back
    } cases[] = {
        {"packed, 16-bit", {crate}, {}, 12, &crate},
        {"interleaved: stride 32, position at 12", {crate}, {32, 12, 2, 0, 6}, 12, &crate},
        {"32-bit indices after 6 bytes", {crate}, {16, 4, 4, 6, 6}, 12, &crate},
        {"8-bit indices", {crate}, {12, 0, 1, 0, 6}, 12, &crate},
        {"two buffers: the second wins", {crate, slab}, {}, 2, &slab},
        {"not a triangle list: vertices, no triangles", {crate}, {12, 0, 2, 0, 4}, 0, &crate},
    };
    for (const Case& c : cases) {
        const CollisionMesh mesh = Built(c.soups, c.layout);
        const collisionmesh::IndexedSoup soup = collisionmesh::Index(*c.expected);
        EXPECT_EQ(mesh.Vertices(), soup.positions) << c.what;
        // Before any call of Transform the transformed positions already equal the vertices, so a
        // mesh can be queried straight after Build.
        EXPECT_EQ(mesh.Transformed(), soup.positions) << c.what;
        ASSERT_EQ(mesh.Triangles().size(), c.triangles) << c.what;
        for (size_t k = 0; k < c.triangles; ++k) {
            const CollisionMesh::Triangle& t = mesh.Triangles()[k];
            const triangle3d& e = (*c.expected)[k];
            EXPECT_EQ(mesh.Vertices()[t.index[0]], e.pointA) << c.what << " triangle " << k;
            EXPECT_EQ(mesh.Vertices()[t.index[1]], e.pointB) << c.what << " triangle " << k;
            EXPECT_EQ(mesh.Vertices()[t.index[2]], e.pointC) << c.what << " triangle " << k;
        }
        EXPECT_EQ(mesh.GetBox(), BoundsOf(soup.positions)) << c.what;
    }
}

TEST(CollisionMesh, BuildFromAMeshNode) {
    const std::vector<triangle3d> bench = collisionmesh::Bench(150, 45);
    quarra::RefPtr<quarra::CMeshSceneNode> node = ModelNode(collisionmesh::MakeMesh({bench}).get());
    CollisionMesh mesh;
    ASSERT_TRUE(mesh.BuildFromNode(node.get()));
    EXPECT_EQ(mesh.Triangles().size(), bench.size());
    EXPECT_EQ(mesh.GetBox(), box3d({-75, -20, 0}, {75, 20, 45}));
    // Nodes that draw no mesh leave the mesh as it was.
    quarra::RefPtr<quarra::CMeshSceneNode> empty = ModelNode(nullptr);
    // A refused node must not clear the mesh built before it; the triangle count is checked again
    // below for that reason.
    EXPECT_FALSE(mesh.BuildFromNode(empty.get()));
    EXPECT_FALSE(mesh.BuildFromNode(nullptr));
    EXPECT_EQ(mesh.Triangles().size(), bench.size());
}

TEST(CollisionMesh, TransformAgainstGlm) {
    CollisionMesh mesh = Built({collisionmesh::CarShell(400, 180, 150)});
    mesh.Transform(quarra::matrix4());
    EXPECT_EQ(mesh.Transformed(), mesh.Vertices());
    EXPECT_EQ(mesh.GetBox(), BoundsOf(mesh.Vertices()));

    std::mt19937 rng(77);
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f), shift(-1000, 1000);
    for (int round = 0; round < 20; ++round) {
        // EM4CONST_NOTHING leaves the elements unset, so getMatrix has to fill them before
        // anything reads the matrix, and the translation is put in after it so that the rotation
        // can't overwrite it.
        quarra::matrix4 m(quarra::matrix4::EM4CONST_NOTHING);
        quarra::quaternion(angle(rng), angle(rng), angle(rng), 1.0f).normalize().getMatrix(m);
        m.setTranslation({shift(rng), shift(rng), shift(rng)});
        mesh.Transform(m);
        const glm::mat4 g = glm::make_mat4(m.pointer());
        box3d box;
        // The expected point is worked out from Vertices(), not from the last round's result: each
        // Transform starts again from the built positions and does not add to the one before.
        for (size_t i = 0; i < mesh.Vertices().size(); ++i) {
            const vector3d& v = mesh.Vertices()[i];
            const glm::vec4 w = g * glm::vec4(v.X, v.Y, v.Z, 1.0f);
            const vector3d& t = mesh.Transformed()[i];
            // The tolerance grows with the coordinate: near 1000 it is about 0.01, near 0 it is
            // 0.00001.
            EXPECT_NEAR(t.X, w.x, 1e-5 * (1 + std::fabs(w.x)));
            EXPECT_NEAR(t.Y, w.y, 1e-5 * (1 + std::fabs(w.y)));
            EXPECT_NEAR(t.Z, w.z, 1e-5 * (1 + std::fabs(w.z)));
            box.addInternalPoint(t);
        }
        EXPECT_EQ(mesh.GetBox(), box);
    }
}

// Random segments against random triangles: hit or miss, t, point and normal as an
// independent intersection in double precision finds them, back faces rejected.
TEST(CollisionMesh, IntersectTriangleAgainstDoublePrecision) {
    std::mt19937 rng(1077);
    std::uniform_real_distribution<float> coord(-100, 100);
    int hits = 0, compared = 0;
    for (int round = 0; round < 2000; ++round) {
        const triangle3d tri({coord(rng), coord(rng), coord(rng)}, {coord(rng), coord(rng), coord(rng)},
                             {coord(rng), coord(rng), coord(rng)});
        const CollisionMesh mesh = Built({{tri}});
        ASSERT_EQ(mesh.Triangles().size(), 1u);
        const vector3d origin(coord(rng), coord(rng), coord(rng)), delta(coord(rng), coord(rng), coord(rng));

        const glm::dvec3 a(tri.pointA.X, tri.pointA.Y, tri.pointA.Z), b(tri.pointB.X, tri.pointB.Y, tri.pointB.Z),
            c(tri.pointC.X, tri.pointC.Y, tri.pointC.Z), o(origin.X, origin.Y, origin.Z), d(delta.X, delta.Y, delta.Z);
        // The plane, then barycentric coordinates of the crossing point.
        const glm::dvec3 n = glm::cross(b - a, c - a);
        const double facing = glm::dot(n, d);   // < 0: the segment meets the front
        const double t = glm::dot(n, a - o) / facing;
        const glm::dvec3 p = o + d * t;
        const double area = glm::dot(n, n);
        // Each weight is the share of the triangle's area opposite one corner, signed by n. They
        // add up to 1 and are all positive inside, 1/3 each at the centre, so the smallest one
        // tells whether the point is in.
        const double wa = glm::dot(glm::cross(c - b, p - b), n) / area, wb = glm::dot(glm::cross(a - c, p - c), n) / area,
                     wc = glm::dot(glm::cross(b - a, p - a), n) / area;
        const double margin = std::min({wa, wb, wc});
        // Leave out cases within rounding of an edge or of running along the plane.
        if (std::fabs(margin) < 1e-4 || std::fabs(facing) < 1e-3 * std::sqrt(area) * glm::length(d)) continue;
        // t has no part in this: IntersectTriangle is expected to report a crossing before the
        // start or past the end of the segment too, with t below 0 or above 1. A caller that wants
        // only the segment has to check t itself.
        const bool expected = facing < 0 && margin > 0;

        float gotT = 0;
        vector3d point, normal;
        const bool got = mesh.IntersectTriangle(origin, delta, 0, gotT, point, &normal);
        ASSERT_EQ(got, expected) << "round " << round;
        ++compared;
        if (!got) continue;
        ++hits;
        EXPECT_NEAR(gotT, t, 1e-3 * (1 + std::fabs(t))) << "round " << round;
        EXPECT_NEAR(point.X, p.x, 1e-2 * (1 + std::fabs(p.x))) << "round " << round;
        EXPECT_NEAR(point.Y, p.y, 1e-2 * (1 + std::fabs(p.y))) << "round " << round;
        EXPECT_NEAR(point.Z, p.z, 1e-2 * (1 + std::fabs(p.z))) << "round " << round;
        const glm::dvec3 unit = glm::normalize(n);
        EXPECT_NEAR(normal.X, unit.x, 1e-4) << "round " << round;
        EXPECT_NEAR(normal.Y, unit.y, 1e-4) << "round " << round;
        EXPECT_NEAR(normal.Z, unit.z, 1e-4) << "round " << round;
    }
    // Keeps the test from passing on nothing: enough of the 2000 rounds must survive the skip
    // above, and enough must hit for the point and normal to be compared.
    EXPECT_GT(compared, 1500);
    EXPECT_GT(hits, 50);

    // From behind: no hit, however squarely.
    const CollisionMesh floor = Built({Quad(0, -10, 10)});
    float t;
    vector3d point;
    // (2, 1) lies below the diagonal y = x and so in triangle 0, the one asked for. Both casts
    // cross it at the same point; only their direction differs.
    EXPECT_TRUE(floor.IntersectTriangle({2, 1, 5}, {0, 0, -10}, 0, t, point, nullptr));
    EXPECT_FALSE(floor.IntersectTriangle({2, 1, -5}, {0, 0, 10}, 0, t, point, nullptr));
}

TEST(CollisionMesh, IntersectSegmentCases) {
    // Three floors facing up, at heights 0, 20 and 50, over [-10, 10]^2: the box is z 0..50.
    const CollisionMesh mesh = Built({[] {
        std::vector<triangle3d> all;
        for (const float z : {0.0f, 20.0f, 50.0f}) {
            const std::vector<triangle3d> floor = Quad(z, -10, 10);
            all.insert(all.end(), floor.begin(), floor.end());
        }
        return all;
    }()});
    // Falling from 100 to -100 the first case passes 50 after 50 of 200 units, a fraction of 0.25,
    // before 20 at 0.4 and 0 at 0.5. Starting inside the box at 40 and ending at 10, it meets only
    // the floor at 20, after 20 of 30 units. A segment that ends exactly on the floor at 50 is a
    // miss; one unit further is a hit at 50/51.
    struct Case {
        const char* what;
        vector3d start, end;
        int result;
        float fraction;
        float hitZ;
    } cases[] = {
        {"from above through both: the nearer wins", {1, 2, 100}, {1, 2, -100}, 1, 0.25f, 50},
        {"both ends inside the box", {1, 2, 40}, {1, 2, 10}, 1, 20.0f / 30.0f, 20},
        {"missing the box", {30, 30, 100}, {30, 30, -100}, 0, 1, 0},
        {"beside the box, parallel to the floors", {-20, 15, 25}, {20, 55, 25}, 0, 1, 0},
        {"ending on the box surface", {1, 2, 100}, {1, 2, 50}, 0, 1, 0},
        {"ending just past the surface", {1, 2, 100}, {1, 2, 49}, 1, 50.0f / 51.0f, 50},
        {"from below: back faces", {1, 2, -100}, {1, 2, 100}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        // Values no case expects, so a result that was not written is noticed. After a miss only
        // the fraction is specified here, not the point or the normal.
        float fraction = -7;
        vector3d point(9, 9, 9), normal(9, 9, 9);
        ASSERT_EQ(mesh.IntersectSegment(c.start, c.end, fraction, point, &normal), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(fraction, 1.0f) << c.what;
            continue;
        }
        EXPECT_NEAR(fraction, c.fraction, 1e-6) << c.what;
        EXPECT_NEAR(point.X, c.start.X, 1e-4) << c.what;
        EXPECT_NEAR(point.Y, c.start.Y, 1e-4) << c.what;
        EXPECT_NEAR(point.Z, c.hitZ, 1e-4) << c.what;
        EXPECT_EQ(normal, vector3d(0, 0, 1)) << c.what;
    }
    // The normal is optional.
    float fraction;
    vector3d point;
    EXPECT_EQ(mesh.IntersectSegment({0, 0, 100}, {0, 0, -100}, fraction, point, nullptr), 1);

    // A car shell moved into the world: a segment cast down onto its roof gives the roof.
    CollisionMesh car = Built({collisionmesh::CarShell(400, 180, 150)});
    quarra::matrix4 place;
    place.setTranslation({1000, -500, 20});
    car.Transform(place);
    // The end is taken from the box after Transform, 100 below the moved car, so the segment runs
    // through all of it. The roof is at 150 in the model and 20 higher in the world, hence 170.
    EXPECT_EQ(car.IntersectSegment({1000, -500, 400}, {1000, -500, car.GetBox().MinEdge.Z - 100}, fraction, point,
                                   nullptr),
              1);
    EXPECT_NEAR(point.Z, 170, 1e-3);
}

TEST(CollisionMesh, DamagedBuffersAreCutToWhatTheyHold) {
    const std::vector<triangle3d> crate = collisionmesh::Box(box3d({-10, -20, 0}, {10, 20, 30}));
    // Undamaged, the crate has 8 vertices and 36 indices for 12 triangles; the counts expected
    // below are measured against these.
    const collisionmesh::IndexedSoup soup = collisionmesh::Index(crate);

    // In the vertex cases, 12 * 5 + 4 bytes hold five whole positions and a third of a sixth, so 5
    // are read and the triangles naming others are dropped, leaving 3. The stream offset
    // 0xFFFFFFF0 is so high that the end of the second position, 24 bytes on, would wrap round to
    // 8 in 32-bit arithmetic and look as if it were inside.
    struct Case {
        const char* what;
        std::function<void(quarra::CMeshBuffer&)> damage;
        // Index damage costs triangles but no vertices. Slot 4 belongs to the second triangle, and
        // 8 is one past the last vertex, so that triangle alone goes and 11 stay. A count of 3000
        // is cut to the 36 indices held, giving all 12.
        size_t vertices, triangles;
    } cases[] = {
        {"more vertices than the stream holds",
         [](quarra::CMeshBuffer& b) { b.VertexStreams->VertexCount = 1000; }, 8, 12},
        {"the position stream cut short",
         [](quarra::CMeshBuffer& b) { b.VertexStreams->getStreams()->Buffer->Size = 12 * 5 + 4; }, 5, 3},
        {"indices past the vertices",
         [](quarra::CMeshBuffer& b) { static_cast<uint16_t*>(b.PrimitiveStream.IndexBuffer->Data)[4] = 8; }, 8, 11},
        {"more indices than the buffer holds",
         [](quarra::CMeshBuffer& b) { b.PrimitiveStream.IndexCount = 3000; }, 8, 12},
        {"an index offset past the buffer",
         [](quarra::CMeshBuffer& b) { b.PrimitiveStream.IndexOffset = 1u << 31; }, 8, 0},
        {"a stream offset past the buffer",
         [](quarra::CMeshBuffer& b) { b.VertexStreams->getStreams()->Offset = 0xFFFFFFF0u; }, 0, 0},
        {"no index buffer", [](quarra::CMeshBuffer& b) { b.PrimitiveStream.IndexBuffer = nullptr; }, 8, 0},
    };
    for (const Case& c : cases) {
        // Built anew for each case, because the damage is done in place.
        quarra::RefPtr<quarra::CMeshBuffer> buffer = collisionmesh::MakeBuffer(soup);
        c.damage(*buffer);
        quarra::RefPtr<quarra::CMesh> model(new quarra::CMesh());
        model->addMeshBuffer(buffer.get(), nullptr, nullptr);
        // Must be in place before Build, which has to report each kind of damage exactly once and
        // by the mesh's name.
        gametest::LogCapture log;
        CollisionMesh mesh;
        mesh.Build(model.get(), "crate");
        EXPECT_EQ(mesh.Vertices().size(), c.vertices) << c.what;
        EXPECT_EQ(mesh.Triangles().size(), c.triangles) << c.what;
        EXPECT_EQ(log.count("CollisionMesh: mesh crate"), 1u) << c.what << ": " << log.text();
        for (const CollisionMesh::Triangle& t : mesh.Triangles())
            for (uint32_t i : t.index) EXPECT_LT(i, mesh.Vertices().size()) << c.what;
    }
}

// Random counts, strides, offsets and indices: whatever is read stays inside the buffers
// (ASan watches) and every kept triangle names read vertices.
TEST(CollisionMesh, FuzzedLayouts) {
    const std::vector<triangle3d> shell = collisionmesh::CarShell(400, 180, 150);
    const collisionmesh::IndexedSoup soup = collisionmesh::Index(shell);
    std::mt19937 rng(4077);
    gametest::LogCapture quiet;
    for (int round = 0; round < 400; ++round) {
        BufferLayout layout;
        // Strides run from 12 to 32 and position offsets from 0 to 12, so with a stride of 12 a
        // position can reach past its own vertex. Index offsets of 0 to 8 also give unaligned
        // indices.
        layout.stride = 12 + 4 * (rng() % 6);
        layout.positionOffset = 4 * (rng() % 4);
        layout.indexSize = 1u << (rng() % 3);
        layout.indexOffset = rng() % 9;
        quarra::RefPtr<quarra::CMeshBuffer> buffer = collisionmesh::MakeBuffer(soup, layout);
        // One kind of damage a round: a wrong count, stride or offset, or five index bytes
        // overwritten. The stride can be any 16-bit value, 0 included.
        switch (rng() % 5) {
        case 0: buffer->VertexStreams->VertexCount = rng() % 200; break;
        case 1: buffer->PrimitiveStream.IndexCount = rng() % 400; break;
        case 2: buffer->VertexStreams->getStreams()->Stride = uint16_t(rng()); break;
        case 3: buffer->VertexStreams->getStreams()->Offset = rng() % 400; break;
        default: {
            uint8_t* data = static_cast<uint8_t*>(buffer->PrimitiveStream.IndexBuffer->Data);
            for (int k = 0; k < 5; ++k) data[rng() % buffer->PrimitiveStream.IndexBuffer->Size] = uint8_t(rng());
        }
        }
        // Comes on top of the damage above in about a quarter of the rounds, with any 32-bit
        // offset.
        if (rng() % 4 == 0) buffer->PrimitiveStream.IndexOffset = rng();
        quarra::RefPtr<quarra::CMesh> model(new quarra::CMesh());
        model->addMeshBuffer(buffer.get(), nullptr, nullptr);
        CollisionMesh mesh;
        mesh.Build(model.get(), "fuzz");
        for (const CollisionMesh::Triangle& t : mesh.Triangles())
            for (uint32_t i : t.index) ASSERT_LT(i, mesh.Vertices().size()) << "round " << round;
        float fraction;
        vector3d point;
        // The result is not checked; the call makes the query read the triangles that were kept.
        mesh.IntersectSegment({0, 0, 1000}, {0, 0, -1000}, fraction, point, nullptr);
    }
}
