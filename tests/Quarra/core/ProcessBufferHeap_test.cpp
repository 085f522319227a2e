/*
 * Checks the per-thread scratch heap down to its single words. A block is a run of 8-byte words
 * from begin to end, with top marking where the next buffer goes. Each buffer is framed by a
 * header and a footer that hold its whole size in words, negated once it is freed, so free
 * neighbours can merge from either side and top can sink past them. The fixture inspects the
 * calling thread's heap, while tests that need an untouched heap run on a new framework thread.
 * The last tests tie the heap to engine start, engine stop and thread end.
 */
#include "quarra/core/ProcessBufferHeap.h"

#include "EngineTestSupport.h"
#include "RecordingLogger.h"

#include "kzf/memory/Memory.h"
#include "kzf/thread/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

using namespace quarra;

namespace {

// Every test starts and ends with the calling thread's heap without a block and with fall-back
// on, whatever other tests left.
class ScratchHeap : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(getEngineDeviceCount(), 0);
        // Size 0 gives the block back. The call answers 1 while a buffer is still live, so this
        // also catches one left by an earlier test.
        ASSERT_EQ(prepareProcessBufferHeap(0), 0);
        // The setter returns the calling thread's heap, which the tests then read directly.
        heap = setProcessBufferHeapFallback(true);
        ASSERT_NE(heap, nullptr);
    }
    void TearDown() override {
        setProcessBufferHeapFallback(true);
        // Doubles as a check that the test released its buffers, since a live one makes this call
        // answer 1.
        EXPECT_EQ(prepareProcessBufferHeap(0), 0);
    }
    // Words between the block's start and its top.
    long used() const { return heap->top - heap->begin; }

    ProcessBufferHeap* heap = nullptr;
};

// Runs the function on a fresh framework thread and waits for it.
class FunctionThread : public kzf::Thread {
public:
    explicit FunctionThread(std::function<void()> f) : kzf::Thread("heap test", 256 * 1024), f_(std::move(f)) {}
    // Run uses f_, so the thread has to be finished before the members are destroyed; a join in
    // the base destructor would come too late.
    ~FunctionThread() override { Join(); }
    void Run() override { f_(); }

private:
    std::function<void()> f_;
};

// Returns after the function has finished, so callers may capture their locals by reference.
void runOnThread(std::function<void()> f) {
    FunctionThread t(std::move(f));
    t.Start(0);
    t.Join();
}

bool aligned16(const void* p) {
    return reinterpret_cast<uintptr_t>(p) % 16 == 0;
}

} // namespace

TEST_F(ScratchHeap, OneByteTakesHeaderPayloadFooterAndFreesBackToBegin) {
    ASSERT_EQ(prepareProcessBufferHeap(kFrameThreadScratchBytes), 0);
    EXPECT_EQ(heap->blockBytes(), kFrameThreadScratchBytes);
    // Releasing the first buffer looks at the word below it for a free neighbour; a 0 there means
    // that there is none.
    EXPECT_EQ(heap->begin[-1], 0) << "sentinel below the first buffer";
    void* p = allocProcessBuffer(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(used(), 4);   // header, one 16-byte payload unit, footer
    EXPECT_EQ(heap->begin[0], 4);
    EXPECT_EQ(heap->begin[3], 4);
    // The payload starts one word after the header. As payloads lie on 16-byte boundaries, begin
    // itself sits 8 bytes off one.
    EXPECT_EQ(static_cast<int64_t*>(p), heap->begin + 1);
    freeProcessBuffer(p);
    EXPECT_EQ(heap->top, heap->begin);
}

TEST_F(ScratchHeap, PayloadsAreSixteenByteAligned) {
    ASSERT_EQ(prepareProcessBufferHeap(4096), 0);
    std::vector<void*> buffers;
    for (size_t size : {1u, 7u, 8u, 15u, 16u, 17u, 31u, 100u, 0u, 3u})
        buffers.push_back(allocProcessBuffer(size));
    for (void* p : buffers) {
        // The sizes include 0, which still gets a pointer of its own.
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned16(p)) << p;
    }
    // A 17-byte payload takes two 16-byte units: the next payload is 48 bytes on (payload,
    // footer, header).
    EXPECT_EQ(static_cast<char*>(buffers[6]) - static_cast<char*>(buffers[5]), 48);
    // Released from the last to the first, each buffer lies at the top, so no free runs build up.
    std::reverse(buffers.begin(), buffers.end());
    for (void* p : buffers) freeProcessBuffer(p);
    EXPECT_EQ(heap->top, heap->begin);
}

TEST_F(ScratchHeap, ReleasesOutOfOrderMergeAndLowerTheTop) {
    ASSERT_EQ(prepareProcessBufferHeap(kFrameThreadScratchBytes), 0);
    // B then A: one free run of A and B below C; then C takes the top back to begin.
    void* a = allocProcessBuffer(10);  // 4 words
    // 40 bytes round up to three 16-byte units, 6 words, plus header and footer.
    void* b = allocProcessBuffer(40);  // 8 words
    void* c = allocProcessBuffer(1);   // 4 words
    EXPECT_EQ(used(), 16);
    freeProcessBuffer(b);
    EXPECT_EQ(used(), 16);
    // b starts at word 4. With c live above it the top cannot move, so b is just marked free by
    // the negated size.
    EXPECT_EQ(heap->begin[4], -8);
    freeProcessBuffer(a);
    EXPECT_EQ(used(), 16);
    EXPECT_EQ(heap->begin[0], -12) << "joined header";
    EXPECT_EQ(heap->begin[11], -12) << "joined footer";
    EXPECT_EQ(listProcessBufferBlocks(nullptr, 0), 1);
    // The top sinks from 16 to 12 with c, then past the joined run of 12 words to begin.
    freeProcessBuffer(c);
    EXPECT_EQ(heap->top, heap->begin);

    // A freed buffer joins the free buffer above it too: B then C below D.
    a = allocProcessBuffer(1);
    b = allocProcessBuffer(1);
    c = allocProcessBuffer(1);
    void* d = allocProcessBuffer(1);
    freeProcessBuffer(c);
    freeProcessBuffer(b);
    // The two buffers of 4 words occupy words 4 to 11, so the joined size stands in the first and
    // last of these.
    EXPECT_EQ(heap->begin[4], -8);
    EXPECT_EQ(heap->begin[11], -8);
    // A joins the run on both sides: one run of A, B, C.
    freeProcessBuffer(a);
    EXPECT_EQ(heap->begin[0], -12);
    EXPECT_EQ(listProcessBufferBlocks(nullptr, 0), 1);
    freeProcessBuffer(d);
    EXPECT_EQ(heap->top, heap->begin);
}

TEST_F(ScratchHeap, EveryReleaseOrderEndsEmpty) {
    ASSERT_EQ(prepareProcessBufferHeap(4096), 0);
    // next_permutation stops after the highest order, so starting sorted is what makes the loop
    // visit all 24.
    std::vector<int> order = {0, 1, 2, 3};
    do {
        void* p[4];
        const size_t sizes[4] = {1, 33, 16, 200};
        for (int i = 0; i < 4; ++i) p[i] = allocProcessBuffer(sizes[i]);
        int live = 4;
        for (int i : order) {
            freeProcessBuffer(p[i]);
            --live;
            // The listing counts live buffers; merged free runs must not appear in it.
            ASSERT_EQ(listProcessBufferBlocks(nullptr, 0), live);
        }
        ASSERT_EQ(heap->top, heap->begin);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(ScratchHeap, FullHeapFallsBackOrAnswersNull) {
    ASSERT_EQ(prepareProcessBufferHeap(256), 0);
    void* first = allocProcessBuffer(200);  // 2 + 13 * 2 = 28 of 32 words
    ASSERT_NE(first, nullptr);
    setProcessBufferHeapFallback(false);
    EXPECT_FALSE(getProcessBufferHeapFallback());
    // 17 bytes need 6 words, and 4 are left.
    EXPECT_EQ(allocProcessBuffer(17), nullptr);
    void* exact = allocProcessBuffer(16);  // the last 4 words
    EXPECT_NE(exact, nullptr);
    EXPECT_EQ(heap->top, heap->end);
    // Even an empty payload needs room for its frame, so a full heap refuses it.
    EXPECT_EQ(allocProcessBuffer(0), nullptr);
    // Rounding this size up to 16 would wrap round to a tiny one unless the overflow is caught.
    EXPECT_EQ(allocProcessBuffer(SIZE_MAX), nullptr);

    setProcessBufferHeapFallback(true);
    void* general = allocProcessBuffer(1000);
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(aligned16(general));
    // The address must lie outside the block, because the release goes by it to tell scratch
    // buffers from general ones.
    EXPECT_TRUE(general < static_cast<void*>(heap->begin) || general >= static_cast<void*>(heap->end));
    freeProcessBuffer(general);  // goes to the general release
    freeProcessBuffer(exact);
    freeProcessBuffer(first);
    EXPECT_EQ(heap->top, heap->begin);
}

TEST_F(ScratchHeap, ForeignPointerAndNullGoToTheGeneralRelease) {
    ASSERT_EQ(prepareProcessBufferHeap(1024), 0);
    void* mine = allocProcessBuffer(8);
    void* foreign = MemAllocTagged(64, "test");
    ASSERT_NE(foreign, nullptr);
    freeProcessBuffer(foreign);
    freeProcessBuffer(nullptr);
    // The count still covers just the one buffer, so neither release touched the scratch heap.
    EXPECT_EQ(used(), 4);
    freeProcessBuffer(mine);

    // Without any block every request is a general allocation.
    ASSERT_EQ(prepareProcessBufferHeap(0), 0);
    EXPECT_EQ(heap->begin, nullptr);
    void* p = allocProcessBuffer(32);
    ASSERT_NE(p, nullptr);
    freeProcessBuffer(p);
}

TEST_F(ScratchHeap, PrepareKeepsSameSizeRefusesInUseAndEmptiesOnZero) {
    // Carries an address out of the thread for comparison; once the block is released it must not
    // be dereferenced.
    void* block = nullptr;
    runOnThread([&] {
        // A worker's fresh heap: no block, capacity 0, fall-back on.
        ProcessBufferHeap* h = getProcessBufferHeap();
        EXPECT_EQ(h->begin, nullptr);
        EXPECT_EQ(h->capacity, 0u);
        EXPECT_TRUE(h->fallback);
        EXPECT_EQ(prepareProcessBufferHeap(49152), 0);
        EXPECT_EQ(h->end - h->begin, 49152 / 8);
        block = h->begin;
        EXPECT_EQ(prepareProcessBufferHeap(49152), 0);
        EXPECT_EQ(h->begin, block) << "same size keeps the block";
        void* p = allocProcessBuffer(100);
        // A live buffer blocks the change: the answer is 1, and the old block stays as it was.
        EXPECT_EQ(prepareProcessBufferHeap(1000), 1);
        EXPECT_EQ(h->begin, block);
        freeProcessBuffer(p);
        EXPECT_EQ(prepareProcessBufferHeap(1000), 0);
        EXPECT_EQ(h->blockBytes(), 1008u) << "rounded up to 16";
        EXPECT_EQ(prepareProcessBufferHeap(0), 0);
        EXPECT_EQ(h->begin, nullptr);
        EXPECT_EQ(prepareProcessBufferHeap(0), 0);
    });
    // A failed ASSERT leaves just the lambda, so this confirms that the thread got as far as
    // making a block.
    EXPECT_NE(block, nullptr);
}

TEST_F(ScratchHeap, BlockIsMadeOnFirstUseFromTheCapacity) {
    runOnThread([] {
        ProcessBufferHeap* h = getProcessBufferHeap();
        // Setting the capacity allocates nothing by itself; the first request makes the block.
        h->capacity = 4096;
        void* p = allocProcessBuffer(1);
        ASSERT_NE(h->begin, nullptr);
        EXPECT_EQ(h->blockBytes(), 4096u);
        EXPECT_EQ(static_cast<int64_t*>(p), h->begin + 1);
        freeProcessBuffer(p);
        EXPECT_EQ(prepareProcessBufferHeap(0), 0);
    });
}

TEST_F(ScratchHeap, ListingFormatsEveryAllocatedBuffer) {
    kztest::RecordingLogger logger;
    logger.grab();  // on the stack: never dropped to zero
    // A heap without a block and, below, a block without buffers both list nothing.
    EXPECT_EQ(listProcessBufferBlocks(&logger, 2), 0);
    ASSERT_EQ(prepareProcessBufferHeap(1024), 0);
    EXPECT_EQ(listProcessBufferBlocks(&logger, 2), 0);
    EXPECT_TRUE(logger.lines().empty());

    void* a = allocProcessBuffer(1);
    void* b = allocProcessBuffer(40);
    void* c = allocProcessBuffer(3);
    freeProcessBuffer(b);
    // b is free and lies between the two live buffers, so the walk has to step over it by its
    // negated size.
    EXPECT_EQ(listProcessBufferBlocks(&logger, 2), 2);
    auto lines = logger.lines();
    ASSERT_EQ(lines.size(), 2u);
    char want[64];
    // The size shown is the payload rounded up to 16, not the 1 byte requested. The address has at
    // least eight hex digits and more when it needs them.
    std::snprintf(want, sizeof want, "0x%08lx: %8d", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(a)), 16);
    EXPECT_EQ(lines[0].text, want);
    EXPECT_EQ(lines[0].level, 2);
    std::snprintf(want, sizeof want, "0x%08lx: %8d", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c)), 16);
    EXPECT_EQ(lines[1].text, want);
    freeProcessBuffer(a);
    freeProcessBuffer(c);
}

TEST_F(ScratchHeap, EngineStartMakesTheFrameBlockAndStopReportsLiveBuffers) {
    // Declared outside the engine's scope, so that it is still there when the stop reports.
    kztest::ScopedLogger logger;
    void* live = nullptr;
    {
        kztest::ScopedEngine engine;
        EXPECT_EQ(heap->blockBytes(), kFrameThreadScratchBytes);
        // Left live on purpose. 24 bytes take two units, hence the 32 in the report, and after the
        // stop the pointer serves just to format the expected address.
        live = allocProcessBuffer(24);
        ASSERT_NE(live, nullptr);
    }
    EXPECT_EQ(heap->begin, nullptr) << "released anyway";
    auto lines = logger->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "Freeing process buffer heap would fail due to the following allocated blocks:");
    char want[64];
    std::snprintf(want, sizeof want, "0x%08lx: %8d", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(live)), 32);
    EXPECT_EQ(lines[1].text, want);
    EXPECT_EQ(lines[2].text, "Freeing anyways (at Quarra exit)");
    for (const auto& l : lines) EXPECT_EQ(l.level, 3);

    // A clean stop says nothing; a start keeps a block that already has the frame size.
    logger->clear();
    ASSERT_EQ(prepareProcessBufferHeap(kFrameThreadScratchBytes), 0);
    int64_t* block = heap->begin;
    {
        kztest::ScopedEngine engine;
        // The size already matches, so the start must not replace the block; the stop releases it
        // all the same.
        EXPECT_EQ(heap->begin, block);
    }
    EXPECT_EQ(heap->begin, nullptr);
    EXPECT_TRUE(logger->lines().empty());
}

TEST_F(ScratchHeap, EngineStartKeepsABlockInUse) {
    ASSERT_EQ(prepareProcessBufferHeap(1024), 0);
    void* p = allocProcessBuffer(1);
    int64_t* block = heap->begin;
    {
        kztest::ScopedEngine engine;
        // The block has the wrong size for a frame, but replacing it would pull the memory from
        // under p.
        EXPECT_EQ(heap->begin, block);
        freeProcessBuffer(p);
    }
    EXPECT_EQ(heap->begin, nullptr);
}

TEST_F(ScratchHeap, ThreadEndReportsAndReleasesItsBuffers) {
    // The first engine start gives every later framework thread the heap hooks.
    { kztest::ScopedEngine engine; }
    kztest::ScopedLogger logger;
    void* leaked = nullptr;
    runOnThread([&] {
        ASSERT_EQ(prepareProcessBufferHeap(512), 0);
        leaked = allocProcessBuffer(5);
        // Also left live on purpose. Its address is not kept, so it counts towards the three lines
        // without its text being compared.
        allocProcessBuffer(50);
        // Released at once, so it must not show up in the report.
        freeProcessBuffer(allocProcessBuffer(1));
    });
    // Read after the join, when the end-of-thread hook has already reported.
    auto lines = logger->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "Destroying process buffer heap with allocated blocks:");
    char want[64];
    std::snprintf(want, sizeof want, "0x%08lx: %8d", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(leaked)), 16);
    EXPECT_EQ(lines[1].text, want);
    for (const auto& l : lines) EXPECT_EQ(l.level, 3);
    // The block itself went with the thread: the leak checker would see it otherwise.
}
