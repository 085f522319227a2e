// Dynamic batching: which draws go into the batch records, when the pending batch is drawn,
// how the records take turns and what the baker is asked.
#include "quarra/video/IVideoDriver.h"

#include "quarra/core/Matrix4.h"
#include "quarra/core/ProcessBufferHeap.h"

#include "MaterialTestKit.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quarra;
using drivertest::drawOf;
using drivertest::MaterialDriver;

namespace {

// Adds vertex streams and one material to the driver fixture. Batching stays off until a test
// calls startBatching, which leaves room to change budgets or the baker's stride first.
class DynamicBatching : public MaterialDriver {
protected:
    void SetUp() override {
        MaterialDriver::SetUp();
        // Position and colour but no normal: the first test expects stream indices 0 and 1 for
        // them and -1 for the normal.
        streams = CVertexStreams::allocate((1u << EVA_POSITION) | (1u << EVA_COLOR0));
        material = makeMaterial();
    }
    void TearDown() override {
        // Let go before the base fixture takes down what the streams were made with.
        streams = nullptr;
        MaterialDriver::TearDown();
    }

    CAppendMeshBuffer* record(uint32_t i) const { return driver->getBatchRecord(i); }

    RefPtr<CVertexStreams> streams;
    CMaterial* material = nullptr;
};

} // namespace

// Follows one batch through its life: setMaterial chooses the baker and makes the batch material
// current, the draws are only baked into record 0, and the flush turns them into a single draw and
// moves on to record 1.
TEST_F(DynamicBatching, TwoSmallDrawsReachTheDriverOnceAtTheFlush) {
    startBatching();
    ASSERT_EQ(driver->getBatchRecordCount(), 2u);
    // At 16 bytes a vertex this is room for 8192 vertices; the index budget gives 8192 indices of
    // 2 bytes.
    EXPECT_EQ(record(0)->VertexCapacity, 131072u) << "the device's batch budgets";
    EXPECT_EQ(record(0)->IndexCapacity, 16384u);
    EXPECT_EQ(record(0)->PrimitiveStream.IndexType, EIT_16BIT);

    RefPtr<CMaterialVertexAttributeMap> callerMap = CMaterialVertexAttributeMap::allocate(renderer.get());
    driver->setMaterial(material, 0, callerMap.get());
    // Setting the material already creates the batch material for technique 0 and points the baker
    // at the record, before anything is drawn.
    EXPECT_EQ(baker->log, (std::vector<std::string>{"create 0", "target"}));
    ASSERT_NE(driver->getBatchMaterial(), nullptr);
    // The batch material is current from now on. The caller's material is remembered in two ways:
    // by its pointer, to recognise it when it is set again, and as a copy that holds its values
    // for the baker.
    EXPECT_EQ(driver->getCurrentMaterial(), driver->getBatchMaterial());
    EXPECT_EQ(driver->getCurrentTechnique(), 0);
    EXPECT_EQ(driver->getSourceMaterial(), material);
    ASSERT_NE(driver->getSourceMaterialCopy(), nullptr);
    EXPECT_NE(driver->getSourceMaterialCopy(), material);
    EXPECT_EQ(driver->getSourceMaterialCopy()->getRenderer(), renderer.get());

    driver->drawPrimitives(streams.get(), drawOf(0, 40));
    driver->drawPrimitives(streams.get(), drawOf(100, 140));
    // Neither draw has reached the driver; each has only been put to the baker.
    EXPECT_TRUE(driver->draws.empty());
    ASSERT_EQ(baker->bakes.size(), 2u);
    const auto& second = baker->bakes[1];
    EXPECT_EQ(second.first, 100u);
    EXPECT_EQ(second.end, 140u);
    // 40 vertices make 13 triangles with one vertex left over.
    EXPECT_EQ(second.primitiveCount, 13u);
    EXPECT_EQ(second.verticesBefore, 40u);
    EXPECT_EQ(second.trianglesBefore, 13u);
    EXPECT_EQ(second.reserved, 0u);
    EXPECT_EQ(second.last, -1);
    EXPECT_TRUE(second.mapped) << "both batch buffers are mapped for the baker";
    EXPECT_EQ(second.sourceMaterial, driver->getSourceMaterialCopy());
    EXPECT_EQ(second.batchMaterial, driver->getBatchMaterial());
    EXPECT_EQ(second.batchStreams, record(0)->VertexStreams.get());
    EXPECT_EQ(second.batchMap, baker->getBatchAttributeMap());
    EXPECT_EQ(second.table[EVA_POSITION], 0) << "without a map the table comes from the streams";
    EXPECT_EQ(second.table[EVA_COLOR0], 1);
    EXPECT_EQ(second.table[EVA_NORMAL], -1);
    // Both draws have 40 vertices, which gives 80 of 16 bytes, and 13 triangles, which gives 26 *
    // 3 = 78 indices of 2 bytes.
    EXPECT_EQ(record(0)->VertexBytesUsed, 80u * 16);
    EXPECT_EQ(record(0)->IndexBytesUsed, 78u * 2);

    // The flush draws the record with the identity world transformation and the baker's map,
    // then puts both back.
    const matrix4 world = matrix4::translation(vector3d(1, 2, 3));
    // Set after the draws were baked, so it must not move them: the flush has to hide it behind
    // the identity and then bring it back.
    driver->setTransform(ETS_WORLD, world);
    driver->flushBatch();
    ASSERT_EQ(driver->draws.size(), 1u);
    const auto& d = driver->draws[0];
    EXPECT_EQ(d.streams, record(0)->VertexStreams.get());
    EXPECT_EQ(d.primitives.FirstVertex, 0u);
    EXPECT_EQ(d.primitives.EndVertex, 80u);
    EXPECT_EQ(d.primitives.IndexCount, 78u);
    EXPECT_EQ(d.primitives.IndexBuffer.get(), record(0)->IndexBuffer.get());
    EXPECT_EQ(d.streams->VertexCount, 80u);
    EXPECT_TRUE(d.transforms[ETS_WORLD].equals(IdentityMatrix));
    EXPECT_EQ(d.attributeMap, baker->getBatchAttributeMap());
    EXPECT_EQ(d.material, driver->getBatchMaterial());
    EXPECT_TRUE(driver->getTransform(ETS_WORLD).equals(world));
    // The caller's attribute map is current again, although the draw itself used the baker's.
    EXPECT_EQ(driver->getCurrentAttributeMap(), callerMap.get());
    // The flush unmaps and empties the record, then makes the other one current, so the next draws
    // don't write into the buffers just drawn.
    EXPECT_EQ(record(0)->MappedVertices, nullptr);
    EXPECT_EQ(record(0)->VertexBytesUsed, 0u) << "cleared";
    EXPECT_EQ(driver->getBatchIndex(), 1u);
    EXPECT_EQ(driver->getCurrentBatch(), record(1));

    // An empty record draws nothing and stays current.
    driver->flushBatch();
    EXPECT_EQ(driver->draws.size(), 1u);
    EXPECT_EQ(driver->getBatchIndex(), 1u);
}

// Each record remembers the layout key it was last set up for. The baker is pointed at a record
// again only when that key differs from its own, and a driver flag carries the need for it from
// the flush to the next setMaterial or draw.
TEST_F(DynamicBatching, TheRecordsAlternateAndANewLayoutRetargetsTheBaker) {
    startBatching();
    driver->setMaterial(material, 0, nullptr);
    ASSERT_EQ(baker->targets, std::vector<CAppendMeshBuffer*>{record(0)});
    driver->drawPrimitives(streams.get(), drawOf(0, 30));
    driver->flushBatch();
    // The second record has no layout yet: the next material points the baker at it.
    EXPECT_TRUE(driver->getDriverFlags() & EDF_BATCH_LAYOUT_CHANGED);
    driver->setMaterial(material, 0, nullptr);
    EXPECT_EQ(baker->targets, (std::vector<CAppendMeshBuffer*>{record(0), record(1)}));
    EXPECT_FALSE(driver->getDriverFlags() & EDF_BATCH_LAYOUT_CHANGED);
    driver->drawPrimitives(streams.get(), drawOf(0, 30));
    driver->flushBatch();
    EXPECT_EQ(driver->getBatchIndex(), 0u);
    // Record 0 was set up in the first round and its key still matches, so coming back to it asks
    // for nothing.
    EXPECT_FALSE(driver->getDriverFlags() & EDF_BATCH_LAYOUT_CHANGED) << "same key, same layout";
    driver->setMaterial(material, 0, nullptr);
    EXPECT_EQ(baker->targets.size(), 2u);
    ASSERT_EQ(driver->draws.size(), 2u);
    EXPECT_EQ(driver->draws[0].streams, record(0)->VertexStreams.get());
    EXPECT_EQ(driver->draws[1].streams, record(1)->VertexStreams.get());

    // A flush outside setMaterial (a render-state change) moves to a record of another layout;
    // the next draw has it retargeted before it is measured.
    baker->layout = 2;
    // Gives record 0 the new layout while record 1 keeps the old one, so the next change of record
    // meets a different key.
    baker->setTargetBatch(record(0));
    driver->drawPrimitives(streams.get(), drawOf(0, 30));
    // The cached width starts at 1, so this changes nothing, and only a real change may break the
    // batch.
    driver->setCachedLineWidth(1);
    EXPECT_EQ(driver->draws.size(), 2u) << "the same state flushes nothing";
    driver->setCachedLineWidth(2);
    EXPECT_EQ(driver->draws.size(), 3u);
    EXPECT_EQ(driver->getBatchIndex(), 1u);
    EXPECT_TRUE(driver->getDriverFlags() & EDF_BATCH_LAYOUT_CHANGED);
    // No setMaterial comes in between, so the draw itself must see the flag and retarget the baker
    // before it works out whether it fits.
    driver->drawPrimitives(streams.get(), drawOf(0, 30));
    EXPECT_EQ(baker->targets.back(), record(1));
    EXPECT_EQ(record(1)->LayoutKey, std::vector<uint8_t>{2});
    EXPECT_EQ(baker->bakes.back().verticesBefore, 0u);
}

// The limit is 96 vertices, inclusive. A larger draw leaves the batch path, and the option decides
// whether the pending batch is drawn before it or waits.
TEST_F(DynamicBatching, LargeDrawsAreDrawnDirectlyAfterTheBatchUnlessItIsKept) {
    startBatching();
    driver->setMaterial(material, 0, nullptr);
    driver->drawPrimitives(streams.get(), drawOf(0, 96));
    EXPECT_EQ(baker->bakes.size(), 1u) << "96 vertices still batch";
    driver->drawPrimitives(streams.get(), drawOf(0, 97));
    EXPECT_EQ(baker->bakes.size(), 1u);
    ASSERT_EQ(driver->draws.size(), 2u);
    // The 96 batched vertices were asked for first, so they are drawn first and the order of the
    // draws is kept.
    EXPECT_EQ(driver->draws[0].primitives.EndVertex, 96u) << "the pending batch goes first";
    EXPECT_EQ(driver->draws[1].streams, streams.get());
    EXPECT_EQ(driver->draws[1].primitives.EndVertex, 97u);
    // A direct draw can't use the batch material, as its vertices were not baked; the copy of the
    // caller's material is committed for it.
    EXPECT_EQ(driver->draws[1].material, driver->getSourceMaterialCopy()) << "drawn with the material given";
    EXPECT_EQ(driver->draws[1].technique, 0);
    EXPECT_TRUE(driver->draws[1].driverFlags & EDF_MATERIAL_COMMITTED);
    EXPECT_EQ(driver->getCurrentMaterial(), driver->getSourceMaterialCopy());

    // With option 0x4 the batch stays and the batch material is committed again.
    driver->setOption(EVDO_KEEP_BATCH, true);
    // The direct draw left the source copy current; setting the material again returns to the
    // batch material.
    driver->setMaterial(material, 0, nullptr);
    driver->drawPrimitives(streams.get(), drawOf(0, 40));
    const int passes = driver->firstPasses;
    driver->drawPrimitives(streams.get(), drawOf(0, 97));
    ASSERT_EQ(driver->draws.size(), 3u);
    EXPECT_EQ(driver->draws[2].streams, streams.get());
    EXPECT_EQ(driver->draws[2].material, driver->getSourceMaterialCopy());
    EXPECT_EQ(driver->getCurrentMaterial(), driver->getBatchMaterial());
    // One commit is for the source copy that the direct draw needs, the other puts the batch
    // material back.
    EXPECT_EQ(driver->firstPasses, passes + 2);
    EXPECT_EQ(driver->getCurrentBatch()->VertexBytesUsed, 40u * 16) << "still pending";
    // The 40 vertices come out only now, after the 97 that were asked for later: keeping the batch
    // gives up the order of the draws.
    driver->flushBatch();
    ASSERT_EQ(driver->draws.size(), 4u);
    EXPECT_EQ(driver->draws[3].primitives.EndVertex, 40u);
}

TEST_F(DynamicBatching, LinesPointsAndIndicesOtherThanSixteenBitsAreNeverBatched) {
    startBatching();
    driver->setMaterial(material, 0, nullptr);
    RefPtr<IBuffer> indices = driver->createBuffer(EBT_INDEX, EBU_STATIC, 512, nullptr, false);
    struct Case {
        uint16_t type;
        uint16_t indexType;
        bool batched;
    };
    // A draw batches when its type is made of triangles and it has 16-bit indices or none; the
    // table crosses both conditions.
    const Case cases[] = {
        {EPT_POINTS, EIT_NONE, false},         {EPT_LINE_STRIP, EIT_NONE, false},
        {EPT_LINE_LOOP, EIT_NONE, false},      {EPT_LINES, EIT_NONE, false},
        {EPT_LINES, EIT_16BIT, false},         {EPT_TRIANGLES, EIT_32BIT, false},
        {EPT_TRIANGLES, EIT_8BIT, false},      {EPT_TRIANGLES, EIT_16BIT, true},
        {EPT_TRIANGLE_STRIP, EIT_NONE, true},  {EPT_TRIANGLE_FAN, EIT_16BIT, true},
        {EPT_QUADS, EIT_NONE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " index type " << c.indexType);
        SPrimitiveDescription p = drawOf(0, 12, c.type);
        if (c.indexType != EIT_NONE) {
            p.IndexBuffer = indices;
            p.IndexType = c.indexType;
        }
        // The counts are taken anew for each case, because bakes and draws pile up over the loop.
        const size_t bakes = baker->bakes.size();
        const size_t draws = driver->draws.size();
        driver->drawPrimitives(streams.get(), p);
        EXPECT_EQ(baker->bakes.size(), bakes + (c.batched ? 1 : 0));
        if (!c.batched) {
            // A batch left by an earlier case may be drawn first, so the last draw is the one to
            // look at.
            ASSERT_FALSE(driver->draws.empty());
            EXPECT_EQ(driver->draws.back().streams, streams.get());
            EXPECT_EQ(driver->draws.back().primitives.PrimitiveType, c.type);
        } else {
            EXPECT_EQ(driver->draws.size(), draws);
        }
        // After a direct draw the source copy is current; this makes the batch material current
        // for the next case.
        driver->setMaterial(material, 0, nullptr);
    }
}

// Sets the fill level of the record by hand, then checks both sides of each capacity limit with a
// draw of 40 vertices.
TEST_F(DynamicBatching, AFullRecordIsFlushedBeforeTheDraw) {
    startBatching();
    driver->setMaterial(material, 0, nullptr);
    CAppendMeshBuffer* b = driver->getCurrentBatch();
    // By default both come to 8192: 131072 / 16 vertices and 16384 / 2 indices.
    const uint32_t vertices = b->VertexCapacity / 16;
    const uint32_t indices = b->IndexCapacity / 2;

    struct Case {
        const char* what;
        uint32_t verticesUsed;
        uint32_t indicesUsed;
        uint32_t drawVertices;
        bool flushes;
    };
    // The draw needs 40 vertices and 13 * 3 = 39 indices. From 8152 vertices it ends at exactly
    // 8192 and fits; from 8153 it would end at 8193. For the indices the same edge lies between
    // 8153 and 8154.
    const Case cases[] = {
        {"vertices just fit", vertices - 40, 3, 40, false},
        {"one vertex short", vertices - 39, 3, 40, true},
        {"indices just fit", 3, indices - 39, 40, false},
        {"one index short", 3, indices - 38, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each flush changes the current record, so the pointer must be fetched again.
        b = driver->getCurrentBatch();
        b->VertexBytesUsed = c.verticesUsed * 16;
        b->IndexBytesUsed = c.indicesUsed * 2;
        const size_t draws = driver->draws.size();
        driver->drawPrimitives(streams.get(), drawOf(0, c.drawVertices));
        EXPECT_EQ(driver->draws.size(), draws + (c.flushes ? 1 : 0));
        // A draw that caused a flush is still batched, at the start of the next record.
        EXPECT_EQ(baker->bakes.back().verticesBefore, c.flushes ? 0u : c.verticesUsed);
        driver->flushBatch();
        driver->setMaterial(material, 0, nullptr);
    }
}

TEST_F(DynamicBatching, SixteenBitIndicesCannotReachBeyondVertex65535) {
    // At one byte a vertex the record holds 131072 vertices, so the index range runs out long
    // before the space does.
    baker->stride = 1;
    startBatching();
    driver->setMaterial(material, 0, nullptr);
    // 65500 + 35 ends at 65535 and stays in the batch; 65500 + 36 would end at 65536 and forces a
    // flush.
    for (uint32_t added : {35u, 36u}) {
        SCOPED_TRACE(added);
        CAppendMeshBuffer* b = driver->getCurrentBatch();
        b->VertexBytesUsed = 65500;
        b->IndexBytesUsed = 6;
        const size_t draws = driver->draws.size();
        driver->drawPrimitives(streams.get(), drawOf(0, added));
        const bool flushed = added > 35;
        EXPECT_EQ(driver->draws.size(), draws + (flushed ? 1 : 0));
        if (flushed) {
            // The flush draws only what was pending, without the 36 vertices that didn't fit.
            EXPECT_EQ(driver->draws.back().primitives.EndVertex, 65500u);
        }
        EXPECT_EQ(baker->bakes.back().verticesBefore, flushed ? 0u : 65500u);
        driver->flushBatch();
        driver->setMaterial(material, 0, nullptr);
    }
}

TEST_F(DynamicBatching, ARecordTooSmallForTheDrawIsPassedBy) {
    // 480 bytes hold exactly 30 vertices of 16 bytes. The budget has to be set before
    // startBatching, since the records take their size when they are made.
    device->setBatchBudgets(16 * 30, 16384);
    startBatching();
    driver->setMaterial(material, 0, nullptr);
    driver->drawPrimitives(streams.get(), drawOf(0, 30));
    // 31 vertices are far below the limit of 96 but need 496 bytes, so even an empty record can't
    // take them: the pending batch is drawn and this draw goes directly.
    driver->drawPrimitives(streams.get(), drawOf(0, 31));
    EXPECT_EQ(baker->bakes.size(), 1u);
    ASSERT_EQ(driver->draws.size(), 2u);
    EXPECT_EQ(driver->draws[1].streams, streams.get());
}

// The baker in use decides whether a new material may join its batch. If it refuses, the batch is
// drawn and the baker bound to the new material's shader takes over, or none if there is no
// material.
TEST_F(DynamicBatching, ARefusingBakerFlushesAndIsSwitched) {
    startBatching();
    RefPtr<IShader> otherShader = addShader("other", 1u);
    RefPtr<drivertest::RecordingBaker> otherBaker(new drivertest::RecordingBaker(otherShader.get(), 12, 7));
    // Ties the second baker to its shader, which is how the driver finds it for a material made
    // with that shader.
    bindShader(otherShader.get(), otherBaker.get());
    RefPtr<CMaterialRenderer> otherRenderer = makeRenderer("other", {1}, otherShader.get());
    CMaterial* other = makeMaterial(otherRenderer.get());

    driver->setMaterial(material, 0, nullptr);
    driver->drawPrimitives(streams.get(), drawOf(0, 30));
    // The same material again is not put to the baker.
    driver->setMaterial(material, 0, nullptr);
    EXPECT_EQ(baker->log, (std::vector<std::string>{"create 0", "target", "bake"}));
    // A material of the same shader that the baker takes joins the batch.
    CMaterial* sibling = makeMaterial();
    driver->setMaterial(sibling, 0, nullptr);
    EXPECT_EQ(baker->log.back(), "accepts 0");
    EXPECT_EQ(driver->getSourceMaterial(), sibling);
    EXPECT_TRUE(driver->draws.empty());

    baker->accept = false;
    driver->setMaterial(other, 0, nullptr);
    ASSERT_EQ(driver->draws.size(), 1u) << "the pending batch is drawn";
    EXPECT_EQ(driver->getBaker(), otherBaker.get());
    EXPECT_EQ(otherBaker->log, (std::vector<std::string>{"create 0", "target"}));
    // The flush had already moved on, so the new baker starts on record 1 and never sees the first
    // one.
    EXPECT_EQ(otherBaker->targets, std::vector<CAppendMeshBuffer*>{record(1)});
    EXPECT_EQ(driver->getBatchMaterial(), otherBaker->batchMaterials.back());
    EXPECT_EQ(driver->getSourceMaterial(), other);
    driver->drawPrimitives(streams.get(), drawOf(0, 30));
    EXPECT_EQ(otherBaker->bakes.size(), 1u);
    // The second baker writes vertices of 12 bytes: 30 of them are 360 bytes.
    EXPECT_EQ(record(1)->VertexBytesUsed, 30u * 12);

    // No material: the baker refuses it, the batch is drawn and nothing is current.
    otherBaker->accept = false;
    driver->setMaterial(nullptr, 0, nullptr);
    EXPECT_EQ(driver->draws.size(), 2u);
    EXPECT_EQ(driver->getBaker(), nullptr);
    EXPECT_EQ(driver->getBatchMaterial(), nullptr);
    EXPECT_EQ(driver->getSourceMaterialCopy(), nullptr);
    EXPECT_EQ(driver->getCurrentMaterial(), nullptr);
    // 255 stands for no technique when no material is current.
    EXPECT_EQ(driver->getCurrentTechnique(), 255);
    // A draw then goes straight to the driver.
    driver->drawPrimitives(streams.get(), drawOf(0, 30));
    EXPECT_EQ(driver->draws.size(), 3u);
    EXPECT_EQ(driver->draws.back().material, nullptr);
}

// The driver copies the source material again only when its commit mark is set or the technique
// changes; otherwise the copy and the batch material stay as they are.
TEST_F(DynamicBatching, TheSourceCopyFollowsMarksAndTechniques) {
    startBatching();
    driver->setMaterial(material, 0, nullptr);
    EXPECT_FALSE(material->isCommitPending(0)) << "the mark is cleared at the copy";
    EXPECT_FALSE(material->isValueKeyStale(0));
    EXPECT_EQ(material->getValueKey(0), material->computeValueKey(0, 0x1234u)) << "with the baker's exclusions";
    CMaterial* copy = driver->getSourceMaterialCopy();
    driver->setMaterial(material, 0, nullptr);
    EXPECT_EQ(driver->getSourceMaterialCopy(), copy) << "unchanged: the copy stays";

    // A change of the material makes a new copy that holds the new values.
    ASSERT_TRUE(material->setParameterFloat4(1, 0, vector4d(1, 0, 0, 1)));
    driver->setMaterial(material, 0, nullptr);
    vector4d seen;
    ASSERT_NE(driver->getSourceMaterialCopy(), nullptr);
    EXPECT_TRUE(driver->getSourceMaterialCopy()->getParameterFloat4(1, 0, seen));
    EXPECT_EQ(seen.X, 1.0f);

    // Another technique of the same unmarked material is a change too, even when it is the
    // technique the batch material was just committed with.
    RefPtr<CMaterialRenderer> two = makeRenderer("two techniques", {1, 1});
    CMaterial* m = makeMaterial(two.get());
    driver->setMaterial(m, 0, nullptr);
    // Setting both techniques once clears both of their marks, so from here on a mark can no
    // longer tell the driver that something changed.
    driver->setMaterial(m, 1, nullptr);
    EXPECT_EQ(driver->getSourceTechnique(), 1);
    // The mask ~3 takes out bits 0 and 1, the marks of techniques 0 and 1.
    ASSERT_EQ(m->getCommitMask(), kAllTechniquesMask & ~3u);
    // The batch material is at technique 0 although the source is at 1. Comparing the next request
    // with the current technique would find them equal and miss the change, so the source
    // technique must be compared.
    ASSERT_EQ(driver->getCurrentTechnique(), 0);
    driver->setMaterial(m, 0, nullptr);
    EXPECT_EQ(driver->getSourceTechnique(), 0);
    driver->drawPrimitives(streams.get(), drawOf(0, 30));
    EXPECT_EQ(baker->bakes.back().technique, 0);
}

// The copy of the last material outlives the thread that set it: a frame thread draws, ends,
// and another thread (the program's last frame at exit) sets the next material, which ends the
// copy there. A copy in the first thread's scratch block was freed on the wrong heap (the game
// crashed at exit with batching allowed).
TEST_F(DynamicBatching, TheSourceCopyMayEndOnAnotherThreadThanTheOneThatMadeIt) {
    startBatching();
    CMaterial* copy = nullptr;
    std::thread frame([&] {
        // A failed ASSERT leaves only this lambda, not the test; copy then stays null and the
        // check after the join stops the test.
        ASSERT_EQ(prepareProcessBufferHeap(65536), 0) << "a frame thread's scratch block";
        driver->setMaterial(material, 0, nullptr);
        copy = driver->getSourceMaterialCopy();
        driver->drawPrimitives(streams.get(), drawOf(0, 30));
        driver->flushBatch();
        EXPECT_FALSE(getProcessBufferHeap()->hasAllocatedBuffers()) << "the copy is not in the thread's block";
    });
    // The threads take turns: the main thread touches the driver again only when the frame thread
    // has ended.
    frame.join();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isScratchCopy());
    CMaterial* other = makeMaterial();
    // Replaces the source copy, so the one made by the ended thread is released here, on the main
    // thread.
    driver->setMaterial(other, 0, nullptr);
    EXPECT_NE(driver->getSourceMaterialCopy(), nullptr);
    EXPECT_EQ(driver->getSourceMaterial(), other);
}

// Two ways to draw nothing new into a batch: an empty draw must leave every count and flag alone,
// and switching the option off must not lose what is pending.
TEST_F(DynamicBatching, DrawsOfNoIndicesAndSwitchingBatchingOff) {
    startBatching();
    driver->setMaterial(material, 0, nullptr);
    SPrimitiveDescription none = drawOf(0, 30);
    none.IndexCount = 0;
    // Taken just before the draw, so that any flush, commit or flag change it causes shows up.
    const int flushes = driver->flushes, passes = driver->firstPasses;
    const uint32_t flags = driver->getDriverFlags();
    driver->drawPrimitives(streams.get(), none);
    EXPECT_EQ(driver->flushes, flushes);
    EXPECT_EQ(driver->firstPasses, passes);
    EXPECT_EQ(driver->getDriverFlags(), flags);
    EXPECT_TRUE(baker->bakes.empty());
    EXPECT_TRUE(driver->draws.empty());
    EXPECT_EQ(driver->getCurrentBatch()->VertexBytesUsed, 0u);
    EXPECT_EQ(driver->getCurrentBatch()->IndexBytesUsed, 0u);

    driver->drawPrimitives(streams.get(), drawOf(0, 30));
    // Switching off draws the batch at once, but the baker stays until the next setMaterial lets
    // it go.
    driver->setOption(EVDO_DYNAMIC_BATCHING, false);
    ASSERT_EQ(driver->draws.size(), 1u) << "switching batching off draws the batch";
    driver->setMaterial(material, 0, nullptr);
    EXPECT_EQ(driver->getBaker(), nullptr) << "without batching the baker goes";
    EXPECT_EQ(driver->getCurrentMaterial(), material);
    driver->drawPrimitives(streams.get(), drawOf(0, 30));
    EXPECT_EQ(driver->draws.size(), 2u);
    EXPECT_EQ(driver->draws.back().streams, streams.get());
    // The flag marks a direct draw made while batching, for which the driver commits the source
    // copy itself; it is absent here.
    EXPECT_FALSE(driver->draws.back().driverFlags & EDF_MATERIAL_COMMITTED);
}

// The option alone has no effect: startBatching is not called, so there are no records and the
// caller's material itself becomes current.
TEST_F(DynamicBatching, WithoutBatchRecordsDrawsGoStraightToTheDriver) {
    driver->setOption(EVDO_DYNAMIC_BATCHING, true);
    driver->setMaterial(material, 0, nullptr);
    EXPECT_EQ(driver->getCurrentMaterial(), material);
    driver->drawPrimitives(streams.get(), drawOf(0, 30));
    ASSERT_EQ(driver->draws.size(), 1u);
    EXPECT_EQ(driver->draws[0].streams, streams.get());
    EXPECT_TRUE(baker->log.empty());
}

TEST_F(DynamicBatching, ReleasingTheDrawResourcesLetsTheBatchStateGo) {
    startBatching();
    driver->setMaterial(material, 0, nullptr);
    driver->drawPrimitives(streams.get(), drawOf(0, 30));
    // Drops the 30 baked vertices without drawing them, along with the records, baker and copies.
    driver->releaseDrawResources();
    EXPECT_EQ(driver->getBatchRecordCount(), 0u);
    EXPECT_EQ(driver->getCurrentBatch(), nullptr);
    EXPECT_EQ(driver->getBaker(), nullptr);
    EXPECT_EQ(driver->getBatchMaterial(), nullptr);
    EXPECT_EQ(driver->getSourceMaterialCopy(), nullptr);
    EXPECT_EQ(driver->getCurrentMaterial(), nullptr);
    // With no current record a flush must simply return.
    driver->flushBatch();
    EXPECT_TRUE(driver->draws.empty());
}

// The baker counts in the caller's primitives while the record counts in triangles, and a quad
// makes the two differ.
TEST_F(DynamicBatching, QuadsTakeTwoTrianglesOfTheRecordEach) {
    startBatching();
    driver->setMaterial(material, 0, nullptr);
    // 8 vertices are 2 quads, or 4 triangles: 12 indices of 2 bytes.
    driver->drawPrimitives(streams.get(), drawOf(0, 8, EPT_QUADS));
    ASSERT_EQ(baker->bakes.size(), 1u);
    EXPECT_EQ(baker->bakes[0].primitiveCount, 2u) << "the baker is given primitives";
    EXPECT_EQ(driver->getCurrentBatch()->IndexBytesUsed, 4u * 3 * 2) << "and the record keeps room for triangles";
    // In a strip each quad after the first needs two more vertices, so 12 vertices give 12 / 2 - 1
    // = 5 quads, or 10 triangles.
    driver->drawPrimitives(streams.get(), drawOf(0, 12, EPT_QUAD_STRIP));
    EXPECT_EQ(baker->bakes[1].trianglesBefore, 4u);
    // 14 triangles in all take 42 indices, or 84 bytes.
    EXPECT_EQ(driver->getCurrentBatch()->IndexBytesUsed, (4u + 10) * 3 * 2);
}
