#include "quarra/core/CVertexDataAllocator.h"

#include "quarra/core/Log.h"
#include "quarra/core/detail/EnginePoolAllocator.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/IBuffer.h"
#include "quarra/video/IVideoDriver.h"

#include "kzf/debugger/Profiler.h"

#include <boost/pool/pool.hpp>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quarra {

static_assert(std::endian::native == std::endian::little, "page words are stored in the host's order");

struct CVertexDataAllocator::SChunkPool {
    boost::pool<detail::EnginePoolAllocator<0>> Pool{sizeof(SVertexChunk), 32};
};

namespace {

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Free-range header fields.
inline uint32_t rangeNext(const uint8_t* page, uint32_t f) { return load32(page + f); }
inline uint32_t rangePrev(const uint8_t* page, uint32_t f) { return load32(page + f + 4); }
inline uint32_t rangeSize(const uint8_t* page, uint32_t f) { return load32(page + f + 8); }
inline void writeRange(uint8_t* page, uint32_t f, uint32_t next, uint32_t prev, uint32_t size) {
    store32(page + f, next);
    store32(page + f + 4, prev);
    store32(page + f + 8, size);
}

// a mod d by two multiplications (Lemire's method, exact for all 32-bit a and d > 0): the
// placement takes a remainder per free range, and a division would dominate it.
struct FastMod {
    explicit FastMod(uint32_t d) : M(UINT64_MAX / d + 1), D(d) {}
    uint32_t operator()(uint32_t a) const { return uint32_t((static_cast<unsigned __int128>(M * a) * D) >> 64); }
    // a / d, exact for d > 1.
    uint32_t quotient(uint32_t a) const { return uint32_t((static_cast<unsigned __int128>(M) * a) >> 64); }
    uint64_t M;
    uint32_t D;
};

// Points the link that leads to a range (the previous range's next, or word 0) at `to`.
inline void linkFromPrevious(uint8_t* page, uint32_t prev, uint32_t to) {
    if (prev)
        store32(page + prev, to);
    else
        store32(page, (load32(page) & ~CVertexDataAllocator::kFirstFreeMask) | to);
}

} // namespace

CVertexDataAllocator::CVertexDataAllocator(uint32_t pageSize, uint32_t pageCount, IVideoDriver* driver,
                                           IBuffer* buffer)
    : ChunkPool(new SChunkPool), Random([] { return int32_t(std::rand()); }) {
    const uint64_t bytes = uint64_t(pageSize) * pageCount;
    if (pageSize < kPageHeaderSize + kFreeRangeHeaderSize || pageSize > kFirstFreeMask || bytes > UINT32_MAX) {
        printLogf(ELL_ERROR, "vertex data allocator: %u pages of %u bytes cannot be laid out", pageCount, pageSize);
        Buffer = buffer;
        return;
    }
    if (buffer) {
        Buffer = buffer;
    } else if (driver) {
        uint8_t* memory = new (std::nothrow) uint8_t[bytes ? bytes : 1]();
        if (memory) Buffer = driver->createBuffer(EBT_VERTEX, EBU_DYNAMIC, uint32_t(bytes), memory, true);
        if (!Buffer) delete[] memory;
    }
    if (!Buffer || !Buffer->Data || Buffer->Size < bytes) {
        printLogf(ELL_ERROR, "vertex data allocator: no client memory for %u pages of %u bytes", pageCount,
                  pageSize);
        return;
    }
    const uint8_t pending = EBF_CLIENT_NEWER | EBF_RELOAD_GPU | EBF_GPU_STORAGE;
    if ((Buffer->Flags & pending) != EBF_GPU_STORAGE && Buffer->Usage != EBU_CLIENT) Buffer->bind(6, 0);
    // Binding may change the client copy on some drivers; the pages live wherever it is now.
    if (!Buffer->Data || Buffer->Size < bytes) {
        printLogf(ELL_ERROR, "vertex data allocator: the buffer kept no client memory");
        return;
    }
    Pages = static_cast<uint8_t*>(Buffer->Data);
    PageSize = pageSize;
    PageCount = pageCount;
    PageUse.assign(pageCount, 0);
    PageInUse.assign((size_t(pageCount) + 31) / 32, 0);
    std::memset(Pages, 0, size_t(bytes));
    formatPages();
}

CVertexDataAllocator::~CVertexDataAllocator() = default;

void CVertexDataAllocator::formatPages() {
    for (uint32_t p = 0; p < PageCount; ++p) {
        uint8_t* bytes = page(p);
        store32(bytes, kWholePageFree | kPageHeaderSize);
        store32(bytes + 4, kNoOwner);
        writeRange(bytes, kPageHeaderSize, 0, 0, PageSize - kPageHeaderSize);
    }
}

void CVertexDataAllocator::reset() {
    std::fill(PageUse.begin(), PageUse.end(), uint8_t(0));
    formatPages();
    std::fill(PageInUse.begin(), PageInUse.end(), 0u);
}

void CVertexDataAllocator::setRandomSource(RandomSource source) {
    Random = source ? std::move(source) : RandomSource([] { return int32_t(std::rand()); });
}

uint32_t CVertexDataAllocator::allocateBlock(uint32_t stride, bool byPagesInUse) {
    const uint64_t span = PageSize ? uint64_t(stride) * kMaxVertices / PageSize : 0;
    if (stride == 0 || stride > 0xFFFF || span == 0) {
        printLogf(ELL_ERROR, "vertex data allocator: no block for vertices of %u bytes in pages of %u bytes", stride,
                  PageSize);
        return kInvalidBlock;
    }
    const uint32_t n = uint32_t(span);
    const uint32_t half = n / 2;
    // Both ends of [n/2, n] are reachable; the window never reaches past the buffer (vertices
    // stay within 16-bit reach either way), and it is never empty.
    uint32_t w = half + uint32_t(uint32_t(Random()) % (n - half + 1));
    w = std::min(std::max<uint32_t>(w, 1), PageCount);

    // One sliding pass: the window's score is kept as a running sum.
    auto score = [&](uint32_t p) -> uint32_t { return byPagesInUse ? uint32_t(testInUse(p)) : PageUse[p]; };
    uint64_t sum = 0;
    for (uint32_t p = 0; p < w; ++p) sum += score(p);
    uint32_t best = 0;
    uint64_t bestScore = sum;
    for (uint32_t start = 1; bestScore != 0 && start + w <= PageCount; ++start) {
        sum += score(start + w - 1);
        sum -= score(start - 1);
        if (sum < bestScore) {
            bestScore = sum;
            best = start;
        }
    }
    for (uint32_t p = best; p < best + w; ++p) ++PageUse[p];

    const SVertexBlock record{stride, best, best + w};
    if (!FreeBlockSlots.empty()) {
        const uint32_t slot = FreeBlockSlots.front();
        FreeBlockSlots.pop_front();
        Blocks[slot] = record;
        return slot;
    }
    Blocks.push_back(record);
    return uint32_t(Blocks.size() - 1);
}

const SVertexBlock* CVertexDataAllocator::getBlock(uint32_t block) const {
    return block < Blocks.size() && Blocks[block].Stride ? &Blocks[block] : nullptr;
}

void CVertexDataAllocator::freeBlock(uint32_t block) {
    if (!getBlock(block)) {
        printLogf(ELL_WARNING, "vertex data allocator: block %u is not allocated", block);
        return;
    }
    SVertexBlock& record = Blocks[block];
    for (uint32_t p = record.FirstPage; p < record.EndPage; ++p) --PageUse[p];
    record = SVertexBlock{};
    FreeBlockSlots.push_back(block);
}

uint32_t CVertexDataAllocator::getBlockBase(uint32_t block) const {
    const SVertexBlock* record = getBlock(block);
    return record ? record->FirstPage * PageSize + kPageHeaderSize : 0;
}

uint32_t CVertexDataAllocator::getChunkFirstVertex(uint32_t block, const SVertexChunk& chunk) const {
    const SVertexBlock* record = getBlock(block);
    if (!record) return 0;
    return (chunk.Offset + chunk.Lead - getBlockBase(block)) / record->Stride;
}

void CVertexDataAllocator::carve(uint8_t* bytes, uint32_t f, uint32_t t, uint32_t next, uint32_t prev,
                                 uint32_t size) {
    if (t == size) {
        linkFromPrevious(bytes, prev, next);
        if (next) store32(bytes + next + 4, prev);
        return;
    }
    const uint32_t rest = f + t;
    writeRange(bytes, rest, next, prev, size - t);
    linkFromPrevious(bytes, prev, rest);
    if (next) store32(bytes + next + 4, rest);
}

SVertexChunk* CVertexDataAllocator::subData(uint32_t block, uint32_t byteCount, const void* source) {
    const SVertexBlock* record = getBlock(block);
    if (!record) {
        printLogf(ELL_ERROR, "vertex data allocator: placing data in block %u, which is not allocated", block);
        return nullptr;
    }
    const uint32_t stride = record->Stride;
    if (byteCount == 0 || byteCount % stride != 0) {
        printLogf(ELL_ERROR, "vertex data allocator: %u bytes are not whole vertices of %u bytes", byteCount,
                  stride);
        return nullptr;
    }
    // The loop keeps everything it needs in locals: the copies may alias any memory, members
    // included, and would otherwise make the compiler reload them after every copy.
    const FastMod mod(stride);
    uint8_t* const pages = Pages;
    const uint32_t pageSize = PageSize;
    const uint32_t firstPage = record->FirstPage;
    const uint32_t endPage = record->EndPage;
    const uint32_t base = firstPage * pageSize;
    uint32_t* const inUse = PageInUse.data();
    if (OwnerUndo.size() < endPage - firstPage) OwnerUndo.resize(endPage - firstPage);
    SOwnerUndo* const undo = OwnerUndo.data();
    uint32_t undoCount = 0;
    auto& pool = ChunkPool->Pool;
    size_t placed = 0;

    uint32_t remaining = byteCount;
    SVertexChunk* first = nullptr;
    SVertexChunk** link = &first;
    bool outOfRecords = false;

    for (uint32_t p = firstPage; p < endPage && remaining; ++p) {
        uint8_t* const bytes = pages + size_t(p) * pageSize;
        const uint32_t owner = load32(bytes + 4);
        uint32_t word0 = load32(bytes);
        if ((word0 & kWholePageFree) != kWholePageFree && owner != block) continue;
        if (owner != block) {
            undo[undoCount++] = {p, owner};
            store32(bytes + 4, block);
        }
        const uint32_t pagePos = p * pageSize;
        uint32_t f = word0 & kFirstFreeMask;
        if (word0 == (kWholePageFree | kPageHeaderSize)) {
            // A page entirely free (streaming in mostly meets these): its one range is known, and
            // its leftover is only looked at when it can hold a vertex.
            const uint32_t size = pageSize - kPageHeaderSize;
            uint32_t lead = stride - mod(pagePos - base);
            if (lead == stride) lead = 0;
            const uint32_t len = uint32_t(std::min<uint64_t>(uint64_t(remaining) + lead, size));
            if (lead >= size || len - lead < stride) continue;
            const uint32_t partial = mod(len - lead);
            uint32_t take = std::max(len - partial, kFreeRangeHeaderSize);
            if (size - take < kFreeRangeHeaderSize) take = size;
            void* memory = pool.malloc();
            if (!memory) {
                outOfRecords = true;
                break;
            }
            ++placed;
            inUse[p >> 5] |= 1u << (p & 31);
            if (take == size) {
                store32(bytes, 0);
                f = 0;
            } else {
                f = kPageHeaderSize + take;
                writeRange(bytes, f, 0, 0, size - take);
                store32(bytes, f);
            }
            word0 = f;
            SVertexChunk* chunk = new (memory) SVertexChunk{pagePos + kPageHeaderSize, take, uint16_t(lead),
                                                           uint16_t(take + partial - len), nullptr};
            *link = chunk;
            link = &chunk->Next;
            remaining -= len - lead - partial;
        }
        while (f && remaining) {
            const uint32_t next = rangeNext(bytes, f);
            const uint32_t size = rangeSize(bytes, f);
            // A range shorter than a vertex never holds one (a page's leftover, mostly).
            if (size < stride) {
                f = next;
                continue;
            }
            // Bytes to skip so that the first vertex lies on the grid anchored at base + 8.
            uint32_t lead = stride - mod(pagePos + f - base - kPageHeaderSize);
            if (lead == stride) lead = 0;
            const uint32_t len = uint32_t(std::min<uint64_t>(uint64_t(remaining) + lead, size));
            // Usable only when at least one whole vertex fits after the lead.
            if (lead >= size || len - lead < stride) {
                f = next;
                continue;
            }
            const uint32_t partial = mod(len - lead);
            // What the chunk takes: whole vertices and the lead, never under a free-range header
            // (so that it can become a free range again), and the whole range when less than a
            // header would remain.
            uint32_t take = std::max(len - partial, kFreeRangeHeaderSize);
            if (size - take < kFreeRangeHeaderSize) take = size;
            void* memory = pool.malloc();
            if (!memory) {
                outOfRecords = true;
                break;
            }
            ++placed;
            if ((word0 & kWholePageFree) == kWholePageFree) inUse[p >> 5] |= 1u << (p & 31);
            word0 &= kFirstFreeMask;
            store32(bytes, word0);
            carve(bytes, f, take, next, rangePrev(bytes, f), size);
            word0 = load32(bytes);

            SVertexChunk* chunk = new (memory) SVertexChunk{pagePos + f, take, uint16_t(lead),
                                                           uint16_t(take + partial - len), nullptr};
            *link = chunk;
            link = &chunk->Next;
            remaining -= len - lead - partial;
            f = take == size ? next : f + take;
        }
        if (outOfRecords) break;
    }
    ChunksInUse += placed;
    if (remaining) {
        if (outOfRecords) printLog("vertex data allocator: out of memory for chunk records", ELL_ERROR);
        freeChunks(first);
        for (uint32_t i = 0; i < undoCount; ++i) store32(page(undo[i].Page) + 4, undo[i].Owner);
        return nullptr;
    }
    // The data fits: copy it into the places found, a loop of nothing but copies.
    const uint8_t* from = static_cast<const uint8_t*>(source);
    kzf::ProfileScope scope("[Quarra] CVertexDataAllocator::subData");
    for (const SVertexChunk* chunk = first; chunk; chunk = chunk->Next) {
        const uint32_t bytes = chunk->Size - chunk->Lead - chunk->Slack;
        std::memcpy(pages + chunk->Offset + chunk->Lead, from, bytes);
        from += bytes;
    }
    return first;
}

// Inlined into freeChunks, its only caller, which runs it once per chunk.
[[gnu::always_inline]] inline uint32_t CVertexDataAllocator::release(uint32_t pageIndex, uint32_t offset, uint32_t size,
                                                                      uint32_t searchFrom) {
    uint8_t* bytes = page(pageIndex);
    uint32_t prev = 0;
    uint32_t cur = load32(bytes) & kFirstFreeMask;
    // Ranges stay in address order: a known range below the offset shortens the walk.
    if (searchFrom && searchFrom < offset) {
        prev = searchFrom;
        cur = rangeNext(bytes, searchFrom);
    }
    while (cur && cur < offset) {
        prev = cur;
        cur = rangeNext(bytes, cur);
    }
    uint32_t start = offset;
    uint32_t total = size;
    uint32_t before = prev;
    if (prev && prev + rangeSize(bytes, prev) == offset) {
        start = prev;
        total += rangeSize(bytes, prev);
        before = rangePrev(bytes, prev);
    }
    uint32_t after = cur;
    if (cur && offset + size == cur) {
        total += rangeSize(bytes, cur);
        after = rangeNext(bytes, cur);
    }
    writeRange(bytes, start, after, before, total);
    linkFromPrevious(bytes, before, start);
    if (after) store32(bytes + after + 4, start);
    if (total == PageSize - kPageHeaderSize) {
        store32(bytes, kWholePageFree | kPageHeaderSize);
        PageInUse[pageIndex >> 5] &= ~(1u << (pageIndex & 31));
    }
    return start;
}

void CVertexDataAllocator::freeChunks(SVertexChunk* chunk) {
    if (!chunk) return;
    const FastMod pages(PageSize ? PageSize : 1);
    auto& pool = ChunkPool->Pool;
    uint32_t lastPage = UINT32_MAX;
    uint32_t searchFrom = 0;
    size_t freed = 0;
    while (chunk) {
        SVertexChunk* next = chunk->Next;
        if (chunk->Size && PageSize) {
            const uint32_t pageIndex = pages.quotient(chunk->Offset);
            if (pageIndex != lastPage) searchFrom = 0;
            searchFrom = release(pageIndex, chunk->Offset - pageIndex * PageSize, chunk->Size, searchFrom);
            lastPage = pageIndex;
        }
        pool.free(chunk);
        ++freed;
        chunk = next;
    }
    ChunksInUse -= freed;
}

uint32_t CVertexDataAllocator::relocateBlock(uint32_t block, CVertexStreams& streams) {
    const SVertexBlock* record = getBlock(block);
    if (!record) return kInvalidBlock;
    const uint32_t stride = record->Stride;
    const uint32_t oldFirst = record->FirstPage;
    // The new block first: a relocation that fails leaves the batch with the block it had.
    // Placement by pages in use does not see the old window's coverage, so it places alike.
    const uint32_t moved = allocateBlock(stride, true);
    if (moved == kInvalidBlock) return kInvalidBlock;
    freeBlock(block);
    streams.addOffset(int32_t((int64_t(Blocks[moved].FirstPage) - oldFirst) * PageSize));
    return moved;
}

} // namespace quarra
