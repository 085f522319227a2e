// The game's file stream over the framework file layer and engine read files, and the data
// file system the loaders open their files through.
#include "IO/DataStream/FileStream.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "IO/FileSystem/ReadExactly.h"

#include "../DeviceApplication.h"
#include "TestSupport.h"

#include "kzf/io/FileFlags.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

// True for folders as well as files, which the deletion test relies on for Folder.sav.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Reads from the stream's current position, not from its start, in pieces of up to 256 bytes until
// a read returns 0 or less. After a seek it therefore returns only the rest.
std::string readAll(FileStream& f) {
    std::string out;
    char buf[256];
    for (int32_t n; (n = f.Read(buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    return out;
}

// Reads the file without going through FileStream, so that what a stream wrote is checked on disk.
// The stream should be closed first, which the tests do by ending its scope.
std::string fileText(const std::string& path) {
    std::vector<uint8_t> bytes = kztest::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The two helpers name the folders a mode chooses between: bit 0x80 selects documents, and without
// it a work file comes from the data folder.
class GameFileTest : public ::testing::Test {
protected:
    std::string doc(const std::string& name) const { return app_.documents() + "/" + name; }
    std::string dat(const std::string& name) const { return app_.data() + "/" + name; }

    gametest::DeviceApplication app_;
};

TEST(GameFileModes, TranslateToFrameworkFlags) {
    struct Case {
        uint32_t mode;
        uint32_t flags;
    };
    // The bits add up: 0x01 reads, 0x02 writes, 0x08 appends, 0x10 truncates, 0x20 creates and
    // 0x80 selects documents. Creating brings writing with it, so 0xA0 (0x80 + 0x20) can write
    // without 0x02, while 0x10 alone gets no write flag. 0x44 has none of these bits and is left
    // with the default location.
    const Case cases[] = {
        {0x01, kzf::kFileRead | kzf::kFileLocationAlternate},
        {0x81, kzf::kFileRead | kzf::kFileLocationDocuments},
        {0x02, kzf::kFileWrite | kzf::kFileLocationAlternate},
        {0x08, kzf::kFileAppend | kzf::kFileLocationAlternate},
        {0x10, kzf::kFileTruncate | kzf::kFileLocationAlternate},
        {0xA0, kzf::kFileWrite | kzf::kFileCreate | kzf::kFileLocationDocuments},
        {0xB2, kzf::kFileWrite | kzf::kFileTruncate | kzf::kFileCreate | kzf::kFileLocationDocuments},
        {0x82, kzf::kFileWrite | kzf::kFileLocationDocuments},
        {0x44, kzf::kFileLocationAlternate},
    };
    for (const Case& c : cases) EXPECT_EQ(FileStream::TranslateMode(c.mode), c.flags) << std::hex << c.mode;

    for (const char* name : {"Missions.sav", "a.preferences", "x.lzb", "LightZones.lzl", "y.soc", "z.ird", "game.save.bin"})
        EXPECT_TRUE(FileStream::IsWorkFileName(name)) << name;
    // The dot and the lower case both count. The cast gives the list one element type, since a
    // bare nullptr would not match the strings, and the message replaces null because a null char
    // pointer must not be streamed.
    for (const char* name : {"version.txt", "sav", "a.SAV", "", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(FileStream::IsWorkFileName(name)) << (name ? name : "null");
}

TEST_F(GameFileTest, WorkFilesComeFromTheFolderTheModeNames) {
    // The same name in both folders with different text, so that the text read shows which folder
    // was used.
    ASSERT_TRUE(kztest::writeFile(doc("Missions.sav"), "missions in documents"));
    ASSERT_TRUE(kztest::writeFile(dat("Missions.sav"), "missions in data"));
    ASSERT_TRUE(kztest::writeFile(dat("LightZones.lzl"), "zones in data"));
    {
        FileStream f("Missions.sav", 0x81);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_EQ(readAll(f), "missions in documents");
        EXPECT_EQ(f.Write("x", 1), 0) << "opened for reading only";
    }
    {
        FileStream f("LightZones.lzl", 1);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_EQ(f.GetSize(), 13);
        EXPECT_EQ(readAll(f), "zones in data");
        // Seek returns the new position. Origin 2 counts from the end, 13 - 5 = 8, and origin 1
        // from the current position, so 2 + 3 = 5 further down.
        EXPECT_EQ(f.Seek(-5, 2), 8);
        EXPECT_EQ(readAll(f), " data");
        EXPECT_EQ(f.Seek(2, 0), 2);
        EXPECT_EQ(f.Seek(3, 1), 5);
        EXPECT_EQ(f.Seek(1, 9), 1) << "other origins count from the start";
    }
    // A stream that failed to open can still be called: reads and writes transfer nothing and
    // return 0.
    FileStream missing("Nothing.sav", 0x81);
    EXPECT_FALSE(missing.IsOpen());
    char c;
    EXPECT_EQ(missing.Read(&c, 1), 0);
    EXPECT_EQ(missing.Write("x", 1), 0);

    // A name that only holds an extension in its middle is a work file too: it can be written.
    {
        FileStream f("game.save.bin", 0xB2);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_EQ(f.Write("saved", 5), 5);
    }
    EXPECT_EQ(fileText(doc("game.save.bin")), "saved");
}

TEST_F(GameFileTest, OtherNamesAreReadOnlyEngineFiles) {
    ASSERT_TRUE(kztest::writeFile(dat("version.txt"), "1.4.1c"));
    // For a name without a work file extension the mode makes no difference. Even 0xB2, which asks
    // for truncation and writing in documents, opens the file in the data folder and leaves it
    // whole.
    for (uint32_t mode : {0x01u, 0x81u, 0xB2u}) {
        FileStream f("version.txt", mode);
        ASSERT_TRUE(f.IsOpen()) << mode;
        EXPECT_EQ(f.Write("overwritten", 11), 0);
        EXPECT_EQ(f.GetSize(), 6);
        EXPECT_EQ(readAll(f), "1.4.1c");
        EXPECT_EQ(f.Seek(-2, 2), 4);
        EXPECT_EQ(f.Seek(-1, 1), 3);
        EXPECT_EQ(f.Seek(1, 0), 1);
        EXPECT_EQ(f.Tell(), 1);
        f.Close();
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(f.Tell(), 0);
    }
    EXPECT_EQ(fileText(dat("version.txt")), "1.4.1c");
    EXPECT_FALSE(FileStream("missing.txt", 1).IsOpen());

    // Reopening on another kind of name drops the previous file.
    FileStream f("version.txt", 1);
    ASSERT_TRUE(kztest::writeFile(dat("other.sav"), "work"));
    // Opened again without a Close in between, first from an engine file to a work file and then
    // back. Each time the text must come from the new file, read from its start.
    ASSERT_TRUE(f.Open("other.sav", 1));
    EXPECT_EQ(readAll(f), "work");
    ASSERT_TRUE(f.Open("version.txt", 1));
    EXPECT_EQ(readAll(f), "1.4.1c");
}

TEST_F(GameFileTest, RewritingWithoutTruncationKeepsTheOldTail) {
    ASSERT_TRUE(kztest::writeFile(doc("Progress.sav"), "0123456789"));
    {
        // 0xA0 writes and creates but has no truncate bit. Writing starts at 0 and replaces only
        // the three bytes it covers, so 3456789 stays behind the new abc.
        FileStream f("Progress.sav", 0xA0);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_EQ(f.Tell(), 0);
        EXPECT_EQ(f.Write("abc", 3), 3);
    }
    EXPECT_EQ(fileText(doc("Progress.sav")), "abc3456789");
    {
        // With bit 0x10 added the old content goes at opening, so the shorter text leaves no tail.
        FileStream f("Progress.sav", 0xB2);
        EXPECT_EQ(f.Write("xy", 2), 2);
    }
    EXPECT_EQ(fileText(doc("Progress.sav")), "xy");
    {
        FileStream f("Fresh.sav", 0xA0);
        ASSERT_TRUE(f.IsOpen()) << "created when missing";
        EXPECT_EQ(f.Write("new", 3), 3);
    }
    EXPECT_EQ(fileText(doc("Fresh.sav")), "new");
}

TEST_F(GameFileTest, DeleteRemovesSavesButNotIrradianceFiles) {
    ASSERT_TRUE(kztest::writeFile(doc("Old.sav"), "old"));
    ASSERT_TRUE(kztest::writeFile(doc("Light.ird"), "irradiance"));
    ASSERT_TRUE(kztest::writeFile(doc("Keep.txt"), "text"));
    EXPECT_TRUE(FileStream::Delete("Old.sav", 0x80));
    EXPECT_FALSE(exists(doc("Old.sav")));
    // True does not mean that the file is gone. An .ird name counts as a work file but is kept, a
    // .txt is not a work file, and a missing file or a null name also gives true.
    EXPECT_TRUE(FileStream::Delete("Light.ird", 0x80));
    EXPECT_TRUE(exists(doc("Light.ird")));
    EXPECT_TRUE(FileStream::Delete("Keep.txt", 0x80));
    EXPECT_TRUE(exists(doc("Keep.txt")));
    EXPECT_TRUE(FileStream::Delete("Never.sav", 0x80)) << "nothing to remove";
    EXPECT_TRUE(FileStream::Delete(nullptr, 0x80));

    // Something that exists but cannot be opened for writing is not removed: false.
    ASSERT_EQ(mkdir(doc("Folder.sav").c_str(), 0755), 0);
    EXPECT_FALSE(FileStream::Delete("Folder.sav", 0x80));
    EXPECT_TRUE(exists(doc("Folder.sav")));
}

TEST_F(GameFileTest, DataFilesReadThroughTheEngineFileSystem) {
    ASSERT_TRUE(kztest::writeFile(dat("script.bin"), "0123456789"));
    EXPECT_EQ(FileSystemBase::Get(), nullptr);
    {
        // The constructor registers the object as the current file system and the destructor
        // clears it again, so Get is null before and after this scope.
        DataFileSystem files;
        EXPECT_EQ(FileSystemBase::Get(), &files);
        EXPECT_STREQ(files.GetDataPath(), "");
        EXPECT_EQ(files.IsAvailable(), 1);

        DataFile* file = files.Open("script.bin");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->IsOpen());
        EXPECT_EQ(file->GetSize(), 10);
        char buf[16] = {};
        EXPECT_TRUE(ReadExactly(file, buf, 4));
        EXPECT_EQ(std::string(buf, 4), "0123");
        EXPECT_EQ(file->Tell(), 4);
        EXPECT_TRUE(file->Seek(8));
        // At position 8 of 10 only two bytes remain, and a partial read counts as failure.
        EXPECT_FALSE(ReadExactly(file, buf, 4)) << "two bytes left";
        EXPECT_EQ(file->Write("x", 1), 0);
        // CloseFile takes the pointer by reference and sets it to null, so the caller is not left
        // with a stale one.
        EXPECT_EQ(files.CloseFile(file), 0);
        EXPECT_EQ(file, nullptr);

        // A failed open still returns an object, so callers have to test IsOpen and not the
        // pointer. It must be closed like any other file, as the end of the loop does.
        for (DataFile* missing : {files.OpenFile("missing.bin"), files.Open("missing.bin"), files.OpenRead(nullptr)}) {
            ASSERT_NE(missing, nullptr) << "never null";
            EXPECT_FALSE(missing->IsOpen());
            EXPECT_EQ(missing->GetSize(), 0);
            EXPECT_EQ(missing->Read(buf, 4), 0);
            EXPECT_FALSE(missing->Seek(2));
            EXPECT_EQ(missing->Tell(), 0);
            EXPECT_FALSE(ReadExactly(missing, buf, 1));
            files.CloseFile(missing);
        }
        EXPECT_FALSE(ReadExactly(nullptr, buf, 1));
    }
    EXPECT_EQ(FileSystemBase::Get(), nullptr);
}

} // namespace
