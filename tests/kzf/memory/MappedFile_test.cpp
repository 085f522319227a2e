/*
 * Checks memory-mapped files in both directions: MappedFile creates or reuses a work file of a
 * chosen size and is written through its mapping, while ReadMappedFile finds existing files
 * through the alternate folder table. WorkFolders and DataFolders point process-wide folder
 * settings at fresh folders, so one of them must be alive before a file is opened by name. Opening
 * and mapping can succeed separately, so the tests check IsOpen and GetAddress on their own.
 */
#include "MemoryTestKit.h"
#include "kzf/io/FileSystem.h"
#include "kzf/memory/MappedFile.h"
#include "kzf/memory/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using kzmemtest::ConsoleCapture;
using kzmemtest::WorkFolders;

// The bytes repeat only after 256 positions, because 7 is odd: byte 0 is 3, byte 36 is 255 and
// byte 37 wraps to 6. Contents shifted by a few bytes therefore fail the comparison.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

TEST(MappedFile, RoundTripInTheTemporaryFolder) {
    WorkFolders folders;
    const size_t kSize = 10000;
    const std::vector<uint8_t> pattern = Pattern(kSize);
    const std::string path = folders.Temporary("x.bin");
    {
        ConsoleCapture console;
        MappedFile file;
        ASSERT_TRUE(file.CreateMapped("../tmp/x.bin", kSize, 0));
        ASSERT_NE(file.GetAddress(), nullptr);
        EXPECT_EQ(file.GetLength(), kSize);
        // The name is appended to the documents folder as it stands, and its ".." leads to the
        // sibling tmp folder, where folders.Temporary finds the same file.
        EXPECT_TRUE(console.Contains("create mmap file in " + folders.Documents() + "/../tmp/x.bin (errno 0)\n"))
            << console.Text();
        EXPECT_TRUE(console.Contains("truncate to 10000 success!\n"));
        EXPECT_TRUE(console.Contains("create mmap handle 0x"));
        std::memcpy(file.GetAddress(), pattern.data(), kSize);
        MemSyncMappedFile(&file);
        // On disk while still mapped.
        EXPECT_EQ(kztest::readFile(path), pattern);
    }
    {
        MappedFile file;
        // A last argument of 1 keeps what the file holds; 0 starts it again as zeros, as the last
        // block checks.
        ASSERT_TRUE(file.CreateMapped("../tmp/x.bin", kSize, 1));
        ASSERT_EQ(file.GetLength(), kSize);
        EXPECT_EQ(std::memcmp(file.GetAddress(), pattern.data(), kSize), 0);
    }
    {
        // Reused at a smaller size: the front stays.
        MappedFile file;
        ASSERT_TRUE(file.CreateMapped("../tmp/x.bin", 4096, 1));
        ASSERT_EQ(file.GetLength(), 4096u);
        EXPECT_EQ(std::memcmp(file.GetAddress(), pattern.data(), 4096), 0);
    }
    {
        MappedFile file;
        ASSERT_TRUE(file.CreateMapped("../tmp/x.bin", kSize, 0));
        ASSERT_EQ(file.GetLength(), kSize);
        // The size equals the old one, so the zeros show that the old bytes were dropped and not
        // merely cut off or extended.
        EXPECT_EQ(kztest::readFile(path), std::vector<uint8_t>(kSize, 0));
        const auto* bytes = static_cast<const uint8_t*>(file.GetAddress());
        EXPECT_EQ(bytes[0], 0);
        EXPECT_EQ(bytes[kSize - 1], 0);
        file.Close();
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.GetAddress(), nullptr);
        MemSyncMappedFile(&file);   // nothing mapped: nothing to do
    }
}

TEST(MappedFile, FailuresLeaveNoMapping) {
    WorkFolders folders;
    {
        ConsoleCapture console;
        MappedFile file;
        // The missing folder is not created on the way, so the open fails with errno 2, no such
        // file or directory.
        EXPECT_FALSE(file.CreateMapped("../missing/x.bin", 4096, 0));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.GetAddress(), nullptr);
        EXPECT_TRUE(console.Contains("fail !!\n")) << console.Text();
        EXPECT_TRUE(console.Contains("(errno 2)\n"));
    }
    {
        // A file of no length opens but cannot be mapped.
        MappedFile file;
        EXPECT_TRUE(file.Create("../tmp/empty.bin", 0, 0));
        // False means here that the mapping failed. The file remains open, so IsOpen alone does
        // not tell whether the address can be used.
        EXPECT_FALSE(file.CreateMapped("../tmp/empty.bin", 0, 0));
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(file.GetAddress(), nullptr);
        MemSyncMappedFile(&file);
    }
    MemSyncMappedFile(nullptr);
    EXPECT_FALSE(MappedFile().Create(nullptr, 16, 0));
}

// Two data folders in the alternate folder table, restored afterwards.
class DataFolders {
public:
    DataFolders() {
        first_ = dir_.file("first");
        second_ = dir_.file("second");
        // first_ comes before its subfolders, since mkdir makes one level only. Sub and sub are
        // two folders where file names are case-sensitive, which the cases below rely on.
        for (const std::string& d : {first_, second_, first_ + "/Sub", first_ + "/sub"}) mkdir(d.c_str(), 0755);
        kzf::SetAlternateFolder(0, first_.c_str());
        kzf::SetAlternateFolder(1, second_.c_str());
    }
    // This body runs before dir_ is destroyed, and it also turns the search on again after a test
    // that switched it off.
    ~DataFolders() {
        kzf::SetAlternateFolder(0, ".");
        kzf::SetAlternateFolder(1, "");
        kzf::SetAlternateFoldersEnabled(true);
    }
    void Write(const std::string& folder, const std::string& name, const std::string& text) {
        ASSERT_TRUE(kztest::writeFile(dir_.file(folder + "/" + name), text));
    }

private:
    kztest::TempDir dir_;
    std::string first_, second_;
};

std::string Contents(const ReadMappedFile& file) {
    // The marker keeps a failed mapping apart from an empty text. The length is passed because
    // mapped bytes have no terminating null.
    if (!file.GetAddress()) return "<no mapping>";
    return std::string(static_cast<const char*>(file.GetAddress()), file.GetLength());
}

TEST(ReadMappedFile, SearchesTheDataFoldersInOrderAndTriesTheLowerCasedName) {
    DataFolders folders;
    folders.Write("first", "Sub/file.bin", "first Sub");
    folders.Write("first", "sub/lower.bin", "first sub lower");
    folders.Write("first", "both.bin", "first both");
    folders.Write("second", "both.bin", "second both");
    folders.Write("second", "only.bin", "second only");
    folders.Write("second", "plain.bin", "second plain");

    struct Case {
        const char* name;
        const char* expected;   // null: not found
    };
    const Case cases[] = {
        {"Sub/file.bin", "first Sub"},
        {"Sub/FILE.BIN", "first Sub"},          // the last component is lower-cased
        {"SUB/file.bin", nullptr},              // the folder part is not
        {"sub/Lower.Bin", "first sub lower"},
        {"both.bin", "first both"},             // the first folder wins
        {"only.bin", "second only"},
        {"PLAIN.BIN", "second plain"},
        {"missing.bin", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadMappedFile file;
        if (!c.expected) {
            EXPECT_FALSE(file.OpenMapped(c.name));
            EXPECT_EQ(file.GetAddress(), nullptr);
            continue;
        }
        ASSERT_TRUE(file.OpenMapped(c.name));
        EXPECT_EQ(file.GetLength(), std::strlen(c.expected));
        EXPECT_EQ(Contents(file), c.expected);
    }

    // Opening again closes what was open first.
    ReadMappedFile file;
    ASSERT_TRUE(file.OpenMapped("both.bin"));
    // Open does not map, so the null address shows that the earlier mapping is gone. The length
    // goes from 10 to 11, so a stale one would be noticed as well.
    ASSERT_TRUE(file.Open("only.bin"));
    EXPECT_EQ(file.GetAddress(), nullptr);
    EXPECT_EQ(file.GetLength(), std::strlen("second only"));
    file.Close();
    EXPECT_FALSE(file.IsOpen());

    kzf::SetAlternateFoldersEnabled(false);
    EXPECT_FALSE(file.Open("both.bin"));
}

TEST(ReadMappedFile, AFailedMappingGivesANullAddress) {
    DataFolders folders;
    folders.Write("first", "empty.bin", "");
    ReadMappedFile file;
    // Unlike CreateMapped, OpenMapped returns true for an empty file that cannot be mapped, so a
    // caller has to check the address before reading.
    EXPECT_TRUE(file.OpenMapped("empty.bin"));   // the result of opening
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetAddress(), nullptr);
}

} // namespace
