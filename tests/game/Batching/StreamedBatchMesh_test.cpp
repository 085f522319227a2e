// The game's streamed batch mesh under the grid: segments placed from a generated world carry
// their extension records, which go to the world's extension queues and come back when their
// segments leave.
#include "Batching/SegmentExt.h"
#include "Batching/StreamedBatchMesh.h"
#include "Game/World/World.h"

#include "quarra/scene/CRegularGridStreaming.h"

#include "../../Quarra/scene/BatchMeshTestKit.h"

#include <gtest/gtest.h>

TEST(GameStreamedBatchMesh, SegmentsCarryTheirExtensionsUntilTheyLeave) {
    World::GetInstance()->HandOverSegmentExts();
    SegmentExt::gNum = 0;
    batchtest::ContextThread context;
    kztest::ScopedEngine engine;
    quarra::RefPtr<quarra::IVideoDriver> driver = quarra::createNullDriver(nullptr);
    quarra::CColladaDatabase materials("city_materials.bdae");
    const streamtest::World w = streamtest::generate(
        R"({"seed": 2, "grid": {"min": [0, 0, 0], "max": [100, 100, 10], "cells": [10, 10, 1]},
            "batches": [{"material": 0}],
            "objects": [{"box": [1, 1, 1, 2, 2, 2], "ext": {"kind": 3, "id": 9}},
                        {"box": [3, 1, 1, 4, 2, 2], "ext": {"kind": -1}},
                        {"box": [5, 1, 1, 6, 2, 2]},
                        {"box": [95, 95, 1, 96, 96, 2], "ext": {"kind": 4}}]})");
    ASSERT_FALSE(w.files.empty());
    {
        StreamedBatchMesh mesh(driver.get(), w.open("stream_info.bin").get(), w.open("batch_info.bin").get(),
                               &materials, 1024, 256);
        quarra::CRegularGridStreaming grid(w.open("bih_struct.bin").get(), w.open("bih_data.bin").get(), false);
        grid.setTarget(&mesh);
        grid.setLoadRadius(25.f);
        grid.setKeepRadius(25.f);
        mesh.addProcessor(&grid);
        grid.setCameraPosition(quarra::vector3d(5, 5, 5));
        mesh.runPass();
        ASSERT_EQ(mesh.getSegmentCount(), 3u);
        const SegmentExt* first = StreamedBatchMesh::getExtension(*mesh.getSegment(0));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->id, 0) << "the segment's id";
        EXPECT_EQ(first->kind, 3);
        EXPECT_EQ(first->owner, &mesh);
        EXPECT_NE(StreamedBatchMesh::getExtension(*mesh.getSegment(1)), nullptr);
        EXPECT_EQ(StreamedBatchMesh::getExtension(*mesh.getSegment(2)), nullptr);
        EXPECT_EQ(SegmentExt::gNum, 2);
        EXPECT_EQ(World::GetInstance()->GetQueuedAddCount(), 1u) << "kind -1 is not registered";

        // Far away: the three leave, their extensions are handed back, the far one comes.
        grid.setCameraPosition(quarra::vector3d(95, 95, 5));
        mesh.runPass();
        EXPECT_EQ(mesh.getSegmentCount(), 1u);
        EXPECT_EQ(SegmentExt::gNum, 1);
        EXPECT_EQ(World::GetInstance()->GetQueuedRemoveCount(), 2u);
        EXPECT_EQ(World::GetInstance()->GetQueuedAddCount(), 1u) << "the far one's";
        World::GetInstance()->HandOverSegmentExts();
        mesh.setBatchRemovedCallback(nullptr);
    }
    // The mesh hands its last extension back when it goes.
    EXPECT_EQ(SegmentExt::gNum, 0);
    EXPECT_EQ(World::GetInstance()->GetQueuedRemoveCount(), 1u);
    World::GetInstance()->HandOverSegmentExts();
}
