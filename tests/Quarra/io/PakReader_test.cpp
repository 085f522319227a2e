// PACK archives written by tools/pack_file.py, read through CPakReader.
#include "quarra/io/CPakReader.h"

#include "ArchiveTestKit.h"
#include "RecordingLogger.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quarra::CPakReader;
using quarra::IReadFile;
using quarra::RefPtr;

namespace {

// Checks how CPakReader turns the bytes of a PACK archive into a sorted, searchable list of
// entries and opens them as read files. pack() runs the archive tool and returns the finished
// bytes, a test may then damage them with putI32(), and reader() wraps them in a memory file named
// test.pak. The layout the tests count on is a 12 byte header (tag, directory offset at 4,
// directory length at 8), the contents, then 64 byte records of a 56 byte name, an offset and a
// length. The bytes come back by value, so a test may pack again over the same out.pak.
class PakReaderTest : public ::testing::Test {
protected:
    // Writes a PACK archive of (name, content) pairs in the order given; returns its bytes.
    std::string pack(const std::vector<std::pair<std::string, std::string>>& entries, const std::string& tag = "PACK") {
        std::string command = std::string(kztest::python3()) + " " + iotest::tool("pack_file.py") + " --tag " +
                              kztest::shellQuote(tag) + " " + dir_.file("out.pak");
        int i = 0;
        for (const auto& [name, content] : entries) {
            // Contents go into files called e0, e1 and so on, so an archived name with slashes or
            // 56 characters never has to exist on disk.
            std::string file = dir_.file("e" + std::to_string(i++));
            EXPECT_TRUE(kztest::writeFile(file, content));
            command += " " + kztest::shellQuote(name + "=" + file);
        }
        EXPECT_EQ(kztest::run(command), 0);
        std::vector<uint8_t> b = kztest::readFile(dir_.file("out.pak"));
        return std::string(b.begin(), b.end());
    }

    static RefPtr<CPakReader> reader(const std::string& bytes, bool ignoreCase = false, bool ignorePaths = false) {
        uint8_t* copy = new uint8_t[bytes.size() + 1];
        std::copy(bytes.begin(), bytes.end(), copy);
        // The last argument hands the block to the memory file, so nothing here deletes it. The
        // local reference ends with this function, so the reader has to keep what it needs of the
        // file by itself.
        RefPtr<IReadFile> file = quarra::createMemoryReadFile(copy, int32_t(bytes.size()), "test.pak", true);
        return RefPtr<CPakReader>(new CPakReader(file.get(), ignoreCase, ignorePaths));
    }

    static void putI32(std::string& bytes, size_t at, int32_t value) {
        // Lowest byte first: 100 becomes 64 00 00 00 in hex. The unsigned cast lets -1 go in as FF
        // FF FF FF. The caller must keep at + 3 inside bytes.
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(uint32_t(value) >> (8 * i));
    }

    kztest::TempDir dir_;
};

TEST_F(PakReaderTest, EntriesOpenAsWindowsWithTheirContent) {
    const std::string big = iotest::mixedBytes(50000, 4);
    const std::string bytes = pack({{"textures/Wall.PVR", big}, {"b.txt", "bee"}, {"empty", ""}});
    RefPtr<CPakReader> pak = reader(bytes);
    ASSERT_EQ(pak->getFileCount(), 3);
    RefPtr<IReadFile> f = pak->createAndOpenFile("textures/Wall.PVR");
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->isMemoryFile());
    EXPECT_STREQ(f->getFileName(), "textures/Wall.PVR");
    EXPECT_STREQ(f->getFullPath(), "test.pak/textures/Wall.PVR");
    EXPECT_TRUE(iotest::readAll(f.get()) == big);
    EXPECT_TRUE(iotest::readInPieces(f.get(), 1000) == big);
    // Windows on private clones read independently.
    RefPtr<IReadFile> g = pak->createAndOpenFile("b.txt");
    RefPtr<IReadFile> f2 = pak->createAndOpenFile("textures/Wall.PVR");
    char c[2];
    // These two bytes move only f2: g still starts at 0, and f2 goes on at byte 2.
    EXPECT_EQ(f2->read(c, 2), 2);
    EXPECT_EQ(iotest::readAll(g.get()), "bee");
    EXPECT_EQ(iotest::readAll(f2.get()), big.substr(2));
    RefPtr<IReadFile> e = pak->createAndOpenFile("empty");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getSize(), 0);
    EXPECT_FALSE(pak->createAndOpenFile("missing"));
    EXPECT_EQ(pak->findFile("missing"), -1);
}

TEST_F(PakReaderTest, KeysAndLookupsFollowTheCaseAndPathFlags) {
    const std::string bytes = pack({{"Dir/A.txt", "a"}, {"b.txt", "b"}, {"/root.txt", "r"}});
    struct Case {
        bool ignoreCase, ignorePaths;
        std::vector<std::pair<std::string, std::string>> lookups;  // name, full name found ("" none)
    } cases[] = {
        {true, true, {{"x/B.TXT", "b.txt"}, {"A.TXT", "dir/a.txt"}, {"y\\a.txt", "dir/a.txt"}, {"/root.txt", "/root.txt"}}},
        {false, false, {{"A.txt", ""}, {"Dir/A.txt", "Dir/A.txt"}, {"dir/a.txt", ""}}},
        {true, false, {{"DIR/A.TXT", "dir/a.txt"}, {"a.txt", ""}}},
        {false, true, {{"A.txt", "Dir/A.txt"}, {"a.txt", ""}, {"q/b.txt", "b.txt"}}},
    };
    // With ignoreCase the stored names come back in lower case. With ignorePaths only the part
    // after the last slash or backslash counts, so q/b.txt finds b.txt although the archive has no
    // folder q.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ignoreCase " << c.ignoreCase << ", ignorePaths " << c.ignorePaths);
        RefPtr<CPakReader> pak = reader(bytes, c.ignoreCase, c.ignorePaths);
        for (const auto& [name, found] : c.lookups) {
            // The index follows the reader's sorted order, not the pack order. A miss gives -1,
            // which must not reach getFileInfo().
            int32_t i = pak->findFile(name.c_str());
            EXPECT_EQ(i >= 0 ? std::string(pak->getFileInfo(i)->fullName.c_str()) : std::string(), found) << name;
        }
    }
    RefPtr<CPakReader> pak = reader(bytes, true, true);
    EXPECT_STREQ(pak->getFileInfo(pak->findFile("a.txt"))->path.c_str(), "dir/");
    // Equal keys under ignore paths: the first in the directory is found.
    RefPtr<CPakReader> maps = reader(pack({{"maps/a.bsp", "first"}, {"b.bsp", "b"}, {"other/a.bsp", "second"}}), false, true);
    EXPECT_STREQ(maps->getFileInfo(0)->key.c_str(), "a.bsp");
    EXPECT_STREQ(maps->getFileInfo(2)->key.c_str(), "b.bsp");
    RefPtr<IReadFile> a = maps->createAndOpenFile("x\\a.bsp");
    ASSERT_TRUE(a);
    EXPECT_EQ(iotest::readAll(a.get()), "first");
    EXPECT_STREQ(pak->getFileInfo(pak->findFile("a.txt"))->key.c_str(), "a.txt");
}

TEST_F(PakReaderTest, NamesOfFiftySixBytesAreTerminatedByTheReader) {
    // 56 characters fill the name field and leave no room for a zero byte. Without a terminator
    // added by the reader, the name would run on into the offset field behind it.
    const std::string name56(56, 'n');
    RefPtr<CPakReader> pak = reader(pack({{name56, "full"}, {"short", "s"}}));
    ASSERT_EQ(pak->getFileCount(), 2);
    RefPtr<IReadFile> f = pak->createAndOpenFile(name56.c_str());
    ASSERT_TRUE(f);
    EXPECT_EQ(iotest::readAll(f.get()), "full");
}

TEST_F(PakReaderTest, WrongTagShortDirectoryAndNoFileGiveNoEntries) {
    // One entry makes 77 bytes: the header, 1 byte of content and a record at offset 13.
    const std::string bytes = pack({{"a", "x"}});
    EXPECT_EQ(reader(pack({{"a", "x"}}, "PAxx"))->getFileCount(), 1) << "only the first two tag bytes count";
    EXPECT_EQ(reader(pack({{"a", "x"}}, "ZIPS"))->getFileCount(), 0);
    EXPECT_EQ(reader(bytes.substr(0, 11))->getFileCount(), 0) << "a cut header";
    std::string short63 = bytes;
    putI32(short63, 8, 63);
    EXPECT_EQ(reader(short63)->getFileCount(), 0) << "a directory shorter than one record";
    RefPtr<CPakReader> none(new CPakReader(nullptr, false, false));
    EXPECT_EQ(none->getFileCount(), 0);
    EXPECT_FALSE(none->createAndOpenFile("a"));
    // A remainder of fewer than 64 bytes after the records is ignored: a length of 100 is one entry.
    std::string extra = bytes + std::string(36, '\0');
    // 13 + 100 = 113 is exactly the padded size, so the directory still fits; it holds one record
    // and 36 spare bytes.
    putI32(extra, 8, 100);
    EXPECT_EQ(reader(extra)->getFileCount(), 1);
}

TEST_F(PakReaderTest, DamagedDirectoriesAndEntriesAreRefusedWithALogLine) {
    const std::string bytes = pack({{"first", "11111"}, {"second", "22222"}, {"third", "33333"}});
    // Three contents of 5 bytes follow the header, so the records start at 27, 91 and 155 and the
    // file ends at 219.
    const size_t directory = 12 + 15;
    struct Damage {
        const char* what;
        size_t offset;
        int32_t value;
        int32_t entries;  // left
    } damages[] = {
        {"directory longer than the file", 8, 64 * 4, 0},
        {"directory past the end", 4, int32_t(bytes.size()), 0},
        {"negative directory offset", 4, -1, 0},
        {"negative directory length", 8, -64, 0},
        {"entry offset past the end", directory + 56, int32_t(bytes.size()), 2},
        {"entry reaching past the end", directory + 64 + 60, int32_t(bytes.size()), 2},
        {"negative entry offset", directory + 56, -5, 2},
        {"negative entry length", directory + 128 + 60, -1, 2},
        {"length overflowing the offset", directory + 60, 0x7FFFFFFF, 2},
    };
    // A bad directory costs all the entries, a bad record only itself. A directory length of 256
    // would end at 27 + 256 = 283, past 219. The length 0x7FFFFFFF plus the first entry's offset
    // 12 does not fit in an int32_t, so a range check must not depend on that sum.
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::string damaged = bytes;
        putI32(damaged, d.offset, d.value);
        // Has to be in place before the reader parses the directory. A new logger per round keeps
        // an earlier round's line from satisfying the check.
        kztest::ScopedLogger log;
        RefPtr<CPakReader> pak = reader(damaged);
        EXPECT_EQ(pak->getFileCount(), d.entries);
        EXPECT_TRUE(log->contains("test.pak", quarra::ELL_ERROR));
        for (int32_t i = 0; i < pak->getFileCount(); ++i) {
            const quarra::SPakFileEntry* e = pak->getFileInfo(i);
            RefPtr<IReadFile> f = pak->createAndOpenFile(e->key.c_str());
            ASSERT_TRUE(f);
            // The key picks the expected digit, not the index, because indexes shift once a record
            // is dropped.
            std::string expected(5, e->key == "first" ? '1' : (e->key == "second" ? '2' : '3'));
            EXPECT_EQ(iotest::readAll(f.get()), expected);
        }
    }
    // A file cut inside its last record: the whole records before it stay.
    std::string cut = bytes.substr(0, bytes.size() - 10);
    // The length shrinks with the file, to 182, so the directory still ends where the file does;
    // otherwise it would be refused whole, like the first damage above. 182 bytes hold two whole
    // records.
    putI32(cut, 8, 64 * 3 - 10);
    kztest::ScopedLogger log;
    EXPECT_EQ(reader(cut)->getFileCount(), 2);
}

} // namespace
