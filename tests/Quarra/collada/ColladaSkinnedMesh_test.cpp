// Skinned meshes from writer-made skin controllers: software skinning against an Eigen reference,
// the shader technique's support test, palette and influence mask, the technique choice per
// material technique, skinning off, the bone box, refused skins, missing joints, on-demand skins
// and the scene database's "daes" node.
#include "ColladaMeshTestKit.h"

#include "quarra/collada/CColladaSkinnedMesh.h"
#include "quarra/collada/CColladaSkinnedMeshSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/SceneNodeWalk.h"
#include "quarra/video/CNullDriver.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <random>

using namespace meshtest;

namespace {

// 37 is not a multiple of three on purpose of coverage: open() builds triangles from 37 - 37 % 3 =
// 36 indices, so vertex 36 is in no triangle, yet output() reads it back and expectNear() compares
// it like the others.
constexpr uint32_t kVertices = 37;

// The three draws are function arguments, so C++ does not fix which coordinate gets which draw.
// That does no harm here, since the expected results are worked out from the stored points and not
// from the seed.
std::vector<vector3d> randomPoints(std::mt19937& random, uint32_t n, float scale) {
    std::uniform_real_distribution<float> value(-scale, scale);
    std::vector<vector3d> out;
    for (uint32_t i = 0; i < n; ++i) out.emplace_back(value(random), value(random), value(random));
    return out;
}

// An affine matrix of a random rotation, scale and translation.
std::array<float, 16> randomAffine(std::mt19937& random) {
    // Angles are in radians. The scale differs per axis and stays within 0.5 to 2, so no matrix
    // collapses an axis and results stay small enough for the float tolerances used below.
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f), scale(0.5f, 2.0f), move(-5.0f, 5.0f);
    matrix4 m(matrix4::EM4CONST_NOTHING);
    m.makeIdentity();
    m.setRotationScale(quaternion().fromEulerRadians(angle(random), angle(random), angle(random)),
                       vector3d(scale(random), scale(random), scale(random)));
    m.setTranslation(vector3d(move(random), move(random), move(random)));
    std::array<float, 16> out;
    // 64 bytes are the 16 floats, copied in the matrix's own order with the translation in
    // elements 12 to 14. Eigen's default column-major maps in reference() read that same order, so
    // no transpose is needed.
    std::memcpy(out.data(), m.pointer(), 64);
    return out;
}

// A joint of the skeleton: a scope id and an absolute matrix of the test's making.
class Joint : public CEmptySceneNode {
public:
    explicit Joint(const char* scope) : CEmptySceneNode(-1), Scope(scope) {}
    // The pointer is into Scope, so it holds only while the joint lives and Scope is not changed.
    // This id is what ties a node to a joint name of the skin.
    const char* getScopeID() const override { return Scope.c_str(); }
    std::string Scope;
};

// The bone data of one vertex.
struct SBones {
    // Four indices are stored whatever the influence count is, while boneBytes() writes only as
    // many weights as the skin has influences.
    std::array<uint8_t, 4> Index;
    std::array<float, 4> Weight;
};

// Packs the vertices without padding: four index bytes, then one float per influence. With two
// influences a vertex takes 4 + 2 * 4 = 12 bytes and its weights start at byte 4, the layout the
// shader technique's test later checks on the streams.
std::vector<uint8_t> boneBytes(const std::vector<SBones>& bones, uint32_t influences) {
    std::vector<uint8_t> out;
    for (const SBones& b : bones) {
        out.insert(out.end(), b.Index.begin(), b.Index.end());
        const auto* w = reinterpret_cast<const uint8_t*>(b.Weight.data());
        out.insert(out.end(), w, w + 4 * influences);
    }
    return out;
}

// A renderer of one technique whose pass reads the skin attributes through a shader with a bone
// palette of `paletteSize` matrices (0: none), or a shaderless pass.
struct SkinShader : mrtest::TestShader {
    // A palette size of 0 leaves the parameter list empty, which gives a shader without any bone
    // palette rather than one with an empty palette.
    SkinShader(uint16_t paletteSize, uint32_t attributes)
        : TestShader(1, "skin",
                     paletteSize ? std::vector<SShaderParameterDef>{SShaderParameterDef("Bones", ESPT_BONE_MATRICES,
                                                                                        ESPVT_FLOAT4X4, paletteSize, 0, 255)}
                                 : std::vector<SShaderParameterDef>{},
                     {}) {
        // Set by hand, so a test can pair any palette size with any set of attributes and check
        // the two conditions of the shader technique apart from each other.
        VertexAttributeMask = attributes;
    }
};

// The pass map of a shader whose parameters the renderer leaves unbound.
std::vector<uint16_t> mapOf(const IShader& shader) {
    // The map needs one entry for each parameter of both lists, 0 and 1, so its length follows the
    // shader. A SkinShader with a palette gives one entry, one without gives none.
    return std::vector<uint16_t>(shader.getParameterCount(0) + shader.getParameterCount(1), kUnboundParameterEntry);
}

constexpr uint32_t kSkinAttributes = (1u << EVA_POSITION) | (1u << EVA_SKIN_WEIGHTS) | (1u << EVA_SKIN_INDICES);

// Shared set-up for the tests. The usual order is randomBones(), makeSkeleton(), skinDesc(),
// open(), build(); after a preparation, output() reads what the mesh wrote and reference()
// computes the same from the copies kept here. The copies must match the mesh under test, so a new
// skinDesc() or makeSkeleton() makes reference() wrong for meshes built earlier.
struct Skinned : testing::Test, CacheFixture {
    kztest::ScopedLogger log;
    RefPtr<CNullDriver> driver{new CNullDriver(nullptr)};
    // The fixed seed makes runs repeatable. Members initialise in declaration order, so this must
    // stay above positions and normals, whose initialisers already draw from it.
    std::mt19937 random{7};
    // Read by randomBones() and skinDesc() when they are called, so a test that wants another bone
    // count has to change it before those calls.
    uint32_t bones = 5;
    std::vector<vector3d> positions = randomPoints(random, kVertices, 10), normals = randomPoints(random, kVertices, 1);
    std::vector<SBones> vertexBones;
    // Entry i here and entry i of jointMatrices belong to the same bone, the one a vertex names
    // with index i. reference() multiplies them pairwise, so the two lists must keep the same
    // order.
    std::vector<std::array<float, 16>> inverseBind;
    std::vector<std::array<float, 16>> jointMatrices;
    RefPtr<CEmptySceneNode> skeleton{new CEmptySceneNode(-1)};
    std::vector<RefPtr<Joint>> joints;
    // Numbers the files, so a test that opens several skins writes skin1.bdae, skin2.bdae and so
    // on, and does not write over a file that an earlier database was loaded from.
    int files = 0;

    // Random bone data of `influences` weights a vertex (each vertex of 1 to `influences` used
    // weights, the rest 0).
    void randomBones(uint32_t influences) {
        // Weights are not normalised: two used weights may add up to 1.7, say. The reference does
        // not normalise either, so a technique that rescaled them would fail the comparison. A
        // vertex may also name the same bone twice.
        vertexBones.clear();
        std::uniform_int_distribution<int> bone(0, int(bones) - 1), used(1, int(influences));
        // The lower bound keeps a used weight away from 0, because a zero weight ends the vertex's
        // influence list in reference().
        std::uniform_real_distribution<float> weight(0.05f, 1.0f);
        for (uint32_t v = 0; v < kVertices; ++v) {
            SBones b{};
            const int n = used(random);
            for (int k = 0; k < 4; ++k) {
                // Unused influences also get a valid random index; only their weight of 0 marks
                // them as unused.
                b.Index[k] = uint8_t(bone(random));
                b.Weight[k] = k < n ? weight(random) : 0.0f;
            }
            vertexBones.push_back(b);
        }
    }

    // Adds to the skeleton without taking earlier joints away. A test that calls it again must
    // empty the skeleton first, or old joints of the same names stay beside the new ones.
    void makeSkeleton(const std::vector<std::string>& names) {
        joints.clear();
        jointMatrices.clear();
        for (const std::string& name : names) {
            RefPtr<Joint> j(new Joint(name.c_str()));
            jointMatrices.push_back(randomAffine(random));
            // The absolute matrix is set directly, so the tests need no scene update to place the
            // joints, and it is exactly the copy kept for the reference.
            j->setAbsoluteTransformation(matrix4(jointMatrices.back().data()));
            skeleton->addChild(j.get());
            joints.push_back(j);
        }
    }

    // Needs vertexBones to be filled already, since it packs them. Each call draws new inverse
    // bind matrices and replaces the old copies, so reference() fits only the skin described last.
    SSkinDataDesc skinDesc(uint32_t influences, const std::string& source = "#body") {
        SSkinDataDesc s;
        s.Source = source;
        inverseBind.clear();
        for (uint32_t i = 0; i < bones; ++i) {
            // Upper case here and lower case in jointNames() make the tests built on both also
            // cover the lookup that ignores case.
            s.Joints.push_back("Joint" + std::to_string(i));
            inverseBind.push_back(randomAffine(random));
        }
        s.InverseBind = inverseBind;
        s.Influences = uint8_t(influences);
        s.VertexCount = kVertices;
        s.BoneData = boneBytes(vertexBones, influences);
        return s;
    }

    // Geometry "body" and skin controller "skin" over it.
    std::unique_ptr<CColladaDatabase> open(const SSkinDataDesc& skin, bool onDemand = false) {
        SMeshDataDesc shape = shapeOf(positions, normals, true);
        // Whole triangles only: 37 vertices give 36 indices, numbered 0 to 35 in order.
        shape.Groups[0].IndexCount = kVertices - kVertices % 3;
        std::vector<uint16_t> indices(shape.Groups[0].IndexCount);
        for (uint16_t i = 0; i < indices.size(); ++i) indices[i] = i;
        shape.Groups[0].Indices = indices16(indices);
        const std::string path = save("skin" + std::to_string(++files) + ".bdae", writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
            b.addGeometry(SGeometryDesc{"body", 0, b.writeMeshData(kResident, shape)});
            b.setControllersOnDemand(onDemand ? 1 : 0);
            // On demand, the skin goes into a stream of its own and the controller holds only a
            // record of it. Otherwise the skin data lies in the resident part of the file and the
            // controller refers to it directly.
            if (onDemand) {
                const RegionId stream = w.addStream("skin");
                b.writeSkinData(stream, skin);
                b.addController(SControllerDesc{0, "skin", b.onDemandRecord(stream)});
            } else {
                b.addController(SControllerDesc{0, "skin", b.writeSkinData(kResident, skin)});
            }
        }));
        return std::make_unique<CColladaDatabase>(path.c_str());
    }

    // Returns null when the controller does not give a skinned mesh, so callers assert on the
    // result. The material is set before binding, and the tests can ask which technique was chosen
    // as soon as this returns, before any preparation.
    RefPtr<CColladaSkinnedMesh> build(CColladaDatabase& db, CMaterial* material, int32_t bindFlag = 0) {
        RefPtr<IColladaMesh> mesh = db.createControllerMesh(driver.get(), "skin", nullptr);
        auto* skinned = dynamic_cast<CColladaSkinnedMesh*>(mesh.get());
        if (!skinned) return nullptr;
        if (material) skinned->setMaterial(0, material, nullptr);
        skinned->bindToDriver(driver.get(), bindFlag);
        skinned->setSkeletonRoot(skeleton.get());
        // Takes a reference of its own before the local one, held as the base type, is released; a
        // raw pointer would not keep the mesh alive past this function.
        return RefPtr<CColladaSkinnedMesh>(skinned);
    }

    // Gives an empty list when the stream is absent or has no buffer. The test that switches
    // skinning on again relies on this to see that the output has no storage yet.
    static std::vector<vector3d> output(const IColladaMesh& mesh, uint32_t attribute) {
        std::vector<vector3d> out;
        RefPtr<CMeshBuffer> buffer = mesh.getMeshBuffer(0);
        const SVertexStream* s = buffer->VertexStreams->findStream(attribute);
        if (s == buffer->VertexStreams->getStreamsEnd() || !s->Buffer) return out;
        const auto* data = static_cast<const uint8_t*>(s->Buffer->map(EBA_READ));
        for (uint32_t v = 0; v < buffer->PrimitiveStream.EndVertex; ++v) {
            float p[3];
            // A stride of 0 stands for packed vertices, 12 bytes for three floats. Copying with
            // memcpy avoids any demand on the alignment of the mapped bytes.
            std::memcpy(p, data + s->Offset + size_t(v) * (s->Stride ? s->Stride : 12), 12);
            out.emplace_back(p[0], p[1], p[2]);
        }
        s->Buffer->unmap();
        return out;
    }

    // The reference: sum over the used influences of w x (joint x inverse bind) applied to the
    // point (with translation) or to the direction (without), in double precision.
    std::vector<Eigen::Vector3d> reference(const std::vector<vector3d>& in, bool point, uint32_t influences) const {
        std::vector<Eigen::Vector3d> out;
        for (uint32_t v = 0; v < in.size(); ++v) {
            Eigen::Vector3d sum = Eigen::Vector3d::Zero();
            // The fourth component decides whether translation counts: with 1 a position is moved,
            // with 0 a normal is only turned and scaled. Normals use the same matrix as positions,
            // not an inverse transpose, and are not brought back to unit length.
            const Eigen::Vector4d x(in[v].X, in[v].Y, in[v].Z, point ? 1.0 : 0.0);
            // The first zero weight ends the list, even if later ones are not zero. Weights (0.6,
            // 0.4, 0, 0.2) therefore use two influences and leave the last 0.2 out.
            for (uint32_t k = 0; k < influences && vertexBones[v].Weight[k] != 0.0f; ++k) {
                const uint32_t b = vertexBones[v].Index[k];
                const Eigen::Matrix4d joint = Eigen::Map<const Eigen::Matrix4f>(jointMatrices[b].data()).cast<double>();
                const Eigen::Matrix4d inverse = Eigen::Map<const Eigen::Matrix4f>(inverseBind[b].data()).cast<double>();
                // The inverse bind matrix acts first and takes the point into the bone's space,
                // then the joint places it. The widening to double above keeps the reference's own
                // rounding well below the tolerance.
                sum += vertexBones[v].Weight[k] * (joint * inverse * x).head<3>();
            }
            out.push_back(sum);
        }
        return out;
    }
};

// The tolerance is absolute near zero and relative for large values: 0.0002 for an expected 0, but
// about 0.01 for an expected 50. The size assertion leaves only this function, so the calling test
// goes on after it fails.
void expectNear(const std::vector<vector3d>& got, const std::vector<Eigen::Vector3d>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t v = 0; v < got.size(); ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR((&got[v].X)[k], expected[v][k], 2e-4 * (1 + std::fabs(expected[v][k]))) << v << " " << k;
}

std::vector<std::string> jointNames(uint32_t n) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back("joint" + std::to_string(i)); // the lookup ignores case
    return out;
}

} // namespace

// Runs one to four influences, and both ways of keeping the output: bind flag 0, where the
// preparation in phase 0 already skins, and bind flag 1, where phase 1 skins into storage for a
// single draw.
TEST_F(Skinned, SoftwareSkinningEqualsTheEigenReference) {
    struct Case {
        uint32_t influences;
        int32_t bindFlag;
    } cases[] = {{1, 0}, {2, 0}, {3, 1}, {4, 0}, {4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.influences << " influences, bind flag " << c.bindFlag);
        randomBones(c.influences);
        // Puts a zero between used weights, which randomBones() never does, to pin down that the
        // list stops there.
        if (c.influences == 4) vertexBones[0].Weight = {0.6f, 0.4f, 0.0f, 0.2f};
        // The fixture's skeleton outlives a loop pass, so joints of the previous case must go
        // before new ones with the same names are added.
        skeleton->removeAll();
        makeSkeleton(jointNames(bones));
        std::unique_ptr<CColladaDatabase> db = open(skinDesc(c.influences));
        RefPtr<CMaterial> material = makeMaterial(false);
        RefPtr<CColladaSkinnedMesh> mesh = build(*db, material.get(), c.bindFlag);
        ASSERT_TRUE(mesh);
        ASSERT_EQ(mesh->getMeshBufferCount(), 1u);
        EXPECT_TRUE(mesh->usesSoftwareSkinning());
        EXPECT_EQ(mesh->isBufferPrepared(0), c.bindFlag == 0);
        if (c.bindFlag == 0) {
            // The driver keeps the output's storage: the registration skins it.
            EXPECT_EQ(mesh->onPrepareBufferForRendering(0, driver.get(), 0) & EBPV_READY, EBPV_READY);
        } else {
            // Storage for one draw, given back after it.
            EXPECT_EQ(mesh->onPrepareBufferForRendering(0, driver.get(), 0), 16u);
            EXPECT_TRUE(mesh->onPrepareBufferForRendering(1, driver.get(), 0) & ECP_FINISH_AFTER_DRAW);
        }
        // Both comparisons must come before onBufferRendered(), which gives the storage of a bind
        // flag 1 mesh back.
        expectNear(output(*mesh, EVA_POSITION), reference(positions, true, c.influences));
        expectNear(output(*mesh, EVA_NORMAL), reference(normals, false, c.influences));
        if (c.influences == 4) {
            // (0.6, 0.4, 0, 0.2): the first two, not rescaled.
            const std::vector<Eigen::Vector3d> r = reference({positions[0]}, true, 2);
            EXPECT_NEAR(output(*mesh, EVA_POSITION)[0].X, r[0][0], 2e-4 * (1 + std::fabs(r[0][0])));
        }
        if (c.bindFlag) mesh->onBufferRendered(driver.get(), 0);
    }
    // Messages of level 2 and above fail the test, so a skin that draws correctly but complains on
    // the way does not pass.
    for (const auto& line : log->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
}

// The skin has five bones, so a palette of 5 just fits and one of 4 leaves bone 4 without an
// entry. Each refused case breaks one condition only, and the mesh then has to fall back to
// software skinning.
TEST_F(Skinned, TheShaderTechniqueNeedsAPaletteOfEveryBoneAndBothSkinAttributes) {
    randomBones(2);
    makeSkeleton(jointNames(bones));
    std::unique_ptr<CColladaDatabase> db = open(skinDesc(2));
    struct Case {
        const char* what;
        uint16_t palette;
        uint32_t attributes;
        bool shader;
    } cases[] = {
        {"palette of every bone", 5, kSkinAttributes, true},
        {"larger palette", 30, kSkinAttributes, true},
        {"palette too small", 4, kSkinAttributes, false},
        {"no palette", 0, kSkinAttributes, false},
        {"no skin indices", 30, kSkinAttributes & ~(1u << EVA_SKIN_INDICES), false},
        {"no skin weights", 30, kSkinAttributes & ~(1u << EVA_SKIN_WEIGHTS), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefPtr<SkinShader> shader(new SkinShader(c.palette, c.attributes));
        mrtest::RendererBuilder rb;
        rb.beginTechnique("t");
        rb.addPass(shader.get(), mapOf(*shader));
        RefPtr<CMaterial> material = CMaterial::allocate(rb.build(nullptr, "skinned").get(), "m");
        RefPtr<CColladaSkinnedMesh> mesh = build(*db, material.get());
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->usesSoftwareSkinning(), !c.shader);
        EXPECT_EQ(mesh->getEntry(0).Technique == mesh->getShaderTechnique(), c.shader);
        if (c.shader) {
            // Drawn with the source's positions; the indices and weights come from the skin.
            const CVertexStreams& s = *mesh->getMeshBuffer(0)->VertexStreams;
            const SVertexStream* indices = s.findStream(EVA_SKIN_INDICES);
            const SVertexStream* weights = s.findStream(EVA_SKIN_WEIGHTS);
            ASSERT_NE(indices, s.getStreamsEnd());
            ASSERT_NE(weights, s.getStreamsEnd());
            // Indices and weights are interleaved in one buffer. Two influences give a stride of 4
            // + 2 * 4 = 12, weights 4 bytes after the indices, and two weight components.
            EXPECT_EQ(indices->Buffer, weights->Buffer);
            EXPECT_EQ(indices->Stride, 12);
            EXPECT_EQ(weights->Offset, indices->Offset + 4);
            EXPECT_EQ(weights->ComponentCount, 2);
            EXPECT_EQ(mesh->onPrepareBufferForRendering(0, driver.get(), 0), 16u);
            EXPECT_FALSE(mesh->isBufferPrepared(0));
        }
    }
}

// Follows one palette through three states: computed at the first draw, left alone while not
// marked stale, and computed again after an animation step.
TEST_F(Skinned, TheShaderPaletteIsRecomputedOnlyWhenStaleAndTheMaskFollowsTheInfluences) {
    randomBones(2);
    makeSkeleton(jointNames(bones));
    std::unique_ptr<CColladaDatabase> db = open(skinDesc(2));
    RefPtr<SkinShader> shader(new SkinShader(8, kSkinAttributes));
    mrtest::RendererBuilder rb;
    const uint16_t palette = rb.addParameter("Bones", ESPT_BONE_MATRICES, ESPVT_FLOAT4X4, 8);
    // No shader parameter is mapped to the mask, only to the palette below. The mesh must write it
    // to the material all the same, which is where the test reads it.
    const uint16_t mask = rb.addParameter("Mask", ESPT_WEIGHT_MASK, ESPVT_FLOAT4);
    rb.beginTechnique("t");
    rb.addPass(shader.get(), {palette});
    RefPtr<CMaterial> material = CMaterial::allocate(rb.build(nullptr, "skinned").get(), "m");
    RefPtr<CColladaSkinnedMesh> mesh = build(*db, material.get());
    ASSERT_TRUE(mesh);
    ASSERT_FALSE(mesh->usesSoftwareSkinning());

    auto paletteEntry = [&](uint16_t i) {
        matrix4 m;
        EXPECT_TRUE(material->getParameterMatrix(palette, i, m));
        return m;
    };
    // What a palette entry should hold: the joint's matrix times the inverse bind matrix, in the
    // order reference() uses.
    auto expected = [&](uint32_t i) {
        matrix4 m;
        m.setByProduct(matrix4(jointMatrices[i].data()), matrix4(inverseBind[i].data()));
        return m;
    };
    // Phase 1 is the step that fills the material's parameters, so the palette and the mask can be
    // read only after it.
    mesh->onPrepareBufferForRendering(1, driver.get(), 0);
    for (uint16_t i = 0; i < bones; ++i)
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(paletteEntry(i)[k], expected(i)[k], 1e-4f * (1 + std::fabs(expected(i)[k])));
    vector4d m;
    ASSERT_TRUE(material->getParameterFloat4(mask, 0, m));
    // Ones for the influences the skin has and zeros for the rest, so a shader that multiplies its
    // four weights by the mask ignores the unused two.
    EXPECT_EQ(m, vector4d(1, 1, 0, 0));

    // A joint moves, but nothing marked the palette stale: the material keeps the old palette.
    const matrix4 before = paletteEntry(0);
    matrix4 moved = matrix4(jointMatrices[0].data());
    // Element 12 is the x translation. The inverse bind matrix is affine, so adding 100 to the
    // joint's value adds 100 to element 12 of the product too, which is the figure checked at the
    // end.
    moved[12] += 100;
    joints[0]->setAbsoluteTransformation(moved);
    // Clears the stale mark by hand, so that the next preparation has no reason to recompute even
    // though the joint has moved.
    mesh->getBoneTable().Flags = 0;
    mesh->onPrepareBufferForRendering(1, driver.get(), 0);
    EXPECT_TRUE(paletteEntry(0).equals(before));
    // An animation step marks it stale.
    mesh->onAnimate(16);
    mesh->onPrepareBufferForRendering(1, driver.get(), 0);
    EXPECT_NEAR(paletteEntry(0)[12], before[12] + 100, 1e-3f);
    EXPECT_FALSE(mesh->getBoneTable().Flags & SColladaBoneTable::EBF_PALETTE_STALE);
}

// Technique 1 has a palette of 2 for five bones, so switching to it forces software skinning. The
// switch is made on the material alone; the mesh notices when it is next prepared, by comparing
// with the technique it was bound for.
TEST_F(Skinned, ATechniqueChangeOfTheMaterialRebindsAtTheNextPreparation) {
    randomBones(3);
    makeSkeleton(jointNames(bones));
    std::unique_ptr<CColladaDatabase> db = open(skinDesc(3));
    // Technique 0 can run the skin; technique 1's palette is too small.
    RefPtr<SkinShader> fits(new SkinShader(8, kSkinAttributes)), small(new SkinShader(2, kSkinAttributes));
    mrtest::RendererBuilder rb;
    rb.beginTechnique("fits");
    rb.addPass(fits.get(), mapOf(*fits));
    rb.beginTechnique("small");
    rb.addPass(small.get(), mapOf(*small));
    RefPtr<CMaterial> material = CMaterial::allocate(rb.build(nullptr, "two").get(), "m");
    RefPtr<CColladaSkinnedMesh> mesh = build(*db, material.get());
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->getEntry(0).Technique, mesh->getShaderTechnique());

    material->setTechnique(1);
    EXPECT_EQ(mesh->getEntry(0).Technique, mesh->getShaderTechnique()); // nothing asked yet
    // The mesh was bound with flag 0, so this one call both changes the technique and skins the
    // output, which can be read straight away.
    EXPECT_EQ(mesh->onPrepareBufferForRendering(0, driver.get(), 0) & EBPV_READY, EBPV_READY);
    EXPECT_EQ(mesh->getEntry(0).Technique, mesh->getSoftwareTechnique());
    EXPECT_EQ(mesh->getEntry(0).BoundTechnique, 1);
    expectNear(output(*mesh, EVA_POSITION), reference(positions, true, 3));

    material->setTechnique(0);
    EXPECT_EQ(mesh->onPrepareBufferForRendering(0, driver.get(), 0), 16u);
    EXPECT_EQ(mesh->getEntry(0).Technique, mesh->getShaderTechnique());
    EXPECT_FALSE(mesh->isBufferPrepared(0));
}

// With skinning on, joints place the vertices and the node's own transform must not be applied
// again; with it off, nothing else places the mesh, so the node's transform and the bind shape
// come into play.
TEST_F(Skinned, SkinningOffDrawsTheBindPoseAtTheNodeAfterTheBindShape) {
    randomBones(2);
    makeSkeleton(jointNames(bones));
    SSkinDataDesc desc = skinDesc(2);
    desc.BindShape = randomAffine(random);
    std::unique_ptr<CColladaDatabase> db = open(desc);
    RefPtr<CMaterial> material = makeMaterial(false);
    RefPtr<CColladaSkinnedMesh> mesh = build(*db, material.get(), 1);
    ASSERT_TRUE(mesh);
    RefPtr<CColladaSkinnedMeshSceneNode> node(new CColladaSkinnedMeshSceneNode(
        mesh.get(), nullptr, -1, vector3d(1, 2, 3), quaternion().fromEulerRadians(0, 0, 1), vector3d(2, 2, 2)));
    node->updateAbsoluteTransformation(0);
    EXPECT_EQ(node->getType(), CColladaSkinnedMeshSceneNode::kType);
    // Every attribute but position and normal is in the mask; those two are the ones software
    // skinning rewrites.
    EXPECT_EQ(node->getBatchingMask(), ~((1u << EVA_POSITION) | (1u << EVA_NORMAL)));
    // The node was given a position, rotation and scale, yet its matrix is the identity, because
    // the skinned vertices already include the joints' absolute matrices.
    EXPECT_TRUE(node->getAbsoluteTransformation().getDefinitelyIdentityMatrix());

    node->setSkinning(false);
    EXPECT_FALSE(mesh->isSkinning());
    matrix4 own(matrix4::EM4CONST_NOTHING);
    own.makeIdentity();
    own.setRotationScale(quaternion().fromEulerRadians(0, 0, 1), vector3d(2, 2, 2));
    own.setTranslation(vector3d(1, 2, 3));
    matrix4 expected;
    // The bind shape acts first, then the node's own transform. Swapping the factors would give
    // another matrix, as both hold rotation and translation.
    expected.setByProduct(own, matrix4(desc.BindShape.data()));
    const matrix4& got = node->getAbsoluteTransformation();
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(got[k], expected[k], 1e-4f);
    // The output draws the source's positions and normals.
    EXPECT_EQ(output(*mesh, EVA_POSITION), positions);
    EXPECT_EQ(output(*mesh, EVA_NORMAL), normals);
    EXPECT_EQ(mesh->onPrepareBufferForRendering(0, driver.get(), 0), 16u);

    // On again: the next software pass writes them.
    node->setSkinning(true);
    // Switching on drops the source's streams from the output. With bind flag 1 there is no
    // storage until phase 1 of the next preparation, so nothing can be read yet.
    EXPECT_TRUE(output(*mesh, EVA_POSITION).empty());
    EXPECT_TRUE(mesh->onPrepareBufferForRendering(1, driver.get(), 0) & ECP_FINISH_AFTER_DRAW);
    expectNear(output(*mesh, EVA_POSITION), reference(positions, true, 2));
    mesh->onBufferRendered(driver.get(), 0);
}

TEST_F(Skinned, TheBoxSpansTheJointsOrTheirTransformedBoxesOfAtMost255Bones) {
    randomBones(1);
    struct Case {
        const char* what;
        uint32_t bones;
        bool boxes;
    } cases[] = {{"joint positions", 5, false}, {"bone boxes", 5, true}, {"300 bones: the first 44", 300, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bones = c.bones;
        skeleton->removeAll();
        makeSkeleton(jointNames(bones));
        SSkinDataDesc desc = skinDesc(1);
        box3d expected;
        // Follows the bone count as it fits in one byte: 5 % 256 = 5, but 300 % 256 = 44, so
        // joints 44 to 299 do not widen the expected box.
        for (uint32_t i = 0; i < bones % 256; ++i) {
            const matrix4 joint(jointMatrices[i].data());
            if (!c.boxes) {
                expected.addInternalPoint(joint.getTranslation());
                continue;
            }
            // The upper x edge differs from bone to bone, so a box paired with the wrong joint
            // would show in the result.
            desc.BoneBoxes.push_back({-1, -2, -3, float(i), 1, 2});
            // Both stored corners transformed, then ordered per axis.
            vector3d a = joint.transformVect(vector3d(-1, -2, -3)), b = joint.transformVect(vector3d(float(i), 1, 2));
            // A rotation can swap the corners: half a turn about z takes (-1, -2, -3) to (1, 2,
            // -3), so the former lower corner may be the upper one on some axes.
            expected.addInternalPoint(vector3d(std::min(a.X, b.X), std::min(a.Y, b.Y), std::min(a.Z, b.Z)));
            expected.addInternalPoint(vector3d(std::max(a.X, b.X), std::max(a.Y, b.Y), std::max(a.Z, b.Z)));
        }
        std::unique_ptr<CColladaDatabase> db = open(desc);
        RefPtr<CColladaSkinnedMesh> mesh = build(*db, makeMaterial(false).get());
        ASSERT_TRUE(mesh);
        // The node stands at x = 50, but the expected box has no such shift: the joints alone
        // decide where the box lies.
        RefPtr<CColladaSkinnedMeshSceneNode> node(
            new CColladaSkinnedMeshSceneNode(mesh.get(), nullptr, -1, vector3d(50, 0, 0), quaternion(), vector3d(1, 1, 1)));
        const box3d box = node->getTransformedBoundingBox();
        EXPECT_NEAR(box.MinEdge.X, expected.MinEdge.X, 1e-3f);
        EXPECT_NEAR(box.MinEdge.Y, expected.MinEdge.Y, 1e-3f);
        EXPECT_NEAR(box.MinEdge.Z, expected.MinEdge.Z, 1e-3f);
        EXPECT_NEAR(box.MaxEdge.X, expected.MaxEdge.X, 1e-3f);
        EXPECT_NEAR(box.MaxEdge.Y, expected.MaxEdge.Y, 1e-3f);
        EXPECT_NEAR(box.MaxEdge.Z, expected.MaxEdge.Z, 1e-3f);
        // Kept until an animation step.
        joints[0]->setAbsoluteTransformation(matrix4::translation(vector3d(1000, 0, 0)));
        EXPECT_EQ(mesh->getBoundingBox(), box);
        mesh->onAnimate(16);
        // 999 holds for both kinds of box. Joint 0 now lies at x = 1000, and its bone box, where
        // there is one, reaches from -1 to 0 in x and so from 999 to 1000 once moved.
        EXPECT_GE(mesh->getBoundingBox().MaxEdge.X, 999.0f);
    }
}

TEST_F(Skinned, AMissingJointCountsAsTheIdentityAndIsLoggedOnce) {
    randomBones(2);
    std::vector<std::string> names = jointNames(bones);
    // The skin still asks for "Joint3", but no node of the skeleton bears that name any more.
    names[3] = "elsewhere";
    makeSkeleton(names);
    // Must follow makeSkeleton(), which stored a random matrix for the renamed node. Bone 3's
    // inverse bind matrix still applies, so its vertices are not simply left in place.
    jointMatrices[3] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // what the reference uses for it
    std::unique_ptr<CColladaDatabase> db = open(skinDesc(2));
    RefPtr<CColladaSkinnedMesh> mesh = build(*db, makeMaterial(false).get());
    // A second mesh of the same skin shows that the message comes once for both, not once per
    // mesh.
    RefPtr<CColladaSkinnedMesh> second = build(*db, makeMaterial(false).get());
    ASSERT_TRUE(mesh && second);
    mesh->onPrepareBufferForRendering(0, driver.get(), 0);
    second->onPrepareBufferForRendering(0, driver.get(), 0);
    expectNear(output(*mesh, EVA_POSITION), reference(positions, true, 2));
    EXPECT_EQ(mesh->getBoneTable().Bones[3], nullptr);
    int lines = 0;
    for (const auto& line : log->lines()) lines += line.text.find("Joint3") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

// Each case makes the bone data unusable in one way. The mesh must still be created and drawn from
// its source, with the refusal logged once although it is prepared twice.
TEST_F(Skinned, SkinsWhoseBoneDataCannotBeUsedAreRefusedAtBind) {
    struct Case {
        const char* what;
        uint32_t influences;
        uint8_t badIndex; // 0: none
        uint32_t vertexCount;
    } cases[] = {
        {"a bone index at the bone count", 2, 5, kVertices},
        {"a bone index past it", 4, 200, kVertices},
        {"five influences", 5, 0, kVertices},
        {"no influences", 0, 0, kVertices},
        {"bone data of fewer vertices than the mesh", 2, 0, kVertices - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lines are counted per case below, so the refusal logged by the previous case has to go
        // first.
        log->clear();
        randomBones(std::max(1u, std::min(c.influences, 4u)));
        // Vertex 37 / 2 = 18 lies in the middle, so a check of the first or last vertex alone
        // would miss it. The valid indices are 0 to 4; 5 is the first one past them.
        if (c.badIndex) vertexBones[kVertices / 2].Index[0] = c.badIndex;
        skeleton->removeAll();
        makeSkeleton(jointNames(bones));
        SSkinDataDesc desc = skinDesc(c.influences);
        if (c.influences > 4) desc.BoneData.resize(kVertices * (4 + 4 * c.influences));
        desc.VertexCount = c.vertexCount;
        // The block's size follows the stated vertex count. For 36 vertices of two influences it
        // is 36 * 12 = 432 bytes, complete in itself but one vertex short of the mesh.
        desc.BoneData.resize(c.vertexCount * (4 + 4 * c.influences));
        std::unique_ptr<CColladaDatabase> db = open(desc);
        RefPtr<CColladaSkinnedMesh> mesh = build(*db, makeMaterial(false).get());
        ASSERT_TRUE(mesh);
        // Drawn as it is, in the bind pose, without skin streams.
        EXPECT_EQ(mesh->onPrepareBufferForRendering(0, driver.get(), 0), 16u);
        EXPECT_EQ(mesh->onPrepareBufferForRendering(1, driver.get(), 0), 16u);
        EXPECT_EQ(output(*mesh, EVA_POSITION), positions);
        EXPECT_FALSE(mesh->getMeshBuffer(0)->VertexStreams->AttributeMask & (1u << EVA_SKIN_INDICES));
        int refused = 0;
        for (const auto& line : log->lines()) refused += line.text.find("it is not skinned") != std::string::npos;
        EXPECT_EQ(refused, 1);
    }
}

TEST_F(Skinned, AnOnDemandSkinClonesItsBoneDataOnceWhenItIsHeldElsewhere) {
    randomBones(2);
    makeSkeleton(jointNames(bones));
    std::unique_ptr<CColladaDatabase> db = open(skinDesc(2), true);
    RefPtr<CColladaSkinnedMesh> first = build(*db, makeMaterial(false).get());
    RefPtr<CColladaSkinnedMesh> second = build(*db, makeMaterial(false).get());
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->getSkinData(), second->getSkinData());
    // This reference is the other holder the test is about: it keeps the buffer in use when a mesh
    // lets go of the skin data.
    RefPtr<IBuffer> shared = first->getSkinData()->VertexBuffer;
    ASSERT_TRUE(shared);
    // Until the clone, the buffer only points at bytes that belong to something else.
    EXPECT_FALSE(shared->Flags & EBF_OWNS_DATA);
    const auto count = [&] {
        int n = 0;
        for (const auto& line : log->lines())
            n += line.text == "Dyanmic Data is used somewhere else, clone the data" && line.level == 1;
        return n;
    };
    // Releasing the first mesh sets off the clone, as the buffer is still held here and by the
    // second mesh's skin data. Afterwards the buffer owns its bytes, so the second mesh can go on
    // skinning from them.
    first = nullptr;
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(shared->Flags & EBF_OWNS_DATA);
    second->onPrepareBufferForRendering(0, driver.get(), 0);
    expectNear(output(*second, EVA_POSITION), reference(positions, true, 2));
    second = nullptr;
    // The buffer already owns its data by now, so the second release clones nothing and the count
    // stays at one.
    EXPECT_EQ(count(), 1);
}

// A missing source does not stop the mesh from being created: it stays a skinned mesh with no
// buffers, and binding it must cope with that. The message names the source without its leading
// "#".
TEST_F(Skinned, ASkinWithoutSourceHasNoBuffers) {
    randomBones(1);
    std::unique_ptr<CColladaDatabase> db = open(skinDesc(1, "#nowhere"));
    RefPtr<IColladaMesh> mesh = db->createControllerMesh(driver.get(), "skin", nullptr);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->getMeshType(), 2u);
    EXPECT_EQ(mesh->getMeshBufferCount(), 0u);
    mesh->bindToDriver(driver.get(), 0);
    bool logged = false;
    for (const auto& line : log->lines()) logged |= line.text.find("\"nowhere\" not found") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(Skinned, TheDatabaseBuildsASkinnedNodeWhoseRootAttachesTheSkeleton) {
    randomBones(2);
    // Described outside the writer's callback, as it draws random matrices and replaces the
    // fixture's copies.
    const SSkinDataDesc skin = skinDesc(2);
    SMeshDataDesc shape = shapeOf(positions, normals, true);
    const std::string path = save("scene.bdae", writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
        b.addGeometry(SGeometryDesc{"body", 0, b.writeMeshData(kResident, shape)});
        b.addController(SControllerDesc{0, "skin", b.writeSkinData(kResident, skin)});
        SNodeDesc character;
        character.Id = "character";
        character.Instances.push_back(SInstanceDesc{2, meshInstance(w, b, "#skin", {}, 0)});
        for (uint32_t i = 0; i < bones; ++i) {
            SNodeDesc joint;
            joint.Id = joint.ScopeId = "Joint" + std::to_string(i);
            // Joint i stands at x = i, which makes the expected box easy to state: five joints
            // span 0 to 4 in x and have no extent in y and z.
            joint.Position = {float(i), 0, 0};
            character.Children.push_back(joint);
        }
        b.addVisualScene("scene", "scene", {character});
        b.addSceneInstance(6, "#scene");
    }));
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    RefPtr<CRootSceneNode> root = db.constructScene(driver.get(), 0);
    ASSERT_TRUE(root);
    ISceneNode* found = nullptr;
    // The walk goes on after a match, so with several skinned nodes the last one would be kept;
    // this scene has one instance.
    walkSceneNodes(root.get(), [&](ISceneNode* n) {
        if (n->getType() == CColladaSkinnedMeshSceneNode::kType) found = n;
        return ESceneWalk::Descend;
    });
    ASSERT_NE(found, nullptr);
    auto* mesh = dynamic_cast<CColladaSkinnedMesh*>(static_cast<CColladaSkinnedMeshSceneNode*>(found)->getColladaMesh());
    ASSERT_NE(mesh, nullptr);
    // The box is built from the joints' absolute matrices, so these must be brought up to date
    // before it is asked for.
    root->updateAbsoluteTransformation(1);
    const box3d box = mesh->getBoundingBox();
    // No skeleton is set by the test itself, so a right box shows that building the scene attached
    // the joints. The skin has no bone boxes, and the joint positions are small whole numbers, so
    // exact comparison works.
    EXPECT_EQ(box.MinEdge, vector3d(0, 0, 0));
    EXPECT_EQ(box.MaxEdge, vector3d(float(bones - 1), 0, 0));
}
