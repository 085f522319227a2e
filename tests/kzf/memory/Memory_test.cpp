/*
 * Exercises the allocator from its entry points: allocation from scoped arenas, the plain heap,
 * exhaustion and the published counters. A MemArenaScope makes a file's mapping, or a block of the
 * file's length, the current arena of its thread; allocations then advance a bump position in it
 * until the scope ends and the outer arena or the heap takes over. Releases of arena blocks are
 * ignored, so many checks only ask whether an address lies in the arena. The arena tests run in
 * child processes because arena records are used up for good, while the other tests share one
 * process and its counters, and so compare differences or lower bounds.
 */
#include "MemoryTestKit.h"
#include "kzf/debugger/MemoryMonitor.h"
#include "kzf/debugger/PerfCounters.h"
#include "kzf/memory/MappedFile.h"
#include "kzf/memory/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using kzmemtest::Aligned16;
using kzmemtest::ConsoleCapture;
using kzmemtest::WorkFolders;

// A work file without mapping: a push on it allocates a block of its length.
struct OwnedArenaFile {
    MappedFile file;
    // The checks are EXPECT and not ASSERT, because a failing ASSERT returns from its function and
    // cannot be used in a constructor. Files that are open at the same time need names of their
    // own; the default name is for tests with a single file.
    explicit OwnedArenaFile(size_t size, const char* name = "../tmp/arena.bin") {
        EXPECT_TRUE(file.Create(name, size, 0));
        EXPECT_EQ(file.GetLength(), size);
    }
};

// The base of the calling thread's current arena: a request of 0 is its bump position, and
// consumes nothing.
char* BumpPosition() {
    return static_cast<char*>(MemAllocTagged(0, "test"));
}

// Both ends count as inside, matching the inclusive end that MemFree uses for a region.
bool Within(const void* p, const char* base, size_t capacity) {
    auto* c = static_cast<const char*>(p);
    return c >= base && c <= base + capacity;
}

// The cases share one child process and take nine of its sixteen arena records, two of them in the
// nested case. A new case has to fit into what is left, or its push is refused.
TEST(Arena, CasesOfTheScopedArena) {
    kzmemtest::InChildProcess([] {
        WorkFolders folders;
        // Each body is a function of its own, so a failed ASSERT ends that case only and the
        // following ones still run.
        struct Case {
            const char* name;
            std::function<void()> run;
        };
        const std::vector<Case> cases = {
            {"exact fit goes to the heap and counts as waste",
             [] {
                 OwnedArenaFile f(256);
                 MemArenaScope scope("exact", &f.file);
                 ASSERT_TRUE(scope.IsActive());
                 char* base = BumpPosition();
                 ASSERT_NE(base, nullptr);
                 // Requests are rounded up to 16 bytes, so 100 bytes take 112 and leave 144 of the
                 // 256.
                 EXPECT_EQ(MemAllocTagged(100, "t"), base);   // used becomes 112
                 int32_t wasteBefore = MemGetStats().pageWaste;
                 // The request equals the 144 bytes left. A request must be smaller than the space
                 // left to be served by the arena, so this one goes to the heap and the unused 144
                 // bytes are added to pageWaste.
                 void* exact = MemAllocTagged(256 - 112, "t");
                 ASSERT_NE(exact, nullptr);
                 EXPECT_FALSE(Within(exact, base, 256));
                 EXPECT_EQ(MemGetStats().pageWaste - wasteBefore, 144);
                 MemFree(exact);   // a heap block: really released (the leak checker would tell)
                 // The refused request did not move the bump position, so the next block still
                 // starts at 112. 143 is below 144 and is accepted, although rounding it up fills
                 // the region completely.
                 EXPECT_EQ(MemAllocTagged(143, "t"), base + 112);   // one byte less fits
             }},
            {"size 0 is the bump position inside and null outside",
             [] {
                 OwnedArenaFile f(64);
                 {
                     MemArenaScope scope("zero", &f.file);
                     void* a = MemAllocTagged(0, "t");
                     ASSERT_NE(a, nullptr);
                     // Asking for 0 twice gives the same address, and the 1-byte block then starts
                     // there too. Only that block moves the position, by a full 16 bytes.
                     EXPECT_EQ(MemAllocTagged(0, "t"), a);
                     EXPECT_EQ(MemAllocTagged(1, "t"), a);
                     EXPECT_EQ(MemAllocTagged(0, "t"), static_cast<char*>(a) + 16);
                 }
                 // With no arena current there is no bump position to return, so 0 gives null.
                 EXPECT_EQ(MemAllocTagged(0, "t"), nullptr);
                 EXPECT_EQ(QuarraAlloc(0, 0), nullptr);
             }},
            {"the end of the region is inclusive on free, during and after the arena",
             [] {
                 OwnedArenaFile f(256);
                 // Declared outside the scope because the releases after the pop need the address
                 // as well.
                 char* base;
                 {
                     MemArenaScope scope("end", &f.file);
                     base = BumpPosition();
                     // Not heap blocks: handed to free() these would stop the sanitizer.
                     MemFree(base + 256);
                     MemFree(base + 255);
                     MemFree(base);
                 }
                 // The arena is popped, but its region is still recognised. Code may release arena
                 // blocks late, for example from a container that outlives the scope, and these
                 // must not reach the heap.
                 MemFree(base + 256);
                 MemFree(base + 128);
             }},
            {"null and the shared empty string are ignored",
             [] {
                 MemFree(nullptr);
                 // The shared empty string is not a heap block, so MemFree has to recognise its
                 // address. It is tried both with and without a current arena.
                 MemFree(MemEmptyString());
                 OwnedArenaFile f(64);
                 MemArenaScope scope("empty", &f.file);
                 MemFree(nullptr);
                 MemFree(MemEmptyString());
                 EXPECT_EQ(MemEmptyString()[0], '\0');
             }},
            {"pop prints the space left and allocation goes to the heap again",
             [] {
                 OwnedArenaFile f(256);
                 // The capture has to be in place before the scope ends, since the line is printed
                 // by the pop.
                 ConsoleCapture console;
                 char* base;
                 {
                     MemArenaScope scope("popped", &f.file);
                     base = BumpPosition();
                     MemAllocTagged(100, "t");
                 }
                 // 100 bytes were rounded up to 112, and 256 - 112 leaves 144.
                 EXPECT_TRUE(console.Contains("wasted block size popped -> 144\n")) << console.Text();
                 void* p = MemAllocTagged(32, "t");
                 EXPECT_FALSE(Within(p, base, 256));
                 MemFree(p);
             }},
            {"nested arenas: popping the inner one makes the outer current again",
             [] {
                 // The outer arena must be larger than the inner one's length, or the inner block
                 // would not fit and would come from the heap.
                 OwnedArenaFile outerFile(4096, "../tmp/outer.bin"), innerFile(1024, "../tmp/inner.bin");
                 MemArenaScope outer("outer", &outerFile.file);
                 char* outerBase = BumpPosition();
                 char* innerBase;
                 {
                     MemArenaScope inner("inner", &innerFile.file);
                     innerBase = BumpPosition();
                     // The inner block came from the outer arena (a push allocates with the
                     // tag through the tagged entry).
                     EXPECT_TRUE(Within(innerBase, outerBase, 4096));
                     void* p = MemAllocTagged(48, "t");
                     EXPECT_EQ(p, innerBase);
                 }
                 void* q = MemAllocTagged(48, "t");
                 // The 48 bytes taken while the inner arena was current came out of its own block,
                 // so the outer position moved only by the 1024 bytes of the push.
                 EXPECT_EQ(q, outerBase + 1024);   // behind the inner arena's block
             }},
            {"a second thread bypasses the arena, and its release of an arena block is ignored",
             [] {
                 OwnedArenaFile f(4096);
                 MemArenaScope scope("owner", &f.file);
                 char* base = BumpPosition();
                 void* ours = MemAllocTagged(64, "t");
                 ASSERT_TRUE(Within(ours, base, 4096));
                 void* theirs = nullptr;
                 std::thread other([&] {
                     // An arena belongs to the thread that pushed it. This thread has none, so its
                     // request goes to the heap, while its release of the owner's block is still
                     // recognised by address.
                     theirs = MemAllocTagged(64, "t");
                     MemFree(ours);
                 });
                 // The join makes the other thread's write to theirs visible before it is read
                 // here.
                 other.join();
                 ASSERT_NE(theirs, nullptr);
                 EXPECT_FALSE(Within(theirs, base, 4096));
                 MemFree(theirs);
                 // The released block was not taken back: allocation goes on behind it.
                 void* next = MemAllocTagged(16, "t");
                 EXPECT_TRUE(Within(next, base, 4096));
                 // Only a higher address is required, because starting the thread may have taken
                 // arena space between the two blocks.
                 EXPECT_GT(next, ours);
             }},
            {"an arena whose mapping closed leaves its thread on the heap",
             [&folders] {
                 MappedFile file;
                 ASSERT_TRUE(file.CreateMapped("../tmp/closing.bin", 4096, 0));
                 char* base = static_cast<char*>(file.GetAddress());
                 MemArenaScope scope("closing", &file);
                 // For a mapped file the arena is the mapping itself and no block is allocated, so
                 // the first position is the mapped address.
                 EXPECT_EQ(BumpPosition(), base);
                 // The scope is still open when the mapping goes away. Serving from it now would
                 // hand out unmapped addresses, so the allocator has to notice the closing and
                 // fall back to the heap.
                 file.Close();
                 void* p = MemAllocTagged(32, "t");
                 ASSERT_NE(p, nullptr);
                 EXPECT_FALSE(Within(p, base, 4096));
                 MemFree(p);
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            c.run();
        }
    });
}

// Two separate limits are tested: how many arenas may be nested at once, kMemArenaDepth, and how
// many may be pushed during the whole process, kMemArenaRecords.
TEST(Arena, PushesBeyondTheLimitsAreRefusedAndTheirPopsAreHarmless) {
    kzmemtest::InChildProcess([] {
        WorkFolders folders;
        OwnedArenaFile f(1024);
        ConsoleCapture console;
        {
            // Eight nested arenas; the ninth is refused and allocation stays in the eighth.
            std::vector<std::unique_ptr<MemArenaScope>> nested;
            // The scopes are held by pointer so that their number can follow the constant and they
            // can be ended from the back. Pops have to run in the reverse order of the pushes.
            char* bases[kMemArenaDepth];
            for (int i = 0; i < kMemArenaDepth; ++i) {
                // A block of 1024 bytes does not fit into an arena of 1024, so these arenas get
                // heap blocks of their own and their address ranges can be told apart.
                nested.emplace_back(new MemArenaScope("nested", &f.file));
                ASSERT_TRUE(nested.back()->IsActive());
                bases[i] = BumpPosition();
            }
            {
                MemArenaScope ninth("ninth", &f.file);
                EXPECT_FALSE(ninth.IsActive());
                EXPECT_TRUE(console.Contains("arena ninth refused")) << console.Text();
                EXPECT_TRUE(Within(MemAllocTagged(16, "t"), bases[7], 1024));
            }
            // The ninth scope has ended by now. Had its destructor popped an arena, the eighth
            // would no longer be current and this block would lie elsewhere.
            EXPECT_TRUE(Within(MemAllocTagged(16, "t"), bases[7], 1024));
            // The innermost first.
            while (!nested.empty()) nested.pop_back();
        }
        // Eight records are left of the sixteen; the seventeenth push is refused.
        for (int i = kMemArenaDepth; i < kMemArenaRecords; ++i) {
            // Only one arena is open at a time here, so the depth limit plays no part. A pop gives
            // back the depth but not the record, which is why eight rounds use up the rest.
            MemArenaScope scope("single", &f.file);
            EXPECT_TRUE(scope.IsActive());
        }
        // Clearing leaves only the output of the last push and its pop for the checks below.
        ConsoleCapture::Clear();
        {
            MemArenaScope refused("seventeenth", &f.file);
            EXPECT_FALSE(refused.IsActive());
            EXPECT_TRUE(console.Contains("arena seventeenth refused")) << console.Text();
            void* p = MemAllocTagged(32, "t");
            ASSERT_NE(p, nullptr);
            MemFree(p);   // a heap block: ASan checks it is one
        }
        // The refused scope has ended without a waste line, so its destructor popped nothing.
        EXPECT_FALSE(console.Contains("wasted block size seventeenth"));
    });
}

TEST(Arena, EveryNewAndDeleteFormGoesThroughTheArena) {
    // A form left to the runtime would hand out a heap block here, and its delete would hand
    // the arena's block to a foreign free() (which the sanitizer stops).
    kzmemtest::InChildProcess([] {
        WorkFolders folders;
        // 65536 bytes are far more than the test uses. A block that did not fit would come from
        // the heap and look like a form that bypasses the arena.
        OwnedArenaFile f(1 << 16);
        MemArenaScope scope("forms", &f.file);
        char* base = BumpPosition();
        auto in = [&](void* p) { return Within(p, base, 1 << 16); };
        const std::nothrow_t& nt = std::nothrow;
        // 64 is above the arena's own step of 16, so the aligned forms have to skip ahead to a
        // multiple of 64 and cannot rely on the bump position as it is.
        const auto al = std::align_val_t(64);

        void* p1 = ::operator new(24);
        void* p2 = ::operator new[](24);
        void* p3 = ::operator new(24, nt);
        void* p4 = ::operator new[](24, nt);
        void* p5 = ::operator new(24, al);
        void* p6 = ::operator new[](24, al);
        void* p7 = ::operator new(24, al, nt);
        void* p8 = ::operator new[](24, al, nt);
        for (void* p : {p1, p2, p3, p4, p5, p6, p7, p8}) EXPECT_TRUE(in(p)) << p;
        for (void* p : {p5, p6, p7, p8}) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);

        ::operator delete(p1);
        ::operator delete[](p2);
        ::operator delete(p3, nt);
        ::operator delete[](p4, nt);
        ::operator delete(p5, al);
        ::operator delete[](p6, al);
        ::operator delete(p7, al, nt);
        ::operator delete[](p8, al, nt);
        // The sized deletes get blocks of their own, as the size passed to them must equal the
        // size that was requested.
        void* s1 = ::operator new(8);
        void* s2 = ::operator new[](8);
        void* s3 = ::operator new(8, al);
        void* s4 = ::operator new[](8, al);
        ::operator delete(s1, size_t(8));
        ::operator delete[](s2, size_t(8));
        ::operator delete(s3, size_t(8), al);
        ::operator delete[](s4, size_t(8), al);

        // Engine and client entries.
        EXPECT_TRUE(in(::operator new(10, 0, 0, __FILE__, __LINE__)));
        EXPECT_TRUE(in(::operator new[](10, 0, 0, __FILE__, __LINE__)));
        EXPECT_TRUE(in(::operator new(10, "tag", __LINE__)));
        // These blocks are not released one by one; their space belongs to the arena's block.
        for (void* p : {QuarraAlloc(10, 3072), SonraNew(10, 0), SonraAlloc(10), MemAllocFile(10),
                        MemAllocDefault(10), MemAllocFlash(10, 0), MemAllocTagged(10, "t")})
            EXPECT_TRUE(in(p));
        // Objects with constructors through the engine form.
        struct Node {
            int value = 7;
        };
        // The extra arguments select the engine's operator new, and the new expression then runs
        // the constructor on its result. The value 7 shows that both steps happened.
        Node* node = new (1, 2, __FILE__, __LINE__) Node;
        EXPECT_TRUE(in(node));
        EXPECT_EQ(node->value, 7);
        Node* nodes = new (1, 2, __FILE__, __LINE__) Node[3];
        EXPECT_TRUE(in(nodes));
        EXPECT_EQ(nodes[2].value, 7);
        // Standard containers use the global forms.
        std::vector<int> v(100, 1);
        // 200 characters exceed the small-string buffer, so the text needs a block and does not
        // sit inside the string object on the stack.
        std::string s(200, 'x');
        EXPECT_TRUE(in(v.data()));
        EXPECT_TRUE(in(s.data()));
    });
}

TEST(Arena, MappedWorkFileHoldsWhatTheLoaderBuilt) {
    kzmemtest::InChildProcess([] {
        WorkFolders folders;
        {
            MappedFile file;
            ASSERT_TRUE(file.CreateMapped("../tmp/loaded.bin", 8192, 0));
            {
                // Declared after the file, so the arena is popped before the file is closed.
                MemArenaScope scope("loader", &file);
                auto* values = new int[4]{11, 22, 33, 44};
                // The first block starts exactly at the mapped address, with no header in front of
                // it. The loader's data therefore begins at offset 0 of the file, where it is read
                // back below.
                EXPECT_EQ(static_cast<void*>(values), file.GetAddress());
                MemSyncMappedFile(&file);
            }
        }
        std::vector<uint8_t> bytes = kztest::readFile(folders.Temporary("loaded.bin"));
        // The file keeps its full created length, although only the first 16 bytes were allocated.
        ASSERT_EQ(bytes.size(), 8192u);
        int values[4];
        std::memcpy(values, bytes.data(), sizeof values);
        EXPECT_EQ(values[0], 11);
        EXPECT_EQ(values[3], 44);
    });
}

TEST(Arena, ArenaBlocksAreReleasedOnceAtExit) {
    kzmemtest::InChildProcess([] {
        WorkFolders folders;
        OwnedArenaFile outerFile(4096, "../tmp/o.bin"), ownFile(4096, "../tmp/p.bin");
        {
            // No arena is current at this push, so the block comes from the heap. Popping does not
            // release it, because late users may still hold addresses in it; that is left to
            // MemFreeArenaBlocks.
            MemArenaScope own("own", &ownFile.file);   // a heap block of its own
        }
        {
            MemArenaScope outer("outer", &outerFile.file);
            MemArenaScope inner("inner", &outerFile.file);   // its block lies in the outer one
        }
        // Releases the two heap blocks of "own" and "outer"; the inner block is ignored. A
        // second run finds nothing left: a double release would stop the sanitizer.
        MemFreeArenaBlocks();
        MemFreeArenaBlocks();
        // After the arena blocks are gone, ordinary allocation and release must still work.
        void* p = MemAllocTagged(64, "t");
        MemFree(p);
    });
}

TEST(Memory, EveryEntryGivesSixteenByteAlignedBlocks) {
    std::vector<std::function<void()>> releases;
    // Most of these sizes are no multiple of 16, so alignment cannot come about from the size
    // alone.
    for (size_t size : {size_t(1), size_t(3), size_t(8), size_t(12), size_t(17), size_t(100), size_t(4000)}) {
        SCOPED_TRACE(size);
        // Each block travels with the release that belongs to its entry. The pairing matters: a
        // phAlloc block, for instance, has a header in front, and only phFree finds its true
        // start.
        struct Entry {
            void* p;
            void (*release)(void*);
        };
        // The initialiser makes all blocks of one size before the first is released, so alignment
        // is checked on blocks that are live together and not on one address reused in turn.
        const Entry entries[] = {
            {::operator new(size), [](void* p) { ::operator delete(p); }},
            {::operator new[](size), [](void* p) { ::operator delete[](p); }},
            {::operator new(size, std::nothrow), [](void* p) { ::operator delete(p, std::nothrow); }},
            {::operator new(size, 1, 2, __FILE__, __LINE__), [](void* p) { ::operator delete(p, 1, 2, "", 0); }},
            {::operator new(size, "tag", 1), [](void* p) { ::operator delete(p, "tag", 1); }},
            {MemAllocTagged(size, "t"), MemFree},
            {QuarraAlloc(size, 1024), QuarraFree},
            {SonraAlloc(size), SonraFree},
            {SonraNew(size, 0), SonraFree},
            {MemAllocFile(size), MemFreeFile},
            {MemAllocDefault(size), MemFree},
            {MemAllocFlash(size, 0), MemFreeFlash},
            {MemAllocFlash(size, 1), MemFreeFlash},
            {phAlloc(size), phFree},
        };
        for (const Entry& e : entries) {
            ASSERT_NE(e.p, nullptr);
            EXPECT_TRUE(Aligned16(e.p)) << e.p;
            e.release(e.p);
        }
    }
}

// The size is stored in the four bytes just before the returned address, so phAllocSize can read
// it back, and phFree has to step back over the header to reach the address the heap knows.
TEST(Memory, PhysicsBlocksKeepTheirSizeInTheHeader) {
    void* p = phAlloc(12);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned16(p));
    EXPECT_EQ(phAllocSize(p), 12u);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(p)[-1], 12u);
    std::memset(p, 0xAB, 12);   // the whole request is usable
    phFree(p);                  // releases the block start: a wrong address stops the sanitizer
    phFree(nullptr);
    // A request of 0 still gets a block, since the header needs storage. This differs from the
    // tagged entries, which return null.
    void* empty = phAlloc(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(phAllocSize(empty), 0u);
    phFree(empty);
}

// The language requires operator new to return a non-null address for size 0, and different ones
// for blocks live at the same time. Both a and b are therefore held until after the comparison.
TEST(Memory, GlobalFormsGiveDistinctBlocksForSizeZero) {
    void* a = ::operator new(0);
    void* b = ::operator new(0);
    void* c = ::operator new[](0);
    void* d = ::operator new(0, std::nothrow);
    void* e = ::operator new(0, std::align_val_t(32));
    for (void* p : {a, b, c, d, e}) EXPECT_NE(p, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % 32, 0u);
    ::operator delete(a);
    ::operator delete(b);
    ::operator delete[](c);
    ::operator delete(d, std::nothrow);
    ::operator delete(e, std::align_val_t(32));
    // The tagged entries keep null for 0 outside arenas.
    EXPECT_EQ(MemAllocTagged(0, "t"), nullptr);
    // The engine's form follows the tagged entries here and not the global operator new.
    EXPECT_EQ(::operator new(0, 0, 0, "f", 1), nullptr);
}

// Exhaustion: the heap must be allowed to say no (the sanitizer's heap otherwise stops the
// process itself).
void AllowHeapFailure() {
    // Options that are already set are kept. The variable is tested first because a std::string
    // must not be built from a null pointer.
    std::string options = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    options += ":allocator_may_return_null=1";
    // The sanitizer reads its options when a process starts, so this does not change the running
    // test. It reaches the children that the death tests start afterwards, and so must be called
    // before them.
    setenv("ASAN_OPTIONS", options.c_str(), 1);
}

TEST(Memory, ExhaustionGivesNullFromTaggedFormsAndEndsTheProcessFromGlobalOnes) {
    AllowHeapFailure();
    // 1 << 62 is 4611686018427387904, the number expected in the message below. No heap can supply
    // it, yet adding a header or rounding up does not overflow size_t. Volatile keeps the compiler
    // from judging the constant size itself.
    static volatile size_t huge = size_t(1) << 62;
    // The threadsafe style executes the test binary again for each child, which is what makes the
    // changed environment take effect.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool nulls = MemAllocTagged(huge, "t") == nullptr && QuarraAlloc(huge, 0) == nullptr &&
                         ::operator new(huge, 0, 0, "f", 1) == nullptr &&
                         ::operator new(huge, std::nothrow) == nullptr &&
                         ::operator new(huge, std::align_val_t(64), std::nothrow) == nullptr &&
                         phAlloc(huge) == nullptr && phAlloc(size_t(UINT32_MAX) + 1) == nullptr;
            std::exit(nulls ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // The delete is reached only if the allocation returns, and then the process does not die and
    // the expectation fails.
    EXPECT_DEATH(::operator delete(::operator new(huge)), "out of memory: 4611686018427387904 bytes requested");
    EXPECT_DEATH(::operator delete[](::operator new[](huge)), "out of memory");
    EXPECT_DEATH(::operator delete(::operator new(huge, std::align_val_t(64)), std::align_val_t(64)),
                 "out of memory");
}

TEST(MemoryStats, SevenCountersArePublishedInOrderAndFrameCountersStartAgain) {
    MemInitStats();
    // Publishing closes the current frame, so the frame counters below start from here and not
    // from earlier tests.
    MemPublishStats();
    constexpr int kBlocks = 1000;
    std::vector<void*> blocks;
    // Reserved ahead so that the vector does not allocate between the two readings.
    blocks.reserve(kBlocks);
    MemStats before = MemGetStats();
    for (int i = 0; i < kBlocks; ++i) blocks.push_back(MemAllocTagged(32, "t"));
    void* big = MemAllocTagged(5 << 20, "t");
    for (int i = 0; i < kBlocks / 2; ++i) MemFree(blocks[i]);
    MemStats during = MemGetStats();
    // The counters cover the whole process, so these are lower bounds: 1000 small blocks and the
    // big one make 1001 allocations, and half of the small ones make 500 releases.
    EXPECT_GE(during.numAllocsThisFrame, kBlocks + 1);
    EXPECT_GE(during.numFreeThisFrame, kBlocks / 2);
    EXPECT_GE(during.numAllocs - before.numAllocs, kBlocks + 1);
    EXPECT_GE(during.largest, 5 << 20);
    EXPECT_GE(during.allocated, 5 << 20);
    EXPECT_GE(during.peak, during.allocated);

    MemPublishStats();
    const char* names[] = {"mem.allocated",   "mem.pageWaste",          "mem.peak",
                           "mem.largest",     "mem.numAllocs",          "mem.numAllocsThisFrame",
                           "mem.numFreeThisFrame"};
    // Each publication of a value carries a rising serial. Requiring it to grow from name to name
    // proves the order in which the seven were written.
    uint64_t lastSerial = 0;
    int32_t values[7];
    for (int i = 0; i < 7; ++i) {
        uint64_t serial = 0;
        ASSERT_TRUE(kzf::PerfCounters::GetInstance()->Get(names[i], &values[i], &serial)) << names[i];
        EXPECT_GT(serial, lastSerial) << names[i];
        lastSerial = serial;
    }
    // Indices 5, 6 and 3 are the allocations and the releases of the frame and the largest block,
    // in the order of names.
    EXPECT_GE(values[5], kBlocks + 1);
    EXPECT_GE(values[6], kBlocks / 2);
    EXPECT_GE(values[3], 5 << 20);

    // Nothing allocated in between: the frame counters start from zero again.
    MemPublishStats();
    int32_t allocsThisFrame = -1, freesThisFrame = -1;
    kzf::PerfCounters::GetInstance()->Get("mem.numAllocsThisFrame", &allocsThisFrame);
    kzf::PerfCounters::GetInstance()->Get("mem.numFreeThisFrame", &freesThisFrame);
    // The limit is small but not zero, since the checks themselves may allocate between the two
    // publications.
    EXPECT_LT(allocsThisFrame, 10);
    EXPECT_LT(freesThisFrame, 10);

    for (int i = kBlocks / 2; i < kBlocks; ++i) MemFree(blocks[i]);
    MemFree(big);
}

// Reading the heap walks all of it; the frame's publication reads it once every 16 calls and
// repeats the figure in between, while MemGetStats reads it each time.
TEST(MemoryStats, ThePublicationReadsTheHeapOnceInSixteenFrames) {
    MemInitStats();
    constexpr int kFrames = 32;
    std::vector<void*> blocks;
    std::vector<int32_t> published;
    // Without these reservations the vectors would grow inside the loop and add to the heap
    // figures being measured.
    blocks.reserve(kFrames);
    published.reserve(kFrames);
    // A reading of this heap within the last sixteen publications, whatever earlier tests left.
    for (int i = 0; i < 16; ++i) MemPublishStats();
    const int32_t fresh = MemGetStats().allocated;
    for (int i = 0; i < kFrames; ++i) {
        // The heap grows by a megabyte before every publication.
        blocks.push_back(MemAllocTagged(1 << 20, "t"));
        MemPublishStats();
        int32_t value = -1;
        ASSERT_TRUE(kzf::PerfCounters::GetInstance()->Get("mem.allocated", &value));
        published.push_back(value);
    }
    int steps = 0;
    for (int i = 1; i < kFrames; ++i) {
        // Nothing is released in the loop, so a newer reading cannot be lower than an older one.
        EXPECT_GE(published[i], published[i - 1]) << i;
        // Each reading sees megabytes more than the last, so a change in the value marks a
        // reading. If they fall on publications 0 and 16, only the second shows as a step; if on 5
        // and 21, both do.
        if (published[i] != published[i - 1]) ++steps;
    }
    // Two readings in 32 publications; the first may fall on the loop's first one.
    EXPECT_GE(steps, 1);
    EXPECT_LE(steps, 2);
    // MemGetStats does not wait for the next scheduled reading, so all 32 megabytes must show at
    // once. The sum is made in 64 bits.
    EXPECT_GE(int64_t(MemGetStats().allocated) - fresh, int64_t(kFrames) << 20);
    for (void* b : blocks) MemFree(b);
}

// MemInitStats may be called again, as the tests before this one do. A second call must keep the
// existing category and not add another of the same name.
TEST(MemoryStats, WastedCategoryIsRegisteredOnce) {
    MemInitStats();
    MemInitStats();
    MemStats stats = MemGetStats();
    ASSERT_GE(stats.wastedCategory, 0);
    kzf::MemoryMonitor* monitor = kzf::MemoryMonitor::GetInstance();
    EXPECT_STREQ(monitor->GetCategoryName(stats.wastedCategory), "wasted");
    int count = 0;
    for (int i = 0; i < monitor->GetCategoryCount(); ++i)
        if (std::string(monitor->GetCategoryName(i)) == "wasted") ++count;
    EXPECT_EQ(count, 1);
    // The stand-in hands out the next index.
    int next = monitor->GetCategoryCount();
    EXPECT_EQ(monitor->RegisterCategory("test heap"), next);
    EXPECT_EQ(monitor->RegisterCategory("test heap 2"), next + 1);
}

} // namespace
