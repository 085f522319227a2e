// The engine file system over archives written by Debian's zip and tools/pack_file.py, folders
// and plain files; checksum lists written by tools/checksum_list.py.
#include "quarra/io/CFileList.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/io/ChecksumListFormat.h"
#include "quarra/io/IXMLWriter.h"

#include "ArchiveTestKit.h"
#include "RecordingLogger.h"
#include "TestSupport.h"

#include "kzf/io/ChecksumRegistry.h"
#include "kzf/io/FileSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using quarra::CKzfFileSystem;
using quarra::IFileSystem;
using quarra::IReadFile;
using quarra::RefPtr;

namespace {

std::string python() {
    return kztest::python3();
}

std::string quote(const std::string& text) {
    return kztest::shellQuote(text);
}

std::string text(const quarra::EngineString& s) {
    return std::string(s.data(), s.size());
}

std::string contentOf(const RefPtr<IReadFile>& file) {
    return file ? iotest::readAll(file.get()) : "<no file>";
}

// A zip (Debian's zip, stored entries), a PACK archive, a folder and a plain file, each
// holding some of the names a.txt, b.txt, c.txt.
class Sources {
public:
    static const Sources& get() {
        static Sources s;
        return s;
    }

    bool ok() const { return ok_; }
    std::string path(const std::string& name) const { return dir_.file(name); }
    std::string zip() const { return path("outer.zip"); }
    std::string pak() const { return path("packed.pak"); }
    std::string folder() const { return path("folder"); }
    std::string plain() const { return path("plain/d.txt"); }

private:
    Sources() {
        const std::string root = dir_.path();
        ok_ &= iotest::put(root, "zipsrc/a.txt", "a from zip");
        ok_ &= iotest::put(root, "zipsrc/sub/x.txt", "x from zip");
        ok_ &= iotest::put(root, "innersrc/inner.txt", "from the inner zip");
        ok_ &= kztest::run("cd " + quote(path("innersrc")) + " && zip -q -r " + quote(path("zipsrc/inner.zip")) + " .") == 0;
        ok_ &= kztest::run("cd " + quote(path("zipsrc")) + " && zip -q -r -0 " + quote(zip()) + " .") == 0;
        ok_ &= iotest::put(root, "paksrc/a", "a from pack");
        ok_ &= iotest::put(root, "paksrc/b", "b from pack");
        ok_ &= kztest::run(python() + " " + iotest::tool("pack_file.py") + " " + quote(pak()) + " a.txt=" +
                           quote(path("paksrc/a")) + " b.txt=" + quote(path("paksrc/b"))) == 0;
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            ok_ &= iotest::put(root, std::string("folder/") + name, std::string(1, name[0]) + " from folder");
        ok_ &= iotest::put(root, "plain/d.txt", "d plain");
    }

    kztest::TempDir dir_;
    bool ok_ = true;
};

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(src().ok()); }
    static const Sources& src() { return Sources::get(); }

    RefPtr<CKzfFileSystem> fs_{new CKzfFileSystem(nullptr)};
};

TEST_F(FileSystemTest, SearchesZipThenPackThenFolderThenPlainFiles) {
    // Added in the opposite order: the kind decides, not the order of adding.
    ASSERT_TRUE(fs_->addFolderFileArchive(src().folder().c_str(), false, false));
    ASSERT_TRUE(fs_->addPakFileArchive(src().pak().c_str(), false, false));
    ASSERT_TRUE(fs_->addZipFileArchive(src().zip().c_str(), false, false));

    EXPECT_EQ(contentOf(fs_->createAndOpenFile("a.txt")), "a from zip");
    EXPECT_EQ(contentOf(fs_->createAndOpenFile("b.txt")), "b from pack");
    EXPECT_EQ(contentOf(fs_->createAndOpenFile("c.txt")), "c from folder");
    EXPECT_EQ(contentOf(fs_->createAndOpenFile(src().plain().c_str())), "d plain");
    EXPECT_FALSE(fs_->createAndOpenFile("missing.txt"));
    EXPECT_FALSE(fs_->createAndOpenFile(""));

    for (const std::string& name : {std::string("a.txt"), std::string("b.txt"), std::string("c.txt"), src().plain()}) {
        EXPECT_TRUE(fs_->existFile(name.c_str())) << name;
        EXPECT_TRUE(fs_->existFile(quarra::EngineString(name.c_str()))) << name;
    }
    EXPECT_FALSE(fs_->existFile("missing.txt"));
    EXPECT_FALSE(fs_->existFile(""));
    EXPECT_FALSE(fs_->existFile(static_cast<const char*>(nullptr)));

    // Archive entries answer with their key; folders and plain files with full paths. Names
    // are normalised first.
    EXPECT_EQ(text(fs_->getAbsolutePath("a.txt")), "a.txt");
    EXPECT_EQ(text(fs_->getAbsolutePath("sub\\x.txt")), "sub/x.txt");
    EXPECT_EQ(text(fs_->getAbsolutePath("./sub/../b.txt")), "b.txt");
    EXPECT_EQ(text(fs_->getAbsolutePath("c.txt")), src().folder() + "/c.txt");
    EXPECT_EQ(text(fs_->getAbsolutePath(src().plain().c_str())), src().plain());
    const std::string missing = text(fs_->getAbsolutePath("nowhere/missing.txt"));
    ASSERT_FALSE(missing.empty());
    EXPECT_EQ(missing[0], '/') << "a name no source has is made absolute: " << missing;
    EXPECT_EQ(missing.substr(missing.size() - 20), "/nowhere/missing.txt");

    EXPECT_EQ(fs_->getZipArchiveCount(), 1);
    EXPECT_EQ(fs_->getPakArchiveCount(), 1);
    EXPECT_EQ(fs_->getFolderArchiveCount(), 1);
}

TEST_F(FileSystemTest, FolderFilesCloneUnderTheirFolderRelativeName) {
    // The file shows the name relative to the folder; its clones (which windows on it, such as
    // zip entries, read through) open the file it really is.
    ASSERT_TRUE(fs_->addFolderFileArchive(src().folder().c_str(), false, false));
    RefPtr<IReadFile> file = fs_->createAndOpenFile("c.txt");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->seek(2));
    RefPtr<IReadFile> kept = file->clone(true);
    ASSERT_TRUE(kept);
    EXPECT_STREQ(kept->getFileName(), "c.txt");
    EXPECT_EQ(kept->getPos(), 2);
    EXPECT_EQ(contentOf(file->clone(false)), "c from folder");
}

TEST_F(FileSystemTest, AddsArchivesInsideArchivesAndRemovesThemByName) {
    ASSERT_TRUE(fs_->addZipFileArchive(src().zip().c_str(), false, false));
    ASSERT_TRUE(fs_->addZipFileArchive("inner.zip", false, false)) << "found inside the outer zip";
    EXPECT_EQ(contentOf(fs_->createAndOpenFile("inner.txt")), "from the inner zip");
    ASSERT_TRUE(fs_->addPakFileArchive(src().pak().c_str(), false, false));
    ASSERT_TRUE(fs_->addFolderFileArchive(src().folder().c_str(), false, false));

    EXPECT_TRUE(fs_->removeFileArchive("inner.zip"));
    EXPECT_FALSE(fs_->createAndOpenFile("inner.txt"));
    EXPECT_FALSE(fs_->existFile("inner.txt"));
    EXPECT_EQ(contentOf(fs_->createAndOpenFile("a.txt")), "a from zip") << "the outer zip stays";

    EXPECT_TRUE(fs_->removeFileArchive(src().pak().c_str()));
    EXPECT_EQ(contentOf(fs_->createAndOpenFile("b.txt")), "b from folder");
    EXPECT_TRUE(fs_->removeFileArchive(src().folder().c_str())) << "the folder's path as it was added";
    EXPECT_FALSE(fs_->createAndOpenFile("c.txt"));
    EXPECT_FALSE(fs_->removeFileArchive(src().folder().c_str()));
    EXPECT_FALSE(fs_->removeFileArchive("nothing.zip"));
    EXPECT_FALSE(fs_->removeFileArchive(nullptr));

    EXPECT_TRUE(fs_->removeFileArchive(src().zip().c_str()));
    EXPECT_FALSE(fs_->createAndOpenFile("a.txt"));
    EXPECT_EQ(fs_->getZipArchiveCount() + fs_->getPakArchiveCount() + fs_->getFolderArchiveCount(), 0);

    ASSERT_TRUE(fs_->addFolderFileArchive((src().folder() + "/").c_str(), false, false));
    EXPECT_TRUE(fs_->removeFileArchive((src().folder() + "/").c_str()));
}

TEST_F(FileSystemTest, ArchivesThatDoNotOpenAreRefusedWithALogLine) {
    kztest::ScopedLogger log;
    EXPECT_FALSE(fs_->addZipFileArchive(src().path("missing.zip").c_str(), false, false));
    EXPECT_FALSE(fs_->addPakFileArchive(src().path("missing.pak").c_str(), false, false));
    EXPECT_TRUE(log->contains("Could not open archive", quarra::ELL_ERROR));
    EXPECT_EQ(fs_->getZipArchiveCount() + fs_->getPakArchiveCount(), 0);

    // A file that is no zip archive still opens: an archive without entries.
    ASSERT_TRUE(fs_->addZipFileArchive(src().plain().c_str(), false, false));
    EXPECT_EQ(fs_->getZipArchiveCount(), 1);
    EXPECT_EQ(contentOf(fs_->createAndOpenFile(src().plain().c_str())), "d plain");
    fs_->removeAllFileArchives();
    EXPECT_EQ(fs_->getZipArchiveCount(), 0);
}

TEST_F(FileSystemTest, ReleasesSpareHandlesOfTheZipArchives) {
    ASSERT_TRUE(fs_->addZipFileArchive(src().zip().c_str(), false, false, 3));
    RefPtr<IReadFile> a = fs_->createAndOpenFile("a.txt");
    RefPtr<IReadFile> x = fs_->createAndOpenFile("sub/x.txt");
    RefPtr<IReadFile> inner = fs_->createAndOpenFile("inner.zip");
    ASSERT_TRUE(a && x && inner);
    inner = nullptr;
    EXPECT_EQ(fs_->releaseSpareHandles("other.zip"), 0);
    EXPECT_EQ(fs_->releaseSpareHandles(src().zip().c_str()), 1) << "two open: one pooled handle spare";
    EXPECT_EQ(fs_->releaseSpareHandles(), 0);
    EXPECT_EQ(contentOf(a), "a from zip");
    EXPECT_EQ(contentOf(x), "x from zip");
}

TEST(FileSystemPaths, DirectoryAndBaseNames) {
    RefPtr<CKzfFileSystem> fs(new CKzfFileSystem(nullptr));
    struct Case {
        const char* path;
        const char* dir;
        const char* base;
        const char* baseWithoutExtension;
    };
    const Case cases[] = {
        {"dir\\sub/file.ext", "dir\\sub", "file.ext", "file"},
        {"dir/sub\\file.ext", "dir/sub", "file.ext", "file"},
        {"file", ".", "file", "file"},
        {"a/b.c.d", "a", "b.c.d", "b.c"},
        {"a.b/c", "a.b", "c", "c"},
        {"/top", "", "top", "top"},
        {"dir/", "dir", "", ""},
        {"", ".", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(fs->getFileDir(c.path)), c.dir) << c.path;
        EXPECT_EQ(text(fs->getFileBasename(c.path, true)), c.base) << c.path;
        EXPECT_EQ(text(fs->getFileBasename(c.path, false)), c.baseWithoutExtension) << c.path;
    }
}

TEST(FileSystemPaths, ListsTheWorkingDirectoryFoldersFirstThenByNameIgnoringCase) {
    kztest::TempDir dir;
    ASSERT_TRUE(iotest::put(dir.path(), "Zeta", "zz"));
    ASSERT_TRUE(iotest::put(dir.path(), "alpha", "a"));
    ASSERT_TRUE(iotest::put(dir.path(), "beta/inside", "not listed"));
    RefPtr<CKzfFileSystem> fs(new CKzfFileSystem(nullptr));
    ASSERT_TRUE(fs->changeWorkingDirectory(dir.path().c_str()));
    EXPECT_EQ(std::string(fs->getWorkingDirectory()), dir.path());

    RefPtr<quarra::CFileList> list = fs->createFileList();
    ASSERT_EQ(list->getFileCount(), 3);
    const char* expected[] = {"beta", "alpha", "Zeta"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(list->getFileName(i), expected[i]);
        EXPECT_EQ(list->isDirectory(i), i == 0);
        EXPECT_EQ(std::string(list->getFullFileName(i)), dir.path() + "/" + expected[i]);
    }
    EXPECT_EQ(list->getFileSize(2), 2);
    for (int bad : {-1, 3, 1000}) {
        EXPECT_EQ(list->getFileName(bad), nullptr) << bad;
        EXPECT_EQ(list->getFullFileName(bad), nullptr) << bad;
        EXPECT_FALSE(list->isDirectory(bad)) << bad;
    }

    // A path that does not fit is refused whole; one that fits is taken even when it does not
    // exist. A new file system starts without one.
    kztest::ScopedLogger log;
    const std::string longest(1023, 'w');
    EXPECT_FALSE(fs->changeWorkingDirectory((longest + "w").c_str()));
    EXPECT_TRUE(log->contains("too long", quarra::ELL_ERROR));
    EXPECT_EQ(std::string(fs->getWorkingDirectory()), dir.path());
    EXPECT_TRUE(fs->changeWorkingDirectory(longest.c_str()));
    EXPECT_EQ(std::string(fs->getWorkingDirectory()), longest);
    EXPECT_EQ(fs->createFileList()->getFileCount(), 0);
    RefPtr<CKzfFileSystem> fresh(new CKzfFileSystem(nullptr));
    EXPECT_STREQ(fs->getWorkingDirectory(), "");
}

TEST_F(FileSystemTest, MakesXmlReadersAndWriters) {
    kztest::TempDir dir;
    const std::string written = dir.file("out.xml");
    {
        RefPtr<quarra::IXMLWriter> writer = fs_->createXMLWriter(written.c_str());
        ASSERT_TRUE(writer);
        writer->writeXMLHeader();
        writer->writeElement(L"item", true, L"name", L"first");
    }
    RefPtr<quarra::IXMLReader> wide = fs_->createXMLReader(written.c_str());
    ASSERT_TRUE(wide);
    ASSERT_TRUE(wide->readToElement());
    EXPECT_STREQ(wide->getNodeName(), L"item");
    EXPECT_STREQ(wide->getAttributeValue(L"name"), L"first");

    ASSERT_TRUE(kztest::writeFile(dir.file("plain.xml"), "<root><leaf v=\"7\"/></root>"));
    RefPtr<quarra::IXMLReaderUTF8> narrow = fs_->createXMLReaderUTF8(dir.file("plain.xml").c_str());
    ASSERT_TRUE(narrow);
    ASSERT_TRUE(narrow->readToElement());
    EXPECT_STREQ(narrow->getNodeName(), "root");

    EXPECT_FALSE(fs_->createXMLReader(dir.file("missing.xml").c_str()));
    EXPECT_FALSE(fs_->createXMLReaderUTF8(dir.file("missing.xml").c_str()));
    EXPECT_FALSE(fs_->createXMLReader(static_cast<IReadFile*>(nullptr)));
    EXPECT_FALSE(fs_->createXMLWriter(dir.file("no/folder.xml").c_str()));
    EXPECT_FALSE(fs_->createXMLWriter(static_cast<quarra::IWriteFile*>(nullptr)));
    EXPECT_FALSE(fs_->createMemoryReadFile(nullptr, 4, "none", false));
}

// --- checksum lists ---------------------------------------------------------------------------

// A data folder that is the platform's framework root, holding the lists and the files they
// name. Logical names carry the test's tag: the name table is process-wide and only grows.
class ChecksumListTest : public ::testing::Test {
protected:
    ChecksumListTest() { root_.SetFolders(dir_.path().c_str(), "", ""); }

    std::string put(const std::string& name, const std::string& content) {
        EXPECT_TRUE(iotest::put(dir_.path(), name, content));
        return dir_.file(name);
    }
    // Writes list (in the data folder) with the triples given as "stored logical crc".
    bool writeList(const std::string& list, const std::string& triples, int32_t key = quarra::kChecksumListKey) {
        return kztest::run("cd " + quote(dir_.path()) + " && " + python() + " " + iotest::tool("checksum_list.py") +
                           " write --key " + std::to_string(key) + " " + quote(list) + " " + triples) == 0;
    }
    // out := in with the scrambled first bytes of a redirected file.
    void scramble(const std::string& in, const std::string& out) {
        ASSERT_EQ(kztest::run(python() + " " + iotest::tool("scrambled_header_file.py") + " write " +
                              quote(dir_.file(in)) + " " + quote(dir_.file(out))),
                  0);
    }
    std::string crcOf(const std::string& name) {
        int status = 0;
        std::string out = kztest::runOutput(python() + " -c \"import sys, zlib; print(zlib.crc32(open(sys.argv[1], "
                                                       "'rb').read()), end='')\" " + quote(dir_.file(name)),
                                            &status);
        return status == 0 ? out : "<crc failed>";
    }

    kztest::TempDir dir_;
    kzf::FileSystem root_{true};
    RefPtr<CKzfFileSystem> fs_{new CKzfFileSystem(nullptr)};
};

TEST_F(ChecksumListTest, ListRedirectsLogicalNamesToStoredFiles) {
    const std::string content = "RIFF of the logical file";
    put("plain.bin", content);
    scramble("plain.bin", "stored.bin");
    ASSERT_TRUE(writeList("game.lst", "stored.bin redirect-logical.bin auto"));
    ASSERT_TRUE(fs_->loadChecksumList("game.lst", quarra::kChecksumListKey));

    // Redirected files have their first bytes scrambled; reads restore them.
    EXPECT_EQ(contentOf(fs_->createAndOpenFile("./redirect-logical.bin")), content);
    EXPECT_EQ(contentOf(fs_->createAndOpenFile("redirect-logical.bin")), content);
    EXPECT_TRUE(fs_->createAndOpenFile("stored.bin"));
    EXPECT_NE(contentOf(fs_->createAndOpenFile("stored.bin")), content) << "the stored name is read as stored";

    // A leading working directory goes with the character after it.
    ASSERT_TRUE(fs_->changeWorkingDirectory("data"));
    EXPECT_EQ(contentOf(fs_->createAndOpenFile("data/redirect-logical.bin")), content);
    ASSERT_TRUE(fs_->changeWorkingDirectory(""));

    kzf::ChecksumRegistry::Entry entry;
    ASSERT_TRUE(kzf::ChecksumRegistry::Get().GetChecksum("redirect-logical.bin", &entry));
    EXPECT_EQ(std::to_string(entry.checksum), crcOf("stored.bin"));
    EXPECT_FALSE(entry.dynamic);
}

TEST_F(ChecksumListTest, PlainAndDynamicListsCheckFilesOnOpening) {
    // The plain list names a file whose checksum the scrambled list gives (with its stored
    // file, scrambled as every redirected file is); the dynamic list gives its own values.
    const std::string checked = "checked-static.bin", dynamic = "checked-dynamic.bin";
    put("static.plain", "static content");
    scramble("static.plain", "static.stored");
    put(dynamic, "dynamic content");
    put("sums.lst.crc", checked + "\n");
    put("sums.lst.dyn.crc", dynamic + " " + crcOf(dynamic) + "\n");
    ASSERT_TRUE(writeList("sums.lst", "static.stored " + checked + " " + crcOf("static.stored")));
    ASSERT_TRUE(fs_->loadChecksumList("sums.lst", quarra::kChecksumListKey));

    kzf::ChecksumRegistry& registry = kzf::ChecksumRegistry::Get();
    kzf::ChecksumRegistry::Entry entry;
    ASSERT_TRUE(registry.GetChecksum(checked.c_str(), &entry));
    EXPECT_EQ(std::to_string(entry.checksum), crcOf("static.stored"));
    EXPECT_FALSE(entry.dynamic);
    ASSERT_TRUE(registry.GetChecksum(dynamic.c_str(), &entry));
    EXPECT_EQ(std::to_string(entry.checksum), crcOf(dynamic));
    EXPECT_TRUE(entry.dynamic);

    kztest::ScopedLogger log;
    EXPECT_EQ(contentOf(fs_->createAndOpenFile(checked.c_str())), "static content");
    EXPECT_EQ(contentOf(fs_->createAndOpenFile(dynamic.c_str())), "dynamic content");
    EXPECT_TRUE(log->lines().empty());

    // One changed byte each: the opens fail with a log line naming the file.
    std::vector<uint8_t> stored = kztest::readFile(dir_.file("static.stored"));
    stored.back() ^= 0x20;
    ASSERT_TRUE(kztest::writeFile(dir_.file("static.stored"), stored.data(), stored.size()));
    put(dynamic, "Dynamic content");
    for (const std::string& name : {checked, dynamic}) {
        log->clear();
        EXPECT_FALSE(fs_->createAndOpenFile(name.c_str())) << name;
        auto lines = log->lines();
        ASSERT_EQ(lines.size(), 1u) << name;
        EXPECT_EQ(lines[0].text, "Corrupted file");
        EXPECT_EQ(lines[0].hint, name);
        EXPECT_EQ(lines[0].level, quarra::ELL_ERROR);
    }
}

TEST_F(ChecksumListTest, BadListsFailAndLeaveTheNameTableAsItWas) {
    put("target.bin", "target");
    put("empty.lst", "");
    put("short.lst", "QRBSU");
    ASSERT_TRUE(writeList("wrongkey.lst", "target.bin bad-wrongkey.bin auto", quarra::kChecksumListKey + 1));
    ASSERT_TRUE(writeList("good.lst", "target.bin bad-good.bin auto"));
    // Restored text that is not whole triples with decimal checksums.
    ASSERT_EQ(kztest::run("printf 'target.bin bad-partial.bin 12\\ntarget.bin bad-partial2.bin%s' " +
                          quote(quarra::kChecksumListMarker) + " > " + quote(dir_.file("partial.txt")) + " && printf " +
                          "'target.bin bad-number.bin 12x%s' " + quote(quarra::kChecksumListMarker) + " > " +
                          quote(dir_.file("number.txt"))),
              0);
    for (const char* name : {"partial", "number"})
        ASSERT_EQ(kztest::run(python() + " " + iotest::tool("checksum_list.py") + " scramble " +
                              quote(dir_.file(std::string(name) + ".txt")) + " " +
                              quote(dir_.file(std::string(name) + ".lst"))),
                  0);

    kztest::ScopedLogger log;
    for (const char* list : {"missing.lst", "empty.lst", "short.lst", "wrongkey.lst", "partial.lst", "number.lst"}) {
        log->clear();
        EXPECT_FALSE(fs_->loadChecksumList(list, quarra::kChecksumListKey)) << list;
        EXPECT_FALSE(log->lines().empty()) << list;
    }
    EXPECT_FALSE(fs_->loadChecksumList("good.lst", 0)) << "a key of 0 restores nothing";
    for (const char* logical : {"bad-wrongkey.bin", "bad-partial.bin", "bad-partial2.bin", "bad-number.bin", "bad-good.bin"}) {
        EXPECT_FALSE(fs_->createAndOpenFile(logical)) << logical << " is not redirected";
        EXPECT_FALSE(kzf::ChecksumRegistry::Get().HasChecksum(logical)) << logical;
    }
    ASSERT_TRUE(fs_->loadChecksumList("good.lst", quarra::kChecksumListKey));
    RefPtr<IReadFile> redirected = fs_->createAndOpenFile("bad-good.bin");
    ASSERT_TRUE(redirected);
    EXPECT_EQ(redirected->getSize(), 6);
}

TEST(ChecksumListScrambling, ToolAndEngineRoundTripRandomBytes) {
    kztest::TempDir dir;
    std::mt19937 random(20261214);
    for (int32_t key : {quarra::kChecksumListKey, 1, -7, 255, 256, 100000, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(key);
        std::string bytes(4099, '\0');
        for (char& c : bytes) c = char(random());
        ASSERT_TRUE(kztest::writeFile(dir.file("plain.bin"), bytes));
        ASSERT_EQ(kztest::run(python() + " " + iotest::tool("checksum_list.py") + " scramble --key " +
                              std::to_string(key) + " " + quote(dir.file("plain.bin")) + " " +
                              quote(dir.file("scrambled.bin"))),
                  0);
        std::vector<uint8_t> data = kztest::readFile(dir.file("scrambled.bin"));
        ASSERT_EQ(data.size(), bytes.size());
        EXPECT_NE(std::memcmp(data.data(), bytes.data(), bytes.size()), 0);
        CKzfFileSystem::descrambleList(data.data(), data.size(), key);
        EXPECT_EQ(std::memcmp(data.data(), bytes.data(), bytes.size()), 0);
    }
}

} // namespace
