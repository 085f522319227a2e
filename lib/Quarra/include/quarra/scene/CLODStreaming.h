#pragma once
// Finer geometry for chosen city objects near the camera. A level-of-detail object has up to ten
// levels; its last (base) level is geometry the grid streams as ordinary segments, the others
// are sets of segments this processor reads from the data file and adds to the batch mesh
// itself. An object becomes known when the grid adds one of its base segments (counted over
// its base segments), is read in the next pass, and from then on every pass asks its selector
// for a level, loads that level's segments hidden and swaps old and new at the same preClean
// (the grid's base segments are hidden, finer ones removed).
//
// Files: selectors (records: kind "proj" or "rang", count n, n - 1 floats of the first table,
// n - 1 of the second, name length L, L bytes of name ending in a zero), the table (object count
// A, A x {record offset, word}, base segment count B, B x object index or -1), the data (object
// records: selector index, box, level count, the object's extension, per level a segment count,
// 50-byte segment records and the level's extension; then the segments' extra, vertex and
// index bytes). The files are checked as they are read: what does not fit is refused with a
// line naming the file.
//
// Runs on the batch mesh's worker task after the grid; segmentAdded and segmentRemoved come
// from inside the mesh's AddSegment and RemoveSegment. Active objects are changed under the
// mesh's state mutex and the active lock held exclusively, read under a shared hold; the
// world's visibility and forced-level bytes are exchanged under the state lock.
#include "quarra/scene/ILODSelector.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/CStreamedBatchMesh.h"
#include "quarra/scene/IStreamingProcessor.h"

#include "kzf/thread/ReadWriteLock.h"
#include "kzf/thread/SpinLock.h"

#include <boost/unordered_map.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarra {

class CSceneManager;
class ICameraSceneNode;
class IReadFile;

class CLODStreaming : public IStreamingProcessor, public IStreamedSegmentListener {
public:
    static constexpr uint32_t kType = 0x434C4F44;  // "CLOD"
    static constexpr uint32_t kMaxLevels = 10;
    static constexpr uint8_t kChooseBySelector = 255;
    // The bytes of a segment record in the data file.
    static constexpr uint32_t kSegmentRecordSize = 50;

    struct SLODSegment {
        uint32_t SegmentId = 0;
        uint32_t BatchId = 0;
        box3d Box;
        uint32_t DataOffset = 0;
        uint32_t ExtraBytes = 0;
        uint32_t VertexBytes = 0;
        uint32_t IndexBytes = 0;
        int16_t RenderLayer = 0;
    };
    struct SLODLevel {
        void* Ext = nullptr;
        std::vector<SLODSegment> Segments;
    };
    struct SLODObject {
        // Starts at the level count; the first switch clamps it to the base level.
        uint32_t CurrentLevel = 0;
        int32_t SelectorIndex = -1;
        uint32_t RefCount = 0;
        void* Ext = nullptr;
        box3d Box;
        uint32_t ObjectIndex = 0;
        uint32_t LevelCount = 0;
        SLODLevel Levels[kMaxLevels];
        uint8_t ForcedLevel = kChooseBySelector;
        uint8_t VisibilityChanged = 0;
        uint8_t Visible = 1;
    };
    // Told of every level switch.
    class ILevelCallback {
    public:
        virtual ~ILevelCallback() = default;
        virtual void onLevelChanged(uint32_t objectIndex, uint32_t newLevel, uint32_t oldLevel) = 0;
    };

    // Reads the selectors and the table; the data file is kept (counted) for the passes, the
    // selector file as well. Null files read as empty.
    CLODStreaming(IReadFile* selectors, IReadFile* data, IReadFile* table, CSceneManager* sceneManager);
    // Hands back every record's extensions.
    ~CLODStreaming() override;

    // --- IStreamingProcessor ---------------------------------------------------------------
    void setTarget(IStreamingTarget*) override {}
    void process(void* buffer, uint32_t bufferSize) override;
    void requestAbort() override;
    uint32_t getType() const override { return kType; }
    // Removes (listeners told) every non-base segment of the active objects, hands back their
    // extensions and forgets every object.
    void reset() override;

    // --- IStreamedSegmentListener ------------------------------------------------------------
    void segmentAdded(uint32_t segmentId) override;
    void segmentRemoved(uint32_t segmentId) override;

    // --- set up by the world --------------------------------------------------------------
    void setBatchMesh(CStreamedBatchMesh* mesh) { BatchMesh = mesh; }
    CStreamedBatchMesh* getBatchMesh() const { return BatchMesh; }
    void setLevelCallback(ILevelCallback* callback) { LevelCallback = callback; }
    // Null: the scene manager's active camera.
    void setCamera(ICameraSceneNode* camera);
    void setBias(float bias) { Bias = bias; }
    float getBias() const { return Bias; }
    void setOwner(void* owner) { Owner = owner; }
    void* getOwner() const { return Owner; }

    const std::vector<RefPtr<ILODSelector>>& getSelectors() const { return Selectors; }
    // The first selector of that name, or null.
    ILODSelector* findSelector(const char* name) const;
    uint32_t getObjectTableSize() const { return uint32_t(ObjectTable.size() / 2); }
    // The second word of an object's table entry (0 beyond the table).
    uint32_t getObjectWord(uint32_t objectIndex) const;
    // The object of a base segment, -1 for none.
    int32_t getObjectOfSegment(uint32_t segmentId) const;
    // The segments linked to a base segment: those of every level of its object, base level
    // included, handed to f(segmentId) under a shared hold of the active objects. Returns the
    // object's index, or -1 (f not called) when the segment belongs to no active object. The
    // grid culler registers the shown level through it wherever the base is in view, since a
    // finer level's segments are listed in no grid cell.
    template <class F>
    int32_t forEachLinkedSegment(uint32_t baseSegmentId, F&& f) const;

    // The world's control of an active object, under the state lock: false when the object is
    // not active. A forced level above the base selects the base.
    bool setForcedLevel(uint32_t objectIndex, uint8_t level);
    bool setObjectVisible(uint32_t objectIndex, bool visible);
    kzf::SpinLock& getStateLock() { return StateLock; }

    // Inspection (any thread; the active objects under a shared hold).
    bool isActive(uint32_t objectIndex) const;
    bool isPending(uint32_t objectIndex) const;
    // The current level of an active object, or -1.
    int32_t getCurrentLevel(uint32_t objectIndex) const;
    uint32_t getActiveCount() const;
    size_t getPendingCount() const { return Pending.size(); }
    size_t getRemoveListSize() const { return RemoveList.size(); }
    bool isProcessing() const { return Processing.load(std::memory_order_acquire) != 0; }

protected:
    // The selector of a record. The kinds are "proj" and "rang"; `count` boundaries in each
    // table. Null refuses the record.
    virtual RefPtr<ILODSelector> createSelector(uint32_t kind, const float* first, const float* second,
                                                uint32_t count);
    // Reads an extension block from the data file at its position: the object's, and a
    // level's (whose first segment id is given, -1 for an empty level). The engine only steps
    // over the block (null); the game reads its records. False when the block is cut or
    // broken.
    virtual bool readObjectExtension(IReadFile* data, uint32_t objectIndex, void*& out);
    virtual bool readLevelExtension(IReadFile* data, int32_t firstSegmentId, void*& out);
    virtual void releaseObjectExtension(void*& ext) { ext = nullptr; }
    virtual void releaseLevelExtension(void*& ext) { ext = nullptr; }
    // Steps over one extension block; false when it is cut or broken.
    static bool skipExtension(IReadFile* data);
    // Hands back the object's and its levels' extensions. Derived classes whose destructors
    // release extensions call releaseAll() first.
    void releaseExtensions(SLODObject* object);
    void releaseAll();

private:
    using ObjectMap = boost::unordered_map<uint32_t, SLODObject*>;
    struct SPool;

    void readSelectors(IReadFile* file);
    void readTable(IReadFile* file);
    // Reads the record of a pending object; false (with a line) when the record is refused.
    bool readObject(SLODObject* object, uint32_t objectIndex, uint32_t bufferSize);
    void refuseObject(uint32_t objectIndex, const char* why);
    SLODObject* makeObject();
    void freeObject(SLODObject* object);
    void switchLevels(uint8_t* buffer, uint32_t bufferSize);
    // Loads a level's segments; false (all of them removed again) when one did not fit.
    bool loadLevel(const SLODLevel& level, uint8_t* buffer, uint32_t bufferSize);

    std::vector<uint32_t> ObjectTable;
    std::vector<int32_t> SegmentToObject;
    std::vector<RefPtr<ILODSelector>> Selectors;
    ObjectMap Active{11};
    mutable kzf::RecursiveReadLock ActiveLock;
    std::vector<uint32_t> RemoveList;
    CStreamedBatchMesh* BatchMesh = nullptr;
    CSceneManager* SceneManager;
    RefPtr<IReadFile> DataStream;
    RefPtr<IReadFile> SelectorStream;
    ILevelCallback* LevelCallback = nullptr;
    RefPtr<ICameraSceneNode> Camera;
    float Bias = -1.0f;
    mutable kzf::SpinLock StateLock;
    ObjectMap Pending{11};
    std::atomic<uint8_t> Processing{0};
    std::atomic<uint8_t> AbortRequested{0};
    std::unique_ptr<SPool> Pool;
    // Objects whose record was refused: never made again.
    std::vector<uint8_t> Refused;
    void* Owner = nullptr;
};

template <class F>
int32_t CLODStreaming::forEachLinkedSegment(uint32_t baseSegmentId, F&& f) const {
    const int32_t o = getObjectOfSegment(baseSegmentId);
    if (o < 0) return -1;
    ActiveLock.Lock();
    auto it = Active.find(uint32_t(o));
    if (it == Active.end()) {
        ActiveLock.Unlock();
        return -1;
    }
    // The levels' segment lists are read with the record and not changed while it is active.
    const SLODObject& object = *it->second;
    for (uint32_t level = 0; level < object.LevelCount; ++level)
        for (const SLODSegment& s : object.Levels[level].Segments) f(s.SegmentId);
    ActiveLock.Unlock();
    return o;
}

} // namespace quarra
