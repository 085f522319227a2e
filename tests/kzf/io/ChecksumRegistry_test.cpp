/*
 * Runs a checksum registry through its whole life: entries arrive from list files or direct adds,
 * buffers are verified against them, appended bytes carry them forward, and dynamic ones are
 * written back as text. Five of the tests build a private registry; the one that opens real files
 * uses the shared instance from Get(), because that is where a stream opened with kFileChecksum
 * looks. An entry's dynamic flag decides whether UpdateChecksum changes it and whether it reaches
 * the saved list. Saving needs a list path set first, and after that each update of a dynamic
 * entry rewrites the file by itself.
 */
#include "kzf/io/ChecksumRegistry.h"
#include "kzf/io/FileStream.h"

#include "../KzfTestKit.h"
#include "IoTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using kzftest::CapturedConsole;

namespace {

std::string Text(const std::string& path) {
    std::vector<uint8_t> bytes = kztest::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(ChecksumRegistry, FirstEntryWinsAcrossDynamicAndStaticLists) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("d.dyn.crc"), "a.sav 123\n"));
    // A static list holds bare names split by any white space, so this text has three names. Only
    // two are counted as added, because a.sav is already known from the dynamic list loaded first.
    ASSERT_TRUE(kztest::writeFile(dir.file("s.crc"), "a.sav\nb.dat  c.dat\n"));
    kzf::ChecksumRegistry registry;
    EXPECT_EQ(registry.LoadChecksumList(dir.file("d.dyn.crc").c_str(), true), 1);
    EXPECT_EQ(registry.LoadChecksumList(dir.file("s.crc").c_str(), false), 2);
    kzf::ChecksumRegistry::Entry entry;
    ASSERT_TRUE(registry.GetChecksum("a.sav", &entry));
    EXPECT_EQ(entry.checksum, 123u);
    EXPECT_TRUE(entry.dynamic);
    ASSERT_TRUE(registry.GetChecksum("c.dat", &entry));
    // A static list gives no values, so its entries start with checksum 0.
    EXPECT_EQ(entry.checksum, 0u);
    EXPECT_FALSE(entry.dynamic);
    // A missing list adds nothing.
    EXPECT_EQ(registry.LoadChecksumList(dir.file("none.crc").c_str(), false), -1);
    EXPECT_EQ(registry.GetCount(), 3u);
}

TEST(ChecksumRegistry, VerifySetAndUpdateFollowTheirEntries) {
    kzf::ChecksumRegistry registry;
    const std::string b = "appended bytes";
    // No entry: anything passes; SetChecksum and UpdateChecksum add nothing.
    EXPECT_TRUE(registry.VerifyChecksum("x", "whatever", 8));
    // SetChecksum only changes an entry that exists. Were it to create one, the HasChecksum check
    // below would fail.
    registry.SetChecksum("x", 5, true);
    registry.UpdateChecksum("x", b.data(), b.size());
    EXPECT_FALSE(registry.HasChecksum("x"));

    const std::string first = "the file as it was";
    uint32_t c = kzf::Crc32(0, first.data(), first.size());
    registry.AddChecksum("log.sav", c, true);
    // A second add for the same key is ignored. If it replaced the first, the entry would hold 77
    // and be static, and both the verification and the append below would fail.
    registry.AddChecksum("log.sav", 77, false);
    EXPECT_TRUE(registry.VerifyChecksum("log.sav", first.data(), first.size()));
    EXPECT_FALSE(registry.VerifyChecksum("log.sav", b.data(), b.size()));
    // The stored value is the starting value for the appended bytes, so the result equals the CRC
    // of both strings joined, without reading the first one again.
    registry.UpdateChecksum("log.sav", b.data(), b.size());
    std::string whole = first + b;
    EXPECT_TRUE(registry.VerifyChecksum("log.sav", whole.data(), whole.size()));

    // Static entries do not follow appends.
    registry.AddChecksum("static.dat", 9, false);
    registry.UpdateChecksum("static.dat", b.data(), b.size());
    kzf::ChecksumRegistry::Entry entry;
    ASSERT_TRUE(registry.GetChecksum("static.dat", &entry));
    EXPECT_EQ(entry.checksum, 9u);
    // Unlike AddChecksum, SetChecksum overwrites: both the value and the dynamic flag change, here
    // from 9 and static to 10 and dynamic.
    registry.SetChecksum("static.dat", 10, true);
    ASSERT_TRUE(registry.GetChecksum("static.dat", &entry));
    EXPECT_EQ(entry.checksum, 10u);
    EXPECT_TRUE(entry.dynamic);
}

TEST(ChecksumRegistry, CrcEqualsPythonZlibOverFilesOfSeveralSizes) {
    kztest::TempDir dir;
    kzf::ChecksumRegistry& registry = kzf::ChecksumRegistry::Get();
    // The sizes cover an empty file, a single byte, one byte short of 4096, exactly 256 KiB, one
    // byte more, and a large odd length that leaves a remainder for any even piece size.
    for (size_t size : {size_t(0), size_t(1), size_t(4095), size_t(262144), size_t(262145), size_t(1000003)}) {
        std::string path = dir.file("f" + std::to_string(size));
        std::vector<uint8_t> data = kziotest::RandomBytes(size, uint32_t(size));
        ASSERT_TRUE(kztest::writeFile(path, data.data(), data.size()));
        int status = -1;
        std::string out = kztest::runOutput(std::string(kztest::python3()) +
                                                " -c 'import sys, zlib; print(zlib.crc32(open(sys.argv[1], \"rb\").read()))' " +
                                                kztest::shellQuote(path),
                                            &status);
        ASSERT_EQ(status, 0);
        // A CRC can be as large as 4294967295, which does not fit a signed 32-bit int, so the text
        // is parsed as unsigned long before it is narrowed.
        uint32_t python = uint32_t(std::stoul(out));
        EXPECT_EQ(kzf::Crc32(0, data.data(), data.size()), python) << size;
        // The open check computes it piece by piece over the file.
        registry.AddChecksum(path.c_str(), python, false);
        kzf::FileStream f;
        EXPECT_EQ(f.Open(path.c_str(), kzf::kFileRead | kzf::kFileChecksum | kzf::kFileLocationNone), 1) << size;
    }
}

TEST(ChecksumRegistry, BadPairsAreSkippedWithALogLineNamingTheList) {
    kztest::TempDir dir;
    std::string list = dir.file("bad.dyn.crc");
    // Three pairs are good: a.sav, d.sav with the largest 32-bit value, and h.sav, whose leading
    // zeros still read as decimal 7. The rest fail on a letter, on values above 4294967295, on a
    // sign (plus as well as minus), or on a name with no value after it.
    ASSERT_TRUE(kztest::writeFile(list,
                                  "a.sav 123\n"
                                  "b.sav x12\n"
                                  "c.sav 4294967296\n"
                                  "d.sav 4294967295\n"
                                  "e.sav -1\n"
                                  "f.sav 99999999999999999999\n"
                                  "g.sav\t+5\n"
                                  "h.sav 0007\n"
                                  "odd.sav"));
    kzf::ChecksumRegistry registry;
    // The capture has to start before the load, since the log lines are written while the list is
    // parsed.
    CapturedConsole console;
    EXPECT_EQ(registry.LoadChecksumList(list.c_str(), true), 3);
    std::string log = console.Text();
    for (const char* name : {"b.sav", "c.sav", "e.sav", "f.sav", "g.sav", "odd.sav"}) {
        EXPECT_NE(log.find("checksum list " + list + ": "), std::string::npos);
        EXPECT_NE(log.find(name), std::string::npos) << name;
        EXPECT_FALSE(registry.HasChecksum(name)) << name;
    }
    kzf::ChecksumRegistry::Entry entry;
    ASSERT_TRUE(registry.GetChecksum("d.sav", &entry));
    EXPECT_EQ(entry.checksum, 4294967295u);
    ASSERT_TRUE(registry.GetChecksum("h.sav", &entry));
    EXPECT_EQ(entry.checksum, 7u);
    EXPECT_TRUE(registry.HasChecksum("a.sav"));
}

TEST(ChecksumRegistry, DynamicListIsWrittenInKeyOrderAndReadsBack) {
    kztest::TempDir dir;
    std::string list = dir.file("game.dyn.crc");
    kzf::ChecksumRegistry registry;
    // Until a list file is set, saving writes nothing.
    registry.AddChecksum("z.sav", 1, true);
    EXPECT_TRUE(registry.SaveChecksumList());
    registry.SetDynamicListPath(list.c_str());
    EXPECT_EQ(registry.GetDynamicListPath(), list);
    registry.AddChecksum("a.sav", 4000000000u, true);
    registry.AddChecksum("M.sav", 0, true);
    registry.AddChecksum("static.dat", 5, false);
    const std::string piece = "more";
    // This update alone writes the file; no SaveChecksumList call follows. Adding entries does not
    // write it, so the two dynamic adds above reach the disk here.
    registry.UpdateChecksum("z.sav", piece.data(), piece.size());
    uint32_t z = kzf::Crc32(1, piece.data(), piece.size());
    // Keys are ordered by byte value, so the capital M comes before a and z. The static entry is
    // left out of the list.
    EXPECT_EQ(Text(list), "M.sav 0\na.sav 4000000000\nz.sav " + std::to_string(z) + "\n");
    struct stat st;
    // The list is first written under a .tmp name, and none of that may remain after a successful
    // save.
    EXPECT_NE(stat((list + ".tmp").c_str(), &st), 0);

    kzf::ChecksumRegistry back;
    EXPECT_EQ(back.LoadChecksumList(list.c_str(), true), 3);
    for (const char* name : {"M.sav", "a.sav", "z.sav"}) {
        kzf::ChecksumRegistry::Entry a, b;
        ASSERT_TRUE(registry.GetChecksum(name, &a));
        ASSERT_TRUE(back.GetChecksum(name, &b));
        EXPECT_EQ(a.checksum, b.checksum) << name;
        EXPECT_TRUE(b.dynamic);
    }
    EXPECT_FALSE(back.HasChecksum("static.dat"));
}

TEST(ChecksumRegistry, AFailedSaveLeavesTheOldListWhole) {
    kztest::TempDir dir;
    std::string list = dir.file("game.dyn.crc");
    ASSERT_TRUE(kztest::writeFile(list, "a.sav 1\n"));
    kzf::ChecksumRegistry registry;
    registry.SetDynamicListPath(list.c_str());
    registry.AddChecksum("a.sav", 2, true);
    registry.AddChecksum("b.sav", 3, true);
    // The temporary file cannot be made where a folder of its name stands.
    ASSERT_EQ(mkdir((list + ".tmp").c_str(), 0755), 0);
    {
        CapturedConsole console;
        EXPECT_FALSE(registry.SaveChecksumList());
        EXPECT_NE(console.Text().find("cannot save the checksum list " + list), std::string::npos);
    }
    // The old text also shows that setting the path and adding entries had not touched the file.
    EXPECT_EQ(Text(list), "a.sav 1\n");
    ASSERT_EQ(rmdir((list + ".tmp").c_str()), 0);
    // The failed save lost nothing in memory: the same registry writes both entries as soon as the
    // temporary name is free.
    EXPECT_TRUE(registry.SaveChecksumList());
    EXPECT_EQ(Text(list), "a.sav 2\nb.sav 3\n");
}

} // namespace
