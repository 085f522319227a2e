/*
 * Checks a file stream from opening to closing: flags and error codes, position and size, the
 * locked state, header correction, folder lookup, checksums, profiler scopes and the asynchronous
 * reader. Files are written and read back with separate helpers, so the stream's results are
 * compared with what is really on disk. Asynchronous requests from all streams go through one
 * queue to a reader that calls ReadAt in chunks and then the callback; Close and
 * WaitForPendingReads are how the tests know it has finished. Alternate folders, redirections and
 * the profiler are settings of the whole process, so small Restore objects put them back when a
 * test leaves.
 */
#include "kzf/io/FileStream.h"

#include "kzf/debugger/Profiler.h"
#include "kzf/io/ChecksumRegistry.h"
#include "kzf/io/FileSystem.h"
#include "kzf/io/HeaderCorrection.h"

#include "../KzfTestKit.h"
#include "IoTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using kzftest::CapturedConsole;
using kziotest::RandomBytes;

namespace {

// Paths in the tests are absolute and opened with kFileLocationNone unless a test is about
// folders, so that whatever root the process has does not matter.
constexpr uint32_t kAsIs = kzf::kFileLocationNone;

TEST(FileStream, OpenWithNeitherReadNorWriteFailsWithError10) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("a.bin"), "abc"));
    // One stream is used for all the attempts, so the last open also shows that an earlier failure
    // leaves nothing behind and that the error goes back to kStreamOk.
    kzf::FileStream f;
    // The file exists, so the open fails only because the flags ask for neither reading nor
    // writing.
    EXPECT_EQ(f.Open(dir.file("a.bin").c_str(), kAsIs), 0);
    EXPECT_EQ(f.GetError(), kzf::kStreamOpenFailed);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Open(dir.file("missing.bin").c_str(), kzf::kFileRead | kAsIs), 0);
    EXPECT_EQ(f.GetError(), kzf::kStreamOpenFailed);
    // A folder is no file.
    EXPECT_EQ(f.Open(dir.path().c_str(), kzf::kFileRead | kAsIs), 0);
    EXPECT_EQ(f.GetError(), kzf::kStreamOpenFailed);
    EXPECT_EQ(f.Open(dir.file("a.bin").c_str(), kzf::kFileRead | kAsIs), 1);
    EXPECT_EQ(f.GetError(), kzf::kStreamOk);
    EXPECT_TRUE(f.IsOpen());
    EXPECT_TRUE(f.IsReadable());
    EXPECT_FALSE(f.IsWritable());
    EXPECT_EQ(f.GetSize(), 3u);
}

TEST(FileStream, AnOverLongPathIsRefusedAndNoCutNameIsMade) {
    kztest::TempDir dir;
    std::string longPath = dir.path() + "/" + std::string(1100, 'a');
    CapturedConsole console;
    // Tried with the path taken as it is and with the alternate folders, where a folder name is
    // put in front and the path is built differently.
    for (uint32_t location : {kAsIs, kzf::kFileLocationAlternate}) {
        kzf::FileStream f;
        EXPECT_EQ(f.Open(longPath.c_str(), kzf::kFileWrite | kzf::kFileCreate | location), 0);
        EXPECT_EQ(f.GetError(), kzf::kStreamOpenFailed);
    }
    // An empty listing shows that no file was created under a shortened name. The -A option
    // includes hidden names but leaves out the two dot entries.
    EXPECT_EQ(kztest::runOutput("ls -A " + kztest::shellQuote(dir.path())), "");
    EXPECT_NE(console.Text().find("too long"), std::string::npos);
}

TEST(FileStream, LockedStreamRefusesOpenReadWriteSeekAndPeekWithError11) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("a.bin"), "abcdef"));
    kzf::FileStream f(dir.file("a.bin").c_str(), kzf::kFileRead | kzf::kFileWrite | kAsIs);
    ASSERT_TRUE(f.IsOpen());
    f.SetLocked(true);
    char buf[4];
    struct Step {
        const char* name;
        int result;
        int expected;
    };
    // The calls run in the order written, as the initialiser list is evaluated from left to right,
    // and all of them happen before the first comparison. Open comes last so that the others still
    // act on a plainly open stream.
    const Step steps[] = {
        {"read", f.Read(buf, 2), -1},
        {"write", f.Write("xy", 2), -1},
        {"seek", f.Seek(1, 0), 0},
        {"peek", f.Peek(buf, 2), -1},
        {"open", f.Open(dir.file("a.bin").c_str(), kzf::kFileRead | kAsIs), 0},
    };
    for (const Step& s : steps) EXPECT_EQ(s.result, s.expected) << s.name;
    EXPECT_EQ(f.GetError(), kzf::kStreamLocked);
    // The open was refused before it could close the stream.
    EXPECT_TRUE(f.IsOpen());
    f.SetLocked(false);
    // Reading "ab" from the start shows that the refused read and seek did not move the position
    // and that the refused write did not put "xy" in the file.
    EXPECT_EQ(f.Read(buf, 2), 2);
    EXPECT_EQ(std::memcmp(buf, "ab", 2), 0);
    EXPECT_EQ(f.GetError(), kzf::kStreamOk);
}

TEST(FileStream, ReadWriteSeekPeekAndModesKeepThePositionAndSizeRecords) {
    kztest::TempDir dir;
    std::string path = dir.file("rw.bin");
    {
        // Create makes the file; write and truncate starts it empty.
        kzf::FileStream f(path.c_str(), kzf::kFileWrite | kzf::kFileTruncate | kzf::kFileCreate | kAsIs);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_EQ(f.Write("hello world", 11), 11);
        EXPECT_EQ(f.GetSize(), 11u);
        EXPECT_EQ(f.Tell(), 11u);
        // Mode 2 counts from the end, so -5 in an 11-byte file lands on offset 6. The six bytes
        // written there overwrite five and add one, which makes the size 12.
        EXPECT_EQ(f.Seek(-5, 2), 1);
        EXPECT_EQ(f.Write("WORLD!", 6), 6);
        EXPECT_EQ(f.GetSize(), 12u);
    }
    EXPECT_EQ(kztest::readFile(path), std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o', ' ', 'W', 'O', 'R', 'L', 'D', '!'}));
    {
        kzf::FileStream f(path.c_str(), kzf::kFileRead | kAsIs);
        char buf[32] = {};
        EXPECT_EQ(f.Peek(buf, 5), 5);
        EXPECT_EQ(f.Tell(), 0u);
        // Mode 1 counts from the current position, which Peek left at 0, so this lands on offset
        // 6.
        EXPECT_EQ(f.Seek(6, 1), 1);
        // Never beyond the end of the file.
        EXPECT_EQ(f.Read(buf, 32), 6);
        EXPECT_EQ(std::string(buf, 6), "WORLD!");
        EXPECT_TRUE(f.IsEOF());
        EXPECT_EQ(f.Read(buf, 32), 0);
        // A target before the start and an unknown mode are both refused. Neither moves the
        // position, which Tell still gives as 12 below.
        EXPECT_EQ(f.Seek(-1, 0), 0);
        EXPECT_EQ(f.Seek(3, 7), 0);
        // ReadAt leaves the position alone and does not correct anything.
        EXPECT_EQ(f.ReadAt(buf, 4, 1), 4);
        EXPECT_EQ(std::string(buf, 4), "ello");
        EXPECT_EQ(f.Tell(), 12u);
        // Ten bytes are asked for at offset 10 of 12, so only the two that exist are returned.
        EXPECT_EQ(f.ReadAt(buf, 10, 10), 2);
    }
    {
        // Append: the position starts at the end; without truncate the data stays.
        kzf::FileStream f(path.c_str(), kzf::kFileWrite | kzf::kFileAppend | kAsIs);
        EXPECT_EQ(f.Tell(), 12u);
        // Written at the old end, so the size goes from 12 to 13 and the earlier bytes stay.
        EXPECT_EQ(f.Write("+", 1), 1);
        EXPECT_EQ(f.GetSize(), 13u);
    }
    EXPECT_EQ(kztest::readFile(path).size(), 13u);
    {
        // Create over a file that exists keeps it.
        kzf::FileStream f(path.c_str(), kzf::kFileRead | kzf::kFileCreate | kAsIs);
        EXPECT_EQ(f.GetSize(), 13u);
        char where[kzf::kMaxPath];
        // This form copies the path into the caller's buffer and returns the location flags; the
        // other form returns the path and gives the location through a pointer.
        EXPECT_EQ(f.GetPath(where, sizeof where), kAsIs);
        EXPECT_EQ(std::string(where), path);
    }
    kzf::FileStream bad;
    // kFileCreate makes the file but not the folders above it.
    EXPECT_EQ(bad.Open(dir.file("no/such/folder.bin").c_str(), kzf::kFileWrite | kzf::kFileCreate | kAsIs), 0);
    EXPECT_EQ(bad.GetError(), kzf::kStreamOpenFailed);
}

TEST(FileStream, ReadAtOnAClosedStreamLogsTheErrorNumber) {
    kzf::FileStream f;
    char buf[4];
    CapturedConsole console;
    EXPECT_LT(f.ReadAt(buf, 4, 0), 0);
    // The newline is part of the search text, so a longer number that begins with 9 would not
    // match.
    EXPECT_NE(console.Text().find("ReadWithOffset error: 9\n"), std::string::npos);
}

TEST(FileStream, ScrambledHeaderReadCorrectsOnlyTheBytesFromOffsetsBelowFour) {
    kztest::TempDir dir;
    std::vector<uint8_t> raw = {10, 20, 30, 40, 50, 60};
    ASSERT_TRUE(kztest::writeFile(dir.file("h.bin"), raw.data(), raw.size()));
    kzf::FileStream f(dir.file("h.bin").c_str(), kzf::kFileRead | kzf::kFileScrambledHeader | kAsIs);
    // Starting at offset 2 makes the three-byte read cross the end of the header: offsets 2 and 3
    // are corrected, offset 4 is not.
    ASSERT_EQ(f.Seek(2, 0), 1);
    uint8_t buf[3];
    ASSERT_EQ(f.Read(buf, 3), 3);
    // The correction is chosen by the offset in the file and not by the place in the buffer, so
    // buf[0] uses entry 2. The cast keeps the sum within one byte, wrapping at 256.
    EXPECT_EQ(buf[0], uint8_t(30 + kzf::kHeaderCorrection[2]));
    EXPECT_EQ(buf[1], uint8_t(40 + kzf::kHeaderCorrection[3]));
    EXPECT_EQ(buf[2], 50);
    // Reads past offset 3 and positioned reads are left alone.
    ASSERT_EQ(f.Read(buf, 1), 1);
    EXPECT_EQ(buf[0], 60);
    ASSERT_EQ(f.ReadAt(buf, 2, 0), 2);
    // A positioned read returns the stored byte even for offset 0 of a stream opened with
    // kFileScrambledHeader.
    EXPECT_EQ(buf[0], 10);
}

TEST(FileStream, FilesOfTheToolsWriterReadBackByteExact) {
    kztest::TempDir dir;
    const std::string tool = kziotest::sourceDir() + "/tools/scrambled_header_file.py";
    // Sizes 3, 4 and 5 lie around the four-byte header, and 0 and 1 cover files that hold none or
    // little of it.
    for (size_t size : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(5), size_t(70000)}) {
        std::vector<uint8_t> data = RandomBytes(size, uint32_t(size) + 7);
        std::string plain = dir.file("plain" + std::to_string(size));
        std::string packed = dir.file("packed" + std::to_string(size));
        ASSERT_TRUE(kztest::writeFile(plain, data.data(), data.size()));
        ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + kztest::shellQuote(tool) + " write " +
                              kztest::shellQuote(plain) + " " + kztest::shellQuote(packed)),
                  0);
        std::vector<uint8_t> stored = kztest::readFile(packed);
        // Scrambling changes bytes in place and adds none, so the stored file is as long as the
        // plain one.
        ASSERT_EQ(stored.size(), size);
        // Shorter files do not have the four bytes this comparison reads.
        if (size >= 4) {
            EXPECT_NE(std::memcmp(stored.data(), data.data(), 4), 0);
        }

        // Whole, and in pieces that start inside the header.
        kzf::FileStream f(packed.c_str(), kzf::kFileRead | kzf::kFileScrambledHeader | kAsIs);
        ASSERT_TRUE(f.IsOpen()) << size;
        std::vector<uint8_t> back(size);
        ASSERT_EQ(f.Read(back.data(), uint32_t(size)), int32_t(size));
        EXPECT_EQ(back, data) << size;
        ASSERT_EQ(f.Seek(0, 0), 1);
        std::vector<uint8_t> pieces;
        uint8_t piece[3];
        // The pieces cover offsets 0 to 2, then 3 to 5, so the header ends inside the second one.
        // The loop stops when Read returns 0 at the end of the file.
        for (int32_t n; (n = f.Read(piece, 3)) > 0;) pieces.insert(pieces.end(), piece, piece + n);
        EXPECT_EQ(pieces, data) << size;
    }
}

// --- folders and alternate folders ----------------------------------------------------------

TEST(FileStream, AlternateEntryZeroWinsOverTheDataFolderWithLocation0x800) {
    kztest::TempDir dir;
    // Declared after the temporary folder, so the old working directory is back before that folder
    // object is destroyed.
    kziotest::CwdRestore cwd;
    ASSERT_EQ(mkdir(dir.file("bundle").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("bundle/data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("Documents").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("Documents/data").c_str(), 0755), 0);
    ASSERT_TRUE(kztest::writeFile(dir.file("bundle/data/a.bin"), "bundle"));
    ASSERT_TRUE(kztest::writeFile(dir.file("bundle/data/b.bin"), "only-in-bundle"));
    ASSERT_TRUE(kztest::writeFile(dir.file("Documents/data/a.bin"), "documents"));

    kzf::FileSystem root;
    // The opens below are never handed this object, yet paths without a location flag are looked
    // up in the data folder set here.
    ASSERT_TRUE(root.SetFolders(dir.file("bundle").c_str(), "", ""));
    // The alternate folder is given relative to the working directory, so "../Documents" only
    // leads to the right place from inside bundle.
    ASSERT_EQ(chdir(dir.file("bundle").c_str()), 0);
    ASSERT_EQ(kzf::SetAlternateFolder(0, "../Documents"), 1);
    struct Restore {
        ~Restore() { kzf::SetAlternateFolder(0, "."); }
    } restore;

    kzf::FileStream f;
    ASSERT_EQ(f.Open("data/a.bin", kzf::kFileRead | kzf::kFileLocationAlternate), 1);
    std::string text(9, '\0');
    EXPECT_EQ(f.Read(text.data(), 9), 9);
    EXPECT_EQ(text, "documents");
    uint32_t location = 0;
    // The path is the folder entry joined with the name, left relative as it was set.
    EXPECT_STREQ(f.GetPath(&location), "../Documents/data/a.bin");
    EXPECT_EQ(location, kzf::kFileLocationAlternate);

    // Not in the alternate folder: the data folder serves it.
    ASSERT_EQ(f.Open("data/b.bin", kzf::kFileRead | kzf::kFileLocationAlternate), 1);
    EXPECT_EQ(std::string(f.GetPath(nullptr)), dir.file("bundle/data/b.bin"));
    // Without bit 0x800 the alternate folders are not searched.
    ASSERT_EQ(f.Open("data/a.bin", kzf::kFileRead), 1);
    EXPECT_EQ(std::string(f.GetPath(nullptr)), dir.file("bundle/data/a.bin"));
    // With the table disabled neither.
    kzf::SetAlternateFoldersEnabled(false);
    ASSERT_EQ(f.Open("data/a.bin", kzf::kFileRead | kzf::kFileLocationAlternate), 1);
    kzf::SetAlternateFoldersEnabled(true);
    EXPECT_EQ(std::string(f.GetPath(nullptr)), dir.file("bundle/data/a.bin"));
}

TEST(FileStream, FullPathOfAFileFoundInARelativeAlternateFolderIsAbsoluteAndCutToTheBuffer) {
    kztest::TempDir dir;
    kziotest::CwdRestore cwd;
    ASSERT_EQ(mkdir(dir.file("bundle").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("Documents").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("Documents/fonts").c_str(), 0755), 0);
    ASSERT_TRUE(kztest::writeFile(dir.file("Documents/fonts/a.ttf"), "font"));
    ASSERT_EQ(chdir(dir.file("bundle").c_str()), 0);
    ASSERT_EQ(kzf::SetAlternateFolder(0, "../Documents"), 1);
    struct Restore {
        ~Restore() { kzf::SetAlternateFolder(0, "."); }
    } restore;
    char expected[PATH_MAX];
    // The expected path also goes through realpath, so symbolic links in the temporary folder's
    // own path do not cause a difference.
    ASSERT_NE(realpath(dir.file("Documents/fonts/a.ttf").c_str(), expected), nullptr);

    kzf::FileStream f;
    char full[256];
    // Not open yet: nothing to give.
    std::memset(full, 'x', sizeof full);
    // The buffer is filled with x first, so an empty string proves that the call wrote a
    // terminator even with no file open.
    f.GetFullPath(full, sizeof full);
    EXPECT_STREQ(full, "");

    // Flags 2049: read, searching the alternate folders first.
    ASSERT_EQ(f.Open("fonts/a.ttf", 2049), 1);
    EXPECT_STREQ(f.GetPath(nullptr), "../Documents/fonts/a.ttf");
    EXPECT_EQ(f.GetFullPath(full, sizeof full), 0x800u);
    EXPECT_STREQ(full, expected);
    // A short buffer holds the path's start, terminated.
    char shortBuffer[8];
    f.GetFullPath(shortBuffer, sizeof shortBuffer);
    // Eight bytes hold seven characters of the path and the terminator.
    EXPECT_EQ(std::string(shortBuffer), std::string(expected).substr(0, 7));
    f.Close();
    f.GetFullPath(full, sizeof full);
    EXPECT_STREQ(full, "");
}

TEST(FileStream, RedirectedOpenReadsTheReplacementWithCorrectedHeader) {
    kztest::TempDir dir;
    kzf::FileSystem root;
    // The bundle folder is never made, so the data can only come from the redirection.
    ASSERT_TRUE(root.SetFolders(dir.file("bundle").c_str(), "", ""));
    std::vector<uint8_t> data = {'R', 'E', 'A', 'L', '!'};
    std::vector<uint8_t> stored = data;
    // The served copy is stored scrambled because a redirected stream corrects the header even
    // though the caller did not pass kFileScrambledHeader. A plain copy would come back with its
    // first four bytes changed.
    kzf::ScrambleHeader(stored.data(), stored.size(), 0);
    ASSERT_TRUE(kztest::writeFile(dir.file("served.bin"), stored.data(), stored.size()));
    kzf::AddPathRedirection("textures/t.bin", dir.file("served.bin").c_str());
    struct Restore {
        ~Restore() { kzf::ClearPathRedirections(); }
    } restore;

    kzf::FileStream f("textures/t.bin", kzf::kFileRead);
    ASSERT_TRUE(f.IsOpen());
    // The caller asked for kFileRead only; the open adds this flag when a redirection matches.
    EXPECT_EQ(f.GetFlags() & kzf::kFileRedirected, kzf::kFileRedirected);
    std::vector<uint8_t> back(5);
    EXPECT_EQ(f.Read(back.data(), 5), 5);
    EXPECT_EQ(back, data);
}

TEST(FileStream, ChecksumFlagChecksTheRegistryAndClosesOnAMismatch) {
    kztest::TempDir dir;
    std::vector<uint8_t> data = RandomBytes(300000, 3);
    std::string good = dir.file("good.bin"), bad = dir.file("bad.bin"), free_ = dir.file("free.bin");
    for (const std::string& p : {good, bad, free_}) ASSERT_TRUE(kztest::writeFile(p, data.data(), data.size()));
    kzf::ChecksumRegistry& registry = kzf::ChecksumRegistry::Get();
    uint32_t crc = kzf::Crc32(0, data.data(), data.size());
    registry.AddChecksum(good.c_str(), crc, false);
    // Flipping the lowest bit gives a value that is sure to differ from the real CRC.
    registry.AddChecksum(bad.c_str(), crc ^ 1u, false);

    kzf::FileStream f;
    EXPECT_EQ(f.Open(good.c_str(), kzf::kFileRead | kzf::kFileChecksum | kAsIs), 1);
    // The check has to read the whole file, so the position must be put back to the start before
    // the caller gets the stream.
    EXPECT_EQ(f.Tell(), 0u);
    // A file without an entry always passes.
    EXPECT_EQ(f.Open(free_.c_str(), kzf::kFileRead | kzf::kFileChecksum | kAsIs), 1);
    // Without the flag nothing is checked.
    EXPECT_EQ(f.Open(bad.c_str(), kzf::kFileRead | kAsIs), 1);
    {
        CapturedConsole console;
        EXPECT_EQ(f.Open(bad.c_str(), kzf::kFileRead | kzf::kFileChecksum | kAsIs), 0);
        // The comparison is for the full text, so a second message or a different path would fail
        // as well.
        EXPECT_EQ(console.Text(), "Corrupted file : " + bad + "\n");
    }
    EXPECT_EQ(f.GetError(), kzf::kStreamChecksumMismatch);
    EXPECT_FALSE(f.IsOpen());
}

// --- profiler ----------------------------------------------------------------------------------

class RecordingProfiler : public kzf::Profiler {
public:
    // Keeps the scopes in the order they open, as "name|detail", or the name alone when there is
    // no detail. The text is copied, so the record need not outlive the call.
    void Begin(const kzf::ProfilerScopeRecord& scope) override {
        std::lock_guard<std::mutex> guard(mutex);
        names.push_back(std::string(scope.name) + (scope.detail ? std::string("|") + scope.detail : ""));
    }
    void End() override {}
    std::mutex mutex;
    std::vector<std::string> names;
};

TEST(FileStream, ProfilerScopesOpenOnlyWhileFileProfilingIsOn) {
    kztest::TempDir dir;
    std::string path = dir.file("p.bin");
    ASSERT_TRUE(kztest::writeFile(path, "abc"));
    RecordingProfiler profiler;
    kzf::setProfiler(&profiler);
    // Declared after the profiler, so the global pointer is cleared before the profiler itself is
    // destroyed.
    struct Restore {
        ~Restore() { kzf::setProfiler(nullptr); }
    } restore;
    char buf[3];
    {
        kzf::FileStream f(path.c_str(), kzf::kFileRead | kAsIs);
        f.Read(buf, 3);
    }
    // The block above opened, read and closed a file, and none of the three may report while file
    // profiling is off.
    EXPECT_TRUE(profiler.names.empty());
    profiler.fileProfiling = 1;
    {
        kzf::FileStream f(path.c_str(), kzf::kFileRead | kzf::kFileWrite | kAsIs);
        f.Read(buf, 3);
        f.Write(buf, 1);
    }
    // Only the open carries the path as detail. The close comes from the destructor at the end of
    // the block, which is why the names are compared after it.
    std::vector<std::string> expected = {"[kzf] FileStream::Open|" + path, "[kzf] FileStream::Read",
                                         "[kzf] FileStream::Write", "[kzf] FileStream::Close"};
    EXPECT_EQ(profiler.names, expected);
}

// --- asynchronous reads ------------------------------------------------------------------------

// Records the chunks the reader asks for.
class ChunkStream : public kzf::FileStream {
public:
    // The reader fetches its data through this virtual call on its own thread, so the list needs
    // the lock. The size is noted before the read and is therefore what was asked for, not what
    // came back.
    int32_t ReadAt(void* buffer, uint32_t size, uint32_t offset) override {
        {
            std::lock_guard<std::mutex> guard(mutex);
            chunks.push_back(size);
        }
        return FileStream::ReadAt(buffer, size, offset);
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<uint32_t> Chunks() {
        std::lock_guard<std::mutex> guard(mutex);
        return chunks;
    }
    std::mutex mutex;
    std::vector<uint32_t> chunks;
};

// Collects what a callback received. The members are atomic because the reader's thread writes
// them while the test's thread reads them.
struct Completion {
    std::atomic<int> calls{0};
    std::atomic<int32_t> result{0};
    std::atomic<kzf::IOStream*> stream{nullptr};
    static void Callback(int32_t result, kzf::IOStream* stream, void* user) {
        Completion* c = static_cast<Completion*>(user);
        c->result = result;
        c->stream = stream;
        // The count goes up last, so a thread that sees a new call also sees the result and stream
        // stored for it.
        c->calls.fetch_add(1);
    }
};

TEST(FileStreamAsync, FortyThousandBytesComeInThreeChunksAndOneCallback) {
    kztest::TempDir dir;
    std::vector<uint8_t> data = RandomBytes(50000, 11);
    ASSERT_TRUE(kztest::writeFile(dir.file("a.bin"), data.data(), data.size()));
    ChunkStream f;
    ASSERT_EQ(f.Open(dir.file("a.bin").c_str(), kzf::kFileRead | kAsIs), 1);
    std::vector<uint8_t> out(40000);
    Completion done;
    EXPECT_EQ(f.ReadASync(out.data(), 40000, 1000, &Completion::Callback, &done), 1);
    EXPECT_EQ(kzf::WaitForPendingReads(&f, 10000), 1);
    EXPECT_EQ(done.calls.load(), 1);
    EXPECT_EQ(done.result.load(), 40000);
    EXPECT_EQ(done.stream.load(), &f);
    // The 40000 bytes are split into pieces of at most 16384: two full ones make 32768 and leave
    // 7232. Each piece is a ReadAt call, but the callback runs once with the total.
    EXPECT_EQ(f.Chunks(), (std::vector<uint32_t>{16384, 16384, 7232}));
    EXPECT_EQ(out, std::vector<uint8_t>(data.begin() + 1000, data.begin() + 41000));
    EXPECT_EQ(f.GetPendingReads(), 0);
    // The stream's own position did not move.
    EXPECT_EQ(f.Tell(), 0u);
}

TEST(FileStreamAsync, AReadPastTheEndReachesTheCallbackAsMinusOne) {
    kztest::TempDir dir;
    std::vector<uint8_t> data = RandomBytes(20000, 12);
    ASSERT_TRUE(kztest::writeFile(dir.file("a.bin"), data.data(), data.size()));
    kzf::FileStream f(dir.file("a.bin").c_str(), kzf::kFileRead | kAsIs);
    std::vector<uint8_t> out(40000);
    Completion shortRead, closed, empty;
    f.ReadASync(out.data(), 40000, 0, &Completion::Callback, &shortRead);
    // A read of zero bytes is not dropped; its callback still comes, with result 0.
    f.ReadASync(out.data(), 0, 0, &Completion::Callback, &empty);
    // No callback: the request is still served and leaves the queue.
    f.ReadASync(out.data(), 10, 0, nullptr, nullptr);
    // Close waits for all three requests, so their results can be checked right after it.
    f.Close();
    EXPECT_EQ(shortRead.result.load(), -1);
    EXPECT_EQ(empty.calls.load(), 1);
    EXPECT_EQ(empty.result.load(), 0);
    // The failed read still left the 20000 bytes that exist in the buffer. The ten-byte request
    // writes to the same place, but with the same bytes of the file, so it does not disturb this
    // comparison.
    EXPECT_EQ(std::memcmp(out.data(), data.data(), 20000), 0);
    CapturedConsole console;
    // A request on a closed stream is still queued and answered. The failure comes through the
    // callback as -1, so the wait below is needed before looking at it.
    f.ReadASync(out.data(), 100, 0, &Completion::Callback, &closed);
    EXPECT_EQ(kzf::WaitForPendingReads(&f, 10000), 1);
    EXPECT_EQ(closed.result.load(), -1);
}

TEST(FileStreamAsync, CloseRightAfterQueuingOnSeveralStreamsWaitsForEveryCallback) {
    kztest::TempDir dir;
    constexpr int kStreams = 4, kReads = 5;
    constexpr uint32_t kSize = 100000;
    std::vector<uint8_t> data = RandomBytes(kSize, 13);
    struct Slot {
        kzf::FileStream stream;
        std::atomic<int> callbacks{0};
        std::atomic<bool> closed{false};
        std::atomic<int> late{0};
        std::vector<uint8_t> out[kReads];
    };
    auto callback = [](int32_t result, kzf::IOStream*, void* user) {
        Slot* slot = static_cast<Slot*>(user);
        // The delay makes each callback slow enough that a Close which returned too early would
        // set closed before the callback tests it.
        std::this_thread::sleep_for(2ms);
        if (slot->closed.load()) slot->late.fetch_add(1);
        if (result == int32_t(kSize)) slot->callbacks.fetch_add(1);
    };
    // Slots are held by pointer because their atomics cannot be moved, and because the address
    // handed to the callbacks must stay the same while the vector grows.
    std::vector<std::unique_ptr<Slot>> slots;
    for (int i = 0; i < kStreams; ++i) {
        std::string path = dir.file("s" + std::to_string(i));
        ASSERT_TRUE(kztest::writeFile(path, data.data(), data.size()));
        slots.push_back(std::make_unique<Slot>());
        ASSERT_EQ(slots.back()->stream.Open(path.c_str(), kzf::kFileRead | kAsIs), 1);
    }
    // All 20 reads are queued before the first Close, so every stream is closed while requests of
    // other streams are mixed with its own.
    for (auto& slot : slots)
        for (auto& out : slot->out) {
            out.resize(kSize);
            slot->stream.ReadASync(out.data(), kSize, 0, callback, slot.get());
        }
    for (auto& slot : slots) {
        slot->stream.Close();
        slot->closed = true;
        EXPECT_EQ(slot->callbacks.load(), kReads);
        EXPECT_EQ(slot->stream.GetPendingReads(), 0);
    }
    // Gives a callback that wrongly came after Close the time to show up in late.
    std::this_thread::sleep_for(20ms);
    for (auto& slot : slots) {
        EXPECT_EQ(slot->late.load(), 0);
        for (auto& out : slot->out) EXPECT_EQ(out, data);
    }
}

TEST(FileStreamAsync, WaitForPendingReadsTimesOutWhileACallbackHoldsTheReader) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("a.bin"), "0123456789"));
    kzf::FileStream f(dir.file("a.bin").c_str(), kzf::kFileRead | kAsIs);
    std::atomic<bool> release{false};
    char out[10];
    f.ReadASync(out, 10, 0,
                [](int32_t, kzf::IOStream*, void* user) {
                    auto* r = static_cast<std::atomic<bool>*>(user);
                    // The loop gives up after 5000 rounds of about a millisecond, so the reader is
                    // not held for good if the test stops before it sets release.
                    for (int i = 0; i < 5000 && !r->load(); ++i) std::this_thread::sleep_for(1ms);
                },
                &release);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kzf::WaitForPendingReads(&f, 30), 0);
    // The limit is a little under the 30 ms asked for, to allow for small differences in timing.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
    // The read itself is done before its callback runs (which may destroy the stream): only
    // the queue still holds the request.
    EXPECT_EQ(f.GetPendingReads(), 0);
    release = true;
    // A negative time means waiting without a limit. It ends here because release has just been
    // set.
    EXPECT_EQ(kzf::WaitForPendingReads(&f, -1), 1);
    EXPECT_EQ(f.GetPendingReads(), 0);
}

TEST(FileStreamAsync, ACallbackMayCloseItsOwnStream) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("a.bin"), "0123456789"));
    kzf::FileStream f(dir.file("a.bin").c_str(), kzf::kFileRead | kAsIs);
    char out[10];
    // Close normally waits for the stream's reads, and here it runs on the reader's own thread.
    // This works because the read no longer counts as pending when its callback starts; otherwise
    // the reader would wait for itself.
    f.ReadASync(out, 10, 0, [](int32_t, kzf::IOStream* s, void*) { s->Close(); }, nullptr);
    EXPECT_EQ(kzf::WaitForPendingReads(&f, 10000), 1);
    EXPECT_FALSE(f.IsOpen());
}

TEST(FileStreamAsync, AReadOnAnIdleReaderStartsWellBeforeTheWakeUpTimeOut) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("a.bin"), "0123456789"));
    kzf::FileStream f(dir.file("a.bin").c_str(), kzf::kFileRead | kAsIs);
    char out[10];
    Completion warm;
    // The first read gets the reader running, so the timed rounds measure waking it up and not
    // starting it.
    f.ReadASync(out, 10, 0, &Completion::Callback, &warm);
    ASSERT_EQ(kzf::WaitForPendingReads(&f, 10000), 1);
    for (int round = 0; round < 5; ++round) {
        // Long enough for the reader to be waiting again.
        std::this_thread::sleep_for(30ms);
        Completion c;
        auto start = std::chrono::steady_clock::now();
        f.ReadASync(out, 10, 0, &Completion::Callback, &c);
        ASSERT_TRUE(kztest::waitFor([&] { return c.calls.load() == 1; }, 5000ms));
        // A lost wake-up would cost the full 1000 ms.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << round;
        // The callback has run, but the queue may still hold the request. Waiting for it to leave
        // keeps each round from starting with work of the last one.
        ASSERT_EQ(kzf::WaitForPendingReads(&f, 10000), 1);
    }
}

// Notes the application's profiling calls as "+name" and "-". They come from the reader's thread,
// so the list is guarded by a mutex.
class ProfilingApp : public kzftest::TestApp {
public:
    void ProfileBegin(const char* name) override {
        std::lock_guard<std::mutex> guard(mutex);
        names.push_back(std::string("+") + name);
    }
    void ProfileEnd() override {
        std::lock_guard<std::mutex> guard(mutex);
        names.push_back("-");
    }
    std::mutex mutex;
    std::vector<std::string> names;
};

TEST(FileStreamAsync, AsyncReadProfilingReportsReadsAndCallbacksToTheApplication) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("a.bin"), "0123456789"));
    kziotest::CwdRestore cwd;
    ProfilingApp app;
    kzf::FileStream f(dir.file("a.bin").c_str(), kzf::kFileRead | kAsIs);
    char out[10];
    Completion c;
    f.ReadASync(out, 10, 0, &Completion::Callback, &c);
    // This read is finished before profiling is switched on, so it must leave nothing in the list.
    ASSERT_EQ(kzf::WaitForPendingReads(&f, 10000), 1);
    app.EnableAsyncReadProfiling(true);
    f.ReadASync(out, 10, 0, &Completion::Callback, &c);
    f.ReadASync(out, 10, 0, nullptr, nullptr);
    ASSERT_EQ(kzf::WaitForPendingReads(&f, 10000), 1);
    app.EnableAsyncReadProfiling(false);
    std::lock_guard<std::mutex> guard(app.mutex);
    // The request with a callback gives a read pair and a callback pair; the one without gives a
    // read pair only.
    EXPECT_EQ(app.names, (std::vector<std::string>{"+read", "-", "+callback", "-", "+read", "-"}));
}

TEST(FileStreamAsync, StopAsyncReaderServesTheQueueAndALaterReadStartsItAgain) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("a.bin"), "0123456789"));
    kzf::FileStream f(dir.file("a.bin").c_str(), kzf::kFileRead | kAsIs);
    char out[10];
    Completion a, b;
    f.ReadASync(out, 10, 0, &Completion::Callback, &a);
    kzf::StopAsyncReader();
    // No wait comes before this check: stopping the reader returns only after the queued read and
    // its callback are done.
    EXPECT_EQ(a.calls.load(), 1);
    // Nothing starts the reader again explicitly; queuing a request is enough.
    f.ReadASync(out, 10, 0, &Completion::Callback, &b);
    EXPECT_EQ(kzf::WaitForPendingReads(&f, 10000), 1);
    EXPECT_EQ(b.result.load(), 10);
}

} // namespace
