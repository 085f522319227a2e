// The engine's read and write files: memory files, windows, files through the framework's
// streams (with the name table, scrambled headers and checksums) and write files.
#include "quarra/io/IReadFile.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/io/ChecksumListFormat.h"

#include "ArchiveTestKit.h"
#include "RecordingLogger.h"
#include "TestSupport.h"

#include "kzf/io/ChecksumRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using quarra::IReadFile;
using quarra::RefPtr;

namespace {

// Exercises the engine's read files (blocks in memory, windows cut from another file, disk files
// with redirection and checksums) and its write files. memoryFile() copies a string into a block
// that the returned file owns. Asynchronous reads report through recordAsync() into an
// AsyncResult, which the tests inspect at once for memory files and after waitCalls() for disk
// files. The disk tests work in the folder of their fixture, but checksums go to the one registry
// behind ChecksumRegistry::Get(), so entries are keyed by paths and are not tied to a fixture.
RefPtr<IReadFile> memoryFile(const std::string& bytes, const char* name = "mem") {
    uint8_t* block = new uint8_t[bytes.size() + 1];
    std::memcpy(block, bytes.data(), bytes.size());
    return quarra::createMemoryReadFile(block, int32_t(bytes.size()), name, true);
}

// Only calls is atomic. The plain fields may be read once an acquire load of calls has seen the
// callback's increment, and only while no further request that uses this object is in flight.
struct AsyncResult {
    std::atomic<int> calls{0};
    int32_t bytes = -1;
    bool failed = false;
    IReadFile* file = nullptr;
    void* user = nullptr;
};

void recordAsync(int32_t bytes, bool failed, IReadFile* file, void* user) {
    AsyncResult* r = static_cast<AsyncResult*>(user);
    r->bytes = bytes;
    r->failed = failed;
    r->file = file;
    r->user = user;
    // Must stay last: the release makes the four plain writes above visible to whoever sees the
    // new count. Counting first would let a waiting test read half-filled fields.
    r->calls.fetch_add(1, std::memory_order_release);
}

// n counts all callbacks since the object was made, not those since the last wait, so a test that
// reuses one AsyncResult waits for 1, then 2, then 3.
bool waitCalls(const AsyncResult& r, int n) {
    return kztest::waitFor([&] { return r.calls.load(std::memory_order_acquire) >= n; }, std::chrono::seconds(10));
}

// One seek and what it must give. The position in after is checked for refused seeks too, where it
// equals the position before.
struct SeekStep {
    int32_t position;
    bool relative;
    bool ok;
    int32_t after;
};

// Steps build on each other: each starts at the position the one before left, so reordering or
// removing one changes what the later ones mean.
void runSeeks(IReadFile* f, std::initializer_list<SeekStep> steps) {
    for (const SeekStep& s : steps) {
        EXPECT_EQ(f->seek(s.position, s.relative), s.ok) << s.position << (s.relative ? " relative" : " absolute");
        EXPECT_EQ(f->getPos(), s.after) << s.position << (s.relative ? " relative" : " absolute");
    }
}

TEST(MemoryReadFile, ReadsStopAtTheEndAndSeeksStayInside) {
    RefPtr<IReadFile> f = memoryFile("0123456789");
    ASSERT_TRUE(f->seek(8, false));
    char buf[8] = {};
    EXPECT_EQ(f->read(buf, 5), 2) << "10 bytes at position 8";
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(f->read(buf, 5), 0);
    // Starts at 10, the end, which is itself a valid position. From there -11 would lead to -1 and
    // is refused, while -10 lands on 0.
    runSeeks(f.get(), {{11, false, false, 10},
                       {0, true, true, 10},
                       {-1, false, false, 10},
                       {-11, true, false, 10},
                       {-10, true, true, 0},
                       {-1, true, false, 0},
                       {10, false, true, 10}});
    // Clones share the block and keep the position only when asked.
    f->seek(3, false);
    RefPtr<IReadFile> kept = f->clone(true), fresh = f->clone(false);
    EXPECT_EQ(kept->getPos(), 3);
    EXPECT_EQ(fresh->getPos(), 0);
    int32_t pos = -1;
    EXPECT_EQ(kept->getMemory(&pos), f->getMemory(nullptr));
    EXPECT_EQ(pos, 3);
    EXPECT_TRUE(kept->isMemoryFile());
    f = nullptr;
    // Reading starts at the clone's position 3 and leaves it at 10, which the readAsync() check
    // further down relies on.
    EXPECT_EQ(iotest::readAll(kept.get()), "3456789") << "the block outlives the file it came from";

    AsyncResult r;
    // The offset is absolute, so bytes 6 to 9 arrive although the file stands at its end.
    EXPECT_TRUE(kept->readAsyncAt(buf, 4, 6, recordAsync, &r));
    EXPECT_EQ(r.calls.load(), 1) << "memory files complete at once";
    EXPECT_EQ(r.bytes, 4);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.file, kept.get());
    EXPECT_EQ(std::string(buf, 4), "6789");
    // This one reads at the current position, the end. The request is still accepted and the
    // callback still runs; only the result carries the failure. The negative offset below is
    // refused by the return value instead.
    EXPECT_TRUE(kept->readAsync(buf, 4, recordAsync, &r));
    EXPECT_EQ(r.bytes, 0);
    EXPECT_TRUE(r.failed) << "nothing read is a failure";
    EXPECT_FALSE(kept->readAsyncAt(buf, 4, -1, recordAsync, &r));

    EXPECT_FALSE(quarra::createMemoryReadFile(nullptr, 4, "null", false));
    // The false leaves ownership with the caller, as it must for a literal, which cannot be
    // deleted. The literal lives as long as the program, so the file can point to it.
    RefPtr<IReadFile> unowned = quarra::createMemoryReadFile("abc", 3, "literal", false);
    EXPECT_EQ(iotest::readAll(unowned.get()), "abc");
}

TEST(LimitReadFile, WindowStaysInsideItsArea) {
    std::string bytes(200, '\0');
    // Each byte holds its own offset, so a value read through the window shows directly where in
    // the base file it came from.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i);
    RefPtr<IReadFile> base = memoryFile(bytes, "base.bin");
    ASSERT_TRUE(base->seek(100, false));
    // The window begins at the base file's current position, so the seek before it decides the
    // area: bytes 100 to 103.
    RefPtr<IReadFile> w = quarra::createLimitReadFile("entry", base.get(), 4);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->getSize(), 4);
    EXPECT_EQ(w->getPos(), 0);
    EXPECT_STREQ(w->getFileName(), "entry");
    EXPECT_STREQ(w->getFullPath(), "base.bin/entry");
    EXPECT_FALSE(w->isMemoryFile());
    // Unlike memory files, a window cuts a relative seek beyond its end to the end and reports
    // success: 0 + 7 becomes 4. An absolute 5 is refused.
    runSeeks(w.get(), {{5, false, false, 0}, {7, true, true, 4}});
    char buf[8];
    EXPECT_EQ(w->read(buf, 8), 0) << "at the end";
    // There is no such cut at the start: 4 - 5 = -1 is refused and the position stays 4.
    runSeeks(w.get(), {{-5, true, false, 4}, {-1, false, false, 4}, {-4, true, true, 0}, {1, false, true, 1}});
    // From position 1 only three of the eight bytes asked for are left, 101 to 103. Without the
    // limit the read would run on into the base file's byte 104.
    EXPECT_EQ(w->read(buf, 8), 3);
    EXPECT_EQ(uint8_t(buf[0]), 101);
    EXPECT_EQ(uint8_t(buf[2]), 103);

    // Asynchronous reads are cut at the end and reported by the underlying file.
    AsyncResult r;
    // The offset counts from the window's start, so 2 means byte 102 of the base file, and 8 bytes
    // are cut to the 2 that remain.
    EXPECT_TRUE(w->readAsyncAt(buf, 8, 2, recordAsync, &r));
    EXPECT_EQ(r.bytes, 2);
    EXPECT_NE(r.file, w.get());
    EXPECT_EQ(uint8_t(buf[0]), 102);
    // With nothing left to read the request is refused and no callback runs, so the count stays at
    // 1. A memory file accepts a read at its end and reports failure through the callback.
    EXPECT_FALSE(w->readAsyncAt(buf, 1, 4, recordAsync, &r)) << "at the end";
    EXPECT_EQ(r.calls.load(), 1);

    // A clone starts at the window's start, or at its position when asked.
    w->seek(1, false);
    // Both clones cover the same four bytes; only their starting positions differ.
    RefPtr<IReadFile> c0 = w->clone(false), c1 = w->clone(true);
    EXPECT_EQ(c0->getPos(), 0);
    EXPECT_EQ(c1->getPos(), 1);
    EXPECT_EQ(c0->getSize(), 4);
    EXPECT_EQ(iotest::readAll(c0.get()), bytes.substr(100, 4));

    // The explicit form, and windows that do not fit.
    base->seek(196, false);
    RefPtr<IReadFile> tail = quarra::createLimitReadFile("t", "full/name", base.get(), 4, false);
    ASSERT_TRUE(tail);
    EXPECT_STREQ(tail->getFullPath(), "full/name");
    base->seek(197, false);
    EXPECT_FALSE(quarra::createLimitReadFile("t", base.get(), 4)) << "past the end of the file";
    EXPECT_FALSE(quarra::createLimitReadFile("t", base.get(), -1));
    EXPECT_FALSE(quarra::createLimitReadFile("t", nullptr, 1));
}

// gtest builds a new fixture object for each test, so every test starts with its own folder.
// write() returns the full path, ready for createReadFile() or the registry.
class DiskFileTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& content) {
        std::string path = dir_.file(name);
        EXPECT_TRUE(kztest::writeFile(path, content));
        return path;
    }
    kztest::TempDir dir_;
};

TEST_F(DiskFileTest, ReadsSeeksAndClonesThroughTheFrameworkStream) {
    const std::string path = write("data.bin", "0123456789abcdef");
    RefPtr<IReadFile> f = quarra::createReadFile(path.c_str());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->getSize(), 16);
    EXPECT_STREQ(f->getFileName(), path.c_str());
    EXPECT_STREQ(f->getFullPath(), path.c_str());
    EXPECT_FALSE(f->isMemoryFile());
    EXPECT_EQ(f->getMemory(nullptr), nullptr);
    EXPECT_EQ(f->getReserved(), 0);
    char buf[32];
    EXPECT_EQ(f->read(buf, 4), 4);
    EXPECT_TRUE(f->seek(6, true));
    EXPECT_EQ(f->getPos(), 10);
    EXPECT_EQ(f->read(buf, 32), 6);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    EXPECT_EQ(f->read(buf, 1), 0);
    // The refused seek must leave the file usable; the next one to 5 sets up the clone checks.
    EXPECT_FALSE(f->seek(-1, false));
    f->seek(5, false);
    RefPtr<IReadFile> kept = f->clone(true), fresh = f->clone(false);
    ASSERT_TRUE(kept && fresh);
    EXPECT_EQ(kept->getPos(), 5);
    EXPECT_EQ(fresh->getPos(), 0);
    EXPECT_EQ(kept->read(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "56");
    EXPECT_EQ(f->getPos(), 5) << "clones are independent";

    EXPECT_FALSE(quarra::createReadFile(dir_.file("missing").c_str()));
    EXPECT_FALSE(quarra::createReadFile(dir_.path().c_str())) << "a folder";
    EXPECT_FALSE(quarra::createReadFile(""));
    EXPECT_FALSE(quarra::createReadFile(nullptr));
}

// Small reads go through the stream's buffer and large ones around it: mixed, with seeks,
// they still follow one position.
TEST_F(DiskFileTest, MixedReadSizesAndSeeksFollowOnePosition) {
    const std::string content = iotest::mixedBytes(200000, 13);
    RefPtr<IReadFile> f = quarra::createReadFile(write("mixed.bin", content).c_str());
    ASSERT_TRUE(f);
    const uint32_t sizes[] = {1, 4095, 4096, 3, 10000, 17, 65536, 2};
    std::string buf(65536, '\0');
    int32_t expectedPos = 0;
    for (int i = 0; i < 60; ++i) {
        if (i % 7 == 3) {
            // The product scatters the seeks over the file in a repeatable way: i = 3 gives
            // 121509, and i = 10 gives 405030 % 200000 = 5030.
            expectedPos = int32_t((uint32_t(i) * 40503u) % content.size());
            ASSERT_TRUE(f->seek(expectedPos, false));
        } else if (i % 11 == 5) {
            ASSERT_TRUE(f->seek(-100, true));
            expectedPos -= 100;
        }
        const uint32_t size = sizes[i % 8];
        const int32_t n = f->read(&buf[0], size);
        // Reads are cut at the end: at i = 9 the position is 196968, so 3032 bytes come back
        // instead of 4095. As expectedPos grows only by such cut amounts, it never passes the size
        // and the unsigned subtraction cannot wrap.
        const int32_t want = int32_t(std::min<size_t>(size, content.size() - size_t(expectedPos)));
        ASSERT_EQ(n, want) << "read " << i;
        ASSERT_TRUE(buf.compare(0, size_t(n), content, size_t(expectedPos), size_t(n)) == 0) << "read " << i;
        expectedPos += n;
        ASSERT_EQ(f->getPos(), expectedPos);
    }
    // Memory files and windows refuse this absolute seek. Here it succeeds, so what has to hold is
    // that a large and a small read from there both give 0 bytes.
    EXPECT_TRUE(f->seek(int32_t(content.size()) + 10, false)) << "as the stream: past the end is allowed";
    EXPECT_EQ(f->read(&buf[0], 5000), 0);
    EXPECT_EQ(f->read(&buf[0], 5), 0);
}

TEST_F(DiskFileTest, TwoWindowsOnOneFileReadIndependently) {
    std::string content = iotest::mixedBytes(10000, 7);
    RefPtr<IReadFile> f = quarra::createReadFile(write("w.bin", content).c_str());
    ASSERT_TRUE(f);
    // Each window takes its start from where f stands when it is cut, so both seeks must come
    // right before their window. The areas are 1000 to 3999 and 5000 to 9999.
    f->seek(1000, false);
    RefPtr<IReadFile> a = quarra::createLimitReadFile("a", f.get(), 3000);
    f->seek(5000, false);
    RefPtr<IReadFile> b = quarra::createLimitReadFile("b", f.get(), 5000);
    ASSERT_TRUE(a && b);
    std::string ra, rb;
    char buf[77];
    // 200 rounds are more than either window needs: 77 bytes a time ends a after 39 reads, the
    // last of 74 bytes, and 50 a time ends b after 100. Later reads must return 0 and append
    // nothing.
    for (int i = 0; i < 200; ++i) {
        int32_t n = a->read(buf, sizeof buf);
        ra.append(buf, size_t(n));
        n = b->read(buf, 50);
        rb.append(buf, size_t(n));
        if (i % 10 == 0) f->seek(0, false);  // the file they were cut from moves on its own
    }
    EXPECT_TRUE(ra == content.substr(1000, 3000));
    EXPECT_TRUE(rb == content.substr(5000, 5000));
}

TEST_F(DiskFileTest, AsyncReadsReportBytesFailureFileAndUserData) {
    const std::string content = iotest::mixedBytes(100000, 9);
    RefPtr<IReadFile> f = quarra::createReadFile(write("async.bin", content).c_str());
    ASSERT_TRUE(f);
    std::string buf(content.size(), '\0');
    AsyncResult r;
    ASSERT_TRUE(f->readAsyncAt(&buf[0], 60000, 40000, recordAsync, &r));
    // Neither buf nor r may be looked at before this, since the read can still be running on
    // another thread.
    ASSERT_TRUE(waitCalls(r, 1));
    EXPECT_EQ(r.bytes, 60000);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.file, f.get());
    EXPECT_EQ(r.user, &r);
    EXPECT_TRUE(buf.compare(0, 60000, content, 40000, 60000) == 0);

    // Past the end: fewer bytes than asked is a failure.
    ASSERT_TRUE(f->readAsyncAt(&buf[0], 100, int32_t(content.size()) - 10, recordAsync, &r));
    ASSERT_TRUE(waitCalls(r, 2));
    EXPECT_TRUE(r.failed);
    EXPECT_LT(r.bytes, 100);

    // readAsync reads at the current position.
    f->seek(123, false);
    ASSERT_TRUE(f->readAsync(&buf[0], 10, recordAsync, &r));
    ASSERT_TRUE(waitCalls(r, 3));
    EXPECT_EQ(r.bytes, 10);
    EXPECT_TRUE(buf.compare(0, 10, content, 123, 10) == 0);
    EXPECT_FALSE(f->readAsyncAt(&buf[0], 10, -1, recordAsync, &r));
}

TEST_F(DiskFileTest, DestroyingAFileWaitsForItsReadInFlight) {
    const std::string content = iotest::mixedBytes(8 << 20, 11);
    const std::string path = write("big.bin", content);
    for (int round = 0; round < 3; ++round) {
        RefPtr<IReadFile> f = quarra::createReadFile(path.c_str());
        ASSERT_TRUE(f);
        // Buffer and result are locals of the round that the read writes to, so they must outlive
        // it. With 8 MiB to read, the file is likely to be released while the read is still
        // running.
        std::string buf(content.size(), '\0');
        AsyncResult r;
        ASSERT_TRUE(f->readAsyncAt(&buf[0], uint32_t(buf.size()), 0, recordAsync, &r));
        f = nullptr;
        // Checked without waiting: letting go of the last reference must itself block until the
        // callback has run. Otherwise the read could go on writing into buf after the round has
        // freed it.
        EXPECT_EQ(r.calls.load(std::memory_order_acquire), 1) << "the read ended before the file went";
        EXPECT_EQ(r.bytes, int32_t(content.size()));
        EXPECT_TRUE(buf == content);
    }
}

TEST_F(DiskFileTest, RedirectedFileRestoresItsFirstBytesWhateverTheReadSizes) {
    const std::string content = "RIFF and the rest of a redirected file";
    const std::string plain = write("plain.bin", content);
    const std::string stored = dir_.file("stored.bin");
    ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + iotest::tool("scrambled_header_file.py") + " write " +
                          plain + " " + stored),
              0);
    // Guards the test itself: if the tool left the first byte as it was, the restoring checks
    // below could pass without anything being restored.
    ASSERT_NE(kztest::readFile(stored)[0], uint8_t('R')) << "the stored file is scrambled";
    const std::string list = dir_.file("files.lst");
    ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + iotest::tool("checksum_list.py") + " write " + list +
                          " " + stored + " logical.bin auto"),
              0);
    RefPtr<quarra::IFileSystem> fs(new quarra::CKzfFileSystem(nullptr));
    // Loading the list makes the name logical.bin lead to the stored file. The files below come
    // from the free function createReadFile(), not from fs, so the redirection has to reach that
    // too.
    ASSERT_TRUE(fs->loadChecksumList(list.c_str(), quarra::kChecksumListKey));
    // All three spellings must find the same entry. getFileName() keeps the name as asked, while
    // getFullPath() gives the file really opened.
    for (const char* name : {"logical.bin", "./logical.bin", ".\\logical.bin"}) {
        SCOPED_TRACE(name);
        RefPtr<IReadFile> one = quarra::createReadFile(name);
        RefPtr<IReadFile> four = quarra::createReadFile(name);
        ASSERT_TRUE(one && four);
        EXPECT_STREQ(one->getFileName(), name);
        EXPECT_STREQ(one->getFullPath(), stored.c_str());
        std::string bytewise;
        // Six reads of one byte cross the end of the four restored bytes and must give "RIFF a",
        // so restoring cannot depend on getting all four in one read.
        for (int i = 0; i < 6; ++i) {
            char c;
            ASSERT_EQ(one->read(&c, 1), 1);
            bytewise += c;
        }
        char buf[4];
        ASSERT_EQ(four->read(buf, 4), 4);
        EXPECT_EQ(bytewise, content.substr(0, 6));
        EXPECT_EQ(std::string(buf, 4), bytewise.substr(0, 4));
        // A read that starts inside the first four bytes, and a clone.
        four->seek(2, false);
        EXPECT_EQ(iotest::readAll(four.get()), content.substr(2));
        RefPtr<IReadFile> c = four->clone(false);
        EXPECT_EQ(iotest::readAll(c.get()), content);
        std::string large(8192, '\0');
        // A refused seek turns into -1 and fails the comparison. The read asks for 8192 bytes but
        // gets the 38 there are, with the first four restored in this path as well.
        ASSERT_EQ(c->seek(0, false) ? c->read(&large[0], 8192) : -1, int32_t(content.size())) << "one large read";
        EXPECT_EQ(large.substr(0, content.size()), content);
    }
    RefPtr<IReadFile> direct = quarra::createReadFile(stored.c_str());
    ASSERT_TRUE(direct);
    EXPECT_NE(iotest::readAll(direct.get()), content) << "the stored name itself is read as stored";
}

TEST_F(DiskFileTest, ChecksumMismatchRefusesTheFileWithALogLine) {
    const std::string content = "checked content";
    const std::string good = write("good.bin", content), bad = write("bad.bin", content);
    kzf::ChecksumRegistry& registry = kzf::ChecksumRegistry::Get();
    registry.AddChecksum(good.c_str(), kzf::Crc32(0, content.data(), content.size()), false);
    // Flipping one bit of the right CRC is enough for a mismatch, although both files hold the
    // same bytes.
    registry.AddChecksum(bad.c_str(), kzf::Crc32(0, content.data(), content.size()) ^ 1, false);
    kztest::ScopedLogger log;
    RefPtr<IReadFile> g = quarra::createReadFile(good.c_str());
    ASSERT_TRUE(g);
    EXPECT_EQ(iotest::readAll(g.get()), content);
    EXPECT_TRUE(log->lines().empty());
    // The refusal comes on opening, as a null file, so a caller never gets to read bytes that fail
    // the check.
    EXPECT_FALSE(quarra::createReadFile(bad.c_str()));
    auto lines = log->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Corrupted file");
    EXPECT_EQ(lines[0].hint, bad);
    EXPECT_EQ(lines[0].level, quarra::ELL_ERROR);
}

TEST_F(DiskFileTest, WriteFileCreatesAppendsAndSeeks) {
    const std::string path = dir_.file("out.txt");
    {
        RefPtr<quarra::IWriteFile> w = quarra::createWriteFile(path.c_str(), false);
        ASSERT_TRUE(w);
        EXPECT_STREQ(w->getFileName(), path.c_str());
        EXPECT_STREQ(w->getFullPath(), path.c_str());
        EXPECT_EQ(w->write("hello world", 11), 11);
        EXPECT_EQ(w->getPos(), 11);
        EXPECT_TRUE(w->seek(6, false));
        EXPECT_EQ(w->write("W", 1), 1);
        // After the overwrite at 6 the position is 7, so -2 leads to 5, and -6 from there would be
        // -1 and is refused.
        EXPECT_TRUE(w->seek(-2, true));
        EXPECT_EQ(w->getPos(), 5);
        EXPECT_FALSE(w->seek(-6, true));
        w->flush();
    }
    {
        // The first file was closed at the end of its block, which puts its bytes on disk before
        // this one looks for the end.
        RefPtr<quarra::IWriteFile> w = quarra::createWriteFile(path.c_str(), true);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->getPos(), 11) << "appending starts at the end";
        EXPECT_EQ(w->write("!", 1), 1);
    }
    std::vector<uint8_t> bytes = kztest::readFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello World!");
    {
        RefPtr<quarra::IWriteFile> w = quarra::createWriteFile(path.c_str(), false);
        ASSERT_TRUE(w);
    }
    EXPECT_TRUE(kztest::readFile(path).empty()) << "not appending empties the file";
    EXPECT_FALSE(quarra::createWriteFile(dir_.file("missing.txt").c_str(), true)) << "appending needs the file";
    EXPECT_FALSE(quarra::createWriteFile(dir_.file("no/folder.txt").c_str(), false));
    EXPECT_FALSE(quarra::createWriteFile("", false));
}

// Bytes written to a full disk never land: the write file says so on the write that comes up
// short, on flush or on the close, logs it once, takes no more writes and (checksummed) keeps
// no checksum. The writers built on it report the failure.
TEST_F(DiskFileTest, WritesThatDoNotLandFailLogAndKeepNoChecksum) {
    // Linux offers this device for such tests: it opens for writing, but each write to it fails
    // with a full disk error.
    const char* full = "/dev/full";
    kzf::ChecksumRegistry& registry = kzf::ChecksumRegistry::Get();
    struct Case {
        const char* what;
        bool checksummed;
        size_t size;      // one write of this many bytes
        bool flushAfter;  // else only the close finds out
    } cases[] = {
        {"small write, flush", false, 100, true},
        {"small write, close", false, 100, false},
        {"large write", false, 1 << 20, true},
        {"checksummed, flush", true, 100, true},
        {"checksummed, close", true, 100, false},
        {"checksummed, large", true, 1 << 20, false},
    };
    const std::string bytes = iotest::mixedBytes(1 << 20, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kztest::ScopedLogger log;
        {
            RefPtr<quarra::IWriteFile> w = quarra::createWriteFile(full, false, c.checksummed);
            ASSERT_TRUE(w);
            // A small write may be buffered and look successful, so n is judged only for the large
            // size, which must come up short at once.
            const int32_t n = w->write(bytes.data(), uint32_t(c.size));
            if (c.size > 65536) {
                EXPECT_LT(n, int32_t(c.size)) << "a write past any buffer fails at once";
            }
            // Failure is sticky: after the first failed flush, writes take 0 bytes and a second
            // flush fails again.
            if (c.flushAfter) {
                EXPECT_FALSE(w->flush());
                EXPECT_EQ(w->write("x", 1), 0) << "a failed file takes no more writes";
                EXPECT_FALSE(w->flush());
            }
        }
        // Counted after the block above has closed the file, so lines from the write, the flush
        // and the close are all in. Each may notice the failure, but together they must log it
        // once.
        size_t lines = 0;
        for (const kztest::RecordingLogger::Line& l : log->lines())
            if (l.text == std::string("writing ") + full + " failed" && l.level == quarra::ELL_ERROR) ++lines;
        EXPECT_EQ(lines, 1u);
        if (c.checksummed) {
            EXPECT_FALSE(registry.HasChecksum(full)) << "no checksum for bytes that did not land";
        }
    }

    // A file that lands keeps flushing true.
    RefPtr<quarra::IWriteFile> ok = quarra::createWriteFile(dir_.file("fine.bin").c_str(), false, true);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->write("fine", 4), 4);
    EXPECT_TRUE(ok->flush());
}

TEST_F(DiskFileTest, ChecksummedWriteFileKeepsTheRegistryEqualToTheFile) {
    const std::string path = dir_.file("saved.bin");
    kzf::ChecksumRegistry& registry = kzf::ChecksumRegistry::Get();
    // The wrong value would make later checked opens fail if the write file left it in place.
    registry.AddChecksum(path.c_str(), 12345, false);  // a stale entry is replaced
    const std::string parts[] = {"first part\n", iotest::mixedBytes(70000, 5), "", "last\n"};
    {
        RefPtr<quarra::IWriteFile> w = quarra::createWriteFile(path.c_str(), false, true);
        ASSERT_TRUE(w);
        // The checksum has to run on across writes of different sizes, including the empty one,
        // which must not change it.
        for (const std::string& p : parts) w->write(p.data(), uint32_t(p.size()));
    }
    // Recomputes the CRC from the bytes on disk at each call, independent of the engine's code.
    // Python's print ends with a newline, hence the one added in the comparisons.
    auto pythonCrc = [&] {
        return kztest::runOutput(std::string(kztest::python3()) +
                                 " -c \"import sys, zlib; print(zlib.crc32(open(sys.argv[1], 'rb').read()))\" " +
                                 kztest::shellQuote(path));
    };
    kzf::ChecksumRegistry::Entry entry;
    // The entry is read only after the block has closed the file, when no bytes are left in a
    // buffer.
    ASSERT_TRUE(registry.GetChecksum(path.c_str(), &entry));
    EXPECT_TRUE(entry.dynamic);
    EXPECT_EQ(std::to_string(entry.checksum) + "\n", pythonCrc());

    // Appending continues the entry, and the appended file still opens checked.
    {
        // The new entry must cover the old bytes and the 8 appended ones, so the running CRC has
        // to begin from the existing content rather than from zero.
        RefPtr<quarra::IWriteFile> w = quarra::createWriteFile(path.c_str(), true, true);
        ASSERT_TRUE(w);
        w->write("appended", 8);
    }
    ASSERT_TRUE(registry.GetChecksum(path.c_str(), &entry));
    EXPECT_EQ(std::to_string(entry.checksum) + "\n", pythonCrc());
    EXPECT_TRUE(quarra::createReadFile(path.c_str()));

    // Appending to a file that no longer matches its entry is refused.
    ASSERT_TRUE(kztest::writeFile(path, "changed behind the registry's back"));
    kztest::ScopedLogger log;
    // Going on from the old checksum would give an entry that fits neither the changed bytes nor
    // the old ones, so opening for append has to compare the file with its entry first.
    EXPECT_FALSE(quarra::createWriteFile(path.c_str(), true, true));
    EXPECT_TRUE(log->contains("Corrupted file"));
}

} // namespace
