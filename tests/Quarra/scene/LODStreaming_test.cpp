// Level-of-detail streaming over generated files, a real batch mesh and the grid: objects made
// from base segments, activated, switched between levels (loading, hiding, deferred removal),
// released, reset; damaged files refused with a line.
#include "BatchMeshTestKit.h"
#include "RecordingLogger.h"

#include "quarra/core/Log.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CLODStreaming.h"
#include "quarra/scene/CRegularGridStreaming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <tuple>

using namespace quarra;

namespace {

// Items 0 and 1: the base of object 0 (levels: {4}, {5, 6}, base); item 2: object 1 (levels:
// {} , {7}, base); item 3: no object. One selector "tree" of distances 10 and 50.
std::string cityJson(int bigSegmentVertices = 4) {
    // Finer segments are numbered after the four items, object by object and level by level, which
    // gives 4, then 5 and 6, then 7. bigSegmentVertices changes segment 7 alone, so a test can
    // make object 1's level 1 too large while object 0 still fits.
    return R"({"grid": {"min": [0, 0, 0], "max": [100, 100, 10], "cells": [1, 1, 1]},
      "batches": [{"material": 0}],
      "objects": [{"box": [10, 10, 0, 12, 12, 2]}, {"box": [14, 10, 0, 16, 12, 2]},
                  {"box": [50, 50, 0, 52, 52, 2]}, {"box": [80, 80, 0, 82, 82, 2]}],
      "lod": {"selectors": [{"kind": "rang", "first": [10, 50], "second": [1, 1], "name": "tree"}],
              "objects": [
                {"selector": 0, "box": [10, 10, 0, 16, 12, 2], "word": 7, "base": [0, 1],
                 "levels": [{"segments": [{"box": [10, 10, 0, 16, 12, 2]}]},
                            {"segments": [{"box": [10, 10, 0, 12, 12, 2]}, {"box": [14, 10, 0, 16, 12, 2]}]}]},
                {"selector": 0, "box": [50, 50, 0, 52, 52, 2], "base": [2],
                 "levels": [{"segments": []},
                            {"segments": [{"box": [50, 50, 0, 52, 52, 2], "vertices": )" +
           std::to_string(bigSegmentVertices) + R"(, "indices": 6}]}]}]}})";
}

// Keeps the changes in the order reported, as object, new level, old level: (0, 0, 2) means object
// 0 went from level 2 to level 0.
struct Levels : CLODStreaming::ILevelCallback {
    void onLevelChanged(uint32_t o, uint32_t n, uint32_t old) override { calls.emplace_back(o, n, old); }
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> calls;
};

// Asks for an abort while reading the first object's record.
class TestLOD : public CLODStreaming {
public:
    using CLODStreaming::CLODStreaming;
    bool abortInAdd = false;
    int objectsRead = 0;

protected:
    bool readObjectExtension(IReadFile* data, uint32_t o, void*& out) override {
        ++objectsRead;
        // The abort is requested from inside the pass, so it arrives at a known point. The read
        // still completes, which lets this object be activated before the pass stops.
        if (abortInAdd) requestAbort();
        return CLODStreaming::readObjectExtension(data, o, out);
    }
};

// A whole streaming setup without a worker. The grid and the level-of-detail object are not added
// to the mesh as processors; a test runs their passes by hand with gridPass and lodPass and can
// look at the state between a pass and the preClean that applies its swaps. Base segments reach
// lod through the mesh's listener calls.
struct City {
    batchtest::ContextThread context;
    kztest::ScopedEngine engine;
    RefPtr<IVideoDriver> driver = createNullDriver(nullptr);
    CColladaDatabase materials{"city_materials.bdae"};
    streamtest::World world;
    batchtest::Calls notices;
    std::unique_ptr<batchtest::Mesh> mesh;
    std::unique_ptr<CRegularGridStreaming> grid;
    std::unique_ptr<TestLOD> lod;
    Levels levels;

    explicit City(const std::string& json = cityJson(), uint32_t pageCount = 256,
                  const std::function<void(streamtest::World&)>& damage = nullptr) {
        world = streamtest::generate(json);
        // On a failed generation mesh stays null, which is why the tests assert c.mesh before they
        // use anything else. Damage is done before the first file is opened, so the constructors
        // below read the damaged bytes.
        if (world.files.empty()) return;
        if (damage) damage(world);
        mesh = std::make_unique<batchtest::Mesh>(driver.get(), world.open("stream_info.bin").get(),
                                                 world.open("batch_info.bin").get(), &materials, 1024, pageCount);
        grid = std::make_unique<CRegularGridStreaming>(world.open("bih_struct.bin").get(),
                                                       world.open("bih_data.bin").get(), false);
        grid->setTarget(mesh.get());
        // The grid is 100 wide and the camera stands at its centre, so a radius of 500 takes in
        // all of it: one gridPass brings the four items, and none drops out by distance.
        grid->setLoadRadius(500);
        grid->setKeepRadius(600);
        grid->setCameraPosition(vector3d(50, 50, 5));
        lod = std::make_unique<TestLOD>(world.open("lod_selector.bin").get(), world.open("lod_data.bin").get(),
                                        world.open("lod_table.bin").get(), nullptr);
        lod->setBatchMesh(mesh.get());
        lod->setLevelCallback(&levels);
        mesh->addSegmentListener(lod.get());
        mesh->addSegmentListener(&notices);
    }
    ~City() {
        // The mesh is emptied while lod, its listener, is still there. lod is then reset by hand
        // because levels is declared after it and would otherwise be destroyed first, leaving lod
        // with a pointer to a dead callback.
        if (mesh) mesh->clear(1);
        lod.reset();
    }
    // Both passes work in the mesh's one record buffer, so they must run one after the other.
    void gridPass() { grid->process(mesh->getRecordBuffer(), mesh->getRecordBufferSize()); }
    void lodPass() { lod->process(mesh->getRecordBuffer(), mesh->getRecordBufferSize()); }
    bool visible(uint32_t id) const {
        SStreamedSegmentInfo info;
        // False for a segment that is not resident as well as for a hidden one; the tests add
        // has() where the difference matters.
        return mesh->getSegmentInfo(id, info) && info.Visible;
    }
    bool has(uint32_t id) const { return mesh->hasSegment(id); }
};

} // namespace

TEST(LODStreaming, ObjectsComeFromBaseSegmentsAndSwitchLevels) {
    City c;
    ASSERT_TRUE(c.mesh);
    EXPECT_EQ(c.lod->getType(), 0x434C4F44u);
    ASSERT_EQ(c.lod->getSelectors().size(), 1u);
    EXPECT_STREQ(c.lod->getSelectors()[0]->getName(), "tree");
    // Two distances separate three levels: 0, 1 and the base, 2.
    EXPECT_EQ(c.lod->getSelectors()[0]->getLevelCount(), 3u);
    EXPECT_EQ(c.lod->findSelector("tree"), c.lod->getSelectors()[0].get());
    EXPECT_EQ(c.lod->getObjectWord(0), 7u);

    c.gridPass();
    // Item 3 maps to -1: no object; object 0 counts two base segments.
    EXPECT_EQ(c.lod->getPendingCount(), 2u);
    EXPECT_TRUE(c.lod->isPending(0));
    EXPECT_TRUE(c.lod->isPending(1));
    EXPECT_EQ(c.lod->getActiveCount(), 0u);
    c.lodPass();
    EXPECT_EQ(c.lod->getPendingCount(), 0u);
    EXPECT_EQ(c.lod->getActiveCount(), 2u);
    // Without a camera the selector keeps the base level; the first pass clamps to it.
    EXPECT_EQ(c.lod->getCurrentLevel(0), 2);
    EXPECT_TRUE(c.levels.calls.empty());

    // Leaving the base: level 0 is loaded hidden; the swap waits for the preClean.
    ASSERT_TRUE(c.lod->setForcedLevel(0, 0));
    c.lodPass();
    EXPECT_EQ(c.levels.calls.back(), std::make_tuple(0u, 0u, 2u));
    EXPECT_TRUE(c.has(4));
    // The pass has already reported the new level, but what is drawn changes at preClean: until
    // then the base stays visible, so old and new are never shown together and no gap appears.
    EXPECT_FALSE(c.visible(4));
    EXPECT_TRUE(c.visible(0));
    c.mesh->preClean();
    EXPECT_TRUE(c.visible(4));
    EXPECT_FALSE(c.visible(0)) << "the grid's base segments are hidden, not removed";
    EXPECT_FALSE(c.visible(1));
    EXPECT_TRUE(c.has(0));

    // Finer to finer: the old level goes through the deferred removal, without notices.
    c.notices.removed.clear();
    ASSERT_TRUE(c.lod->setForcedLevel(0, 1));
    c.lodPass();
    EXPECT_TRUE(c.has(4));
    c.mesh->preClean();
    EXPECT_FALSE(c.has(4));
    EXPECT_TRUE(c.visible(5));
    EXPECT_TRUE(c.visible(6));
    // Segments that lod removes during a level switch are not announced to listeners, unlike those
    // removed by reset.
    EXPECT_TRUE(c.notices.removed.empty());

    // A forced level above the base gives the base: back to the grid's segments.
    ASSERT_TRUE(c.lod->setForcedLevel(0, 9));
    c.lodPass();
    // The callback gets the level after clamping, 2, not the 9 that was asked for.
    EXPECT_EQ(c.levels.calls.back(), std::make_tuple(0u, 2u, 1u));
    c.mesh->preClean();
    EXPECT_FALSE(c.has(5));
    EXPECT_FALSE(c.has(6));
    EXPECT_TRUE(c.visible(0));
    EXPECT_TRUE(c.visible(1));
    EXPECT_TRUE(c.notices.removed.empty());

    // An empty finer level: switched to without loading anything.
    const uint32_t segments = c.mesh->getSegmentCount();
    ASSERT_TRUE(c.lod->setForcedLevel(1, 0));
    c.lodPass();
    EXPECT_EQ(c.levels.calls.back(), std::make_tuple(1u, 0u, 2u));
    c.mesh->preClean();
    // Nothing is loaded for the empty level and the base segment is hidden rather than removed, so
    // the count stays the same.
    EXPECT_EQ(c.mesh->getSegmentCount(), segments);
    EXPECT_FALSE(c.visible(2));
    EXPECT_EQ(c.lod->getCurrentLevel(1), 0);

    // The same level with a visibility change: applied to the current level's segments.
    ASSERT_TRUE(c.lod->setForcedLevel(0, 1));
    c.lodPass();
    c.mesh->preClean();
    ASSERT_TRUE(c.visible(5));
    ASSERT_TRUE(c.lod->setObjectVisible(0, false));
    c.lodPass();
    // No preClean is needed here: with no level to swap, the pass sets the visibility of the
    // resident segments itself.
    EXPECT_FALSE(c.visible(5));
    EXPECT_FALSE(c.visible(6));
}

TEST(LODStreaming, AnObjectGoesAfterItsLastBaseSegmentAndResetRemovesFinerLevels) {
    City c;
    ASSERT_TRUE(c.mesh);
    c.gridPass();
    c.lodPass();
    ASSERT_TRUE(c.lod->setForcedLevel(0, 1));
    ASSERT_TRUE(c.lod->setForcedLevel(1, 1));
    c.lodPass();
    c.mesh->preClean();
    ASSERT_TRUE(c.has(5) && c.has(6) && c.has(7));

    // The mesh is told directly, in place of the grid, and passes the removal on to lod. Object 0
    // counts two base segments, so it goes at the second removal.
    c.mesh->RemoveSegment(0, 0);
    EXPECT_TRUE(c.lod->isActive(0)) << "one base segment still held";
    c.mesh->RemoveSegment(1, 0);
    EXPECT_FALSE(c.lod->isActive(0));
    // These are 4, 5 and 6, though 4 was never loaded in this test; the next pass has to cope with
    // an id that is not resident.
    EXPECT_EQ(c.lod->getRemoveListSize(), 3u) << "every finer level's ids, resident or not";
    EXPECT_TRUE(c.has(5)) << "the finer segments go at the next pass";
    c.lodPass();
    EXPECT_FALSE(c.has(5));
    EXPECT_FALSE(c.has(6));

    // A pending object released before it was read.
    c.lod->segmentAdded(0);
    // One of the object's two base segments is enough to make it pending.
    EXPECT_TRUE(c.lod->isPending(0));
    c.lod->segmentRemoved(0);
    EXPECT_FALSE(c.lod->isPending(0));

    // Drops what the removals above recorded, so the list compared below holds reset's own
    // notices.
    c.notices.removed.clear();
    c.lod->reset();
    EXPECT_FALSE(c.has(7));
    EXPECT_EQ(c.notices.removed, std::vector<uint32_t>{7}) << "reset tells the listeners";
    EXPECT_EQ(c.lod->getActiveCount(), 0u);
    EXPECT_TRUE(c.has(2)) << "base segments stay";
}

TEST(LODStreaming, ALevelThatDoesNotFitIsRemovedAgainAndRetried) {
    // Object 1's level 1 has a segment of 3000 vertices (72000 bytes) against 16 pages of 1 KB.
    City c(cityJson(3000), 16);
    ASSERT_TRUE(c.mesh);
    c.gridPass();
    c.lodPass();
    ASSERT_TRUE(c.lod->setForcedLevel(1, 1));
    c.lodPass();
    // 16 pages of 1024 bytes hold 16384, far below 72000. The failed switch leaves the object at
    // its base, with no part of the new level resident and no callback. The forced level stays
    // set, so the next pass tries again.
    EXPECT_EQ(c.lod->getCurrentLevel(1), 2);
    EXPECT_FALSE(c.has(7));
    EXPECT_TRUE(c.levels.calls.empty());
    c.lodPass();
    EXPECT_EQ(c.lod->getCurrentLevel(1), 2) << "tried again, still too large";
    // Another object's switch is not held up.
    ASSERT_TRUE(c.lod->setForcedLevel(0, 0));
    c.lodPass();
    EXPECT_EQ(c.lod->getCurrentLevel(0), 0);
}

TEST(LODStreaming, AnAbortInTheAddPhaseKeepsWhatWasActivated) {
    City c;
    ASSERT_TRUE(c.mesh);
    c.gridPass();
    c.lod->abortInAdd = true;
    c.lodPass();
    // The first object read is activated before the abort is seen; the other stays pending.
    EXPECT_EQ(c.lod->getActiveCount(), 1u);
    EXPECT_EQ(c.lod->getPendingCount(), 1u);
    EXPECT_FALSE(c.lod->isProcessing());
    c.lod->abortInAdd = false;
    // No gridPass comes in between: the object left pending by the abort is enough for this pass
    // to finish the work.
    c.lodPass();
    EXPECT_EQ(c.lod->getActiveCount(), 2u);
    EXPECT_EQ(c.lod->getPendingCount(), 0u);
}

TEST(LODStreaming, TheSelectorChoosesByDistanceFromTheCamera) {
    City c;
    ASSERT_TRUE(c.mesh);
    RefPtr<CCameraSceneNode> camera(new CCameraSceneNode(0, {13, 11, 1}, {13, 11, -10}, false));
    c.lod->setCamera(camera.get());
    c.gridPass();
    c.lodPass();
    c.lodPass();
    // Inside object 0's box: level 0; object 1 is about 52 away: the base.
    EXPECT_EQ(c.lod->getCurrentLevel(0), 0);
    EXPECT_EQ(c.lod->getCurrentLevel(1), 2);
    camera->setPosition({13, 40, 1});
    // The camera belongs to no scene that would update it, so its absolute position has to be
    // refreshed by hand before the selector can see the move.
    camera->refreshAbsoluteTransformation();
    // The camera is now 28 from the nearest point of object 0's box and about 38 from object 1's.
    // Both lie between the distances 10 and 50, which gives level 1.
    c.lodPass();
    EXPECT_EQ(c.lod->getCurrentLevel(0), 1);
    EXPECT_EQ(c.lod->getCurrentLevel(1), 1);
}

TEST(LODStreaming, DamagedFilesAreRefusedWithALine) {
    auto put = [](std::vector<uint8_t>& f, size_t at, int32_t v) {
        // A failed ASSERT returns from this lambda only, not from the test, but it does keep the
        // write inside the file.
        ASSERT_LE(at + 4, f.size());
        std::memcpy(f.data() + at, &v, 4);
    };
    // lod_table.bin: object count 2, 2 x 8 bytes, item count 4, 4 x 4 bytes.
    const size_t itemEntry = 4 + 2 * 8 + 4;
    struct Case {
        const char* what;
        std::function<void(streamtest::World&)> damage;
        uint32_t bufferSize;  // 0: the mesh's
        uint32_t activeObjects;
        uint32_t selectors;
        const char* line;  // a part of the expected log line; null for none
    };
    // The expected counts show how far a fault reaches. A bad record costs its own object, so the
    // other one still becomes active; a bad selector file leaves no selectors and no objects; a
    // bad object count keeps the selector but no objects. An item mapped to 99 counts as having no
    // object and logs nothing. Its entry is at 24 + 3 * 4 = 36 in lod_table.bin.
    const std::vector<Case> cases = {
        {"intact", nullptr, 0, 2, 1, nullptr},
        {"item mapped past the object table",
         [&](streamtest::World& w) { put(w.files["lod_table.bin"], itemEntry + 3 * 4, 99); }, 0, 2, 1, nullptr},
        {"level count above ten", [&](streamtest::World& w) { put(w.files["lod_data.bin"], 28, 11); }, 0, 1, 1,
         "level count"},
        {"selector index past the selectors", [&](streamtest::World& w) { put(w.files["lod_data.bin"], 0, 5); }, 0, 1,
         1, "selector"},
        {"record offset past the file",
         [&](streamtest::World& w) { put(w.files["lod_table.bin"], 4, 1 << 30); }, 0, 1, 1, "outside the file"},
        {"segments larger than the work buffer", nullptr, 40, 0, 1, "work buffer"},
        {"selector of no levels", [&](streamtest::World& w) { put(w.files["lod_selector.bin"], 4, 0); }, 0, 0, 0,
         "level count"},
        {"selector with a huge level count",
         [&](streamtest::World& w) { put(w.files["lod_selector.bin"], 4, 0x40000000); }, 0, 0, 0, "level count"},
        {"selector name of length 0", [&](streamtest::World& w) { put(w.files["lod_selector.bin"], 24, 0); }, 0, 0, 0,
         "name length"},
        {"selector name past the file",
         [&](streamtest::World& w) { put(w.files["lod_selector.bin"], 24, 0x7FFFFFFF); }, 0, 0, 0, "name length"},
        {"object count past the file", [&](streamtest::World& w) { put(w.files["lod_table.bin"], 0, 0x10000000); },
         0, 0, 1, "do not fit"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RefPtr<kztest::RecordingLogger> log(new kztest::RecordingLogger);
        // Installed before City is made, because the selector file is read, and refused, in a
        // constructor. City is gone again before the logger is taken out.
        setEngineLogger(log.get());
        {
            City c(cityJson(), 256, k.damage);
            ASSERT_TRUE(c.mesh);
            EXPECT_EQ(c.lod->getSelectors().size(), k.selectors);
            c.gridPass();
            if (k.bufferSize)
                c.lod->process(c.mesh->getRecordBuffer(), k.bufferSize);
            else
                c.lodPass();
            EXPECT_EQ(c.lod->getActiveCount(), k.activeObjects);
            // Refused objects are not made again.
            c.mesh->clear(0);
            // With the mesh emptied and the grid reset, the next grid pass adds the items afresh
            // and lod hears of them again. No lodPass follows, so an object that was refused would
            // show up in the pending count if it were accepted a second time.
            c.grid->reset();
            c.gridPass();
            EXPECT_LE(c.lod->getPendingCount(), size_t(k.activeObjects));
        }
        setEngineLogger(nullptr);
        // Cases that expect no line start as found; for them the loop further down checks instead
        // that no level-of-detail message was logged.
        bool found = k.line == nullptr;
        for (const auto& l : log->lines())
            if (k.line && l.text.find(k.line) != std::string::npos) found = true;
        EXPECT_TRUE(found) << (k.line ? k.line : "");
        if (!k.line) {
            for (const auto& l : log->lines()) {
                EXPECT_EQ(l.text.find("level-of-detail"), std::string::npos) << l.text;
            }
        }
    }
}

TEST(LODStreaming, RangeSelectorsOfOneLevelOrWithoutValidDistances) {
    batchtest::ContextThread context;
    kztest::ScopedEngine engine;
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        uint32_t levels;
    };
    // "first" holds the distances and "second" their margins. A margin has to be smaller than its
    // distance: 99 against 100 passes, 100 against 100 does not. One bad pair brings the whole
    // selector down to a single level, as with [0, 50], where 50 with margin 1 would be valid by
    // itself.
    const Case cases[] = {
        {"one", "[]", "[]", 1},
        {"margin equals distance", "[100]", "[100]", 1},
        {"distance 0", "[0, 50]", "[-1, 1]", 1},
        {"valid", "[100, 200]", "[99, 10]", 3},
    };
    std::string selectors;
    for (const Case& c : cases)
        selectors += std::string(selectors.empty() ? "" : ",") + "{\"kind\": \"rang\", \"first\": " + c.first +
                     ", \"second\": " + c.second + ", \"name\": \"" + c.name + "\"}";
    const streamtest::World world = streamtest::generate(
        R"({"grid": {"min": [0, 0, 0], "max": [10, 10, 10], "cells": [1, 1, 1]}, "batches": [{}],
            "lod": {"selectors": [)" + selectors + "]}}");
    ASSERT_FALSE(world.files.empty());
    CLODStreaming lod(world.open("lod_selector.bin").get(), world.open("lod_data.bin").get(),
                      world.open("lod_table.bin").get(), nullptr);
    // A selector without valid distances is still kept and can be found by name; it just has one
    // level.
    ASSERT_EQ(lod.getSelectors().size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ILODSelector* s = lod.findSelector(c.name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getLevelCount(), c.levels);
    }
}
