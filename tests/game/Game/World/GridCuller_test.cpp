// The game's grid culler on a world streamed from files of tools/stream_files.py: what it
// registers of the city's segments for a camera, with the world's grid, batch mesh and
// level-of-detail streaming, through a batch node that records its registrations.
#include "WorldStreamingKit.h"

#include "Batching/LODStreaming.h"
#include "Game/Render/CCustomCuller.h"
#include "quarra/scene/CLODStreaming.h"
#include "quarra/scene/CRegularGridStreaming.h"
#include "quarra/scene/CStreamedBatchSceneNode.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace worldtest;

namespace {

// Records the segment ids it is registered with instead of adding entries to the lists.
class RecordingBatchNode : public quarra::CStreamedBatchSceneNode {
public:
    explicit RecordingBatchNode(quarra::CStreamedBatchMesh* mesh) : CStreamedBatchSceneNode(nullptr, mesh) {}
    int32_t onRegisterSceneNode(intptr_t context) override {
        ids.push_back(uint32_t(context));
        return 1;
    }
    std::vector<uint32_t> ids;
};

GridCullingSources g_sources;
GridCullingSources Sources() { return g_sources; }

// Grid of 8 x 8 cells of 250 units round the origin. Item 0 lies in two cells round the
// origin, items 1 and 2 are the base of a level-of-detail object whose finer level (segments 4
// and 5) has two segments, item 3 lies in the far corner, beyond the streaming radius.
std::string CullerCity() {
    const std::string part = R"({"seed": 3, "grid": {"min": [-1000, -1000, -100], "max": [1000, 1000, 400], "cells": [8, 8, 1]},
        "batches": [{}, {}],
        "objects": [{"box": [-240, -10, 0, 240, 10, 40], "cells": [[3, 3, 0], [4, 3, 0]]},
                    {"box": [-100, 60, 0, -20, 140, 40], "batch": 1},
                    {"box": [20, 60, 0, 100, 140, 40], "batch": 1},
                    {"box": [900, 900, 0, 980, 980, 40]}],
        "lod": {"selectors": [{"kind": "rang", "first": [150], "second": [10], "name": "tower#1"}],
                "objects": [{"selector": 0, "box": [-100, 60, 0, 100, 140, 40], "base": [1, 2],
                             "levels": [{"segments": [{"batch": 1, "box": [-100, 60, 0, -20, 140, 60]},
                                                      {"batch": 0, "box": [20, 60, 0, 100, 140, 60]}]}]}]}})";
    return R"({"archives": {"city_in": {"streams": )" + part + R"(}, "city_out": {"streams": )" + PartStreams(2, 150000) +
           "}}}";
}

class GridCuller : public StreamingWorlds {
protected:
    ~GridCuller() override {
        CCustomCuller::SetSourcesHook(nullptr);
        if (node_) node_->remove();
    }

    // Loads the city with the recording node as the culler's batch node.
    void LoadCity() {
        Load(CullerCity());
        if (HasFatalFailure()) return;
        CityPart& part = Part(0);
        Look();
        ASSERT_NE(part.lodStreaming, nullptr);
        node_ = new RecordingBatchNode(part.batchMesh.get());
        app_.GetDevice()->getSceneManager()->getRootSceneNode()->addChild(node_.get());
        g_sources.grid = part.gridStreaming.get();
        g_sources.segmentTable = part.lodStreaming.get();
        g_sources.batchMesh = part.batchMesh.get();
        g_sources.batchNode = node_.get();
        CCustomCuller::SetSourcesHook(&Sources);
    }
    // Streams the part round the origin and shows the object's level: passes run until the
    // object is active at that level with its first segment there shown (bounded).
    void ShowLevel(uint8_t level) {
        quarra::CLODStreaming* lod = Part(0).lodStreaming.get();
        const uint32_t shown = level == 0 ? 4u : 1u;
        for (int i = 0; i < 12; ++i) {
            // Another radius each time: a pass starts on every update.
            Update({0, 0, 0}, 600.f + float(i % 2), 800.f);
            WaitForPasses();
            lod->setForcedLevel(0, level);
            const quarra::SStreamedSegment* s = Segment(shown);
            if (lod->getCurrentLevel(0) == int32_t(level) && s && (s->Flags & 1)) break;
        }
        ASSERT_EQ(lod->getCurrentLevel(0), int32_t(level))
            << "pending " << lod->isPending(0) << " segment 1 " << (Segment(1) != nullptr) << " segment 0 "
            << (Segment(0) != nullptr) << " loaded 1 " << Part(0).gridStreaming->isLoaded(1) << " object of 1 "
            << lod->getObjectOfSegment(1) << " objects " << lod->getObjectTableSize();
    }
    // From high above the grid's middle, looking down: the whole grid lies inside the footprint.
    void Look() {
        quarra::CCameraSceneNode* camera = UseCamera({0, 0, 5000}, {0, 0, 0});
        camera->setUpVector({0, 1, 0});
        camera->setNearValue(1.f);
        camera->setFarValue(20000.f);
        camera->updateAbsoluteTransformation(0);
        camera->onRegisterSceneNode(0);
    }
    const quarra::SStreamedSegment* Segment(uint32_t id) {
        return Part(0).batchMesh->getSegment(id);
    }
    // The ids the culler registers for the whole scene (or below the root), sorted.
    std::vector<uint32_t> Cull(CCustomCuller& culler, quarra::ISceneNode* root = nullptr) {
        node_->ids.clear();
        culler.registerSceneNodes(app_.GetDevice()->getSceneManager(), quarra::RefPtr<quarra::ISceneNode>(root));
        std::vector<uint32_t> ids = node_->ids;
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    quarra::RefPtr<RecordingBatchNode> node_;
};

} // namespace

TEST_F(GridCuller, RegistersEachShownSegmentOnceWithTheShownLevelOfItsObject) {
    struct Case {
        const char* what;
        uint8_t level;
        std::vector<uint32_t> ids;
        uint32_t counted;
    };
    // Item 0 is listed in two cells; item 3 is not streamed in; with the finer level shown its
    // two segments come once, through the hidden base segments 1 and 2 which are not registered.
    const Case cases[] = {
        {"base level", 1, {0, 1, 2}, 3},
        {"finer level", 0, {0, 4, 5}, 1},
    };
    LoadCity();
    if (HasFatalFailure()) return;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShowLevel(c.level);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Part(0).gridStreaming->isLoaded(0));
        ASSERT_FALSE(Part(0).gridStreaming->isLoaded(3)) << "the far corner lies beyond the streaming radius";
        CCustomCuller culler;
        EXPECT_EQ(Cull(culler), c.ids);
        EXPECT_EQ(culler.GetRegisteredBatches(), c.counted) << "linked segments are not counted";
        EXPECT_TRUE(culler.GetBorderCells().empty()) << "the footprint covers the whole grid";
        EXPECT_FALSE(culler.GetMiddleSpans().empty());
        EXPECT_TRUE(node_->isGridCulled());
        // The next frame registers the same again: nothing is kept from one to the next.
        EXPECT_EQ(Cull(culler), c.ids);
        // Below a given root no grid culling runs: the default culling tests the node's shown
        // segments and keeps the same ones.
        EXPECT_EQ(Cull(culler, node_.get()), c.ids);
        EXPECT_EQ(culler.GetRegisteredBatches(), 0u);
        EXPECT_FALSE(node_->isGridCulled());
    }
}
