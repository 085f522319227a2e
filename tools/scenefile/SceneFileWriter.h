#pragma once
// Writes binary scene files (.bdae) from labelled records and pointer fields.
//
// The writer lays records out, lists every pointer field in the relocation table and fills the
// header, so that a file only has to be described:
//
//     scenefile::CSceneFileWriter w;
//     scenefile::SPlace root = w.addRecord(scenefile::kResident, 180, 4, "root");
//     w.setPointer(root + 0, w.addString(scenefile::kResident, "0,0,0,826"));
//     w.setRoot(root);
//     scenefile::SSceneFile file;
//     std::string error;
//     if (!w.build(file, &error)) ...;
//     file.save("out.bdae");
//
// Regions. Records live in the resident data (kResident), in a separate block (addBlock) or in
// the data of an on-demand record in the stream area (addStream). Every block begins with a
// 4-byte lead word (0) that the writer adds: blockStart(j) is the block's first byte, and a
// resident pointer to it designates the block's data after the lead word (that is how the
// reader resolves resident pointers into blocks; pointers between blocks designate exactly the
// byte they name). Pointers inside the data of an on-demand record are stored relative to
// their slot and may only designate bytes of the same record.
//
// Places. A place is a byte of a record, named by the label of the record (the SPlace that
// addRecord returned, plus an offset) or by a name given to label() before or after the record
// that carries it is added. Unresolved names, fields outside their record and pointers between
// on-demand records fail build() with a message.
//
// Layout (the reference the Python writer tools/scene_file.py follows byte for byte):
//   1. the 60-byte header;
//   2. the relocation table: entry 0 (by default the address of header field 24, which holds
//      the table's offset 60), then the root field (header offset 32) and every pointer field of
//      the resident data and the blocks, in ascending file order;
//   3. the resident data: the dependency name when there is one (a 32-bit length, the bytes,
//      zero padding to a multiple of 4), then the resident records in the order they were
//      added, each at the next offset that is a multiple of its alignment (1, 2 or 4), zero
//      padding between; the resident data ends padded to a multiple of 4 (boundary B);
//   4. with blocks: the block table (size, file offset per block), then the blocks in the order
//      they were added, each its lead word and its records (aligned as above), padded to a
//      multiple of 4;
//   5. the stream area: per on-demand record in the order added, its relocation entries
//      (slot offset + 4r - 4i for the i-th slot in ascending order) and its data, padded to a
//      multiple of 4.
// Header fields: magic "BRES", field 4 0, flags (0 unless set), header end 60, file size,
// relocation count, base, relocation table offset 60, field 28 0, root address (0 without a
// root), dependency offset (40, a header word holding 0, when there is none), field 40 0, block
// area size, block count, block mode, stream area size. Addresses are base + file offset.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace scenefile {

using RegionId = uint32_t;
inline constexpr RegionId kResident = 0;

inline constexpr uint32_t kHeaderSize = 60;

// A byte of a record: its label and an offset from the record's first byte.
struct SPlace {
    static constexpr uint32_t kNoLabel = 0xFFFFFFFFu;
    uint32_t Label = kNoLabel;
    uint32_t Offset = 0;

    bool isSet() const { return Label != kNoLabel; }
    SPlace operator+(uint32_t more) const { return SPlace{Label, Offset + more}; }
};

// A written file and where everything went, for tests that patch it afterwards.
struct SSceneFile {
    std::vector<uint8_t> Bytes;
    uint32_t Base = 0;
    uint32_t RelocationCount = 0;
    uint32_t Boundary = 0;        // B: end of the resident data
    uint32_t BlockAreaSize = 0;
    uint32_t StreamAreaOffset = 0;
    std::vector<uint32_t> BlockOffsets;  // file offset of each block's first byte
    std::vector<uint32_t> StreamOffsets; // file offset of each on-demand record (its entries)
    std::map<std::string, uint32_t> Labels; // file offset of every named place
    std::vector<uint32_t> LabelOffsets;     // file offset of every label, by label id

    uint32_t offsetOf(SPlace place) const { return LabelOffsets.at(place.Label) + place.Offset; }
    uint32_t offsetOf(const std::string& name) const { return Labels.at(name); }
    uint32_t get32(uint32_t offset) const;
    // Overwrites four bytes (the file grows when needed).
    void put32(uint32_t offset, uint32_t value);
    // Writes the bytes to a file; false (with errno set by the failing call) when opening, a
    // write or the close failed.
    bool save(const std::string& path) const;
    // The same through a file beside the path renamed over it, so that a reader never sees half
    // a file; on failure nothing is left beside it.
    bool saveReplacing(const std::string& path) const;
};

class CSceneFileWriter {
public:
    CSceneFileWriter();

    // --- header ---
    void setBase(uint32_t base) { Base = base; }
    void setBlockMode(uint32_t mode) { BlockMode = mode; }
    // Flags as stored (bit 15 set makes a file that claims to be relocated).
    void setStoredFlags(uint16_t flags) { Flags = flags; }
    // The file this one depends on (stored with its terminating zero); "" for none.
    void setDependency(const std::string& name);
    // A dependency record as given: the length word and the bytes (padded to a multiple of 4).
    void setDependencyRaw(uint32_t length, const std::string& bytes);
    void setRoot(SPlace root) { Root = root; }
    // The slot entry 0 names (by default header field 24).
    void setEntryZero(SPlace slot) { EntryZero = slot; }

    // --- regions and records ---
    // A new block (its first byte gets the label `name` when given) and its start.
    RegionId addBlock(const std::string& name = "");
    SPlace blockStart(RegionId block) const;
    // A new on-demand record's data.
    RegionId addStream(const std::string& name = "");
    // A zeroed record of `size` bytes; align is 1, 2 or 4.
    SPlace addRecord(RegionId region, uint32_t size, uint32_t align = 4, const std::string& name = "");
    SPlace addBytes(RegionId region, const void* data, uint32_t size, uint32_t align = 4, const std::string& name = "");
    // A zero-terminated text (alignment 1).
    SPlace addString(RegionId region, const std::string& text, const std::string& name = "");
    // The place of a name (given to a record, a block or an on-demand record now or later).
    SPlace label(const std::string& name, uint32_t offset = 0);
    // The region of a stream's name (for setOnDemand from descriptions); invalid when none.
    RegionId streamByName(const std::string& name) const;

    // --- fields (little-endian) ---
    void setU8(SPlace at, uint8_t v) { setBytes(at, &v, 1); }
    void setU16(SPlace at, uint16_t v);
    void setU32(SPlace at, uint32_t v);
    void setI32(SPlace at, int32_t v) { setU32(at, uint32_t(v)); }
    void setF32(SPlace at, float v);
    void setBytes(SPlace at, const void* data, uint32_t size);
    // A pointer field: listed in the relocation table (or the on-demand record's).
    void setPointer(SPlace slot, SPlace target);
    // The 28 bytes of an on-demand record at `record` describing stream `stream`: first key, last
    // key, user count 0, relocation count, file offset, size, data pointer 0.
    void setOnDemand(SPlace record, RegionId stream, int32_t firstKey, int32_t lastKey);

    // Lays the file out; false with a message in `error` when the description is inconsistent.
    bool build(SSceneFile& out, std::string* error = nullptr) const;

    static constexpr RegionId kInvalidRegion = 0xFFFFFFFFu;

private:
    enum class EKind { Resident, Block, Stream };
    struct SRegion {
        EKind Kind;
        std::string Name;
        std::vector<uint32_t> Records; // label ids in order
    };
    struct SRecord {
        RegionId Region;
        uint32_t Align;
        std::vector<uint8_t> Bytes;
    };
    struct SLabel {
        std::string Name;
        uint32_t Record = 0xFFFFFFFFu; // record id, or kRegionStart | region for a block's first byte
    };
    struct SWrite {
        SPlace At;
        std::vector<uint8_t> Bytes;
    };
    struct SPointer {
        SPlace Slot;
        SPlace Target;
    };
    struct SOnDemandField {
        SPlace At;
        RegionId Stream;
        int32_t First, Last;
    };
    static constexpr uint32_t kRegionStart = 0x80000000u;

    uint32_t newLabel(const std::string& name);

    uint32_t Base = 0;
    uint32_t BlockMode = 0;
    uint16_t Flags = 0;
    bool HasDependency = false;
    uint32_t DependencyLength = 0;
    std::string DependencyBytes;
    SPlace Root;
    SPlace EntryZero;
    std::vector<SRegion> Regions;
    std::vector<SRecord> Records;
    std::vector<SLabel> Labels;
    std::map<std::string, uint32_t> Names;
    std::vector<SWrite> Writes;
    std::vector<SPointer> Pointers;
    std::vector<SOnDemandField> OnDemandFields;
};

} // namespace scenefile
