// The scene file loader: reading, checking and slot resolution, the address-bank registry, and
// the two streams the loader reads through.
#include "quarra/collada/SResFile.h"

#include "ResFileInternal.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/collada/SColladaRoot.h"
#include "quarra/collada/SResOnDemand.h"
#include "quarra/core/Log.h"
#include "quarra/io/IReadFile.h"

#include "kzf/memory/Memory.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <sys/mman.h>

namespace quarra {

// --- streams ----------------------------------------------------------------------------------

CResReadFileStream::CResReadFileStream(IReadFile* file) : File(file) {}
CResReadFileStream::~CResReadFileStream() = default;

uint32_t CResReadFileStream::getSize() {
    const int32_t size = File ? File->getSize() : 0;
    return size > 0 ? uint32_t(size) : 0;
}

uint32_t CResReadFileStream::getPos() {
    const int32_t pos = File ? File->getPos() : 0;
    return pos > 0 ? uint32_t(pos) : 0;
}

uint32_t CResReadFileStream::read(void* buffer, uint32_t size) {
    if (!File) return 0;
    // The file's interface counts in 31 bits.
    uint32_t done = 0;
    while (done < size) {
        const uint32_t part = std::min<uint32_t>(size - done, 0x40000000u);
        const int32_t got = File->read(static_cast<uint8_t*>(buffer) + done, part);
        if (got <= 0) break;
        done += uint32_t(got);
        if (uint32_t(got) < part) break;
    }
    return done;
}

bool CResReadFileStream::seek(uint32_t position) {
    return File && position <= 0x7FFFFFFFu && File->seek(int32_t(position), false);
}

const char* CResReadFileStream::getName() {
    const char* name = File ? File->getFileName() : nullptr;
    return name ? name : "";
}

CResMemoryStream::CResMemoryStream(const void* data, uint32_t size, const char* name)
    : Data(static_cast<const uint8_t*>(data)), Size(data ? size : 0), Name(name ? name : "") {}

uint32_t CResMemoryStream::read(void* buffer, uint32_t size) {
    const uint32_t count = std::min(size, Size - Pos);
    if (count && buffer) std::memcpy(buffer, Data + Pos, count);
    Pos += count;
    return count;
}

bool CResMemoryStream::seek(uint32_t position) {
    if (position > Size) return false;
    Pos = position;
    return true;
}

namespace {

// Asks the system to map the pages of a large fresh allocation before it is filled: one request
// instead of a fault per page. Where the request is unknown nothing happens.
void populate(uint8_t* memory, uint32_t size) {
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t kPage = 4096;
    constexpr uint32_t kWorthIt = 1u << 20;
    if (size < kWorthIt) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(memory) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + size) & ~(kPage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)memory;
    (void)size;
#endif
}

} // namespace

// --- bank registry ----------------------------------------------------------------------------

namespace {

// The images registered under the two banks; not counted, so each image clears its own entry
// when it goes. Never destroyed, so images released during exit still find it. Registering is
// a plain atomic store, because the scene file cache registers on every hit and hits run on
// many threads at once; the mutex only orders taking a reference on a registered image against
// the image clearing its entries on its way out.
struct SBankRegistry {
    std::mutex Mutex;
    std::atomic<CResImage*> Banks[2] = {nullptr, nullptr};
};

SBankRegistry& bankRegistry() {
    static SBankRegistry* registry = new SBankRegistry;
    return *registry;
}

} // namespace

void SResFile::registerBank() const {
    if (!Image || !Loaded) return;
    // The caller holds the file, so the image cannot be on its way out while it is stored here.
    // A store of what the bank already holds is skipped: repeated hits of one file then only
    // read the word.
    std::atomic<CResImage*>& bank = bankRegistry().Banks[Image->getBank()];
    if (bank.load(std::memory_order_relaxed) != Image.get()) bank.store(Image.get(), std::memory_order_release);
}

RefPtr<CResImage> SResFile::getRegisteredImage(uint32_t bank) {
    if (bank > 1) return nullptr;
    SBankRegistry& r = bankRegistry();
    std::lock_guard<std::mutex> guard(r.Mutex);
    CResImage* image = r.Banks[bank].load(std::memory_order_acquire);
    return image && image->tryGrab() ? RefPtr<CResImage>::adopt(image) : nullptr;
}

void SResFile::clearBankRegistry() {
    SBankRegistry& r = bankRegistry();
    std::lock_guard<std::mutex> guard(r.Mutex);
    r.Banks[0].store(nullptr);
    r.Banks[1].store(nullptr);
}

namespace {

// Clears every bank entry that designates the image (under the registry's mutex).
void unregisterImage(const CResImage* image) {
    SBankRegistry& r = bankRegistry();
    std::lock_guard<std::mutex> guard(r.Mutex);
    for (std::atomic<CResImage*>& bank : r.Banks) {
        CResImage* expected = const_cast<CResImage*>(image);
        bank.compare_exchange_strong(expected, nullptr);
    }
}

} // namespace

// --- the relocated image ----------------------------------------------------------------------

CResImage::~CResImage() {
    unregisterImage(this);
    if (BlockMemory) {
        QuarraFree(BlockMemory);
    } else {
        for (SBlock& block : Blocks) QuarraFree(block.Memory);
    }
    QuarraFree(Image);
}

bool CResImage::tryGrab() const {
    std::atomic<int32_t>& count = referenceCounter();
    int32_t current = count.load();
    while (current > 0)
        if (count.compare_exchange_weak(current, current + 1)) return true;
    return false;
}

uint32_t CResImage::blockAt(uint32_t o) const {
    auto it = std::upper_bound(Blocks.begin(), Blocks.end(), o,
                               [](uint32_t offset, const SBlock& b) { return offset < b.Offset; });
    return uint32_t(it - Blocks.begin()) - 1;
}

SResView CResImage::ownPlace(const uint8_t* p) const {
    if (!Image || !p) return {};
    if (p >= Image && p <= Image + Boundary) {
        const uint32_t offset = uint32_t(p - Image);
        // The header and the resident data are separate regions; the table between them is none.
        if (offset < kResHeaderSize) return SResView{p, kResHeaderSize - offset};
        if (offset >= Limit) return SResView{p, Boundary - offset};
        return {};
    }
    if (BlocksByAddress.empty()) return {};
    // The last block starting at or before p.
    auto it = std::upper_bound(BlocksByAddress.begin(), BlocksByAddress.end(), p,
                               [this](const uint8_t* q, uint32_t j) { return q < Blocks[j].Memory; });
    if (it == BlocksByAddress.begin()) return {};
    const SBlock& block = Blocks[*(it - 1)];
    if (p > block.Memory + block.Size) return {};
    return SResView{p, uint32_t(block.Memory + block.Size - p)};
}

SResView CResImage::place(const void* p) const {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    if (SResView own = ownPlace(q)) return own;
    return Other ? Other->ownPlace(q) : SResView{};
}

bool CResImage::slotOffset(const uint8_t* p, uint32_t& offset, bool& inBlock) const {
    inBlock = false;
    if (p >= Image && p < Image + Boundary) {
        offset = uint32_t(p - Image);
        if (offset + 4 <= kResHeaderSize) return true;
        return offset >= Limit && offset + 4 <= Boundary;
    }
    if (BlocksByAddress.empty()) return false;
    auto it = std::upper_bound(BlocksByAddress.begin(), BlocksByAddress.end(), p,
                               [this](const uint8_t* q, uint32_t j) { return q < Blocks[j].Memory; });
    if (it == BlocksByAddress.begin()) return false;
    const SBlock& block = Blocks[*(it - 1)];
    if (p + 4 > block.Memory + block.Size) return false;
    offset = block.Offset + uint32_t(p - block.Memory);
    inBlock = true;
    return true;
}

bool CResImage::isResolvedSlot(uint32_t offset) const {
    return std::binary_search(SortedSlots, SortedSlots + SlotCount, offset);
}

CResImage::ETargetFault CResImage::mapTarget(uint32_t address, bool fromBlock, const uint8_t*& target) const {
    const uint32_t a = address - Base;
    if (a > FileSize) {
        // An address of the other bank: the header and resident part of the file registered
        // there when this one loaded.
        if ((address >> 31) == (Base >> 31)) return ETF_BEYOND_FILE;
        if (!Other) return ETF_UNREGISTERED;
        const uint32_t x = address - Other->Base;
        if (x >= kResHeaderSize && (x < Other->Limit || x > Other->Boundary)) return ETF_OTHER_REGION;
        target = Other->Image + x;
        return ETF_NONE;
    }
    if (a < kResHeaderSize) {
        target = Image + a;
        return ETF_NONE;
    }
    if (a < Limit) return ETF_RELOCATION_TABLE;
    if (a <= Boundary) {
        target = Image + a;
        return ETF_NONE;
    }
    if (Blocks.empty() || a < BlocksBegin || a >= BlocksEnd) return ETF_NO_REGION;
    const SBlock& block = Blocks[blockAt(a)];
    if (fromBlock) {
        // From one block into another (or the same): by containment.
        target = block.Memory + (a - block.Offset);
        return ETF_NONE;
    }
    // Resident data designates a block by its first byte; the data follows its lead word.
    if (a != block.Offset) return ETF_NOT_BLOCK_START;
    if (block.Size < 4) return ETF_SHORT_BLOCK;
    target = block.Memory + 4;
    return ETF_NONE;
}

SResView CResImage::target(const void* slot) const {
    const uint8_t* p = static_cast<const uint8_t*>(slot);
    if (!p || !Image) return {};
    uint32_t offset;
    bool inBlock;
    if (slotOffset(p, offset, inBlock)) {
        if (!isResolvedSlot(offset)) return {};
        uint32_t address;
        std::memcpy(&address, p, 4);
        const uint8_t* t = nullptr;
        return mapTarget(address, inBlock, t) == ETF_NONE ? place(t) : SResView{};
    }
    return Other ? Other->target(p) : SResView{};
}

// --- loading ----------------------------------------------------------------------------------

class CResLoader {
public:
    CResLoader(SResFile& file, IResStream& stream) : File(file), Stream(stream), Name(stream.getName()) {}

    bool run(IResDependencyLoader* dependencies);

private:
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool readAt(uint32_t offset, void* buffer, uint32_t size, const char* what);
    bool readLarge(uint32_t offset, uint8_t* memory, uint32_t size, const char* what);
    bool readDependencyName();
    bool readBlocks();
    bool relocate();

    SResFile& File;
    IResStream& Stream;
    const char* Name;
    SResFileHeader Header{};
    RefPtr<CResImage> Image;
    uint32_t S = 0;     // file size
    uint32_t N = 0;     // relocation count
    uint32_t L = 0;     // limit: header end + 4n
    uint32_t B = 0;     // boundary
    uint32_t M = 0;     // block count
};

bool CResLoader::fail(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    printLogf(ELL_ERROR, "Scene file %s: %s", Name, text);
    return false;
}

bool CResLoader::readAt(uint32_t offset, void* buffer, uint32_t size, const char* what) {
    if (!Stream.seek(offset)) return fail("cannot seek to the %s at offset %" PRIu32, what, offset);
    const uint32_t got = Stream.read(buffer, size);
    if (got != size)
        return fail("the %s (%" PRIu32 " bytes at offset %" PRIu32 ") ends after %" PRIu32 " bytes", what, size,
                    offset, got);
    return true;
}

// Large parts are read a piece at a time through one small buffer and copied into place: the
// image's pages are then first written by the loader itself. Where the system maps a page that a
// read filled only at its first access from user code, the checks (which read every page of the
// image) would otherwise pay a second fault per page; the copy costs far less.
bool CResLoader::readLarge(uint32_t offset, uint8_t* memory, uint32_t size, const char* what) {
    constexpr uint32_t kPiece = 256 * 1024;
    if (size <= kPiece) return readAt(offset, memory, size, what);
    uint8_t* piece = static_cast<uint8_t*>(QuarraAlloc(kPiece, 0));
    if (!piece) return readAt(offset, memory, size, what);
    bool ok = Stream.seek(offset);
    uint32_t done = 0;
    while (ok && done < size) {
        const uint32_t want = std::min(kPiece, size - done);
        const uint32_t got = Stream.read(piece, want);
        std::memcpy(memory + done, piece, got);
        done += got;
        ok = got == want;
    }
    QuarraFree(piece);
    if (!ok)
        return fail("the %s (%" PRIu32 " bytes at offset %" PRIu32 ") ends after %" PRIu32 " bytes", what, size, offset,
                    done);
    return true;
}

bool CResLoader::readDependencyName() {
    const uint32_t at = Header.Dependency;
    if (uint64_t(at) + 4 > S) return fail("the dependency name at offset %" PRIu32 " lies outside the file", at);
    uint32_t length = 0;
    if (!readAt(at, &length, 4, "dependency name length")) return false;
    if (length < 2) return true;
    const uint64_t padded = (uint64_t(length) + 3) & ~uint64_t(3);
    if (padded > kResMaxDependencyName)
        return fail("the dependency name of %" PRIu32 " bytes is longer than %" PRIu32 " bytes", length,
                    kResMaxDependencyName);
    if (at + 4 + padded > S) return fail("the dependency name at offset %" PRIu32 " runs past the end", at);
    char name[kResMaxDependencyName + 1] = {};
    if (!readAt(at + 4, name, uint32_t(padded), "dependency name")) return false;
    if (name[length - 1] != 0) return fail("the dependency name at offset %" PRIu32 " has no terminating zero", at);
    std::memcpy(File.DependencyName, name, sizeof name);
    return true;
}

bool CResLoader::readBlocks() {
    CResImage& image = *Image;
    const uint32_t area = Header.BlockAreaSize;
    const uint32_t tableBytes = 8 * M;
    std::vector<SResBlockEntry> table(M);
    if (!readAt(B, table.data(), tableBytes, "block table")) return false;
    image.BlocksBegin = B + tableBytes;
    image.BlocksEnd = B + area;
    // The blocks follow the table contiguously, in table order.
    uint64_t expected = image.BlocksBegin;
    for (uint32_t j = 0; j < M; ++j) {
        if (table[j].Size == 0) return fail("block %" PRIu32 " is empty", j);
        if (table[j].Offset != expected)
            return fail("block %" PRIu32 " starts at offset %" PRIu32 ", where block data at %" PRIu64
                        " was expected (blocks out of order, overlapping or outside the area)",
                        j, table[j].Offset, expected);
        expected += table[j].Size;
    }
    if (expected != image.BlocksEnd)
        return fail("the blocks end at offset %" PRIu64 ", the block area at %" PRIu32, expected, image.BlocksEnd);

    std::vector<CResImage::SBlock>& blocks = image.Blocks;
    blocks.resize(M);
    if (Header.BlockMode == 0) {
        const uint32_t bytes = area - tableBytes;
        image.BlockMemory = static_cast<uint8_t*>(QuarraAlloc(bytes, 1024));
        if (!image.BlockMemory) return fail("cannot allocate %" PRIu32 " bytes of blocks", bytes);
        populate(image.BlockMemory, bytes);
        if (!readLarge(image.BlocksBegin, image.BlockMemory, bytes, "blocks")) return false;
        for (uint32_t j = 0; j < M; ++j)
            blocks[j] = {image.BlockMemory + (table[j].Offset - image.BlocksBegin), table[j].Size, table[j].Offset};
    } else {
        for (uint32_t j = 0; j < M; ++j) {
            blocks[j] = {static_cast<uint8_t*>(QuarraAlloc(table[j].Size, 1024)), table[j].Size, table[j].Offset};
            if (!blocks[j].Memory) return fail("cannot allocate block %" PRIu32 " of %" PRIu32 " bytes", j, table[j].Size);
            populate(blocks[j].Memory, table[j].Size);
            if (!readLarge(table[j].Offset, blocks[j].Memory, table[j].Size, "block")) return false;
        }
    }
    std::vector<uint32_t>& order = image.BlocksByAddress;
    order.resize(M);
    for (uint32_t j = 0; j < M; ++j) order[j] = j;
    std::sort(order.begin(), order.end(),
              [&blocks](uint32_t a, uint32_t b) { return blocks[a].Memory < blocks[b].Memory; });
    return true;
}

bool CResLoader::relocate() {
    CResImage& image = *Image;
    uint8_t* const P = image.Image;
    SResFileHeader* header = reinterpret_cast<SResFileHeader*>(P);
    uint16_t flags;
    std::memcpy(&flags, &header->Flags, 2);
    uint32_t* const table = reinterpret_cast<uint32_t*>(P + kResHeaderSize);
    image.SortedSlots = table;
    // Stored relocated: nothing to resolve.
    if (flags & kResRelocatedFlag) return true;
    flags |= kResRelocatedFlag;
    std::memcpy(&header->Flags, &flags, 2);
    image.Other = SResFile::getRegisteredImage(1 - (Header.Base >> 31));

    // Each entry's slot is located and its address mapped; the entry's word becomes the slot's
    // file offset, or no offset for entries that name no slot of this file.
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    const uint32_t base = Header.Base;
    const uint32_t blocksBegin = image.BlocksBegin, blocksEnd = image.BlocksEnd;
    bool sorted = true, otherUsed = false;
    uint32_t count = 0, last = 0;
    for (uint32_t i = 0; i < N; ++i) {
        const uint32_t o = table[i] - base;
        table[i] = kNone;
        bool inBlock = false;
        if (o > S) continue; // a slot of the other bank's file: nothing of this file
        if (o < kResHeaderSize) {
            if (o > kResHeaderSize - 4)
                return fail("entry %" PRIu32 ": slot at offset %" PRIu32 " crosses the header's end", i, o);
        } else if (o < L) {
            return fail("entry %" PRIu32 ": slot at offset %" PRIu32 " lies in the relocation table", i, o);
        } else if (o < B) {
            if (o > B - 4)
                return fail("entry %" PRIu32 ": slot at offset %" PRIu32 " crosses the end of the resident data", i, o);
        } else if (M != 0 && o < blocksBegin) {
            continue; // a slot in the block table, which is not kept
        } else if (M != 0 && o < blocksEnd) {
            const uint32_t j = image.blockAt(o);
            const CResImage::SBlock& block = image.Blocks[j];
            if (uint64_t(o) + 4 > uint64_t(block.Offset) + block.Size)
                return fail("entry %" PRIu32 ": slot at offset %" PRIu32 " crosses the end of block %" PRIu32, i, o, j);
            inBlock = true;
        } else {
            return fail("entry %" PRIu32 ": slot at offset %" PRIu32 " lies in no region", i, o);
        }
        if (i == 0) continue; // entry 0 names a slot whose value stays as stored
        uint32_t address;
        if (inBlock) {
            const CResImage::SBlock& block = image.Blocks[image.blockAt(o)];
            std::memcpy(&address, block.Memory + (o - block.Offset), 4);
        } else {
            std::memcpy(&address, P + o, 4);
        }
        const uint8_t* target = nullptr;
        switch (image.mapTarget(address, inBlock, target)) {
        case CResImage::ETF_NONE:
            break;
        case CResImage::ETF_RELOCATION_TABLE:
            return fail("entry %" PRIu32 ": target at offset %" PRIu32 " lies in the relocation table", i, address - base);
        case CResImage::ETF_NO_REGION:
            return fail("entry %" PRIu32 ": target at offset %" PRIu32 " lies in no region", i, address - base);
        case CResImage::ETF_BEYOND_FILE:
            return fail("entry %" PRIu32 ": target address 0x%08" PRIx32 " lies beyond the file", i, address);
        case CResImage::ETF_UNREGISTERED:
            return fail("entry %" PRIu32 ": target address 0x%08" PRIx32 " lies in bank %" PRIu32
                        ", where no file is registered",
                        i, address, address >> 31);
        case CResImage::ETF_OTHER_REGION:
            return fail("entry %" PRIu32 ": target address 0x%08" PRIx32
                        " lies outside the header and resident data of the file of bank %" PRIu32,
                        i, address, address >> 31);
        case CResImage::ETF_NOT_BLOCK_START:
            return fail("entry %" PRIu32 ": target at offset %" PRIu32 " is not the first byte of a block", i,
                        address - base);
        case CResImage::ETF_SHORT_BLOCK:
            return fail("entry %" PRIu32 ": the block at offset %" PRIu32 " has no data after its lead word", i,
                        address - base);
        }
        if (address - base > S) otherUsed = true;
        table[i] = o;
        if (count && o < last) sorted = false;
        last = o;
        ++count;
    }
    // The resolved slots' offsets at the front, in order: the index of target().
    if (!sorted) {
        std::sort(table, table + N);
    } else {
        uint32_t k = 0;
        for (uint32_t i = 0; i < N; ++i)
            if (table[i] != kNone) table[k++] = table[i];
    }
    image.SlotCount = count;
    if (!otherUsed) image.Other = nullptr;
    return true;
}

bool CResLoader::run(IResDependencyLoader* dependencies) {
    S = Stream.getSize();
    if (S < kResHeaderSize) return fail("%" PRIu32 " bytes are too few for the header", S);
    if (!readAt(0, &Header, kResHeaderSize, "header")) return false;
    if (std::memcmp(Header.Magic, "BRES", 4) != 0) return fail("wrong magic: not a binary scene file");
    if (Header.HeaderEnd != kResHeaderSize)
        return fail("header end %" PRIu32 " is not %" PRIu32, Header.HeaderEnd, kResHeaderSize);
    if (Header.FileSize != S)
        return fail("the header gives %" PRIu32 " bytes, the stream holds %" PRIu32, Header.FileSize, S);
    N = Header.RelocationCount;
    const uint64_t tail = uint64_t(Header.BlockAreaSize) + Header.StreamAreaSize;
    if (kResHeaderSize + 4 * uint64_t(N) + tail > S)
        return fail("%" PRIu32 " relocation entries, a block area of %" PRIu32 " and a stream area of %" PRIu32
                    " bytes do not fit %" PRIu32 " bytes",
                    N, Header.BlockAreaSize, Header.StreamAreaSize, S);
    B = uint32_t(S - tail);
    L = kResHeaderSize + 4 * N;
    M = Header.BlockCount;
    if (Header.BlockAreaSize == 0 && M != 0) return fail("%" PRIu32 " blocks without a block area", M);
    if (Header.BlockAreaSize != 0 && (M == 0 || uint64_t(M) * 8 >= Header.BlockAreaSize))
        return fail("a block table of %" PRIu32 " entries does not fit a block area of %" PRIu32 " bytes", M,
                    Header.BlockAreaSize);

    const bool dependent = Header.Base == 0;
    if (dependent && !readDependencyName()) return false;

    // The image: header, relocation table and resident data, read in one piece.
    Image = RefPtr<CResImage>(new CResImage);
    Image->Base = Header.Base;
    Image->Limit = L;
    Image->FileSize = S;
    Image->Image = static_cast<uint8_t*>(QuarraAlloc(B, 1024));
    if (!Image->Image) return fail("cannot allocate the image of %" PRIu32 " bytes", B);
    Image->Boundary = B;
    populate(Image->Image, B);
    std::memcpy(Image->Image, &Header, kResHeaderSize);
    if (B > kResHeaderSize &&
        !readLarge(kResHeaderSize, Image->Image + kResHeaderSize, B - kResHeaderSize,
                   N ? "relocation table and resident data" : "resident data"))
        return false;
    if (Header.BlockAreaSize && !readBlocks()) return false;

    // The file this one depends on is loaded (and registered) before slots resolve into it.
    if (dependent && File.DependencyName[0]) {
        if (!dependencies) dependencies = CColladaResFileManager::getInstance();
        if (dependencies) dependencies->loadDependency(File.DependencyName);
    }
    if (!relocate()) return false;

    File.Image = Image;
    File.Size = S;
    File.BlockAreaSize = Header.BlockAreaSize;
    File.BlockCount = M;
    File.Boundary = B;
    File.BlockMode = Header.BlockMode;
    File.StreamAreaSize = Header.StreamAreaSize;
    return buildColladaRecords(File, Name);
}

// --- SResFile ---------------------------------------------------------------------------------

SResFile::SResFile() = default;

SResFile::~SResFile() {
    reset();
}

void SResFile::reset() {
    // Addresses of the bank no longer designate a file that is gone.
    if (Image) unregisterImage(Image.get());
    for (SResOnDemand* record : OnDemand) record->~SResOnDemand();
    OnDemand.clear();
    delete Arena;
    Arena = nullptr;
    Root = nullptr;
    Image = nullptr;
    Loaded = false;
    Size = BlockAreaSize = BlockCount = Boundary = BlockMode = StreamAreaSize = 0;
    std::memset(DependencyName, 0, sizeof DependencyName);
}

int SResFile::load(IResStream& stream, IResDependencyLoader* dependencies) {
    reset();
    {
        CResLoader loader(*this, stream);
        if (!loader.run(dependencies)) {
            reset();
            return 1;
        }
    }
    Loaded = true;
    registerBank();
    return 0;
}

const char* SResFile::text(const void* slot) const {
    const SResView view = target(slot);
    return view && std::memchr(view.Data, 0, view.Size) ? reinterpret_cast<const char*>(view.Data) : nullptr;
}

} // namespace quarra
