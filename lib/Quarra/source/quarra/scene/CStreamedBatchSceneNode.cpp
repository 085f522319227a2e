/*
 * Draws the segments of a streamed batch mesh, keeping for each batch a record of the segments
 * that registered in the current frame. Culling visits segments by id, registration adds each one
 * to its batch's record and queues render entries, and render turns those entries into draws. An
 * opaque batch is drawn once with all its registered segments, while transparent segments are
 * gathered into runs of one batch and copied into an index buffer owned by the node. Registration
 * and drawing must see the same currentFrame value, or the record counts as stale. Locks go from
 * segment map to batch map to batch.
 */
#include "quarra/scene/CStreamedBatchSceneNode.h"

#include "quarra/core/Timer.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CStreamedBatchMesh.h"
#include "quarra/scene/ICuller.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/IBuffer.h"
#include "quarra/video/IVideoDriver.h"

#include "kzf/debugger/Profiler.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <optional>

namespace quarra {

namespace {

// The driver option a batch draw switches off for itself.
constexpr uint32_t kSuspendedDriverOption = 2;

// The minimum corner lies above the maximum, so no point is inside. The box is static because
// getBoundingBox returns it by reference.
const box3d& emptyBox() {
    static const box3d box(vector3d(FLT_MAX, FLT_MAX, FLT_MAX), vector3d(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    return box;
}

} // namespace

CStreamedBatchSceneNode::CStreamedBatchSceneNode(IVideoDriver* driver, CStreamedBatchMesh* mesh, int32_t id,
                                                 bool mergedOpaque)
    : IMeshSceneNode(id, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)), BatchMesh(mesh), Driver(driver),
      MergedOpaque(mergedOpaque) {
    BatchDraws.max_load_factor(1.0f);
    if (Driver) ConcatIndexBuffer = Driver->createBuffer(EBT_INDEX, EBU_DYNAMIC, 0, nullptr, false);
}

CStreamedBatchSceneNode::~CStreamedBatchSceneNode() {
    // The last concatenated draw may have given this buffer a pointer into ConcatIndices, which
    // goes away with the node, so the buffer is detached while both still exist.
    if (ConcatIndexBuffer) ConcatIndexBuffer->setData(0, nullptr, false);
}

// The value serves as a frame number: it stamps draw records and segments, and drawBatch refuses a
// record stamped with any other value.
uint32_t CStreamedBatchSceneNode::currentFrame() { return Timer::getTickCount(); }

// Looks only at the first pass of the material's current technique. A missing material, renderer
// or pass counts as opaque, so such a batch still takes the solid path.
bool CStreamedBatchSceneNode::isTransparent(const CMaterial* material) {
    const CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    if (!renderer) return false;
    const SRenderPass* pass = renderer->getPass(material->getTechnique(), 0);
    return pass && pass->RenderState.BlendEnable;
}

const CStreamedBatchSceneNode::SBatchDrawRecord* CStreamedBatchSceneNode::getDrawRecord(uint32_t batchId) const {
    auto it = BatchDraws.find(batchId);
    return it == BatchDraws.end() ? nullptr : &it->second;
}

// The caller must hold SegmentMapLock, both for the lookup and for as long as it uses the returned
// pointer. While getCullingData is visiting a segment, a question about that id is answered from
// the cache without a map lookup.
SStreamedSegment* CStreamedBatchSceneNode::findSegment(uint32_t segmentId) const {
    if (segmentId == CachedId) return CachedSegment;
    auto it = BatchMesh->Segments.find(segmentId);
    return it == BatchMesh->Segments.end() ? nullptr : it->second;
}

// --- culling and registration ------------------------------------------------------------------

const box3d& CStreamedBatchSceneNode::getBoundingBox() const {
    return BatchMesh ? BatchMesh->getBoundingBox() : emptyBox();
}

// The node's own transformation is not applied, so this equals a world-space box only while that
// transformation is the identity.
const box3d& CStreamedBatchSceneNode::getTransformedBoundingBox() { return getBoundingBox(); }

void CStreamedBatchSceneNode::copyTransformedBoundingBox(int32_t segmentId, box3d& out) {
    if (!BatchMesh) {
        out = emptyBox();
        return;
    }
    // The box is copied out under the lock, so the caller's result does not depend on the segment
    // staying in the map.
    BatchMesh->SegmentMapLock.Lock();
    const SStreamedSegment* segment = findSegment(uint32_t(segmentId));
    out = segment ? segment->Box : emptyBox();
    BatchMesh->SegmentMapLock.Unlock();
}

int32_t CStreamedBatchSceneNode::getVertexCount(uint32_t segmentId) const {
    SStreamedSegmentInfo info;
    // A missing mesh and an unknown segment both give -1, which keeps them apart from a segment
    // with zero vertices.
    if (!BatchMesh || !BatchMesh->getSegmentInfo(segmentId, info)) return -1;
    return int32_t(info.VertexCount);
}

void CStreamedBatchSceneNode::getCullingData(ICullingVisitor* visitor) {
    if (!BatchMesh || !visitor || GridCulled) return;
    std::optional<kzf::ProfileScope> scope;
    if (Profile) scope.emplace("CStreamedBatchSceneNode::getCullingData");
    BatchMesh->SegmentMapLock.Lock();
    for (const auto& [id, segment] : BatchMesh->Segments) {
        if (!(segment->Flags & 1)) continue;
        // The cache is filled before the visitor runs, so that calls it makes back into this node
        // for the same id find the segment at once. It is reset before the lock is released,
        // because the pointer may not outlive the map entry.
        CachedId = id;
        CachedSegment = segment;
        visitor->visit(this, intptr_t(id));
    }
    CachedId = 0xFFFFFFFFu;
    CachedSegment = nullptr;
    BatchMesh->SegmentMapLock.Unlock();
}

// The context is the segment id that getCullingData gave the visitor. What gets queued depends on
// the material: a transparent segment gets an entry of its own, merged opaque mode gets one entry
// per frame for all batches, and otherwise each segment queues an entry carrying its batch id.
int32_t CStreamedBatchSceneNode::onRegisterSceneNode(intptr_t context) {
    if (!BatchMesh) return 1;
    std::optional<kzf::ProfileScope> scope;
    if (Profile) scope.emplace("CStreamedBatchSceneNode::onRegisterSceneNode");
    const uint32_t segmentId = uint32_t(context);
    CSceneManager* manager = getSceneManager();
    ISceneNodeRegistrar* target = manager ? manager->getRegistrationTarget() : nullptr;

    BatchMesh->SegmentMapLock.Lock();
    SStreamedSegment* segment = findSegment(segmentId);
    if (!segment) {
        BatchMesh->SegmentMapLock.Unlock();
        return 1;
    }
    BatchMesh->BatchMapLock.Lock();
    SStreamedBatch* batch = BatchMesh->findBatch(segment->BatchId);
    if (!batch) {
        BatchMesh->BatchMapLock.Unlock();
        BatchMesh->SegmentMapLock.Unlock();
        return 1;
    }
    const uint32_t frame = currentFrame();
    auto [it, made] = BatchDraws.try_emplace(batch->Id);
    SBatchDrawRecord& r = it->second;
    if (made) r.BatchId = batch->Id;
    // The first segment of a batch to register in a frame empties the list; later ones in that
    // frame append to it. A batch with no registration keeps its old stamp and is therefore
    // skipped by drawBatch.
    if (r.Frame != frame) {
        // Nothing of the batch was drawn last time: its next draw reorders for certain.
        if (batch->VisibleIndexBytes == 0) r.DrawnIds.clear();
        r.Ids.clear();
        r.Frame = frame;
    }
    CMaterial* material = batch->Material.get();
    if (target) {
        if (isTransparent(material)) {
            const vector3d centre = segment->Box.getCenter();
            target->registerNodeForRendering(this, context, material, segmentId, ESNRP_TRANSPARENT, &centre,
                                             int32_t(segment->RenderLayer));
        } else if (MergedOpaque) {
            // The data value 0xFFFFFFFF tells render to draw all opaque batches, so a second entry
            // in the same frame would repeat the whole draw.
            if (LastMergedFrame != frame) {
                LastMergedFrame = frame;
                target->registerNodeForRendering(this, context, nullptr, 0xFFFFFFFFu, ESNRP_AUTOMATIC, nullptr,
                                                 kNodeRenderingLayer);
            }
        } else {
            target->registerNodeForRendering(this, context, material, batch->Id, ESNRP_SOLID, nullptr,
                                             kNodeRenderingLayer);
        }
    }
    // The stamp and the id are recorded even without a registration target. The stamp keeps the
    // low 16 bits of the frame, and drawBatch cuts the frame the same way for indexReorder: frame
    // 65537 becomes 1 on both sides.
    segment->FrameStamp = uint16_t(frame);
    r.Ids.push_back(segmentId);
    BatchMesh->BatchMapLock.Unlock();
    BatchMesh->SegmentMapLock.Unlock();
    return 1;
}

// --- drawing -----------------------------------------------------------------------------------

void CStreamedBatchSceneNode::render(uint32_t data) {
    if (!Driver || !BatchMesh) return;
    CSceneManager* manager = getSceneManager();
    if (data == 0xFFFFFFFFu) {
        if (!MergedOpaque) return;
        kzf::LockGuard<kzf::Mutex> state(BatchMesh->StateMutex);
        BatchMesh->BatchMapLock.Lock();
        // This walks every batch of the mesh, including those with nothing registered; drawBatch
        // drops them by their record.
        for (const auto& [id, batch] : BatchMesh->Batches)
            if (!isTransparent(batch->Material.get())) drawBatch(id, batch, EDrawMode::Single);
        BatchMesh->BatchMapLock.Unlock();
        return;
    }
    if (manager && manager->getCurrentPass() == ESNRP_TRANSPARENT) {
        drawTransparentSegment(data);
        return;
    }
    // Every visible segment of the batch has an entry, and they sort together: the last of
    // them draws the batch, with all of their indices.
    if (manager) {
        uint32_t nextData = 0;
        if (manager->getNextRenderEntry(&nextData, nullptr) == this && nextData == data) return;
    }
    BatchMesh->BatchMapLock.Lock();
    SStreamedBatch* batch = BatchMesh->findBatch(data);
    if (batch) drawBatch(data, batch, EDrawMode::Single);
    BatchMesh->BatchMapLock.Unlock();
}

// Expects BatchMapLock to be held, and in Concatenation mode SegmentMapLock too, since that branch
// searches the segment map. The checks that can return come before any driver state is touched, so
// the suspended option is restored on every path that switched it off.
void CStreamedBatchSceneNode::drawBatch(uint32_t batchId, SStreamedBatch* batch, EDrawMode mode) {
    auto it = BatchDraws.find(batchId);
    const uint32_t frame = currentFrame();
    if (it == BatchDraws.end() || it->second.Frame != frame || it->second.Ids.empty()) return;
    SBatchDrawRecord& r = it->second;
    if (!batch->MeshBuffer || !batch->MeshBuffer->VertexStreams) return;

    Driver->setTransform(ETS_WORLD, getAbsoluteTransformation());
    const bool suspend = (Driver->getOptions() & kSuspendedDriverOption) != 0;
    if (suspend) Driver->setOption(kSuspendedDriverOption, false);
    CMaterial* material = batch->Material.get();
    Driver->setMaterial(material, material ? material->getTechnique() : 0, batch->AttributeMap.get());
    const bool changed = takeDrawnSet(r);

    if (mode == EDrawMode::Single) {
        batch->BatchLock.WriteLock(-1);
        const uint32_t bytes = BatchMesh->indexReorder(batchId, changed, uint16_t(r.Frame));
        SPrimitiveDescription primitives = batch->MeshBuffer->PrimitiveStream;
        // The reorder reports bytes and an index takes two, so 120 bytes give 60 indices. Only the
        // local copy of the description is changed.
        primitives.IndexCount = bytes / 2;
        if (primitives.IndexCount) Driver->drawPrimitives(batch->MeshBuffer->VertexStreams.get(), primitives);
        batch->BatchLock.WriteUnlock();
    } else {
        // The worker may have removed segments since they registered: each id is looked up
        // again under the batch's lock, and the draw covers what was copied.
        ConcatIndices.resize(OpenBytes);
        uint32_t copied = 0;
        batch->BatchLock.Lock(-1);
        batch->IndexLock.Lock();
        for (uint32_t id : OpenSegments) {
            auto s = BatchMesh->Segments.find(id);
            if (s == BatchMesh->Segments.end() || s->second->BatchId != batchId) continue;
            const SStreamedSegment& segment = *s->second;
            const uint32_t bytes = segment.IndexBytesReserved;
            // A reservation that grew after the segment was queued could overrun the scratch
            // array, which was sized from OpenBytes. Such a segment is left out of this draw. The
            // offset is added in 64 bits so that the sum cannot wrap past the capacity test.
            if (copied + bytes > ConcatIndices.size() ||
                uint64_t(segment.IndexOffset) + bytes > uint64_t(batch->IndexCapacity))
                continue;
            std::memcpy(ConcatIndices.data() + copied, batch->IndexStorage + segment.IndexOffset, bytes);
            copied += bytes;
        }
        batch->IndexLock.Unlock();
        SPrimitiveDescription primitives = batch->MeshBuffer->PrimitiveStream;
        // The copied segments may refer to vertices anywhere in the batch, so the draw covers its
        // full vertex range.
        primitives.FirstVertex = 0;
        primitives.EndVertex = batch->MeshBuffer->VertexStreams->VertexCount;
        batch->BatchLock.Unlock();
        if (copied && ConcatIndexBuffer) {
            ConcatIndexBuffer->setData(copied, ConcatIndices.data(), false);
            ConcatIndexBuffer->markDirty();
            ConcatIndexBuffer->addDirtyRange(0, copied);
            primitives.IndexBuffer = ConcatIndexBuffer;
            primitives.IndexCount = copied / 2;
            Driver->drawPrimitives(batch->MeshBuffer->VertexStreams.get(), primitives);
        }
    }
    if (suspend) Driver->setOption(kSuspendedDriverOption, true);
}

// Returns whether the set of ids differs from the last drawn one, ignoring order. With Ids {3, 5}
// and DrawnIds {5, 3} the sorted copies match, so the result is false, yet DrawnIds becomes {3, 5}
// and the next frame passes the cheap first comparison.
bool CStreamedBatchSceneNode::takeDrawnSet(SBatchDrawRecord& r) {
    const bool sameSize = r.Ids.size() == r.DrawnIds.size();
    if (sameSize && std::equal(r.Ids.begin(), r.Ids.end(), r.DrawnIds.begin())) return false;
    bool changed = true;
    if (sameSize) {
        // Another set, or the same one in another order (the mesh changed).
        SortedIds.assign(r.Ids.begin(), r.Ids.end());
        SortedDrawnIds.assign(r.DrawnIds.begin(), r.DrawnIds.end());
        std::sort(SortedIds.begin(), SortedIds.end());
        std::sort(SortedDrawnIds.begin(), SortedDrawnIds.end());
        changed = SortedIds != SortedDrawnIds;
    }
    // In this order, so that the next frame's list in the same order compares at once.
    r.DrawnIds.assign(r.Ids.begin(), r.Ids.end());
    return changed;
}

void CStreamedBatchSceneNode::flushOpenSegments() {
    if (OpenSegments.empty()) return;
    // The mesh's order: segment map, batch map, then the batch.
    BatchMesh->SegmentMapLock.Lock();
    BatchMesh->BatchMapLock.Lock();
    if (SStreamedBatch* batch = BatchMesh->findBatch(uint32_t(OpenBatch)))
        drawBatch(uint32_t(OpenBatch), batch, EDrawMode::Concatenation);
    BatchMesh->BatchMapLock.Unlock();
    BatchMesh->SegmentMapLock.Unlock();
    // The run is dropped even if its batch has vanished from the mesh, so stale ids cannot leak
    // into the next run.
    OpenSegments.clear();
    OpenBytes = 0;
}

// For entries A and B of batch 1 followed by C of batch 2, A and B are collected, C flushes them
// and opens a new run, and C is drawn once the next entry belongs to another node. Entry order is
// kept throughout.
void CStreamedBatchSceneNode::drawTransparentSegment(uint32_t segmentId) {
    int32_t batchId = -1;
    uint32_t reserved = 0;
    BatchMesh->SegmentMapLock.Lock();
    if (const SStreamedSegment* segment = findSegment(segmentId)) {
        batchId = segment->BatchId;
        reserved = segment->IndexBytesReserved;
    }
    // The lock is released before flushOpenSegments, which takes it again itself.
    BatchMesh->SegmentMapLock.Unlock();
    if (batchId != -1) {
        // The flush has to precede the assignment below, because it reads OpenBatch to find the
        // batch of the old run.
        if (batchId != OpenBatch && !OpenSegments.empty()) flushOpenSegments();
        OpenBatch = batchId;
        OpenSegments.push_back(segmentId);
        OpenBytes += reserved;
    }
    CSceneManager* manager = getSceneManager();
    // This is reached even if the segment was not found; otherwise a run waiting for its last
    // entry would never be drawn.
    if (manager && manager->getNextRenderEntry(nullptr, nullptr) == this) return;
    flushOpenSegments();
}

// --- materials and mesh ------------------------------------------------------------------------

RefPtr<CMaterial> CStreamedBatchSceneNode::getMaterial(uint32_t index) const {
    return BatchMesh ? BatchMesh->getMaterial(index) : nullptr;
}

uint32_t CStreamedBatchSceneNode::getMaterialCount() const { return BatchMesh ? BatchMesh->getMeshBufferCount() : 0; }

RefPtr<IMesh> CStreamedBatchSceneNode::getMesh() const { return RefPtr<IMesh>(BatchMesh); }

} // namespace quarra
