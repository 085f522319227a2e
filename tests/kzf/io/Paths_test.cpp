/*
 * Checks the path functions that work on text: normalising, joining, and turning a caller's path
 * into a real one through location flags, mounts and redirections. The folders used, such as /d
 * and /doc, need not exist. Return values follow different rules: NormalizePath counts the
 * terminator and gives 0 on failure, JoinPath leaves it out and gives -1, and ResolvePath returns
 * flags. Redirections and the alternate folder table belong to the process, not to a FileSystem,
 * so tests must undo their changes there.
 */
#include "kzf/io/FileSystem.h"

#include "../KzfTestKit.h"
#include "IoTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using kzftest::CapturedConsole;

struct NormalizeCase {
    const char* path;
    const char* expected;
};

TEST(NormalizePath, FoldsDotsAndKeepsLeadingSlashes) {
    // In the first case the second .. has nothing left to remove and is dropped at the root,
    // leaving /y/z; a relative path keeps it, so a/b/../../.. gives .. instead. Two leading
    // slashes stay, three or more become one. An empty path gives a dot, but a/.. gives an empty
    // text.
    const NormalizeCase cases[] = {
        {"/x/../../y/./z//", "/y/z"},
        {"../a/../..", "../.."},
        {"//srv/a", "//srv/a"},
        {"", "."},
        {"///a", "/a"},
        {"////a/b/", "/a/b"},
        {"./a/./b/", "a/b"},
        {"a/b/../../..", ".."},
        {"/..", "/"},
        {"a/..", ""},
        {"/", "/"},
    };
    for (const NormalizeCase& c : cases) {
        char out[64];
        int n = kzf::NormalizePath(out, sizeof out, c.path);
        EXPECT_STREQ(out, c.expected) << c.path;
        EXPECT_EQ(n, int(std::string(c.expected).size()) + 1) << c.path;
        // Without a buffer only the length comes back.
        EXPECT_EQ(kzf::NormalizePath(nullptr, 0, c.path), n) << c.path;
    }
}

TEST(NormalizePath, RefusesMoreThan32ComponentsAndResultsThatDoNotFit) {
    std::string path32, path33;
    for (int i = 0; i < 32; ++i) path32 += "c/";
    path33 = path32 + "d";
    char out[256];
    // 32 times c/ is 64 characters; the closing slash goes and the terminator comes in, so the
    // result is 64 again. The closing slash does not start a 33rd component.
    EXPECT_EQ(kzf::NormalizePath(out, sizeof out, path32.c_str()), 64);
    {
        CapturedConsole console;
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(kzf::NormalizePath(out, sizeof out, path33.c_str()), 0);
        EXPECT_STREQ(out, "");
        EXPECT_EQ(kzf::NormalizePath(nullptr, 0, path33.c_str()), 0);
        EXPECT_NE(console.Text().find("more than 32 components"), std::string::npos);
    }
    // "." components count too: the limit is on what the caller handed in.
    std::string dots;
    for (int i = 0; i < 33; ++i) dots += "./";
    EXPECT_EQ(kzf::NormalizePath(out, sizeof out, dots.c_str()), 0);
    {
        CapturedConsole console;
        char small[4];
        EXPECT_EQ(kzf::NormalizePath(small, sizeof small, "abc/def"), 0);
        EXPECT_STREQ(small, "");
        EXPECT_NE(console.Text().find("does not fit"), std::string::npos);
    }
}

TEST(JoinPath, PutsExactlyOneSlashBetweenPartsAndNoneAtTheEnd) {
    char out[64];
    EXPECT_EQ(kzf::JoinPath(out, sizeof out, 3, "a/", "/b", "c"), 5);
    EXPECT_STREQ(out, "a/b/c");
    EXPECT_EQ(kzf::JoinPath(out, sizeof out, 4, nullptr, "x", "", "y/"), 3);
    EXPECT_STREQ(out, "x/y");
    EXPECT_EQ(kzf::JoinPath(out, sizeof out, 2, "/", "etc"), 4);
    EXPECT_STREQ(out, "/etc");
    EXPECT_EQ(kzf::JoinPath(out, sizeof out, 1, "/"), 1);
    EXPECT_STREQ(out, "/");
    EXPECT_EQ(kzf::JoinPath(out, sizeof out, 0), 0);
    EXPECT_STREQ(out, "");

    CapturedConsole console;
    char small[8];
    // abcd/efg has 8 characters and needs 9 bytes with its terminator; abc/def needs exactly the 8
    // there are. On failure the buffer holds an empty text, not a cut path.
    EXPECT_EQ(kzf::JoinPath(small, sizeof small, 2, "abcd", "efg"), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(kzf::JoinPath(small, sizeof small, 2, "abc", "def"), 7);
    EXPECT_NE(console.Text().find("does not fit"), std::string::npos);
}

struct ResolveCase {
    const char* path;
    uint32_t flags;
    const char* expected;
    // A refused path is expected as 0 with an empty text. 0 alone is no sign of failure, since a
    // path resolved without any flags can also return 0.
    uint32_t expectedFlags;
};

class ResolvePathTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.SetFolders("/d", "/doc", "/t"));
        ASSERT_EQ(root.AddMount("pak", "packs", 0x4000), 1);
        ASSERT_EQ(root.AddMount("res", "/r", 0x20), 1);
    }
    // The redirections outlive the fixture's root, so without this they would change the results
    // of the next test.
    void TearDown() override { kzf::ClearPathRedirections(); }

    // Resolves every case first and checks afterwards, so that a captured console does not
    // swallow the failure messages.
    void Check(const ResolveCase* cases, size_t count, CapturedConsole* console = nullptr) {
        std::vector<std::pair<std::string, uint32_t>> results;
        for (size_t i = 0; i < count; ++i) {
            char out[kzf::kMaxPath];
            uint32_t flags = root.ResolvePath(cases[i].path, cases[i].flags, out, sizeof out);
            results.emplace_back(out, flags);
        }
        if (console) log = console->Text();
        for (size_t i = 0; i < count; ++i) {
            const ResolveCase& c = cases[i];
            EXPECT_EQ(results[i].first, c.expected) << c.path << " 0x" << std::hex << c.flags;
            EXPECT_EQ(results[i].second, c.expectedFlags) << c.path << " 0x" << std::hex << c.flags;
        }
    }

    std::string log;

    kzf::FileSystem root{false};
};

TEST_F(ResolvePathTest, LocationFieldSelectsTheFolder) {
    // The location sits in the higher bits, and 0x1 has no say in it. 0x2000 wins over the folder
    // bits beside it: 0xC00 alone means /t, but 0x2C00 goes to /doc/__data__. 0x1000 leaves the
    // path as it is, with or without 0xC00.
    const ResolveCase cases[] = {
        {"a/b", 0x1, "/d/a/b", 0x1},
        {"a/b", 0x400 | 0x2, "/doc/a/b", 0x402},
        {"a/b", 0x800, "/d/a/b", 0x800},
        {"a/b", 0xC00, "/t/a/b", 0xC00},
        {"a/b", 0x2000, "/doc/__data__/a/b", 0x2000},
        {"a/b", 0x2C00, "/doc/__data__/a/b", 0x2C00},
        {"a/b", 0x1000, "a/b", 0x1000},
        {"a/b", 0x1C00, "a/b", 0x1C00},
        // Already inside the folder, or a drive-letter path: unchanged.
        {"/d/a/b", 0, "/d/a/b", 0},
        {"/doc/x", 0x400, "/doc/x", 0x400},
        {"C:/x/y", 0, "C:/x/y", 0},
        {"c:x", 0x400, "c:x", 0x400},
        // The folder must end where the path goes on.
        {"/dx/a", 0, "/dx/a", 0},
    };
    Check(cases, std::size(cases));
}

TEST_F(ResolvePathTest, MountsMatchTheFirstComponentAndAddTheirFlags) {
    // For /pak/a.bin the component pak becomes packs, the data folder goes in front, and 0x1 picks
    // up the mount's 0x4000 to give 0x4001. The start of a mount's name is enough, so /pa matches
    // pak, but /paks does not. The slash in /r does not make it absolute: it still lands under /d.
    const ResolveCase cases[] = {
        {"/pak/a.bin", 0x1, "/d/packs/a.bin", 0x4001},
        {"/pa/a.bin", 0x1, "/d/packs/a.bin", 0x4001},
        {"/pak/a.bin", 0x400, "/doc/packs/a.bin", 0x4400},
        {"/res/x/y", 0, "/d/r/x/y", 0x20},
        // No mount of that name, or nothing after the component: unchanged.
        {"/paks/a.bin", 0, "/paks/a.bin", 0},
        {"/pak", 0, "/pak", 0},
        {"//a", 0, "//a", 0},
    };
    Check(cases, std::size(cases));
}

TEST_F(ResolvePathTest, RedirectedPathsTakeTheReplacementAndTheRedirectFlags) {
    kzf::AddPathRedirection("x/a.bin", "/dbg/a.bin");
    kzf::AddPathRedirection("y.bin", "cache/y.bin");
    EXPECT_EQ(kzf::GetPathRedirectionCount(), 2u);
    const ResolveCase cases[] = {
        {"x/a.bin", 0x1, "/dbg/a.bin", 0xC001},
        {"./x/a.bin", 0x1, "/dbg/a.bin", 0xC001},
        {".\\x/a.bin", 0x1, "/dbg/a.bin", 0xC001},
        {"/d/x/a.bin", 0x1, "/dbg/a.bin", 0xC001},
        {"/doc/x/a.bin", 0x401, "/dbg/a.bin", 0xC401},
        // A relative replacement lies in the folder.
        {"y.bin", 0xC00, "/t/cache/y.bin", 0xCC00},
        {"x/b.bin", 0x1, "/d/x/b.bin", 0x1},
        // The key is relative to the folder that the location selects.
        {"/t/x/a.bin", 0x1, "/t/x/a.bin", 0x1},
    };
    Check(cases, std::size(cases));
    kzf::RemovePathRedirection("x/a.bin");
    const ResolveCase after[] = {{"x/a.bin", 0x1, "/d/x/a.bin", 0x1}};
    Check(after, std::size(after));
}

TEST_F(ResolvePathTest, PathsThatDoNotFitAreRefusedNotCut) {
    CapturedConsole console;
    std::string longName(1030, 'n');
    // The folder adds the 3 characters of /d/, so 1021 makes 1024, one too many, and 1020 makes
    // exactly 1023.
    std::string nearly(1021, 'n');
    std::string fits(1020, 'n');
    std::string absolute = "/" + longName;
    std::string mounted = "/pak/" + nearly;
    std::string fitsResolved = "/d/" + fits;
    const ResolveCase cases[] = {
        {longName.c_str(), 0x1, "", 0},
        {absolute.c_str(), 0x1000, "", 0},
        // Fits alone, but not once the folder is put in front.
        {nearly.c_str(), 0x1, "", 0},
        {mounted.c_str(), 0x1, "", 0},
        // 1023 characters and the terminator: the largest path there is.
        {fits.c_str(), 0x1, fitsResolved.c_str(), 0x1},
    };
    Check(cases, std::size(cases), &console);
    EXPECT_NE(log.find("too long"), std::string::npos) << log;
    EXPECT_NE(log.find("does not fit"), std::string::npos) << log;
}

TEST(FileSystemMounts, SeventeenthMountIsRefusedWithALogLine) {
    kzf::FileSystem root(false);
    for (int i = 0; i < kzf::FileSystem::kMaxMounts; ++i)
        ASSERT_EQ(root.AddMount(("m" + std::to_string(i)).c_str(), "f", 0), 1);
    CapturedConsole console;
    EXPECT_EQ(root.AddMount("extra", "f", 0), 0);
    EXPECT_EQ(root.GetMountCount(), kzf::FileSystem::kMaxMounts);
    EXPECT_NE(console.Text().find("all 16 mounts are used"), std::string::npos);

    // A fresh root, so that a full table cannot be the reason: the 16-character name, the empty
    // name and the 1024-character folder are refused for themselves and take no slot.
    kzf::FileSystem other(false);
    CapturedConsole quiet;
    EXPECT_EQ(other.AddMount("sixteen-chars-xx", "f", 0), 0);
    EXPECT_EQ(other.AddMount("", "f", 0), 0);
    EXPECT_EQ(other.AddMount("ok", std::string(1024, 'f').c_str(), 0), 0);
    EXPECT_EQ(other.GetMountCount(), 0);
}

TEST(AlternateFolders, TableStartsWithDotAndRefusesBadEntries) {
    EXPECT_STREQ(kzf::GetAlternateFolder(0), ".");
    for (int i = 1; i < kzf::kAlternateFolderCount; ++i) EXPECT_STREQ(kzf::GetAlternateFolder(i), "");
    EXPECT_EQ(kzf::GetAlternateFolderCount(), 8);
    kzf::SetAlternateFoldersEnabled(false);
    EXPECT_EQ(kzf::GetAlternateFolderCount(), 0);
    // The switch is shared by the whole process; if it stayed off, later tests would see a count
    // of 0.
    kzf::SetAlternateFoldersEnabled(true);

    CapturedConsole console;
    EXPECT_EQ(kzf::SetAlternateFolder(8, "x"), 0);
    EXPECT_EQ(kzf::SetAlternateFolder(-1, "x"), 0);
    // An entry holds at most 63 characters. A longer text is refused and leaves the entry as it
    // was, while null clears it, which also returns the table to its starting state.
    EXPECT_EQ(kzf::SetAlternateFolder(3, std::string(64, 'a').c_str()), 0);
    EXPECT_STREQ(kzf::GetAlternateFolder(3), "");
    EXPECT_EQ(kzf::SetAlternateFolder(3, std::string(63, 'a').c_str()), 1);
    EXPECT_EQ(std::string(kzf::GetAlternateFolder(3)), std::string(63, 'a'));
    EXPECT_EQ(kzf::SetAlternateFolder(3, nullptr), 1);
    EXPECT_STREQ(kzf::GetAlternateFolder(3), "");
    EXPECT_STREQ(kzf::GetAlternateFolder(99), "");
    EXPECT_NE(console.Text().find("SetAlternateFolder"), std::string::npos);
}

} // namespace
