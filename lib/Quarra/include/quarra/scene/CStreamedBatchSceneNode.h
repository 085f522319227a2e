#pragma once
// The streamed batch mesh in the scene graph. The node's cullable parts are the mesh's visible
// segments: the culler tests each segment's box and registers it with its id as the context.
// Opaque segments are drawn per batch, once per frame, with only the segments registered in
// that frame at the front of the batch's indices (indexReorder); with the merged-opaque mode the
// node registers one entry per frame that draws every opaque batch. Transparent segments are
// drawn in the manager's back-to-front order, consecutive entries of one batch joined into one
// draw of their copied indices.
//
// Frame thread only; the mesh's worker changes batches concurrently, which is why drawing
// holds the mesh's locks (state mutex, then map locks, then a batch's lock).
#include "quarra/scene/IMeshSceneNode.h"

#include <boost/unordered_map.hpp>

#include <cstdint>
#include <vector>

namespace quarra {

class CStreamedBatchMesh;
class IBuffer;
class IVideoDriver;
struct SStreamedBatch;
struct SStreamedSegment;

class CStreamedBatchSceneNode : public IMeshSceneNode {
public:
    // What the node remembers of a batch's registrations: the frame (timer ticks) of the last
    // one, the segment ids registered in it, and those of the last draw, to see whether the set
    // changed. The sets themselves are compared: a summary of them (count and XOR of the ids)
    // takes {4, 5} and {6, 7} for one set, and the batch would draw the old frame's indices.
    struct SBatchDrawRecord {
        uint32_t BatchId = 0;
        uint32_t Frame = 0xFFFFFFFFu;
        // In registration order; the culler's order is the same from frame to frame while the
        // mesh does not change, so equal sets are mostly equal lists.
        std::vector<uint32_t> Ids;
        std::vector<uint32_t> DrawnIds;
    };

    // The mesh is not counted: its owner keeps it alive (with a counted reference, since
    // getMesh hands out counted ones) for as long as the node.
    CStreamedBatchSceneNode(IVideoDriver* driver, CStreamedBatchMesh* mesh, int32_t id = -1, bool mergedOpaque = true);
    ~CStreamedBatchSceneNode() override;

    // `context` is a segment id: registers the segment (transparent, merged opaque or solid).
    int32_t onRegisterSceneNode(intptr_t context) override;
    void render(uint32_t data) override;
    const box3d& getBoundingBox() const override;
    const box3d& getTransformedBoundingBox() override;
    // The box of the segment `segmentId`; the empty box for an id the mesh does not hold.
    void copyTransformedBoundingBox(int32_t segmentId, box3d& out) override;
    // Hands every visible segment to the visitor with its id; nothing while a grid culler
    // registers the segments itself.
    void getCullingData(ICullingVisitor* visitor) override;
    void setGridCulled(bool gridCulled) { GridCulled = gridCulled; }
    bool isGridCulled() const { return GridCulled; }
    // The segment's vertex count; -1 for an id the mesh does not hold.
    int32_t getVertexCount(uint32_t segmentId) const override;
    RefPtr<CMaterial> getMaterial(uint32_t index) const override;
    uint32_t getMaterialCount() const override;
    void setAutomaticCulling(uint32_t mode) override { CullingMode = mode; }
    uint32_t getAutomaticCulling() const override { return CullingMode; }
    RefPtr<ISceneNode> clone() override { return nullptr; }
    // The entry's data in unsigned order. Solid entries carry the batch id, so the entries of
    // one batch sort next to each other and the batch draws once for all of them; transparent
    // ones of equal distance keep the lower segment id first.
    int32_t getRenderBatchKey(uint32_t data) const override { return int32_t(data ^ 0x80000000u); }
    RefPtr<IMesh> getMesh() const override;
    void setMesh(IMesh*) {}

    CStreamedBatchMesh* getBatchMesh() const { return BatchMesh; }
    void setProfile(bool profile) { Profile = profile; }
    bool getMergedOpaque() const { return MergedOpaque; }
    // The record of a batch, or null before its first registration.
    const SBatchDrawRecord* getDrawRecord(uint32_t batchId) const;

private:
    enum class EDrawMode { Single, Concatenation };
    static uint32_t currentFrame();
    static bool isTransparent(const CMaterial* material);
    // The segment of an id under the segment map lock (held by the caller); the last look-up
    // is remembered, since the culler asks for one id's box and then registers it.
    SStreamedSegment* findSegment(uint32_t segmentId) const;
    void drawBatch(uint32_t batchId, SStreamedBatch* batch, EDrawMode mode);
    void drawTransparentSegment(uint32_t segmentId);
    void flushOpenSegments();
    // Takes the ids registered for the batch as the ones drawn; true when they are another set
    // than the ones drawn before.
    bool takeDrawnSet(SBatchDrawRecord& r);

    CStreamedBatchMesh* BatchMesh;
    boost::unordered_map<uint32_t, SBatchDrawRecord> BatchDraws{11};
    RefPtr<IVideoDriver> Driver;
    bool MergedOpaque;
    int32_t OpenBatch = -1;
    std::vector<uint32_t> OpenSegments;
    uint32_t OpenBytes = 0;
    RefPtr<IBuffer> ConcatIndexBuffer;
    // The indices of a concatenation (the index buffer points into it).
    std::vector<uint8_t> ConcatIndices;
    uint32_t CullingMode = 2;
    uint32_t LastMergedFrame = 0xFFFFFFFFu;
    bool Profile = false;
    bool GridCulled = false;
    mutable uint32_t CachedId = 0xFFFFFFFFu;
    mutable SStreamedSegment* CachedSegment = nullptr;
    // Sorted copies for comparing two lists of one set in different orders.
    std::vector<uint32_t> SortedIds;
    std::vector<uint32_t> SortedDrawnIds;
};

} // namespace quarra
