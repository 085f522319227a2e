#pragma once
// All streamed static geometry of the city in one mesh whose buffers are batches.
//
// A batch (one per batch id) has one material, one vertex attribute map, one block of the
// shared vertex buffer (CVertexDataAllocator) and one growable 16-bit index buffer. Geometry
// comes and goes in segments: one object's vertices inside the batch's block, its range of the
// batch's indices, its box, a visible flag and an optional extension record. The streaming
// processors (grid, levels of detail) add and remove them on the mesh's worker task; the scene
// node draws each batch's visible prefix after indexReorder; the frame thread uploads vertex
// data once per frame (flushVertexUploads) and applies queued visibility and removals at
// preClean.
//
// Batch ids: bits 0-12 the base id, bits 13-15 the overflow variant (1, 2 or 4) that takes a
// segment whose vertices no longer fit the base's block. A batch record in the batch-info file
// (at 4 + base id x stride; the stride is the file's first word): the material index (int16),
// for every pass of every technique of the material's renderer 30 bytes (the stream of vertex
// attributes 0-29, -1 for none), then the vertex-stream header as readStreamHeader reads it.
//
// Lock order: the state mutex (every change), then the segment and batch map locks, then a
// batch's lock, then its index spin lock; the upload lock is taken alone. Nested exclusive
// holds of a map lock and a batch lock are taken by trying the inner one and backing off, so
// that a drawing thread that holds a batch and looks it up again cannot deadlock with them.
#include "quarra/core/CVertexDataAllocator.h"
#include "quarra/scene/IStreamedBatchMesh.h"
#include "quarra/scene/IStreamingProcessor.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialVertexAttributeMap.h"

#include "kzf/thread/Mutex.h"
#include "kzf/thread/ReadWriteLock.h"
#include "kzf/thread/SpinLock.h"

#include <boost/unordered_map.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

namespace quarra {

class CColladaDatabase;
class CCpuFunctorTask;
class CVertexStreams;
class IReadFile;
class IVideoDriver;

// A segment of a batch.
struct SStreamedSegment {
    // The segment's extension record (SegmentExt in the game), or null.
    void* Ext = nullptr;
    box3d Box;
    // Byte offset of the segment's indices in its batch's index data.
    uint32_t IndexOffset = 0;
    uint32_t IndexBytes = 0;
    uint32_t IndexBytesReserved = 0;
    SVertexChunk* VertexChunks = nullptr;
    uint32_t VertexBytes = 0;
    uint32_t VertexBytesReserved = 0;
    int16_t RenderLayer = 0;
    // The frame the segment was last registered for drawing in.
    uint16_t FrameStamp = 0;
    // With the variant bits.
    uint16_t BatchId = 0;
    // Bit 0: visible.
    uint8_t Flags = 0;
};

// A batch: its material, vertex block, index data and segments (read by the scene node that
// draws the mesh, under the mesh's locks).
struct SStreamedBatch {
    uint32_t Id = 0;
    uint8_t* IndexStorage = nullptr;
    uint32_t IndexCapacity = 0;
    // The block the next reorder writes into before the two change places.
    uint8_t* IndexSpare = nullptr;
    uint32_t IndexSpareCapacity = 0;
    uint32_t VertexBlock = CVertexDataAllocator::kInvalidBlock;
    // Bytes of index data handed out (the high-water mark).
    uint32_t IndexBytesUsed = 0;
    uint32_t Stride = 0;
    RefPtr<CMeshBuffer> MeshBuffer;
    RefPtr<CMaterial> Material;
    RefPtr<CMaterialVertexAttributeMap> AttributeMap;
    boost::unordered_map<uint32_t, SStreamedSegment*> Segments{11};
    // {offset, size}, a max-heap on size.
    std::vector<std::pair<uint32_t, uint32_t>> FreeIndexRanges;
    uint32_t VisibleIndexBytes = 0;
    kzf::SpinLock IndexLock;
    kzf::RecursiveReadLock BatchLock;
    bool Dirty = true;
};

// Where a segment's vertices lie, for code that changes them in place: its chunks index the
// shared buffer's client memory (Pages); a stream's offset less BlockBase is its attribute's
// offset inside a vertex.
struct SSegmentVertexView {
    SStreamedSegment* Segment = nullptr;
    uint8_t* Pages = nullptr;
    uint32_t Stride = 0;
    uint32_t BlockBase = 0;
    const CVertexStreams* Streams = nullptr;
};

// Told of the batches that appear and go (the world adjusts their materials).
class IStreamedBatchCallback {
public:
    virtual ~IStreamedBatchCallback() = default;
    virtual void onBatch(uint32_t batchId, RefPtr<CMaterial>& material) = 0;
};

// Told of every segment the grid adds or removes (unless the call says not to).
class IStreamedSegmentListener {
public:
    virtual ~IStreamedSegmentListener() = default;
    virtual void segmentAdded(uint32_t segmentId) = 0;
    virtual void segmentRemoved(uint32_t segmentId) = 0;
};

class CStreamedBatchMesh : public IStreamedBatchMesh, public IStreamingTarget {
    // Walks the segment and batch maps and draws batches under the mesh's locks.
    friend class CStreamedBatchSceneNode;

public:
    static constexpr uint32_t kBaseIdMask = 0x1FFF;
    static constexpr uint32_t kVariantShift = 13;
    static constexpr uint32_t kVariantsMade = 8;
    // The widening of the world box read from the stream-info file.
    static constexpr float kWorldBoxMargin = 1000.f;

    // Reads the world box and the work-buffer size from the stream-info file and the record
    // stride from the batch-info file (kept open), opens the materials on the database (not
    // owned; null: batches get no material) and builds the allocator over the vertex buffer
    // (made by the driver when null). A mesh whose files do not read refuses every batch.
    CStreamedBatchMesh(IVideoDriver* driver, IReadFile* streamInfo, IReadFile* batchInfo,
                       CColladaDatabase* materials, uint32_t pageSize, uint32_t pageCount,
                       IBuffer* vertexBuffer = nullptr);
    // Ends a running pass first (asking it to stop), then frees everything. The processors are
    // not called: their owner drops them first.
    ~CStreamedBatchMesh() override;

    // --- IMesh -----------------------------------------------------------------------------
    RefPtr<IMesh> clone() override { return nullptr; }
    uint32_t getMeshBufferCount() const override;
    RefPtr<CMeshBuffer> getMeshBuffer(uint32_t index) const override;
    RefPtr<CMaterial> getMaterial(uint32_t index) const override;
    RefPtr<CMaterialVertexAttributeMap> getMaterialVertexAttributeMap(uint32_t index) const override;
    void setMaterial(uint32_t, CMaterial*, CMaterialVertexAttributeMap*) override {}
    const box3d& getBoundingBox() const override { return WorldBox; }
    void setBoundingBox(const box3d&) override {}
    uint32_t getMeshType() const override { return 0; }

    // --- IStreamedBatchMesh ----------------------------------------------------------------
    uint32_t getBatchSegmentCount(uint32_t batchId) const override;
    bool getSegmentIndexRange(uint32_t segmentId, uint32_t& first, uint32_t& end) const override;
    bool getSegmentReservedIndexRange(uint32_t segmentId, uint32_t& first, uint32_t& end) const override;
    bool hasSegment(uint32_t segmentId) const override;
    bool getSegmentInfo(uint32_t segmentId, SStreamedSegmentInfo& out) const override;
    RefPtr<CMeshBuffer> getSegmentMeshBuffer(uint32_t segmentId) const override;
    void setSegmentVisible(uint32_t segmentId, bool visible) override;
    SStreamedSegment* getSegment(uint32_t segmentId) const override;
    bool lockBatch(uint32_t batchId, bool exclusive, uint32_t timeoutMs) override;
    void unlockBatch(uint32_t batchId, bool exclusive) override;
    bool lockSegmentBatch(uint32_t segmentId, bool exclusive, uint32_t timeoutMs) override;
    void unlockSegmentBatch(uint32_t segmentId, bool exclusive) override;
    void queueSegmentVisibility(uint32_t segmentId, bool visible) override;

    // --- IStreamingTarget ------------------------------------------------------------------
    void preClean() override;
    // 1 when the batch exists afterwards; 0 (logged once per id) when its record is refused.
    int32_t AddBatch(uint32_t batchId) override;
    int32_t AddSegment(const SStreamedSegmentRecord& record, const void* vertexData, const void* indexData,
                       int32_t noNotify, uint32_t indexGrowHint) override;
    int32_t RemoveSegment(uint32_t segmentId, int32_t noNotify) override;
    void AfterRemove() override;
    void clear(int32_t noNotify) override;

    // --- passes (frame thread) -------------------------------------------------------------
    void addProcessor(IStreamingProcessor* processor);
    // Starts a pass on the worker task; nothing while one runs.
    void process();
    bool isPassDone() const { return PassDone.load(std::memory_order_acquire) != 0; }
    // Asks the running pass to stop: the flag and every processor's request.
    void requestAbort();
    // The pass body, on the calling thread (what the worker task runs).
    void runPass();

    // The visible prefix of the batch's indices, rebuilt when the batch is dirty or forced:
    // visible segments stamped with the frame first. Called with the batch locked. Bytes.
    uint32_t indexReorder(uint32_t batchId, bool force, uint16_t frameStamp);
    // Copies queued vertex data of live segments into the buffer (frame thread).
    void flushVertexUploads();
    void setMirrorUploads(bool mirror) { MirrorUploads = mirror; }

    void setBatchAddedCallback(IStreamedBatchCallback* callback) { BatchAdded = callback; }
    void setBatchRemovedCallback(IStreamedBatchCallback* callback) { BatchRemoved = callback; }
    void addSegmentListener(IStreamedSegmentListener* listener) { SegmentListeners.push_back(listener); }
    void setWorld(void* world) { World = world; }
    void* getWorld() const { return World; }
    kzf::Mutex& getBaseMutex() { return BaseMutex; }
    // Held around every change of the mesh (recursive); processors that change several segments
    // as one step hold it around them.
    kzf::Mutex& getStateMutex() const { return StateMutex; }
    // The removal applied at the next preClean (noNotify as for RemoveSegment).
    void queueSegmentRemoval(uint32_t segmentId, int32_t noNotify);

    bool isUsable() const { return Usable; }
    CVertexDataAllocator& getAllocator() { return *Allocator; }
    uint8_t* getRecordBuffer() const { return RecordBuffer.get(); }
    uint32_t getRecordBufferSize() const { return RecordBufferSize; }
    int32_t getUsedVertexBytes() const { return UsedVertexBytes.load(std::memory_order_relaxed); }
    int32_t getOverflowVertexBytes() const { return OverflowVertexBytes.load(std::memory_order_relaxed); }
    uint8_t getVariantByte(uint32_t baseId) const { return baseId <= kBaseIdMask ? VariantTable[baseId] : 0; }
    bool hasBatch(uint32_t batchId) const;
    // The batch ids present, in no particular order.
    std::vector<uint32_t> getBatchIds() const;
    uint32_t getSegmentCount() const;
    // The batch's free index ranges {offset, size}, in no particular order.
    std::vector<std::pair<uint32_t, uint32_t>> getFreeIndexRanges(uint32_t batchId) const;
    // The batch's index data and its used size in bytes (read with the batch locked).
    const uint16_t* getBatchIndices(uint32_t batchId, uint32_t& bytes) const;
    uint32_t getBatchVertexBlock(uint32_t batchId) const;
    size_t getPendingUploads();
    // The segment's vertices and its batch's streams; false when the segment or its batch is
    // absent. Valid while the caller holds the state mutex.
    bool getSegmentVertices(uint32_t segmentId, SSegmentVertexView& out) const;
    // For a caller that holds the state mutex (every change of the maps holds it, so no map
    // lock is taken): the segment, and the vertex layout of a batch (the view without its
    // segment); null and false when absent.
    SStreamedSegment* findSegmentHeld(uint32_t segmentId) const;
    bool getBatchVerticesHeld(uint32_t batchId, SSegmentVertexView& out) const;
    // Bytes [offset, offset + bytes) of the client memory were changed in place for a live
    // segment: the next flushVertexUploads sends them (skipped once the segment is gone).
    void queueVertexUpload(uint32_t segmentId, uint32_t offset, uint32_t bytes);
    struct SVertexRange {
        uint32_t SegmentId;
        uint32_t Offset;
        uint32_t Bytes;
    };
    // Several at once, under one hold of the upload lock.
    void queueVertexUploads(const SVertexRange* ranges, size_t count);
    size_t getReleasedMaterialCount() const { return ReleasedMaterials.size(); }
    // How often mirror mode mapped the vertex buffer.
    uint32_t getUploadMapCount() const { return UploadMaps; }

    // The largest of count 16-bit indices stored at any byte address.
    static uint16_t maxIndex(const uint8_t* indices, uint32_t count);
    // out[i] = indices[i] + delta, wrapping at 16 bits.
    static void rebaseIndices(uint16_t* __restrict out, const uint8_t* __restrict indices, uint32_t count,
                              uint16_t delta);

protected:
    // Reads the segment's extension from its extra data into Ext (nothing here).
    virtual void readExtension(SStreamedSegment& segment, uint32_t segmentId, const SStreamedSegmentRecord& record);
    // Hands the segment's extension back (nothing here).
    virtual void releaseExtension(SStreamedSegment& segment);
    // The material of an index of the materials database, on the thread with the graphics
    // context.
    virtual RefPtr<CMaterial> createMaterial(uint32_t index);
    // clear without the processors' reset (for destructors: the processors are gone).
    void dropAll(int32_t noNotify);

private:
    struct SUpload {
        uint32_t SegmentId;
        uint32_t Offset;
        uint32_t Bytes;
        const uint8_t* Source;
    };
    using SegmentMap = boost::unordered_map<uint32_t, SStreamedSegment*>;
    using BatchMap = boost::unordered_map<uint32_t, SStreamedBatch*>;

    SStreamedBatch* findBatch(uint32_t batchId) const;
    SStreamedBatch* findSegmentBatch(uint32_t segmentId) const;
    // The material made on the graphics context's thread; null when refused or aborted.
    RefPtr<CMaterial> makeMaterial(uint32_t index);
    SStreamedBatch* buildBatch(uint32_t batchId);
    bool createVariant(uint32_t baseId, uint32_t& variantId);
    int32_t addSegmentTo(SStreamedBatch* batch, const SStreamedSegmentRecord& record, const uint8_t* vertexData,
                         const uint8_t* indexData, int32_t noNotify, uint32_t indexGrowHint, bool firstTry);
    void insertSegment(SStreamedBatch* batch, uint32_t segmentId, SStreamedSegment* segment, int32_t noNotify);
    void releaseSegment(SStreamedBatch* batch, uint32_t segmentId, SStreamedSegment* segment);
    void destroyBatch(SStreamedBatch* batch, bool notifyByBase);
    void freeBatchResources(SStreamedBatch* batch);
    void refuseBatch(uint32_t batchId, const char* why);
    void mergeFreeRanges(SStreamedBatch* batch);

    void* World = nullptr;
    kzf::Mutex BaseMutex;
    BatchMap Batches;
    SegmentMap Segments;
    struct SPools;
    std::unique_ptr<SPools> Pools;
    std::vector<uint8_t> VariantTable;
    std::vector<IStreamingProcessor*> Processors;
    IStreamedBatchCallback* BatchAdded = nullptr;
    IStreamedBatchCallback* BatchRemoved = nullptr;
    std::vector<IStreamedSegmentListener*> SegmentListeners;
    std::unique_ptr<uint8_t[]> RecordBuffer;
    uint32_t RecordBufferSize = 0;
    CColladaDatabase* MaterialDatabase;
    box3d WorldBox;
    RefPtr<IVideoDriver> Driver;
    std::set<uint32_t> TouchedBatches;
    RefPtr<IReadFile> BatchInfo;
    uint32_t BatchInfoRecordSize = 0;
    std::deque<std::pair<uint32_t, uint32_t>> VisibilityQueue;
    std::deque<std::pair<uint32_t, uint32_t>> RemovalQueue;
    std::vector<RefPtr<CMaterial>> ReleasedMaterials;
    mutable kzf::Mutex StateMutex{kzf::Mutex::Recursive};
    std::unique_ptr<CVertexDataAllocator> Allocator;
    mutable kzf::RecursiveReadLock SegmentMapLock;
    mutable kzf::RecursiveReadLock BatchMapLock;
    std::atomic<uint8_t> AbortRequested{0};
    std::atomic<uint8_t> PassDone{1};
    std::atomic<int32_t> UsedVertexBytes{0};
    std::atomic<int32_t> OverflowVertexBytes{0};
    std::deque<SUpload> UploadQueue;
    kzf::SpinLock UploadLock;
    bool MirrorUploads = false;
    void* MappedPointer = nullptr;
    uint64_t LastMapTime = 0;
    uint32_t UploadMaps = 0;
    // Batch ids whose record was refused: logged once.
    std::vector<bool> RefusedBatches;
    bool Usable = false;
};

} // namespace quarra
