// The streamed batch mesh over generated batch records and the null driver: batches and their
// materials, segment placement and index rebasing, overflow variants, removal, index reorder,
// vertex uploads, clearing and the refusal of broken data.
#include "quarra/scene/CRegularGridStreaming.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/task/CCpuTaskQueue.h"

#include "BatchMeshTestKit.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

using namespace quarra;
using batchtest::Fixture;
using batchtest::Segment;

namespace {

// Built-in renderer 0 draws with one technique of one pass: the default record fits it.
const char* kOneBatch = R"([{"material": 0}])";
// Batch 0 with 24-byte vertices (position, texture coordinate, colour) and batch 2 with
// 4-byte ones.
const char* kTwoBatches = R"([{"material": 0}, {"id": 2, "material": 0,
                              "streams": [{"attribute": 0, "type": 0, "components": 4}]}])";

std::set<uint32_t> asSet(const std::vector<uint32_t>& v) { return {v.begin(), v.end()}; }

// Every index of the segment, read back from the batch, addresses the vertex it addressed in
// the source.
void expectSameVertices(Fixture& f, const Segment& s, uint32_t stride) {
    uint32_t first, end;
    ASSERT_TRUE(f.mesh->getSegmentIndexRange(s.record.SegmentId, first, end));
    ASSERT_EQ(end - first, s.indices.size());
    uint32_t bytes;
    const uint16_t* indices = f.mesh->getBatchIndices(s.record.BatchId, bytes);
    SStreamedSegmentInfo info;
    ASSERT_TRUE(f.mesh->getSegmentInfo(s.record.SegmentId, info));
    const uint32_t batch = info.Segment->BatchId;
    indices = f.mesh->getBatchIndices(batch, bytes);
    for (size_t i = 0; i < s.indices.size(); ++i) {
        ASSERT_EQ(std::memcmp(f.vertexAt(batch, indices[first + i], stride),
                              s.vertices.data() + size_t(s.indices[i]) * stride, stride), 0)
            << "segment " << s.record.SegmentId << " index " << i;
    }
}

} // namespace

TEST(StreamedBatchMesh, BatchesComeOnceWithTheirMaterialAndLayoutFromTheRecord) {
    batchtest::ContextThread context;
    Fixture f(kTwoBatches);
    ASSERT_TRUE(f.mesh && f.mesh->isUsable());
    EXPECT_EQ(f.mesh->getBoundingBox().MinEdge.X, -1000.f);
    EXPECT_EQ(f.mesh->getBoundingBox().MaxEdge.Z, 1010.f);
    EXPECT_EQ(f.mesh->AddBatch(2), 1);
    EXPECT_EQ(f.mesh->AddBatch(2), 1);
    EXPECT_EQ(f.mesh->getMeshBufferCount(), 1u);
    EXPECT_EQ(f.mesh->materialsMade.load(), 1);
    EXPECT_EQ(f.mesh->madeOn, context.id()) << "off the context thread, through a frame task";
    EXPECT_EQ(f.added.batches, std::vector<uint32_t>{2});
    RefPtr<CMaterial> material = f.mesh->getMaterial(0);
    ASSERT_TRUE(material);
    EXPECT_EQ(f.added.materials[0], material.get());

    RefPtr<CMeshBuffer> buffer = f.mesh->getMeshBuffer(0);
    const CVertexStreams& streams = *buffer->VertexStreams;
    ASSERT_EQ(streams.getStreamsEnd() - streams.getStreams(), 1);
    const uint32_t base = f.mesh->getAllocator().getBlockBase(f.mesh->getBatchVertexBlock(2));
    EXPECT_EQ(streams.getStreams()[0].Offset, base) << "offsets start at the block's base";
    EXPECT_EQ(streams.getStreams()[0].Stride, 4u);
    EXPECT_EQ(streams.getStreams()[0].Buffer.get(), f.mesh->getAllocator().getBuffer());
    EXPECT_EQ(streams.VertexCount, 0xFFFFu);
    EXPECT_EQ(buffer->PrimitiveStream.IndexType, 1u);
    EXPECT_EQ(buffer->PrimitiveStream.IndexCount, 0u);
    RefPtr<CMaterialVertexAttributeMap> map = f.mesh->getMaterialVertexAttributeMap(0);
    ASSERT_TRUE(map);
    const int8_t* table = map->getPassTable(0, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 0) << "position from stream 0";
    for (int a = 1; a < 32; ++a) EXPECT_EQ(table[a], -1) << a;

    // Batch 0's record maps attributes 0, 1 and 18 to its three streams.
    ASSERT_EQ(f.mesh->AddBatch(0), 1);
    EXPECT_EQ(asSet(f.mesh->getBatchIds()), (std::set<uint32_t>{0, 2}));
    for (uint32_t i = 0; i < 2; ++i) {
        RefPtr<CMeshBuffer> b = f.mesh->getMeshBuffer(i);
        if (b->VertexStreams->getStreams()[0].Stride != 24) continue;
        EXPECT_EQ(b->VertexStreams->getStreams()[2].Offset,
                  f.mesh->getAllocator().getBlockBase(f.mesh->getBatchVertexBlock(0)) + 20);
        const int8_t* t = f.mesh->getMaterialVertexAttributeMap(i)->getPassTable(0, 0);
        EXPECT_EQ(t[1], 1);
        EXPECT_EQ(t[18], 2);
    }
}

TEST(StreamedBatchMesh, SegmentsArePlacedWithRebasedIndicesAndUploadRecords) {
    batchtest::ContextThread context;
    Fixture f(kTwoBatches);
    // 4-byte vertices get the whole 255 pages that 16-bit indices reach.
    f.mesh->getAllocator().setRandomSource([] { return 128; });
    ASSERT_EQ(f.mesh->AddBatch(0), 1);
    ASSERT_EQ(f.mesh->AddBatch(2), 1);

    // One chunk; a duplicate; no index data; several chunks (1000 vertices over 1016-byte
    // pages); and a segment told without notice.
    const Segment small(1, 0, 24, 5, {0, 1, 2, 4, 3, 2});
    ASSERT_EQ(small.addTo(*f.mesh), 1);
    EXPECT_EQ(f.mesh->getPendingUploads(), 1u);
    EXPECT_EQ(small.addTo(*f.mesh), 1) << "a duplicate is there already";
    EXPECT_EQ(f.mesh->getPendingUploads(), 1u);
    const size_t chunksBefore = f.mesh->getAllocator().getChunksInUse();
    const Segment bare(2, 0, 24, 3, {});
    ASSERT_EQ(bare.addTo(*f.mesh), 1);
    EXPECT_EQ(f.mesh->getAllocator().getChunksInUse(), chunksBefore) << "no vertices placed";
    EXPECT_TRUE(f.mesh->hasSegment(2));
    const Segment big(3, 0, 24, 1000, Segment::fan(1000, 3000));
    ASSERT_EQ(big.addTo(*f.mesh), 1);
    const size_t chunks = f.mesh->getAllocator().getChunksInUse() - chunksBefore;
    EXPECT_GT(chunks, 20u);
    EXPECT_EQ(f.mesh->getPendingUploads(), 1u + chunks) << "one upload record per piece";
    const Segment quiet(4, 0, 24, 3, {0, 1, 2});
    ASSERT_EQ(quiet.addTo(*f.mesh, 1), 1);
    EXPECT_EQ(f.calls.added, (std::vector<uint32_t>{1, 2, 3}));

    expectSameVertices(f, small, 24);
    expectSameVertices(f, big, 24);
    expectSameVertices(f, quiet, 24);
    SStreamedSegmentInfo info;
    ASSERT_TRUE(f.mesh->getSegmentInfo(3, info));
    EXPECT_EQ(info.VertexCount, 1000u);
    EXPECT_EQ(info.EndIndex - info.FirstIndex, 3000u);
    EXPECT_EQ(info.Visible, 1);
    EXPECT_EQ(info.Box->MinEdge.X, 3.f);
    EXPECT_EQ(f.mesh->getUsedVertexBytes(), int32_t(24 * (5 + 1000 + 3))) << "placed vertices only";
    EXPECT_EQ(f.mesh->getBatchSegmentCount(0), 4u);

    // Vertices high in a 4-byte block: fill it to near the top of the 16-bit range, then the
    // last segment's indices still address its own vertices.
    std::vector<Segment> fill;
    for (uint32_t i = 0; i < 15; ++i) {
        fill.emplace_back(100 + i, 2, 4, 4000, Segment::fan(4000, 12));
        ASSERT_EQ(fill.back().addTo(*f.mesh), 1) << i;
    }
    const Segment top(200, 2, 4, 3000, Segment::fan(3000, 3000));
    ASSERT_EQ(top.addTo(*f.mesh), 1);
    ASSERT_TRUE(f.mesh->getSegmentInfo(200, info));
    ASSERT_EQ(info.Segment->BatchId, 2) << "no variant needed";
    uint32_t bytes;
    const uint16_t* indices = f.mesh->getBatchIndices(2, bytes);
    EXPECT_GT(*std::max_element(indices + info.FirstIndex, indices + info.EndIndex), 60000);
    expectSameVertices(f, top, 4);
}

TEST(StreamedBatchMesh, FullBlocksOverflowIntoThreeVariantsThenFail) {
    batchtest::ContextThread context;
    // 4-byte vertices span 255 pages of 1024 bytes; windows of 127 pages, four of them.
    Fixture f(kTwoBatches, 1024, 508);
    f.mesh->getAllocator().setRandomSource([] { return 0; });
    ASSERT_EQ(f.mesh->AddBatch(2), 1);
    std::vector<Segment> segments;
    // 127 pages hold four segments of 8000 vertices.
    for (uint32_t i = 0; i < 17; ++i) segments.emplace_back(i, 2, 4, 8000, Segment::fan(8000, 6));
    std::vector<uint32_t> batchOf;
    for (uint32_t i = 0; i < 16; ++i) {
        ASSERT_EQ(segments[i].addTo(*f.mesh), 1) << i;
        SStreamedSegmentInfo info;
        ASSERT_TRUE(f.mesh->getSegmentInfo(i, info));
        batchOf.push_back(info.Segment->BatchId);
    }
    EXPECT_EQ(batchOf, (std::vector<uint32_t>{2, 2, 2, 2, 2 | 1 << 13, 2 | 1 << 13, 2 | 1 << 13, 2 | 1 << 13,
                                              2 | 2 << 13, 2 | 2 << 13, 2 | 2 << 13, 2 | 2 << 13, 2 | 4 << 13,
                                              2 | 4 << 13, 2 | 4 << 13, 2 | 4 << 13}));
    EXPECT_EQ(f.mesh->getVariantByte(2), 15);
    EXPECT_EQ(f.mesh->getMaterial(0), f.mesh->getMaterial(3)) << "variants share the material";
    EXPECT_EQ(f.added.batches, std::vector<uint32_t>{2}) << "variants are not announced";
    for (const Segment& s : {segments[0], segments[5], segments[15]}) expectSameVertices(f, s, 4);

    // A segment a variant holds is there already: added again to its batch, which has room once
    // a segment left it, it places no copy.
    ASSERT_EQ(f.mesh->RemoveSegment(0, 0), 1);
    const int32_t used = f.mesh->getUsedVertexBytes();
    EXPECT_EQ(segments[5].addTo(*f.mesh), 1);
    EXPECT_EQ(f.mesh->getUsedVertexBytes(), used);
    EXPECT_EQ(f.mesh->getBatchSegmentCount(2), 3u);
    ASSERT_EQ(segments[0].addTo(*f.mesh), 1);

    EXPECT_EQ(segments[16].addTo(*f.mesh), 0);
    EXPECT_EQ(f.mesh->getOverflowVertexBytes(), 32000);
    EXPECT_FALSE(f.mesh->hasSegment(16));

    // The removal callback waits until neither the base nor a variant is left.
    for (uint32_t i = 0; i < 12; ++i) f.mesh->RemoveSegment(i, 0);
    f.mesh->AfterRemove();
    EXPECT_EQ(asSet(f.mesh->getBatchIds()), (std::set<uint32_t>{2 | 4 << 13}));
    EXPECT_TRUE(f.calls.batches.empty());
    for (uint32_t i = 12; i < 16; ++i) f.mesh->RemoveSegment(i, 0);
    f.mesh->AfterRemove();
    EXPECT_EQ(f.calls.batches, std::vector<uint32_t>{2});
    EXPECT_EQ(f.mesh->getVariantByte(2), 0);
    EXPECT_EQ(f.mesh->getUsedVertexBytes(), 0);

    // An empty batch whose block has no room moves once, then gives up.
    ASSERT_EQ(f.mesh->AddBatch(2), 1);
    std::vector<Segment> blockers;
    for (uint32_t i = 0; i < 16; ++i) {
        blockers.emplace_back(300 + i, 2, 4, 8000, Segment::fan(8000, 3));
        ASSERT_EQ(blockers.back().addTo(*f.mesh), 1);
    }
    ASSERT_EQ(f.mesh->AddBatch(0), 1);
    // More than the four pages the blocks leave free.
    const Segment late(400, 0, 24, 200, Segment::fan(200, 3));
    EXPECT_EQ(late.addTo(*f.mesh), 0);
    EXPECT_EQ(f.mesh->getBatchSegmentCount(0), 0u);
}

TEST(StreamedBatchMesh, RemovalFreesIndexRangesThatMergeAndEmptyBatchesGo) {
    batchtest::ContextThread context;
    Fixture f(kOneBatch);
    ASSERT_EQ(f.mesh->AddBatch(0), 1);
    std::vector<Segment> s;
    for (uint32_t i = 0; i < 4; ++i) s.emplace_back(i, 0, 24, 4, Segment::fan(4, 6));
    for (const Segment& x : s) ASSERT_EQ(x.addTo(*f.mesh), 1);
    uint32_t first, end;
    ASSERT_TRUE(f.mesh->getSegmentIndexRange(1, first, end));
    EXPECT_EQ(f.mesh->RemoveSegment(1, 0), 1);
    EXPECT_EQ(f.mesh->RemoveSegment(77, 0), 1) << "absent ids are ignored";
    EXPECT_EQ(f.calls.removed, std::vector<uint32_t>{1});
    const Segment again(9, 0, 24, 4, Segment::fan(4, 6));
    ASSERT_EQ(again.addTo(*f.mesh), 1);
    uint32_t reused, reusedEnd;
    ASSERT_TRUE(f.mesh->getSegmentIndexRange(9, reused, reusedEnd));
    EXPECT_EQ(reused, first) << "the freed range of equal size is taken";
    expectSameVertices(f, again, 24);

    // Neighbours merge once the removals are done.
    f.mesh->RemoveSegment(0, 1);
    f.mesh->RemoveSegment(9, 1);
    EXPECT_EQ(f.mesh->getFreeIndexRanges(0).size(), 2u);
    f.mesh->AfterRemove();
    EXPECT_EQ(f.mesh->getFreeIndexRanges(0), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 24}}));
    EXPECT_EQ(f.calls.removed, std::vector<uint32_t>{1}) << "no notice asked";

    // The last segment goes: the batch goes at AfterRemove, its material at the next
    // preClean that is not on the pass's thread.
    f.mesh->RemoveSegment(2, 0);
    f.mesh->RemoveSegment(3, 0);
    EXPECT_TRUE(f.mesh->hasBatch(0));
    CMaterial* material = f.mesh->getMaterial(0).get();
    f.mesh->AfterRemove();
    EXPECT_FALSE(f.mesh->hasBatch(0));
    EXPECT_EQ(f.calls.batches, std::vector<uint32_t>{0});
    EXPECT_EQ(f.calls.materials, std::vector<CMaterial*>{material});
    EXPECT_EQ(f.mesh->getReleasedMaterialCount(), 1u);
    EXPECT_EQ(f.mesh->getAllocator().getChunksInUse(), 0u);

    // A pass whose processor calls preClean keeps the material; the frame thread's lets go.
    struct PreCleaner : IStreamingProcessor {
        IStreamingTarget* target = nullptr;
        void setTarget(IStreamingTarget* t) override { target = t; }
        void process(void*, uint32_t) override { target->preClean(); }
        void requestAbort() override {}
        uint32_t getType() const override { return 0; }
        void reset() override { ++resets; }
        int resets = 0;
    } processor;
    processor.setTarget(f.mesh.get());
    f.mesh->addProcessor(&processor);
    std::thread([&] { f.mesh->runPass(); }).join();
    EXPECT_EQ(f.mesh->getReleasedMaterialCount(), 1u);
    f.mesh->preClean();
    EXPECT_EQ(f.mesh->getReleasedMaterialCount(), 0u);

    // Queued visibility and removals apply at preClean.
    ASSERT_EQ(f.mesh->AddBatch(0), 1);
    ASSERT_EQ(s[0].addTo(*f.mesh), 1);
    ASSERT_EQ(s[1].addTo(*f.mesh), 1);
    f.mesh->queueSegmentVisibility(0, false);
    SStreamedSegmentInfo info;
    ASSERT_TRUE(f.mesh->getSegmentInfo(0, info));
    EXPECT_EQ(info.Visible, 1);
    f.mesh->preClean();
    ASSERT_TRUE(f.mesh->getSegmentInfo(0, info));
    EXPECT_EQ(info.Visible, 0);

    // clear drops everything and resets the processors.
    f.mesh->clear(0);
    EXPECT_EQ(f.mesh->getMeshBufferCount(), 0u);
    EXPECT_EQ(f.mesh->getSegmentCount(), 0u);
    EXPECT_EQ(processor.resets, 1);
    EXPECT_EQ(f.mesh->getUsedVertexBytes(), 0);
    EXPECT_EQ(f.mesh->getAllocator().getChunksInUse(), 0u);
    EXPECT_FALSE(f.mesh->getSegmentMeshBuffer(0));
    EXPECT_FALSE(f.mesh->getSegment(0));
    EXPECT_EQ(f.mesh->getBatchSegmentCount(0), 0u);
    EXPECT_FALSE(f.mesh->getSegmentInfo(0, info));
    EXPECT_FALSE(f.mesh->lockBatch(0, false, 10));
}

TEST(StreamedBatchMesh, IndexReorderPutsStampedVisibleSegmentsFirst) {
    batchtest::ContextThread context;
    Fixture f(kOneBatch);
    ASSERT_EQ(f.mesh->AddBatch(0), 1);
    std::vector<Segment> s;
    for (uint32_t i = 0; i < 4; ++i) s.emplace_back(i, 0, 24, 3, Segment::fan(3, 3 * (i + 1)));
    for (const Segment& x : s) ASSERT_EQ(x.addTo(*f.mesh), 1);
    // 0: visible, stamped 7; 1: visible, stamped 6; 2: hidden, stamped 7; 3: visible, stamped 7.
    f.mesh->getSegment(0)->FrameStamp = 7;
    f.mesh->getSegment(1)->FrameStamp = 6;
    f.mesh->getSegment(2)->FrameStamp = 7;
    f.mesh->getSegment(3)->FrameStamp = 7;
    f.mesh->setSegmentVisible(2, false);

    ASSERT_TRUE(f.mesh->lockBatch(0, false, 0));
    EXPECT_EQ(f.mesh->indexReorder(0, false, 7), uint32_t(2 * (3 + 12)));
    uint32_t first, end;
    std::set<uint32_t> front;
    for (uint32_t id : {0u, 3u}) {
        ASSERT_TRUE(f.mesh->getSegmentIndexRange(id, first, end));
        EXPECT_LT(first, 15u);
        expectSameVertices(f, s[id], 24);
    }
    for (uint32_t id : {1u, 2u}) {
        ASSERT_TRUE(f.mesh->getSegmentIndexRange(id, first, end));
        EXPECT_GE(first, 15u);
        expectSameVertices(f, s[id], 24);
    }
    // Clean: the cached size, whatever the stamps say now.
    f.mesh->getSegment(1)->FrameStamp = 7;
    EXPECT_EQ(f.mesh->indexReorder(0, false, 7), 30u);
    EXPECT_EQ(f.mesh->indexReorder(0, true, 7), uint32_t(2 * (3 + 6 + 12)));
    EXPECT_EQ(f.mesh->indexReorder(0, true, 8), 0u) << "nothing stamped with this frame";
    f.mesh->unlockBatch(0, false);

    // A reserved gap is zeroed: segment 0 takes over the free range its removed neighbour left.
    f.mesh->RemoveSegment(1, 0);
    ASSERT_TRUE(f.mesh->lockBatch(0, true, 0));
    SStreamedSegment* zero = f.mesh->getSegment(0);
    f.mesh->indexReorder(0, true, 7);
    const auto ranges = f.mesh->getFreeIndexRanges(0);
    ASSERT_EQ(ranges.size(), 1u);
    zero->IndexBytesReserved += ranges[0].second;
    f.mesh->setSegmentVisible(0, true);
    f.mesh->unlockBatch(0, true);
    ASSERT_TRUE(f.mesh->lockBatch(0, false, 0));
    f.mesh->indexReorder(0, true, 7);
    uint32_t bytes;
    const uint16_t* indices = f.mesh->getBatchIndices(0, bytes);
    ASSERT_TRUE(f.mesh->getSegmentReservedIndexRange(0, first, end));
    for (uint32_t i = first + 3; i < end; ++i) EXPECT_EQ(indices[i], 0) << i;
    f.mesh->unlockBatch(0, false);
}

TEST(StreamedBatchMesh, UploadsCopyOnlyLiveSegmentsAndMirrorModeRemapsAfterAPause) {
    batchtest::ContextThread context;
    Fixture f(kOneBatch);
    ASSERT_EQ(f.mesh->AddBatch(0), 1);
    IBuffer* buffer = f.mesh->getAllocator().getBuffer();
    const Segment a(1, 0, 24, 4, Segment::fan(4, 6)), b(2, 0, 24, 4, Segment::fan(4, 6));
    ASSERT_EQ(a.addTo(*f.mesh), 1);
    ASSERT_EQ(b.addTo(*f.mesh), 1);
    f.mesh->RemoveSegment(1, 0);
    buffer->DirtyBegin = 0xFFFFFFFF;
    buffer->DirtyEnd = 0;
    buffer->Flags = uint8_t(buffer->Flags & ~EBF_CLIENT_NEWER);
    f.mesh->flushVertexUploads();
    EXPECT_EQ(f.mesh->getPendingUploads(), 0u);
    EXPECT_TRUE(buffer->Flags & EBF_CLIENT_NEWER);
    SStreamedSegmentInfo info;
    ASSERT_TRUE(f.mesh->getSegmentInfo(2, info));
    // Only segment 2's vertices are in the dirty range.
    EXPECT_EQ(buffer->DirtyEnd - buffer->DirtyBegin, 4u * 24u);

    f.mesh->setMirrorUploads(true);
    const Segment c(3, 0, 24, 4, Segment::fan(4, 6)), d(4, 0, 24, 4, Segment::fan(4, 6));
    ASSERT_EQ(c.addTo(*f.mesh), 1);
    f.mesh->flushVertexUploads();
    EXPECT_EQ(f.mesh->getUploadMapCount(), 1u);
    ASSERT_EQ(d.addTo(*f.mesh), 1);
    f.mesh->flushVertexUploads();
    EXPECT_EQ(f.mesh->getUploadMapCount(), 1u) << "the mapping is kept between frames";
    f.mesh->flushVertexUploads();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Segment e(5, 0, 24, 4, Segment::fan(4, 6));
    ASSERT_EQ(e.addTo(*f.mesh), 1);
    f.mesh->flushVertexUploads();
    EXPECT_EQ(f.mesh->getUploadMapCount(), 2u) << "mapped again after a pause";
    expectSameVertices(f, e, 24);
}

TEST(StreamedBatchMesh, LockBatchWithoutTimeOutWaitsForTheHolder) {
    batchtest::ContextThread context;
    Fixture f(kOneBatch);
    ASSERT_EQ(f.mesh->AddBatch(0), 1);
    const Segment a(1, 0, 24, 4, Segment::fan(4, 6));
    ASSERT_EQ(a.addTo(*f.mesh), 1);
    std::atomic<bool> held{false};
    // When the holder took the lock: it lets go no sooner than 150 ms later, however long the
    // waiting thread waits for a processor under load.
    std::chrono::steady_clock::time_point heldAt;
    std::thread holder([&] {
        ASSERT_TRUE(f.mesh->lockSegmentBatch(1, false, 0));
        heldAt = std::chrono::steady_clock::now();
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        f.mesh->unlockSegmentBatch(1, false);
    });
    while (!held) std::this_thread::yield();
    EXPECT_FALSE(f.mesh->lockBatch(0, true, 20)) << "a time-out gives up";
    EXPECT_TRUE(f.mesh->lockBatch(0, true, 0));
    EXPECT_GE(std::chrono::steady_clock::now() - heldAt, std::chrono::milliseconds(150));
    f.mesh->unlockBatch(0, true);
    holder.join();
}

// One segment id in two batches: the second copy could never be removed (removal finds a
// segment by its id alone), so it would be drawn for ever and its space never freed.
TEST(StreamedBatchMesh, AnIdAnotherBatchHoldsIsRefused) {
    batchtest::ContextThread context;
    Fixture f(kTwoBatches);
    ASSERT_EQ(f.mesh->AddBatch(0), 1);
    ASSERT_EQ(f.mesh->AddBatch(2), 1);
    const Segment first(7, 0, 24, 4, {0, 1, 2, 0, 2, 3});
    ASSERT_EQ(first.addTo(*f.mesh), 1);
    const int32_t used = f.mesh->getUsedVertexBytes();
    const size_t chunks = f.mesh->getAllocator().getChunksInUse();
    const size_t uploads = f.mesh->getPendingUploads();

    kztest::ScopedLogger log;
    const Segment second(7, 2, 4, 4, {0, 1, 2});
    EXPECT_EQ(second.addTo(*f.mesh), 0);
    EXPECT_TRUE(log->contains("segment 7 of batch 2 is held by batch 0", ELL_ERROR));
    EXPECT_EQ(f.mesh->getBatchSegmentCount(2), 0u);
    EXPECT_EQ(f.mesh->getUsedVertexBytes(), used);
    EXPECT_EQ(f.mesh->getAllocator().getChunksInUse(), chunks);
    EXPECT_EQ(f.mesh->getPendingUploads(), uploads);
    SStreamedSegmentInfo info;
    ASSERT_TRUE(f.mesh->getSegmentInfo(7, info));
    EXPECT_EQ(info.Segment->BatchId, 0);

    // One removal leaves nothing behind.
    ASSERT_EQ(f.mesh->RemoveSegment(7, 0), 1);
    EXPECT_FALSE(f.mesh->hasSegment(7));
    EXPECT_EQ(f.mesh->getSegmentCount(), 0u);
    EXPECT_EQ(f.mesh->getBatchSegmentCount(0) + f.mesh->getBatchSegmentCount(2), 0u);
    EXPECT_EQ(f.mesh->getUsedVertexBytes(), 0);
    EXPECT_EQ(f.mesh->getAllocator().getChunksInUse(), 0u);
}

// Broken records and segments are refused with a log line; AddSegment answers 0.
TEST(StreamedBatchMesh, BrokenDataIsRefusedWithALogLine) {
    batchtest::ContextThread context;
    // Batch 1 names a material that is not there, batch 3 maps an attribute to stream 5.
    std::string passMap = "[0";
    for (int i = 1; i < 30; ++i) passMap += i == 4 ? ", 5" : ", -1";
    passMap += "]";
    Fixture f(R"([{"material": 0}, {"id": 1, "material": 40}, {"id": 3, "material": 0, "passes": [)" + passMap + "]}]");
    ASSERT_TRUE(f.mesh);
    kztest::ScopedLogger log;
    struct Case {
        uint32_t batch;
        const char* what;
    } batches[] = {{1, "material"}, {3, "stream"}, {7, "no record"}, {9000, "8191"}};
    for (const Case& c : batches) {
        log->clear();
        EXPECT_EQ(f.mesh->AddBatch(c.batch), 0) << c.batch;
        ASSERT_EQ(log->lines().size(), 1u) << c.batch;
        EXPECT_NE(log->lines()[0].text.find(c.what), std::string::npos) << log->lines()[0].text;
        EXPECT_NE(log->lines()[0].text.find("batch_info.bin"), std::string::npos) << log->lines()[0].text;
        f.mesh->AddBatch(c.batch);
        EXPECT_EQ(log->lines().size(), c.batch > 8191 ? 2u : 1u) << "once per batch";
    }
    EXPECT_EQ(f.mesh->getMeshBufferCount(), 0u);

    ASSERT_EQ(f.mesh->AddBatch(0), 1);
    Segment odd(1, 0, 24, 4, {0, 1, 2});
    odd.record.IndexBytes = 5;
    Segment partial(2, 0, 24, 4, {0, 1, 2});
    partial.record.VertexBytes = 50;
    const Segment past(3, 0, 24, 4, {0, 1, 4});
    const Segment noBatch(4, 6, 24, 4, {0, 1, 2});
    log->clear();
    for (const Segment* s : std::initializer_list<const Segment*>{&odd, &partial, &past}) EXPECT_EQ(s->addTo(*f.mesh), 0) << s->record.SegmentId;
    EXPECT_EQ(log->lines().size(), 3u);
    EXPECT_EQ(noBatch.addTo(*f.mesh), 0);
    EXPECT_EQ(f.mesh->getSegmentCount(), 0u);
    EXPECT_EQ(f.mesh->getAllocator().getChunksInUse(), 0u);

    // Stream-info files with a work buffer below 0 or beyond reason, or cut short.
    for (int32_t work : {-1, 0x7FFFFFFF}) {
        std::vector<uint8_t> info = f.world.files.at("stream_info.bin");
        std::memcpy(info.data() + 24, &work, 4);
        log->clear();
        batchtest::Mesh broken(f.driver.get(), streamtest::World::open("stream_info.bin", info).get(),
                               f.world.open("batch_info.bin").get(), &f.materials, 1024, 64);
        EXPECT_FALSE(broken.isUsable());
        EXPECT_EQ(log->lines().size(), 1u);
        EXPECT_EQ(broken.AddBatch(0), 0);
    }
}

// The mesh goes while its pass waits for a material that only the context thread makes, and
// no context thread runs: the pass gives the request back and the destruction ends.
TEST(StreamedBatchMesh, DestructionEndsAPassWaitingForTheContextThread) {
    Fixture f(kOneBatch, 1024, 512, R"([{"box": [1, 1, 1, 2, 2, 2]}])");
    CRegularGridStreaming grid(f.world.open("bih_struct.bin").get(), f.world.open("bih_data.bin").get(), false);
    grid.setTarget(f.mesh.get());
    grid.setLoadRadius(50.f);
    grid.setKeepRadius(50.f);
    f.mesh->addProcessor(&grid);
    CCpuTaskHandler::setWorkerCount(1, 65536);
    f.mesh->process();
    const auto start = std::chrono::steady_clock::now();
    while (f.mesh->materialsMade.load() == 0 && CCpuTaskQueue::getFrameQueue().getSize() == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::yield();
    EXPECT_FALSE(f.mesh->isPassDone());
    f.mesh.reset();
    EXPECT_EQ(CCpuTaskQueue::getFrameQueue().getSize(), 0u) << "the request was taken back";
    CCpuTaskHandler::setWorkerCount(0, 0);
}

// A segment larger than any block: the variant made for it stays empty, is counted as overflow
// and goes at AfterRemove.
TEST(StreamedBatchMesh, ASegmentThatFitsNoBlockLeavesNoEmptyVariant) {
    batchtest::ContextThread context;
    Fixture f(kTwoBatches, 1024, 508);
    f.mesh->getAllocator().setRandomSource([] { return 0; });
    ASSERT_EQ(f.mesh->AddBatch(2), 1);
    const Segment first(1, 2, 4, 100, Segment::fan(100, 3));
    ASSERT_EQ(first.addTo(*f.mesh), 1);
    const Segment huge(2, 2, 4, 40000, Segment::fan(40000, 3));
    EXPECT_EQ(huge.addTo(*f.mesh), 0);
    EXPECT_EQ(f.mesh->getOverflowVertexBytes(), 160000);
    EXPECT_EQ(asSet(f.mesh->getBatchIds()), (std::set<uint32_t>{2, 2 | 1 << 13}));
    f.mesh->AfterRemove();
    EXPECT_EQ(asSet(f.mesh->getBatchIds()), (std::set<uint32_t>{2}));
    EXPECT_TRUE(f.calls.batches.empty()) << "the base is still there";
    expectSameVertices(f, first, 4);
}
