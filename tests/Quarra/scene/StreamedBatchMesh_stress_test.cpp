// The streamed batch mesh with every thread it meets at once: grid passes on a worker over a
// generated world while the camera moves and passes are aborted, a drawing thread that locks
// batches, reorders their indices and reads them, the frame thread's preClean, uploads and
// visibility queue, and the context thread that makes batch materials.
#include "quarra/scene/CRegularGridStreaming.h"
#include "quarra/task/CCpuTaskHandler.h"

#include "BatchMeshTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

using namespace quarra;

TEST(StreamedBatchMeshStress, PassesDrawsUploadsAndMaterialTasksTogether) {
    // Declared first, so it is running before a batch needs a material and is destroyed after the
    // fixture and the grid.
    batchtest::ContextThread context;
    batchtest::Fixture f(R"([{"material": 0}, {"id": 1, "material": 0}, {"id": 2, "material": 0,
                             "streams": [{"attribute": 0, "type": 0, "components": 4}]}])",
                         1024, 1024);
    ASSERT_TRUE(f.mesh);
    f.world = streamtest::generate(
        R"({"seed": 8, "grid": {"min": [0, 0, 0], "max": [200, 200, 10], "cells": [20, 20, 1]},
            "batches": [{"material": 0}, {"id": 1, "material": 0}, {"id": 2, "material": 0,
                        "streams": [{"attribute": 0, "type": 0, "components": 4}]}],
            "random_objects": {"count": 800, "max_cells": 2, "max_vertices": 40, "max_indices": 60,
                               "batches": [0, 1, 2]}})");
    ASSERT_FALSE(f.world.files.empty());
    // Runs after the world is replaced and before the grid takes f.mesh.get() as its target.
    f.make(1024, 1024);
    CRegularGridStreaming grid(f.world.open("bih_struct.bin").get(), f.world.open("bih_data.bin").get(), false);
    grid.setTarget(f.mesh.get());
    grid.setLoadRadius(40.f);
    grid.setKeepRadius(60.f);
    f.mesh->addProcessor(&grid);
    CCpuTaskHandler::setWorkerCount(1, 65536);

    std::atomic<bool> done{false};
    std::atomic<uint64_t> drawn{0};
    std::thread render([&] {
        uint16_t frame = 0;
        while (!done.load()) {
            ++frame;
            for (uint32_t id : f.mesh->getBatchIds()) {
                // The list of ids is a snapshot; a batch may be gone by the time it is locked, and
                // is then skipped.
                if (!f.mesh->lockBatch(id, false, 0)) continue;
                // The answer is in bytes of 16-bit indices, so the loop below runs to half of it:
                // 30 bytes are 15 indices.
                const uint32_t bytes = f.mesh->indexReorder(id, false, frame);
                uint32_t used;
                const uint16_t* indices = f.mesh->getBatchIndices(id, used);
                uint64_t sum = 0;
                for (uint32_t i = 0; indices && i < bytes / 2; ++i) sum += indices[i];
                drawn += sum ? 1 : 0;
                f.mesh->unlockBatch(id, false);
            }
            for (uint32_t id = 0; id < 50; ++id) {
                if (!f.mesh->lockSegmentBatch(id, false, 0)) continue;
                SStreamedSegmentInfo info;
                // The segment pointer is used only while its batch is locked.
                if (f.mesh->getSegmentInfo(id, info) && info.Segment) info.Segment->FrameStamp = frame;
                f.mesh->unlockSegmentBatch(id, false);
            }
        }
    });

    // The seed is fixed, but how many numbers a round draws depends on whether a pass is running,
    // so runs still differ with timing.
    std::mt19937 rng(5);
    float x = 100.f, y = 100.f;
    int passes = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ends at 150 passes or 20 seconds, whichever comes first; the check on passes further down
    // catches a run that hardly moved.
    while (passes < 150 && std::chrono::steady_clock::now() < end) {
        if (f.mesh->isPassDone()) {
            // A step of -30 to 30, held inside the world: 190 plus 30 becomes 200. Without the
            // cast to int the unsigned remainder would wrap below zero.
            x = std::clamp(x + float(int(rng() % 61) - 30), 0.f, 200.f);
            y = std::clamp(y + float(int(rng() % 61) - 30), 0.f, 200.f);
            grid.setCameraPosition(vector3d(x, y, 5.f));
            f.mesh->process();
            ++passes;
        } else {
            // About one poll in eight asks for an abort, and preClean runs while the pass may
            // still be working.
            if (rng() % 8 == 0) f.mesh->requestAbort();
            f.mesh->preClean();
        }
        // Ids span all 800 generated objects, loaded or not, so requests for absent segments are
        // queued too.
        f.mesh->queueSegmentVisibility(rng() % 800, rng() % 2 == 0);
        f.mesh->flushVertexUploads();
        std::this_thread::yield();
    }
    while (!f.mesh->isPassDone()) std::this_thread::yield();
    // The drawing thread stops only after the last pass has ended, so it competes with the passes
    // to the end.
    done = true;
    render.join();
    CCpuTaskHandler::setWorkerCount(0, 0);
    EXPECT_GT(passes, 10);
    // What the grid holds is what the mesh holds.
    uint32_t loaded = 0;
    for (uint32_t id = 0; id < grid.getObjectCount(); ++id) {
        loaded += grid.isLoaded(id) ? 1 : 0;
        // Aborted passes may leave any set loaded, but both sides must agree on each id. The total
        // below also catches segments the mesh holds under ids the grid does not know.
        ASSERT_EQ(grid.isLoaded(id), f.mesh->hasSegment(id)) << id;
    }
    EXPECT_EQ(f.mesh->getSegmentCount(), loaded);
}
