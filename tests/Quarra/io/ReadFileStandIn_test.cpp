// The disk and memory read files the engine uses until its framework-backed files exist.
#include "quarra/io/IReadFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Puts a disk file and a memory file through one shared set of checks, then tests what differs
// between them: how each is made or refused, and who holds the bytes. checkReadAndSeek() expects a
// file at position 0 with exactly these 16 bytes and takes it through reads, seeks, clones and an
// asynchronous read. The positions and strings it compares follow from this content, so a change
// here means reworking them.
const std::string kContent = "0123456789abcdef";

// The same checks over both kinds of file.
void checkReadAndSeek(quarra::IReadFile* f) {
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getSize(), 16);
    EXPECT_EQ(f->getPos(), 0);
    char buf[32] = {};
    EXPECT_EQ(f->read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_TRUE(f->seek(6, true));
    EXPECT_EQ(f->getPos(), 10);
    EXPECT_EQ(f->read(buf, 32), 6) << "a read stops at the end";
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    EXPECT_EQ(f->read(buf, 1), 0);

    struct Seek {
        int32_t pos;
        bool relative;
        bool ok;
        int32_t after;
    } seeks[] = {
        {16, false, true, 16}, {17, false, false, 16}, {-1, false, false, 16}, {-16, true, true, 0},
        {-1, true, false, 0},  {3, false, true, 3},    {13, true, true, 16},   {1, true, false, 16},
    };
    // Each row starts where the one before left the file, at first 16, the end. Position 16 itself
    // is allowed, 17 and -1 are not, and a refused seek leaves the position alone: 3 + 13 = 16
    // passes, one step more fails.
    for (const Seek& s : seeks) {
        EXPECT_EQ(f->seek(s.pos, s.relative), s.ok) << s.pos << (s.relative ? " relative" : "");
        EXPECT_EQ(f->getPos(), s.after);
    }

    f->seek(5, false);
    quarra::RefPtr<quarra::IReadFile> kept = f->clone(true), fresh = f->clone(false);
    ASSERT_TRUE(kept && fresh);
    EXPECT_EQ(kept->getPos(), 5);
    EXPECT_EQ(fresh->getPos(), 0);
    EXPECT_EQ(kept->read(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "56");
    EXPECT_EQ(f->getPos(), 5) << "clones are independent";

    struct Result {
        int32_t bytes = -1;
        bool failed = false;
        quarra::IReadFile* file = nullptr;
    } result;
    auto callback = [](int32_t bytes, bool failed, quarra::IReadFile* file, void* user) {
        *static_cast<Result*>(user) = Result{bytes, failed, file};
    };
    // Nothing waits before the checks, so they hold only for files that run the callback before
    // readAsyncAt() returns. Offset 12 counts from the start of the file and gives "cde", although
    // the file stands at 5.
    EXPECT_TRUE(f->readAsyncAt(buf, 3, 12, callback, &result));
    EXPECT_EQ(result.bytes, 3);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.file, f);
    EXPECT_EQ(std::string(buf, 3), "cde");
}

} // namespace

TEST(ReadFileStandIn, DiskFileReadsSeeksAndClones) {
    kztest::TempDir dir;
    const std::string path = dir.file("data.bin");
    ASSERT_TRUE(kztest::writeFile(path, kContent));
    quarra::RefPtr<quarra::IReadFile> f = quarra::createReadFile(path.c_str());
    checkReadAndSeek(f.get());
    EXPECT_STREQ(f->getFileName(), path.c_str());
    EXPECT_FALSE(f->isMemoryFile());
    EXPECT_EQ(f->getMemory(nullptr), nullptr);

    EXPECT_FALSE(quarra::createReadFile(dir.file("missing").c_str()));
    EXPECT_FALSE(quarra::createReadFile(dir.path().c_str())) << "a folder";
    EXPECT_FALSE(quarra::createReadFile(""));
}

TEST(ReadFileStandIn, MemoryFileReadsSeeksAndOwnsItsBlock) {
    // The file takes this block over through the last argument below, so the test must not delete
    // it.
    uint8_t* block = new uint8_t[kContent.size()];
    std::memcpy(block, kContent.data(), kContent.size());
    quarra::RefPtr<quarra::IReadFile> f = quarra::createMemoryReadFile(block, 16, "mem", true);
    checkReadAndSeek(f.get());
    EXPECT_TRUE(f->isMemoryFile());
    int32_t pos = -1;
    // The very same pointer comes back: the file works on the block itself, not on a copy.
    EXPECT_EQ(f->getMemory(&pos), block);
    EXPECT_EQ(pos, f->getPos());
    EXPECT_STREQ(f->getFileName(), "mem");
    // A clone shares the block: it outlives the file it came from (ASan would tell).
    quarra::RefPtr<quarra::IReadFile> clone = f->clone(false);
    f = nullptr;
    char buf[4];
    EXPECT_EQ(clone->read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
}
