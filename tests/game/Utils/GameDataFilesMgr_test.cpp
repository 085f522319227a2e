#include "../LogCapture.h"
#include "TestSupport.h"
#include "Utils/GameDataFilesMgr.h"
#include "kzf/io/FileSystem.h"
#include "kzf/memory/MappedFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint64_t kKb = 1024;

// A documents folder and its sibling temporary folder, installed as the file-system root's.
class WorkFolders {
public:
    explicit WorkFolders(bool withTemporary = true) {
        documents_ = dir_.file("Documents");
        mkdir(documents_.c_str(), 0755);
        if (withTemporary) mkdir(dir_.file("tmp").c_str(), 0755);
        root_.SetFolders(dir_.path().c_str(), documents_.c_str(), dir_.file("tmp").c_str());
    }
    const std::string& Documents() const { return documents_; }
    std::string Temporary(const std::string& name) const { return dir_.file("tmp/" + name); }

private:
    kztest::TempDir dir_;
    std::string documents_;
    kzf::FileSystem root_;
};

off_t FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(GameDataFilesMgr, RegistersTheFiveEntriesAndFindsNothingBeforeInit) {
    GameDataFilesMgr manager;
    struct Expected {
        int id;
        const char* name;
        uint32_t sizeKb;
        int kind;
    };
    const Expected expected[] = {
        {2, "Varkon3.preferences", 1, 2}, {3, "Varkon3.sav", 4, 2}, {4, "Missions.sav", 1, 2},
        {0, "../tmp/physic.bin", 18432, 0}, {1, "../tmp/irradiance.bin", 12288, 0},
    };
    ASSERT_EQ(manager.GetEntries().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const GameDataFilesMgr::Entry& e = manager.GetEntries()[i];
        EXPECT_EQ(e.id, expected[i].id);
        EXPECT_EQ(e.name, expected[i].name);
        EXPECT_EQ(e.sizeKb, expected[i].sizeKb);
        EXPECT_EQ(e.kind, expected[i].kind);
    }
    EXPECT_EQ(manager.GetTotalSize(), (1 + 4 + 1 + 18432 + 12288) * kKb);
    for (int id = 0; id < 5; ++id) EXPECT_EQ(manager.Find(id), nullptr) << id;
    EXPECT_FALSE(manager.IsInitialised());
}

TEST(GameDataFilesMgr, CreatesTheTwoWorkFilesAtTheirSizes) {
    WorkFolders folders;
    GameDataFilesMgr manager;
    ASSERT_GE(manager.GetFreeSpace(), manager.GetTotalSize()) << "not enough space in the test folder";
    ASSERT_TRUE(manager.Init());
    EXPECT_FALSE(manager.IsNotEnoughSpace());
    struct Expected {
        int id;
        const char* file;
        uint64_t size;
    };
    for (const Expected& e : {Expected{0, "physic.bin", 18432 * kKb}, Expected{1, "irradiance.bin", 12288 * kKb}}) {
        MappedFile* file = manager.Find(e.id);
        ASSERT_NE(file, nullptr) << e.file;
        EXPECT_NE(file->GetAddress(), nullptr);
        EXPECT_EQ(file->GetLength(), e.size);
        EXPECT_EQ(uint64_t(FileSize(folders.Temporary(e.file))), e.size) << e.file;
    }
    // The save files only took part in the space check.
    for (int id : {2, 3, 4}) EXPECT_EQ(manager.Find(id), nullptr) << id;
    EXPECT_EQ(FileSize(folders.Documents() + "/Varkon3.sav"), -1);
    EXPECT_EQ(manager.Find(7), nullptr);

    // Once only.
    MappedFile* physics = manager.Find(0);
    EXPECT_TRUE(manager.Init());
    EXPECT_EQ(manager.Find(0), physics);
}

TEST(GameDataFilesMgr, EntriesLargerThanTheFreeSpaceAreSkipped) {
    WorkFolders folders;
    struct Case {
        uint64_t freeSpace;
        bool physics;
        bool irradiance;
        const char* problem;   // what the run tells the player
    };
    const Case cases[] = {
        {13000 * kKb, false, true, "only 12 MB free"},   // physics is skipped, irradiance still made
        {2 * kKb, false, false, "only 2 KB free"},       // even the 4 KB save file does not fit; the rest goes on
        {18432 * kKb - 1, false, true, "only 17 MB free"},
        {18432 * kKb, true, true, ""},    // exactly enough
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freeSpace);
        GameDataFilesMgr manager;
        int queries = 0;
        manager.SetFreeSpaceQuery([&] {
            ++queries;
            return c.freeSpace;
        });
        EXPECT_TRUE(manager.Init());
        EXPECT_EQ(queries, 5);   // every entry was checked
        EXPECT_EQ(manager.IsNotEnoughSpace(), !(c.physics && c.irradiance));
        EXPECT_EQ(manager.GetProblem(), c.problem);
        EXPECT_EQ(manager.Find(0) != nullptr, c.physics);
        EXPECT_EQ(manager.Find(1) != nullptr, c.irradiance);
        if (c.irradiance) {
            EXPECT_EQ(manager.Find(1)->GetLength(), 12288 * kKb);
        }
    }
}

TEST(GameDataFilesMgr, AWorkFileThatCannotBeCreatedFailsInit) {
    WorkFolders folders(/*withTemporary=*/false);
    GameDataFilesMgr manager;
    manager.SetFreeSpaceQuery([] { return uint64_t(1) << 40; });
    EXPECT_FALSE(manager.Init());
    EXPECT_TRUE(manager.IsNotEnoughSpace());
    EXPECT_EQ(manager.GetProblem(), "physic.bin cannot be made (No such file or directory)");
    EXPECT_EQ(manager.Find(0), nullptr);
    EXPECT_EQ(manager.Find(1), nullptr);
}

// With no documents folder (no user folder could be made) the names "../tmp/..." once resolved
// against the working directory, the data folder: nothing is made there, and the problem names
// the folder that could not be made.
TEST(GameDataFilesMgr, WithoutADocumentsFolderNothingIsMadeBesideTheWorkingDirectory) {
    kztest::TempDir dir;
    ASSERT_EQ(kztest::run("mkdir " + kztest::shellQuote(dir.file("pack")) + " " + kztest::shellQuote(dir.file("tmp"))), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.file("pack").c_str()), 0);
    const char* saved = std::getenv("KZF_USER_DIR");
    const std::string savedUser = saved ? saved : "";
    setenv("KZF_USER_DIR", dir.file("user").c_str(), 1);
    {
        kzf::FileSystem root;
        root.SetFolders(dir.file("pack").c_str(), "", "");
        GameDataFilesMgr manager;
        manager.SetFreeSpaceQuery([] { return uint64_t(1) << 40; });
        EXPECT_FALSE(manager.Init());
        EXPECT_TRUE(manager.IsNotEnoughSpace());
        EXPECT_EQ(manager.GetWorkFolder(), dir.file("user/tmp"));
        EXPECT_EQ(manager.GetProblem(), "the folder cannot be made");
        EXPECT_EQ(manager.Find(0), nullptr);
        EXPECT_EQ(manager.GetWorkFilesSize(), (18432 + 12288) * kKb);
    }
    if (saved) setenv("KZF_USER_DIR", savedUser.c_str(), 1);
    else unsetenv("KZF_USER_DIR");
    EXPECT_EQ(chdir(cwd), 0);
    EXPECT_EQ(kztest::runOutput("ls -A " + kztest::shellQuote(dir.file("tmp"))), "");
}

// Another process's view of the lock: Python's flock on the lock file, 0 when it got it.
int PythonTakesTheLock(const std::string& path) {
    return kztest::run(std::string(kztest::python3()) +
                       " -c 'import fcntl,sys; f = open(sys.argv[1], \"a\"); fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)' " +
                       kztest::shellQuote(path) + " 2>/dev/null");
}

// A second copy of the game on the same folder once recreated the work files the first had
// mapped: the first died of SIGBUS on its next touch of the cut pages. The second manager is
// refused before it touches anything, and the first keeps its mappings.
TEST(GameDataFilesMgr, ASecondManagerOnTheSameFolderIsRefusedAndTheFirstsFilesStayAsTheyWere) {
    WorkFolders folders;
    const auto plenty = [] { return uint64_t(1) << 40; };
    const std::string lock = folders.Temporary("workfiles.lock");
    {
        GameDataFilesMgr first;
        first.SetFreeSpaceQuery(plenty);
        ASSERT_TRUE(first.Init());
        EXPECT_FALSE(first.IsHeldElsewhere());
        MappedFile* physics = first.Find(0);
        MappedFile* irradiance = first.Find(1);
        ASSERT_TRUE(physics && physics->GetAddress() && irradiance && irradiance->GetAddress());
        // The last page of each mapping is the one a truncation takes away first.
        char* physicsEnd = static_cast<char*>(physics->GetAddress()) + physics->GetLength() - 8;
        char* irradianceEnd = static_cast<char*>(irradiance->GetAddress()) + irradiance->GetLength() - 8;
        std::memcpy(physicsEnd, "physics", 8);
        std::memcpy(irradianceEnd, "irradia", 8);

        // Another process cannot take the lock either.
        EXPECT_NE(PythonTakesTheLock(lock), 0);

        gametest::LogCapture log;
        GameDataFilesMgr second;
        second.SetFreeSpaceQuery(plenty);
        EXPECT_FALSE(second.Init());
        EXPECT_TRUE(second.IsHeldElsewhere());
        EXPECT_FALSE(second.IsInitialised());
        EXPECT_FALSE(second.IsNotEnoughSpace());
        EXPECT_EQ(second.Find(0), nullptr);
        EXPECT_EQ(second.Find(1), nullptr);
        EXPECT_TRUE(log.contains("are in use by another copy of the game")) << log.text();
        EXPECT_TRUE(log.contains(second.GetWorkFolder())) << log.text();
        EXPECT_EQ(log.count("create mmap file"), 0u) << log.text();
        // Asked again while the first still holds them: still refused.
        EXPECT_FALSE(second.Init());

        EXPECT_EQ(std::string(physicsEnd), "physics");
        EXPECT_EQ(std::string(irradianceEnd), "irradia");
        EXPECT_EQ(uint64_t(FileSize(folders.Temporary("physic.bin"))), 18432 * kKb);
        EXPECT_EQ(uint64_t(FileSize(folders.Temporary("irradiance.bin"))), 12288 * kKb);
        EXPECT_EQ(first.Find(0), physics);
    }
    // The first gone, the lock is free again and the next owner recreates the files empty.
    EXPECT_EQ(PythonTakesTheLock(lock), 0);
    GameDataFilesMgr next;
    next.SetFreeSpaceQuery(plenty);
    ASSERT_TRUE(next.Init());
    EXPECT_FALSE(next.IsHeldElsewhere());
    ASSERT_NE(next.Find(0), nullptr);
    EXPECT_EQ(static_cast<const char*>(next.Find(0)->GetAddress())[next.Find(0)->GetLength() - 8], 0);
}

// The lock taken by another process (Python holding flock) refuses the manager the same way.
TEST(GameDataFilesMgr, TheLockHeldByAnotherProcessRefusesInit) {
    WorkFolders folders;
    const std::string lock = folders.Temporary("workfiles.lock");
    const std::string ready = folders.Temporary("held");
    const std::string release = folders.Temporary("release");
    const std::string script = std::string(kztest::python3()) +
                               " -c 'import fcntl,os,sys,time; f = open(sys.argv[1], \"a\"); fcntl.flock(f, fcntl.LOCK_EX); "
                               "open(sys.argv[2], \"w\").close(); [time.sleep(0.05) for _ in range(1200) if not os.path.exists(sys.argv[3])]' " +
                               kztest::shellQuote(lock) + " " + kztest::shellQuote(ready) + " " + kztest::shellQuote(release) + " &";
    ASSERT_EQ(kztest::run(script), 0);
    for (int i = 0; i < 1200 && FileSize(ready) < 0; ++i) usleep(50000);
    ASSERT_EQ(FileSize(ready), 0);
    GameDataFilesMgr manager;
    manager.SetFreeSpaceQuery([] { return uint64_t(1) << 40; });
    EXPECT_FALSE(manager.Init());
    EXPECT_TRUE(manager.IsHeldElsewhere());
    EXPECT_EQ(FileSize(folders.Temporary("physic.bin")), -1);
    ASSERT_EQ(kztest::run("touch " + kztest::shellQuote(release)), 0);
    // Once the other process has let go, the same manager gets the files.
    bool got = false;
    for (int i = 0; i < 1200 && !(got = manager.Init()); ++i) usleep(50000);
    EXPECT_TRUE(got);
    EXPECT_FALSE(manager.IsHeldElsewhere());
    EXPECT_NE(manager.Find(0), nullptr);
}

TEST(GameDataFilesMgr, FreeSpaceIsTheDocumentsFileSystemsAvailableBlocks) {
    WorkFolders folders;
    GameDataFilesMgr manager;
    int status = -1;
    std::string out = kztest::runOutput(std::string(kztest::python3()) +
                                            " -c 'import os,sys; s = os.statvfs(sys.argv[1]); print(s.f_bavail * s.f_frsize)' " +
                                            kztest::shellQuote(folders.Documents()),
                                        &status);
    ASSERT_EQ(status, 0);
    uint64_t expected = std::strtoull(out.c_str(), nullptr, 10);
    uint64_t measured = manager.GetFreeSpace();
    // Other tests write meanwhile.
    uint64_t difference = measured > expected ? measured - expected : expected - measured;
    EXPECT_LT(difference, uint64_t(512) << 20);
    EXPECT_GT(measured, 0u);
}

} // namespace
