// The audio file system and the sound archive's index over archives made by Debian's zip.
#include "SonraTestKit.h"

#include "sonra/io/ArchiveIndex.h"
#include "sonra/io/SonraFileSystem.h"

#include "../game/LogCapture.h"

#include <functional>

using namespace sonra;
using namespace sonratest;

namespace {

// Records the names the open callback is asked for, then opens them as stdio does.
std::vector<std::string>& OpenedNames() {
    static std::vector<std::string> names;
    return names;
}
FileHandle RecordingOpen(const char* name, int mode) {
    OpenedNames().push_back(name);
    return DefaultFileCallbacks().open(name, mode);
}

class SonraFileSystemTest : public ::testing::Test {
protected:
    kztest::TempDir dir;

    void SetUp() override { OpenedNames().clear(); }
    void TearDown() override { g_fileCallbacks = DefaultFileCallbacks(); }

    // Writes the members below dir/tree and packs them in this order.
    std::string zipOf(const std::string& name, const std::vector<std::pair<std::string, std::string>>& members,
                      const std::string& options) {
        std::string list;
        for (const auto& m : members) {
            std::string file = dir.file("tree/" + m.first);
            kztest::run("mkdir -p " + shellQuote(file.substr(0, file.rfind('/'))));
            EXPECT_TRUE(kztest::writeFile(file, m.second));
            list += " " + shellQuote(m.first);
        }
        std::string archive = dir.file(name);
        sh("cd " + shellQuote(dir.file("tree")) + " && zip -q " + options + " " + shellQuote(archive) + list);
        return archive;
    }

    static std::string readAll(SonraFileSystem& fs, const char* name) {
        SonraFile* f = fs.Open(name, kModeReadBinary);
        if (!f) return "<none>";
        std::string out;
        char buffer[7];
        for (int32_t n; (n = f->Read(buffer, 1, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
        fs.Close(f);
        return out;
    }
};

TEST_F(SonraFileSystemTest, ArchiveEntriesAndFolderFiles) {
    const std::string gun = "bang! the archive's gun";
    std::string archive = zipOf("sounds.pak", {{"Sfx/Gun.WAV", gun}, {"six.bin", "123456"}, {"empty", ""}}, "-0");
    // A folder file of the same name with other bytes.
    ASSERT_EQ(kztest::run("mkdir -p " + shellQuote(dir.file("Sfx")) + " && printf 'the folder' > " +
                          shellQuote(dir.file("Sfx/Gun.WAV"))),
              0);
    ASSERT_TRUE(kztest::writeFile(dir.file("only-in-folder.txt"), "folder"));

    // The game's set-up: the folder is the base path, the archive (named below it) is
    // looked up first, ignoring case and paths, so a name opens with the base path before it.
    SonraFileSystem fs;
    g_fileCallbacks.open = &RecordingOpen;
    ASSERT_EQ(fs.PushPath((dir.path() + "/").c_str()), 0);
    ASSERT_EQ(fs.SetArchive("sounds.pak", true, true, true), 0);
    ASSERT_TRUE(fs.GetArchive());
    EXPECT_EQ(std::string(fs.GetArchive()->GetPath()), archive);
    EXPECT_EQ(fs.GetArchive()->GetEntryCount(), 3);   // the central directory ends the walk

    // Archive first: the archive's bytes, and the folder's file is never asked for.
    OpenedNames().clear();
    EXPECT_EQ(readAll(fs, "Sfx/Gun.WAV"), gun);
    EXPECT_EQ(OpenedNames(), std::vector<std::string>{archive});
    EXPECT_EQ(readAll(fs, "only-in-folder.txt"), "folder");
    EXPECT_EQ(readAll(fs, "empty"), "");
    EXPECT_EQ(readAll(fs, "missing"), "<none>");

    // Folder first (archive not first): the folder's file wins, the archive fills in.
    ASSERT_EQ(fs.SetArchive("sounds.pak", true, true, false), 0);
    EXPECT_EQ(readAll(fs, "Sfx/Gun.WAV"), "the folder");
    EXPECT_EQ(readAll(fs, "six.bin"), "123456");

    // Entries are read-only windows, whatever mode is asked for: the archive stays whole.
    ASSERT_EQ(fs.SetArchive("sounds.pak", true, true, true), 0);
    SonraFile* w = fs.Open("six.bin", 1);
    ASSERT_TRUE(w && w->IsInArchive());
    EXPECT_EQ(w->Write("x", 1, 1), 0);
    fs.Close(w);
    EXPECT_EQ(readAll(fs, "six.bin"), "123456");

    // Without ignore-paths the archive's names would have to carry the base path.
    ASSERT_EQ(fs.SetArchive("sounds.pak", false, false, true), 0);
    EXPECT_EQ(readAll(fs, "six.bin"), "<none>");

    // No archive: SetArchive fails and the folder stays in force.
    EXPECT_EQ(fs.SetArchive("no-such.pak", true, true, true), -1);
    EXPECT_FALSE(fs.GetArchive());
    EXPECT_FALSE(fs.IsArchiveFirst());
    EXPECT_EQ(readAll(fs, "Sfx/Gun.WAV"), "the folder");
}

TEST_F(SonraFileSystemTest, EntryReadsAndSeeksStayInsideTheEntry) {
    std::string archive =
        zipOf("sounds.pak", {{"before", "XXXXXXXX"}, {"ten.bin", "0123456789"}, {"after", "YYYYYYYY"}}, "-0");
    SonraFileSystem fs;
    ASSERT_EQ(fs.SetArchive(archive.c_str(), false, false, true), 0);
    SonraFile* f = fs.Open("ten.bin", kModeReadBinary);
    ASSERT_TRUE(f);
    char buffer[64] = {};
    struct Step {
        const char* what;
        int seekOffset, seekOrigin;   // origin -1: no seek, a read of count elements of size
        int size, count;
        int answer;                   // of the seek, or elements read
        long tell;
        const char* bytes;
    };
    const Step steps[] = {
        {"seek 4", 4, kSeekSet, 0, 0, 0, 4, ""},
        {"10 of 4 bytes with 6 left", 0, -1, 4, 10, 1, 8, "4567"},
        {"a whole element no longer fits", 0, -1, 4, 1, 0, 8, ""},
        {"the 2 bytes left", 0, -1, 1, 10, 2, 10, "89"},
        {"seek to the exact end", 0, kSeekEnd, 0, 0, 0, 10, ""},
        {"one further fails, stays at the end", 1, kSeekEnd, 0, 0, -1, 10, ""},
        {"past the end from the start", 11, kSeekSet, 0, 0, -1, 10, ""},
        {"back from the end", -3, kSeekEnd, 0, 0, 0, 7, ""},
        {"from the position", -2, kSeekCur, 0, 0, 0, 5, ""},
        {"reads from there", 0, -1, 1, 3, 3, 8, "567"},
        {"an unknown origin changes nothing", 0, 7, 0, 0, -1, 8, ""},
        {"before the start", -11, kSeekEnd, 0, 0, -1, -1, ""},
        {"reads nothing from before the start", 0, -1, 1, 4, 0, -1, ""},
        {"back to the start", 0, kSeekSet, 0, 0, 0, 0, ""},
        {"and all of it", 0, -1, 1, 64, 10, 10, "0123456789"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        std::memset(buffer, 0, sizeof buffer);
        if (s.seekOrigin >= 0) {
            EXPECT_EQ(f->Seek(s.seekOffset, s.seekOrigin), s.answer);
        } else {
            EXPECT_EQ(f->Read(buffer, s.size, s.count), s.answer);
        }
        EXPECT_EQ(f->Tell(), s.tell);
        if (s.seekOrigin < 0) {
            EXPECT_STREQ(buffer, s.bytes);
        }
    }
    fs.Close(f);
}

TEST_F(SonraFileSystemTest, BasePathsPushAndPop) {
    ASSERT_TRUE(kztest::writeFile(dir.file("a.txt"), "top"));
    kztest::run("mkdir -p " + shellQuote(dir.file("sub")));
    ASSERT_TRUE(kztest::writeFile(dir.file("sub/a.txt"), "sub"));
    SonraFileSystem fs;
    EXPECT_EQ(fs.PopPath(), -1);   // nothing to pop
    EXPECT_EQ(fs.GetPathCount(), 0);
    EXPECT_EQ(fs.PushPath(nullptr), -1);
    EXPECT_EQ(fs.PushPath((dir.path() + "/").c_str()), 0);
    EXPECT_EQ(fs.PushPath((dir.path() + "/sub/").c_str()), 0);
    EXPECT_EQ(readAll(fs, "a.txt"), "sub");
    SonraFile* f = fs.Open("a.txt", kModeRead);
    ASSERT_TRUE(f);
    EXPECT_EQ(std::string(f->GetName()), dir.path() + "/sub/a.txt");
    EXPECT_EQ(fs.Close(f), 0);
    EXPECT_EQ(fs.Close(nullptr), -1);
    EXPECT_EQ(fs.PopPath(), 0);
    EXPECT_EQ(readAll(fs, "a.txt"), "top");
    EXPECT_EQ(fs.PopPath(), 0);
    EXPECT_EQ(fs.PopPath(), -1);
    EXPECT_EQ(fs.Open("a.txt", 12), nullptr);   // no such mode
}

TEST_F(SonraFileSystemTest, IndexKeysFollowTheIgnoreOptions) {
    zipOf("stored.pak", {{"Sfx/Gun.WAV", "gun"}, {"Music/theme.ogg", "theme"}}, "-0");
    zipOf("deflated.pak", {{"Sfx/Gun.WAV", std::string(4000, 'g')}, {"tiny", "t"}}, "-9");
    // Data descriptors after odd-sized data.
    zipOf("described.pak", {{"Sfx/Gun.WAV", "described gun"}, {"Sfx/odd", "ooooooo"}, {"b.txt", "abc"}}, "-0 -fd");
    // The archives are named in full; a name opens as it stands (no base path).
    SonraFileSystem fs;
    struct Case {
        const char* archive;
        bool ignoreCase, ignorePaths;
        const char* name;
        const char* found;   // the bytes, or null when not found
    };
    const Case cases[] = {
        {"stored.pak", true, true, "gun.wav", "gun"},
        {"stored.pak", true, true, "a/b/GUN.wav", "gun"},
        {"stored.pak", true, true, "c:\\x\\Gun.wav", "gun"},
        {"stored.pak", true, true, "/gun.wav", nullptr},   // a separator at the start cuts nothing
        {"stored.pak", true, false, "gun.wav", nullptr},
        {"stored.pak", true, false, "sfx/gun.wav", "gun"},
        {"stored.pak", false, false, "Sfx/Gun.WAV", "gun"},
        {"stored.pak", false, false, "sfx/gun.wav", nullptr},
        {"stored.pak", false, true, "x/Gun.WAV", "gun"},
        {"stored.pak", false, true, "x/gun.wav", nullptr},
        {"deflated.pak", true, true, "gun.wav", nullptr},   // compressed: never found
        {"deflated.pak", false, false, "tiny", "t"},        // too small to compress: stored
        {"described.pak", false, false, "Sfx/Gun.WAV", "described gun"},
        {"described.pak", false, false, "b.txt", "abc"},
        {"described.pak", true, true, "ODD", "ooooooo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + c.name + (c.ignoreCase ? " ignore-case" : "") +
                     (c.ignorePaths ? " ignore-paths" : ""));
        ASSERT_EQ(fs.SetArchive(dir.file(c.archive).c_str(), c.ignoreCase, c.ignorePaths, true), 0);
        int32_t offset = -5, size = -5;
        const bool found = fs.GetArchive()->Find(c.name, &offset, &size);
        EXPECT_EQ(found, c.found != nullptr);
        if (!found || !c.found) {
            EXPECT_EQ(offset, -5);   // outputs untouched
            continue;
        }
        EXPECT_EQ(size, int32_t(std::strlen(c.found)));
        EXPECT_EQ(readAll(fs, c.name), c.found);
    }
}

TEST_F(SonraFileSystemTest, SecondSignatureAndLaterMembersOfOneKey) {
    std::string archive = zipOf("sig.pak", {{"a/x.wav", "first"}, {"b/x.wav", "second"}, {"c.wav", "c"}}, "-0");
    std::vector<uint8_t> bytes = kztest::readFile(archive);
    // Every local header gets the game's own signature; the central directory stays.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "PK\x03\x04", 4) == 0) std::memcpy(&bytes[i], "QL\x04\x05", 4);
    ASSERT_TRUE(kztest::writeFile(archive, bytes.data(), bytes.size()));
    SonraFileSystem fs;
    ASSERT_EQ(fs.SetArchive(archive.c_str(), true, true, true), 0);
    EXPECT_EQ(fs.GetArchive()->GetEntryCount(), 2);   // x.wav twice: the later one wins
    EXPECT_EQ(readAll(fs, "x.wav"), "second");
    EXPECT_EQ(readAll(fs, "C.WAV"), "c");
}

// Headers whose lengths lie: the walk ends at the member with a log line, the members before
// it stay found, and nothing is read outside the archive.
TEST_F(SonraFileSystemTest, LyingLengthsEndTheIndexThere) {
    std::string archive = zipOf("bad.pak", {{"good.wav", "good"}, {"victim.wav", "victim bytes"}}, "-0");
    const std::vector<uint8_t> bytes = kztest::readFile(archive);
    size_t second = 0;
    for (size_t i = 4; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "PK\x03\x04", 4) == 0) {
            second = i;
            break;
        }
    ASSERT_GT(second, 0u);
    auto put16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    const Case cases[] = {
        {"a name of 1024 bytes", [&](auto& b) { put16(b, second + 26, 1024); }},
        {"a negative name length", [&](auto& b) { put16(b, second + 26, 0xFFF0); }},
        {"a negative extra length", [&](auto& b) { put16(b, second + 28, 0x8000); }},
        {"an extra field past the end", [&](auto& b) { put16(b, second + 28, 0x7FFF); }},
        {"data past the end", [&](auto& b) { put32(b, second + 18, 0xFFFFFFF0u); }},
        {"a cut archive", [&](auto& b) { b.resize(second + 35); }},
        {"a descriptor flag without sizes", [&](auto& b) {
             put16(b, second + 6, 8);
             put32(b, second + 18, 0);
             put32(b, second + 22, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = bytes;
        c.spoil(b);
        ASSERT_TRUE(kztest::writeFile(dir.file("spoilt.pak"), b.data(), b.size()));
        SonraFileSystem fs;
        gametest::LogCapture log;
        ASSERT_EQ(fs.SetArchive(dir.file("spoilt.pak").c_str(), false, false, true), 0);
        EXPECT_EQ(fs.GetArchive()->GetEntryCount(), 1);
        EXPECT_EQ(readAll(fs, "good.wav"), "good");
        EXPECT_FALSE(fs.GetArchive()->Find("victim.wav", nullptr, nullptr));
        if (std::string(c.what) != "a cut archive") {
            EXPECT_TRUE(log.contains("[sonra] ")) << log.text();
        }
    }
}

} // namespace
