#pragma once
// Sub-allocation of one large vertex buffer among the batches of the streamed world.
//
// The buffer's client memory is cut into equal pages. Every batch gets a block: a window of
// consecutive pages no longer than the span of 65535 vertices of the batch's stride, so that
// every vertex placed in it is reachable by a 16-bit index from the block's base (first page x
// page size + 8). Blocks may overlap; the free space of a page belongs to one block at a time.
// A batch places each segment's vertices into the free ranges of its block's pages, whole
// vertices only, on its stride grid, split over ranges and pages when needed.
//
// Page layout in client memory (little-endian 32-bit words):
//   word 0: bits 28-31 0xF while the whole page is free, else 0; bits 0-27 the offset of the
//           first free range (0 = none)
//   word 1: the block that last placed data in the page, 0xFFFFFFFF when never owned
//   from 8: vertex data and free ranges. A free range starts with a 12-byte header {next
//           range's offset (0 = last), previous range's offset (0 = first), size with the
//           header}; ranges stay in address order, merged, and never under 12 bytes.
//
// The allocator takes no lock: the streamed batch mesh calls it under its state mutex.
#include "quarra/core/IRefCounted.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace quarra {

class CVertexStreams;
class IBuffer;
class IVideoDriver;

// One piece of one segment's vertex data. Offset and Size are the bytes taken from a page;
// the vertices start Lead bytes in and Slack bytes after the last whole vertex belong to the
// piece as well.
struct SVertexChunk {
    uint32_t Offset = 0;
    uint32_t Size = 0;
    uint16_t Lead = 0;
    uint16_t Slack = 0;
    // The next piece of the same segment, null in the last.
    SVertexChunk* Next = nullptr;
};

// A batch's window of pages [FirstPage, EndPage); Stride 0 marks a free slot.
struct SVertexBlock {
    uint32_t Stride = 0;
    uint32_t FirstPage = 0;
    uint32_t EndPage = 0;
};

class CVertexDataAllocator {
public:
    static constexpr uint32_t kInvalidBlock = 0xFFFFFFFF;
    static constexpr uint32_t kPageHeaderSize = 8;
    static constexpr uint32_t kFreeRangeHeaderSize = 12;
    static constexpr uint32_t kWholePageFree = 0xF0000000;
    static constexpr uint32_t kFirstFreeMask = 0x0FFFFFFF;
    static constexpr uint32_t kNoOwner = 0xFFFFFFFF;
    static constexpr uint32_t kMaxVertices = 65535;

    // Draws the window lengths of new blocks; any uniform generator of non-negative values.
    using RandomSource = std::function<int32_t()>;

    // Keeps the given buffer, or asks the driver for a dynamic vertex buffer of pageSize x
    // pageCount bytes with owned client memory of that size. Unless the buffer has GPU storage
    // with nothing pending or is a client buffer, it is bound with flags 6 (GPU storage made,
    // client copy kept). Every page is formatted fresh. A page size outside [20, 2^28), a size
    // beyond 32 bits, or a buffer whose client memory is missing or too small leave an
    // allocator without pages (logged) that refuses every block.
    CVertexDataAllocator(uint32_t pageSize, uint32_t pageCount, IVideoDriver* driver, IBuffer* buffer = nullptr);
    ~CVertexDataAllocator();
    CVertexDataAllocator(const CVertexDataAllocator&) = delete;
    CVertexDataAllocator& operator=(const CVertexDataAllocator&) = delete;

    // Every page fresh, every page counter 0, no page in use. Blocks handed out stay as they
    // are; chunks handed out must not be freed afterwards.
    void reset();

    // A block for vertices of the stride: a random window length between half and all of the
    // pages 65535 vertices span (at most the page count, at least one page), placed where the
    // window's pages are least covered by other blocks (or, with byPagesInUse, hold the fewest
    // pages in use); the first window scoring 0 is taken, ties keep the earlier window.
    // kInvalidBlock (logged) for a stride of 0, above 65535, or one whose 65535 vertices span
    // less than a page.
    uint32_t allocateBlock(uint32_t stride, bool byPagesInUse);
    // Gives the block's slot back for reuse (reused slots come from the front of the queue of
    // freed slots, in the order they were freed). Chunks still placed stay where they are.
    void freeBlock(uint32_t block);
    // Places byteCount bytes of whole vertices from source in the block; the first chunk of the
    // placed data, or null when it does not fit (nothing is then left changed). A byte count of
    // 0 or not a multiple of the stride is refused (logged).
    SVertexChunk* subData(uint32_t block, uint32_t byteCount, const void* source);
    // Gives a segment's chunks back to their pages; pages that become entirely free leave the
    // in-use set. The chunk records go back to the pool.
    void freeChunks(SVertexChunk* first);
    // Moves an empty batch to a new block of the same stride chosen by pages in use, and moves
    // every stream offset by the page difference. Returns the new block (kInvalidBlock when
    // none could be made; the streams then keep their offsets).
    uint32_t relocateBlock(uint32_t block, CVertexStreams& streams);

    // The byte offset of vertex 0 of the block: first page x page size + 8.
    uint32_t getBlockBase(uint32_t block) const;
    // The index of the chunk's first vertex relative to the block's base.
    uint32_t getChunkFirstVertex(uint32_t block, const SVertexChunk& chunk) const;

    void setRandomSource(RandomSource source);

    uint32_t getPageSize() const { return PageSize; }
    uint32_t getPageCount() const { return PageCount; }
    IBuffer* getBuffer() const { return Buffer.get(); }
    // The buffer's client memory the pages live in.
    uint8_t* getPages() const { return Pages; }
    // Null for an index that is not a live block.
    const SVertexBlock* getBlock(uint32_t block) const;
    uint32_t getBlockSlotCount() const { return uint32_t(Blocks.size()); }
    // How many blocks' windows cover the page.
    uint8_t getPageUse(uint32_t page) const { return page < PageCount ? PageUse[page] : 0; }
    bool isPageInUse(uint32_t page) const { return page < PageCount && testInUse(page); }
    // Chunk records handed out and not given back.
    size_t getChunksInUse() const { return ChunksInUse; }

private:
    void formatPages();
    bool testInUse(uint32_t p) const { return (PageInUse[p >> 5] >> (p & 31)) & 1; }
    uint8_t* page(uint32_t index) const { return Pages + size_t(index) * PageSize; }
    // Removes t bytes from the start of the free range at offset f of the page.
    void carve(uint8_t* pageBytes, uint32_t f, uint32_t t, uint32_t next, uint32_t prev, uint32_t size);
    // Returns [offset, offset + size) of the page to its free list; the offset of the free range
    // that now holds it.
    uint32_t release(uint32_t pageIndex, uint32_t offset, uint32_t size, uint32_t searchFrom);

    struct SOwnerUndo {
        uint32_t Page;
        uint32_t Owner;
    };
    struct SChunkPool;

    uint8_t* Pages = nullptr;
    uint32_t PageSize = 0;
    uint32_t PageCount = 0;
    std::vector<SVertexBlock> Blocks;
    std::deque<uint32_t> FreeBlockSlots;
    std::vector<uint8_t> PageUse;
    // One bit per page, 32 to a word.
    std::vector<uint32_t> PageInUse;
    std::unique_ptr<SChunkPool> ChunkPool;
    size_t ChunksInUse = 0;
    RefPtr<IBuffer> Buffer;
    RandomSource Random;
    // Owner words changed by the subData call in progress, restored when it fails.
    std::vector<SOwnerUndo> OwnerUndo;
};

} // namespace quarra
