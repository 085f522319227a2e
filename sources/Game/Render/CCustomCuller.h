#pragma once
// The game's culler. Ordinary nodes go through the engine's default culler; the streamed city
// does not: the camera's view frustum is projected onto the ground, the footprint rasterised
// onto the streaming grid, the segments of the cells wholly inside it registered without a
// test, and those of the cells on its border tested against the frustum's box and three of its
// planes. A segment listed in several cells is handled once per frame (one bit per id).
//
// A segment with finer levels of detail links them: wherever its cells are in view, the level
// its object shows is registered with it (a finer level's segments are in no cell). While a
// finer level shows, the base segment is hidden: it is not registered, but still links.
//
// Frame thread only. The batch mesh's state mutex is held for the whole grid culling, because
// the streaming worker changes its segments; the linked ids are read under the level-of-detail
// streaming's read lock.
#include "quarra/core/Geometry.h"
#include "quarra/scene/GridRasterizer.h"
#include "quarra/scene/ICuller.h"

#include <cstdint>
#include <vector>

namespace quarra {
class CLODStreaming;
class CRegularGridStreaming;
class CStreamedBatchMesh;
class CStreamedBatchSceneNode;
struct ViewFrustum;
}

// What the grid culling works on; the world's active part by default.
struct GridCullingSources {
    quarra::CRegularGridStreaming* grid = nullptr;
    // The segments linked to a segment (its object's levels of detail); may be null.
    quarra::CLODStreaming* segmentTable = nullptr;
    quarra::CStreamedBatchMesh* batchMesh = nullptr;
    quarra::CStreamedBatchSceneNode* batchNode = nullptr;
};

class CCustomCuller : public quarra::ICuller {
public:
    // Where the sources come from; null restores the world's.
    using SourcesHook = GridCullingSources (*)();
    static void SetSourcesHook(SourcesHook hook);

    CCustomCuller();
    ~CCustomCuller() override;

    // The default culling below `start` (null: the root); for the whole scene, the grid
    // culling of the streamed city after it.
    void registerSceneNodes(quarra::CSceneManager* manager, const quarra::RefPtr<quarra::ISceneNode>& start) override;
    void registerSceneNodeArray(quarra::CSceneManager* manager, const quarra::SSceneNodeArray& nodes) override;
    void onActiveCameraChanged(quarra::CSceneManager* manager) override;
    void onNodeSceneManagerChanged(quarra::CSceneManager* manager, quarra::ISceneNode* node) override;

    uint8_t cullDirty = 1;
    uint32_t GetRegisteredBatches() const { return registeredBatches; }
    const std::vector<quarra::SGridCell>& GetBorderCells() const { return borderCells; }
    const std::vector<quarra::SGridSpan>& GetMiddleSpans() const { return middleSpans; }
    quarra::ICuller* GetSceneCuller() const { return sceneCuller.get(); }
    // Capacity of the per-frame vectors (they keep their storage between frames).
    size_t GetStorageCapacity() const;

    // The eight corners of the frustum (far then near cap, each with the side pairs (top,
    // left), (bottom, left), (top, right), (bottom, right)); a corner of parallel planes is
    // the origin.
    static void FrustumCorners(const quarra::ViewFrustum& frustum, quarra::vector3d (&corners)[8]);
    // The edges of the convex hull of the points' (x, y), appended to `edges`.
    static void HullEdges(const quarra::vector3d* points, size_t count, std::vector<quarra::SGridEdge>& edges);
    // Whether a border cell's box is kept: it meets the frustum's box and lies on the inner side
    // of the far, left and right planes.
    static bool BorderBoxVisible(const quarra::ViewFrustum& frustum, const quarra::box3d& box);
    // Appends the ids of a gap-coded cell list.
    static void DecodeCellList(const uint8_t* begin, const uint8_t* end, std::vector<uint32_t>& ids);

private:
    void GridCulling(quarra::CSceneManager* manager, const GridCullingSources& sources);
    // Registers the segment when it is shown, and the shown segments linked to it.
    void RegisterBatch(uint32_t id, bool shown);
    void RegisterLinked(uint32_t id);
    enum class BatchState { Unknown, Hidden, Shown };
    // Whether the batch mesh holds the segment and shows it; its box when it holds it.
    BatchState FindBatch(uint32_t id, const quarra::box3d*& box) const;

    quarra::RefPtr<quarra::ICuller> sceneCuller;
    quarra::CRegularGridStreaming* grid = nullptr;
    quarra::CLODStreaming* segmentTable = nullptr;
    quarra::CStreamedBatchMesh* batchMesh = nullptr;
    quarra::CStreamedBatchSceneNode* batchNode = nullptr;
    uint32_t registeredBatches = 0;
    std::vector<quarra::SGridCell> borderCells;
    std::vector<quarra::SGridSpan> middleSpans;
    std::vector<uint32_t> visited;
    uint32_t visitedBits = 0;
    // One bit per level-of-detail object whose levels were registered this frame: an object's
    // base segments all link the same levels.
    std::vector<uint32_t> linkedObjects;
    // Scratch storage kept between frames.
    std::vector<quarra::SGridEdge> edges;
    std::vector<uint32_t> cellIds;
};
