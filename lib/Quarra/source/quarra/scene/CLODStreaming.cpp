/*
 * Streams the finer detail levels of batched objects from a data file and switches objects between
 * levels. The constructor reads the selectors and the table that maps base segments to objects.
 * segmentAdded and segmentRemoved count an object's base segments: the first one puts the object
 * in Pending, and the last one gone frees it. process then does the slow work in a fixed order: it
 * removes dropped segments, reads pending records and moves them to Active, and loads or unloads
 * levels. ActiveLock guards the Active map, and StateLock guards the level and visibility fields
 * shared with other threads.
 */
#include "quarra/scene/CLODStreaming.h"

#include "quarra/collada/CLODSelectors.h"
#include "quarra/core/Log.h"
#include "quarra/core/detail/EnginePoolAllocator.h"
#include "quarra/io/IReadFile.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"

#include "kzf/debugger/Profiler.h"

#include <boost/pool/object_pool.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

namespace quarra {

namespace {

constexpr uint32_t kKindProjection = 0x6A6F7270;  // "proj"
constexpr uint32_t kKindRange = 0x676E6172;       // "rang"
// Object record: selector index, box, level count.
constexpr uint32_t kObjectHeaderSize = 4 + 24 + 4;

// Copies raw bytes, so a value must be stored in the machine's byte order: on a little-endian
// machine the bytes p, r, o, j read as kKindProjection. On a short read the result is false and
// out must not be used.
template <class T>
bool readValue(IReadFile* file, T& out) {
    return file->read(&out, sizeof(T)) == int32_t(sizeof(T));
}

bool readBox(IReadFile* file, box3d& box) {
    float v[6];
    if (file->read(v, sizeof v) != int32_t(sizeof v)) return false;
    box = box3d(vector3d(v[0], v[1], v[2]), vector3d(v[3], v[4], v[5]));
    return true;
}

// A position past the end gives 0 instead of a huge unsigned number, so the size checks built on
// it fail as they need to.
uint32_t bytesLeft(const IReadFile* file) {
    const int32_t left = file->getSize() - file->getPos();
    return left > 0 ? uint32_t(left) : 0;
}

const char* nameOf(const IReadFile* file) { return file ? file->getFileName() : "(none)"; }

} // namespace

struct CLODStreaming::SPool {
    boost::object_pool<SLODObject, detail::EnginePoolAllocator<0>> Objects{32};
};

// The data stream is just kept here; readObject and loadLevel read from it during process.
CLODStreaming::CLODStreaming(IReadFile* selectors, IReadFile* data, IReadFile* table, CSceneManager* sceneManager)
    : SceneManager(sceneManager), DataStream(data), SelectorStream(selectors), Pool(new SPool) {
    Active.max_load_factor(1.0f);
    Pending.max_load_factor(1.0f);
    if (selectors) readSelectors(selectors);
    if (table) readTable(table);
}

CLODStreaming::~CLODStreaming() { releaseAll(); }

// Frees the objects without telling the batch mesh; reset is the variant that also removes their
// segments.
void CLODStreaming::releaseAll() {
    ActiveLock.WriteLock(-1);
    for (auto& [index, object] : Active) freeObject(object);
    Active.clear();
    ActiveLock.WriteUnlock();
    for (auto& [index, object] : Pending) freeObject(object);
    Pending.clear();
}

// --- files -------------------------------------------------------------------------------------

RefPtr<ILODSelector> CLODStreaming::createSelector(uint32_t kind, const float* first, const float* second,
                                                   uint32_t count) {
    // The selectors validate their values: an invalid record switches nowhere.
    const std::vector<float> a(first, first + count), b(second, second + count);
    // Other kinds fall through to the distance selector, so the caller filters first:
    // readSelectors passes on just the two known kinds.
    if (kind == kKindProjection) return RefPtr<ILODSelector>(new CProjectedSizeLODSelector(a, b));
    return RefPtr<ILODSelector>(new CDistanceLODSelector(a, b));
}

// A record is the kind, the level count, two float arrays of one entry less than the levels, the
// name length and the name. Running out of data at a kind is the normal end of the file.
void CLODStreaming::readSelectors(IReadFile* file) {
    file->seek(0);
    std::vector<float> first, second;
    for (;;) {
        uint32_t kind;
        if (!readValue(file, kind)) break;
        uint32_t levels;
        // Zero is tested first because levels - 1 would wrap. Four levels have three switch
        // points, so 3 * 8 = 24 bytes must remain; the 64-bit product keeps a huge count from
        // wrapping past the test.
        if (!readValue(file, levels) || levels == 0 || uint64_t(levels - 1) * 8 > bytesLeft(file)) {
            printLogf(ELL_ERROR, "level-of-detail selectors %s: selector %u has a level count that does not fit; "
                      "the rest of the file is not read", nameOf(file), uint32_t(Selectors.size()));
            break;
        }
        const uint32_t count = levels - 1;
        first.resize(count);
        second.resize(count);
        uint32_t nameLength = 0;
        if ((count && (file->read(first.data(), count * 4) != int32_t(count * 4) ||
                       file->read(second.data(), count * 4) != int32_t(count * 4))) ||
            !readValue(file, nameLength) || nameLength == 0 || nameLength > bytesLeft(file)) {
            printLogf(ELL_ERROR, "level-of-detail selectors %s: selector %u is cut or its name length is wrong; "
                      "the rest of the file is not read", nameOf(file), uint32_t(Selectors.size()));
            break;
        }
        std::string name(nameLength, '\0');
        file->read(name.data(), nameLength);
        // Cuts the name at its first zero byte, as the stored length may include a terminator.
        name.resize(std::strlen(name.c_str()));
        RefPtr<ILODSelector> selector;
        if (kind == kKindProjection || kind == kKindRange)
            selector = createSelector(kind, first.data(), second.data(), count);
        if (!selector) {
            // Kept in its place (objects name selectors by index) as one that never switches.
            printLogf(ELL_ERROR, "level-of-detail selectors %s: selector \"%s\" of unknown kind 0x%08X is refused",
                      nameOf(file), name.c_str(), kind);
        } else {
            selector->setName(name.c_str());
        }
        Selectors.push_back(selector);
    }
}

// The layout is an object count, two 32-bit words per object (record offset and a further word), a
// segment count, and one object index per segment. If the object count is rejected the tables stay
// empty, and no segment leads to an object.
void CLODStreaming::readTable(IReadFile* file) {
    file->seek(0);
    uint32_t objects = 0, segments = 0;
    if (!readValue(file, objects)) return;
    if (uint64_t(objects) * 8 > bytesLeft(file)) {
        printLogf(ELL_ERROR, "level-of-detail table %s: %u objects do not fit in the file; no object is used",
                  nameOf(file), objects);
        return;
    }
    ObjectTable.resize(size_t(objects) * 2);
    if (objects) file->read(ObjectTable.data(), objects * 8);
    Refused.assign(objects, 0);
    if (!readValue(file, segments)) return;
    if (uint64_t(segments) * 4 > bytesLeft(file)) {
        printLogf(ELL_ERROR, "level-of-detail table %s: %u base segments do not fit in the file; only those that "
                  "do are used", nameOf(file), segments);
        // Ten bytes left give two whole entries, and the remainder is ignored.
        segments = bytesLeft(file) / 4;
    }
    SegmentToObject.resize(segments);
    if (segments) file->read(SegmentToObject.data(), segments * 4);
}

// The second word of the object's pair, element 7 for object 3. The 0 for an index out of range
// looks the same as a stored 0.
uint32_t CLODStreaming::getObjectWord(uint32_t objectIndex) const {
    return objectIndex < getObjectTableSize() ? ObjectTable[size_t(objectIndex) * 2 + 1] : 0;
}

// Answers -1 for a segment outside the table, an entry naming no object, and an object refused
// earlier. The last case makes segmentAdded and segmentRemoved ignore an object once its record
// has failed.
int32_t CLODStreaming::getObjectOfSegment(uint32_t segmentId) const {
    if (segmentId >= SegmentToObject.size()) return -1;
    const int32_t o = SegmentToObject[segmentId];
    if (o < 0 || uint32_t(o) >= getObjectTableSize() || Refused[uint32_t(o)]) return -1;
    return o;
}

// The pointer stays owned by Selectors. Refused selectors are null entries there and are passed
// over.
ILODSelector* CLODStreaming::findSelector(const char* name) const {
    for (const RefPtr<ILODSelector>& s : Selectors)
        if (s && name && std::strcmp(s->getName(), name) == 0) return s.get();
    return nullptr;
}

// The extension has no stored length, so its parts are walked to find where it ends. The next
// field is read from that position, and a wrong size here would shift the rest of the object
// record.
bool CLODStreaming::skipExtension(IReadFile* data) {
    uint8_t present;
    if (!readValue(data, present)) return false;
    if (!present) return true;
    uint8_t header[8];  // kind, flags, id
    uint8_t hasBody;
    if (data->read(header, 8) != 8 || !readValue(data, hasBody)) return false;
    if (hasBody) {
        uint8_t placement[12];
        uint8_t hasUser;
        if (data->read(placement, 12) != 12 || !readValue(data, hasUser)) return false;
        if (hasUser && !data->seek(12, true)) return false;
        uint32_t fixtures;
        // A fixture takes at least 13 bytes, its shape byte and the 12 skipped at the end of the
        // loop, which bounds the count before looping.
        if (!readValue(data, fixtures) || uint64_t(fixtures) * 13 > bytesLeft(data)) return false;
        for (uint32_t i = 0; i < fixtures; ++i) {
            uint8_t shape;
            if (!readValue(data, shape)) return false;
            if (shape == 1) {
                if (!data->seek(20, true)) return false;
            } else if (shape == 2) {
                uint32_t n;
                // Three points skip 3 * 16 = 48 bytes. Shapes other than 1 and 2 have no body of
                // their own.
                if (!readValue(data, n) || n < 2 || n > 4 || !data->seek(int32_t(n * 16), true)) return false;
            }
            if (!data->seek(12, true)) return false;
        }
    }
    uint8_t hasEntries;
    if (!readValue(data, hasEntries)) return false;
    if (hasEntries) {
        uint16_t count;
        if (!readValue(data, count) || uint32_t(count) * 9 > bytesLeft(data)) return false;
        if (!data->seek(int32_t(count) * 9, true)) return false;
    }
    // The seeks above may have gone past the end, so the final position is checked as well.
    return data->getPos() <= data->getSize();
}

bool CLODStreaming::readObjectExtension(IReadFile* data, uint32_t, void*& out) {
    // With out null, releaseExtensions has nothing to release for this object.
    out = nullptr;
    return skipExtension(data);
}

bool CLODStreaming::readLevelExtension(IReadFile* data, int32_t, void*& out) {
    out = nullptr;
    return skipExtension(data);
}

// Besides logging, marks the object so that getObjectOfSegment no longer returns it; its record is
// not tried again.
void CLODStreaming::refuseObject(uint32_t objectIndex, const char* why) {
    printLogf(ELL_ERROR, "level-of-detail data %s: object %u %s; it is not used", nameOf(DataStream.get()),
              objectIndex, why);
    if (objectIndex < Refused.size()) Refused[objectIndex] = 1;
}

// On false the object may be partly filled and is already marked as refused; the caller still owns
// it and must free it.
bool CLODStreaming::readObject(SLODObject* object, uint32_t o, uint32_t bufferSize) {
    IReadFile* data = DataStream.get();
    const uint32_t offset = ObjectTable[size_t(o) * 2];
    const uint32_t size = data ? uint32_t(std::max(data->getSize(), 0)) : 0;
    if (!data || uint64_t(offset) + kObjectHeaderSize > size || !data->seek(int32_t(offset))) {
        refuseObject(o, "has its record outside the file");
        return false;
    }
    int32_t selector;
    uint32_t levelCount;
    // The results go unchecked because the test above has already placed the 32 header bytes
    // inside the file: in a file of 100 bytes an offset of 68 passes and 69 does not.
    readValue(data, selector);
    readBox(data, object->Box);
    readValue(data, levelCount);
    if (selector < 0 || uint32_t(selector) >= Selectors.size() || !Selectors[uint32_t(selector)]) {
        refuseObject(o, "names a selector the selector file does not hold");
        return false;
    }
    if (levelCount == 0 || levelCount > kMaxLevels) {
        refuseObject(o, "has a level count outside 1 to 10");
        return false;
    }
    object->SelectorIndex = selector;
    object->LevelCount = levelCount;
    // One past the last level means not yet placed; the first switchLevels pass limits it to the
    // base level.
    object->CurrentLevel = levelCount;
    object->ObjectIndex = o;
    if (!readObjectExtension(data, o, object->Ext)) {
        refuseObject(o, "has a broken extension");
        return false;
    }
    for (uint32_t i = 0; i < levelCount; ++i) {
        SLODLevel& level = object->Levels[i];
        uint32_t count;
        // Checked before the resize, so a damaged count cannot ask for more memory than the file's
        // own size justifies.
        if (!readValue(data, count) || uint64_t(count) * kSegmentRecordSize > bytesLeft(data)) {
            refuseObject(o, "has a level whose segments run past the file");
            return false;
        }
        level.Segments.resize(count);
        for (SLODSegment& s : level.Segments) {
            uint8_t r[kSegmentRecordSize];
            data->read(r, kSegmentRecordSize);
            float box[6];
            // Fields are copied one by one from their byte offsets, so the packed file layout does
            // not depend on the padding of SLODSegment.
            std::memcpy(&s.SegmentId, r, 4);
            std::memcpy(&s.BatchId, r + 4, 4);
            std::memcpy(box, r + 8, 24);
            s.Box = box3d(vector3d(box[0], box[1], box[2]), vector3d(box[3], box[4], box[5]));
            std::memcpy(&s.DataOffset, r + 32, 4);
            std::memcpy(&s.ExtraBytes, r + 36, 4);
            std::memcpy(&s.VertexBytes, r + 40, 4);
            std::memcpy(&s.IndexBytes, r + 44, 4);
            std::memcpy(&s.RenderLayer, r + 48, 2);
            // Only the finer levels are read from the file: their bytes must fit the work
            // buffer and the file.
            if (i + 1 < levelCount) {
                // The three blocks are read as one by loadLevel, so their sum has to fit. It is
                // formed in 64 bits because three 32-bit sizes can overflow.
                const uint64_t bytes = uint64_t(s.ExtraBytes) + s.VertexBytes + s.IndexBytes;
                if (bytes > bufferSize || uint64_t(s.DataOffset) + bytes > size) {
                    refuseObject(o, "has a segment whose bytes do not fit the work buffer or the file");
                    return false;
                }
            }
        }
        // The level is identified by its first segment, or by -1 when it has none.
        if (!readLevelExtension(data, count ? int32_t(level.Segments[0].SegmentId) : -1, level.Ext)) {
            refuseObject(o, "has a level with a broken extension");
            return false;
        }
    }
    return true;
}

// --- objects -----------------------------------------------------------------------------------

CLODStreaming::SLODObject* CLODStreaming::makeObject() {
    SLODObject* object = Pool->Objects.construct();
    // Minimum above maximum marks an empty box until readObject fills it.
    object->Box = box3d(vector3d(FLT_MAX, FLT_MAX, FLT_MAX), vector3d(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    // Counts the base segment whose arrival created the object.
    object->RefCount = 1;
    return object;
}

void CLODStreaming::releaseExtensions(SLODObject* object) {
    // Goes over every slot, not just LevelCount, so it also suits objects that were read in part
    // or not at all.
    for (uint32_t i = 0; i < kMaxLevels; ++i)
        if (object->Levels[i].Ext) releaseLevelExtension(object->Levels[i].Ext);
    if (object->Ext) releaseObjectExtension(object->Ext);
}

void CLODStreaming::freeObject(SLODObject* object) {
    // Must come before destroy, which ends the object that holds the extension pointers.
    releaseExtensions(object);
    Pool->Objects.destroy(object);
}

// Called once per base segment. An object with three base segments reaches a count of 3 and needs
// three segmentRemoved calls to go. Pending has no lock of its own, so this call, segmentRemoved,
// process and reset must not overlap.
void CLODStreaming::segmentAdded(uint32_t segmentId) {
    const int32_t o = getObjectOfSegment(segmentId);
    if (o < 0) return;
    ActiveLock.Lock();
    auto a = Active.find(uint32_t(o));
    if (a != Active.end()) {
        a->second->RefCount += 1;
        ActiveLock.Unlock();
        return;
    }
    ActiveLock.Unlock();
    auto p = Pending.find(uint32_t(o));
    if (p != Pending.end()) {
        p->second->RefCount += 1;
        return;
    }
    Pending.emplace(uint32_t(o), makeObject());
}

void CLODStreaming::segmentRemoved(uint32_t segmentId) {
    const int32_t o = getObjectOfSegment(segmentId);
    if (o < 0) return;
    ActiveLock.WriteLock(-1);
    auto a = Active.find(uint32_t(o));
    if (a != Active.end()) {
        SLODObject* object = a->second;
        if (--object->RefCount == 0) {
            // The bound leaves out the base level: with three levels, the segments of levels 0 and
            // 1 are listed. The IDs are copied now because freeObject destroys the lists, and the
            // next process call removes them from the mesh.
            for (uint32_t i = 0; i + 1 < object->LevelCount; ++i)
                for (const SLODSegment& s : object->Levels[i].Segments) RemoveList.push_back(s.SegmentId);
            Active.erase(a);
            freeObject(object);
        }
        ActiveLock.WriteUnlock();
        return;
    }
    ActiveLock.WriteUnlock();
    auto p = Pending.find(uint32_t(o));
    // A pending object has put no finer segments into the mesh, so nothing goes on RemoveList.
    if (p != Pending.end() && --p->second->RefCount == 0) {
        freeObject(p->second);
        Pending.erase(p);
    }
}

void CLODStreaming::setCamera(ICameraSceneNode* camera) { Camera = camera; }

// Takes effect in the next switchLevels pass, which limits the value to the object's last level;
// kChooseBySelector hands the choice back to the selector. A pending object cannot be forced, and
// the result is then false.
bool CLODStreaming::setForcedLevel(uint32_t objectIndex, uint8_t level) {
    ActiveLock.Lock();
    auto it = Active.find(objectIndex);
    const bool found = it != Active.end();
    if (found) {
        kzf::LockGuard<kzf::SpinLock> guard(StateLock);
        it->second->ForcedLevel = level;
    }
    ActiveLock.Unlock();
    return found;
}

bool CLODStreaming::setObjectVisible(uint32_t objectIndex, bool visible) {
    ActiveLock.Lock();
    auto it = Active.find(objectIndex);
    const bool found = it != Active.end();
    if (found) {
        kzf::LockGuard<kzf::SpinLock> guard(StateLock);
        // The change flag is raised on a real change alone, so repeating the same value costs the
        // next pass nothing. The pass clears the flag when it takes it.
        if (it->second->Visible != uint8_t(visible)) {
            it->second->Visible = uint8_t(visible);
            it->second->VisibilityChanged = 1;
        }
    }
    ActiveLock.Unlock();
    return found;
}

bool CLODStreaming::isActive(uint32_t objectIndex) const {
    ActiveLock.Lock();
    const bool found = Active.count(objectIndex) != 0;
    ActiveLock.Unlock();
    return found;
}

bool CLODStreaming::isPending(uint32_t objectIndex) const { return Pending.count(objectIndex) != 0; }

// Gives -1 for an object that is not active. One that was just activated can still answer its
// level count, 3 for an object of three levels, until the first pass limits it.
int32_t CLODStreaming::getCurrentLevel(uint32_t objectIndex) const {
    ActiveLock.Lock();
    auto it = Active.find(objectIndex);
    int32_t level = -1;
    if (it != Active.end()) {
        // The pass changes the level under the shared hold of the active map: the state lock
        // orders the two.
        kzf::LockGuard<kzf::SpinLock> guard(StateLock);
        level = int32_t(it->second->CurrentLevel);
    }
    ActiveLock.Unlock();
    return level;
}

uint32_t CLODStreaming::getActiveCount() const {
    ActiveLock.Lock();
    const uint32_t n = uint32_t(Active.size());
    ActiveLock.Unlock();
    return n;
}

// --- passes ------------------------------------------------------------------------------------

void CLODStreaming::requestAbort() {
    // Recorded just while a pass runs; a request kept from an idle moment would cut short the next
    // pass.
    if (Processing.load(std::memory_order_acquire)) AbortRequested.store(1, std::memory_order_release);
}

void CLODStreaming::process(void* buffer, uint32_t bufferSize) {
    kzf::ProfileScope scope("CLODStreaming::process");
    Processing.store(1, std::memory_order_release);
    if (BatchMesh) {
        kzf::ProfileScope remove("CLODStreaming::remove");
        for (uint32_t id : RemoveList) BatchMesh->RemoveSegment(id, 1);
        BatchMesh->AfterRemove();
    }
    // Cleared even without a batch mesh, so the list does not grow from pass to pass.
    RemoveList.clear();

    {
        kzf::ProfileScope add("CLODStreaming::add");
        for (auto it = Pending.begin(); it != Pending.end();) {
            // Tested between objects, so an object is either fully read or left in Pending for the
            // next pass.
            if (AbortRequested.load(std::memory_order_acquire)) break;
            const uint32_t o = it->first;
            SLODObject* object = it->second;
            if (!readObject(object, o, bufferSize)) {
                freeObject(object);
                it = Pending.erase(it);
                continue;
            }
            kzf::ProfileScope lock("CLODStreaming::StateLock");
            // The file has been read by now, so the locks are held just for the insertion into the
            // map.
            if (BatchMesh) BatchMesh->getStateMutex().Lock();
            ActiveLock.WriteLock(-1);
            {
                kzf::ProfileScope map("CLODStreaming::StateLockMap");
                Active.emplace(o, object);
            }
            ActiveLock.WriteUnlock();
            if (BatchMesh) BatchMesh->getStateMutex().Unlock();
            // Ownership has passed to Active, so the entry is erased without freeing the object.
            it = Pending.erase(it);
        }
    }
    // An aborted pass skips the level switch. Both flags are reset so that the next pass starts
    // fresh.
    if (AbortRequested.load(std::memory_order_acquire)) {
        AbortRequested.store(0, std::memory_order_release);
        Processing.store(0, std::memory_order_release);
        return;
    }
    switchLevels(static_cast<uint8_t*>(buffer), bufferSize);
    if (BatchMesh) BatchMesh->AfterRemove();
    AbortRequested.store(0, std::memory_order_release);
    Processing.store(0, std::memory_order_release);
}

// Either the whole level ends up in the mesh or none of it. The caller must have checked
// BatchMesh, which is used here without a test.
bool CLODStreaming::loadLevel(const SLODLevel& level, uint8_t* buffer, uint32_t bufferSize) {
    IReadFile* data = DataStream.get();
    bool ok = data && buffer;
    for (const SLODSegment& s : level.Segments) {
        if (!ok) break;
        const uint64_t bytes = uint64_t(s.ExtraBytes) + s.VertexBytes + s.IndexBytes;
        // The buffer size is tested again because this pass may have been given a smaller buffer
        // than the one the record was checked against.
        if (bytes > bufferSize || !data->seek(int32_t(s.DataOffset)) || data->read(buffer, uint32_t(bytes)) != int32_t(bytes)) {
            ok = false;
            break;
        }
        SStreamedSegmentRecord record;
        record.SegmentId = s.SegmentId;
        record.BatchId = s.BatchId;
        record.Box = s.Box;
        record.VertexBytes = s.VertexBytes;
        record.IndexBytes = s.IndexBytes;
        record.RenderLayer = s.RenderLayer;
        // Added hidden; switchLevels queues the new segments to be shown together with the removal
        // of the old ones, so the two levels are not visible at once.
        record.Visible = 0;
        record.ExtraData = s.ExtraBytes ? buffer : nullptr;
        record.ExtraBytes = s.ExtraBytes;
        BatchMesh->AddBatch(s.BatchId);
        // The blocks lie in the order extra, vertices, indices: with 16 extra and 100 vertex
        // bytes, vertices start at 16 and indices at 116. The next segment overwrites the buffer,
        // so AddSegment must be finished with it on return.
        ok = BatchMesh->AddSegment(record, buffer + s.ExtraBytes, buffer + s.ExtraBytes + s.VertexBytes, 1,
                                   s.IndexBytes) != 0;
    }
    if (!ok)
        for (const SLODSegment& s : level.Segments) BatchMesh->RemoveSegment(s.SegmentId, 1);
    return ok;
}

void CLODStreaming::switchLevels(uint8_t* buffer, uint32_t bufferSize) {
    if (!BatchMesh) return;
    kzf::ProfileScope scope("CLODStreaming::state switch");
    // A camera given through setCamera takes precedence over the scene manager's active one.
    ICameraSceneNode* camera = Camera ? Camera.get() : (SceneManager ? SceneManager->getActiveCamera() : nullptr);
    ActiveLock.Lock();
    for (auto& [o, object] : Active) {
        if (AbortRequested.load(std::memory_order_acquire)) break;
        SLODObject& f = *object;
        // The base is the object's last level; a selector of more levels than the object is
        // limited to the object's.
        const uint32_t h = f.LevelCount - 1;
        uint8_t forced, visible, visibilityChanged;
        {
            // Only this pass writes the level; readers on other threads take the state lock.
            kzf::LockGuard<kzf::SpinLock> guard(StateLock);
            // For an object of three levels h is 2, so the starting value 3 becomes 2, the base
            // level that is already in the mesh.
            f.CurrentLevel = std::min(f.CurrentLevel, h);
            forced = f.ForcedLevel;
            visible = f.Visible;
            visibilityChanged = f.VisibilityChanged;
            f.VisibilityChanged = 0;
        }
        uint32_t w;
        if (forced == kChooseBySelector) {
            ILODSelector* selector = Selectors[uint32_t(f.SelectorIndex)].get();
            // The selector also gets the current level, so its answer may depend on where the
            // object is now.
            w = std::min(selector->select(camera, f.Box, f.CurrentLevel, Bias), h);
        } else {
            w = std::min<uint32_t>(forced, h);
        }
        if (w == f.CurrentLevel) {
            // Without a level change the visibility is applied to the current segments directly;
            // otherwise the queued calls below carry it.
            if (visibilityChanged) {
                kzf::LockGuard<kzf::Mutex> state(BatchMesh->getStateMutex());
                for (const SLODSegment& s : f.Levels[w].Segments) BatchMesh->setSegmentVisible(s.SegmentId, visible);
            }
            continue;
        }
        const SLODLevel& next = f.Levels[w];
        // The base level is not loaded here, since its segments stay in the mesh. If a load fails
        // the object keeps its current level, and a later pass can try again.
        if (w != h && !next.Segments.empty() && !loadLevel(next, buffer, bufferSize)) continue;
        const uint32_t old = f.CurrentLevel;
        if (LevelCallback) LevelCallback->onLevelChanged(o, w, old);
        for (const SLODSegment& s : f.Levels[old].Segments) {
            // Base segments are hidden and kept, because returning to that level loads nothing.
            // Finer ones are removed and read from the file again when needed.
            if (old == h)
                BatchMesh->queueSegmentVisibility(s.SegmentId, false);
            else
                BatchMesh->queueSegmentRemoval(s.SegmentId, 1);
        }
        for (const SLODSegment& s : next.Segments) BatchMesh->queueSegmentVisibility(s.SegmentId, visible != 0);
        kzf::LockGuard<kzf::SpinLock> guard(StateLock);
        f.CurrentLevel = w;
    }
    ActiveLock.Unlock();
}

void CLODStreaming::reset() {
    std::vector<uint32_t> ids;
    ActiveLock.WriteLock(-1);
    for (auto& [o, object] : Active) {
        // The IDs are collected before freeObject destroys the segment lists, and are used once
        // the lock is released.
        for (uint32_t i = 0; i + 1 < object->LevelCount; ++i)
            for (const SLODSegment& s : object->Levels[i].Segments) ids.push_back(s.SegmentId);
        freeObject(object);
    }
    Active.clear();
    ActiveLock.WriteUnlock();
    // The target dropped everything: the pending objects' base segments went too.
    for (auto& [o, object] : Pending) freeObject(object);
    Pending.clear();
    // The IDs waiting here belong to segments the target has already dropped, so the next pass
    // must not act on them.
    RemoveList.clear();
    if (BatchMesh)
        for (uint32_t id : ids) BatchMesh->RemoveSegment(id, 0);
}

} // namespace quarra
