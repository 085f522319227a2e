// Modular skinned meshes from a writer-made modular record: merging of software-skinned parts
// with equivalent materials (offset indices, static attributes copied, the skinning written into
// the merged buffer), shader parts drawn from their own buffers, part selection and its faults,
// the category attributes, the fixed-size allocation failure and the warm-up.
#include "ColladaMeshTestKit.h"

#include "quarra/collada/CColladaModularSkinnedMesh.h"
#include "quarra/io/CAttributes.h"
#include "quarra/scene/CDefaultCuller.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/video/CNullDriver.h"

#include <gtest/gtest.h>

using namespace meshtest;

namespace {

class Joint : public CEmptySceneNode {
public:
    explicit Joint(const char* scope) : CEmptySceneNode(-1), Scope(scope) {}
    const char* getScopeID() const override { return Scope.c_str(); }
    std::string Scope;
};

// A shader reading the attributes of the mask; with a palette it can run the skins (two bones).
struct PartShader : mrtest::TestShader {
    PartShader(uint32_t attributes, uint16_t palette)
        : TestShader(2, "part",
                     palette ? std::vector<SShaderParameterDef>{SShaderParameterDef("Bones", ESPT_BONE_MATRICES,
                                                                                    ESPVT_FLOAT4X4, palette, 0, 255)}
                             : std::vector<SShaderParameterDef>{},
                     {}) {
        VertexAttributeMask = attributes;
    }
};

constexpr uint32_t kColoured = (1u << EVA_POSITION) | (1u << EVA_COLOR0);
constexpr uint32_t kSkinned = kColoured | (1u << EVA_SKIN_WEIGHTS) | (1u << EVA_SKIN_INDICES);

// Counts the draws and the materials they were made with.
class CountingDriver : public CNullDriver {
public:
    CountingDriver() : CNullDriver(nullptr) {}
    uint32_t drawImpl(CVertexStreams* streams, const SPrimitiveDescription& p, void* reserved) override {
        Draws.push_back({getCurrentMaterial(), p.IndexCount, streams ? streams->VertexCount : 0});
        return CNullDriver::drawImpl(streams, p, reserved);
    }
    struct SDraw {
        const CMaterial* Material;
        uint32_t Indices, Vertices;
    };
    std::vector<SDraw> Draws;
};

// Materials by the name of the file's material record.
class MaterialFactory : public CColladaFactory {
public:
    RefPtr<CMaterial> createMaterial(CColladaDatabase&, IVideoDriver*, const SColladaMaterial* material,
                                     CRootSceneNode*) override {
        const auto it = material && material->Name ? Materials.find(material->Name) : Materials.end();
        return it != Materials.end() ? it->second : nullptr;
    }
    std::map<std::string, RefPtr<CMaterial>> Materials;
};

RefPtr<CMaterial> materialOf(IShader* shader, const char* name) {
    mrtest::RendererBuilder rb;
    rb.beginTechnique("t");
    rb.addPass(shader, std::vector<uint16_t>(shader->getParameterCount(0) + shader->getParameterCount(1),
                                             kUnboundParameterEntry));
    return CMaterial::allocate(rb.build(nullptr, name).get(), name);
}

struct Modular : testing::Test, CacheFixture {
    kztest::ScopedLogger log;
    RefPtr<PartShader> software{new PartShader(kColoured, 0)};
    RefPtr<PartShader> textured{new PartShader(kColoured | (1u << EVA_TEXCOORD0), 0)};
    RefPtr<PartShader> shader{new PartShader(kSkinned, 4)};
    MaterialFactory factory;
    RefPtr<CountingDriver> driver{new CountingDriver()};
    RefPtr<CEmptySceneNode> skeleton{new CEmptySceneNode(-1)};
    RefPtr<Joint> joint{new Joint("Bone")};
    SResView modularRecord;
    std::unique_ptr<CColladaDatabase> db;
    int Opened = 0;

    Modular() {
        factory.Materials = {{"soft", materialOf(software.get(), "soft")},
                             {"soft2", materialOf(textured.get(), "soft2")},
                             {"shader", materialOf(shader.get(), "shader")}};
        skeleton->addChild(joint.get());
        joint->setAbsoluteTransformation(matrix4::translation(vector3d(10, 20, 30)));
    }

    // Parts (each a quad or a triangle skinned to one bone with weight 1) in two categories:
    // "body" of "#torso" and "#robe", "legs" of "#legs"; c further slots.
    // Material indexes: 0 "soft", 1 "soft2", 2 "shader".
    void open(uint32_t furtherSlots, const std::string& bodyDefault = "#torso", uint32_t bodyMaterial = 0,
              uint32_t legsMaterial = 0) {
        auto skinOf = [](const std::string& source, uint32_t vertices) {
            SSkinDataDesc s;
            s.Source = source;
            s.Joints = {"bone"};
            s.InverseBind = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
            s.Influences = 1;
            s.VertexCount = vertices;
            for (uint32_t v = 0; v < vertices; ++v) {
                const float w = 1.0f;
                const uint8_t* b = reinterpret_cast<const uint8_t*>(&w);
                s.BoneData.insert(s.BoneData.end(), {0, 0, 0, 0, b[0], b[1], b[2], b[3]});
            }
            return s;
        };
        // A name of its own each time: the scene file cache keeps files by name.
        const std::string path = save("modular" + std::to_string(++Opened) + ".bdae", writeFile([&](CSceneFileWriter& w, CColladaFileBuilder& b) {
            b.addGeometry(SGeometryDesc{"torsoMesh", 0, b.writeMeshData(kResident, quad(1.0f, {0, 0, 0, 10, 20, 30, 255}))});
            b.addGeometry(SGeometryDesc{"legsMesh", 0,
                                        b.writeMeshData(kResident, meshOf({{0, 0, 0, 1, 2, 3, 4}, {1, 0, 0, 5, 6, 7, 8},
                                                                           {0, 1, 0, 9, 9, 9, 9}},
                                                                          {{0, 1, 2}}))});
            b.addController(SControllerDesc{0, "torso", b.writeSkinData(kResident, skinOf("#torsoMesh", 4))});
            b.addController(SControllerDesc{0, "robe", b.writeSkinData(kResident, skinOf("#torsoMesh", 4))});
            b.addController(SControllerDesc{0, "legs", b.writeSkinData(kResident, skinOf("#legsMesh", 3))});
            for (const char* name : {"soft", "soft2", "shader"}) {
                SMaterialDesc md;
                md.Name = name;
                b.addMaterial(md);
            }
            const std::vector<SBinding> body = {{"", "", bodyMaterial}, {"", "", bodyMaterial}}, legs = {{"", "", legsMaterial}};
            SModularDesc m;
            m.Categories = {{"body", bodyDefault, {meshInstance(w, b, "#torso", body, 0), meshInstance(w, b, "#robe", body, 0)}},
                            {"legs", "#legs", {meshInstance(w, b, "#legs", legs, 0)}}};
            m.FurtherSlots = furtherSlots;
            SNodeDesc character;
            character.Id = "character";
            character.Instances.push_back(SInstanceDesc{13, b.modularInstance(b.writeModular(m), "#character", 3)});
            b.addVisualScene("scene", "scene", {character});
            b.addSceneInstance(6, "#scene");
        }));
        db = std::make_unique<CColladaDatabase>(path.c_str(), &factory);
        ASSERT_TRUE(db->isLoaded());
        instance = db->getRoot()->VisualScenes[0].Nodes[0].Instances[0].Record;
        modularRecord = db->target(instance.at(8));
    }

    RefPtr<CColladaModularSkinnedMesh> build(int32_t allocationFlag = -1, int32_t defer = 1) {
        RefPtr<CColladaModularSkinnedMesh> mesh(
            new CColladaModularSkinnedMesh(*db, modularRecord, nullptr, allocationFlag, defer, driver.get()));
        for (uint32_t s = 0; s < mesh->getSlotCount(); ++s)
            if (IColladaMesh* part = mesh->getPartMesh(int32_t(s))) part->setSkeletonRoot(skeleton.get());
        return mesh;
    }

    SResView instance;
};

} // namespace

TEST_F(Modular, EquivalentSoftwarePartsShareOneMergedRecord) {
    open(1);
    RefPtr<CColladaModularSkinnedMesh> mesh = build();
    EXPECT_EQ(mesh->getMeshType(), 3u);
    // n + c slots; the further slot took the default of a selectable category's part.
    ASSERT_EQ(mesh->getSlotCount(), 3u);
    EXPECT_EQ(mesh->getCurrentPart(0), 0);
    EXPECT_EQ(mesh->getCurrentPart(1), 0);
    ASSERT_EQ(mesh->getMeshBufferCount(), 1u);
    const CColladaModularSkinnedMesh::SOutputRecord& r = mesh->getRecord(0);
    EXPECT_TRUE(r.IsMerged);
    // The torso's two groups and the legs' group.
    ASSERT_EQ(r.Pairs.size(), 3u);
    EXPECT_TRUE(mesh->usesSoftwareSkinning());
    const RefPtr<CMeshBuffer> merged = mesh->getMeshBuffer(0);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->PrimitiveStream.IndexCount, 9u);
    EXPECT_EQ(merged->PrimitiveStream.EndVertex, 4u + 4u + 3u);
    const auto* indices = static_cast<const uint16_t*>(merged->PrimitiveStream.IndexBuffer->Data);
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 9), (std::vector<uint16_t>{0, 1, 2, 4, 6, 7, 8, 9, 10}));
    // The static attribute (colour) copied once, part after part.
    const SVertexStream* colour = merged->VertexStreams->findStream(EVA_COLOR0);
    ASSERT_NE(colour, merged->VertexStreams->getStreamsEnd());
    const auto* colours = static_cast<const uint8_t*>(colour->Buffer->Data) + colour->Offset;
    EXPECT_EQ(colours[0], 10);
    EXPECT_EQ(colours[8 * colour->Stride], 1);
    EXPECT_EQ(colours[10 * colour->Stride + 3], 9);

    // The parts' skinning lands in the merged positions, one part after the other.
    mesh->skinOutputRecord(0, 1, driver.get(), false);
    const SVertexStream* position = merged->VertexStreams->findStream(EVA_POSITION);
    ASSERT_TRUE(position->Buffer);
    auto at = [&](uint32_t v) {
        float p[3];
        std::memcpy(p, static_cast<const uint8_t*>(position->Buffer->Data) + position->Offset + v * position->Stride, 12);
        return vector3d(p[0], p[1], p[2]);
    };
    EXPECT_EQ(at(0), vector3d(9, 19, 30));   // torso (-1, -1) moved by the bone
    EXPECT_EQ(at(4 + 2), vector3d(11, 21, 30));
    EXPECT_EQ(at(9), vector3d(11, 20, 30));  // legs (1, 0)
    // The part keeps its own streams afterwards.
    const RefPtr<CMeshBuffer> own = mesh->getPartMesh(1)->getMeshBuffer(0);
    EXPECT_NE(own->VertexStreams->findStream(EVA_POSITION)->Buffer, position->Buffer);

    // The driver's storage for a draw: the registration answers ready and the mesh is prepared.
    EXPECT_EQ(mesh->onPrepareBufferForRendering(1, driver.get(), 0) & EBPV_READY, EBPV_READY);
    EXPECT_EQ(at(9), vector3d(11, 20, 30));
    mesh->onBufferRendered(driver.get(), 0);
    EXPECT_FALSE(mesh->isBufferPrepared(0));
}

TEST_F(Modular, AShaderSkinnedPartKeepsItsOwnRecords) {
    open(0, "#torso", 2, 0);
    RefPtr<CColladaModularSkinnedMesh> mesh = build();
    ASSERT_EQ(mesh->getMeshBufferCount(), 3u);
    // The torso's two groups, each its own record drawing the part's buffer; then the legs merged.
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(mesh->getRecord(i).IsMerged);
        EXPECT_EQ(mesh->getMeshBuffer(i), mesh->getPartMesh(0)->getMeshBuffer(i));
        EXPECT_EQ(mesh->onPrepareBufferForRendering(0, driver.get(), i), 16u);
    }
    EXPECT_TRUE(mesh->getRecord(2).IsMerged);
    EXPECT_EQ(mesh->getRecord(2).Pairs.size(), 1u);
}

TEST_F(Modular, PartSelection) {
    open(0, "#nothing");
    RefPtr<CColladaModularSkinnedMesh> mesh = build();
    // A default that names no part leaves the slot empty.
    EXPECT_EQ(mesh->getCurrentPart(0), -1);
    EXPECT_EQ(mesh->getCategoryCount(), 2);
    EXPECT_STREQ(mesh->getCategoryName(1), "legs");
    EXPECT_EQ(mesh->getCategoryName(2), nullptr);
    EXPECT_EQ(mesh->findCategory("legs"), 1);
    EXPECT_EQ(mesh->findCategory("Legs"), -1);
    EXPECT_EQ(mesh->getPartCount(0), 2);
    EXPECT_STREQ(mesh->getPartName(0, 1), "#robe");
    EXPECT_EQ(mesh->getPartName(0, 2), nullptr);
    EXPECT_EQ(mesh->getPartName(-1, 0), nullptr);
    EXPECT_EQ(mesh->findPart("#legs"), 0);
    EXPECT_EQ(mesh->findPart("#robe"), 1);
    EXPECT_EQ(mesh->findPart("#none"), -1);

    mesh->setPart(0, 1, true);
    EXPECT_EQ(mesh->getCurrentPart(0), 1);
    IColladaMesh* robe = mesh->getPartMesh(0);
    // The current index does nothing, even with a rebuild.
    mesh->setPart(0, 1, true);
    EXPECT_EQ(mesh->getPartMesh(0), robe);
    // An index the category lacks (legs has one part) is ignored, with a log line.
    log->clear();
    mesh->setPart(1, mesh->findPart("#robe"), true);
    EXPECT_EQ(mesh->getCurrentPart(1), 0);
    EXPECT_EQ(log->lines().size(), 1u);
    mesh->setPart(0, -1, true);
    EXPECT_EQ(mesh->getPartMesh(0), nullptr);
}

TEST_F(Modular, FurtherSlotCountsPastTheLimitAreRefused) {
    // The count sizes the slots and has no data of its own in the file to be checked against.
    const struct {
        uint32_t further;
        uint32_t slots;
    } cases[] = {
        {SColladaModularData::kMaxFurtherSlots, 2 + SColladaModularData::kMaxFurtherSlots},
        {SColladaModularData::kMaxFurtherSlots + 1, 0},
        {0x7FFFFFFFu, 0},
        {0xFFFFFFFFu, 0},
    };
    for (const auto& c : cases) {
        open(c.further);
        log->clear();
        RefPtr<CColladaModularSkinnedMesh> mesh = build();
        EXPECT_EQ(mesh->getSlotCount(), c.slots) << c.further;
        EXPECT_EQ(log->contains("further slots", ELL_ERROR), c.slots == 0) << c.further;
        if (c.slots) {
            EXPECT_EQ(mesh->getCurrentPart(0), 0) << c.further;
        }
    }
}

TEST_F(Modular, TheNodeListsEachCategoryAsAnEnumerationEndingNotUsed) {
    open(0);
    RefPtr<CColladaModularSkinnedMesh> mesh = build();
    RefPtr<CColladaModularSkinnedMeshSceneNode> node(new CColladaModularSkinnedMeshSceneNode(
        mesh.get(), nullptr, -1, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)));
    EXPECT_EQ(node->getType(), CColladaModularSkinnedMeshSceneNode::kType);
    mesh->setPart(1, -1, true);
    RefPtr<CAttributes> attributes(new CAttributes());
    node->serializeAttributes(attributes.get(), nullptr);
    EngineStringArray body, legs;
    attributes->getEnumLiterals("body", body);
    attributes->getEnumLiterals("legs", legs);
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(body[0], "#torso");
    EXPECT_EQ(body[1], "#robe");
    EXPECT_EQ(body[2], "not used (-1)");
    EXPECT_STREQ(attributes->getEnumLiteral("body"), "#torso");
    EXPECT_STREQ(attributes->getEnumLiteral("legs"), "not used (-1)");

    attributes->setEnum("body", "#robe", nullptr);
    attributes->setEnum("legs", "#legs", nullptr);
    node->deserializeAttributes(attributes.get(), nullptr);
    EXPECT_EQ(node->getCurrentPart(0), 1);
    EXPECT_EQ(node->getCurrentPart(1), 0);
}

TEST_F(Modular, AFixedSizeBufferTooSmallIsReportedAndLaterRecordsStayUnbuilt) {
    // Two merged records: the torso's and the legs' materials cannot share a batch.
    open(0, "#torso", 0, 1);
    RefPtr<CColladaModularSkinnedMesh> mesh = build();
    ASSERT_EQ(mesh->getMeshBufferCount(), 2u);
    // Grown to the present parts; fixed from now on: the same parts fit again.
    mesh->setAllocationMode(CColladaModularSkinnedMesh::EA_FIXED);
    log->clear();
    EXPECT_EQ(mesh->updateBuffers(1), 0u);
    mesh->setPart(0, 1, true); // the robe has the torso's size
    EXPECT_TRUE(log->lines().empty());
    // Without a body the legs' record comes first and takes the body's smaller buffers.
    mesh->setPart(0, -1, false);
    EXPECT_EQ(mesh->updateBuffers(1), CColladaModularSkinnedMesh::kAllocationFailed);
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].text, "failed to allocate buffer of size 36 (max set to 32)");
    EXPECT_EQ(log->lines()[0].hint, "updateBuffer");
    EXPECT_EQ(log->lines()[0].level, 3);
    ASSERT_EQ(mesh->getMeshBufferCount(), 1u);
    EXPECT_FALSE(mesh->getRecord(0).Merged && mesh->getRecord(0).Merged->VertexStreams);
}

TEST_F(Modular, TheWarmUpDrawsEachCategoryMaterialOnceAtItsLargestSize) {
    open(0, "#torso", 0, 1);
    RefPtr<CColladaModularSkinnedMesh> mesh = build();
    RefPtr<CColladaModularSkinnedMeshSceneNode> node(new CColladaModularSkinnedMeshSceneNode(
        mesh.get(), nullptr, -1, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)));
    RefPtr<ICuller> culler(new CDefaultCuller());
    RefPtr<CSceneManager> manager(new CSceneManager(driver.get(), nullptr, culler.get(), nullptr, nullptr, nullptr));
    manager->getRootSceneNode()->addChild(node.get());
    node->warmUp();
    // Body: one material over the torso's and the robe's groups (4 vertices, 3 indices at most);
    // legs: 3 and 3.
    ASSERT_EQ(driver->Draws.size(), 2u);
    EXPECT_EQ(driver->Draws[0].Material, factory.Materials["soft"].get());
    EXPECT_EQ(driver->Draws[0].Vertices, 4u);
    EXPECT_EQ(driver->Draws[0].Indices, 3u);
    EXPECT_EQ(driver->Draws[1].Material, factory.Materials["soft2"].get());
    EXPECT_EQ(driver->Draws[1].Vertices, 3u);
    EXPECT_TRUE(mesh->getState() & CColladaModularSkinnedMesh::ESB_PREBUILT_CHOSEN);
    mesh->onPrepareBufferForRendering(0, driver.get(), 0);
    EXPECT_FALSE(mesh->getState() & CColladaModularSkinnedMesh::ESB_PREBUILT_CHOSEN);
    manager->clear();
}
