// Grid passes on a worker while a culler reads the stored boxes and the cell lists they cover,
// and the frame thread asks running passes to stop.
#include "quarra/scene/CRegularGridStreaming.h"

#include "StreamingTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

using namespace quarra;

TEST(RegularGridStreamingStress, CullerReadsAndAbortsBesidePasses) {
    const streamtest::World w = streamtest::generate(
        R"({"seed": 4, "grid": {"min": [0, 0, 0], "max": [320, 320, 10], "cells": [32, 32, 1]},
            "random_objects": {"count": 1500, "max_cells": 2, "max_vertices": 3, "max_indices": 3}})");
    ASSERT_FALSE(w.files.empty());
    CRegularGridStreaming grid(w.open("bih_struct.bin").get(), w.open("bih_data.bin").get(), false);
    ASSERT_TRUE(grid.isUsable());
    streamtest::RecordingTarget target;
    grid.setTarget(&target);
    grid.setLoadRadius(40.f);
    grid.setKeepRadius(60.f);
    std::vector<uint8_t> buffer(w.workBuffer());

    std::atomic<bool> done{false};
    std::atomic<uint64_t> idsSeen{0};
    std::thread culler([&] {
        int32_t counts[3];
        grid.getCellCounts(counts);
        while (!done.load()) {
            grid.lock();
            const SCellBox box = grid.getLoadBoxPrev();
            uint64_t seen = 0;
            for (int32_t y = std::max(box.Y0, 0); y < box.Y1; ++y)
                for (int32_t x = std::max(box.X0, 0); x < box.X1; ++x) {
                    const uint8_t *begin, *end;
                    grid.getCellData(uint32_t(x + counts[0] * y), begin, end);
                    CRegularGridStreaming::forEachCellId(begin, end, [&](uint32_t) { ++seen; });
                }
            grid.unlock();
            idsSeen += seen;
        }
    });
    std::thread frame([&] {
        std::mt19937 rng(1);
        while (!done.load()) {
            if (rng() % 4 == 0) grid.requestAbort();
            std::this_thread::yield();
        }
    });

    std::mt19937 rng(2);
    float x = 160.f, y = 160.f;
    for (int pass = 0; pass < 300; ++pass) {
        x = std::clamp(x + float(int(rng() % 41) - 20), -10.f, 330.f);
        y = std::clamp(y + float(int(rng() % 41) - 20), -10.f, 330.f);
        grid.setCameraPosition(vector3d(x, y, 5.f));
        target.calls.clear();
        target.records.clear();
        grid.process(buffer.data(), uint32_t(buffer.size()));
        // Whatever was aborted, what the grid holds is what the target holds.
        for (uint32_t id = 0; id < grid.getObjectCount(); ++id)
            ASSERT_EQ(grid.isLoaded(id), target.held.count(id) != 0) << "pass " << pass;
    }
    // On a loaded machine the culler may have had no turn while the box held cells: it reads
    // what the last pass left, for a bounded time, before it is stopped.
    for (int wait = 0; wait < 2000 && idsSeen.load() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    done = true;
    culler.join();
    frame.join();
    EXPECT_GT(idsSeen.load(), 0u);
}
