/*
 * Runs the file system root, the shell that picks its folders, the backend and the directory
 * iterator against real directories on disk. A shell names the bundle, documents and temporary
 * folders; the root takes them over and moves the process into the bundle, and later lookups go
 * through the data folder. The working directory and the environment belong to the whole process,
 * so scope guards put them back. Captured console text tells apart failures that return the same
 * value.
 */
#include "kzf/io/DirectoryIterator.h"
#include "kzf/io/FileStream.h"
#include "kzf/io/FileSystem.h"

#include "../KzfTestKit.h"
#include "IoTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using kzftest::CapturedConsole;
using kziotest::CwdRestore;
using kziotest::EnvGuard;

namespace {

// getcwd reports the path with symbolic links resolved, so comparing it with dir.file() holds only
// where the temporary directory's own path contains no links.
std::string Cwd() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(FolderSetUp, TheApplicationTakesItsFoldersFromTheShellAndEntersTheBundle) {
    kztest::TempDir dir;
    // Declared after dir and so destroyed before it: the process has left the bundle by the time
    // the temporary directory object goes away.
    CwdRestore cwd;
    ASSERT_EQ(mkdir(dir.file("bundle").c_str(), 0755), 0);
    kzf::HeadlessShell shell;
    shell.SetFolders(dir.file("bundle"), dir.file("base/Documents"), dir.file("base/tmp"));
    kzftest::ShellInstall install(&shell);
    {
        kzftest::TestApp app;
        kzf::FileSystem& root = app.GetDataRoot();
        EXPECT_EQ(kzf::GetFileSystemRoot(), &root);
        EXPECT_EQ(std::string(root.GetDataPath()), dir.file("bundle"));
        EXPECT_EQ(std::string(root.GetDocumentsPath()), dir.file("base/Documents"));
        EXPECT_EQ(std::string(root.GetDocumentsDataPath()), dir.file("base/Documents/__data__"));
        EXPECT_EQ(std::string(root.GetTemporaryPath()), dir.file("base/tmp"));
        EXPECT_EQ(Cwd(), dir.file("bundle"));
    }
    EXPECT_EQ(kzf::GetFileSystemRoot(), nullptr);
}

TEST(FolderSetUp, WithoutABundleNothingIsSetAndTheDirectoryStays) {
    CwdRestore cwd;
    kzf::HeadlessShell shell;
    shell.SetFolders("", "/somewhere/Documents", "/somewhere/tmp");
    kzf::FileSystem root(false);
    EXPECT_FALSE(root.SetUpFolders(shell));
    // An empty bundle folder stops the set-up before anything is stored: the documents path stays
    // empty too, although the shell has one to offer.
    EXPECT_STREQ(root.GetDataPath(), "");
    EXPECT_STREQ(root.GetDocumentsPath(), "");
    EXPECT_EQ(Cwd(), cwd.path());

    // A bundle that cannot be entered is logged.
    shell.SetFolders("/no/such/bundle", "", "");
    CapturedConsole console;
    EXPECT_FALSE(root.SetUpFolders(shell));
    shell.SetFolders(std::string(1100, 'b'), "", "");
    EXPECT_FALSE(root.SetUpFolders(shell));
    std::string log = console.Text();
    EXPECT_NE(log.find("cannot enter the data folder /no/such/bundle"), std::string::npos);
    EXPECT_NE(log.find("bundle folder too long"), std::string::npos);
    EXPECT_EQ(Cwd(), cwd.path());
}

TEST(HeadlessShellFolders, UserFoldersLiveUnderOneBaseChosenByTheEnvironment) {
    kztest::TempDir dir;
    {
        EnvGuard own("KZF_USER_DIR", dir.file("own").c_str());
        kzf::HeadlessShell shell;
        EXPECT_EQ(shell.GetDocumentsFolder(), dir.file("own/Documents"));
        EXPECT_EQ(shell.GetTemporaryFolder(), dir.file("own/tmp"));
        EXPECT_TRUE(IsFolder(dir.file("own/Documents")));
        EXPECT_TRUE(IsFolder(dir.file("own/tmp")));
    }
    struct Case {
        // Null removes KZF_USER_DIR and an empty text sets it to nothing; both must lead to the
        // same result. For xdg and home an empty string means removed.
        const char* own;
        std::string xdg;
        std::string home;
        std::string expected;
    };
    // Order of choice once KZF_USER_DIR gives nothing: an absolute XDG_DATA_HOME plus varkon, then
    // HOME plus .local/share/varkon, then no base at all.
    const Case cases[] = {
        {nullptr, dir.file("xdg"), dir.file("home"), dir.file("xdg/varkon")},
        {"", dir.file("xdg"), dir.file("home"), dir.file("xdg/varkon")},
        // Relative XDG values are invalid and ignored.
        {nullptr, "relative/xdg", dir.file("home"), dir.file("home/.local/share/varkon")},
        {nullptr, "", dir.file("home"), dir.file("home/.local/share/varkon")},
        {nullptr, "", "", ""},
    };
    for (const Case& c : cases) {
        EnvGuard own("KZF_USER_DIR", c.own);
        EnvGuard xdg("XDG_DATA_HOME", c.xdg.empty() ? nullptr : c.xdg.c_str());
        EnvGuard home("HOME", c.home.empty() ? nullptr : c.home.c_str());
        // The base must be worked out from the environment on this call; a value remembered from
        // the first case would fail at the third, which expects the folder under home.
        EXPECT_EQ(kzf::HeadlessShell::UserBaseFolder(), c.expected) << c.xdg << " " << c.home;
    }
    {
        // No home at all: no documents folder, nothing made.
        EnvGuard own("KZF_USER_DIR", nullptr);
        EnvGuard xdg("XDG_DATA_HOME", nullptr);
        EnvGuard home("HOME", nullptr);
        kzf::HeadlessShell shell;
        EXPECT_EQ(shell.GetDocumentsFolder(), "");
    }
    {
        // A base that cannot be made is no folder either.
        ASSERT_TRUE(kztest::writeFile(dir.file("file"), "x"));
        EnvGuard own("KZF_USER_DIR", dir.file("file").c_str());
        kzf::HeadlessShell shell;
        EXPECT_EQ(shell.GetTemporaryFolder(), "");
    }
}

TEST(HeadlessShellFolders, TheBundleIsTheDataFolderOfTheCommandLineMadeAbsolute) {
    struct Case {
        std::vector<const char*> args;
        const char* expected;
    };
    // Both spellings, --data x and --data=x, are read, and the last one wins: a and then b gives
    // b, with --frames 3 passed over. A closing --data without a value leaves the default, data.
    const Case cases[] = {
        {{"varkon"}, "data"},
        {{"varkon", "--data", "pack"}, "pack"},
        {{"varkon", "--data=/abs/pack"}, "/abs/pack"},
        {{"varkon", "--data=a", "--frames", "3", "--data", "b"}, "b"},
        {{"varkon", "--data"}, "data"},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        EXPECT_EQ(kzf::HeadlessShell::DataFolderFromArguments(int(c.args.size()), argv.data()), c.expected);
    }
    kztest::TempDir dir;
    CwdRestore cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        kzf::HeadlessShell shell;
        CapturedConsole console;
        EXPECT_EQ(shell.GetBundleFolder(), "");
        EXPECT_NE(console.Text().find("data folder " + dir.file("data") + " not found"), std::string::npos);
    }
    ASSERT_EQ(mkdir(dir.file("data").c_str(), 0755), 0);
    kzf::HeadlessShell shell;
    EXPECT_EQ(shell.GetBundleFolder(), dir.file("data"));
    // Worked out once: a later change of directory does not move it.
    ASSERT_EQ(chdir(dir.file("data").c_str()), 0);
    // Resolving data again from here would look for data/data, so it is the stored absolute path
    // that keeps this answer the same.
    EXPECT_EQ(shell.GetBundleFolder(), dir.file("data"));
}

TEST(FileSystem, FileExistsAndSetDataFolderWorkThroughTheDataFolder) {
    kztest::TempDir dir;
    CwdRestore cwd;
    ASSERT_EQ(mkdir(dir.file("pack").c_str(), 0755), 0);
    ASSERT_TRUE(kztest::writeFile(dir.file("pack/a.bin"), "a"));
    kzf::FileSystem root;
    ASSERT_TRUE(root.SetFolders(dir.path().c_str(), dir.file("docs").c_str(), ""));
    EXPECT_TRUE(root.FileExists("pack/a.bin"));
    EXPECT_FALSE(root.FileExists("a.bin"));
    EXPECT_FALSE(root.FileExists("pack/a.bin", kzf::kFileLocationDocuments));
    EXPECT_FALSE(root.FileExists(std::string(1100, 'x').c_str()));

    EXPECT_FALSE(root.SetDataFolder(nullptr));
    EXPECT_EQ(std::string(root.GetDataPath()), dir.path());
    {
        CapturedConsole console;
        EXPECT_FALSE(root.SetDataFolder(dir.file("none").c_str()));
        EXPECT_NE(console.Text().find("cannot enter"), std::string::npos);
    }
    EXPECT_EQ(std::string(root.GetDataPath()), dir.path());
    ASSERT_TRUE(root.SetDataFolder(dir.file("pack/").c_str()));
    // After a successful change the process stands in the new folder and the data path is just a
    // dot. Paths built from it are relative, so a later change of the working directory would move
    // the data folder with it.
    EXPECT_STREQ(root.GetDataPath(), ".");
    EXPECT_EQ(Cwd(), dir.file("pack"));
    EXPECT_TRUE(root.FileExists("a.bin"));
    kzf::FileStream f("a.bin", kzf::kFileRead);
    EXPECT_TRUE(f.IsOpen());
    EXPECT_STREQ(f.GetPath(nullptr), "./a.bin");
}

TEST(FileSystemBackend, MakeDirExistsAndTheUnsupportedRemovals) {
    kztest::TempDir dir;
    kzf::FileSystem root(false);
    kzf::FileSystemBackend* backend = root.GetBackend();
    EXPECT_TRUE(backend->MakeDir(dir.file("made").c_str()));
    struct stat st;
    ASSERT_EQ(stat(dir.file("made").c_str(), &st), 0);
    // The write bits for group and others are masked out on both sides, so the check passes under
    // the common umasks: 0775 stays 0775 under 002 and becomes 0755 under 022, and both compare as
    // 0755.
    EXPECT_EQ(st.st_mode & 0777 & ~0022u, 0775u & ~0022u);
    EXPECT_FALSE(backend->MakeDir(dir.file("made").c_str()));
    EXPECT_TRUE(backend->Exists(dir.file("made").c_str()));
    EXPECT_FALSE(backend->Exists(dir.file("none").c_str()));
    EXPECT_FALSE(backend->RemoveDir(dir.file("made").c_str()));
    EXPECT_FALSE(backend->Remove(dir.file("made").c_str()));
    EXPECT_TRUE(backend->Exists(dir.file("made").c_str()));
}

TEST(FileSystemBackend, CopyFileCopiesAndReportsEveryFailure) {
    kztest::TempDir dir;
    kzf::FileSystem root(false);
    kzf::FileSystemBackend* backend = root.GetBackend();
    std::vector<uint8_t> data = kziotest::RandomBytes(5000, 21);
    ASSERT_TRUE(kztest::writeFile(dir.file("src.bin"), data.data(), data.size()));
    // The old target is longer than the source, 9000 bytes against 5000, so a copy that did not
    // cut the file would leave 4000 stale bytes and fail the comparison.
    ASSERT_TRUE(kztest::writeFile(dir.file("dst.bin"), std::string(9000, 'x')));
    const uint32_t asIs = kzf::kFileLocationNone;

    EXPECT_TRUE(backend->CopyFile(dir.file("src.bin").c_str(), asIs, dir.file("dst.bin").c_str(), asIs));
    EXPECT_EQ(kztest::readFile(dir.file("dst.bin")), data);
    EXPECT_TRUE(backend->CopyFile(dir.file("src.bin").c_str(), asIs, dir.file("new.bin").c_str(), asIs));
    EXPECT_EQ(kztest::readFile(dir.file("new.bin")), data);

    // The failures come at different stages: the source cannot be opened, the target's folder does
    // not exist, and last the target opens but takes no data, which is noticed only when the
    // result of writing is checked.
    EXPECT_FALSE(backend->CopyFile(dir.file("none.bin").c_str(), asIs, dir.file("x.bin").c_str(), asIs));
    EXPECT_FALSE(backend->CopyFile(dir.file("src.bin").c_str(), asIs, dir.file("no/dir/x.bin").c_str(), asIs));
    // Every write to /dev/full fails.
    EXPECT_FALSE(backend->CopyFile(dir.file("src.bin").c_str(), asIs, "/dev/full", asIs));
}

TEST(DirectoryIterator, HonoursTheFolderAndFileFlagsAndSkipsDotEntries) {
    kztest::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("sub2").c_str(), 0755), 0);
    ASSERT_TRUE(kztest::writeFile(dir.file("a.txt"), "12345"));
    ASSERT_TRUE(kztest::writeFile(dir.file("b.bin"), ""));
    auto list = [&](uint32_t flags) {
        std::map<std::string, std::pair<bool, int32_t>> seen;
        kzf::DirectoryIterator it;
        // Open already stands on the first matching entry, so the loop reads it before the first
        // Next. A return of 0 can mean the end of the list or a failure; GetError tells the two
        // apart.
        for (int ok = it.Open(dir.path().c_str(), flags | kzf::kFileLocationNone); ok; ok = it.Next()) {
            EXPECT_EQ(std::string(it.GetFullPath()), dir.file(it.GetName()));
            EXPECT_GT(it.GetModificationTime(), 0);
            EXPECT_GT(it.GetAccessTime(), 0);
            seen[it.GetName()] = {it.IsFolder(), it.IsFolder() ? 0 : it.GetSize()};
        }
        EXPECT_EQ(it.GetError(), 0);
        return seen;
    };
    using Seen = std::map<std::string, std::pair<bool, int32_t>>;
    EXPECT_EQ(list(kzf::kFileListFolders), (Seen{{"sub", {true, 0}}, {"sub2", {true, 0}}}));
    EXPECT_EQ(list(kzf::kFileListFiles), (Seen{{"a.txt", {false, 5}}, {"b.bin", {false, 0}}}));
    EXPECT_EQ(list(kzf::kFileListFiles | kzf::kFileListFolders).size(), 4u);
    EXPECT_TRUE(list(0).empty());

    kzf::DirectoryIterator none;
    EXPECT_EQ(none.Open(dir.file("missing").c_str(), kzf::kFileListFiles | kzf::kFileLocationNone), 0);
    EXPECT_EQ(none.GetError(), kzf::DirectoryIterator::kOpenFailed);
    EXPECT_EQ(none.Next(), 0);
}

// Going down into the entry the iterator stands on, with its own full path (or name, or the
// path it was opened with) as the folder to open.
TEST(DirectoryIterator, OpensAFolderNamedByItsOwnTexts) {
    kztest::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_TRUE(kztest::writeFile(dir.file("sub/inner.txt"), "x"));
    kzf::DirectoryIterator it;
    ASSERT_EQ(it.Open(dir.path().c_str(), kzf::kFileListFolders | kzf::kFileLocationNone), 1);
    ASSERT_EQ(std::string(it.GetName()), "sub");
    // The text passed in belongs to the iterator being reopened, so Open must read it before
    // overwriting its own state. Copying it into a string first would take the point out of this
    // test.
    ASSERT_EQ(it.Open(it.GetFullPath(), kzf::kFileListFiles | kzf::kFileLocationNone), 1);
    EXPECT_EQ(std::string(it.GetName()), "inner.txt");
    EXPECT_EQ(std::string(it.GetFullPath()), dir.file("sub/inner.txt"));
    EXPECT_EQ(it.GetError(), 0);
}

TEST(DirectoryIterator, AnEntryWhoseFullPathWouldNotFitGivesError14) {
    kztest::TempDir dir;
    // A folder path of about 1000 bytes, then entries that take it past 1023.
    std::string folder = dir.path();
    // Folder names are kept to 200 bytes because file systems commonly allow 255, and each level
    // is made before the next. The loop ends at 940 or 941 bytes, since the slash is added on top
    // of the computed length.
    while (folder.size() < 1000 - 60) {
        folder += "/" + std::string(std::min<size_t>(200, 1000 - 60 - folder.size()), 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder.size();
    }
    std::string shortName = "s";
    // Gives a full path of 1025 bytes, slash included, which is two over the limit; the name
    // itself is only 83 or 84 bytes, so the disk accepts it.
    std::string longName(1024 - folder.size(), 'L');
    ASSERT_TRUE(kztest::writeFile(folder + "/" + shortName, "x"));
    ASSERT_TRUE(kztest::writeFile(folder + "/" + longName, "x"));

    CapturedConsole console;
    kzf::DirectoryIterator it;
    std::vector<std::string> names;
    for (int ok = it.Open(folder.c_str(), kzf::kFileListFiles | kzf::kFileLocationNone); ok; ok = it.Next())
        names.push_back(it.GetName());
    std::string log = console.Text();
    EXPECT_EQ(names, std::vector<std::string>{shortName});
    // Directories are read in no fixed order, so the error has to last until the end even when the
    // short name comes after the skipped one.
    EXPECT_EQ(it.GetError(), kzf::DirectoryIterator::kPathTooLong);
    EXPECT_NE(log.find("too long; skipped"), std::string::npos);

    // A folder path that does not fit at all is refused the same way.
    CapturedConsole quiet;
    kzf::DirectoryIterator tooLong;
    // This folder does not exist either, so kPathTooLong instead of kOpenFailed shows that the
    // length is checked before the folder is opened.
    EXPECT_EQ(tooLong.Open((folder + "/" + std::string(100, 'x')).c_str(), kzf::kFileListFiles | kzf::kFileLocationNone), 0);
    EXPECT_EQ(tooLong.GetError(), kzf::DirectoryIterator::kPathTooLong);
}

} // namespace
