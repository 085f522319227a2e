// The streamed batch scene node: segments culled one by one under the default culler, the
// three kinds of registration, the per-frame draw records, and the joining of transparent
// neighbours, over a real batch mesh and a driver that records its draws.
#include "BatchMeshTestKit.h"
#include "SceneTestKit.h"

#include "../video/MaterialRendererTestKit.h"

#include "quarra/core/Timer.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CDefaultCuller.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CStreamedBatchSceneNode.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/IBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <set>

using namespace quarra;
using batchtest::Segment;

namespace {

// Batches 0 and 1 opaque, 2 and 3 blended (their materials are replaced when they appear).
const char* kBatches = R"([{"material": 0}, {"material": 0}, {"material": 0}, {"material": 0}])";

RefPtr<CMaterial> makeMaterial(bool blended, const char* name) {
    mrtest::RendererBuilder b;
    b.beginTechnique("t");
    SRenderState state;
    state.BlendEnable = blended ? 1 : 0;
    b.addPass(nullptr, {}, state);
    return CMaterial::allocate(b.build(nullptr, name).get(), name);
}

struct Materials : IStreamedBatchCallback {
    RefPtr<CMaterial> opaque = makeMaterial(false, "opaque");
    RefPtr<CMaterial> blended = makeMaterial(true, "blended");
    void onBatch(uint32_t batchId, RefPtr<CMaterial>& material) override {
        material = (batchId & CStreamedBatchMesh::kBaseIdMask) >= 2 ? blended : opaque;
    }
};

// A null driver that keeps every draw: the index count and the indices drawn.
class DrawDriver : public CNullDriver {
public:
    DrawDriver() : CNullDriver(nullptr) {}
    struct Draw {
        uint32_t indexCount;
        std::vector<uint16_t> indices;
        const void* storage;
    };
    void drawPrimitives(CVertexStreams*, const SPrimitiveDescription& p, void*, RefPtr<IRefCounted>*) override {
        Draw d{p.IndexCount, {}, p.IndexBuffer ? p.IndexBuffer->Data : nullptr};
        if (p.IndexBuffer && p.IndexBuffer->Data)
            d.indices.assign(static_cast<const uint16_t*>(p.IndexBuffer->Data),
                             static_cast<const uint16_t*>(p.IndexBuffer->Data) + p.IndexCount);
        draws.push_back(std::move(d));
    }
    std::vector<Draw> draws;
};

box3d boxAt(float x, float z) { return box3d(vector3d(x - 1, -1, z - 1), vector3d(x + 1, 1, z + 1)); }

// A mesh with the node in a scene whose camera, at the origin, looks down -z (90 degrees,
// far 100). Segments are placed by their boxes.
struct Scene {
    batchtest::ContextThread context;
    kztest::ScopedEngine engine;
    Materials materials;
    RefPtr<DrawDriver> driver{new DrawDriver};
    CColladaDatabase database{"city_materials.bdae"};
    streamtest::World world = streamtest::generate(
        std::string("{\"grid\": {\"min\": [-100, -100, -100], \"max\": [100, 100, 100], \"cells\": [1, 1, 1]}, "
                    "\"batches\": ") + kBatches + "}");
    RefPtr<batchtest::Mesh> mesh;
    RefPtr<CSceneManager> manager;
    RefPtr<CStreamedBatchSceneNode> node;
    RefPtr<CCameraSceneNode> camera{new CCameraSceneNode(0, {0, 0, 0}, {0, 0, -10}, false)};
    std::vector<Segment> segments;

    explicit Scene(bool merged = false) {
        mesh = new batchtest::Mesh(driver.get(), world.open("stream_info.bin").get(),
                                   world.open("batch_info.bin").get(), &database, 1024, 256);
        mesh->setBatchAddedCallback(&materials);
        RefPtr<ICuller> culler(new CDefaultCuller);
        manager = new CSceneManager(driver.get(), nullptr, culler.get(), nullptr, nullptr, nullptr);
        node = new CStreamedBatchSceneNode(driver.get(), mesh.get(), -1, merged);
        manager->getRootSceneNode()->addChild(node.get());
        camera->setFOV(1.5707964f);
        camera->setAspectRatio(1);
        camera->setFarValue(100);
        manager->getRootSceneNode()->addChild(camera.get());
        manager->setActiveCamera(camera.get());
        camera->updateMatrices();
    }
    ~Scene() {
        manager->clear();
        node = nullptr;
    }
    // Adds segment `id` of the batch with four vertices and six indices, visible or hidden.
    void add(uint32_t id, uint32_t batch, const box3d& box, bool visible = true) {
        Segment s(id, batch, 24, 4, {0, 1, 2, 0, 2, 3});
        s.record.Box = box;
        s.record.Visible = visible ? 1 : 0;
        ASSERT_EQ(mesh->AddBatch(batch), 1);
        ASSERT_EQ(s.addTo(*mesh), 1);
        segments.push_back(s);
    }
    void registerFrame() {
        Timer::tick();
        manager->drawInit(driver.get());
        manager->registerSceneNodes(nullptr);
    }
    std::vector<uint32_t> solidData() const {
        std::vector<uint32_t> out;
        for (const SSolidEntry& e : manager->getSolidList()) out.push_back(e.Data);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<uint32_t> transparentData() const {
        std::vector<uint32_t> out;
        for (const STransparentEntry& e : manager->getTransparentList()) out.push_back(e.Data);
        return out;
    }
    // The segment's indices as the batch holds them now.
    std::vector<uint16_t> indicesOf(uint32_t id) const {
        uint32_t first, end, bytes;
        SStreamedSegmentInfo info;
        if (!mesh->getSegmentIndexRange(id, first, end) || !mesh->getSegmentInfo(id, info)) return {};
        const uint16_t* all = mesh->getBatchIndices(info.Segment->BatchId, bytes);
        return std::vector<uint16_t>(all + first, all + end);
    }
};

} // namespace

TEST(StreamedBatchSceneNode, EachVisibleSegmentIsCulledWithItsOwnBoxAndRegisteredByItsId) {
    Scene s;
    s.add(1, 0, boxAt(0, -10));
    s.add(2, 0, boxAt(0, -50));
    s.add(3, 1, boxAt(0, -20));
    s.add(4, 0, boxAt(0, 20));           // behind the camera
    s.add(5, 1, boxAt(0, -10), false);   // hidden: never offered
    s.add(6, 2, boxAt(5, -30));          // blended
    s.registerFrame();
    // The node's flags carry no culling mode: only the five visible segments are tested.
    EXPECT_EQ(s.manager->getTestedCount(), 5u);
    EXPECT_EQ(s.manager->getCulledCount(), 1u);
    EXPECT_EQ(s.solidData(), (std::vector<uint32_t>{0, 0, 1})) << "solid entries carry the batch id";
    EXPECT_EQ(s.transparentData(), std::vector<uint32_t>{6}) << "transparent entries carry the segment id";
    ASSERT_EQ(s.manager->getTransparentList().size(), 1u);

    const auto* r0 = s.node->getDrawRecord(0);
    ASSERT_TRUE(r0);
    std::vector<uint32_t> ids = r0->Ids;
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(r0->Frame, Timer::getTickCount());
    EXPECT_EQ(s.node->getDrawRecord(2)->Ids, std::vector<uint32_t>{6});

    box3d box;
    s.node->copyTransformedBoundingBox(3, box);
    EXPECT_EQ(box.MinEdge.Z, -21.f);
    s.node->copyTransformedBoundingBox(99, box);
    EXPECT_EQ(box.MinEdge.X, FLT_MAX);
    EXPECT_EQ(box.MaxEdge.X, -FLT_MAX);
    EXPECT_EQ(s.node->getAutomaticCulling(), 2u);
    EXPECT_EQ(s.node->getFlags() & ISceneNode::EFlagAutomaticCulling, ISceneNode::kInitialFlags & 3u);
    EXPECT_EQ(s.node->getMaterialCount(), 3u);
    EXPECT_FALSE(s.node->clone());
    EXPECT_EQ(s.node->getMesh().get(), static_cast<IMesh*>(s.mesh.get()));
}

TEST(StreamedBatchSceneNode, MergedOpaqueRegistersOncePerFrameAndDrawsEveryOpaqueBatch) {
    Scene s(true);
    s.add(1, 0, boxAt(0, -10));
    s.add(2, 0, boxAt(0, -50));
    s.add(3, 1, boxAt(0, -20));
    s.add(4, 0, boxAt(0, 20));
    s.add(6, 2, boxAt(5, -30));
    s.registerFrame();
    EXPECT_EQ(s.solidData(), std::vector<uint32_t>{0xFFFFFFFFu});
    EXPECT_EQ(s.transparentData(), std::vector<uint32_t>{6});
    s.node->render(0xFFFFFFFFu);
    // Batch 0 draws its two registered segments, batch 1 its one; the blended batch waits for
    // its own entry.
    std::multiset<uint32_t> counts;
    for (const auto& d : s.driver->draws) counts.insert(d.indexCount);
    EXPECT_EQ(counts, (std::multiset<uint32_t>{6, 12}));

    // Without the merged mode an entry of -1 draws nothing.
    Scene plain;
    plain.add(1, 0, boxAt(0, -10));
    plain.registerFrame();
    plain.node->render(0xFFFFFFFFu);
    EXPECT_TRUE(plain.driver->draws.empty());
}

TEST(StreamedBatchSceneNode, DrawRecordsSkipStaleBatchesAndReorderOnlyWhenTheSetChanges) {
    Scene s;
    s.add(1, 0, boxAt(0, -20));
    s.add(2, 0, box3d(vector3d(19, -1, -1), vector3d(21, 1, 1)));  // on the +x axis
    s.registerFrame();
    s.node->render(0);
    ASSERT_EQ(s.driver->draws.size(), 1u);
    EXPECT_EQ(s.driver->draws[0].indices, s.indicesOf(1));
    const void* first = s.driver->draws[0].storage;

    // The same set again: drawn from the same index data, without a reorder.
    s.registerFrame();
    s.node->render(0);
    ASSERT_EQ(s.driver->draws.size(), 2u);
    EXPECT_EQ(s.driver->draws[1].storage, first);
    EXPECT_EQ(s.driver->draws[1].indexCount, 6u);

    // The camera turns to +x: one segment again, but another one (the XOR differs), with no
    // change of the mesh itself: the order is rebuilt with segment 2 in front.
    s.camera->setTarget(vector3d(10, 0, 0));
    s.camera->updateMatrices();
    s.registerFrame();
    s.node->render(0);
    ASSERT_EQ(s.driver->draws.size(), 3u);
    EXPECT_NE(s.driver->draws[2].storage, first);
    EXPECT_EQ(s.driver->draws[2].indices, s.indicesOf(2));

    // A batch registered only in an earlier frame draws nothing; nor does an id without a batch.
    Timer::tick();
    s.node->render(0);
    s.node->render(77);
    EXPECT_EQ(s.driver->draws.size(), 3u);
}

TEST(StreamedBatchSceneNode, AnotherSetOfTheSameCountAndXorIsReorderedToo) {
    // {4, 5} and {6, 7}: two ids each, and 4 ^ 5 == 6 ^ 7. The camera pans from -z to +x, so
    // the second frame sees only the second pair; both modes draw through the same record.
    for (bool merged : {false, true}) {
        SCOPED_TRACE(merged ? "merged" : "per batch");
        Scene s(merged);
        s.add(4, 0, boxAt(-2, -20));
        s.add(5, 0, boxAt(2, -20));
        s.add(6, 0, box3d(vector3d(19, -1, -3), vector3d(21, 1, -1)));
        s.add(7, 0, box3d(vector3d(19, -1, 1), vector3d(21, 1, 3)));
        auto drawnAfterAFrame = [&] {
            s.driver->draws.clear();
            s.registerFrame();
            s.manager->renderLists(s.driver.get(), true);
            EXPECT_EQ(s.driver->draws.size(), 1u);
            std::vector<uint16_t> drawn = s.driver->draws.empty() ? std::vector<uint16_t>{} : s.driver->draws[0].indices;
            std::sort(drawn.begin(), drawn.end());
            return drawn;
        };
        auto indicesOf = [&](std::initializer_list<uint32_t> ids) {
            std::vector<uint16_t> all;
            for (uint32_t id : ids) {
                const std::vector<uint16_t> part = s.indicesOf(id);
                all.insert(all.end(), part.begin(), part.end());
            }
            std::sort(all.begin(), all.end());
            return all;
        };
        EXPECT_EQ(drawnAfterAFrame(), indicesOf({4, 5}));
        s.camera->setTarget(vector3d(10, 0, 0));
        s.camera->updateMatrices();
        EXPECT_EQ(drawnAfterAFrame(), indicesOf({6, 7}));
        // And back: the first pair again.
        s.camera->setTarget(vector3d(0, 0, -10));
        s.camera->updateMatrices();
        EXPECT_EQ(drawnAfterAFrame(), indicesOf({4, 5}));
    }
}

TEST(StreamedBatchSceneNode, EachBatchDrawsOnceForAllItsSolidEntries) {
    // Three segments of batch 0 and two of batch 1, with one material: the entries of the two
    // batches are alike to the material order, and come from the culler mixed.
    Scene s;
    s.add(1, 0, boxAt(-4, -20));
    s.add(2, 1, boxAt(-2, -20));
    s.add(3, 0, boxAt(0, -20));
    s.add(4, 1, boxAt(2, -20));
    s.add(5, 0, boxAt(4, -20));
    s.registerFrame();
    ASSERT_EQ(s.manager->getSolidList().size(), 5u);
    s.manager->renderLists(s.driver.get(), false);
    std::multiset<uint32_t> counts;
    for (const auto& d : s.driver->draws) counts.insert(d.indexCount);
    EXPECT_EQ(counts, (std::multiset<uint32_t>{12, 18}));
    // A kept list draws each batch once again.
    s.driver->draws.clear();
    s.manager->renderLists(s.driver.get(), true);
    counts.clear();
    for (const auto& d : s.driver->draws) counts.insert(d.indexCount);
    EXPECT_EQ(counts, (std::multiset<uint32_t>{12, 18}));
}

TEST(StreamedBatchSceneNode, TransparentNeighboursOfOneBatchDrawTogether) {
    struct Case {
        const char* what;
        // Segments as (id, batch, depth); drawn back to front.
        std::vector<std::array<int, 3>> segments;
        std::vector<std::vector<uint32_t>> draws;  // segment ids per draw call
    };
    const std::vector<Case> cases = {
        {"one batch", {{1, 2, -10}, {2, 2, -30}}, {{2, 1}}},
        {"another batch between", {{1, 2, -10}, {3, 3, -20}, {2, 2, -30}}, {{2}, {3}, {1}}},
        {"two runs", {{1, 2, -10}, {2, 2, -20}, {3, 3, -30}, {4, 3, -40}}, {{4, 3}, {2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        for (const auto& [id, batch, depth] : c.segments) s.add(uint32_t(id), uint32_t(batch), boxAt(0, float(depth)));
        s.registerFrame();
        s.manager->renderLists(s.driver.get(), true);
        ASSERT_EQ(s.driver->draws.size(), c.draws.size());
        for (size_t i = 0; i < c.draws.size(); ++i) {
            std::vector<uint16_t> expected;
            for (uint32_t id : c.draws[i]) {
                const std::vector<uint16_t> part = s.indicesOf(id);
                expected.insert(expected.end(), part.begin(), part.end());
            }
            EXPECT_EQ(s.driver->draws[i].indices, expected) << "draw " << i;
        }
    }
}

TEST(StreamedBatchSceneNode, ConcatenationSkipsSegmentsRemovedSinceTheyRegistered) {
    Scene s;
    s.add(1, 2, boxAt(0, -10));
    s.add(2, 2, boxAt(0, -20));
    s.add(3, 2, boxAt(0, -30));
    s.registerFrame();
    // The worker drops the middle one between registration and drawing.
    ASSERT_EQ(s.mesh->RemoveSegment(2, 1), 1);
    s.manager->renderLists(s.driver.get(), true);
    ASSERT_EQ(s.driver->draws.size(), 1u);
    std::vector<uint16_t> expected = s.indicesOf(3);
    const std::vector<uint16_t> one = s.indicesOf(1);
    expected.insert(expected.end(), one.begin(), one.end());
    EXPECT_EQ(s.driver->draws[0].indices, expected);
    EXPECT_EQ(s.driver->draws[0].indexCount, 12u);
}
