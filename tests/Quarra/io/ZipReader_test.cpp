// Zip archives written by Debian's zip and by Python's zipfile, read through CZipReader.
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/io/CZipReader.h"

#include "ArchiveTestKit.h"
#include "RecordingLogger.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using quarra::CZipReader;
using quarra::IReadFile;
using quarra::RefPtr;

namespace {

// The source tree every archive is made from: mixed case, nested folders, an empty file and
// one large entry that spans many reads.
const std::map<std::string, std::string>& treeFiles() {
    // Built once, on the first call, and kept for the whole run, so references taken from it with
    // at() stay valid. The archives are made from this map and the tests compare what they read
    // with it; a new entry also changes the file counts expected below.
    static const std::map<std::string, std::string> files = {
        {"a.txt", "plain text at the top\n"},
        {"b.txt", "bee\n"},
        {"empty.txt", ""},
        {"Dir/A.txt", "upper-case folder, upper-case name\n"},
        {"Dir/Sub/Data.BIN", iotest::mixedBytes(300000, 1)},
        {"Dir/Sub/small.bin", iotest::mixedBytes(1000, 2)},
        {"lower/Mixed.Case.Txt", iotest::mixedBytes(20000, 3)},
    };
    return files;
}

// Archives made once for all tests of this file.
class Archives {
public:
    // The constructor is private and runs on the first call, in the first SetUp, so the zip and
    // Python commands run once however many tests follow. The folder behind it lives until the
    // program ends.
    static Archives& get() {
        static Archives a;
        return a;
    }

    std::string path(const std::string& name) const { return dir_.file(name); }
    const std::string& tree() const { return tree_; }
    bool ok() const { return ok_; }

    // Runs a command in the tree's folder.
    bool inTree(const std::string& command) const {
        // With "&&" the command does not run when the folder cannot be entered, so a failed cd
        // cannot make an archive of some other folder; it gives false instead.
        return kztest::run("cd " + kztest::shellQuote(tree_) + " && " + command) == 0;
    }

private:
    // Each step is joined with "&=", which does not short-circuit: later steps still run after a
    // failure, and one failure is enough to leave ok_ false.
    Archives() : tree_(dir_.file("tree")) {
        for (const auto& [name, content] : treeFiles()) ok_ &= iotest::put(tree_, name, content);
        // The archives go beside the tree, not into it, so that "zip -r . " never packs an archive
        // made earlier. The quoted folder and the unquoted "/stored.zip" after it form one word
        // for the shell.
        const std::string out = kztest::shellQuote(dir_.path());
        // With -r zip also adds an entry for each folder, named with a trailing "/". The tests
        // that walk an archive therefore have to treat such names apart from files.
        ok_ &= inTree("zip -q -r -0 " + out + "/stored.zip .");
        ok_ &= inTree("zip -q -r -9 " + out + "/deflated.zip .");
        // To a pipe: zip cannot go back to fill in the sizes, so they follow the data.
        ok_ &= inTree("zip -q -r -9 - . | cat > " + out + "/piped.zip");
        // Python's zipfile on a stream it cannot seek: stored and deflated entries with
        // descriptors.
        const std::string script =
            "import sys, zipfile\n"
            "class Stream:\n"
            "    def __init__(self, f): self.f = f\n"
            "    def write(self, b): return self.f.write(b)\n"
            "    def flush(self): self.f.flush()\n"
            "out = open(sys.argv[1], 'wb')\n"
            "with zipfile.ZipFile(Stream(out), 'w') as z:\n"
            "    z.write('Dir/Sub/Data.BIN', 'Dir/Sub/Data.BIN', zipfile.ZIP_DEFLATED)\n"
            "    z.write('a.txt', 'a.txt', zipfile.ZIP_STORED)\n"
            "    z.write('lower/Mixed.Case.Txt', 'lower/Mixed.Case.Txt', zipfile.ZIP_STORED)\n"
            "    z.write('empty.txt', 'empty.txt', zipfile.ZIP_DEFLATED)\n"
            "out.close()\n";
        ok_ &= kztest::writeFile(dir_.file("unseekable.py"), script);
        ok_ &= inTree(std::string(kztest::python3()) + " " + kztest::shellQuote(dir_.file("unseekable.py")) + " " +
                      out + "/unseekable.zip");
    }

    // Must stay declared before tree_: members are initialised in declaration order, and the
    // constructor calls dir_.file() to set tree_.
    kztest::TempDir dir_;
    std::string tree_;
    bool ok_ = true;
};

// Gives null when the archive file itself cannot be opened; a file that opens but holds no archive
// still gives a reader, with no entries. With handles at 0 each stored entry reads through a clone
// of its own, with a positive number through pooled handles.
RefPtr<CZipReader> openZip(const std::string& path, bool ignoreCase = false, bool ignorePaths = false,
                           int32_t handles = 0) {
    RefPtr<IReadFile> file = quarra::createReadFile(path.c_str());
    if (!file) return nullptr;
    return RefPtr<CZipReader>(new CZipReader(file.get(), ignoreCase, ignorePaths, handles));
}

// Reads an archive from memory, so that a test can cut or patch the bytes without writing a file.
// The name is what the reader's log lines are searched for. The spare byte in the buffer is not
// counted in the size passed on.
RefPtr<CZipReader> zipFromBytes(const std::string& bytes, const char* name, bool ignoreCase = false,
                                bool ignorePaths = false) {
    uint8_t* copy = new uint8_t[bytes.size() + 1];
    std::copy(bytes.begin(), bytes.end(), copy);
    RefPtr<IReadFile> file = quarra::createMemoryReadFile(copy, int32_t(bytes.size()), name, true);
    return RefPtr<CZipReader>(new CZipReader(file.get(), ignoreCase, ignorePaths, 0));
}

// The independent reference for an entry's content. Any status but 0 counts as failure, even
// unzip's 1 for a mere warning, and gives a marker text that equals no file of the tree. unzip
// takes the name as a pattern, so a tree file with "*", "?" or "[" in its name would not be
// matched literally.
std::string unzipEntry(const std::string& archive, const std::string& name) {
    int status = -1;
    std::string out =
        kztest::runOutput("unzip -p " + kztest::shellQuote(archive) + " " + kztest::shellQuote(name) + " 2>/dev/null", &status);
    return status == 0 ? out : "<unzip failed>";
}

std::string fileBytes(const std::string& path) {
    std::vector<uint8_t> b = kztest::readFile(path);
    return std::string(b.begin(), b.end());
}

class ZipReaderTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so missing tools show up as this
    // one message and not as a string of misleading mismatches.
    void SetUp() override { ASSERT_TRUE(Archives::get().ok()) << "the fixture archives could not be made"; }
    const Archives& archives() { return Archives::get(); }
};

// Walks the reader's own list and opens each entry by its full name, which is also its key because
// both flags are off. An intact archive must give no log line at all, whether its sizes stand
// before the data or after it.
TEST_F(ZipReaderTest, EveryEntryEqualsUnzipReadWholeAndInSmallPieces) {
    for (const char* archive : {"stored.zip", "deflated.zip", "piped.zip", "unseekable.zip"}) {
        SCOPED_TRACE(archive);
        const std::string path = archives().path(archive);
        kztest::ScopedLogger log;
        RefPtr<CZipReader> zip = openZip(path);
        ASSERT_TRUE(zip);
        std::set<std::string> files;
        for (int32_t i = 0; i < zip->getFileCount(); ++i) {
            const quarra::SZipFileEntry* e = zip->getFileInfo(i);
            std::string name(e->fullName.c_str());
            SCOPED_TRACE(name);
            RefPtr<IReadFile> f = zip->createAndOpenFile(name.c_str());
            ASSERT_TRUE(f);
            // The test for an empty name comes first because back() on an empty string is
            // undefined.
            if (!name.empty() && name.back() == '/') {
                EXPECT_EQ(f->getSize(), 0) << "a folder entry opens as an empty file";
                char c;
                EXPECT_EQ(f->read(&c, 1), 0);
                continue;
            }
            files.insert(name);
            // The three reads below share one open file, so they also check that an entry can be
            // read again after its end was reached.
            const std::string expected = unzipEntry(path, name);
            EXPECT_EQ(f->getSize(), int32_t(expected.size()));
            EXPECT_TRUE(iotest::readAll(f.get()) == expected) << "whole read";
            EXPECT_TRUE(iotest::readInPieces(f.get(), 7) == expected) << "7-byte reads with seeks";
            EXPECT_TRUE(iotest::readInPieces(f.get(), 4096) == expected) << "4096-byte reads with seeks";
        }
        // The text after "<<" is evaluated only when the expectation fails, that is, when there is
        // at least one line; on success lines()[0] is not touched.
        EXPECT_TRUE(log->lines().empty()) << log->lines()[0].text;
        // The script packs four named files and no folders, while the zip commands pack the whole
        // tree of seven files. The gtest macros are built so that the else below still belongs to
        // this if.
        if (std::string(archive) != "unseekable.zip") EXPECT_EQ(files.size(), treeFiles().size());
        else EXPECT_EQ(files.size(), 4u);
    }
}

// A stored entry is read straight from its range of the archive, a deflated one is expanded into
// memory when it is opened. That difference decides when damage shows: at opening for deflated
// entries, at reading for stored ones, as the two damage tests expect.
TEST_F(ZipReaderTest, StoredEntriesAreWindowsAndDeflatedOnesMemoryFiles) {
    RefPtr<CZipReader> stored = openZip(archives().path("stored.zip"));
    RefPtr<CZipReader> deflated = openZip(archives().path("deflated.zip"));
    ASSERT_TRUE(stored && deflated);
    RefPtr<IReadFile> window = stored->createAndOpenFile("Dir/Sub/Data.BIN");
    RefPtr<IReadFile> memory = deflated->createAndOpenFile("Dir/Sub/Data.BIN");
    ASSERT_TRUE(window && memory);
    EXPECT_FALSE(window->isMemoryFile());
    EXPECT_TRUE(memory->isMemoryFile());
    EXPECT_STREQ(memory->getFileName(), "Dir/Sub/Data.BIN");
    // The window's name is the key; its full name the archive's full path and the key.
    EXPECT_STREQ(window->getFileName(), "Dir/Sub/Data.BIN");
    // The archive is opened a second time just to learn its full path, so the expected value does
    // not depend on how the temporary folder is spelled.
    RefPtr<IReadFile> archive = quarra::createReadFile(archives().path("stored.zip").c_str());
    EXPECT_EQ(std::string(window->getFullPath()), std::string(archive->getFullPath()) + "/Dir/Sub/Data.BIN");
}

// The two windows lie in the same archive file. If they shared one file position, the alternating
// reads would continue at each other's place and mix the contents.
TEST_F(ZipReaderTest, TwoWindowsOnOneArchiveReadIndependently) {
    RefPtr<CZipReader> zip = openZip(archives().path("stored.zip"));
    ASSERT_TRUE(zip);
    RefPtr<IReadFile> a = zip->createAndOpenFile("Dir/Sub/Data.BIN");
    RefPtr<IReadFile> b = zip->createAndOpenFile("lower/Mixed.Case.Txt");
    ASSERT_TRUE(a && b);
    const std::string& ea = treeFiles().at("Dir/Sub/Data.BIN");
    const std::string& eb = treeFiles().at("lower/Mixed.Case.Txt");
    std::string ra, rb;
    char buf[333];
    // n starts at 1 only to enter the loop. The second file, 20000 bytes in pieces of 100, is done
    // after 200 turns; the first, 300000 in pieces of 333, needs 901. The larger of both results
    // keeps the loop going until a turn in which neither gives anything.
    for (int32_t n = 1; n > 0;) {
        n = a->read(buf, sizeof buf);
        // A negative result must not reach the cast: as a size_t it would be a huge length.
        ra.append(buf, size_t(n > 0 ? n : 0));
        int32_t m = b->read(buf, 100);
        rb.append(buf, size_t(m > 0 ? m : 0));
        n = std::max(n, m);
    }
    EXPECT_TRUE(ra == ea);
    EXPECT_TRUE(rb == eb);
}

// Keys and lookups, one table per pair of the case and path flags. The archive holds
// Dir/A.txt, b.txt, Other/A.txt (after Dir/A.txt) and /root.txt.
TEST_F(ZipReaderTest, KeysAndLookupsFollowTheCaseAndPathFlags) {
    kztest::TempDir dir;
    // ZipInfo takes the name as it is given, so "/root.txt" keeps its leading slash in the
    // archive. The content repeats the name, which tells the two A.txt files apart when their keys
    // are equal.
    ASSERT_TRUE(kztest::writeFile(dir.file("make.py"),
                                  "import sys, zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                  "    for n in ['Dir/A.txt', 'b.txt', 'Other/A.txt', '/root.txt']:\n"
                                  "        z.writestr(zipfile.ZipInfo(n), 'content of ' + n)\n"));
    ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + dir.file("make.py") + " " + dir.file("k.zip")), 0);

    // The expected keys are sorted by byte value: "/" comes before upper case and upper case
    // before lower, so with both flags off "Other/A.txt" stands before "b.txt". The full names in
    // the lookups are lower case wherever ignoreCase is set, because the reader folds the full
    // name and not just the key.
    struct Case {
        bool ignoreCase, ignorePaths;
        std::vector<std::string> keys;  // sorted
        std::vector<std::pair<std::string, std::string>> lookups;  // name, full name found ("" none)
    } cases[] = {
        {true, true, {"/root.txt", "a.txt", "a.txt", "b.txt"},
         {{"x/B.TXT", "b.txt"}, {"A.TXT", "dir/a.txt"}, {"Dir\\a.txt", "dir/a.txt"}, {"/root.txt", "/root.txt"},
          {"root.txt", ""}, {"Dir/", ""}}},
        {false, false, {"/root.txt", "Dir/A.txt", "Other/A.txt", "b.txt"},
         {{"A.txt", ""}, {"Dir/A.txt", "Dir/A.txt"}, {"dir/a.txt", ""}, {"b.txt", "b.txt"}, {"x/b.txt", ""}}},
        {true, false, {"/root.txt", "b.txt", "dir/a.txt", "other/a.txt"},
         {{"DIR/A.TXT", "dir/a.txt"}, {"a.txt", ""}, {"Other/a.Txt", "other/a.txt"}}},
        {false, true, {"/root.txt", "A.txt", "A.txt", "b.txt"},
         {{"A.txt", "Dir/A.txt"}, {"a.txt", ""}, {"x/b.txt", "b.txt"}, {"x\\y/A.txt", "Dir/A.txt"}}},
    };
    // Take "Dir\a.txt" with both flags on: the backslash counts as a slash, the folder is dropped
    // and "a.txt" is looked up, which finds dir/a.txt. With paths kept and case ignored, a bare
    // "a.txt" finds nothing, since the keys are "dir/a.txt" and "other/a.txt". A lone leading
    // slash is not cut off as a path, so "root.txt" misses "/root.txt".
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ignoreCase " << c.ignoreCase << ", ignorePaths " << c.ignorePaths);
        RefPtr<CZipReader> zip = openZip(dir.file("k.zip"), c.ignoreCase, c.ignorePaths);
        ASSERT_TRUE(zip);
        std::vector<std::string> keys;
        // The keys are compared without sorting them here, so this also checks that the indices of
        // getFileInfo follow key order and not archive order.
        for (int32_t i = 0; i < zip->getFileCount(); ++i) keys.push_back(zip->getFileInfo(i)->key.c_str());
        EXPECT_EQ(keys, c.keys);
        for (const auto& [name, found] : c.lookups) {
            int32_t i = zip->findFile(name.c_str());
            // findFile gives a negative index for no match, and the condition keeps that index
            // away from getFileInfo.
            EXPECT_EQ(i >= 0 ? std::string(zip->getFileInfo(i)->fullName.c_str()) : std::string(), found) << name;
            RefPtr<IReadFile> f = zip->createAndOpenFile(name.c_str());
            // Opening by name has to agree with the lookup in both directions: a file where
            // findFile has an index, null where it has none.
            EXPECT_EQ(bool(f), !found.empty()) << name;
        }
    }
    // The path of an entry is its name up to the last "/": none for a lone leading one.
    RefPtr<CZipReader> zip = openZip(dir.file("k.zip"), true, true);
    EXPECT_STREQ(zip->getFileInfo(zip->findFile("b.txt"))->path.c_str(), "");
    EXPECT_STREQ(zip->getFileInfo(zip->findFile("/root.txt"))->path.c_str(), "");
    // Equal keys: the first in archive order is found.
    RefPtr<IReadFile> f = zip->createAndOpenFile("a.txt");
    ASSERT_TRUE(f);
    EXPECT_EQ(iotest::readAll(f.get()), "content of Dir/A.txt");
    // The path keeps its trailing slash and is folded to lower case with the name, while the
    // content checked above still shows the spelling used in the script.
    EXPECT_STREQ(zip->getFileInfo(zip->findFile("a.txt"))->path.c_str(), "dir/");
}

// Such entries stay in the list and are refused only when opened, so getFileCount counts them. A
// caller has to expect null from an entry that it has just found.
TEST_F(ZipReaderTest, UnsupportedMethodAndEncryptedEntriesAreRefusedWithALogLine) {
    kztest::TempDir dir;
    const std::string out = kztest::shellQuote(dir.path());
    ASSERT_TRUE(archives().inTree("zip -q -Z bzip2 " + out + "/bz.zip lower/Mixed.Case.Txt"));
    // Two encrypted archives, one compressed and one with -0, because stored and deflated entries
    // are opened in different ways and both have to refuse.
    ASSERT_TRUE(archives().inTree("zip -q -e -P secret " + out + "/enc.zip a.txt b.txt"));
    ASSERT_TRUE(archives().inTree("zip -q -0 -e -P secret " + out + "/enc0.zip a.txt"));

    kztest::ScopedLogger log;
    RefPtr<CZipReader> bz = openZip(dir.file("bz.zip"));
    ASSERT_EQ(bz->getFileCount(), 1);
    EXPECT_EQ(bz->getFileInfo(0)->header.compressionMethod, 12);
    EXPECT_FALSE(bz->createAndOpenFile("lower/Mixed.Case.Txt"));
    auto lines = log->lines();
    // Exactly one line: the refusal must not be reported twice, and opening the archive itself
    // must log nothing. The entry is named in the hint, not in the text.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "file has unsupported compression method.");
    EXPECT_EQ(lines[0].hint, "lower/Mixed.Case.Txt");
    EXPECT_EQ(lines[0].level, quarra::ELL_ERROR);

    for (const char* name : {"enc.zip", "enc0.zip"}) {
        // Without this the lines of the first archive would satisfy the checks made for the
        // second.
        log->clear();
        RefPtr<CZipReader> enc = openZip(dir.file(name));
        ASSERT_GE(enc->getFileCount(), 1) << name;
        EXPECT_FALSE(enc->createAndOpenFile("a.txt")) << name;
        EXPECT_TRUE(log->contains("encrypted", quarra::ELL_ERROR)) << name;
        EXPECT_TRUE(log->contains("a.txt")) << name;
    }
}

// Every entry that still opens from a damaged archive holds exactly its content; what is lost
// is logged with the archive's name.
TEST_F(ZipReaderTest, CutArchivesGiveFewerEntriesNeverPartialData) {
    // The cuts fall at telling places of the format. The fixed part of a local header is 30 bytes,
    // so 29 ends inside the first one and 31 just after it; the end record without a comment is 22
    // bytes, so size - 23 removes it with one byte of the central directory.
    for (const char* archive : {"deflated.zip", "stored.zip", "piped.zip"}) {
        const std::string bytes = fileBytes(archives().path(archive));
        const size_t size = bytes.size();
        EXPECT_FALSE(zipFromBytes(bytes, "whole.zip")->isIncomplete()) << archive;
        for (size_t cut : {size_t(0), size_t(3), size_t(29), size_t(31), size_t(100), size / 4, size / 2, size - 200,
                           size - 23, size - 1}) {
            SCOPED_TRACE(testing::Message() << archive << " cut at " << cut);
            kztest::ScopedLogger log;
            RefPtr<CZipReader> zip = zipFromBytes(bytes.substr(0, cut), "cut.zip");
            int32_t files = 0;
            for (int32_t i = 0; i < zip->getFileCount(); ++i) {
                std::string name = zip->getFileInfo(i)->fullName.c_str();
                if (name.back() == '/') continue;
                RefPtr<IReadFile> f = zip->openFile(i);
                // A listed entry may still refuse to open. It then counts as lost, which is
                // allowed here as long as the loss is logged.
                if (!f) continue;
                ++files;
                // at() throws for a name that is not in the tree, so a garbled name fails the test
                // as surely as wrong content does.
                EXPECT_TRUE(iotest::readAll(f.get()) == treeFiles().at(name)) << name;
            }
            // A cut near the end may lose no file at all, so the log line and the flag are
            // required only when fewer files were served than the tree holds.
            if (files < int32_t(treeFiles().size()) && cut > 3) {
                EXPECT_TRUE(log->contains("cut.zip")) << "lost entries are logged";
                // The reader says that entries are missing, not only which ones it has.
                EXPECT_TRUE(zip->isIncomplete());
                EXPECT_TRUE(log->contains("cut.zip: the archive ends inside its entries", quarra::ELL_ERROR));
            }
            // Bytes that are no archive at all lost nothing of one.
            if (cut <= 3) {
                EXPECT_FALSE(zip->isIncomplete());
            }
            EXPECT_LE(files, int32_t(treeFiles().size()));
        }
    }
}

// The sizes and the other headers stay intact; only packed data changes. A deflated entry is
// expanded when it is opened, so the damage must show there as null, not as wrong bytes in a later
// read.
TEST_F(ZipReaderTest, DamagedDeflateDataIsRefusedWithArchiveAndEntryNamed) {
    const std::string bytes = fileBytes(archives().path("deflated.zip"));
    RefPtr<CZipReader> intact = zipFromBytes(bytes, "flip.zip");
    const quarra::SZipFileEntry* e = intact->getFileInfo(intact->findFile("Dir/Sub/Data.BIN"));
    ASSERT_TRUE(e);
    ASSERT_EQ(e->header.compressionMethod, 8);
    // Copied as plain numbers from the intact archive. They hold for the damaged copies too,
    // because flipping a byte moves nothing.
    const size_t start = size_t(e->dataPosition), packed = e->header.compressedSize;
    // (Not the last byte: its top bits may be padding after the end of the stream.)
    for (size_t at : {start, start + 1, start + packed / 3, start + packed / 2, start + packed - 5, start + packed - 2}) {
        // The masks flip the lowest bit, the highest bit and all eight. None is zero, so the byte
        // does change each time.
        for (uint8_t mask : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            SCOPED_TRACE(testing::Message() << "byte " << at - start << " of " << packed << " xor " << int(mask));
            std::string damaged = bytes;
            damaged[at] = char(damaged[at] ^ mask);
            kztest::ScopedLogger log;
            RefPtr<CZipReader> zip = zipFromBytes(damaged, "flip.zip");
            EXPECT_FALSE(zip->createAndOpenFile("Dir/Sub/Data.BIN"));
            EXPECT_TRUE(log->contains("flip.zip") && log->contains("Dir/Sub/Data.BIN"));
            // The other entries are untouched.
            RefPtr<IReadFile> other = zip->createAndOpenFile("lower/Mixed.Case.Txt");
            ASSERT_TRUE(other);
            EXPECT_TRUE(iotest::readAll(other.get()) == treeFiles().at("lower/Mixed.Case.Txt"));
        }
    }
}

// A byte flipped inside a stored entry fails every read of it, the first as much as the one
// that completes the entry: whole, in pieces, at an offset, through a clone, through a pooled
// handle or through the file system, with archive and entry named. A reader in pieces used to
// get all but the last piece (262,144 of 300,000 bytes) and take it for the file; the other
// entries of the archive read right, and an intact entry passes.
TEST_F(ZipReaderTest, DamagedStoredDataServesNoBytesAndTheOtherEntriesReadRight) {
    const std::string path = archives().path("stored.zip");
    const std::string bytes = fileBytes(path);
    RefPtr<CZipReader> intact = zipFromBytes(bytes, "flip.zip");
    const quarra::SZipFileEntry* e = intact->getFileInfo(intact->findFile("Dir/Sub/Data.BIN"));
    ASSERT_TRUE(e);
    ASSERT_EQ(e->header.compressionMethod, 0);
    const std::string content = treeFiles().at("Dir/Sub/Data.BIN");
    const size_t start = size_t(e->dataPosition), size = e->header.uncompressedSize;
    // Makes sure that the 100-byte ways below ask for less than the whole entry, so that their
    // failure cannot come from a read that completes it.
    ASSERT_GT(size, 100u);
    // Each way of reading gets a fresh archive, so that each checks for itself.
    const struct {
        const char* what;
        std::function<int64_t(IReadFile*)> read;  // bytes served
    } ways[] = {
        {"whole", [&](IReadFile* f) {
             std::string whole(size, '\0');
             return int64_t(f->read(&whole[0], uint32_t(size)));
         }},
        {"in 64 KiB pieces", [](IReadFile* f) { return int64_t(iotest::readAll(f).size()); }},
        {"the first piece", [](IReadFile* f) {
             // Covers bytes 0 to 99, so of the three damaged places only the first lies within it.
             // For the other two the bytes asked for are intact, and still none may be served.
             char piece[100];
             return int64_t(f->read(piece, sizeof piece));
         }},
        {"at an offset", [](IReadFile* f) {
             // Reads bytes 1000 to 1099, which none of the damaged places touches. A result of 0
             // shows that the entry is checked as a whole before any part of it is given out.
             char piece[100];
             return int64_t(f->readAt(piece, sizeof piece, 1000));
         }},
        {"through a clone", [](IReadFile* f) {
             RefPtr<IReadFile> c = f->clone(false);
             return c ? int64_t(iotest::readAll(c.get()).size()) : 0;
         }},
    };
    kztest::TempDir dir;
    // The first, the middle and the last byte of the entry: 0, 150000 and 299999 of 300000.
    for (size_t at : {size_t(0), size / 2, size - 1}) {
        std::string damaged = bytes;
        // Changes one bit and no length, so the headers still fit and the stored CRC is the only
        // thing that no longer agrees.
        damaged[start + at] = char(damaged[start + at] ^ 0x20);
        const std::string damagedPath = dir.file("flip.zip");
        // The same path is written anew for each damaged place. The readers of the round before
        // are gone by then, since they live inside the loops below.
        ASSERT_TRUE(kztest::writeFile(damagedPath, damaged));
        for (int32_t handles : {0, 2}) {
            for (const auto& way : ways) {
                SCOPED_TRACE(testing::Message() << "byte " << at << " of " << size << ", "
                                                << (handles ? "pooled handles, " : "own clones, ") << way.what);
                // A new logger for each way, so that a mismatch logged in one round cannot pass
                // for one in the next.
                kztest::ScopedLogger log;
                RefPtr<CZipReader> zip = openZip(damagedPath, false, false, handles);
                ASSERT_TRUE(zip);
                RefPtr<IReadFile> f = zip->createAndOpenFile("Dir/Sub/Data.BIN");
                // Opening has to succeed even though the data is damaged: a stored entry is not
                // read until somebody reads from it.
                ASSERT_TRUE(f);
                EXPECT_EQ(way.read(f.get()), 0);
                EXPECT_TRUE(log->contains("flip.zip") && log->contains("Data.BIN") && log->contains("CRC mismatch"));
                char one;
                // The failure stays with the file. In the clone round this is the first read of f
                // itself, which has to fail just as its clone did.
                EXPECT_EQ(f->read(&one, 1), 0) << "and every read after it";
                // These are opened from the same reader after the failure, so they also show that
                // the failed check leaves the shared archive handles usable.
                for (const char* other : {"Dir/Sub/small.bin", "lower/Mixed.Case.Txt", "a.txt"}) {
                    RefPtr<IReadFile> g = zip->createAndOpenFile(other);
                    ASSERT_TRUE(g) << other;
                    EXPECT_TRUE(iotest::readAll(g.get()) == treeFiles().at(other)) << other;
                }
            }
            // Through the file system, as the game opens its files.
            kztest::ScopedLogger log;
            RefPtr<quarra::CKzfFileSystem> fs(new quarra::CKzfFileSystem(nullptr));
            ASSERT_TRUE(fs->addZipFileArchive(damagedPath.c_str(), false, false, handles));
            RefPtr<IReadFile> f = fs->createAndOpenFile("Dir/Sub/Data.BIN");
            ASSERT_TRUE(f);
            EXPECT_EQ(iotest::readAll(f.get()).size(), 0u);
            EXPECT_TRUE(log->contains("CRC mismatch"));
            EXPECT_TRUE(iotest::readAll(fs->createAndOpenFile("a.txt").get()) == treeFiles().at("a.txt"));
        }
    }
    // Declared after the loops, so it holds only what the intact archive logs, which has to be
    // nothing.
    kztest::ScopedLogger log;
    RefPtr<CZipReader> zip = openZip(path, false, false, 2);
    RefPtr<IReadFile> f = zip->createAndOpenFile("Dir/Sub/Data.BIN");
    ASSERT_TRUE(f);
    EXPECT_TRUE(iotest::readAll(f.get()) == content);
    EXPECT_TRUE(iotest::readInPieces(f.get(), 100) == content);
    char piece[100];
    // Positioned reading after the file was read to its end: the result must depend on the offset
    // given and not on where the last read stopped.
    EXPECT_EQ(f->readAt(piece, sizeof piece, 1000), 100);
    EXPECT_EQ(std::string(piece, 100), content.substr(1000, 100));
    EXPECT_TRUE(log->lines().empty());
}

TEST_F(ZipReaderTest, SizesPastTheEndAndOverlongNamesAreRefused) {
    const std::string bytes = fileBytes(archives().path("stored.zip"));
    RefPtr<CZipReader> intact = zipFromBytes(bytes, "big.zip");
    // The first entry in the archive: its header is at offset 0.
    ASSERT_EQ(bytes.substr(0, 4), std::string("PK\3\4"));
    // The offsets count from the start of the first local header: 18 is its compressed size, 22
    // its uncompressed size. The last value is the size of the whole archive, which still runs
    // past the end because the data begins only after the header.
    struct Patch {
        size_t offset;
        uint32_t value;
    } patches[] = {{18, 0x7FFFFFF0u}, {22, 0x7FFFFFF0u}, {18, 0xFFFFFFFFu}, {18, uint32_t(bytes.size())}};
    for (const Patch& p : patches) {
        SCOPED_TRACE(testing::Message() << "offset " << p.offset << " value " << p.value);
        std::string damaged = bytes;
        // Zip fields are little-endian, lowest byte first: 0x7FFFFFF0 is written as F0 FF FF 7F.
        for (int i = 0; i < 4; ++i) damaged[p.offset + size_t(i)] = char(p.value >> (8 * i));
        kztest::ScopedLogger log;
        RefPtr<CZipReader> zip = zipFromBytes(damaged, "big.zip");
        for (int32_t i = 0; i < zip->getFileCount(); ++i) {
            RefPtr<IReadFile> f = zip->openFile(i);
            std::string name = zip->getFileInfo(i)->fullName.c_str();
            if (f && name.back() != '/') {
                EXPECT_TRUE(iotest::readAll(f.get()) == treeFiles().at(name)) << name;
            }
        }
        // A wrong compressed size must cost at least one entry. For the patch at 22 the bound is
        // one higher, so the entry may stay in the list, and the loop above then checks that
        // whatever opens has the right content.
        EXPECT_LT(zip->getFileCount(), intact->getFileCount() + (p.offset == 22 ? 1 : 0));
        EXPECT_TRUE(log->contains("big.zip"));
    }

    // A name of 1024 bytes is skipped with a log line; the entries around it stay.
    kztest::TempDir dir;
    // Names of 1023 and 1024 bytes lie on either side of the limit. Three of the four entries
    // remain, and last.txt, which follows the refused one, shows that the reader goes on past it.
    ASSERT_TRUE(kztest::writeFile(dir.file("make.py"),
                                  "import sys, zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                  "    z.writestr('first.txt', 'one')\n"
                                  "    z.writestr('n' * 1023, 'longest')\n"
                                  "    z.writestr('x' * 1024, 'too long')\n"
                                  "    z.writestr('last.txt', 'two')\n"));
    ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + dir.file("make.py") + " " + dir.file("n.zip")), 0);
    kztest::ScopedLogger log;
    RefPtr<CZipReader> zip = openZip(dir.file("n.zip"));
    ASSERT_EQ(zip->getFileCount(), 3);
    EXPECT_GE(zip->findFile(std::string(1023, 'n').c_str()), 0);
    EXPECT_LT(zip->findFile(std::string(1024, 'x').c_str()), 0);
    RefPtr<IReadFile> last = zip->createAndOpenFile("last.txt");
    ASSERT_TRUE(last);
    EXPECT_EQ(iotest::readAll(last.get()), "two");
    EXPECT_TRUE(log->contains("longer than 1023"));
}

TEST_F(ZipReaderTest, NotAZipArchiveGivesNoEntries) {
    kztest::TempDir dir;
    // Begins with "PK" like an archive but lacks the two bytes 3 and 4 that complete the
    // signature, so a test of the first two bytes alone would be fooled.
    ASSERT_TRUE(kztest::writeFile(dir.file("plain.txt"), "PK but not a zip archive at all"));
    RefPtr<IReadFile> plain = quarra::createReadFile(dir.file("plain.txt").c_str());
    RefPtr<IReadFile> zipFile = quarra::createReadFile(archives().path("deflated.zip").c_str());
    ASSERT_TRUE(plain && zipFile);
    // A position other than the start, so that both mistakes would show: testing the bytes at the
    // current position and leaving the file at a new one.
    zipFile->seek(17, false);
    EXPECT_TRUE(CZipReader::isZipFile(zipFile.get()));
    EXPECT_EQ(zipFile->getPos(), 17) << "the position stays";
    EXPECT_FALSE(CZipReader::isZipFile(plain.get()));
    EXPECT_FALSE(CZipReader::isZipFile(nullptr));
    // Construction does not fail on a file that is no archive, nor on null below; the reader is
    // simply empty, and lookups in it find nothing.
    RefPtr<CZipReader> zip(new CZipReader(plain.get(), false, false, 0));
    EXPECT_EQ(zip->getFileCount(), 0);
    EXPECT_FALSE(zip->createAndOpenFile("plain.txt"));
    RefPtr<CZipReader> none(new CZipReader(nullptr, false, false, 0));
    EXPECT_EQ(none->getFileCount(), 0);
}

// Archives with data before them, as self-extractors are made: the stub put in front as it
// is (offsets not corrected) and corrected by zip -A. Their entries are found through the
// central directory and read as unzip reads them from the archive without the stub.
TEST_F(ZipReaderTest, ArchivesWithAStubInFrontReadTheirEntries) {
    kztest::TempDir dir;
    // The stub is 37 bytes of script and 3000 of filler, so the first local header lies at 3037.
    // In the plain copy the offsets in the central directory are too small by that amount.
    ASSERT_TRUE(kztest::writeFile(dir.file("stub"), std::string("#!/bin/sh\necho self-extractor\nexit 0\n") +
                                                        std::string(3000, '\x7f')));
    for (const char* source : {"stored.zip", "deflated.zip", "piped.zip"}) {
        for (bool corrected : {false, true}) {
            SCOPED_TRACE(testing::Message() << source << (corrected ? " with zip -A" : " as it is"));
            const std::string sfx = dir.file(std::string(corrected ? "a-" : "p-") + source);
            ASSERT_EQ(kztest::run("cat " + kztest::shellQuote(dir.file("stub")) + " " +
                                  kztest::shellQuote(archives().path(source)) + " > " + kztest::shellQuote(sfx)),
                      0);
            if (corrected) {
                // zip -A rewrites the offsets to count from the start of the file. The reader thus
                // has to tell the two cases apart: adding 3037 here as well would miss the
                // headers.
                ASSERT_EQ(kztest::run("zip -q -A " + kztest::shellQuote(sfx)), 0);
            }
            kztest::ScopedLogger log;
            RefPtr<CZipReader> zip = openZip(sfx);
            ASSERT_TRUE(zip);
            RefPtr<CZipReader> plain = openZip(archives().path(source));
            // Must be equal before the loop starts; otherwise entries lost from the stubbed
            // archive would go unnoticed, as the loop visits only those that are listed.
            ASSERT_EQ(zip->getFileCount(), plain->getFileCount());
            EXPECT_TRUE(log->contains("bytes before the first entry"));
            for (int32_t i = 0; i < zip->getFileCount(); ++i) {
                const std::string name = zip->getFileInfo(i)->fullName.c_str();
                if (name.back() == '/') continue;
                RefPtr<IReadFile> f = zip->createAndOpenFile(name.c_str());
                ASSERT_TRUE(f) << name;
                // (unzip reads the stubbed archive too, but warns with status 1 on the first.)
                EXPECT_TRUE(iotest::readAll(f.get()) == unzipEntry(archives().path(source), name)) << name;
            }
        }
    }
}

// An archive whose every entry is refused says so, and the file system does not take it; a
// file that is no archive at all says that.
TEST_F(ZipReaderTest, ArchivesThatServeNothingSaySo) {
    kztest::TempDir dir;
    const std::string bytes = fileBytes(archives().path("stored.zip"));
    std::string wide = bytes;
    // Patches only the first entry, yet the count expected below is 0: the entries behind it are
    // not listed either, though their own bytes are intact.
    for (int i = 0; i < 4; ++i) wide[18 + size_t(i)] = char(0xFF);  // the first entry's 64-bit marker
    ASSERT_TRUE(kztest::writeFile(dir.file("wide.zip"), wide));
    {
        kztest::ScopedLogger log;
        RefPtr<CZipReader> zip = openZip(dir.file("wide.zip"));
        EXPECT_EQ(zip->getFileCount(), 0);
        EXPECT_TRUE(zip->isUnreadable());
        EXPECT_TRUE(log->contains("wide.zip: none of its entries can be read", quarra::ELL_ERROR));
        // The file system has to report the failure and keep no archive, or an unreadable one
        // would stay in its list and find nothing.
        RefPtr<quarra::CKzfFileSystem> fs(new quarra::CKzfFileSystem(nullptr));
        EXPECT_FALSE(fs->addZipFileArchive(dir.file("wide.zip").c_str(), false, false));
        EXPECT_EQ(fs->getZipArchiveCount(), 0);
    }
    ASSERT_TRUE(kztest::writeFile(dir.file("text.zip"), "just some text, no archive"));
    kztest::ScopedLogger log;
    RefPtr<CZipReader> zip = openZip(dir.file("text.zip"));
    EXPECT_EQ(zip->getFileCount(), 0);
    // Distinguishes the two empty results: an archive whose entries are refused is unreadable and
    // logs an error, a file of another kind is not and logs a warning.
    EXPECT_FALSE(zip->isUnreadable());
    EXPECT_TRUE(log->contains("text.zip: not a zip archive", quarra::ELL_WARNING));
}

// The pool counts clones only, not the archive's own file, so the number of handles in use is one
// more than getPooledHandleCount() once the own file is taken.
TEST_F(ZipReaderTest, PooledHandlesAreReusedAndNumberedByUse) {
    RefPtr<CZipReader> zip = openZip(archives().path("stored.zip"), false, false, 1);
    ASSERT_TRUE(zip);
    const std::string names[] = {"Dir/Sub/Data.BIN", "lower/Mixed.Case.Txt", "Dir/Sub/small.bin", "a.txt"};
    {
        // Two stored entries: the archive's own file and one clone.
        RefPtr<IReadFile> a = zip->createAndOpenFile(names[0].c_str());
        RefPtr<IReadFile> b = zip->createAndOpenFile(names[1].c_str());
        ASSERT_TRUE(a && b);
        EXPECT_EQ(zip->getOpenCount(), 2);
        EXPECT_EQ(zip->getPooledHandleCount(), 1);
        // A deflated-free archive: reading interleaved still gives each its bytes.
        EXPECT_TRUE(iotest::readInPieces(a.get(), 1000) == treeFiles().at(names[0]));
        EXPECT_TRUE(iotest::readInPieces(b.get(), 1000) == treeFiles().at(names[1]));
    }
    EXPECT_EQ(zip->getOpenCount(), 0);
    // The call returns how many handles it dropped. One clone is idle here, but with no entry file
    // open it is kept for the next use.
    EXPECT_EQ(zip->releaseSpareHandles(), 0) << "nothing is dropped with no entry file open";
    EXPECT_EQ(zip->getPooledHandleCount(), 1);

    // Open three, close the third, close the first, open one: the new one takes the free
    // handle, not the second's.
    RefPtr<IReadFile> f[4];
    // Three open entries take the own file and two clones, so the 1 passed to the reader does not
    // cap the pool.
    for (int i = 0; i < 3; ++i) f[i] = zip->createAndOpenFile(names[i].c_str());
    EXPECT_EQ(zip->getPooledHandleCount(), 2);
    // After both closings one entry is left on its handle while two handles are free. Opening the
    // fourth file must take one of these, so the pool stays at 2 and grows no further.
    f[2] = nullptr;
    f[0] = nullptr;
    EXPECT_EQ(zip->getOpenCount(), 1);
    f[3] = zip->createAndOpenFile(names[3].c_str());
    ASSERT_TRUE(f[3]);
    EXPECT_EQ(zip->getOpenCount(), 2);
    EXPECT_EQ(zip->getPooledHandleCount(), 2);
    EXPECT_EQ(zip->releaseSpareHandles(), 1) << "two open: one pooled handle in use, one spare";
    EXPECT_EQ(zip->getPooledHandleCount(), 1);
    // Both files are read after the spare handle was dropped, which shows that it belonged to
    // neither of them.
    EXPECT_TRUE(iotest::readInPieces(f[1].get(), 999) == treeFiles().at(names[1]));
    EXPECT_TRUE(iotest::readAll(f[3].get()) == treeFiles().at(names[3]));
    // The entry files keep the reader alive.
    IReadFile* keep = f[1].get();
    // Takes a reference of its own, so that this entry file outlives both zip and f[1]. The drop
    // at the end is then the last one and must come after everything else, as keep may dangle from
    // there on.
    keep->grab();
    zip = nullptr;
    f[1] = nullptr;
    f[3] = nullptr;
    keep->drop();
}

// Unlike the zip reader, this one looks names up on disk: findFile answers 1 for a file that
// exists and -1 for one that does not, so its result is no index into a list.
TEST_F(ZipReaderTest, FolderReaderOpensFilesBelowItsFolder) {
    quarra::RefPtr<quarra::CFolderReader> folder(new quarra::CFolderReader(nullptr, archives().tree().c_str(), true, true));
    EXPECT_EQ(std::string(folder->getFolderPath()), archives().tree() + "/");
    EXPECT_EQ(folder->findFile("Dir/A.txt"), 1);
    EXPECT_EQ(folder->findFile("Dir/missing.txt"), -1);
    RefPtr<IReadFile> f = folder->createAndOpenFile("Dir/A.txt");
    ASSERT_TRUE(f);
    EXPECT_STREQ(f->getFileName(), "Dir/A.txt");
    EXPECT_EQ(iotest::readAll(f.get()), treeFiles().at("Dir/A.txt"));
    // Holds on a case-sensitive file system, where the tree has "Dir/A.txt" and no "dir/a.txt".
    EXPECT_FALSE(folder->createAndOpenFile("dir/a.txt")) << "the case flag is kept, not applied";
    EXPECT_FALSE(folder->createAndOpenFile("Dir")) << "a folder is no file";
    // A folder given with its trailing slash must not get a second one; both spellings lead to the
    // same folder path.
    quarra::RefPtr<quarra::CFolderReader> slash(new quarra::CFolderReader(nullptr, (archives().tree() + "/").c_str(), false, false));
    EXPECT_EQ(std::string(slash->getFolderPath()), archives().tree() + "/");
}

} // namespace
