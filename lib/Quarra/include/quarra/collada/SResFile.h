#pragma once
// The binary scene file reader (.bdae).
//
// A scene file is the memory image of a scene database made by an offline tool: a 60-byte header,
// a relocation table, the resident data (every record, pointers stored as 32-bit file
// addresses), an optional area of separately allocated blocks and an optional trailing stream
// area of on-demand records. Loading reads the parts and resolves every slot the relocation
// table lists.
//
// The stored slots are 32 bits wide, so no native pointer goes into them. Loading checks that
// every slot lies wholly inside one region and that its address designates a place (in the
// image, in block j, or in the resident part of the file registered under the other address
// bank); the slots keep their stored addresses. Readers never read a slot as a pointer:
// target(slot) answers the place a slot designates together with the bytes left in that place's
// region, and answers an empty view for any word that is not a resolved slot. After loading, the
// records of the root are available in native form (SColladaRoot, quarra/collada/SColladaRoot.h);
// strings and plain arrays stay in place.
//
// Everything read from the file is checked: header, counts, offsets, slot and target places,
// blocks, the dependency name, on-demand records. A file that fails a check does not load
// (load answers 1, the loaded flag stays 0, nothing is kept) and one error line names the file
// and the fault.
#include "quarra/core/IRefCounted.h"

#include "kzf/thread/Mutex.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quarra {

class IReadFile;
struct SColladaRoot;
struct SResOnDemand;
class CResRecordArena;

// --- stored records ---------------------------------------------------------------------------

// The header, at file offset 0 (little-endian).
struct SResFileHeader {
    char Magic[4];            // "BRES"
    uint16_t Unread4;
    uint16_t Flags;           // kResRelocatedFlag: set in a loaded image; stored clear
    uint32_t HeaderEnd;       // 60
    uint32_t FileSize;
    uint32_t RelocationCount; // n
    uint32_t Base;            // address of file offset 0; bit 31 is the address bank
    uint32_t RelocationTable; // file offset of the table (it is read from offset 60 regardless)
    uint32_t Unread28;
    uint32_t Root;            // a slot: the root record
    uint32_t Dependency;      // file offset of the dependency name (read when Base is 0)
    uint32_t Unread40;
    uint32_t BlockAreaSize;   // block table and blocks; 0 = no area
    uint32_t BlockCount;      // m
    uint32_t BlockMode;       // 0: one allocation for every block; otherwise one per block
    uint32_t StreamAreaSize;  // trailing on-demand data; 0 = none
};
static_assert(sizeof(SResFileHeader) == 60, "the stored header is 60 bytes");

inline constexpr uint32_t kResHeaderSize = 60;
inline constexpr uint16_t kResRelocatedFlag = 0x8000;
// The longest dependency name, padding included.
inline constexpr uint32_t kResMaxDependencyName = 256;

// An entry of the block table at the start of the block area.
struct SResBlockEntry {
    uint32_t Size;
    uint32_t Offset; // file offset of the block's first byte
};
static_assert(sizeof(SResBlockEntry) == 8, "the stored block entry is 8 bytes");

// --- views ------------------------------------------------------------------------------------

// A place in loaded data and the bytes from there to the end of its region. Fields are read
// with the accessors (files need not align their records); each accessor expects the caller to
// have checked has().
struct SResView {
    const uint8_t* Data = nullptr;
    uint32_t Size = 0;

    explicit operator bool() const { return Data != nullptr; }
    bool has(uint64_t offset, uint64_t bytes) const { return Data && offset + bytes <= Size; }
    // The bytes from offset on; empty when offset lies beyond the view.
    SResView from(uint32_t offset) const {
        return Data && offset <= Size ? SResView{Data + offset, Size - offset} : SResView{};
    }
    uint32_t u32(uint32_t offset) const {
        uint32_t v;
        std::memcpy(&v, Data + offset, 4);
        return v;
    }
    int32_t i32(uint32_t offset) const { return int32_t(u32(offset)); }
    float f32(uint32_t offset) const {
        float v;
        std::memcpy(&v, Data + offset, 4);
        return v;
    }
    uint16_t u16(uint32_t offset) const {
        uint16_t v;
        std::memcpy(&v, Data + offset, 2);
        return v;
    }
    uint8_t u8(uint32_t offset) const { return Data[offset]; }
    const void* at(uint32_t offset) const { return Data + offset; }
};

// --- streams ----------------------------------------------------------------------------------

// What the loader reads from: size, read at the position, absolute seek, and a name for log
// lines. Read and seek results are checked.
class IResStream {
public:
    virtual ~IResStream() = default;
    virtual uint32_t getSize() = 0;
    virtual uint32_t getPos() = 0;
    // Reads up to size bytes; returns the bytes read.
    virtual uint32_t read(void* buffer, uint32_t size) = 0;
    virtual bool seek(uint32_t position) = 0;
    virtual const char* getName() = 0;
};

// The stream of an engine read file (negative sizes and positions read as 0).
class CResReadFileStream final : public IResStream {
public:
    explicit CResReadFileStream(IReadFile* file);
    ~CResReadFileStream() override;
    uint32_t getSize() override;
    uint32_t getPos() override;
    uint32_t read(void* buffer, uint32_t size) override;
    bool seek(uint32_t position) override;
    const char* getName() override;

private:
    RefPtr<IReadFile> File;
};

// The stream of bytes in memory (not copied; they must outlive the stream).
class CResMemoryStream final : public IResStream {
public:
    CResMemoryStream(const void* data, uint32_t size, const char* name);
    uint32_t getSize() override { return Size; }
    uint32_t getPos() override { return Pos; }
    uint32_t read(void* buffer, uint32_t size) override;
    bool seek(uint32_t position) override;
    const char* getName() override { return Name; }

private:
    const uint8_t* Data;
    uint32_t Size;
    uint32_t Pos = 0;
    const char* Name;
};

// --- the relocated image ---------------------------------------------------------------------

// The memory of one loaded file: the image (the file's bytes up to the boundary B, so header,
// relocation table and resident data lie at their file offsets) and the separate blocks. Slots
// keep their stored addresses; the relocation table's words become the file offsets of the
// resolved slots, sorted, and serve as the index that tells slots from other words. Counted:
// the file that loaded it holds it, the bank registry refers to it without holding it, and files
// whose slots resolved into it hold it.
class CResImage : public IRefCounted {
public:
    ~CResImage() override;

    // The place the slot at `slot` designates with the bytes left in its region, when `slot` is a
    // resolved slot of this image or of the image of the other bank that this one resolved
    // into; otherwise (any other word, null, a pointer into no loaded image) an empty view.
    SResView target(const void* slot) const;
    // The bytes from `p` to the end of its region when p lies in this image's header, resident
    // data (its end included) or blocks, or in the other bank's image this one resolved into;
    // otherwise an empty view.
    SResView place(const void* p) const;

    const uint8_t* getImage() const { return Image; }
    // The image's bytes: the boundary B.
    uint32_t getImageSize() const { return Boundary; }
    uint32_t getBase() const { return Base; }
    uint32_t getBank() const { return Base >> 31; }
    // Header end + 4n: the file offset at which the resident data begins.
    uint32_t getLimit() const { return Limit; }
    uint32_t getBlockCount() const { return uint32_t(Blocks.size()); }
    const uint8_t* getBlock(uint32_t j) const { return j < Blocks.size() ? Blocks[j].Memory : nullptr; }
    uint32_t getBlockSize(uint32_t j) const { return j < Blocks.size() ? Blocks[j].Size : 0; }
    uint32_t getResolvedSlotCount() const { return SlotCount; }

    // The lock under which on-demand records of this file load and free their data.
    kzf::Mutex& getOnDemandLock() const { return OnDemandLock; }

    // Why an address designates no place (see mapTarget).
    enum ETargetFault {
        ETF_NONE = 0,
        ETF_RELOCATION_TABLE, // between the header and the resident data
        ETF_NO_REGION,        // the block table, the stream area, or past the blocks
        ETF_BEYOND_FILE,      // past the file, in the file's own bank
        ETF_UNREGISTERED,     // in the other bank, where no file is registered
        ETF_OTHER_REGION,     // in the other bank's file, outside its header and resident data
        ETF_NOT_BLOCK_START,  // resident data designating a block elsewhere than its first byte
        ETF_SHORT_BLOCK,      // resident data designating a block without bytes after its lead word
    };

private:
    friend struct SResFile;
    friend class CResLoader;
    CResImage() = default;

    // Takes a counted reference unless the last one is already gone (the registry's entry of
    // an image being destroyed).
    bool tryGrab() const;
    SResView ownPlace(const uint8_t* p) const;
    // The file offset of a slot at p (4 bytes inside the header, the resident data or a block).
    bool slotOffset(const uint8_t* p, uint32_t& offset, bool& inBlock) const;
    bool isResolvedSlot(uint32_t offset) const;
    // Where the stored address of a slot leads: the image (header or resident data), a block
    // (from a block by containment; from elsewhere the first byte of a block designates the
    // bytes after its lead word) or the other bank's image.
    ETargetFault mapTarget(uint32_t address, bool fromBlock, const uint8_t*& target) const;
    // The block holding file offset o, which lies within the blocks.
    uint32_t blockAt(uint32_t o) const;

    struct SBlock {
        uint8_t* Memory = nullptr;
        uint32_t Size = 0;
        uint32_t Offset = 0; // file offset
    };

    uint8_t* Image = nullptr;
    uint32_t Boundary = 0;   // B, the image's size
    uint32_t FileSize = 0;   // S
    uint32_t Base = 0;
    uint32_t Limit = kResHeaderSize;
    uint32_t BlocksBegin = 0;
    uint32_t BlocksEnd = 0;
    const uint32_t* SortedSlots = nullptr; // in the image, at offset 60
    uint32_t SlotCount = 0;
    std::vector<SBlock> Blocks;              // table order (file order)
    std::vector<uint32_t> BlocksByAddress;   // indexes sorted by memory address
    uint8_t* BlockMemory = nullptr;          // block mode 0: the one allocation
    RefPtr<CResImage> Other;                 // the other bank's image that slots resolved into
    mutable kzf::Mutex OnDemandLock;
};

// --- dependency loading -----------------------------------------------------------------------

// The scene file cache's part in loading: a file names another file it depends on, which must be
// loaded (and registered under its bank) before the file's slots are resolved.
class IResDependencyLoader {
public:
    virtual ~IResDependencyLoader() = default;
    // Loads the named file through the cache (the cache keeps it).
    virtual void loadDependency(const char* path) = 0;
};

// --- the reader -------------------------------------------------------------------------------

struct SResFile {
    SResFile();
    ~SResFile();
    SResFile(const SResFile&) = delete;
    SResFile& operator=(const SResFile&) = delete;

    // Reads the file from the stream, checks it, resolves its slots and builds the native
    // records of its root. The dependency, when the file names one, goes to `dependencies`, or
    // to the process-wide scene file cache when none is given. 0 when the file loaded; 1
    // otherwise (an error line names the file and the fault; nothing is kept). A file stored
    // with the relocated flag set loads without resolving anything: it has no root.
    int load(IResStream& stream, IResDependencyLoader* dependencies = nullptr);

    bool isLoaded() const { return Loaded; }
    // The image: the file's bytes up to the boundary at their file offsets (the header with the
    // relocated flag set, the relocation table holding the sorted offsets of the resolved slots,
    // the resident data). Null unless loaded.
    const uint8_t* getImage() const { return Image ? Image->getImage() : nullptr; }
    const SResFileHeader* getHeader() const { return reinterpret_cast<const SResFileHeader*>(getImage()); }
    CResImage* getResImage() const { return Image.get(); }
    // The stream's size at loading.
    uint32_t getSize() const { return Size; }
    uint32_t getBlockAreaSize() const { return BlockAreaSize; }
    uint32_t getBlockCount() const { return BlockCount; }
    // File offset B at which the block area (or the stream area, or the end) begins.
    uint32_t getBoundary() const { return Boundary; }
    const uint8_t* getBlock(uint32_t j) const { return Image ? Image->getBlock(j) : nullptr; }
    uint32_t getBlockMode() const { return BlockMode; }
    uint32_t getStreamAreaSize() const { return StreamAreaSize; }
    // The dependency name read from the file ("" when none).
    const char* getDependencyName() const { return DependencyName; }

    // The root record in native form; null when the file is not loaded or has no root.
    SColladaRoot* getRoot() const { return Root; }

    // See CResImage::target.
    SResView target(const void* slot) const { return Image ? Image->target(slot) : SResView{}; }
    // The zero-terminated text a slot designates; null when the slot resolves to nothing.
    // Loaded records only hold texts that end inside their region.
    const char* text(const void* slot) const;

    // Registers the loaded image under its bank as the file that addresses of that bank
    // designate (the loader does this; the cache again when it hands the file out). The file
    // takes its registration back when it goes; images that other files resolved into live on
    // with those files.
    void registerBank() const;
    // The image registered under a bank (counted), or null.
    static RefPtr<CResImage> getRegisteredImage(uint32_t bank);
    // Forgets both banks' registrations.
    static void clearBankRegistry();

    // Every on-demand record of the file in native form (the root's list and those of
    // geometries and controllers kept on demand), for the file's own bookkeeping.
    const std::vector<SResOnDemand*>& getOnDemandRecords() const { return OnDemand; }

private:
    friend class CResLoader;
    friend class CResRecordBuilder;
    void reset();

    RefPtr<CResImage> Image;
    bool Loaded = false;
    uint32_t Size = 0;
    uint32_t BlockAreaSize = 0;
    uint32_t BlockCount = 0;
    uint32_t Boundary = 0;
    uint32_t BlockMode = 0;
    uint32_t StreamAreaSize = 0;
    char DependencyName[kResMaxDependencyName + 1] = {};
    SColladaRoot* Root = nullptr;
    CResRecordArena* Arena = nullptr;
    std::vector<SResOnDemand*> OnDemand;
};

} // namespace quarra
