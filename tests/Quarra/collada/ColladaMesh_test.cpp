// Static scene-file meshes and their node: buffers over writer-made mesh data (resident and on
// demand), share mode, clones, refused groups, the on-demand block's life and the copies of
// buffers still used when it goes; the node's registration answers, passes, prepared bits,
// finish calls, exact box, UID and batch records.
#include "ColladaMeshTestKit.h"

#include "quarra/collada/CColladaMeshSceneNode.h"
#include "quarra/collada/CColladaResFile.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/video/SBatchRecord.h"


#include <gtest/gtest.h>

#include <cstdio>

using namespace meshtest;

namespace {

// Members die in reverse order, so the driver goes before the log, and whatever a test declares
// locally (factory, database, meshes) is gone before either. Messages logged while those locals
// are torn down still have a log to land in.
struct ColladaMesh : testing::Test, CacheFixture {
    kztest::ScopedLogger log;
    RefPtr<CNullDriver> driver{new CNullDriver(nullptr)};

    // Counts the log lines whose whole text equals the argument; a partial match does not count.
    // This lets a test tell one copy message from two, which a plain contains check cannot. The
    // count covers everything logged since the last clear().
    size_t lines(const std::string& text) {
        size_t n = 0;
        for (const auto& l : log.get().lines()) n += l.text == text;
        return n;
    }
};

// A factory whose meshes share their mesh buffers or not.
class ShareFactory : public CColladaFactory {
public:
    explicit ShareFactory(int32_t share) : Share(share) {}
    // Gives the same answer for every geometry: 1 makes meshes of one geometry hand out the same
    // CMeshBuffer objects, 0 gives each mesh its own.
    int32_t getMeshOption(CColladaDatabase&, const SColladaGeometry*) override { return Share; }
    int32_t Share;
};

} // namespace

TEST_F(ColladaMesh, BuffersOverTheGeometrysGroupsSharedOrNot) {
    const std::string path = save("quad.bdae", geometryFile({{"quad", quad()}, {"empty", meshOf({}, {})}}));
    for (int32_t share : {1, 0}) {
        SCOPED_TRACE(share);
        // The database is given only the factory's address, so the factory is declared first and
        // destroyed after it.
        ShareFactory factory(share);
        CColladaDatabase db(path.c_str(), &factory);
        RefPtr<IColladaMesh> a = db.createMesh(driver.get(), "quad"), b = db.createMesh(driver.get(), "quad");
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->getMeshType(), 0u);
        EXPECT_STREQ(a->getId(), "quad");
        ASSERT_EQ(a->getMeshBufferCount(), 2u);
        EXPECT_EQ(a->getBoundingBox(), box3d(vector3d(-1, -1, 0), vector3d(1, 1, 0)));
        for (uint32_t i = 0; i < 2; ++i) {
            RefPtr<CMeshBuffer> x = a->getMeshBuffer(i), y = b->getMeshBuffer(i);
            ASSERT_TRUE(x && y);
            EXPECT_EQ(x == y, share == 1);
            // The GPU buffers are the record's either way.
            EXPECT_EQ(x->PrimitiveStream.IndexBuffer, y->PrimitiveStream.IndexBuffer);
            EXPECT_EQ(x->VertexStreams->getStreams()->Buffer, y->VertexStreams->getStreams()->Buffer);
            EXPECT_EQ(x->VertexStreams->getStreams()->Buffer, a->getMeshData()->VertexBuffer);
            EXPECT_EQ(x->PrimitiveStream.IndexCount, 3u);
        }
        // Out of range: nothing.
        EXPECT_FALSE(a->getMeshBuffer(2));
        EXPECT_FALSE(a->getMaterial(2));
        // No expectation follows: the check is that the call returns at all, since index 2 is one
        // past the last of the two buffers.
        a->setMaterial(2, makeMaterial(false).get(), nullptr);

        RefPtr<IColladaMesh> empty = db.createMesh(driver.get(), "empty");
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->getMeshBufferCount(), 0u);
    }
}

TEST_F(ColladaMesh, ACloneSharesBuffersAndMaterialsButSetsItsOwn) {
    const std::string path = save("quad.bdae", geometryFile({{"quad", quad()}}));
    CColladaDatabase db(path.c_str());
    RefPtr<IColladaMesh> mesh = db.createMesh(driver.get(), "quad");
    RefPtr<CMaterial> red = makeMaterial(false), blue = makeMaterial(true);
    mesh->setMaterial(0, red.get(), nullptr);
    RefPtr<IMesh> copy = mesh->clone();
    ASSERT_TRUE(copy);
    // clone() is typed as IMesh, so getId() needs a downcast. static_cast checks nothing at run
    // time and holds only while the clone of such a mesh is itself an IColladaMesh.
    EXPECT_STREQ(static_cast<IColladaMesh*>(copy.get())->getId(), "");
    EXPECT_EQ(copy->getBoundingBox(), mesh->getBoundingBox());
    EXPECT_EQ(copy->getMeshBuffer(0), mesh->getMeshBuffer(0));
    EXPECT_EQ(copy->getMaterial(0), red);
    // The buffer is shared but the material slots are not: from here slot 0 is blue in the copy
    // and must still be red in the original.
    copy->setMaterial(0, blue.get(), nullptr);
    EXPECT_EQ(copy->getMaterial(0), blue);
    EXPECT_EQ(mesh->getMaterial(0), red);
}

TEST_F(ColladaMesh, GroupsOutsideTheirDataAreRefusedBeforeAnyBufferIsMade) {
    SMeshDataDesc bad = quad();
    // Group 0 names vertex 7 of four; group 1 a last vertex past the mesh; group 2 is sound.
    bad.Groups[0].Indices = indices16({0, 1, 7});
    bad.Groups[1].LastVertex = 9;
    // Copied from a fresh quad(), because group 0 of this description has just been given a bad
    // index.
    bad.Groups.push_back(quad().Groups[0]);
    // Stored counts that the data cannot hold: the record does not read.
    SMeshDataDesc shortIndices = quad();
    // Only the stored count changes; the group still carries its three indices, so the count asks
    // for far more data than was written.
    shortIndices.Groups[0].IndexCount = 300;
    const std::string path = save("bad.bdae", geometryFile({{"bad", bad}, {"short", shortIndices}}));
    CColladaDatabase db(path.c_str());
    RefPtr<IColladaMesh> mesh = db.createMesh(driver.get(), "bad");
    ASSERT_TRUE(mesh);
    // The count follows the groups, not the buffers that could be made. A refused group leaves a
    // null at its own index, so the sound group is still found at 2 and not moved down to 0.
    ASSERT_EQ(mesh->getMeshBufferCount(), 3u);
    EXPECT_FALSE(mesh->getMeshBuffer(0));
    EXPECT_FALSE(mesh->getMeshBuffer(1));
    EXPECT_TRUE(mesh->getMeshBuffer(2));
    EXPECT_TRUE(log->contains("index 7 is past the group's 4 vertices"));
    EXPECT_TRUE(log->contains("last vertex 9 lies past the mesh's 4 vertices"));

    RefPtr<IColladaMesh> shortMesh = db.createMesh(driver.get(), "short");
    ASSERT_TRUE(shortMesh);
    EXPECT_FALSE(shortMesh->getMeshBuffer(0));
    // The refusal shows in the shared mesh data as well: no index buffer was left behind for a
    // group whose record does not read.
    EXPECT_FALSE(shortMesh->getMeshData()->Groups[0].IndexBuffer);
}

TEST_F(ColladaMesh, OnDemandGeometryIsReadOnceAndFreedWithItsLastMesh) {
    const std::string path = save("lazy.bdae", geometryFile({{"quad", quad()}}, true));
    CColladaDatabase db(path.c_str());
    const SColladaGeometry* geometry = db.getGeometryRecord("quad");
    ASSERT_TRUE(geometry && geometry->OnDemand);
    SResOnDemand* record = geometry->OnDemand;
    // Opening the database reads no geometry data; the block appears with the first createMesh
    // below.
    EXPECT_FALSE(record->getData());

    RefPtr<IColladaMesh> a = db.createMesh(driver.get(), "quad");
    ASSERT_TRUE(a);
    const uint8_t* block = record->getData();
    ASSERT_TRUE(block);
    EXPECT_EQ(a->getMeshBufferCount(), 2u);
    EXPECT_EQ(a->getBoundingBox(), box3d(vector3d(-1, -1, 0), vector3d(1, 1, 0)));
    // The second mesh finds the block loaded: with the file gone it could not read it again.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    RefPtr<IColladaMesh> b = db.createMesh(driver.get(), "quad");
    ASSERT_TRUE(b);
    EXPECT_EQ(record->getData(), block);
    // Users are counted per mesh, not per buffer: two meshes of two groups each give 2, and the
    // count must be back at 0 before the block may go.
    EXPECT_EQ(record->getUserCount(), 2);
    EXPECT_EQ(b->getMeshBuffer(0), a->getMeshBuffer(0));

    // A third party keeps group 0's index buffer: it gets its own copy of the indices, once.
    RefPtr<IBuffer> kept = a->getMeshBuffer(0)->PrimitiveStream.IndexBuffer;
    ASSERT_TRUE(kept);
    // While the block is loaded the buffer only points into it. The flag is what tells such a
    // borrowed pointer from data the buffer must free itself, and it changes when the block goes.
    EXPECT_FALSE(kept->Flags & EBF_OWNS_DATA);
    a = nullptr;
    EXPECT_TRUE(record->getData());
    b = nullptr;
    EXPECT_FALSE(record->getData());
    EXPECT_EQ(record->getUserCount(), 0);
    // Only group 0's index buffer has an outside holder at this point, so exactly one index copy
    // is made; group 1's indices and the vertices go with the block uncopied. lines() compares
    // whole strings, so these texts must match the logged messages letter for letter.
    EXPECT_EQ(lines("Dynamic Index Data is used somewhere else, clone the data"), 1u);
    EXPECT_EQ(lines("Dyanmic Source Data is used somewhere else, clone the data"), 0u);
    EXPECT_TRUE(kept->Flags & EBF_OWNS_DATA);
    uint16_t indices[3];
    // Reads through the kept buffer after the block is gone, so the value can only come from the
    // copy. Group 0 holds 0, 1, 2, hence 2 in the last place.
    std::memcpy(indices, kept->Data, sizeof indices);
    EXPECT_EQ(indices[2], 2);
}

TEST_F(ColladaMesh, OnDemandMeshesWithBuffersOfTheirOwnCopyWhatTheOtherStillUses) {
    const std::string path = save("lazy.bdae", geometryFile({{"quad", quad()}}, true));
    // With 0 the two meshes have separate CMeshBuffer objects, yet these still point at the same
    // index and vertex buffers of the geometry record. That is why releasing one mesh touches data
    // the other still draws from.
    ShareFactory factory(0);
    CColladaDatabase db(path.c_str(), &factory);
    RefPtr<IColladaMesh> a = db.createMesh(driver.get(), "quad"), b = db.createMesh(driver.get(), "quad");
    ASSERT_TRUE(a && b);
    RefPtr<IBuffer> vertices = b->getMeshBuffer(0)->VertexStreams->getStreams()->Buffer;
    a = nullptr;
    // Both index buffers and the vertex buffer were used by b as well.
    EXPECT_EQ(lines("Dynamic Index Data is used somewhere else, clone the data"), 2u);
    EXPECT_EQ(lines("Dyanmic Source Data is used somewhere else, clone the data"), 1u);
    EXPECT_TRUE(vertices->Flags & EBF_OWNS_DATA);
    // Cleared so that the next count covers only the release of b. The buffers have owned their
    // data since a went, so there is nothing left to copy.
    log->clear();
    b = nullptr;
    EXPECT_EQ(lines("Dynamic Index Data is used somewhere else, clone the data"), 0u);
    EXPECT_FALSE(db.getGeometryRecord("quad")->OnDemand->getData());
}

TEST_F(ColladaMesh, AMissingStreamFileGivesAMeshWithoutBuffers) {
    const std::string path = save("lazy.bdae", geometryFile({{"quad", quad()}}, true));
    CColladaDatabase db(path.c_str());
    ASSERT_TRUE(db.isLoaded());
    // The order matters: the database must load first, so that the geometry record is known and
    // only its on-demand data can no longer be read.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    RefPtr<IColladaMesh> mesh = db.createMesh(driver.get(), "quad");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->getMeshBufferCount(), 0u);
    EXPECT_FALSE(mesh->getMeshData());
    EXPECT_TRUE(log->contains("geometry \"quad\": its data cannot be read"));
    // A failed read must not leave a user counted, or the record would wait for a release that no
    // mesh will make.
    EXPECT_EQ(db.getGeometryRecord("quad")->OnDemand->getUserCount(), 0);
}

TEST_F(ColladaMesh, SharedBuffersStillHeldWhenTheFileGoesKeepTheirData) {
    RefPtr<CMeshBuffer> kept;
    {
        const std::string path = save("quad.bdae", geometryFile({{"quad", quad(2.0f)}}));
        CColladaDatabase db(path.c_str());
        // The mesh is a temporary that ends with this statement, so from here on the buffer alone
        // is held, not the mesh it came from.
        kept = db.createMesh(driver.get(), "quad")->getMeshBuffer(1);
        ASSERT_TRUE(kept);
        Cache->unload(path.c_str(), true);
    }
    ASSERT_TRUE(kept->PrimitiveStream.IndexBuffer->Flags & EBF_OWNS_DATA);
    IBuffer* vertices = kept->VertexStreams->getStreams()->Buffer.get();
    ASSERT_TRUE(vertices->Flags & EBF_OWNS_DATA);
    float x;
    // A vertex takes 16 bytes, three floats and four colour bytes, with x first. Byte 32 is
    // therefore the x of vertex 2, the corner (2, 2, 0) of a quad made with half size 2.
    std::memcpy(&x, static_cast<const uint8_t*>(vertices->Data) + 16 * 2, 4);
    EXPECT_EQ(x, 2.0f);
}

// --- the node ---------------------------------------------------------------------------------

namespace {

// Turns each call into one line of text so that a test can compare both the calls and their order.
// "register 42 1 1 1" reads as record 42, a mask with all bits set, flag 1 and a material present;
// the mesh buffer, stream map and driver are not recorded.
class RecordingBatcher : public IBufferBatcher {
public:
    void enableRecord(uint32_t record, bool enable) override {
        Calls.push_back((enable ? "enable " : "disable ") + std::to_string(record));
    }
    void registerBuffer(uint32_t record, CMeshBuffer*, uint32_t mask, uint32_t flag, CMaterial* material,
                        const SVertexAttributeStreamMap*, IVideoDriver*) override {
        Calls.push_back("register " + std::to_string(record) + " " + std::to_string(mask == 0xFFFFFFFFu) + " " +
                        std::to_string(flag) + " " + std::to_string(material != nullptr));
    }
    std::vector<std::string> Calls;
};

} // namespace

TEST(ColladaMeshSceneNode, RegistersWhatTheMeshAgreesToInThePassOfItsMaterial) {
    // One answer and one material per buffer. The expected text lists "pass:id" pairs, where the
    // id is the buffer index plus one.
    struct Case {
        std::vector<uint32_t> answers;
        std::vector<bool> blended;
        bool receiver;
        const char* expected;
        int boxReads;
    } cases[] = {
        {{16, 4}, {false, true}, false, "4:1 8:2 ", 0},
        {{16, 16}, {true, true}, true, "8:1 8:2 7:1 7:2 ", 0},
        // 5 reads the box instead; any other answer registers nothing.
        {{5, 16, 8}, {false, false, false}, false, "4:2 ", 1},
        {{0, 9}, {false, false}, false, "", 0},
    };
    // Answers 16 and 4 both register: an opaque material goes to pass 4, a blended one to pass 8,
    // and a shadow receiver adds pass 7 for each. In the third case buffer 0 answers 5 and only
    // has the box read, buffer 1 gives "4:2", and buffer 2's answer 8 gives nothing.
    for (const Case& c : cases) {
        NodeScene s;
        RefPtr<ScriptedMesh> mesh(new ScriptedMesh(uint32_t(c.answers.size())));
        mesh->Answers0 = c.answers;
        for (size_t i = 0; i < c.blended.size(); ++i) mesh->Materials[i] = makeMaterial(c.blended[i]);
        RefPtr<CColladaMeshSceneNode> node(new CColladaMeshSceneNode(mesh.get(), nullptr, -1, {}, quaternion(), {1, 1, 1}));
        node->setShadowReceiver(c.receiver);
        s.root()->addChild(node.get());
        // Reset after the node is built and attached, so that box reads made during set-up do not
        // count towards the registration's own.
        mesh->BoxReads = 0;
        EXPECT_EQ(s.registrations(), c.expected);
        EXPECT_EQ(mesh->BoxReads, c.boxReads);
    }

    // No mesh, a mesh without buffers: nothing.
    NodeScene s;
    RefPtr<ScriptedMesh> none(new ScriptedMesh(0));
    RefPtr<CColladaMeshSceneNode> bare(new CColladaMeshSceneNode(nullptr, nullptr, -1, {}, quaternion(), {1, 1, 1}));
    RefPtr<CColladaMeshSceneNode> empty(new CColladaMeshSceneNode(none.get(), nullptr, -1, {}, quaternion(), {1, 1, 1}));
    s.root()->addChild(bare.get());
    s.root()->addChild(empty.get());
    EXPECT_EQ(s.registrations(), "");
    EXPECT_EQ(empty->getType(), makeSceneNodeType('d', 'a', 'e', 'm'));
    EXPECT_STREQ(empty->getUID(), "scripted");
    EXPECT_EQ(empty->getAutomaticCulling(), 2u);
}

// A buffer without a material would draw nothing: it takes no place in the lists (its draw
// would still prepare it, a skinned buffer's skinning among it), unless its preparation gave it
// one; the shadow receivers' list takes it all the same.
TEST(ColladaMeshSceneNode, ABufferWithoutAMaterialOnceItIsPreparedIsNotListed) {
    NodeScene s;
    RefPtr<ScriptedMesh> mesh(new ScriptedMesh(3));
    mesh->Answers0 = {16, 16, 4};
    mesh->Materials[2] = makeMaterial(false);
    // Buffer 1 starts without a material and receives a blended one during preparation, so it is
    // listed as "8:2". Buffer 0 never gets one and shows up only among the receivers, as "7:1".
    mesh->PreparedMaterials = {nullptr, makeMaterial(true), nullptr};
    RefPtr<CColladaMeshSceneNode> node(new CColladaMeshSceneNode(mesh.get(), nullptr, -1, {}, quaternion(), {1, 1, 1}));
    node->setShadowReceiver(true);
    s.root()->addChild(node.get());
    EXPECT_EQ(s.registrations(), "4:3 8:2 7:1 7:2 7:3 ");
    // Given a material later, the buffer is listed from the next frame on.
    mesh->Materials[0] = makeMaterial(false);
    EXPECT_EQ(s.registrations(), "4:1 4:3 8:2 7:1 7:2 7:3 ");
}

TEST(ColladaMeshSceneNode, DrawAsksOnlyUnpreparedBuffersAndFinishesAfterBit2) {
    NodeScene s;
    RefPtr<ScriptedMesh> mesh(new ScriptedMesh(3));
    mesh->Answers0 = {16, 16, 16};
    // Buffer 0 answers 4, which has bit 2 set, so it is finished after its draw. Buffer 1 was
    // prepared beforehand, so its 16 is never asked for and no finish call follows. Buffer 2
    // answers 0 and is not finished either.
    mesh->Answers1 = {4, 16, 0};
    for (auto& m : mesh->Materials) m = makeMaterial(false);
    mesh->prepare(1);
    RefPtr<CColladaMeshSceneNode> node(new CColladaMeshSceneNode(mesh.get(), nullptr, -1, {}, quaternion(), {1, 1, 1}));
    s.root()->addChild(node.get());
    // Drops what the preparation and set-up above recorded, leaving only the calls made by the
    // three render() calls.
    mesh->Calls.clear();
    for (uint32_t id : {1u, 2u, 3u}) node->render(id);
    const std::vector<std::string> expected = {"prepare 1 0", "rendered 0", "prepare 1 2"};
    EXPECT_EQ(mesh->Calls, expected);
    EXPECT_EQ(node->getBufferVertexCount(1), 0u);

    // The mesh's hook runs on the node's animation step while the node animates.
    mesh->Calls.clear();
    node->onAnimate(40);
    // An inactive node skips the mesh's hook, so the step at 50 leaves no entry after "animate
    // 40".
    node->setFlag(ISceneNode::EFlagActive, false);
    node->onAnimate(50);
    EXPECT_EQ(mesh->Calls, std::vector<std::string>{"animate 40"});
}

TEST(ColladaMeshSceneNode, OnlyAMeshWithPerFrameWorkIsCalledEachFrame) {
    NodeScene s;
    RefPtr<ScriptedMesh> quiet(new ScriptedMesh(1)), busy(new ScriptedMesh(1));
    quiet->Animates = false;
    RefPtr<CColladaMeshSceneNode> node(new CColladaMeshSceneNode(quiet.get(), nullptr, -1, {}, quaternion(), {1, 1, 1}));
    s.root()->addChild(node.get());
    node->onAnimate(10);
    EXPECT_TRUE(quiet->Calls.empty());
    // The answer is the mesh's the node holds, asked again when it takes another.
    node->setMesh(busy.get());
    node->onAnimate(20);
    node->setMesh(quiet.get());
    node->onAnimate(30);
    // A node without a mesh must take an animation step too. The step at 40 reaches neither mesh,
    // so busy still has its single entry from 20.
    node->setMesh(nullptr);
    node->onAnimate(40);
    EXPECT_TRUE(quiet->Calls.empty());
    EXPECT_EQ(busy->Calls, std::vector<std::string>{"animate 20"});
}

TEST(ColladaMeshSceneNode, VisibilityRegistersAndEnablesBatchRecords) {
    NodeScene s;
    RefPtr<ScriptedMesh> mesh(new ScriptedMesh(2));
    mesh->Materials[0] = makeMaterial(false);
    RecordingBatcher batcher;
    SBatchRecord record;
    record.Id = 42;
    record.Batcher = &batcher;
    // Only the first buffer has a batch record; the second must cause no batcher call when the
    // visibility changes.
    mesh->Buffers[0]->BatchRecord = &record;
    RefPtr<CColladaMeshSceneNode> node(new CColladaMeshSceneNode(mesh.get(), nullptr, -1, {}, quaternion(), {1, 1, 1}));
    s.root()->addChild(node.get());
    node->setVisible(false);
    node->setVisible(true);
    // Showing the node registers the buffer before enabling its record, so the record is never
    // enabled without content from this node. Hiding it only disables.
    const std::vector<std::string> expected = {"disable 42", "register 42 1 1 1", "enable 42"};
    EXPECT_EQ(batcher.Calls, expected);
    EXPECT_EQ(record.Owner, node.get());
}

TEST_F(ColladaMesh, TheExactBoxIsTheBoxOfEveryTransformedVertex) {
    std::vector<SVertex> vertices;
    for (int i = 0; i < 40; ++i)
        vertices.push_back({std::sin(i * 0.7f) * 3, std::cos(i * 1.3f) * 2, float(i % 7) - 3, 0, 0, 0, 255});
    std::vector<uint16_t> all;
    // Builds 38 overlapping triangles, (0, 1, 2) up to (37, 38, 39), so that every one of the 40
    // vertices is used by the first group.
    for (uint16_t i = 0; i + 2 < 40; ++i) all.insert(all.end(), {i, uint16_t(i + 1), uint16_t(i + 2)});
    const std::string path = save("cloud.bdae", geometryFile({{"cloud", meshOf(vertices, {all, {0, 1, 2}}, {{0, 39}, {10, 19}})}}));
    CColladaDatabase db(path.c_str());
    RefPtr<IColladaMesh> mesh = db.createMesh(driver.get(), "cloud");
    ASSERT_TRUE(mesh && mesh->getMeshBuffer(1));
    // Rotation together with uneven scale makes the box around the transformed corners of the
    // local box generally larger than the box around the vertices themselves, so a node that took
    // the cheaper way would not match.
    RefPtr<CColladaMeshSceneNode> node(
        new CColladaMeshSceneNode(mesh.get(), nullptr, -1, {5, -2, 1}, quaternion(0.2f, 0.4f, 0.1f, 0.8f).normalize(),
                                  {2, 0.5f, 1.5f}));
    node->updateAbsoluteTransformation(0);
    node->setFlag(CColladaMeshSceneNode::kExactBoundingBox, true);
    // The box is only worked out again while it is marked dirty. Setting the flag by hand makes
    // the next read compute it in the exact mode just switched on, and that read clears the flag.
    node->setFlag(ISceneNode::EFlagBoundingBoxDirty, true);
    box3d brute;
    // The reference result: each vertex is transformed on its own, with the same matrix the node
    // uses.
    for (const SVertex& v : vertices) brute.addInternalPoint(node->getAbsoluteTransformation().transformVect({v.x, v.y, v.z}));
    const box3d exact = node->getTransformedBoundingBox();
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR((&exact.MinEdge.X)[k], (&brute.MinEdge.X)[k], 1e-5f);
        EXPECT_NEAR((&exact.MaxEdge.X)[k], (&brute.MaxEdge.X)[k], 1e-5f);
    }
    EXPECT_FALSE(node->getFlags() & ISceneNode::EFlagBoundingBoxDirty);
    // The argument is the render id, buffer index plus one, so 2 means the second group: vertices
    // 10 to 19, both ends included, make 10.
    EXPECT_EQ(node->getBufferVertexCount(2), 10u);
}
