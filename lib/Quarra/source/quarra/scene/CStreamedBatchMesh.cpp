/*
 * Keeps streamed geometry in batches that share one vertex buffer; a batch has a material, a
 * vertex block and its own 16-bit index data, and holds segments that come and go singly.
 * process() runs the processors on a worker. AddSegment() copies vertices into the allocator's
 * pages, rebases the indices and queues uploads; flushVertexUploads() and indexReorder() bring
 * both to the buffers. The two maps change only under StateMutex plus their own lock, so holding
 * either is enough for a look-up. Lock order is StateMutex, SegmentMapLock, BatchMapLock,
 * BatchLock, then IndexLock or UploadLock.
 */
#include "quarra/scene/CStreamedBatchMesh.h"

#include "quarra/collada/ColladaMaterialTable.h"
#include "quarra/core/Log.h"
#include "quarra/core/detail/EnginePoolAllocator.h"
#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/core/Timer.h"
#include "quarra/io/IReadFile.h"
#include "quarra/task/CCpuTask.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskQueue.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/IVideoDriver.h"
#include "quarra/video/SVertexAttributeStreamMap.h"

#include "kzf/app/App.h"
#include "kzf/debugger/Profiler.h"
#include "kzf/thread/Time.h"

#include <boost/pool/object_pool.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace quarra {

// Batches and segments live in these pools and the maps hold plain pointers to them, so a pointer
// stays good while a map rehashes, until destroy() is called on it.
struct CStreamedBatchMesh::SPools {
    boost::object_pool<SStreamedSegment, detail::EnginePoolAllocator<0>> Segments{32};
    boost::object_pool<SStreamedBatch, detail::EnginePoolAllocator<0>> Batches{32};
};

namespace {

// Set on the thread that runs a pass: material references are not let go there.
thread_local bool t_inPass = false;

constexpr uint32_t kAttributesInRecord = 30;
// More than any stream-info file needs; a larger work buffer is taken for a broken file.
constexpr int32_t kMaxRecordBuffer = 64 << 20;
// Loops over index data get an AVX2 copy chosen at load time. ThreadSanitizer's run-time is not
// ready when such choices are made, so its builds keep the one plain copy.
#if defined(__SANITIZE_THREAD__)
#define KZ_WIDE_CLONES
#else
#define KZ_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// The memory hint of streamed index data.
constexpr int kStreamingMemory = 3072;

// Null for 0 bytes as well as for more than 0x7FFFFFFF, so callers have one failure to test and a
// capacity that was granted fits in 32 bits.
uint8_t* allocateIndices(uint64_t bytes) {
    return bytes && bytes <= 0x7FFFFFFF ? static_cast<uint8_t*>(QuarraAlloc(size_t(bytes), kStreamingMemory)) : nullptr;
}

// Ranges are pairs of byte offset and byte size. As the heap order of FreeIndexRanges this keeps
// the largest range at the front.
bool bySize(const std::pair<uint32_t, uint32_t>& a, const std::pair<uint32_t, uint32_t>& b) {
    return a.second < b.second;
}

bool readExactly(IReadFile* file, void* out, uint32_t size) {
    return file->read(out, size) == int32_t(size);
}

// Takes outer, then inner, both exclusively. A thread that holds inner shared may need outer
// shared to let inner go, so inner is only tried while outer is held.
void lockPair(kzf::RecursiveReadLock& outer, kzf::RecursiveReadLock& inner) {
    for (;;) {
        outer.WriteLock(-1);
        if (inner.WriteLock(0)) return;
        outer.WriteUnlock();
        kzf::Yield();
    }
}

bool hasGraphicsContext() {
    kzf::App* app = kzf::App::GetInstance();
    return app && app->HasCurrentContext();
}

} // namespace

CStreamedBatchMesh::CStreamedBatchMesh(IVideoDriver* driver, IReadFile* streamInfo, IReadFile* batchInfo,
                                       CColladaDatabase* materials, uint32_t pageSize, uint32_t pageCount,
                                       IBuffer* vertexBuffer)
    : Batches(11), Segments(11), Pools(new SPools), VariantTable(kBaseIdMask + 1, 0), MaterialDatabase(materials),
      Driver(driver), BatchInfo(batchInfo), RefusedBatches(kBaseIdMask + 1, false) {
    Batches.max_load_factor(1.0f);
    Segments.max_load_factor(1.0f);
    Allocator = std::make_unique<CVertexDataAllocator>(pageSize, pageCount, driver, vertexBuffer);
    // A bad file does not end the constructor: failures gather in ok, and buildBatch() makes no
    // batches for a mesh that is not Usable.
    bool ok = Allocator->getPages() != nullptr;
    // Six floats for the box, minimum corner first, then the work buffer size as an int32 at byte
    // 24. The values are copied out with memcpy because a byte array need not be aligned for them.
    uint8_t info[28];
    if (!streamInfo || !readExactly(streamInfo, info, sizeof info)) {
        printLogf(ELL_ERROR, "streamed batch mesh: %s is cut short; nothing will stream",
                  streamInfo ? streamInfo->getFileName() : "the stream info");
        ok = false;
    } else {
        float b[6];
        std::memcpy(b, info, 24);
        int32_t workBytes;
        std::memcpy(&workBytes, info + 24, 4);
        WorldBox = box3d(vector3d(b[0] - kWorldBoxMargin, b[1] - kWorldBoxMargin, b[2] - kWorldBoxMargin),
                         vector3d(b[3] + kWorldBoxMargin, b[4] + kWorldBoxMargin, b[5] + kWorldBoxMargin));
        if (workBytes < 0 || workBytes > kMaxRecordBuffer) {
            printLogf(ELL_ERROR, "streamed batch mesh: %s asks for a work buffer of %d bytes; nothing will stream",
                      streamInfo->getFileName(), workBytes);
            ok = false;
        } else {
            // The extra byte is not counted in RecordBufferSize, so processors are told the size
            // from the file. When memory runs out the size is 0 and the mesh is not usable.
            RecordBuffer.reset(new (std::nothrow) uint8_t[size_t(workBytes) + 1]);
            RecordBufferSize = RecordBuffer ? uint32_t(workBytes) : 0;
            ok = ok && RecordBuffer;
        }
    }
    uint32_t stride = 0;
    // The file starts with the record size in bytes. Less than 2 could not hold the material index
    // that buildBatch() reads at the start of a record.
    if (!batchInfo || !readExactly(batchInfo, &stride, 4) || stride < 2) {
        printLogf(ELL_ERROR, "streamed batch mesh: %s has no record stride; nothing will stream",
                  batchInfo ? batchInfo->getFileName() : "the batch info");
        ok = false;
    }
    BatchInfoRecordSize = stride;
    Usable = ok;
}

CStreamedBatchMesh::~CStreamedBatchMesh() {
    // A pass may wait for a material only the graphics thread makes: the abort makes it give
    // the request back instead.
    while (!isPassDone()) {
        requestAbort();
        kzf::Yield();
    }
    // The processors are gone by now: their owner drops them before the mesh.
    dropAll(1);
    // Holds what AfterRemove() has parked since the last preClean() outside a pass.
    ReleasedMaterials.clear();
}

// --- look-ups ----------------------------------------------------------------------------------

SStreamedBatch* CStreamedBatchMesh::findBatch(uint32_t batchId) const {
    // Takes no lock. The caller holds StateMutex or the batch map, or the entry could go during
    // the look-up.
    auto it = Batches.find(batchId);
    return it == Batches.end() ? nullptr : it->second;
}

SStreamedBatch* CStreamedBatchMesh::findSegmentBatch(uint32_t segmentId) const {
    // Needs both the segment map and the batch map held, or StateMutex in their place.
    auto it = Segments.find(segmentId);
    return it == Segments.end() ? nullptr : findBatch(it->second->BatchId);
}

uint32_t CStreamedBatchMesh::getMeshBufferCount() const {
    kzf::RecursiveReadLock& lock = BatchMapLock;
    lock.Lock();
    const uint32_t n = uint32_t(Batches.size());
    lock.Unlock();
    return n;
}

// The index is a position in the hash map's order, which can change when a batch is added or
// removed. A count read earlier may be out of date, so an index past the end gives null. The
// reference is taken under the lock, so the mesh buffer stays alive for the caller even if the
// batch goes.
RefPtr<CMeshBuffer> CStreamedBatchMesh::getMeshBuffer(uint32_t index) const {
    RefPtr<CMeshBuffer> out;
    BatchMapLock.Lock();
    if (index < Batches.size()) out = std::next(Batches.begin(), ptrdiff_t(index))->second->MeshBuffer;
    BatchMapLock.Unlock();
    return out;
}

RefPtr<CMaterial> CStreamedBatchMesh::getMaterial(uint32_t index) const {
    RefPtr<CMaterial> out;
    BatchMapLock.Lock();
    if (index < Batches.size()) out = std::next(Batches.begin(), ptrdiff_t(index))->second->Material;
    BatchMapLock.Unlock();
    return out;
}

RefPtr<CMaterialVertexAttributeMap> CStreamedBatchMesh::getMaterialVertexAttributeMap(uint32_t index) const {
    RefPtr<CMaterialVertexAttributeMap> out;
    BatchMapLock.Lock();
    if (index < Batches.size()) out = std::next(Batches.begin(), ptrdiff_t(index))->second->AttributeMap;
    BatchMapLock.Unlock();
    return out;
}

uint32_t CStreamedBatchMesh::getBatchSegmentCount(uint32_t batchId) const {
    BatchMapLock.Lock();
    const SStreamedBatch* batch = findBatch(batchId);
    // 0 stands for an unknown batch as well as an empty one; hasBatch() tells them apart.
    const uint32_t n = batch ? uint32_t(batch->Segments.size()) : 0;
    BatchMapLock.Unlock();
    return n;
}

bool CStreamedBatchMesh::hasBatch(uint32_t batchId) const {
    BatchMapLock.Lock();
    const bool found = findBatch(batchId) != nullptr;
    BatchMapLock.Unlock();
    return found;
}

std::vector<uint32_t> CStreamedBatchMesh::getBatchIds() const {
    std::vector<uint32_t> ids;
    BatchMapLock.Lock();
    // A copy in hash order, not sorted; batches may come and go once the lock is released.
    for (const auto& [id, batch] : Batches) ids.push_back(id);
    BatchMapLock.Unlock();
    return ids;
}

uint32_t CStreamedBatchMesh::getSegmentCount() const {
    SegmentMapLock.Lock();
    const uint32_t n = uint32_t(Segments.size());
    SegmentMapLock.Unlock();
    return n;
}

std::vector<std::pair<uint32_t, uint32_t>> CStreamedBatchMesh::getFreeIndexRanges(uint32_t batchId) const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    BatchMapLock.Lock();
    if (SStreamedBatch* batch = findBatch(batchId)) {
        kzf::LockGuard<kzf::SpinLock> guard(batch->IndexLock);
        // The copy keeps the heap order: the first range is the largest, the others are not
        // sorted. Offsets and sizes are in bytes.
        out = batch->FreeIndexRanges;
    }
    BatchMapLock.Unlock();
    return out;
}

const uint16_t* CStreamedBatchMesh::getBatchIndices(uint32_t batchId, uint32_t& bytes) const {
    bytes = 0;
    const uint16_t* data = nullptr;
    BatchMapLock.Lock();
    if (SStreamedBatch* batch = findBatch(batchId)) {
        // This is the live storage, not a copy: addSegmentTo() frees it when it grows and
        // indexReorder() swaps it with the spare. The size counts the free ranges between segments
        // too.
        bytes = batch->IndexBytesUsed;
        data = reinterpret_cast<const uint16_t*>(batch->IndexStorage);
    }
    BatchMapLock.Unlock();
    return data;
}

uint32_t CStreamedBatchMesh::getBatchVertexBlock(uint32_t batchId) const {
    BatchMapLock.Lock();
    const SStreamedBatch* batch = findBatch(batchId);
    const uint32_t block = batch ? batch->VertexBlock : CVertexDataAllocator::kInvalidBlock;
    BatchMapLock.Unlock();
    return block;
}

bool CStreamedBatchMesh::getSegmentVertices(uint32_t segmentId, SSegmentVertexView& out) const {
    // The segment map first, then the batch map, as in the other look-ups that need both; mixing
    // the orders could deadlock against a writer.
    SegmentMapLock.Lock();
    BatchMapLock.Lock();
    auto it = Segments.find(segmentId);
    const SStreamedBatch* batch = it == Segments.end() ? nullptr : findBatch(it->second->BatchId);
    const bool found = batch && batch->MeshBuffer && batch->MeshBuffer->VertexStreams && batch->Stride;
    if (found) {
        // These are plain pointers, good for as long as the segment stays in its batch. The caller
        // has to keep it there, for example with lockSegmentBatch().
        out.Segment = it->second;
        out.Pages = Allocator->getPages();
        out.Stride = batch->Stride;
        out.BlockBase = Allocator->getBlockBase(batch->VertexBlock);
        out.Streams = batch->MeshBuffer->VertexStreams.get();
    }
    BatchMapLock.Unlock();
    SegmentMapLock.Unlock();
    return found;
}

SStreamedSegment* CStreamedBatchMesh::findSegmentHeld(uint32_t segmentId) const {
    // For a caller that already holds the segment map or StateMutex.
    auto it = Segments.find(segmentId);
    return it == Segments.end() ? nullptr : it->second;
}

bool CStreamedBatchMesh::getBatchVerticesHeld(uint32_t batchId, SSegmentVertexView& out) const {
    // For a caller that already holds the batch map or StateMutex. out.Segment is left as it was.
    const SStreamedBatch* batch = findBatch(batchId);
    if (!batch || !batch->MeshBuffer || !batch->MeshBuffer->VertexStreams || !batch->Stride) return false;
    out.Pages = Allocator->getPages();
    out.Stride = batch->Stride;
    out.BlockBase = Allocator->getBlockBase(batch->VertexBlock);
    out.Streams = batch->MeshBuffer->VertexStreams.get();
    return true;
}

void CStreamedBatchMesh::queueVertexUploads(const SVertexRange* ranges, size_t count) {
    // Offsets count from the start of the pages, and the queued source points into the pages
    // rather than to a copy: the flush sends whatever the vertices are by then.
    uint8_t* pages = Allocator->getPages();
    kzf::LockGuard<kzf::SpinLock> guard(UploadLock);
    for (size_t i = 0; i < count; ++i)
        UploadQueue.push_back({ranges[i].SegmentId, ranges[i].Offset, ranges[i].Bytes, pages + ranges[i].Offset});
}

void CStreamedBatchMesh::queueVertexUpload(uint32_t segmentId, uint32_t offset, uint32_t bytes) {
    kzf::LockGuard<kzf::SpinLock> guard(UploadLock);
    // The segment id lets flushVertexUploads() drop the entry when the segment has been removed
    // meanwhile.
    UploadQueue.push_back({segmentId, offset, bytes, Allocator->getPages() + offset});
}

size_t CStreamedBatchMesh::getPendingUploads() {
    kzf::LockGuard<kzf::SpinLock> guard(UploadLock);
    return UploadQueue.size();
}

bool CStreamedBatchMesh::getSegmentIndexRange(uint32_t segmentId, uint32_t& first, uint32_t& end) const {
    SegmentMapLock.Lock();
    auto it = Segments.find(segmentId);
    const bool found = it != Segments.end();
    if (found) {
        // Offsets are kept in bytes, results are in 16-bit indices: offset 600 with 120 bytes
        // gives first 300 and end 360, end being one past the last.
        first = it->second->IndexOffset / 2;
        end = first + it->second->IndexBytes / 2;
    }
    SegmentMapLock.Unlock();
    return found;
}

bool CStreamedBatchMesh::getSegmentReservedIndexRange(uint32_t segmentId, uint32_t& first, uint32_t& end) const {
    SegmentMapLock.Lock();
    auto it = Segments.find(segmentId);
    const bool found = it != Segments.end();
    if (found) {
        first = it->second->IndexOffset / 2;
        // Counts the reserved bytes, which may be more than those in use; indexReorder() moves the
        // reserved size and fills the unused part with zeros.
        end = first + it->second->IndexBytesReserved / 2;
    }
    SegmentMapLock.Unlock();
    return found;
}

bool CStreamedBatchMesh::hasSegment(uint32_t segmentId) const {
    SegmentMapLock.Lock();
    const bool found = Segments.find(segmentId) != Segments.end();
    SegmentMapLock.Unlock();
    return found;
}

SStreamedSegment* CStreamedBatchMesh::getSegment(uint32_t segmentId) const {
    SegmentMapLock.Lock();
    auto it = Segments.find(segmentId);
    // Good until the segment is removed; the lock no longer protects it once the caller has the
    // pointer.
    SStreamedSegment* segment = it == Segments.end() ? nullptr : it->second;
    SegmentMapLock.Unlock();
    return segment;
}

bool CStreamedBatchMesh::getSegmentInfo(uint32_t segmentId, SStreamedSegmentInfo& out) const {
    SegmentMapLock.Lock();
    auto it = Segments.find(segmentId);
    bool found = false;
    if (it != Segments.end()) {
        // Both maps stay held while out is filled, as the batch supplies the stride. Box and
        // Segment point into the live segment. With a stride of 32, 3200 vertex bytes give 100
        // vertices; buildBatch() refuses a stride of 0, so the division cannot fail.
        BatchMapLock.Lock();
        const SStreamedBatch* batch = findBatch(it->second->BatchId);
        const SStreamedSegment& s = *it->second;
        if (batch) {
            found = true;
            out.Box = &s.Box;
            out.FirstIndex = s.IndexOffset / 2;
            out.EndIndex = out.FirstIndex + s.IndexBytes / 2;
            out.ReservedEndIndex = out.FirstIndex + s.IndexBytesReserved / 2;
            out.Visible = s.Flags & 1;
            out.RenderLayer = s.RenderLayer;
            out.Reserved = 0;
            out.VertexCount = s.VertexBytes / batch->Stride;
            out.ReservedVertexCount = s.VertexBytesReserved / batch->Stride;
            out.Segment = it->second;
        }
        BatchMapLock.Unlock();
    }
    SegmentMapLock.Unlock();
    return found;
}

RefPtr<CMeshBuffer> CStreamedBatchMesh::getSegmentMeshBuffer(uint32_t segmentId) const {
    RefPtr<CMeshBuffer> out;
    SegmentMapLock.Lock();
    BatchMapLock.Lock();
    if (const SStreamedBatch* batch = findSegmentBatch(segmentId)) out = batch->MeshBuffer;
    BatchMapLock.Unlock();
    SegmentMapLock.Unlock();
    return out;
}

void CStreamedBatchMesh::setSegmentVisible(uint32_t segmentId, bool visible) {
    kzf::LockGuard<kzf::Mutex> state(StateMutex);
    auto it = Segments.find(segmentId);
    if (it == Segments.end()) return;
    SStreamedSegment* segment = it->second;
    // An unchanged flag must not set Dirty, or the next indexReorder() would rewrite the batch for
    // nothing.
    if ((segment->Flags & 1) == uint8_t(visible)) return;
    SStreamedBatch* batch = findBatch(segment->BatchId);
    if (!batch) return;
    // Readers of the flag hold either the segment map or the batch.
    lockPair(SegmentMapLock, batch->BatchLock);
    segment->Flags = uint8_t((segment->Flags & ~1u) | (visible ? 1u : 0u));
    batch->Dirty = true;
    batch->BatchLock.WriteUnlock();
    SegmentMapLock.WriteUnlock();
}

void CStreamedBatchMesh::queueSegmentVisibility(uint32_t segmentId, bool visible) {
    // Takes effect in preClean(). A segment that is not in the mesh by then is passed over and the
    // entry is lost.
    kzf::LockGuard<kzf::Mutex> state(StateMutex);
    VisibilityQueue.emplace_back(segmentId, visible ? 1u : 0u);
}

void CStreamedBatchMesh::queueSegmentRemoval(uint32_t segmentId, int32_t noNotify) {
    // Carried out by preClean() too, after the queued visibility changes.
    kzf::LockGuard<kzf::Mutex> state(StateMutex);
    RemovalQueue.emplace_back(segmentId, noNotify ? 1u : 0u);
}

bool CStreamedBatchMesh::lockBatch(uint32_t batchId, bool exclusive, uint32_t timeoutMs) {
    // 0 means no time limit, which the lock takes as -1. Larger values are capped so that the
    // conversion to int cannot turn negative.
    const int timeout = timeoutMs == 0 ? -1 : int(std::min<uint32_t>(timeoutMs, 0x7FFFFFFF));
    BatchMapLock.Lock();
    SStreamedBatch* batch = findBatch(batchId);
    // The batch map stays held shared during the wait, so destroyBatch() cannot remove the batch
    // between finding and locking it. False means an unknown batch or a timeout.
    const bool taken = batch && (exclusive ? batch->BatchLock.WriteLock(timeout) : batch->BatchLock.Lock(timeout)) != 0;
    BatchMapLock.Unlock();
    return taken;
}

void CStreamedBatchMesh::unlockBatch(uint32_t batchId, bool exclusive) {
    // The caller still holds the batch here and needs the map to find it. A writer that kept the
    // map while waiting for the batch would block this for good, which is why lockPair() backs
    // off.
    BatchMapLock.Lock();
    if (SStreamedBatch* batch = findBatch(batchId)) exclusive ? batch->BatchLock.WriteUnlock() : batch->BatchLock.Unlock();
    BatchMapLock.Unlock();
}

bool CStreamedBatchMesh::lockSegmentBatch(uint32_t segmentId, bool exclusive, uint32_t timeoutMs) {
    const int timeout = timeoutMs == 0 ? -1 : int(std::min<uint32_t>(timeoutMs, 0x7FFFFFFF));
    SegmentMapLock.Lock();
    BatchMapLock.Lock();
    SStreamedBatch* batch = findSegmentBatch(segmentId);
    // The batch map can go before the wait: the held segment map keeps the segment in place, and a
    // batch with a segment in it is not destroyed.
    BatchMapLock.Unlock();
    const bool taken = batch && (exclusive ? batch->BatchLock.WriteLock(timeout) : batch->BatchLock.Lock(timeout)) != 0;
    SegmentMapLock.Unlock();
    return taken;
}

void CStreamedBatchMesh::unlockSegmentBatch(uint32_t segmentId, bool exclusive) {
    SegmentMapLock.Lock();
    BatchMapLock.Lock();
    SStreamedBatch* batch = findSegmentBatch(segmentId);
    BatchMapLock.Unlock();
    if (batch) exclusive ? batch->BatchLock.WriteUnlock() : batch->BatchLock.Unlock();
    SegmentMapLock.Unlock();
}

// --- passes ------------------------------------------------------------------------------------

void CStreamedBatchMesh::addProcessor(IStreamingProcessor* processor) {
    // runPass() walks this list without a lock, so processors are to be added while no pass runs.
    if (processor) Processors.push_back(processor);
}

void CStreamedBatchMesh::process() {
    if (!isPassDone()) return;
    OverflowVertexBytes.store(0, std::memory_order_relaxed);
    // Cleared before the task starts. The other way round, a quick pass could set it to 1 first
    // and the mesh would then look busy for good.
    PassDone.store(0, std::memory_order_seq_cst);
    auto* task = new CCpuFunctorTask(getWorkerConsumerMask(), [this] { runPass(); }, true);
    task->start();
}

void CStreamedBatchMesh::requestAbort() {
    // makeMaterial() watches this flag while it waits; the processors are told separately.
    // runPass() clears it at the end of the pass.
    AbortRequested.store(1, std::memory_order_seq_cst);
    for (IStreamingProcessor* p : Processors) p->requestAbort();
}

void CStreamedBatchMesh::runPass() {
    t_inPass = true;
    // Processors run one after the other in the order they were added and share the one record
    // buffer, so what one leaves there may be overwritten by the next.
    for (IStreamingProcessor* p : Processors) p->process(RecordBuffer.get(), RecordBufferSize);
    t_inPass = false;
    AbortRequested.store(0, std::memory_order_seq_cst);
    // The last touch of the mesh: its owner may destroy it as soon as this is seen.
    PassDone.store(1, std::memory_order_seq_cst);
}

void CStreamedBatchMesh::preClean() {
    // setSegmentVisible(), RemoveSegment() and AfterRemove() lock StateMutex again on this thread,
    // so it has to be a recursive mutex. Holding it throughout makes the queued changes land as
    // one step for other writers.
    kzf::LockGuard<kzf::Mutex> state(StateMutex);
    // Materials may hold graphics objects: never let go of them on the worker.
    if (!t_inPass) ReleasedMaterials.clear();
    while (!VisibilityQueue.empty()) {
        const auto [id, flag] = VisibilityQueue.front();
        VisibilityQueue.pop_front();
        setSegmentVisible(id, flag & 1);
    }
    while (!RemovalQueue.empty()) {
        const auto [id, flag] = RemovalQueue.front();
        RemovalQueue.pop_front();
        RemoveSegment(id, int32_t(flag & 1));
    }
    // Once for the whole queue, so a batch that lost several segments has its free ranges merged a
    // single time.
    AfterRemove();
}

// --- batches -----------------------------------------------------------------------------------

RefPtr<CMaterial> CStreamedBatchMesh::createMaterial(uint32_t index) {
    return MaterialDatabase ? constructMaterial(*MaterialDatabase, Driver.get(), index) : nullptr;
}

RefPtr<CMaterial> CStreamedBatchMesh::makeMaterial(uint32_t index) {
    kzf::ProfileScope scope("[Quarra] Streaming::AddBatch::CreateMaterial");
    // With a context on this thread the material is made at once; otherwise the frame consumers
    // make it and this thread waits.
    if (hasGraphicsContext()) return createMaterial(index);
    RefPtr<CMaterial> result;
    // The task writes to result on this stack through a reference, so this function must not
    // return before the task has run or has been taken back out of the queue.
    auto* task = new CCpuFunctorTask(getFrameConsumerMask(), [this, index, &result] { result = createMaterial(index); });
    if (!CCpuFunctorTask::enqueue(task)) {
        delete task;
        return nullptr;
    }
    while (!task->isDone()) {
        // Wakes up at intervals to look at the abort flag. Without that, the destructor could wait
        // for this pass while the pass waits for the thread the destructor runs on.
        task->wait(5);
        // Given up only while no thread has taken it.
        if (AbortRequested.load(std::memory_order_acquire) && CCpuTaskQueue::getFrameQueue().remove(task)) {
            delete task;
            return nullptr;
        }
    }
    delete task;
    return result;
}

void CStreamedBatchMesh::refuseBatch(uint32_t batchId, const char* why) {
    const uint32_t slot = batchId & kBaseIdMask;
    // Logged once per id. The mark also makes AddBatch() return 0 without reading the file again,
    // and clear() does not take it back. An id above kBaseIdMask has no slot of its own, so it is
    // logged at each call.
    if (batchId > kBaseIdMask || !RefusedBatches[slot]) {
        if (batchId <= kBaseIdMask) RefusedBatches[slot] = true;
        printLogf(ELL_ERROR, "streamed batch mesh: batch %u of %s %s; it is not streamed", batchId,
                  BatchInfo ? BatchInfo->getFileName() : "no batch info", why);
    }
}

// Reads and checks one record, then allocates. The record holds the material index, one table of
// stream numbers per pass and the stream header. The result is complete but not yet in Batches;
// AddBatch() puts it there.
SStreamedBatch* CStreamedBatchMesh::buildBatch(uint32_t batchId) {
    if (!Usable) return nullptr;
    // Records follow the 4-byte size field: batch 3 with records of 256 bytes starts at 772. The
    // product is made in 64 bits, so a large one is caught by the test below instead of wrapping.
    const uint64_t at = uint64_t(batchId) * BatchInfoRecordSize + 4;
    int16_t materialIndex = 0;
    if (at > 0x7FFFFFFF || !BatchInfo->seek(int32_t(at)) || !readExactly(BatchInfo.get(), &materialIndex, 2)) {
        refuseBatch(batchId, "has no record");
        return nullptr;
    }
    RefPtr<CMaterial> material = materialIndex >= 0 ? makeMaterial(uint32_t(materialIndex)) : nullptr;
    CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
    if (!renderer) {
        // After an abort the missing material says nothing about the record, so the batch is not
        // marked and a later pass may try it again.
        if (!AbortRequested.load(std::memory_order_acquire)) refuseBatch(batchId, "names a material that does not exist");
        return nullptr;
    }
    uint32_t passes = 0;
    // The tables lie one after the other, technique by technique: two techniques with 1 and 2
    // passes make 3 tables, 90 bytes.
    for (uint8_t t = 0; t < renderer->getTechniqueCount(); ++t) passes += renderer->getPassCount(t);
    std::vector<int8_t> tables(size_t(passes) * kAttributesInRecord);
    if (!tables.empty() && !readExactly(BatchInfo.get(), tables.data(), uint32_t(tables.size()))) {
        refuseBatch(batchId, "is cut short in its pass maps");
        return nullptr;
    }
    RefPtr<CVertexStreams> streams;
    uint32_t indexDescription[6];
    if (!readStreamHeader(streams, BatchInfo.get(), indexDescription, false) || !streams) {
        refuseBatch(batchId, "has no readable vertex layout");
        return nullptr;
    }
    // The header's length is known once it has been read. A position beyond this record means that
    // data of the next one was taken in.
    if (uint64_t(BatchInfo->getPos()) > at + BatchInfoRecordSize) {
        refuseBatch(batchId, "runs past its record");
        return nullptr;
    }
    const uint32_t streamCount = uint32_t(streams->getStreamsEnd() - streams->getStreams());
    const uint32_t stride = streamCount ? streams->getStreams()[0].Stride : 0;
    if (stride == 0) {
        refuseBatch(batchId, "has vertices of 0 bytes");
        return nullptr;
    }
    // A block holds vertices of one stride, and addSegmentTo() counts and places them by that
    // stride, so the streams have to share it.
    for (const SVertexStream* s = streams->getStreams(); s != streams->getStreamsEnd(); ++s) {
        if (s->Stride != stride || s->Offset >= stride) {
            refuseBatch(batchId, "has streams that are not interleaved in one vertex");
            return nullptr;
        }
    }
    // An entry is the number of a stream or -1. It is checked here because the pass maps are
    // filled with a plain memcpy below.
    for (int8_t entry : tables) {
        if (entry < -1 || (entry >= 0 && uint32_t(entry) >= streamCount)) {
            refuseBatch(batchId, "maps an attribute to a stream it does not have");
            return nullptr;
        }
    }
    if (indexDescription[1] != 1 || indexDescription[0] > 8) {
        refuseBatch(batchId, "does not draw 16-bit indices");
        return nullptr;
    }
    // Taken after the record has passed its checks, so the returns above have no block to give
    // back; the failure that follows must free it.
    const uint32_t block = Allocator->allocateBlock(stride, false);
    if (block == CVertexDataAllocator::kInvalidBlock) {
        refuseBatch(batchId, "has no room in the vertex buffer");
        return nullptr;
    }
    RefPtr<IBuffer> indexBuffer = Driver ? Driver->createBuffer(EBT_INDEX, EBU_DYNAMIC, 0, nullptr, false) : nullptr;
    if (!indexBuffer) {
        Allocator->freeBlock(block);
        refuseBatch(batchId, "got no index buffer");
        return nullptr;
    }
    // With the block's base added, index 0 means the first vertex of this block and not of the
    // whole buffer.
    streams->addOffset(int32_t(Allocator->getBlockBase(block)));
    for (SVertexStream* s = streams->getStreams(); s != streams->getStreamsEnd(); ++s) s->Buffer = Allocator->getBuffer();
    // The span a 16-bit index may address, not the number of vertices filled in; indexReorder()
    // uses it as the end vertex.
    streams->VertexCount = 0xFFFF;
    streams->updateFlags(false);

    RefPtr<CMaterialVertexAttributeMap> map = CMaterialVertexAttributeMap::allocate(renderer);
    size_t table = 0;
    for (uint8_t t = 0; t < renderer->getTechniqueCount(); ++t) {
        for (uint8_t p = 0; p < renderer->getPassCount(t); ++p, ++table) {
            // table moves on through the passes in the order in which they were counted above.
            RefPtr<SVertexAttributeStreamMap> passMap(new SVertexAttributeStreamMap(*streams, 0, nullptr, false));
            std::memcpy(passMap->StreamIndex, tables.data() + table * kAttributesInRecord, kAttributesInRecord);
            if (map) map->setPassMap(t, p, passMap.get());
        }
    }

    SStreamedBatch* batch = Pools->Batches.construct();
    batch->Id = batchId;
    batch->VertexBlock = block;
    batch->Stride = stride;
    batch->Material = material;
    batch->AttributeMap = map;
    batch->MeshBuffer = new CMeshBuffer;
    batch->MeshBuffer->VertexStreams = streams;
    SPrimitiveDescription& primitives = batch->MeshBuffer->PrimitiveStream;
    primitives.IndexBuffer = indexBuffer;
    primitives.PrimitiveType = uint16_t(indexDescription[0]);
    primitives.IndexType = uint16_t(indexDescription[1]);
    primitives.IndexCount = 0;
    primitives.FirstVertex = 0;
    primitives.EndVertex = 0xFFFF;
    batch->Segments.max_load_factor(1.0f);
    batch->Dirty = true;
    return batch;
}

int32_t CStreamedBatchMesh::AddBatch(uint32_t batchId) {
    kzf::ProfileScope scope("[Quarra] Streaming::AddBatch");
    if (batchId > kBaseIdMask) {
        refuseBatch(batchId, "has an id above 8191");
        return 0;
    }
    {
        kzf::LockGuard<kzf::Mutex> state(StateMutex);
        // An existing batch counts as success and a refused one as failure, both without touching
        // the file.
        if (findBatch(batchId)) return 1;
        if (RefusedBatches[batchId]) return 0;
    }
    // The material may wait for the graphics thread: no lock is held meanwhile.
    SStreamedBatch* batch = buildBatch(batchId);
    if (!batch) return 0;
    // Runs before the batch is in the map, so a look-up by this id from the callback finds nothing
    // yet.
    if (BatchAdded) {
        kzf::ProfileScope callback("[Quarra] Streaming::AddBatch::CallBack");
        BatchAdded->onBatch(batchId, batch->Material);
    }
    kzf::LockGuard<kzf::Mutex> state(StateMutex);
    // StateMutex keeps other writers out; the map's own lock is for readers that do not hold the
    // mutex.
    BatchMapLock.WriteLock(-1);
    Batches.emplace(batchId, batch);
    BatchMapLock.WriteUnlock();
    return 1;
}

bool CStreamedBatchMesh::createVariant(uint32_t baseId, uint32_t& variantId) {
    // One byte per base id. Bits 1, 2 and 4 are its variants, further batches of the same material
    // with a vertex block of their own, so there are at most three. A variant's id is the base id
    // with the bit shifted above it: base 5 with bit 1 taken gives 5 | 2 << kVariantShift.
    uint8_t& byte = VariantTable[baseId];
    byte |= kVariantsMade;
    if ((byte & 7) == 7) return false;
    SStreamedBatch* base = findBatch(baseId);
    if (!base) {
        // The base went while its variants live on: take the layout of one of them.
        for (uint32_t d = 1; d < 8 && !base; d <<= 1)
            if (byte & d) base = findBatch(baseId | d << kVariantShift);
        if (!base) return false;
    }
    uint32_t d = 1;
    while (byte & d) d <<= 1;
    const uint32_t block = Allocator->allocateBlock(base->Stride, true);
    if (block == CVertexDataAllocator::kInvalidBlock) return false;
    RefPtr<IBuffer> indexBuffer = Driver ? Driver->createBuffer(EBT_INDEX, EBU_DYNAMIC, 0, nullptr, false) : nullptr;
    // Material and attribute map are shared with the base, but stream offsets depend on the block,
    // so the streams need a copy.
    RefPtr<CVertexStreams> streams = CVertexStreams::copy(*base->MeshBuffer->VertexStreams);
    if (!indexBuffer || !streams) {
        Allocator->freeBlock(block);
        return false;
    }
    // The copied offsets already include the base's block. Going from a block at 65536 to one at
    // 262144 adds 196608; a lower block gives a negative number, hence the signed 64-bit
    // difference.
    streams->addOffset(int32_t(int64_t(Allocator->getBlockBase(block)) - Allocator->getBlockBase(base->VertexBlock)));
    // Marked after the allocations, so a failure above leaves the bit free for another try.
    byte = uint8_t(byte | d);
    variantId = baseId | d << kVariantShift;

    SStreamedBatch* batch = Pools->Batches.construct();
    batch->Id = variantId;
    batch->VertexBlock = block;
    batch->Stride = base->Stride;
    batch->Material = base->Material;
    batch->AttributeMap = base->AttributeMap;
    batch->MeshBuffer = new CMeshBuffer;
    batch->MeshBuffer->VertexStreams = streams;
    SPrimitiveDescription& primitives = batch->MeshBuffer->PrimitiveStream;
    primitives = base->MeshBuffer->PrimitiveStream;
    primitives.IndexBuffer = indexBuffer;
    primitives.IndexCount = 0;
    primitives.FirstVertex = 0;
    primitives.EndVertex = 0xFFFF;
    batch->Segments.max_load_factor(1.0f);
    // BatchAdded is not called for a variant.
    BatchMapLock.WriteLock(-1);
    Batches.emplace(variantId, batch);
    BatchMapLock.WriteUnlock();
    return true;
}

// --- segments ----------------------------------------------------------------------------------

KZ_WIDE_CLONES uint16_t CStreamedBatchMesh::maxIndex(const uint8_t* indices,
                                                                                        uint32_t count) {
    // An empty list also gives 0; addSegmentTo() calls this only when there are indices.
    uint16_t most = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t v;
        std::memcpy(&v, indices + 2 * size_t(i), 2);
        most = std::max(most, v);
    }
    return most;
}

// out and indices must not overlap, as __restrict promises the compiler. A delta meant as negative
// works through the wrap: 10 + 65530 gives 4, the same as 10 - 6.
KZ_WIDE_CLONES void CStreamedBatchMesh::rebaseIndices(
    uint16_t* __restrict out, const uint8_t* __restrict indices, uint32_t count, uint16_t delta) {
    // Sums wrap at 16 bits; the source may sit at any byte of the record.
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t v;
        std::memcpy(&v, indices + 2 * size_t(i), 2);
        out[i] = uint16_t(v + delta);
    }
}

// addSegmentTo() calls this before the segment is in either map, so no reader can see it half
// filled. releaseExtension() is the counterpart, called before the segment returns to its pool.
void CStreamedBatchMesh::readExtension(SStreamedSegment&, uint32_t, const SStreamedSegmentRecord&) {}
void CStreamedBatchMesh::releaseExtension(SStreamedSegment&) {}

int32_t CStreamedBatchMesh::AddSegment(const SStreamedSegmentRecord& record, const void* vertexData,
                                       const void* indexData, int32_t noNotify, uint32_t indexGrowHint) {
    kzf::ProfileScope scope("[Quarra] Streaming::AddSegment");
    kzf::LockGuard<kzf::Mutex> state(StateMutex);
    // The batch has to be there already; it is not built here. The segment may still end up in
    // another variant of the same base.
    SStreamedBatch* batch = findBatch(record.BatchId);
    if (!batch) return 0;
    return addSegmentTo(batch, record, static_cast<const uint8_t*>(vertexData), static_cast<const uint8_t*>(indexData),
                        noNotify, indexGrowHint, true);
}

// Works in stages: checks, vertex space, index space, rebased copy, then insertSegment() makes the
// segment known. When the block is full it calls itself for another batch of the same base. 1
// means the segment is in the mesh, also when it was there before; 0 means it was not placed.
// Needs StateMutex held.
int32_t CStreamedBatchMesh::addSegmentTo(SStreamedBatch* batch, const SStreamedSegmentRecord& record,
                                         const uint8_t* vertexData, const uint8_t* indexData, int32_t noNotify,
                                         uint32_t indexGrowHint, bool firstTry) {
    const uint32_t id = record.SegmentId;
    if (batch->Segments.find(id) != batch->Segments.end()) return 1;
    // The segment map changes only under the state mutex, which the caller holds. Removal finds
    // a segment by its id alone: a copy in a second batch could never be removed. In a variant
    // of the same base batch the segment is there already.
    if (auto held = Segments.find(id); held != Segments.end()) {
        const uint32_t holder = held->second->BatchId;
        if ((holder & kBaseIdMask) == (batch->Id & kBaseIdMask)) return 1;
        printLogf(ELL_ERROR, "streamed batch mesh: segment %u of batch %u is held by batch %u; it is not streamed", id,
                  batch->Id, holder);
        return 0;
    }
    // What the data must be: whole 16-bit indices, whole vertices, and indices that address
    // the segment's own vertices.
    const char* bad = nullptr;
    const uint32_t vertexCount = record.VertexBytes / batch->Stride;
    // The index scan comes last, when the data is known to be there. With a stride of 32 and 3200
    // vertex bytes there are 100 vertices, so index 99 passes and 100 is refused.
    if (record.IndexBytes % 2) bad = "has an odd number of index bytes";
    else if (record.VertexBytes % batch->Stride) bad = "has vertex bytes that are not whole vertices";
    else if (vertexCount > 0xFFFF) bad = "has more vertices than 16-bit indices reach";
    else if (record.IndexBytes && (!indexData || !vertexData)) bad = "has no data";
    else if (record.IndexBytes && maxIndex(indexData, record.IndexBytes / 2) >= vertexCount)
        bad = "has indices past its vertices";
    if (bad) {
        printLogf(ELL_ERROR, "streamed batch mesh: segment %u of batch %u %s; it is not streamed", id, batch->Id, bad);
        return 0;
    }

    SStreamedSegment* segment = Pools->Segments.construct();
    segment->Box = record.Box;
    segment->IndexBytes = segment->IndexBytesReserved = record.IndexBytes;
    segment->VertexBytes = segment->VertexBytesReserved = record.VertexBytes;
    segment->RenderLayer = record.RenderLayer;
    segment->BatchId = uint16_t(batch->Id);
    segment->Flags = record.Visible ? 1 : 0;

    // A segment without indices takes no vertex or index space but is registered like the others,
    // so look-ups find it.
    if (record.IndexBytes == 0) {
        {
            kzf::ProfileScope extension("[Quarra] Streaming::AddSegment::loadExtraData");
            readExtension(*segment, id, record);
        }
        segment->IndexOffset = 0;
        batch->BatchLock.WriteLock(-1);
        insertSegment(batch, id, segment, noNotify);
        return 1;
    }

    SVertexChunk* chunks;
    {
        kzf::ProfileScope alloc("[Quarra] Streaming::AddSegment::VertexAlloc");
        // The vertices may be split over several pieces linked by Next; null means the block has
        // no room for them.
        chunks = Allocator->subData(batch->VertexBlock, record.VertexBytes, vertexData);
    }
    if (!chunks) {
        // Given back first, as the calls below construct a segment of their own.
        Pools->Segments.destroy(segment);
        if (!batch->Segments.empty()) {
            const uint32_t base = batch->Id & kBaseIdMask;
            const uint32_t v = batch->Id >> kVariantShift;
            const uint8_t byte = VariantTable[base];
            // Going up from the batch's own bit keeps full variants from calling each other in a
            // circle: a base batch tries 1, 2 and 4, variant 2 tries only 4.
            for (uint32_t d = v ? v : 1; d < 8; d <<= 1) {
                if (d == v || !(byte & d)) continue;
                if (SStreamedBatch* other = findBatch(base | d << kVariantShift))
                    return addSegmentTo(other, record, vertexData, indexData, noNotify, indexGrowHint, true);
            }
            uint32_t variant;
            // The new variant is empty, so the call for it cannot come back into this branch.
            if (createVariant(base, variant))
                return addSegmentTo(findBatch(variant), record, vertexData, indexData, noNotify, indexGrowHint, true);
            OverflowVertexBytes.fetch_add(int32_t(record.VertexBytes), std::memory_order_relaxed);
            TouchedBatches.insert(batch->Id);
            return 0;
        }
        if (firstTry) {
            // Only an empty batch gets this far, so no placed indices depend on the old block.
            // Passing firstTry as false allows one move at the most.
            const uint32_t moved = Allocator->relocateBlock(batch->VertexBlock, *batch->MeshBuffer->VertexStreams);
            if (moved != CVertexDataAllocator::kInvalidBlock) {
                batch->VertexBlock = moved;
                return addSegmentTo(batch, record, vertexData, indexData, noNotify, indexGrowHint, false);
            }
        }
        if (batch->Id >> kVariantShift) {
            // A variant made for a segment that fits no block: counted as overflow, and the
            // empty variant goes at AfterRemove.
            OverflowVertexBytes.fetch_add(int32_t(record.VertexBytes), std::memory_order_relaxed);
            TouchedBatches.insert(batch->Id);
        }
        return 0;
    }
    segment->VertexChunks = chunks;
    UsedVertexBytes.fetch_add(int32_t(record.VertexBytes), std::memory_order_relaxed);
    {
        kzf::ProfileScope extension("[Quarra] Streaming::AddSegment::loadExtraData");
        readExtension(*segment, id, record);
    }
    {
        kzf::ProfileScope lock("[Quarra] Streaming::AddSegment::Lock");
        // Held until insertSegment() lets it go, so a reader that locks the batch sees neither
        // half-copied indices nor a storage block about to be freed.
        batch->BatchLock.WriteLock(-1);
        batch->IndexLock.Lock();
    }

    // Index space: the largest free range when it holds the indices, else the end.
    const uint32_t bytes = record.IndexBytes;
    uint8_t* replaced = nullptr;
    // The front of the heap is the largest range; if it is too small, so are the others.
    if (batch->FreeIndexRanges.empty() || batch->FreeIndexRanges.front().second < bytes) {
        batch->IndexLock.Unlock();
        kzf::ProfileScope grow("[Quarra] Streaming::AddSegment::expandIndexBuffer");
        if (batch->IndexCapacity - batch->IndexBytesUsed < bytes) {
            // The hint lets the storage grow ahead of need: with capacity 4096, 4000 used, 600
            // bytes to add and a hint of 8192, the new capacity is 12288. The sum is made in 64
            // bits so that allocateIndices() can refuse an excess.
            const uint64_t capacity = uint64_t(batch->IndexCapacity) + std::max(bytes, indexGrowHint);
            uint8_t* storage = allocateIndices(capacity);
            if (!storage) {
                printLogf(ELL_ERROR, "streamed batch mesh: no memory for %llu index bytes of batch %u",
                          static_cast<unsigned long long>(capacity), batch->Id);
                // Undoes the steps so far; no upload has been queued and neither map knows the
                // segment yet.
                batch->BatchLock.WriteUnlock();
                releaseExtension(*segment);
                Allocator->freeChunks(chunks);
                UsedVertexBytes.fetch_sub(int32_t(record.VertexBytes), std::memory_order_relaxed);
                Pools->Segments.destroy(segment);
                return 0;
            }
            if (batch->IndexBytesUsed) std::memcpy(storage, batch->IndexStorage, batch->IndexBytesUsed);
            replaced = batch->IndexStorage;
            batch->IndexStorage = storage;
            batch->IndexCapacity = uint32_t(capacity);
        }
        segment->IndexOffset = batch->IndexBytesUsed;
        batch->IndexBytesUsed += bytes;
    } else {
        // pop_heap moves the largest range to the back. From range (1000, 900) a segment of 600
        // bytes takes offset 1000, and (1600, 300) goes back in.
        std::pop_heap(batch->FreeIndexRanges.begin(), batch->FreeIndexRanges.end(), bySize);
        const auto range = batch->FreeIndexRanges.back();
        batch->FreeIndexRanges.pop_back();
        segment->IndexOffset = range.first;
        if (range.second > bytes) {
            batch->FreeIndexRanges.emplace_back(range.first + bytes, range.second - bytes);
            std::push_heap(batch->FreeIndexRanges.begin(), batch->FreeIndexRanges.end(), bySize);
        }
        batch->IndexLock.Unlock();
    }

    {
        // The source indices count from the segment's first vertex; each piece of the placed
        // vertices starts at its own vertex of the batch's streams.
        kzf::ProfileScope copy("[Quarra] Streaming::AddSegment::IndexCopy");
        uint16_t* out = reinterpret_cast<uint16_t*>(batch->IndexStorage + segment->IndexOffset);
        const uint32_t count = bytes / 2;
        // A single piece shifts its indices by one amount and needs no table.
        if (!chunks->Next) {
            rebaseIndices(out, indexData, count,
                          uint16_t(Allocator->getChunkFirstVertex(batch->VertexBlock, *chunks)));
        } else {
            struct SDelta {
                uint32_t First;
                uint16_t Delta;
            };
            // One entry per piece: its first source vertex and the amount to add. 60 vertices
            // placed at 200 and 40 more at 500 give {0, 200} and {60, 440}, so index 70 becomes
            // 510. A negative amount wraps, and the 16-bit sum wraps back.
            std::vector<SDelta> table;
            uint32_t first = 0;
            for (const SVertexChunk* c = chunks; c; c = c->Next) {
                table.push_back({first, uint16_t(Allocator->getChunkFirstVertex(batch->VertexBlock, *c) - first)});
                first += (c->Size - c->Lead - c->Slack) / batch->Stride;
            }
            // Stops the search below: a source index is less than the vertex count, which is at
            // most 65535, so it cannot reach this entry.
            table.push_back({0xFFFF, 0});
            for (uint32_t i = 0; i < count; ++i) {
                uint16_t v;
                std::memcpy(&v, indexData + 2 * size_t(i), 2);
                size_t k = 0;
                while (table[k + 1].First <= v) ++k;
                out[i] = uint16_t(v + table[k].Delta);
            }
        }
        kzf::LockGuard<kzf::SpinLock> uploads(UploadLock);
        // flushVertexUploads() drops entries of unknown segments, and this one is not in the map
        // yet. The StateMutex held by the caller keeps the flush out until insertSegment() has
        // run.
        for (const SVertexChunk* c = chunks; c; c = c->Next) {
            const uint32_t offset = c->Offset + c->Lead;
            UploadQueue.push_back({id, offset, c->Size - c->Lead - c->Slack, Allocator->getPages() + offset});
        }
    }
    QuarraFree(replaced);
    SPrimitiveDescription& primitives = batch->MeshBuffer->PrimitiveStream;
    primitives.IndexBuffer->setData(batch->IndexBytesUsed, batch->IndexStorage, false);
    // Covers the whole used storage, free ranges included, until indexReorder() packs the segments
    // and sets the count again.
    primitives.IndexCount = batch->IndexBytesUsed / 2;
    primitives.FirstVertex = 0;
    primitives.EndVertex = 0xFFFF;
    batch->Dirty = true;
    insertSegment(batch, id, segment, noNotify);
    return 1;
}

// Called with the batch locked exclusively; lets it go.
void CStreamedBatchMesh::insertSegment(SStreamedBatch* batch, uint32_t segmentId, SStreamedSegment* segment,
                                       int32_t noNotify) {
    batch->Segments.emplace(segmentId, segment);
    batch->Dirty = true;
    // The batch is let go before the segment map is taken. lockSegmentBatch() holds the map while
    // it waits for the batch, so waiting for the map with the batch held could deadlock.
    batch->BatchLock.WriteUnlock();
    SegmentMapLock.WriteLock(-1);
    Segments.emplace(segmentId, segment);
    SegmentMapLock.WriteUnlock();
    // Listeners run with the map and batch locks released but with StateMutex still held, so a
    // slow one delays other changes.
    if (!noNotify)
        for (IStreamedSegmentListener* l : SegmentListeners) l->segmentAdded(segmentId);
}

// Called with the batch locked exclusively.
void CStreamedBatchMesh::releaseSegment(SStreamedBatch* batch, uint32_t segmentId, SStreamedSegment* segment) {
    // The indices stay where they are and IndexBytesUsed does not shrink; the range is merely free
    // for a later segment until indexReorder() packs the batch. Queued uploads are left for the
    // flush to skip.
    batch->Segments.erase(segmentId);
    releaseExtension(*segment);
    Allocator->freeChunks(segment->VertexChunks);
    UsedVertexBytes.fetch_sub(int32_t(segment->VertexBytes), std::memory_order_relaxed);
    if (segment->IndexBytesReserved) {
        kzf::LockGuard<kzf::SpinLock> guard(batch->IndexLock);
        batch->FreeIndexRanges.emplace_back(segment->IndexOffset, segment->IndexBytesReserved);
        std::push_heap(batch->FreeIndexRanges.begin(), batch->FreeIndexRanges.end(), bySize);
    }
    Pools->Segments.destroy(segment);
    batch->Dirty = true;
}

int32_t CStreamedBatchMesh::RemoveSegment(uint32_t segmentId, int32_t noNotify) {
    kzf::ProfileScope scope("[Quarra] Streaming::RemoveSegment");
    kzf::LockGuard<kzf::Mutex> state(StateMutex);
    auto it = Segments.find(segmentId);
    // An unknown id counts as removed, so the result does not tell whether the segment was there.
    if (it == Segments.end()) return 1;
    SStreamedSegment* segment = it->second;
    SStreamedBatch* batch = findBatch(segment->BatchId);
    // Both at once, because readers reach a segment through either the map or the batch.
    lockPair(SegmentMapLock, batch->BatchLock);
    Segments.erase(segmentId);
    // The segment can no longer be found by its id, so the map is free again while the batch stays
    // locked for the clean-up.
    SegmentMapLock.WriteUnlock();
    releaseSegment(batch, segmentId, segment);
    // An emptied batch is kept until AfterRemove(), so a segment added before then can still use
    // it.
    TouchedBatches.insert(batch->Id);
    batch->BatchLock.WriteUnlock();
    if (!noNotify)
        for (IStreamedSegmentListener* l : SegmentListeners) l->segmentRemoved(segmentId);
    return 1;
}

void CStreamedBatchMesh::mergeFreeRanges(SStreamedBatch* batch) {
    kzf::LockGuard<kzf::SpinLock> guard(batch->IndexLock);
    auto& ranges = batch->FreeIndexRanges;
    // Pairs sort by offset first, which puts neighbours side by side: (0, 100), (300, 50) and
    // (100, 200) become (0, 350).
    std::sort(ranges.begin(), ranges.end());
    size_t n = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (n && ranges[n - 1].first + ranges[n - 1].second == ranges[i].first)
            ranges[n - 1].second += ranges[i].second;
        else
            ranges[n++] = ranges[i];
    }
    ranges.resize(n);
    // Sorting by offset gave up the heap order that addSegmentTo() relies on.
    std::make_heap(ranges.begin(), ranges.end(), bySize);
}

void CStreamedBatchMesh::freeBatchResources(SStreamedBatch* batch) {
    Allocator->freeBlock(batch->VertexBlock);
    // The index buffer was given IndexStorage, and a caller of getMeshBuffer() may still hold a
    // reference to it. It is emptied before the storage is freed.
    if (batch->MeshBuffer && batch->MeshBuffer->PrimitiveStream.IndexBuffer)
        batch->MeshBuffer->PrimitiveStream.IndexBuffer->setData(0, nullptr, false);
    QuarraFree(batch->IndexStorage);
    batch->IndexStorage = nullptr;
    QuarraFree(batch->IndexSpare);
    batch->IndexSpare = nullptr;
    batch->AttributeMap = nullptr;
    batch->Material = nullptr;
    batch->MeshBuffer = nullptr;
    Pools->Batches.destroy(batch);
}

void CStreamedBatchMesh::destroyBatch(SStreamedBatch* batch, bool notifyByBase) {
    // The batch must have no segments left. This waits until readers of the map and of the batch
    // are gone; once erased, the batch cannot be looked up again.
    lockPair(BatchMapLock, batch->BatchLock);
    Batches.erase(batch->Id);
    BatchMapLock.WriteUnlock();
    batch->BatchLock.WriteUnlock();
    const uint32_t base = batch->Id & kBaseIdMask;
    const uint32_t variant = batch->Id >> kVariantShift;
    uint8_t& byte = VariantTable[base];
    // A variant gives up its own bit; the base has none and clears kVariantsMade instead.
    byte = uint8_t(byte & ~(variant ? variant : kVariantsMade));
    // With notifyByBase the listener is called with the base id, and only when the low four bits
    // are clear; otherwise it hears of the batch under its own id.
    if (BatchRemoved && (!notifyByBase || (byte & 0xF) == 0))
        BatchRemoved->onBatch(notifyByBase ? base : batch->Id, batch->Material);
    // This extra reference keeps the material alive past freeBatchResources(), because
    // AfterRemove() may run on the worker.
    if (notifyByBase) ReleasedMaterials.push_back(batch->Material);
    freeBatchResources(batch);
}

void CStreamedBatchMesh::AfterRemove() {
    kzf::ProfileScope scope("[Quarra] Streaming::AfterRemove");
    kzf::LockGuard<kzf::Mutex> state(StateMutex);
    for (uint32_t id : TouchedBatches) {
        SStreamedBatch* batch = findBatch(id);
        if (!batch) continue;
        // A batch is listed when it lost a segment or had no room for one, so it may well hold
        // segments now.
        if (!batch->Segments.empty())
            mergeFreeRanges(batch);
        else
            destroyBatch(batch, true);
    }
    TouchedBatches.clear();
}

void CStreamedBatchMesh::clear(int32_t noNotify) {
    dropAll(noNotify);
    for (IStreamingProcessor* p : Processors) p->reset();
}

void CStreamedBatchMesh::dropAll(int32_t noNotify) {
    kzf::LockGuard<kzf::Mutex> state(StateMutex);
    std::vector<uint32_t> ids;
    // Ids are copied because the loop below erases from the map it would otherwise be walking.
    for (const auto& [id, segment] : Segments) ids.push_back(id);
    for (uint32_t id : ids) {
        auto it = Segments.find(id);
        SStreamedBatch* batch = findBatch(it->second->BatchId);
        lockPair(SegmentMapLock, batch->BatchLock);
        SStreamedSegment* segment = it->second;
        Segments.erase(it);
        SegmentMapLock.WriteUnlock();
        releaseSegment(batch, id, segment);
        batch->BatchLock.WriteUnlock();
        if (!noNotify)
            for (IStreamedSegmentListener* l : SegmentListeners) l->segmentRemoved(id);
    }
    std::vector<SStreamedBatch*> batches;
    for (const auto& [id, batch] : Batches) batches.push_back(batch);
    // After the segments, since destroyBatch() needs empty batches. Passing false reports them one
    // by one and does not park their materials in ReleasedMaterials.
    for (SStreamedBatch* batch : batches) destroyBatch(batch, false);
    TouchedBatches.clear();
    std::fill(VariantTable.begin(), VariantTable.end(), uint8_t(0));
    UsedVertexBytes.store(0, std::memory_order_relaxed);
    {
        // The queued entries refer to page space that has just been given back.
        kzf::LockGuard<kzf::SpinLock> guard(UploadLock);
        UploadQueue.clear();
    }
}

// --- drawing side ------------------------------------------------------------------------------

uint32_t CStreamedBatchMesh::indexReorder(uint32_t batchId, bool force, uint16_t frameStamp) {
    // Packs the batch so that the indices of visible segments form one run from the start, and
    // returns its length in bytes. Only IndexLock is taken for the work, while Segments changes
    // under the batch lock elsewhere, so the caller has to keep such changes out.
    kzf::ProfileScope scope("[Quarra] Streaming::indexReorder");
    BatchMapLock.Lock();
    SStreamedBatch* batch = findBatch(batchId);
    BatchMapLock.Unlock();
    if (!batch) return 0;
    // A new frameStamp alone does not trigger the work: without Dirty or force the earlier result
    // stands.
    if (!batch->Dirty && !force) return batch->VisibleIndexBytes;

    kzf::LockGuard<kzf::SpinLock> guard(batch->IndexLock);
    uint32_t freeBytes = 0;
    for (const auto& r : batch->FreeIndexRanges) freeBytes += r.second;
    // With 1000 bytes used, 300 of them free, 700 remain and the free space becomes the single
    // range (700, 300). IndexBytesUsed stays 1000, so that range is still part of it.
    const uint32_t used = batch->IndexBytesUsed - freeBytes;
    batch->FreeIndexRanges.clear();
    if (freeBytes) batch->FreeIndexRanges.emplace_back(used, freeBytes);
    SPrimitiveDescription& primitives = batch->MeshBuffer->PrimitiveStream;
    primitives.IndexBuffer->setData(used, used ? batch->IndexStorage : nullptr, false);
    primitives.IndexCount = used / 2;
    primitives.FirstVertex = 0;
    primitives.EndVertex = batch->MeshBuffer->VertexStreams->VertexCount;

    uint32_t front = 0;
    if (used && batch->IndexSpareCapacity < batch->IndexBytesUsed) {
        // As large as the index data, so that it can take its place (free ranges included).
        QuarraFree(batch->IndexSpare);
        batch->IndexSpare = allocateIndices(batch->IndexCapacity);
        batch->IndexSpareCapacity = batch->IndexSpare ? batch->IndexCapacity : 0;
    }
    if (used && batch->IndexSpare) {
        // The new order is written into the spare block, which then becomes the index data:
        // one pass over the bytes instead of a copy out and a copy back.
        uint8_t* scratch = batch->IndexSpare;
        // Visible segments fill from the front, the rest from the back, and they meet because the
        // reserved sizes add up to used. With 700 bytes, visible A and C of 300 each and hidden B
        // of 100, visited in the order A, B, C: A goes to 0, B to 600, C to 300, and 600 is
        // returned.
        uint32_t back = used;
        for (auto& [id, segment] : batch->Segments) {
            const uint32_t reserved = segment->IndexBytesReserved;
            uint32_t at;
            if ((segment->Flags & 1) && segment->FrameStamp == frameStamp) {
                at = front;
                front += reserved;
            } else {
                back -= reserved;
                at = back;
            }
            std::memcpy(scratch + at, batch->IndexStorage + segment->IndexOffset, segment->IndexBytes);
            // Clears the reserved part not in use, so no indices of an earlier layout are left in
            // it.
            std::memset(scratch + at + segment->IndexBytes, 0, reserved - segment->IndexBytes);
            segment->IndexOffset = at;
        }
        std::swap(batch->IndexStorage, batch->IndexSpare);
        // The capacities go with their blocks, since addSegmentTo() tests IndexCapacity for the
        // block now in use.
        std::swap(batch->IndexCapacity, batch->IndexSpareCapacity);
        // The buffer was last given the block that has just become the spare, so it gets the new
        // one here.
        primitives.IndexBuffer->setData(used, batch->IndexStorage, false);
        primitives.IndexBuffer->markDirty();
        primitives.IndexBuffer->addDirtyRange(0, used);
    }
    // Without memory for the new order the next draw tries again.
    batch->Dirty = used && !batch->IndexSpare;
    batch->VisibleIndexBytes = front;
    return front;
}

void CStreamedBatchMesh::flushVertexUploads() {
    kzf::ProfileScope scope("[Quarra] Streaming::flushVertexUploads");
    // Keeps segments from being removed between the look-up below and the copy.
    kzf::LockGuard<kzf::Mutex> state(StateMutex);
    IBuffer* buffer = Allocator->getBuffer();
    if (!buffer) return;
    const uint64_t now = Timer::getRealTime();
    bool pending;
    {
        kzf::LockGuard<kzf::SpinLock> guard(UploadLock);
        pending = !UploadQueue.empty();
    }
    if (MirrorUploads && pending && (!MappedPointer || now - LastMapTime > 250)) {
        MappedPointer = buffer->map(EBA_WRITE_ONLY);
        buffer->unmap();
        ++UploadMaps;
    }
    LastMapTime = now;
    uint8_t* client = static_cast<uint8_t*>(buffer->Data);
    for (;;) {
        SUpload upload;
        {
            // Held for one entry at a time, so a thread that queues uploads waits for a pop and
            // not for a copy.
            kzf::LockGuard<kzf::SpinLock> guard(UploadLock);
            if (UploadQueue.empty()) break;
            upload = UploadQueue.front();
            UploadQueue.pop_front();
        }
        // A removed segment's page space may already belong to another one, so its entry is
        // dropped.
        if (Segments.find(upload.SegmentId) == Segments.end()) continue;
        uint8_t* target = client ? client + upload.Offset : nullptr;
        if (MirrorUploads) {
            uint8_t* mapped = static_cast<uint8_t*>(MappedPointer);
            if (mapped && mapped != client) std::memcpy(mapped + upload.Offset, upload.Source, upload.Bytes);
            // When the pages are the client copy itself, the bytes are already in place, and
            // memcpy must not be given overlapping ranges.
            if (target && target != upload.Source) std::memcpy(target, upload.Source, upload.Bytes);
        } else if (target == upload.Source) {
            // The vertices were placed in the client copy itself: only the range is new.
            buffer->Flags |= EBF_CLIENT_NEWER;
            buffer->addDirtyRange(upload.Offset, upload.Offset + upload.Bytes);
        } else {
            // The pages lie outside the client copy, or there is none, so the bytes are handed to
            // the buffer.
            buffer->writeData(upload.Offset, upload.Bytes, upload.Source, 1);
        }
    }
}

} // namespace quarra
