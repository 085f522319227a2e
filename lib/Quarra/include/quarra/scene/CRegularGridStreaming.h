#pragma once
// Which objects of the city's static geometry must be resident around the camera.
//
// The world is cut into a regular grid of nx x ny x nz cells (cell (x, y, z) has index
// x + nx (y + ny z)); every cell lists the ids of the objects that touch it. A pass works out
// the camera's cell, a load box and a larger keep box around it, walks the cells ring by ring
// outwards (rings grow in x and y and sweep the ring's whole z range), queues objects that are
// not resident, removes the objects of cells that left the keep box (unless met in a kept cell
// this pass), then reads the queued objects' records and hands them to the target.
//
// Structure stream: grid box (6 floats), cell counts (3 x int32), nx ny nz + 1 cell offsets
// into the id blob, the blob. Data stream: object count, per object {record offset, batch id},
// records. A record: size (with itself), segment id, box (6 floats), vertex bytes, index bytes,
// render layer (int16), visible (byte), extra bytes E (unaligned int32), then E extra bytes,
// the vertices and the indices.
//
// Cell id lists are gap codes: a byte b < 255 is the value b; 0xFF h l (not both 0xFF) is
// h 256 + l; 0xFF 0xFF 0xFF a b c d is the big-endian 32-bit value. Ids run from a base of 0:
// id = base + value, base = id + 1.
//
// Passes run on the batch mesh's worker task. The frame thread sets camera and radii between
// passes and may request an abort during one; the culler reads cell lists (immutable) and the
// stored boxes of the last completed pass under lock()/unlock().
#include "quarra/core/IRefCounted.h"
#include "quarra/scene/IStreamingProcessor.h"

#include "kzf/thread/Mutex.h"

#include <boost/dynamic_bitset.hpp>

#include <atomic>
#include <cstdint>
#include <vector>

namespace quarra {

class IReadFile;

// A box of cells, upper bounds exclusive.
struct SCellBox {
    int32_t X0, Y0, Z0, X1, Y1, Z1;
    bool contains(int32_t x, int32_t y, int32_t z) const {
        return x >= X0 && x < X1 && y >= Y0 && y < Y1 && z >= Z0 && z < Z1;
    }
    bool operator==(const SCellBox&) const = default;
};

class CRegularGridStreaming : public IStreamingProcessor {
public:
    static constexpr uint32_t kType = 0x43524547;  // "CREG"
    static constexpr int32_t kNoBox = -10000;
    // The fixed part of an object record, the size field included.
    static constexpr uint32_t kRecordHeaderSize = 47;

    // Reads the grid from the structure stream and the object table from the data stream,
    // which is kept for the records. A grid whose files are inconsistent (counts below 1, a
    // cell count beyond 32 bits, tables cut short, cell offsets decreasing or past the blob,
    // an empty or non-finite box) is unusable: one log line, and its passes stream nothing.
    CRegularGridStreaming(IReadFile* structure, IReadFile* data, bool bigEndian);
    ~CRegularGridStreaming() override;

    void setTarget(IStreamingTarget* target) override { Target = target; }
    // One pass. buffer holds bufferSize bytes; a record longer than that is skipped.
    void process(void* buffer, uint32_t bufferSize) override;
    void requestAbort() override;
    uint32_t getType() const override { return kType; }
    // Forgets every loaded and met object.
    void reset() override;

    void setLoadRadius(float radius) { LoadRadius = radius; }
    void setKeepRadius(float radius) { KeepRadius = radius; }
    void setCameraPosition(const vector3d& position) { CameraPosition = position; }

    bool isUsable() const { return Usable; }
    bool isProcessing() const { return (Processing.load(std::memory_order_acquire) & 1) != 0; }
    uint32_t getObjectCount() const { return ObjectCount; }
    bool isLoaded(uint32_t id) const { return id < ObjectCount && Loaded.test(id); }
    const boost::dynamic_bitset<uint32_t>& getLoaded() const { return Loaded; }
    void getCellCounts(int32_t (&out)[3]) const;
    const box3d& getBounds() const { return Bounds; }
    // The boxes of the last completed pass; read between lock() and unlock().
    const SCellBox& getLoadBoxPrev() const { return LoadBoxPrev; }
    const SCellBox& getKeepBoxPrev() const { return KeepBoxPrev; }

    void lock() { BoxMutex.Lock(); }
    void unlock() { BoxMutex.Unlock(); }
    // The coded id list of a cell; both null for a cell outside the grid.
    void getCellData(uint32_t cell, const uint8_t*& begin, const uint8_t*& end) const;

    // Calls f(id) for every id of a coded list; a code cut by the end of the list ends it.
    template <class F>
    static void forEachCellId(const uint8_t* p, const uint8_t* end, F&& f);
    // The same ids written to out, which holds at least end - p of them; returns their number.
    // Runs of one-byte codes are decoded sixteen at a time.
    static uint32_t decodeCellIds(const uint8_t* p, const uint8_t* end, uint32_t* out);

private:
    bool read(IReadFile* structure, IReadFile* data);
    void computeBoxes(int32_t (&cell)[3], SCellBox& load, SCellBox& keep, int32_t& rings) const;
    void registerCells(const int32_t (&camera)[3], const SCellBox& load, const SCellBox& keep, int32_t rings);
    // Decodes the cell's ids into CellIds; their number.
    uint32_t decodeCell(uint32_t cell);
    void registerCell(int32_t x, int32_t y, int32_t z, bool add);
    void removeCells(const SCellBox& keep);
    void addObjects(uint8_t* buffer, uint32_t bufferSize);
    // Whether the record of the object was read into the buffer and is consistent.
    bool readRecord(uint32_t id, uint8_t* buffer, uint32_t bufferSize, SStreamedSegmentRecord& record);
    void reportBadRecord(uint32_t id, const char* what);

    RefPtr<IReadFile> DataStream;
    IStreamingTarget* Target = nullptr;
    box3d Bounds;
    int32_t CellCount[3] = {0, 0, 0};
    bool BigEndian = false;
    bool Usable = false;
    // Bit 0 while a pass runs, bit 1 when an abort was requested during it; one word, so that
    // the end of a pass clears both at once.
    std::atomic<uint8_t> Processing{0};
    uint32_t ObjectCount = 0;
    boost::dynamic_bitset<uint32_t> Loaded;
    boost::dynamic_bitset<uint32_t> Marked;
    // Objects whose record was found broken; they are not read again.
    boost::dynamic_bitset<uint32_t> BadRecord;
    std::vector<uint32_t> AddList;
    // The ids of the cell being walked.
    std::vector<uint32_t> CellIds;
    std::vector<uint32_t> CellOffsets;
    std::vector<uint8_t> CellData;
    // Per object: record offset in the data stream, batch id.
    std::vector<uint32_t> ObjectTable;
    SCellBox KeepBoxPrev{kNoBox, kNoBox, kNoBox, kNoBox, kNoBox, kNoBox};
    SCellBox LoadBoxPrev{kNoBox, kNoBox, kNoBox, kNoBox, kNoBox, kNoBox};
    kzf::Mutex BoxMutex;
    float LoadRadius = 0.f;
    float KeepRadius = 0.f;
    vector3d CameraPosition;
};

template <class F>
inline void CRegularGridStreaming::forEachCellId(const uint8_t* p, const uint8_t* end, F&& f) {
    uint32_t base = 0;
    while (p < end) {
        uint32_t value = *p;
        if (value != 0xFF) {
            ++p;
        } else {
            if (end - p < 3) return;
            if (p[1] != 0xFF || p[2] != 0xFF) {
                value = uint32_t(p[1]) << 8 | p[2];
                p += 3;
            } else {
                if (end - p < 7) return;
                value = uint32_t(p[3]) << 24 | uint32_t(p[4]) << 16 | uint32_t(p[5]) << 8 | p[6];
                p += 7;
            }
        }
        const uint32_t id = base + value;
        f(id);
        base = id + 1;
    }
}

} // namespace quarra
