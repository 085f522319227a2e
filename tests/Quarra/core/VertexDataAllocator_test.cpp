// The vertex data allocator: pages formatted inside a buffer's client memory, blocks chosen by
// a sliding window, vertices placed on each block's stride grid and given back again.
#include "quarra/core/CVertexDataAllocator.h"

#include "quarra/video/CNullDriver.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/IBuffer.h"

#include "../video/CountingBuffer.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <tuple>
#include <vector>

using namespace quarra;
using A = CVertexDataAllocator;

namespace {

// Reads through memcpy because pages needn't be a multiple of 4 bytes long (777 is used below), so
// a word may lie at an unaligned address.
uint32_t word(const A& a, uint32_t page, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, a.getPages() + size_t(page) * a.getPageSize() + offset, 4);
    return v;
}

// A free range as its own first 12 bytes describe it: next at +0, prev at +4, size at +8. Offsets
// count from the start of the page, and 0 means no neighbour, which is unambiguous because the
// page header occupies offset 0.
struct FreeRange {
    uint32_t offset, next, prev, size;
    bool operator==(const FreeRange&) const = default;
};

// What a failed placement must leave unchanged: both header words, the free list, the in-use bit
// and the number of block windows that cover the page. It is compared field by field, so a changed
// owner shows even when the free bytes are the same.
struct PageState {
    uint32_t word0, owner;
    std::vector<FreeRange> ranges;
    bool inUse;
    uint8_t use;
    bool operator==(const PageState&) const = default;
};

// The free list of a page as the page stores it (at most a page's worth of entries).
std::vector<FreeRange> freeRanges(const A& a, uint32_t page) {
    std::vector<FreeRange> out;
    // The first header word holds the offset of the first free range, with flag bits above it that
    // must be masked off: 0xF0000008 gives 8.
    uint32_t f = word(a, page, 0) & A::kFirstFreeMask;
    // The size limit ends the walk if a damaged list links back to itself.
    while (f && out.size() < a.getPageSize()) {
        out.push_back({f, word(a, page, f), word(a, page, f + 4), word(a, page, f + 8)});
        f = out.back().next;
    }
    return out;
}

std::vector<PageState> snapshot(const A& a) {
    std::vector<PageState> s;
    for (uint32_t p = 0; p < a.getPageCount(); ++p)
        s.push_back({word(a, p, 0), word(a, p, 4), freeRanges(a, p), a.isPageInUse(p), a.getPageUse(p)});
    return s;
}

// A fresh page has its four top bits set and a single range from byte 8 to the end, 56 bytes in a
// 64-byte page. The owner word is left out of the test because a page that was used and emptied
// keeps its last owner.
bool isFresh(const A& a, uint32_t p) {
    const auto r = freeRanges(a, p);
    return word(a, p, 0) == 0xF0000008u && r.size() == 1 && r[0] == FreeRange{8, 0, 0, a.getPageSize() - 8} &&
           !a.isPageInUse(p);
}

std::vector<SVertexChunk*> chunksOf(SVertexChunk* first) {
    std::vector<SVertexChunk*> v;
    for (; first; first = first->Next) v.push_back(first);
    return v;
}

// Every page is its 8-byte header, the listed chunks and its free ranges, each byte in exactly
// one of them; free ranges are linked both ways in address order, merged and never under 12
// bytes; a page is marked entirely free exactly when one range covers it, and is in use
// otherwise.
testing::AssertionResult pagesAreTiled(const A& a, const std::vector<SVertexChunk*>& chunks) {
    const uint32_t ps = a.getPageSize();
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> taken;
    for (const SVertexChunk* c : chunks) taken[c->Offset / ps].push_back({c->Offset % ps, c->Size});
    for (uint32_t p = 0; p < a.getPageCount(); ++p) {
        std::vector<std::pair<uint32_t, uint32_t>> parts = taken[p];
        const auto ranges = freeRanges(a, p);
        uint32_t prev = 0;
        for (size_t i = 0; i < ranges.size(); ++i) {
            const FreeRange& r = ranges[i];
            if (r.prev != prev) return testing::AssertionFailure() << "page " << p << ": back link at " << r.offset;
            if (r.size < 12) return testing::AssertionFailure() << "page " << p << ": range under 12 bytes";
            // The comparison also rejects ranges that merely touch: {56, size 48} followed by a
            // range at 104 should have become one.
            if (i && ranges[i - 1].offset + ranges[i - 1].size >= r.offset)
                return testing::AssertionFailure() << "page " << p << ": ranges unordered or unmerged at " << r.offset;
            parts.push_back({r.offset, r.size});
            prev = r.offset;
        }
        std::sort(parts.begin(), parts.end());
        // Walks the sorted parts from the end of the header, each having to start where the one
        // before ended. With 64-byte pages a chunk of 36 at 8 and a free range of 20 at 44 end at
        // 64. A chunk that ran over its page would push the sum past the page size.
        uint32_t at = 8;
        for (auto [offset, size] : parts) {
            if (offset != at) return testing::AssertionFailure() << "page " << p << ": gap or overlap at " << offset;
            at += size;
        }
        if (at != ps) return testing::AssertionFailure() << "page " << p << ": parts end at " << at;
        const bool whole = ranges.size() == 1 && ranges[0].size == ps - 8;
        if (((word(a, p, 0) & 0xF0000000u) == 0xF0000000u) != whole)
            return testing::AssertionFailure() << "page " << p << ": whole-page bits disagree";
        if (a.isPageInUse(p) == whole) return testing::AssertionFailure() << "page " << p << ": in-use bit disagrees";
    }
    return testing::AssertionSuccess();
}

std::vector<uint8_t> pattern(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> v(bytes);
    std::mt19937 g(seed);
    for (uint8_t& b : v) b = uint8_t(g());
    return v;
}

// Vertices on the block's grid, within 65535 vertices of its base, reading back as the source
// in order.
testing::AssertionResult placedAsWritten(const A& a, uint32_t block, SVertexChunk* first,
                                         const std::vector<uint8_t>& data) {
    const SVertexBlock* b = a.getBlock(block);
    const uint32_t base = a.getBlockBase(block);
    size_t at = 0;
    for (SVertexChunk* c = first; c; c = c->Next) {
        // A chunk's Size covers three parts: Lead bytes that bring the first vertex onto the grid,
        // the vertices, and Slack bytes too few to form a free range. Only the middle part holds
        // source data.
        const uint32_t start = c->Offset + c->Lead;
        const uint32_t bytes = c->Size - c->Lead - c->Slack;
        if ((start - base) % b->Stride || bytes % b->Stride || bytes == 0)
            return testing::AssertionFailure() << "chunk at " << c->Offset << " leaves the grid";
        if (a.getChunkFirstVertex(block, *c) != (start - base) / b->Stride)
            return testing::AssertionFailure() << "first vertex of chunk at " << c->Offset;
        // Indices are relative to the block's base, so the end of the chunk, not just its first
        // vertex, has to stay within 65535.
        if ((start + bytes - base) / b->Stride > 65535)
            return testing::AssertionFailure() << "chunk at " << c->Offset << " beyond 16-bit reach";
        if (c->Offset < b->FirstPage * a.getPageSize() || c->Offset + c->Size > b->EndPage * a.getPageSize())
            return testing::AssertionFailure() << "chunk at " << c->Offset << " outside the block";
        // The length is compared first so that memcmp can't read past the end of the source.
        if (at + bytes > data.size() || std::memcmp(a.getPages() + start, data.data() + at, bytes) != 0)
            return testing::AssertionFailure() << "chunk at " << c->Offset << " does not read back";
        at += bytes;
    }
    // Catches a chain that is too short, which the checks on single chunks would let through.
    if (at != data.size()) return testing::AssertionFailure() << "placed " << at << " of " << data.size();
    return testing::AssertionSuccess();
}

// A scripted random source: hands out the values in order, then repeats the last.
struct Script {
    // Must not be empty, as size() - 1 would wrap. Tests pass the script through std::ref, so the
    // allocator draws from this object and its position and not from a copy.
    std::vector<int32_t> values;
    size_t at = 0;
    int32_t operator()() { return values[std::min(at++, values.size() - 1)]; }
};

// A page size that makes 65535 vertices of the stride span exactly n pages.
uint32_t pageSizeForSpan(uint32_t stride, uint32_t n) { return stride * 65535 / n; }

// Records binds and leaves the state bits as the test set them.
struct BindRecordingBuffer : bufftest::CCountingBuffer {
    using CCountingBuffer::CCountingBuffer;
    void bind(uint32_t flags, uint32_t timeout) override {
        bindFlags.push_back(flags);
        bindTimeouts.push_back(timeout);
    }
    std::vector<uint32_t> bindFlags, bindTimeouts;
};

RefPtr<BindRecordingBuffer> makeBuffer(uint32_t bytes, uint8_t usage = EBU_DYNAMIC) {
    return RefPtr<BindRecordingBuffer>(
        new BindRecordingBuffer(EBT_VERTEX, usage, bytes, new uint8_t[bytes](), true));
}

} // namespace

TEST(VertexDataAllocator, ConstructionFormatsFreshPagesAndBindsUnlessStorageIsCurrent) {
    // A bind is expected when the buffer isn't EBU_CLIENT and either has no GPU storage or has a
    // reload or newer client data pending. Storage with neither bit set, even with EBF_GPU_NEWER,
    // needs none.
    struct Case {
        uint8_t usage, flags;
        bool binds;
    } cases[] = {
        {EBU_DYNAMIC, EBF_OWNS_DATA | EBF_RELOAD_GPU | EBF_CLIENT_NEWER, true},
        {EBU_STATIC, EBF_OWNS_DATA, true},
        {EBU_DYNAMIC, EBF_OWNS_DATA | EBF_GPU_STORAGE, false},
        {EBU_DYNAMIC, EBF_OWNS_DATA | EBF_GPU_STORAGE | EBF_GPU_NEWER | EBF_DRIVER, false},
        {EBU_DYNAMIC, EBF_OWNS_DATA | EBF_GPU_STORAGE | EBF_CLIENT_NEWER, true},
        {EBU_DYNAMIC, EBF_OWNS_DATA | EBF_GPU_STORAGE | EBF_RELOAD_GPU, true},
        {EBU_CLIENT, EBF_OWNS_DATA | EBF_RELOAD_GPU, false},
    };
    for (const Case& c : cases) {
        RefPtr<BindRecordingBuffer> buffer = makeBuffer(64 * 6, c.usage);
        // Filling the memory with a non-zero byte first makes the zeroing visible. In each 64-byte
        // page the header takes 8 bytes and the range's own header 12, so the 44 bytes from offset
        // 20 on must read 0.
        std::memset(buffer->Data, 0xAB, 64 * 6);
        buffer->Flags = c.flags;
        A a(64, 6, nullptr, buffer.get());
        SCOPED_TRACE(int(c.flags));
        EXPECT_EQ(a.getBuffer(), buffer.get());
        EXPECT_EQ(a.getPages(), buffer->Data);
        if (c.binds) {
            EXPECT_EQ(buffer->bindFlags, std::vector<uint32_t>{6});
            EXPECT_EQ(buffer->bindTimeouts, std::vector<uint32_t>{0});
        } else {
            EXPECT_TRUE(buffer->bindFlags.empty());
        }
        for (uint32_t p = 0; p < 6; ++p) {
            EXPECT_EQ(word(a, p, 0), 0xF0000008u);
            // All ones in the owner word means that no block has used the page yet.
            EXPECT_EQ(word(a, p, 4), 0xFFFFFFFFu);
            EXPECT_EQ(freeRanges(a, p), (std::vector<FreeRange>{{8, 0, 0, 56}}));
            EXPECT_EQ(std::count(a.getPages() + p * 64 + 20, a.getPages() + p * 64 + 64, 0), 44) << "zeroed first";
            EXPECT_EQ(a.getPageUse(p), 0);
            EXPECT_FALSE(a.isPageInUse(p));
        }
    }
}

TEST(VertexDataAllocator, DriverMadeBufferIsADynamicVertexBufferWithClientMemory) {
    RefPtr<IVideoDriver> driver(new CNullDriver(nullptr));
    // With no buffer passed, the allocator has to get one of 40 * 1024 bytes from the driver.
    A a(1024, 40, driver.get());
    IBuffer* b = a.getBuffer();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Type, EBT_VERTEX);
    EXPECT_EQ(b->Usage, EBU_DYNAMIC);
    EXPECT_EQ(b->Size, 40u * 1024);
    EXPECT_TRUE(b->Flags & EBF_OWNS_DATA);
    EXPECT_EQ(a.getPages(), b->Data);
    EXPECT_TRUE(isFresh(a, 39));
}

TEST(VertexDataAllocator, UnusableLayoutsLeaveAnAllocatorWithoutPages) {
    kztest::ScopedLogger log;
    // Two pages of 64 bytes need 128, more than the 100 given here. The cases after it have no
    // client memory, pages of 16 bytes that can't hold the 8-byte page header plus a 12-byte range
    // header, and neither driver nor buffer.
    RefPtr<BindRecordingBuffer> small = makeBuffer(100);
    A tooSmall(64, 2, nullptr, small.get());
    EXPECT_EQ(tooSmall.getPageCount(), 0u);
    RefPtr<BindRecordingBuffer> empty(new BindRecordingBuffer(EBT_VERTEX, EBU_DYNAMIC, 0, nullptr, false));
    A noMemory(64, 2, nullptr, empty.get());
    EXPECT_EQ(noMemory.getPageCount(), 0u);
    A tinyPages(16, 2, nullptr, makeBuffer(32).get());
    EXPECT_EQ(tinyPages.getPageCount(), 0u);
    A noDriver(64, 2, nullptr);
    EXPECT_EQ(noDriver.getPageCount(), 0u);
    EXPECT_TRUE(log->contains("vertex data allocator", ELL_ERROR));
    // Such an allocator refuses blocks, and so every placement.
    const uint32_t block = tooSmall.allocateBlock(12, false);
    EXPECT_EQ(block, A::kInvalidBlock);
    const uint8_t v[12] = {};
    EXPECT_EQ(tooSmall.subData(block, 12, v), nullptr);
}

TEST(VertexDataAllocator, ResetRestoresFreshPagesAndKeepsBlocks) {
    // The temporary handle goes at the end of this statement, so the test relies on the allocator
    // keeping its own reference to the buffer. Most tests below build theirs the same way.
    A a(1024, 8, nullptr, makeBuffer(8 * 1024).get());
    const uint32_t block = a.allocateBlock(32, false);
    const auto data = pattern(32 * 100, 1);
    ASSERT_NE(a.subData(block, uint32_t(data.size()), data.data()), nullptr);
    ASSERT_TRUE(a.isPageInUse(0));
    // A copy, so that the comparison after the reset doesn't read the block it is checking.
    const SVertexBlock before = *a.getBlock(block);
    a.reset();
    for (uint32_t p = 0; p < 8; ++p) {
        EXPECT_TRUE(isFresh(a, p)) << p;
        // The coverage counts are cleared although the block keeps its window.
        EXPECT_EQ(a.getPageUse(p), 0);
    }
    ASSERT_NE(a.getBlock(block), nullptr);
    EXPECT_EQ(a.getBlock(block)->FirstPage, before.FirstPage);
    EXPECT_EQ(a.getBlock(block)->EndPage, before.EndPage);
    EXPECT_EQ(a.getBlock(block)->Stride, 32u);
}

// Strides against page sizes: each page starts at a different place of the stride grid, so
// the leads differ from page to page; a first segment moves where the second starts, and the
// second spans pages.
TEST(VertexDataAllocator, PlacementKeepsVerticesOnTheBlockGridAcrossRangesAndPages) {
    for (uint32_t stride : {12u, 20u, 32u, 36u}) {
        for (uint32_t pageSize : {1024u, 1000u, 1022u, 777u}) {
            SCOPED_TRACE(testing::Message() << "stride " << stride << " page size " << pageSize);
            A a(pageSize, 40, nullptr, makeBuffer(pageSize * 40).get());
            const uint32_t block = a.allocateBlock(stride, false);
            ASSERT_EQ(a.getBlock(block)->FirstPage, 0u);
            // Between 2 and 7 vertices, depending on the stride, so the second segment starts at
            // various places within page 0.
            const auto first = pattern(stride * (1 + stride % 7), stride);
            // 100 vertices of the smallest stride are 1200 bytes, more than the largest page here,
            // so this segment has to be split in each combination.
            const auto second = pattern(stride * 100, stride + pageSize);
            SVertexChunk* a1 = a.subData(block, uint32_t(first.size()), first.data());
            SVertexChunk* a2 = a.subData(block, uint32_t(second.size()), second.data());
            ASSERT_TRUE(a1 && a2);
            EXPECT_TRUE(placedAsWritten(a, block, a1, first));
            EXPECT_TRUE(placedAsWritten(a, block, a2, second));
            const auto pieces = chunksOf(a2);
            EXPECT_GT(pieces.size(), 1u) << "split over pages";
            std::vector<SVertexChunk*> all = chunksOf(a1);
            all.insert(all.end(), pieces.begin(), pieces.end());
            EXPECT_TRUE(pagesAreTiled(a, all));
            // The chunks of one segment continue its vertex sequence: vertex indices restart
            // per chunk, the source does not.
            uint32_t sourceVertex = 0;
            for (SVertexChunk* c : pieces) {
                // A draw would use this index together with the block's base, so base + k * stride
                // must be the address of the chunk's first vertex, past any lead.
                const uint32_t k = a.getChunkFirstVertex(block, *c);
                EXPECT_EQ(std::memcmp(a.getPages() + a.getBlockBase(block) + k * stride,
                                      second.data() + sourceVertex * stride, stride),
                          0);
                sourceVertex += (c->Size - c->Lead - c->Slack) / stride;
            }
            a.freeChunks(a1);
            a.freeChunks(a2);
            // With no chunks listed, this passes only if each page is one whole free range again.
            EXPECT_TRUE(pagesAreTiled(a, {}));
            EXPECT_EQ(a.getChunksInUse(), 0u);
        }
    }
}

TEST(VertexDataAllocator, SmallLeftoversBecomeSlackAndLeadsFollowTheGrid) {
    // 64-byte pages: one free range of 56 bytes each.
    A a(64, 40, nullptr, makeBuffer(64 * 40).get());
    const uint32_t block = a.allocateBlock(12, false);
    // With the window at page 0 the grid starts at byte 8, just after that page's header; the
    // offsets below are worked out from there.
    ASSERT_EQ(a.getBlock(block)->FirstPage, 0u);
    const auto three = pattern(36, 1);
    SVertexChunk* c = a.subData(block, 36, three.data());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::tie(c->Offset, c->Size, c->Lead, c->Slack), std::make_tuple(8u, 36u, uint16_t(0), uint16_t(0)));
    EXPECT_EQ(freeRanges(a, 0), (std::vector<FreeRange>{{44, 0, 0, 20}}));
    // 20 bytes left: one vertex would leave 8, under a header, so the chunk takes all 20.
    const auto one = pattern(12, 2);
    SVertexChunk* d = a.subData(block, 12, one.data());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::tie(d->Offset, d->Size, d->Lead, d->Slack), std::make_tuple(44u, 20u, uint16_t(0), uint16_t(8)));
    EXPECT_EQ(word(a, 0, 0), 0u) << "no free range left, not entirely free";
    // The next vertex goes to page 1: 64 bytes past page 0's data start is 56 + 8, so 8 bytes
    // of lead put it on the grid (vertex 6 at base + 8 + 72).
    SVertexChunk* e = a.subData(block, 12, one.data());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::tie(e->Offset, e->Lead), std::make_tuple(72u, uint16_t(8)));
    EXPECT_EQ(a.getChunkFirstVertex(block, *e), 6u);
    // The 8 + 12 bytes leave 36 of the page's 56, enough for a range header, so the rest stays
    // free and there is no slack.
    EXPECT_EQ(e->Size, 20u) << "lead plus one vertex";
    EXPECT_TRUE(pagesAreTiled(a, {c, d, e}));
    a.freeChunks(c);
    a.freeChunks(d);
    a.freeChunks(e);
}

TEST(VertexDataAllocator, FreeingMergesRangesAndReturnsWholePages) {
    // Four chunks of 48 bytes fill 8 to 200 of page 0, which leaves a tail of 56. They are freed
    // out of order so that each way of joining a neighbour comes up.
    A a(256, 20, nullptr, makeBuffer(256 * 20).get());
    const uint32_t block = a.allocateBlock(16, false);
    const auto v = pattern(48, 3);
    SVertexChunk* s[4];
    for (SVertexChunk*& c : s) {
        c = a.subData(block, 48, v.data());
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->Offset / 256, 0u);
    }
    // In-page order: 8, 56, 104, 152; free tail at 200.
    a.freeChunks(s[1]);
    EXPECT_EQ(freeRanges(a, 0), (std::vector<FreeRange>{{56, 200, 0, 48}, {200, 0, 56, 56}}));
    // The chunk at 152 touches the tail and takes it in: 48 + 56 = 104. The range at 56 is still
    // apart from it, as 104 to 152 is in use.
    a.freeChunks(s[3]);
    EXPECT_EQ(freeRanges(a, 0), (std::vector<FreeRange>{{56, 152, 0, 48}, {152, 0, 56, 104}}));
    // This chunk closes the gap between two free ranges, so three become one: 48 + 48 + 104 = 200.
    a.freeChunks(s[2]);
    EXPECT_EQ(freeRanges(a, 0), (std::vector<FreeRange>{{56, 0, 0, 200}}));
    EXPECT_TRUE(a.isPageInUse(0));
    // The top bits stay clear while the first chunk remains, even though all other bytes are free
    // in one range.
    EXPECT_EQ(word(a, 0, 0), 56u);
    a.freeChunks(s[0]);
    EXPECT_TRUE(isFresh(a, 0));
    EXPECT_EQ(word(a, 0, 4), block) << "the last owner stays, ownership is open again";
    EXPECT_EQ(a.getChunksInUse(), 0u);
}

TEST(VertexDataAllocator, FailedPlacementLeavesEverythingAsItWas) {
    A a(128, 12, nullptr, makeBuffer(128 * 12).get());
    Script script{{0}};
    a.setRandomSource(std::ref(script));
    // stride 8 spans 4095 pages: both windows are the whole buffer.
    const uint32_t mine = a.allocateBlock(8, false);
    const uint32_t other = a.allocateBlock(8, false);
    ASSERT_EQ(a.getBlock(mine)->EndPage, 12u);
    const auto small = pattern(8 * 10, 5);
    std::vector<SVertexChunk*> kept;
    // Page 0 partly this block's, page 1 the other's, page 2 this block's and then freed
    // again (entirely free, owner kept), the rest fresh.
    kept.push_back(a.subData(mine, 80, small.data()));
    // The other block can't use the 40 bytes left in page 0, since that page belongs to the first
    // block, and so starts page 1. Its 14 vertices take 112 of 120 bytes and the last 8 become
    // slack, which leaves page 1 full.
    SVertexChunk* ownedByOther = a.subData(other, 8 * 14, pattern(8 * 14, 6).data());
    kept.push_back(ownedByOther);
    ASSERT_TRUE(kept[0] && kept[1]);
    ASSERT_EQ(ownedByOther->Offset / 128, 1u);
    // Five of the 15 vertices fit the 40 bytes left in page 0. The other ten skip page 1, owned by
    // the other block, and go to page 2.
    SVertexChunk* page2 = a.subData(mine, 8 * 15, pattern(8 * 15, 7).data());
    ASSERT_NE(page2, nullptr);
    ASSERT_EQ(chunksOf(page2).back()->Offset / 128, 2u);
    a.freeChunks(page2);
    const auto before = snapshot(a);
    const size_t chunks = a.getChunksInUse();
    // Open to this block are 40 bytes in page 0 and ten pages of 120, room for 5 + 150 = 155
    // vertices. The request for 200 therefore runs out only after the free pages have been counted
    // in, and nothing of it may remain, neither chunks nor ownership.
    const auto huge = pattern(8 * 200, 8);
    EXPECT_EQ(a.subData(mine, uint32_t(huge.size()), huge.data()), nullptr);
    EXPECT_EQ(snapshot(a), before);
    EXPECT_EQ(a.getChunksInUse(), chunks);
    EXPECT_TRUE(pagesAreTiled(a, {kept[0], kept[1]}));
    for (SVertexChunk* c : kept) a.freeChunks(c);
}

TEST(VertexDataAllocator, RefusedRequestsAreLogged) {
    kztest::ScopedLogger log;
    A a(1024, 16, nullptr, makeBuffer(1024 * 16).get());
    EXPECT_EQ(a.allocateBlock(0, false), A::kInvalidBlock);
    // 65535 vertices of 12 bytes are 786420 bytes, less than one page of 1048576, so the window
    // would have no pages.
    A bigPages(1 << 20, 1, nullptr, makeBuffer(1 << 20).get());
    EXPECT_EQ(bigPages.allocateBlock(12, false), A::kInvalidBlock) << "65535 vertices span no whole page";
    EXPECT_EQ(a.allocateBlock(0x10000, false), A::kInvalidBlock);
    // One line for each of the three refused blocks. The valid block that follows adds none, so
    // the four refused placements bring the count to 7.
    EXPECT_EQ(log->lines().size(), 3u);
    const uint32_t block = a.allocateBlock(12, false);
    const uint8_t bytes[24] = {};
    // 18 bytes are one and a half vertices; only whole multiples of the stride are accepted.
    EXPECT_EQ(a.subData(block, 18, bytes), nullptr) << "half a vertex";
    EXPECT_EQ(a.subData(block, 0, bytes), nullptr);
    EXPECT_EQ(a.subData(block + 1, 12, bytes), nullptr);
    EXPECT_EQ(a.subData(A::kInvalidBlock, 12, bytes), nullptr);
    EXPECT_EQ(log->lines().size(), 7u);
    a.freeBlock(block + 5);
    EXPECT_EQ(a.getChunksInUse(), 0u);
}

// A buffer of fewer pages than 65535 vertices span: the window is the whole buffer and data
// never lands beyond it (ASan watches the buffer's end).
TEST(VertexDataAllocator, WindowsStopAtTheEndOfASmallBuffer) {
    A a(1024, 16, nullptr, makeBuffer(1024 * 16).get());
    // 65535 * 32 / 1024 gives 2047 pages, and even half of that is far beyond the 16 available, so
    // the draw can't make the window shorter than the buffer.
    Script script{{2046}};
    a.setRandomSource(std::ref(script));
    const uint32_t block = a.allocateBlock(32, false);
    EXPECT_EQ(a.getBlock(block)->FirstPage, 0u);
    EXPECT_EQ(a.getBlock(block)->EndPage, 16u);
    EXPECT_EQ(a.getPageUse(15), 1);
    // 31 * 32 = 992 of the 1016 usable bytes. The 24 left over can't hold another vertex, so each
    // placement needs a page of its own and the seventeenth fails.
    const auto v = pattern(32 * 31, 9);
    std::vector<SVertexChunk*> placed;
    while (SVertexChunk* c = a.subData(block, uint32_t(v.size()), v.data())) placed.push_back(c);
    EXPECT_EQ(placed.size(), 16u) << "31 vertices per page";
    for (SVertexChunk* c : placed) {
        EXPECT_TRUE(placedAsWritten(a, block, c, v));
        a.freeChunks(c);
    }
    a.freeBlock(block);
    // Coverage belongs to the block and not to its data: it goes when the block is freed.
    EXPECT_EQ(a.getPageUse(15), 0);
}

TEST(VertexDataAllocator, WindowLengthsSpanHalfToAllOfTheVertexRange) {
    // 12 * 65535 / 8 is 98302.5, rounded down to 98302, so eight pages take 786416 of 786420 bytes
    // and the span is 8. The buffer has ten pages, so no length here is cut short.
    const uint32_t ps = pageSizeForSpan(12, 8);
    A a(ps, 10, nullptr, makeBuffer(ps * 10).get());
    Script script{{0, 4, 5, 2, -1}};
    a.setRandomSource(std::ref(script));
    std::vector<uint32_t> lengths;
    for (int i = 0; i < 5; ++i) {
        const uint32_t b = a.allocateBlock(12, false);
        lengths.push_back(a.getBlock(b)->EndPage - a.getBlock(b)->FirstPage);
        // Freeing each block before the next is made keeps coverage at zero, so the lengths depend
        // on the draws alone.
        a.freeBlock(b);
    }
    // n = 8: 4 + r mod 5; the all-ones value of a negative draw gives 4 + 0xFFFFFFFF mod 5 = 4 + 0.
    EXPECT_EQ(lengths, (std::vector<uint32_t>{4, 8, 4, 6, 4}));
}

TEST(VertexDataAllocator, WindowPlacementByCoverage) {
    const uint32_t ps = pageSizeForSpan(12, 8);
    // Four-page windows fill [0,4), [4,8), [8,12); the middle one goes again.
    A a(ps, 16, nullptr, makeBuffer(ps * 16).get());
    Script script{{0, 0, 0, 0, 2}};
    a.setRandomSource(std::ref(script));
    const uint32_t b0 = a.allocateBlock(12, false);
    const uint32_t b1 = a.allocateBlock(12, false);
    const uint32_t b2 = a.allocateBlock(12, false);
    EXPECT_EQ(a.getBlock(b0)->FirstPage, 0u);
    EXPECT_EQ(a.getBlock(b1)->FirstPage, 4u) << "the first window scoring 0, though [8,12) and [12,16) do too";
    EXPECT_EQ(a.getBlock(b2)->FirstPage, 8u);
    a.freeBlock(b1);
    // [4,8) and [12,16) both score 0 at this point, and the lower one is taken.
    const uint32_t b3 = a.allocateBlock(12, false);
    EXPECT_EQ(a.getBlock(b3)->FirstPage, 4u);
    EXPECT_EQ(b3, b1) << "the freed slot is reused";
    // Three blocks with the middle one freed: coverage 1 1 1 1 0 0 0 0 1 1 1 1. Six-page
    // windows score 4, 3, 2, 2, 2, 3, 4; the earliest of the ties wins.
    A b(ps, 12, nullptr, makeBuffer(ps * 12).get());
    // The first three draws give four-page windows that cover the buffer once; the fourth gives 4
    // + 2 = 6 pages.
    Script s2{{0, 0, 0, 2}};
    b.setRandomSource(std::ref(s2));
    b.allocateBlock(12, false);
    const uint32_t middle = b.allocateBlock(12, false);
    b.allocateBlock(12, false);
    b.freeBlock(middle);
    const uint32_t six = b.allocateBlock(12, false);
    EXPECT_EQ(b.getBlock(six)->EndPage - b.getBlock(six)->FirstPage, 6u);
    EXPECT_EQ(b.getBlock(six)->FirstPage, 2u) << "windows at 2, 3 and 4 all score 2";
}

TEST(VertexDataAllocator, WindowPlacementByPagesInUse) {
    const uint32_t ps = pageSizeForSpan(12, 8);
    A a(ps, 12, nullptr, makeBuffer(ps * 12).get());
    Script script{{4, 0, 0}};
    a.setRandomSource(std::ref(script));
    const uint32_t wide = a.allocateBlock(12, false);
    ASSERT_EQ(a.getBlock(wide)->EndPage, 8u);
    // Fill pages 0 and 1.
    const auto v = pattern((ps - 8) / 12 * 12 * 2, 4);
    SVertexChunk* c = a.subData(wide, uint32_t(v.size()), v.data());
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(a.isPageInUse(0) && a.isPageInUse(1) && !a.isPageInUse(2));
    const uint32_t byUse = a.allocateBlock(12, false);
    EXPECT_EQ(a.getBlock(byUse)->FirstPage, 8u) << "coverage: pages 8 to 11 are not covered";
    // Takes the coverage of pages 8 to 11 away again, so the next request differs from the last
    // one only in its flag.
    a.freeBlock(byUse);
    // With true, windows are scored by pages that hold data. Those starting at 0 and 1 score 2 and
    // 1, and the one at 2 is the first to score 0, although the wide block already covers it.
    const uint32_t byData = a.allocateBlock(12, true);
    EXPECT_EQ(a.getBlock(byData)->FirstPage, 2u) << "pages in use: 2 to 5 hold nothing";
    a.freeChunks(c);
}

TEST(VertexDataAllocator, FreedSlotsAreReusedFromTheFrontInTheOrderReturned) {
    A a(1024, 64, nullptr, makeBuffer(1024 * 64).get());
    for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(a.allocateBlock(32, false), i);
    a.freeBlock(2);
    a.freeBlock(0);
    a.freeBlock(3);
    // A freed slot reads as null until it is handed out again. After that the same number stands
    // for the new block, so a number kept from before would reach the wrong one.
    EXPECT_EQ(a.getBlock(2), nullptr);
    EXPECT_EQ(a.allocateBlock(32, false), 2u);
    EXPECT_EQ(a.allocateBlock(20, false), 0u);
    EXPECT_EQ(a.allocateBlock(12, false), 3u);
    // The three returned slots are used up, so the list of slots grows by one.
    EXPECT_EQ(a.allocateBlock(12, false), 4u);
    EXPECT_EQ(a.getBlockSlotCount(), 5u);
    EXPECT_EQ(a.getBlock(0)->Stride, 20u);
}

TEST(VertexDataAllocator, RelocationMovesStreamOffsetsByThePageDifference) {
    const uint32_t ps = pageSizeForSpan(12, 8);
    A a(ps, 12, nullptr, makeBuffer(ps * 12).get());
    Script script{{4, 0, 0}};
    a.setRandomSource(std::ref(script));
    // This block covers pages 0 to 7 and its data fills 0 and 1. That sends the batch block to
    // page 8 by coverage, while a choice by pages in use, as the relocation makes, finds page 2.
    const uint32_t wide = a.allocateBlock(12, false);
    const auto v = pattern((ps - 8) / 12 * 12 * 2, 4);
    SVertexChunk* c = a.subData(wide, uint32_t(v.size()), v.data());
    ASSERT_NE(c, nullptr);
    const uint32_t batch = a.allocateBlock(12, false);
    ASSERT_EQ(a.getBlock(batch)->FirstPage, 8u);

    RefPtr<CVertexStreams> streams = CVertexStreams::allocate((1u << EVA_POSITION) | (1u << EVA_COLOR0));
    ASSERT_TRUE(streams);
    streams->setInterleavedStreams(a.getBuffer(), streams->AttributeMask, false, false);
    // Moves both streams onto the block's base, so vertex 0 of the streams is vertex 0 of the
    // block.
    streams->addOffset(int32_t(a.getBlockBase(batch)));
    const uint32_t before[2] = {streams->getStreams()[0].Offset, streams->getStreams()[1].Offset};
    const uint32_t moved = a.relocateBlock(batch, *streams);
    ASSERT_NE(moved, A::kInvalidBlock);
    // The new block was taken while the old one was still held (a failure would have left it).
    EXPECT_NE(moved, batch);
    EXPECT_EQ(a.getBlock(batch), nullptr);
    EXPECT_EQ(a.getBlock(moved)->FirstPage, 2u);
    // From page 8 to page 2 is six pages down, 6 * 98302 = 589812 bytes. Both attributes move by
    // the same amount, which keeps their distance within a vertex.
    EXPECT_EQ(streams->getStreams()[0].Offset, before[0] - 6 * ps);
    EXPECT_EQ(streams->getStreams()[1].Offset, before[1] - 6 * ps);
    EXPECT_EQ(streams->getStreams()[0].Offset, a.getBlockBase(moved));
    EXPECT_EQ(a.getPageUse(8), 0) << "the old window's coverage went with it";
    a.freeChunks(c);
}

// Random adds and frees over several overlapping blocks of different strides, against a model
// of what was placed.
TEST(VertexDataAllocator, RandomAddsAndFreesKeepPagesConsistent) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // The widest stride, 36, spans 65535 * 36 / 1024 = 2303 pages, so no window has to be cut
        // to the buffer's length.
        const uint32_t pageCount = 2600;
        A a(1024, pageCount, nullptr, makeBuffer(1024 * pageCount).get());
        // Shares the generator that picks the operations, so the seed fixes the whole run. The
        // mask keeps the draws from being negative.
        a.setRandomSource([&rng] { return int32_t(rng() & 0x7FFFFFFF); });
        std::vector<uint32_t> blocks;
        for (uint32_t stride : {8u, 12u, 20u, 32u, 36u, 12u, 32u}) blocks.push_back(a.allocateBlock(stride, false));

        // The model's record of one placed segment: its block, the head of its chunk chain and a
        // copy of the bytes it must read back as.
        struct Live {
            uint32_t block;
            SVertexChunk* first;
            std::vector<uint8_t> data;
        };
        std::vector<Live> live;
        auto allChunks = [&] {
            std::vector<SVertexChunk*> all;
            for (const Live& l : live)
                for (SVertexChunk* c = l.first; c; c = c->Next) all.push_back(c);
            return all;
        };
        for (int op = 0; op < 3000; ++op) {
            if (live.empty() || rng() % 100 < 60) {
                const uint32_t block = blocks[rng() % blocks.size()];
                const uint32_t stride = a.getBlock(block)->Stride;
                // Most segments have up to 120 vertices. Now and then one has up to 3000, which at
                // stride 36 is 108000 bytes and spreads over more than a hundred pages.
                const uint32_t vertices = 1 + rng() % (rng() % 8 == 0 ? 3000 : 120);
                std::vector<uint8_t> data = pattern(size_t(vertices) * stride, rng());
                SVertexChunk* first = a.subData(block, uint32_t(data.size()), data.data());
                // A refusal is no failure here. The model stays as it is, and the next tiling
                // check would show anything the attempt left behind.
                if (!first) continue;
                ASSERT_TRUE(placedAsWritten(a, block, first, data)) << "op " << op;
                live.push_back({block, first, std::move(data)});
            } else {
                const size_t i = rng() % live.size();
                a.freeChunks(live[i].first);
                live.erase(live.begin() + ptrdiff_t(i));
            }
            // Going through all pages and all live data is slow, so it is done every 250
            // operations; a new segment is checked at once.
            if (op % 250 == 0) {
                ASSERT_TRUE(pagesAreTiled(a, allChunks())) << "op " << op;
                for (const Live& l : live) ASSERT_TRUE(placedAsWritten(a, l.block, l.first, l.data)) << "op " << op;
            }
        }
        ASSERT_TRUE(pagesAreTiled(a, allChunks()));
        for (const Live& l : live) ASSERT_TRUE(placedAsWritten(a, l.block, l.first, l.data));
        // Makes sure that the final checks had a good number of segments to look at.
        EXPECT_GT(live.size(), 100u);
        for (const Live& l : live) a.freeChunks(l.first);
        // Once all chunks are back, each page must have merged into one range, whatever the order
        // of the frees.
        for (uint32_t p = 0; p < pageCount; ++p) ASSERT_TRUE(isFresh(a, p)) << p;
        EXPECT_EQ(a.getChunksInUse(), 0u);
        for (uint32_t b : blocks) a.freeBlock(b);
        for (uint32_t p = 0; p < pageCount; ++p) ASSERT_EQ(a.getPageUse(p), 0);
    }
}
