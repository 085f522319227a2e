// The buffer base: client copy and ownership, state bits, dirty range, nested mapping and the
// data a copy starts with. Owned blocks that leak or are freed twice show up under ASan.
#include "CountingBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace bufftest;

// The values count up from start and wrap after 255, so sequence(32, 100) holds 100 to 131.
// Neighbouring bytes differ, and a copy that starts at the wrong offset fails a comparison.
std::vector<uint8_t> sequence(size_t n, uint8_t start = 0) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

// The short names keep the expected flag sums in the tables readable. The tests compare the whole
// sum in most places, so a bit that is set without being expected fails as well.
constexpr uint8_t kOwns = EBF_OWNS_DATA, kClient = EBF_CLIENT_NEWER, kReload = EBF_RELOAD_GPU,
                  kGpuNewer = EBF_GPU_NEWER, kStorage = EBF_GPU_STORAGE;

TEST(Buffer, StateBitsAfterConstructionAndSetData) {
    // Static storage lets the lambdas below name both arrays without capturing them. The buffers
    // only borrow these blocks, so none of them may free one.
    static uint8_t borrowed[32], other[32];
    struct Case {
        const char* name;
        // Called from the loop rather than while the table is built, so an expectation that fails
        // inside a lambda is reported under the name of its case.
        std::function<RefPtr<CCountingBuffer>()> run;
        uint8_t flags;
        uint32_t size;
        const void* data;
    };
    const Case cases[] = {
        {"new with data, usage 0",
         [] { return RefPtr<CCountingBuffer>(new CCountingBuffer(EBT_VERTEX, EBU_STATIC, 32, borrowed, false)); },
         kClient | kReload, 32, borrowed},
        {"new with data, usage 4",
         [] { return RefPtr<CCountingBuffer>(new CCountingBuffer(EBT_VERTEX, EBU_CLIENT, 32, borrowed, false)); }, 0,
         32, borrowed},
        {"new without data",
         [] { return RefPtr<CCountingBuffer>(new CCountingBuffer(EBT_INDEX, EBU_DYNAMIC, 0, nullptr, true)); },
         kOwns | kReload, 0, nullptr},
        {"same pointer, new size: only size and ownership change",
         [] {
             RefPtr<CCountingBuffer> b(new CCountingBuffer(EBT_VERTEX, EBU_STATIC, 32, borrowed, false));
             // The bind uses up the client and reload bits that construction set and leaves only
             // the storage bit. Whatever else is found at the end was therefore set by the setData
             // that follows. A first argument of 0 keeps the client copy.
             b->bind(0, 0);
             b->setData(16, borrowed, false);
             return b;
         },
         kStorage, 16, borrowed},
        {"new pointer, same size, GPU storage: client newer but no reload",
         [] {
             RefPtr<CCountingBuffer> b(new CCountingBuffer(EBT_VERTEX, EBU_STATIC, 32, borrowed, false));
             b->bind(0, 0);
             // The 32 new bytes fit the 32 bytes of storage already there, so only the client bit
             // is due. The next case passes 24 bytes instead, and the changed size adds the reload
             // bit.
             b->setData(32, other, false);
             return b;
         },
         kStorage | kClient, 32, other},
        {"new pointer, new size, GPU storage: reload",
         [] {
             RefPtr<CCountingBuffer> b(new CCountingBuffer(EBT_VERTEX, EBU_STATIC, 32, borrowed, false));
             b->bind(0, 0);
             b->setData(24, other, false);
             return b;
         },
         kStorage | kClient | kReload, 24, other},
        {"new pointer on usage 4 marks nothing",
         [] {
             RefPtr<CCountingBuffer> b(new CCountingBuffer(EBT_VERTEX, EBU_CLIENT, 32, borrowed, false));
             b->setData(32, other, false);
             return b;
         },
         0, 32, other},
        {"null data owns and drops the GPU-newer bit",
         [] {
             RefPtr<CCountingBuffer> b(new CCountingBuffer(EBT_VERTEX, EBU_STATIC, 32, borrowed, false));
             b->bind(0, 0);
             b->writeData(0, 4, other, 2);
             // Makes sure that the GPU-only write really set the bit. Without this check, its
             // absence from the expected flags would not show that setData cleared it.
             EXPECT_TRUE(b->Flags & kGpuNewer);
             // The ownership argument is false, yet the case expects kOwns: null data counts as
             // owned whatever the caller passes. The size stays 32 and nothing is marked for
             // upload, as there are no client bytes to send.
             b->setData(32, nullptr, false);
             return b;
         },
         kOwns | kStorage, 32, nullptr},
        {"owned data replaced by borrowed data is freed",
         [] {
             auto b = CCountingBuffer::owning(sequence(32));
             b->bind(0, 0);
             b->setData(32, borrowed, false);
             return b;
         },
         kStorage | kClient, 32, borrowed},
        {"size 0 resets: owned data freed and marked while it was there",
         [] {
             auto b = CCountingBuffer::owning(sequence(32));
             b->bind(0, 0);
             b->releaseGpuStorage();
             // Wipes any client or reload bit left from the earlier steps, so that the two
             // expected at the end can only come from setData with size 0.
             b->Flags = kOwns;
             b->setData(0, nullptr, false);
             return b;
         },
         kOwns | kClient | kReload, 0, nullptr},
        {"bind with flag 1 drops the client copy",
         [] {
             auto b = CCountingBuffer::owning(sequence(32));
             // With 1 as first argument the bytes live on in the GPU storage alone: Data becomes
             // null, while the size and the ownership bit stay as they were.
             b->bind(1, 0);
             return b;
         },
         kOwns | kStorage, 32, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefPtr<CCountingBuffer> b = c.run();
        // The casts make a failure print numbers, since gtest shows a uint8_t as a character.
        EXPECT_EQ(int(b->Flags), int(c.flags));
        EXPECT_EQ(b->Size, c.size);
        EXPECT_EQ(b->Data, c.data);
    }

    CCountingBuffer fresh(EBT_VERTEX, EBU_STATIC, 32, borrowed, false);
    // A new buffer counts as dirty from 0 to the largest offset, so its first upload is not
    // narrowed to a part. The empty range is the reverse, with the begin at 0xFFFFFFFF and the end
    // at 0.
    EXPECT_EQ(fresh.DirtyBegin, 0u);
    EXPECT_EQ(fresh.DirtyEnd, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.MapState, 0);
    EXPECT_STREQ(getBufferUsageName(EBU_STATIC), "Static");
    EXPECT_STREQ(getBufferUsageName(EBU_SYSTEM), "System");
    // This usage has no name, so the pointer itself is compared with null instead of a string.
    EXPECT_EQ(getBufferUsageName(EBU_CLIENT), nullptr);
}

TEST(Buffer, SetDataKeepsTheBytesUnderTheSamePointer) {
    std::vector<uint8_t> bytes = sequence(32, 100);
    CCountingBuffer b(EBT_VERTEX, EBU_STATIC, 32, bytes.data(), false);
    // setData returns the new flags. Passing the pointer the buffer already holds changes
    // ownership without freeing or copying the block, even though the size drops from 32 to 8.
    EXPECT_EQ(b.setData(8, bytes.data(), true) & kOwns, kOwns);
    EXPECT_EQ(b.Data, bytes.data());
    EXPECT_EQ(bytes, sequence(32, 100));
    // Hand the block back before the vector frees it.
    b.setData(8, bytes.data(), false);
}

TEST(Buffer, WriteDataWhereBitsAndRangeWidening) {
    struct Case {
        // Bit 1 writes the client copy and bit 2 the GPU copy, so 3 writes both. A write to one
        // side marks that side as newer; a write to both leaves them equal and marks neither.
        uint32_t where;
        bool clientChanged, gpuChanged;
        uint8_t flags;
        int updateGpuCalls;
        // The end is exclusive: 4 bytes written at offset 4 give 4 to 8. Only a client write
        // without a GPU write widens the range, because the other two leave nothing to upload.
        uint32_t dirtyBegin, dirtyEnd;
    };
    const Case cases[] = {
        {1, true, false, kStorage | kOwns | kClient, 0, 4, 8},
        {2, false, true, kStorage | kOwns | kGpuNewer, 1, 0xFFFFFFFF, 0},
        {3, true, true, kStorage | kOwns, 1, 0xFFFFFFFF, 0},
    };
    // None of these values occurs in sequence(16), so a match at offset 4 can only come from the
    // write.
    const uint8_t patch[4] = {0xA0, 0xA1, 0xA2, 0xA3};
    for (const Case& c : cases) {
        SCOPED_TRACE("where " + std::to_string(c.where));
        auto b = CCountingBuffer::owning(sequence(16));
        b->bind(0, 0);
        // Starting from the empty range matters: over the full range of a new buffer, the widening
        // to 4 and 8 could not be seen.
        ASSERT_EQ(b->DirtyBegin, 0xFFFFFFFFu);
        b->writeData(4, 4, patch, c.where);
        EXPECT_EQ(std::memcmp(b->bytes() + 4, patch, 4) == 0, c.clientChanged);
        EXPECT_EQ(std::memcmp(b->gpu.data() + 4, patch, 4) == 0, c.gpuChanged);
        EXPECT_EQ(int(b->Flags), int(c.flags));
        EXPECT_EQ(b->calls.updateGpu, c.updateGpuCalls);
        EXPECT_EQ(b->DirtyBegin, c.dirtyBegin);
        EXPECT_EQ(b->DirtyEnd, c.dirtyEnd);
    }

    // Two client writes widen the range to cover both; the next bind uploads just that.
    auto b = CCountingBuffer::owning(sequence(64));
    b->bind(0, 0);
    // The higher offset is written first, so the second write has to pull the begin down from 40
    // to 12 and leave the end at 44 instead of lowering it to 16. The untouched bytes between 16
    // and 40 are uploaded along with the rest.
    b->writeData(40, 4, patch, 1);
    b->writeData(12, 4, patch, 1);
    EXPECT_EQ(b->DirtyBegin, 12u);
    EXPECT_EQ(b->DirtyEnd, 44u);
    b->bind(0, 0);
    EXPECT_EQ(b->calls.uploadBegin, 12u);
    EXPECT_EQ(b->calls.uploadEnd, 44u);
    // Compares all 64 bytes, which also shows that the partial upload put its bytes at their own
    // offset in the storage.
    EXPECT_EQ(std::memcmp(b->gpu.data(), b->bytes(), 64), 0);

    // Usage 4 never reaches the GPU side, but the bit still tells the GPU copy is newer.
    auto client = CCountingBuffer::owning(sequence(16), EBU_CLIENT);
    client->writeData(0, 4, patch, 2);
    EXPECT_EQ(client->calls.updateGpu, 0);
    EXPECT_TRUE(client->Flags & kGpuNewer);
}

TEST(Buffer, EnsureOwnData) {
    CCountingBuffer empty(EBT_VERTEX, EBU_STATIC, 0, nullptr, false);
    // The result tells whether this call made a copy. It is false both when there are no bytes to
    // copy and when the buffer owns its block already.
    EXPECT_FALSE(empty.ensureOwnData());
    EXPECT_EQ(empty.Data, nullptr);

    std::vector<uint8_t> bytes = sequence(24, 7);
    CCountingBuffer b(EBT_VERTEX, EBU_STATIC, 24, bytes.data(), false);
    EXPECT_TRUE(b.ensureOwnData());
    EXPECT_NE(b.Data, bytes.data());
    EXPECT_TRUE(b.Flags & kOwns);
    EXPECT_EQ(std::vector<uint8_t>(b.bytes(), b.bytes() + 24), bytes);
    // Changing the source after the copy proves that the two blocks are separate: the buffer must
    // still read 7, the first value of the sequence.
    bytes[0] = 0xFF;
    EXPECT_EQ(b.bytes()[0], 7) << "the buffer holds its own bytes now";
    EXPECT_FALSE(b.ensureOwnData()) << "already owned";
}

TEST(Buffer, CopiesNeverShareAnOwnedBlock) {
    // Owned: the copy gets its own bytes; destroying both frees two blocks once each.
    auto owned = CCountingBuffer::owning(sequence(16), EBU_DYNAMIC, EBT_INDEX);
    RefPtr<IBuffer> copy = owned->createCopy();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->Data, owned->Data);
    EXPECT_TRUE(copy->Flags & kOwns);
    EXPECT_EQ(copy->Type, EBT_INDEX);
    EXPECT_EQ(copy->Usage, EBU_DYNAMIC);
    EXPECT_EQ(copy->Size, 16u);
    EXPECT_EQ(std::memcmp(copy->Data, owned->Data, 16), 0);
    // Lets go of the source before the copy is read. Had the two shared a block, the next line
    // would read freed memory.
    owned = nullptr;
    EXPECT_EQ(static_cast<uint8_t*>(copy->Data)[15], 15) << "the copy outlives its source";

    // Borrowed: the same pointer, still borrowed by both.
    std::vector<uint8_t> bytes = sequence(16);
    // The vector is declared before both buffers and so destroyed after them, which a borrowed
    // block requires.
    RefPtr<CCountingBuffer> borrowing(new CCountingBuffer(EBT_VERTEX, EBU_STATIC, 16, bytes.data(), false));
    RefPtr<IBuffer> view = borrowing->createCopy();
    EXPECT_EQ(view->Data, bytes.data());
    EXPECT_FALSE(view->Flags & kOwns);

    // No client copy: the contents come from the GPU storage through a mapping that is ended.
    auto uploaded = CCountingBuffer::owning(sequence(16, 50));
    // Drops the client copy after the upload, so that createCopy has only the storage to read
    // from.
    uploaded->bind(1, 0);
    ASSERT_EQ(uploaded->Data, nullptr);
    RefPtr<IBuffer> fromGpu = uploaded->createCopy();
    ASSERT_NE(fromGpu->Data, nullptr);
    EXPECT_TRUE(fromGpu->Flags & kOwns);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(fromGpu->Data), static_cast<uint8_t*>(fromGpu->Data) + 16),
              sequence(16, 50));
    EXPECT_EQ(uploaded->MapState, 0);
    // The mapping that createCopy opens on its source must be closed again by createCopy itself,
    // as the caller never learns of it.
    EXPECT_EQ(uploaded->calls.unmapGpu, 1);

    // Neither: nothing to read, the copy starts zeroed.
    CCountingBuffer nothing(EBT_VERTEX, EBU_STATIC, 8, nullptr, true);
    // This buffer was never bound, so it has neither bytes nor storage. The copy still gets a
    // block of the full 8 bytes.
    RefPtr<IBuffer> blank = nothing.createCopy();
    ASSERT_NE(blank->Data, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(blank->Data), static_cast<uint8_t*>(blank->Data) + 8),
              std::vector<uint8_t>(8, 0));
}

TEST(Buffer, NestedMapsEndWithTheOutermostUnmap) {
    auto b = CCountingBuffer::owning(sequence(16));
    // A static buffer built with data starts with the client and reload bits set. Clearing them
    // here means that those found after the last unmap were set by it.
    b->Flags = kOwns; // uploaded by a driver without GPU storage
    void* first = b->map(EBA_READ_WRITE);
    EXPECT_EQ(first, b->Data);
    EXPECT_EQ(b->map(EBA_READ), first);
    EXPECT_EQ(b->map(EBA_PLAIN), first);
    EXPECT_EQ(b->getMapCount(), 3u);
    EXPECT_EQ(b->getMapAccess(), uint32_t(EBA_READ_WRITE)) << "inner maps keep the outer access";
    b->unmap();
    b->unmap();
    EXPECT_EQ(int(b->Flags), int(kOwns)) << "inner unmaps mark nothing";
    EXPECT_EQ(b->getMapCount(), 1u);
    b->unmap();
    // The outer map asked for write access and went to the client copy, so ending it marks that
    // copy as newer. With no storage to refill, the reload bit is set too.
    EXPECT_EQ(int(b->Flags), int(kOwns | kClient | kReload));
    EXPECT_EQ(b->MapState, 0);

    // Reads and usage 4 never mark.
    struct Case {
        uint32_t access;
        uint8_t usage;
        // Looks at the client bit alone. EBA_WRITE_ONLY belongs to the accesses that leave it
        // unset, so code that changes the client copy through a map and relies on the mark has to
        // ask for another access.
        bool marks;
    } cases[] = {{EBA_READ, EBU_STATIC, false}, {EBA_WRITE_ONLY, EBU_STATIC, false},
                 {EBA_CLIENT_WRITE, EBU_STATIC, true}, {EBA_CLIENT_WRITE, EBU_CLIENT, false},
                 {EBA_READ_WRITE, EBU_CLIENT, false}};
    for (const Case& c : cases) {
        auto m = CCountingBuffer::owning(sequence(8), c.usage);
        m->Flags = kOwns;
        ASSERT_NE(m->map(c.access), nullptr);
        m->unmap();
        EXPECT_EQ(bool(m->Flags & kClient), c.marks) << "access " << c.access << " usage " << int(c.usage);
    }
}

TEST(Buffer, MapThroughGpuStorage) {
    // A clean buffer with storage maps the GPU copy; ending it unmaps the GPU side.
    auto b = CCountingBuffer::owning(sequence(16));
    b->bind(0, 0);
    void* p = b->map(EBA_READ_WRITE);
    // The mapping points into the storage and not at the client copy, although the buffer still
    // has one.
    EXPECT_EQ(p, b->gpu.data());
    EXPECT_TRUE(b->Flags & EBF_GPU_MAPPED);
    EXPECT_EQ(b->map(EBA_READ_WRITE), p) << "a nested map returns the GPU mapping";
    b->unmap();
    EXPECT_EQ(b->calls.unmapGpu, 0);
    b->unmap();
    EXPECT_EQ(b->calls.unmapGpu, 1);
    // The write went straight into the storage, so unlike a map of the client copy it leaves
    // nothing to upload.
    EXPECT_FALSE(b->Flags & (EBF_GPU_MAPPED | kClient | kReload));

    // A read after a GPU-only write fetches the GPU bytes into the client copy.
    const uint8_t patch[4] = {9, 8, 7, 6};
    b->writeData(8, 4, patch, 2);
    ASSERT_TRUE(b->Flags & kGpuNewer);
    const uint8_t* read = static_cast<uint8_t*>(b->map(EBA_READ));
    // This time the client copy is returned. The storage is mapped only while its bytes are
    // fetched, which is why the unmap count is already 2 here while the caller's own map is still
    // open.
    EXPECT_EQ(read, b->bytes());
    EXPECT_EQ(std::memcmp(read + 8, patch, 4), 0);
    EXPECT_FALSE(b->Flags & (kGpuNewer | EBF_GPU_MAPPED));
    EXPECT_EQ(b->calls.unmapGpu, 2);
    EXPECT_EQ(b->getMapCount(), 1u);
    EXPECT_EQ(b->getMapAccess(), uint32_t(EBA_READ));
    b->unmap();

    // Neither client copy nor storage: nothing to map.
    CCountingBuffer empty(EBT_VERTEX, EBU_STATIC, 16, nullptr, true);
    EXPECT_EQ(empty.map(EBA_READ), nullptr);
    EXPECT_EQ(empty.map(EBA_WRITE_ONLY), nullptr);
    EXPECT_EQ(empty.mapRange(EBA_CLIENT_WRITE, 4, 8), nullptr);
    // A map that returns null is not counted, so the caller must not unmap it.
    EXPECT_EQ(empty.MapState, 0);
}

TEST(Buffer, MapRangeOffsetsTheMappingAndWidensTheRange) {
    struct Case {
        const char* name;
        bool storage, clientCopy;
        uint32_t access;
        bool expectGpu;
        // In the cases that stay on the client copy, 0xFF shows that mapGpu was not called at all.
        uint32_t gpuAccess; // what mapGpu was asked for
    };
    const Case cases[] = {
        {"no storage", false, true, EBA_WRITE_ONLY, false, 0xFF},
        {"storage, plain access", true, true, EBA_PLAIN, true, 2},
        {"storage, read access", true, true, EBA_READ, true, 3},
        {"storage, write-only", true, true, EBA_WRITE_ONLY, true, 2},
        {"storage, access 4 with client copy", true, true, EBA_CLIENT_WRITE, false, 0xFF},
        {"storage, access 4 without client copy", true, false, EBA_CLIENT_WRITE, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = CCountingBuffer::owning(sequence(32));
        // Without storage there is no bind at all. With it, the first argument decides whether the
        // client copy survives, which is the only difference between the last two cases.
        if (c.storage) b->bind(c.clientCopy ? 0 : 1, 0);
        // The case without storage has not been bound and still has the full range of a new
        // buffer. Setting the empty range by hand makes 8 and 20 the work of mapRange in every
        // case.
        b->DirtyBegin = 0xFFFFFFFF;
        b->DirtyEnd = 0;
        // The last two arguments are a begin and an end, not an offset and a length: 8 and 20
        // cover 12 bytes, and the dirty range becomes 8 to 20. The range is widened for reads too.
        uint8_t* p = static_cast<uint8_t*>(b->mapRange(c.access, 8, 20));
        const uint8_t* base = c.expectGpu ? b->gpu.data() : b->bytes();
        EXPECT_EQ(p, base + 8);
        EXPECT_EQ(b->calls.lastMapGpuAccess, c.gpuAccess);
        EXPECT_EQ(b->DirtyBegin, 8u);
        EXPECT_EQ(b->DirtyEnd, 20u);
        EXPECT_EQ(b->getMapCount(), 1u);
        // A nested range over the outer mapping widens the range again.
        EXPECT_EQ(b->mapRange(c.access, 2, 4), base + 2);
        EXPECT_EQ(b->DirtyBegin, 2u);
        // Each mapRange needs its own unmap, just as map does; the GPU mapping ends with the
        // second.
        b->unmap();
        b->unmap();
        EXPECT_EQ(b->MapState, 0);
        EXPECT_FALSE(b->Flags & EBF_GPU_MAPPED);
    }
}

} // namespace
