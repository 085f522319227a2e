// Morphing meshes from writer-made morph controllers: the blend of positions and normals by
// method and weights (checked in double precision), the first source's 1e-6 limit, targets that
// cannot be read, the dirty mask, the block copy against the per-vertex path, the interface and
// the scene database's instance.
#include "ColladaMeshTestKit.h"

#include "quarra/collada/CColladaMeshSceneNode.h"
#include "quarra/collada/CColladaMorphingMesh.h"
#include "quarra/video/CNullDriver.h"

#include <gtest/gtest.h>

#include <random>

using namespace meshtest;

namespace {

// Geometries are built from lists of this length and output() reads this many vertices back, so
// the point lists and the read loop change together.
constexpr uint32_t kVertices = 37;

// The fixed seed repeats the same draws on every run. C++ leaves open the order in which the three
// arguments are evaluated, so which axis gets which draw may differ between compilers.
// Expectations are therefore worked out from the stored vectors and not from literal coordinates.
std::vector<vector3d> randomPoints(uint32_t seed, float scale = 10) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-scale, scale);
    std::vector<vector3d> out;
    for (uint32_t i = 0; i < kVertices; ++i) out.emplace_back(value(random), value(random), value(random));
    return out;
}

struct Morphing : testing::Test, CacheFixture {
    kztest::ScopedLogger log;
    RefPtr<CNullDriver> driver{new CNullDriver(nullptr)};
    std::vector<vector3d> basePositions = randomPoints(1), baseNormals = randomPoints(2, 1);
    // The second target reaches 1e6 so that a weight of 1e-7 still shows: 1e-7 x 1e6 = 0.1, far
    // above the tolerance of about 1e-4 allowed for a coordinate near 10. With a range of 10 the
    // tiny weight cases would pass whether or not the target was added.
    std::vector<vector3d> targetPositions[2] = {randomPoints(3), randomPoints(4, 1e6f)};
    std::vector<vector3d> targetNormals[2] = {randomPoints(5, 1), randomPoints(6, 1)};
    int Files = 0;

    // Geometries "base" (0), "t0" (1), "t1" (2) and "broken" (3, cannot be instantiated); the
    // morph "morph" over base with the targets and weights given.
    std::unique_ptr<CColladaDatabase> open(uint32_t method, const std::vector<uint32_t>& targets,
                                           const std::vector<float>& weights, bool interleaved = true,
                                           bool normals = true) {
        // A new name each time: the cache keeps a file by its path.
        const std::string path = save("morph" + std::to_string(++Files) + ".bdae", writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
            auto shape = [&](const std::vector<vector3d>& p, const std::vector<vector3d>& n) {
                SMeshDataDesc d = shapeOf(p, n, interleaved);
                // An index of -1 leaves the geometry without normals. The block copy test asks for
                // this, so that positions are the sole blended attribute and its output stride is
                // 12.
                if (!normals) d.Groups[0].Normal = -1;
                return d;
            };
            b.addGeometry(SGeometryDesc{"base", 0, b.writeMeshData(kResident, shape(basePositions, baseNormals))});
            for (int k = 0; k < 2; ++k)
                b.addGeometry(SGeometryDesc{"t" + std::to_string(k), 0,
                                            b.writeMeshData(kResident, shape(targetPositions[k], targetNormals[k]))});
            // The data is the same as the base's. The second field, 1 here and 0 for the others,
            // is what keeps this geometry from being built, so a failure cannot be blamed on its
            // vertices.
            b.addGeometry(SGeometryDesc{"broken", 1, b.writeMeshData(kResident, shape(basePositions, baseNormals))});
            b.addController(SControllerDesc{1, "morph", morphData(w, b, "base", method, targets, weights)});
        }));
        return std::make_unique<CColladaDatabase>(path.c_str());
    }

    // Returns null when the controller does not give a morphing mesh, which callers catch with
    // ASSERT_TRUE. Binding with 0 gives the output buffers their storage at once; the lazy test
    // binds with 1 and so does not use this helper. The returned RefPtr takes its own reference
    // before the local one goes.
    RefPtr<CColladaMorphingMesh> build(CColladaDatabase& db) {
        RefPtr<IColladaMesh> mesh = db.createControllerMesh(driver.get(), "morph", nullptr);
        auto* morph = dynamic_cast<CColladaMorphingMesh*>(mesh.get());
        if (!morph) return nullptr;
        morph->bindToDriver(driver.get(), 0);
        return RefPtr<CColladaMorphingMesh>(morph);
    }

    // Attribute `attribute` of every vertex of output buffer 0.
    static std::vector<vector3d> output(CColladaMorphingMesh& mesh, uint32_t attribute) {
        std::vector<vector3d> out;
        RefPtr<CMeshBuffer> buffer = mesh.getMeshBuffer(0);
        const SVertexStream* s = buffer->VertexStreams->findStream(attribute);
        // A missing attribute is reported by the end pointer and not by null. A stream can also be
        // there without a buffer, as after a lazy buffer gave its storage back. Both give an empty
        // list, which fails the size check in expectNear.
        if (s == buffer->VertexStreams->getStreamsEnd() || !s->Buffer) return out;
        const auto* data = static_cast<const uint8_t*>(s->Buffer->map(EBA_READ));
        for (uint32_t v = 0; v < kVertices; ++v) {
            float p[3];
            // Offset and Stride place the vertex whether the attribute shares its buffer or not.
            // Copying 12 bytes, three floats, asks nothing of the alignment of the mapped data.
            std::memcpy(p, data + s->Offset + size_t(v) * s->Stride, 12);
            out.emplace_back(p[0], p[1], p[2]);
        }
        s->Buffer->unmap();
        return out;
    }
};

// The tolerance is absolute near zero and relative for large values: with 1e-5, an expected 10 may
// be off by 1.1e-4 and an expected 0 by 1e-5. Indexing from X relies on X, Y and Z lying next to
// each other. A size mismatch leaves this function but not the calling test.
void expectNear(const std::vector<vector3d>& got, const std::vector<std::array<double, 3>>& expected, double tolerance) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t v = 0; v < got.size(); ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR((&got[v].X)[k], expected[v][k], tolerance * (1 + std::fabs(expected[v][k]))) << v << " " << k;
}

} // namespace

TEST_F(Morphing, PositionsAndNormalsAreTheWeightedSumOfTheSources) {
    // Method 0 gives the base what the target weights leave over, 1 - 0.25 = 0.75 in the first
    // row. Method 1 keeps the base at 1 and adds the targets on top. Target numbers are geometry
    // numbers, so {2, 1} puts t1 before t0.
    struct Case {
        const char* what;
        uint32_t method;
        std::vector<uint32_t> targets;
        std::vector<float> weights;
        // Weights of base, t0 and t1 in the expected sum.
        double base, t0, t1;
    } cases[] = {
        {"normalized", 0, {1}, {0.25f}, 0.75, 0.25, 0},
        {"relative", 1, {1}, {0.25f}, 1, 0.25, 0},
        {"base alone", 0, {1, 2}, {0, 0}, 1, 0, 0},
        // The base weighs 0 and the first target 1e-7: the second target is the first source
        // and the 1e-7 one, before it, is left out.
        {"tiny weight first", 0, {2, 1}, {1e-7f, 1.0f - 1e-7f}, 0, 1.0 - 1e-7, 0},
        // After the first source a weight of 1e-7 is added.
        {"tiny weight later", 0, {1, 2}, {1.0f - 1e-7f, 1e-7f}, 0, 1.0 - 1e-7, 1e-7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CColladaDatabase> db = open(c.method, c.targets, c.weights);
        RefPtr<CColladaMorphingMesh> mesh = build(*db);
        ASSERT_TRUE(mesh);
        mesh->blend(0);
        std::vector<std::array<double, 3>> positions, normals;
        for (uint32_t v = 0; v < kVertices; ++v) {
            std::array<double, 3> p{}, n{};
            for (int k = 0; k < 3; ++k) {
                // The sum is made in double, apart from the float arithmetic under test. A weight
                // such as 1.0f - 1e-7f is about 0.99999988 as a float, some 2e-8 from the double
                // in the table, which the tolerance absorbs.
                p[k] = c.base * (&basePositions[v].X)[k] + c.t0 * (&targetPositions[0][v].X)[k] +
                       c.t1 * (&targetPositions[1][v].X)[k];
                n[k] = c.base * (&baseNormals[v].X)[k] + c.t0 * (&targetNormals[0][v].X)[k] +
                       c.t1 * (&targetNormals[1][v].X)[k];
            }
            positions.push_back(p);
            normals.push_back(n);
        }
        expectNear(output(*mesh, EVA_POSITION), positions, 1e-5);
        expectNear(output(*mesh, EVA_NORMAL), normals, 1e-5);
        // Just the "base alone" row gets here: "relative" also has a base weight of 1, but its t0
        // is 0.25. With one source of weight 1 left, the result must match bit for bit and not
        // merely within the tolerance.
        if (c.base == 1 && c.t0 == 0) {
            // A copy: exactly the base.
            const std::vector<vector3d> copied = output(*mesh, EVA_POSITION);
            for (uint32_t v = 0; v < kVertices; ++v) EXPECT_EQ(copied[v], basePositions[v]);
        }
    }
}

TEST_F(Morphing, TargetsThatCannotBeReadAreLeftOutAndNothingWeighingGivesZeros) {
    // The only weighed target cannot be built: the base weighs 0 and nothing is left.
    std::unique_ptr<CColladaDatabase> db = open(0, {3}, {1.0f});
    RefPtr<CColladaMorphingMesh> mesh = build(*db);
    ASSERT_TRUE(mesh);
    // Entry 0 is the base and the targets follow. A target that cannot be built keeps its entry
    // with a null Mesh, so the numbers of later entries do not shift.
    ASSERT_EQ(mesh->getMorphEntryCount(), 2u);
    EXPECT_FALSE(mesh->getMorphEntry(1).Mesh);
    mesh->blend(0);
    // The second blend meets the same missing buffer again. The count below shows that it is
    // logged once and not once per blend.
    mesh->blend(0);
    for (const vector3d& p : output(*mesh, EVA_POSITION)) EXPECT_EQ(p, vector3d(0, 0, 0));
    for (const vector3d& n : output(*mesh, EVA_NORMAL)) EXPECT_EQ(n, vector3d(0, 0, 0));
    size_t lines = 0;
    for (const auto& l : log->lines()) lines += l.text.find("entry 1 has no buffer 0") != std::string::npos;
    EXPECT_EQ(lines, 1u);

    // Relative: the base alone, the unreadable target skipped.
    db = open(1, {3, 1}, {0.5f, 0.5f});
    // The entry left out does not pass its weight on: the base stays at 1 and t0 at its own 0.5. A
    // base X of 4 and a target X of 6 give 4 + 0.5 x 6 = 7.
    mesh = build(*db);
    mesh->blend(0);
    const std::vector<vector3d> got = output(*mesh, EVA_POSITION);
    for (uint32_t v = 0; v < kVertices; ++v)
        EXPECT_NEAR(got[v].X, basePositions[v].X + 0.5f * targetPositions[0][v].X, 1e-4f);
}

TEST_F(Morphing, TheDirtyMaskDecidesWhenPreparedBuffersAreBlendedAgain) {
    std::unique_ptr<CColladaDatabase> db = open(1, {1}, {0.0f});
    RefPtr<CColladaMorphingMesh> mesh = build(*db);
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->isBufferPrepared(0));
    EXPECT_EQ(mesh->onPrepareBufferForRendering(0, driver.get(), 0), 16u);
    // Preparing buffer 0 clears bit 0 and leaves the others set: 0xFFFFFFFF becomes 0xFFFFFFFE.
    EXPECT_EQ(mesh->getDirtyMask(), 0xFFFFFFFEu);
    EXPECT_EQ(output(*mesh, EVA_POSITION), basePositions);
    // A weight changed without the mask: the output stays.
    mesh->getMorphEntry(1).Weight = 1.0f;
    mesh->onPrepareBufferForRendering(0, driver.get(), 0);
    EXPECT_EQ(output(*mesh, EVA_POSITION), basePositions);
    // Writing Weight through getMorphEntry does not mark anything dirty, so whoever changes a
    // weight that way must set the mask as well. The next prepare then blends with weight 1,
    // giving base plus target.
    mesh->setDirtyMask(0xFFFFFFFFu);
    mesh->onPrepareBufferForRendering(0, driver.get(), 0);
    EXPECT_NEAR(output(*mesh, EVA_POSITION)[3].Y, basePositions[3].Y + targetPositions[0][3].Y, 1e-4f);
}

TEST_F(Morphing, LazyBuffersTakeStorageForOneDrawAndGiveItBack) {
    std::unique_ptr<CColladaDatabase> db = open(0, {1}, {0.5f});
    RefPtr<IColladaMesh> made = db->createControllerMesh(driver.get(), "morph", nullptr);
    auto* mesh = dynamic_cast<CColladaMorphingMesh*>(made.get());
    ASSERT_TRUE(mesh);
    mesh->bindToDriver(driver.get(), 1);
    EXPECT_FALSE(mesh->isBufferPrepared(0));
    const uint32_t answer = mesh->onPrepareBufferForRendering(1, driver.get(), 0);
    // One bit of the answer is tested and the rest is left open. This is an ASSERT because
    // output() gives an empty list without storage, and the check below indexes into it.
    ASSERT_TRUE(answer & 4);
    EXPECT_TRUE(mesh->isBufferPrepared(0));
    // The result has to be read before onBufferRendered, which takes the storage away. Method 0
    // with weight 0.5 gives the mean of base and target.
    EXPECT_NEAR(output(*mesh, EVA_POSITION)[5].Z, 0.5f * (basePositions[5].Z + targetPositions[0][5].Z), 1e-4f);
    mesh->onBufferRendered(driver.get(), 0);
    EXPECT_FALSE(mesh->isBufferPrepared(0));
    // The stream entry itself remains and just its Buffer is null.
    EXPECT_FALSE(mesh->getMeshBuffer(0)->VertexStreams->getStreams()->Buffer);
}

TEST_F(Morphing, TheBlockCopyEqualsThePerVertexPath) {
    std::vector<std::vector<vector3d>> results;
    // The two runs differ in the layout of the sources alone. Weight 0 leaves the base as the one
    // source, so both outputs must equal it exactly, whichever way the vertices were copied.
    for (bool interleaved : {false, true}) {
        std::unique_ptr<CColladaDatabase> db = open(1, {1}, {0.0f}, interleaved, false);
        RefPtr<CColladaMorphingMesh> mesh = build(*db);
        ASSERT_TRUE(mesh);
        const SVertexStream* s = mesh->getMeshBuffer(0)->VertexStreams->getStreams();
        EXPECT_EQ(s->Stride, 12);
        mesh->blend(0);
        results.push_back(output(*mesh, EVA_POSITION));
    }
    EXPECT_EQ(results[0], basePositions);
    EXPECT_EQ(results[0], results[1]);
}

TEST_F(Morphing, TheMeshAnswersForItsBaseAndTheDatabaseBuildsItsInstance) {
    std::unique_ptr<CColladaDatabase> db = open(0, {1}, {0.5f});
    RefPtr<CColladaMorphingMesh> mesh = build(*db);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->getMeshType(), 1u);
    EXPECT_FALSE(mesh->clone());
    EXPECT_STREQ(mesh->getId(), "morph");
    const RefPtr<IColladaMesh> base = mesh->getMorphEntry(0).Mesh;
    EXPECT_EQ(mesh->getMeshBufferCount(), base->getMeshBufferCount());
    // Addresses are compared: the morph hands out the base's own box, not one measured from its
    // blended vertices.
    EXPECT_EQ(&mesh->getBoundingBox(), &base->getBoundingBox());
    EXPECT_EQ(mesh->getMeshData(), base->getMeshData());
    RefPtr<CMaterial> material = makeMaterial(false);
    // A material set on the morph is passed on to the base, so both give the same object
    // afterwards. An index without a material gives null.
    mesh->setMaterial(0, material.get(), nullptr);
    EXPECT_EQ(mesh->getMaterial(0), material);
    EXPECT_EQ(base->getMaterial(0), material);
    EXPECT_FALSE(mesh->getMaterial(1));
    // The output shares the base's indices and takes everything but positions and normals.
    EXPECT_EQ(mesh->getMeshBuffer(0)->PrimitiveStream.IndexBuffer, base->getMeshBuffer(0)->PrimitiveStream.IndexBuffer);

    // An instance of the controller in a scene.
    const std::string path = save("scene.bdae", writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        b.addGeometry(SGeometryDesc{"base", 0, b.writeMeshData(kResident, shapeOf(basePositions, baseNormals, true))});
        b.addController(SControllerDesc{1, "morph", morphData(w, b, "base", 1, {}, {})});
        SNodeDesc top;
        top.Id = "top";
        top.Instances.push_back(SInstanceDesc{2, meshInstance(w, b, "#morph", {}, 5)});
        b.addVisualScene("scene", "scene", {top});
        b.addSceneInstance(6, "#scene");
    }));
    CColladaDatabase scene(path.c_str());
    RefPtr<CRootSceneNode> root = scene.constructScene(driver.get(), 0);
    ASSERT_TRUE(root);
    // The lookup takes the controller's id without the "#" of the instance's reference. It must
    // give the very mesh the scene node draws, as the pointer comparison below shows, so that
    // weights set through it reach the drawn mesh.
    RefPtr<IColladaMesh> found = root->findMorphingMesh("morph");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->getMeshType(), 1u);
    RefPtr<ISceneNode> node = root->findNodeByType(CColladaMeshSceneNode::kType);
    ASSERT_TRUE(node);
    EXPECT_EQ(static_cast<CColladaMeshSceneNode*>(node.get())->getColladaMesh(), found.get());
    EXPECT_EQ(node->getRenderingLayer(), 5);
}

TEST_F(Morphing, ASourceLeadingBackToItsControllerIsRefused) {
    // "self" names itself; "a" and "b" name each other.
    const std::string path = save("loops.bdae", writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        b.addGeometry(SGeometryDesc{"base", 0, b.writeMeshData(kResident, shapeOf(basePositions, baseNormals, true))});
        b.addController(SControllerDesc{1, "self", morphData(w, b, "self", 1, {}, {})});
        b.addController(SControllerDesc{1, "a", morphData(w, b, "b", 1, {}, {})});
        b.addController(SControllerDesc{1, "b", morphData(w, b, "a", 1, {}, {})});
        // "fine" does not name itself, but its base "a" leads to "b" and back to "a". The loop
        // therefore has to be found further down the chain and not just at the controller asked
        // for.
        b.addController(SControllerDesc{1, "fine", morphData(w, b, "a", 1, {}, {})});
    }));
    CColladaDatabase db(path.c_str());
    for (const char* name : {"self", "a", "fine"}) {
        SCOPED_TRACE(name);
        // Cleared for each name, so that the message found below was logged for this one. A
        // refused controller still gives a mesh, without buffers, and not null.
        log->clear();
        RefPtr<IColladaMesh> mesh = db.createControllerMesh(driver.get(), name, nullptr);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->getMeshBufferCount(), 0u);
        EXPECT_TRUE(log->contains("leads back to itself"));
    }
}
