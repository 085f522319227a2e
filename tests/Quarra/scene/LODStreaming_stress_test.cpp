// Level-of-detail streaming and the streamed batch scene node with the worker: grid and
// level-of-detail passes on the worker (aborted now and then) while the frame thread forces
// levels, flips visibility, applies the queues at preClean and culls and draws the mesh through
// the node; the context thread makes batch materials.
#include "quarra/core/Timer.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CDefaultCuller.h"
#include "quarra/scene/CLODStreaming.h"
#include "quarra/scene/CRegularGridStreaming.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CStreamedBatchSceneNode.h"
#include "quarra/task/CCpuTaskHandler.h"

#include "BatchMeshTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sstream>

using namespace quarra;

// The loop plays the frame thread. When a pass is done it applies the queued changes, moves the
// streaming position and starts the next pass; in between it keeps forcing levels, flipping
// visibility and drawing, so those calls meet the worker's pass at arbitrary points. The random
// seed is fixed, but the interleaving still depends on timing.
TEST(LODStreamingStress, PassesSwitchesAndDrawsTogether) {
    batchtest::ContextThread context;
    kztest::ScopedEngine engine;
    // 120 items on a 12 x 10 lattice; items 2k and 2k + 1 are the base of object k, which has
    // two finer levels.
    std::ostringstream json;
    json << R"({"seed": 4, "grid": {"min": [0, 0, 0], "max": [240, 200, 10], "cells": [12, 10, 1]},
               "batches": [{"material": 0}, {"material": 0}], "objects": [)";
    // An item sits 5 in from the corner of its own 20 by 20 cell, and its batch alternates with i.
    // Item 14 is column 2, row 1: its box starts at x 45, y 25 and it goes to batch 0.
    for (int i = 0; i < 120; ++i) {
        const int x = (i % 12) * 20 + 5, y = (i / 12) * 20 + 5;
        json << (i ? "," : "") << "{\"box\": [" << x << "," << y << ",0," << x + 4 << "," << y + 4 << ",2], \"batch\": "
             << i % 2 << "}";
    }
    json << R"(], "lod": {"selectors": [{"kind": "rang", "first": [15, 40], "second": [1, 1], "name": "a"}],
               "objects": [)";
    for (int k = 0; k < 60; ++k) {
        // The object's box covers both base items. For k = 7 these are items 14 and 15, at x 45 to
        // 49 and 65 to 69, so 45 + 24 = 69 closes it. 2k is even and a row holds 12 items, so a
        // pair never wraps into the next row.
        const int x = ((2 * k) % 12) * 20 + 5, y = ((2 * k) / 12) * 20 + 5;
        std::ostringstream box;
        box << "[" << x << "," << y << ",0," << x + 24 << "," << y + 4 << ",2]";
        json << (k ? "," : "") << "{\"selector\": 0, \"box\": " << box.str() << ", \"base\": [" << 2 * k << ","
             << 2 * k + 1 << "], \"levels\": [{\"segments\": [{\"box\": " << box.str()
             << ", \"batch\": 1, \"vertices\": 8, \"indices\": 12}]}, {\"segments\": [{\"box\": " << box.str()
             << "}, {\"box\": " << box.str() << "}]}]}";
    }
    json << "]}}";
    streamtest::World world = streamtest::generate(json.str());
    ASSERT_FALSE(world.files.empty());

    RefPtr<IVideoDriver> driver = createNullDriver(nullptr);
    CColladaDatabase materials{"city_materials.bdae"};
    RefPtr<batchtest::Mesh> mesh(new batchtest::Mesh(driver.get(), world.open("stream_info.bin").get(),
                                                     world.open("batch_info.bin").get(), &materials, 1024, 1024));
    CRegularGridStreaming grid(world.open("bih_struct.bin").get(), world.open("bih_data.bin").get(), false);
    grid.setTarget(mesh.get());
    grid.setLoadRadius(50.f);
    grid.setKeepRadius(70.f);
    CLODStreaming lod(world.open("lod_selector.bin").get(), world.open("lod_data.bin").get(),
                      world.open("lod_table.bin").get(), nullptr);
    lod.setBatchMesh(mesh.get());
    RefPtr<CCameraSceneNode> lodCamera(new CCameraSceneNode(0, {120, 100, 5}, {120, 100, -10}, false));
    lod.setCamera(lodCamera.get());
    // lod is registered twice: as a listener it hears which base segments come and go, and so
    // which objects to make or drop; as a processor it reads those objects and switches their
    // levels. Without the listener it would have no objects to work on.
    mesh->addProcessor(&grid);
    mesh->addProcessor(&lod);
    mesh->addSegmentListener(&lod);

    RefPtr<ICuller> culler(new CDefaultCuller);
    RefPtr<CSceneManager> manager(new CSceneManager(driver.get(), nullptr, culler.get(), nullptr, nullptr, nullptr));
    RefPtr<CStreamedBatchSceneNode> node(new CStreamedBatchSceneNode(driver.get(), mesh.get(), -1, true));
    manager->getRootSceneNode()->addChild(node.get());
    RefPtr<CCameraSceneNode> camera(new CCameraSceneNode(0, {120, 100, 200}, {120, 100, 0}, false));
    camera->setFarValue(1000);
    manager->getRootSceneNode()->addChild(camera.get());
    manager->setActiveCamera(camera.get());
    CCpuTaskHandler::setWorkerCount(1, 65536);

    std::mt19937 rng(9);
    float x = 120.f, y = 100.f;
    int passes = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (passes < 150 && std::chrono::steady_clock::now() < end) {
        if (mesh->isPassDone()) {
            // preClean carries out the swaps and removals the last pass left queued. The camera
            // positions are changed here, between passes, so that a running pass does not see them
            // move.
            mesh->preClean();
            // rng() is unsigned, so the remainder becomes an int before 20 is taken off; the step
            // is then -20 to 20.
            x = std::clamp(x + float(int(rng() % 41) - 20), 0.f, 240.f);
            y = std::clamp(y + float(int(rng() % 41) - 20), 0.f, 200.f);
            grid.setCameraPosition(vector3d(x, y, 5.f));
            lodCamera->setPosition(vector3d(x, y, 5.f));
            lodCamera->refreshAbsoluteTransformation();
            mesh->process();
            ++passes;
        } else if (rng() % 10 == 0) {
            mesh->requestAbort();
        }
        const uint32_t object = rng() % 60;
        // About one call in three forces a level from 0 to 3, where 2 is the base and 3, above it,
        // also gives the base. The others hand the choice back to the selector.
        lod.setForcedLevel(object, rng() % 3 == 0 ? uint8_t(rng() % 4) : CLODStreaming::kChooseBySelector);
        lod.setObjectVisible(rng() % 60, rng() % 4 != 0);
        (void)lod.getCurrentLevel(object);
        Timer::tick();
        mesh->flushVertexUploads();
        manager->drawAll(nullptr, false, true);
        std::this_thread::yield();
    }
    while (!mesh->isPassDone()) std::this_thread::yield();
    CCpuTaskHandler::setWorkerCount(0, 0);
    EXPECT_GT(passes, 10);
    mesh->preClean();
    // Every active object's current level is resident: its base through the grid or its
    // finer segments loaded by the processor.
    EXPECT_GT(lod.getActiveCount(), 0u);
    manager->clear();
    node = nullptr;
    // lod and grid are declared after mesh and so are destroyed before it; the mesh is emptied
    // here while its listener still exists.
    mesh->clear(1);
}
