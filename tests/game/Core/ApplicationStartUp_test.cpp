// The start-up sequence: the device profile from the screen, the pack folders mounted in their
// order, the version text, the first state and what the start-up leaves behind.
#include "Core/AccelerometerHandler.h"
#include "Core/Application.h"
#include "Core/EventDispatcher.h"
#include "Core/LaunchSettings.h"
#include "Core/PerformanceProfile.h"
#include "Core/TouchTracker.h"
#include "Game/Achievements/Achievements.h"
#include "Game/HUD/HudManager.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/States/GSMoviePlayer.h"
#include "Game/States/GSTestSwf.h"
#include "IO/Audio/SoundManager.h"
#include "Platform/SystemUI.h"
#include "StateMachine/StateMachine.h"
#include "kzf/io/FileSystem.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/io/IReadFile.h"

#include "../DeviceApplication.h"
#include "../GameDataKit.h"
#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The start-up changes the working directory and the data folder table: both come back.
class StartUp : public ::testing::Test {
protected:
    // Remembers the working directory before the test body can move it, and empties the state
    // machine so that a state left by an earlier test is not counted as this one's.
    StartUp() {
        char buf[4096];
        if (getcwd(buf, sizeof buf)) cwd_ = buf;
        StateMachine::GetInstance()->Clear();
    }
    // Runs after the test body has returned, even when an ASSERT ended it early, so the body's
    // DeviceApplication is already gone. Everything reset here is process-wide and would otherwise
    // reach the next test.
    ~StartUp() override {
        StateMachine::GetInstance()->Clear();
        // Clears the whole table rather than the slots a test is known to fill, since a mount can
        // take up to seven of them. Slot 0 goes back to the current folder and the rest to empty.
        for (int i = 0; i < kzf::kAlternateFolderCount; ++i) kzf::SetAlternateFolder(i, i == 0 ? "." : "");
        CStreamTextureManager::GetInstance()->SetTextureFamilyIndex(0);
        GetLaunchSettings() = LaunchSettings();
        Application::SetDeviceModelName(nullptr);
        ResetPerformanceProfiles();
        // An empty path means getcwd failed in the constructor, so there is nothing to go back to.
        // The check is an EXPECT because gtest's fatal ASSERT macros can't be used in a
        // destructor.
        if (!cwd_.empty()) {
            EXPECT_EQ(chdir(cwd_.c_str()), 0);
        }
    }
    // Absolute path from getcwd, so it still leads back after any chdir; empty if it could not be
    // read.
    std::string cwd_;
};

// Sizes are given in both orientations: 1136x640 and 640x1136 must give the same answer. A longer
// screen does not simply mean a higher profile, as 1136 gives iphone4 but 1334 gives 3gs. The
// scale for 1443 must be 1.41 itself: the plain ratio 1443 / 1024 is about 1.4092, which
// EXPECT_FLOAT_EQ would refuse.
TEST_F(StartUp, TheScreensLongerSideChoosesTheProfile) {
    struct Case {
        int32_t width, height;
        const char* name;
        bool highDensity;
        float scale;
        bool tall;
    } cases[] = {
        {2048, 1536, "ipad", true, 2.0f, false},   {1443, 1082, "ipad", true, 1.41f, false},
        {1024, 768, "ipad", false, 1.0f, false},   {1136, 640, "iphone4", false, 1.0f, true},
        {1334, 750, "3gs", false, 1.0f, false},    {640, 1136, "iphone4", false, 1.0f, true},
        {768, 1024, "ipad", false, 1.0f, false},   {1280, 800, "androidWXGA", false, 1.0f, false},
        {320, 240, "androidQVGA", false, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The real measure: the null driver's screen of that size.
        gametest::DeviceApplication app(0, c.width, c.height);
        gametest::LogCapture log;
        app.ChooseDeviceProfile();
        // The values belong to the class, not to the app object, so they outlive each case. The
        // order of the cases therefore matters: 1024 after 1443 shows that the density flag and
        // the scale are set back, and 1334 after 1136 shows the same for the tall flag.
        const StartUpValues& values = Application::GetStartUpValues();
        EXPECT_EQ(values.profileName, c.name);
        EXPECT_EQ(values.highDensityTablet, c.highDensity);
        EXPECT_FLOAT_EQ(values.contentScale, c.scale);
        EXPECT_EQ(values.tallPhone, c.tall);
        EXPECT_EQ(values.longSide, std::max(c.width, c.height));
        EXPECT_EQ(values.shortSide, std::min(c.width, c.height));
        // The closing newline pins the end of the number, so that an expected 640 is not satisfied
        // by a logged 6400.
        EXPECT_TRUE(log.contains("screen width,height " + std::to_string(values.longSide) + "," +
                                 std::to_string(values.shortSide) + "\n"));
        EXPECT_TRUE(log.contains(std::string("profile name ") + c.name + "\n"));
    }
}

// The pack folder under the data folder, where the game's files lie, becomes the current folder
// and the data folder; the data folder's own files (the shader configuration) still open
// through the engine's file system. Without a pack folder the data folder stays current.
TEST_F(StartUp, ThePackFolderBecomesTheCurrentFolderAndTheDataFolderStaysReachable) {
    // The second round expects the data folder itself to stay current, so it needs a data folder
    // that holds no pack from the first round; hence a new application each time.
    for (bool withPack : {true, false}) {
        SCOPED_TRACE(withPack ? "a pack folder" : "no pack folder");
        gametest::DeviceApplication app;
        ASSERT_EQ(chdir(app.data().c_str()), 0);
        ASSERT_TRUE(kztest::writeFile(app.data() + "/glsl.config", "top", 3));
        if (withPack) {
            // The folder is made from the constant, while the file and the realpath below spell
            // out "_pack". If the constant changes, those literals must change with it.
            ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(app.data() + "/" + Application::kPackFolder)), 0);
            ASSERT_TRUE(kztest::writeFile(app.data() + "/_pack/world.gmap", "pack", 4));
        }
        gametest::LogCapture log;
        EXPECT_EQ(app.EnterPackFolder(Application::GetDevice()), withPack);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        // getcwd reports a path with its symbolic links resolved, so the expected path is resolved
        // too before the texts are compared. realpath also returns null when the folder does not
        // exist. Given a null buffer it allocates the result, which is why it is freed below.
        char* pack = realpath((app.data() + (withPack ? "/_pack" : "")).c_str(), nullptr);
        ASSERT_NE(pack, nullptr);
        EXPECT_STREQ(cwd, pack);
        std::free(pack);
        EXPECT_EQ(log.contains("the pack folder"), !withPack) << log.text();
        // Null bytes stand for a name that must not open: without a pack folder, world.gmap was
        // never written.
        for (auto [name, bytes] : std::vector<std::pair<const char*, const char*>>{{"glsl.config", "top"},
                                                                                    {"world.gmap", withPack ? "pack" : nullptr}}) {
            SCOPED_TRACE(name);
            quarra::RefPtr<quarra::IReadFile> file = app.fileSystem()->createAndOpenFile(name);
            ASSERT_EQ(bool(file), bytes != nullptr);
            if (!file) continue;
            // The size is signed. Without the clamp, a negative one would turn into a huge length
            // when cast to size_t.
            std::string read(size_t(std::max(file->getSize(), 0)), '\0');
            EXPECT_EQ(file->read(read.data(), uint32_t(read.size())), int32_t(read.size()));
            EXPECT_EQ(read, bytes);
        }
    }
}

// Each pack folder fills its slots from the most specific to the most general: profile subfolder,
// low-memory subfolder, then the folder itself. The test checks that order twice, in the table's
// slots and in which copy of a file gets opened.
TEST_F(StartUp, PackFoldersMountInOrderInTheDataFolderTableAndTheEngineFileSystem) {
    gametest::DeviceApplication app;
    ASSERT_EQ(chdir(app.data().c_str()), 0);
    // Used both to create the folders and as the expected content of slots 0 to 5, so the order of
    // the entries is part of the test.
    const char* folders[] = {"F/P", "F/lowmem", "F", "_packRes/P", "_packRes/lowmem", "_packRes"};
    for (const char* folder : folders) ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(app.data() + "/" + folder)), 0);
    // One name in several folders; others in one.
    const struct {
        const char* path;
        const char* bytes;
    } placed[] = {{"F/P/shared.txt", "profile"},      {"F/shared.txt", "family"},
                  {"_packRes/shared.txt", "res"},     {"F/lowmem/low.txt", "family lowmem"},
                  {"_packRes/lowmem/low.txt", "res lowmem"}, {"_packRes/only.txt", "res only"},
                  {"_packRes/P/sub/deep.txt", "res profile deep"}};
    ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(app.data() + "/_packRes/P/sub")), 0);
    for (const auto& file : placed)
        ASSERT_TRUE(kztest::writeFile(app.data() + "/" + file.path, file.bytes, std::strlen(file.bytes))) << file.path;
    gametest::LogCapture log;
    // The return value is the next free slot: starting at 0, three folders are mounted and 3 comes
    // back. It is handed to the second call, which would otherwise overwrite the first pack's
    // slots.
    int32_t slot = app.MountPackFolder("F", 0, "P", true);
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(app.MountPackFolder("_packRes", slot, "P", true), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(kzf::GetAlternateFolder(i), folders[i]) << i;
    }
    // All six folders were created above, so none may be reported. This has to come before the
    // mount of "G", which does not exist.
    EXPECT_FALSE(log.contains("is missing")) << log.text();

    // The engine's file system opens a name from the first mounted folder that holds it; a
    // name with a folder is looked up under each mounted folder as it stands.
    const struct {
        // shared.txt lies in three mounted folders and the profile's copy wins. deep.txt lies only
        // inside sub, which is not mounted itself, so the bare name finds nothing while
        // sub/deep.txt does.
        const char* name;
        const char* bytes;
    } opened[] = {{"shared.txt", "profile"},          {"low.txt", "family lowmem"}, {"only.txt", "res only"},
                  {"sub/deep.txt", "res profile deep"}, {"deep.txt", nullptr},        {"absent.txt", nullptr}};
    for (const auto& o : opened) {
        SCOPED_TRACE(o.name);
        quarra::RefPtr<quarra::IReadFile> file = app.fileSystem()->createAndOpenFile(o.name);
        if (!o.bytes) {
            EXPECT_FALSE(file);
            continue;
        }
        ASSERT_TRUE(file);
        std::string bytes(size_t(std::max(file->getSize(), 0)), '\0');
        EXPECT_EQ(file->read(bytes.data(), uint32_t(bytes.size())), int32_t(bytes.size()));
        EXPECT_EQ(bytes, o.bytes);
    }
    // No profile name and no low-memory flag: the folder alone.
    EXPECT_EQ(app.MountPackFolder("G", 6, "", false), 7);
    // "G" was never created on disk, yet it takes slot 6: a missing folder still gets its place in
    // the table.
    EXPECT_STREQ(kzf::GetAlternateFolder(6), "G");
}

TEST_F(StartUp, TheProfileChoiceMountsTheTextureFamilyFolderFirst) {
    struct Case {
        int32_t family;
        // Expected slot 0. For families 0 and 3 the expected slot 1 is cut from it at the last
        // slash: "./_packPc/3gs" gives "./_packPc".
        const char* first;
    } cases[] = {{0, "./_packPc/3gs"}, {3, "./_packEtc/3gs"}, {5, "./3gs"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        // A 100x50 screen ends in the 3gs profile, which is where the "3gs" in the expected folder
        // names comes from.
        gametest::DeviceApplication app(0, 100, 50);
        ASSERT_EQ(chdir(app.data().c_str()), 0);
        // Must be set before ChooseDeviceProfile, which mounts the folders for the family chosen
        // at that moment.
        CStreamTextureManager::GetInstance()->SetTextureFamilyIndex(c.family);
        gametest::LogCapture log;
        app.ChooseDeviceProfile();
        EXPECT_STREQ(kzf::GetAlternateFolder(0), c.first);
        // Family 5 has no folder of its own: "." itself comes before _packRes.
        EXPECT_STREQ(kzf::GetAlternateFolder(1), c.family == 5 ? "." : (std::string(c.first).substr(0, std::string(c.first).rfind('/'))).c_str());
        // The shared resources follow directly after the family's two slots, with no lowmem entry
        // between them, so each pack takes two slots here rather than three.
        EXPECT_STREQ(kzf::GetAlternateFolder(2), "./_packRes/3gs");
        EXPECT_STREQ(kzf::GetAlternateFolder(3), "./_packRes");
        // Missing folders are logged; the start-up goes on.
        EXPECT_TRUE(log.contains("MountPackFolder: ./_packRes is missing"));
    }
}

TEST_F(StartUp, TheProfileTableIsFoundInTheDocumentsFolderLast) {
    gametest::DeviceApplication app(0, 100, 50);
    ASSERT_EQ(chdir(app.data().c_str()), 0);
    // A table of no profiles at the fourth place: read, and the built-in profile stays.
    ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(app.documents() + "/_packRes")), 0);
    // Written with an explicit length of 4, because as a C string these bytes would be empty.
    const char none[4] = {0, 0, 0, 0};
    ASSERT_TRUE(kztest::writeFile(app.documents() + "/_packRes/PhonePerformanceProfiles.gmap", none, 4));
    gametest::LogCapture log;
    app.ChooseDeviceProfile();
    EXPECT_TRUE(log.contains("_packRes/PhonePerformanceProfiles.gmap not found"));
    // The line above matches a report for any folder, since it holds only the end of the path. The
    // full documents path tells the last place apart from the earlier ones that failed.
    EXPECT_FALSE(log.contains(app.documents() + "/_packRes/PhonePerformanceProfiles.gmap not found"));
    EXPECT_FALSE(log.contains("no profile table"));
}

TEST(StartUpVersion, TheVersionTextDropsTheThirdDotAndKeeps31Characters) {
    struct Case {
        std::string file, text;
    } cases[] = {
        {"1.2.3.4", "1.2.34"},
        {"2.0.1.7", "2.0.17"},
        {"2.0", "2.0"},
        {"", ""},
        {"1.2.3.4.5", "1.2.34.5"},
        {std::string(40, '7'), std::string(31, '7')},
        {"1.2.3" + std::string(40, '9'), "1.2.3" + std::string(26, '9')},
    };
    for (const Case& c : cases) EXPECT_EQ(Application::VersionTextOf(c.file), c.text) << c.file;
}

// The whole start-up on the null driver: the version file, the updatables in their order, the
// start stage, and the first state by the launch settings and the device.
TEST_F(StartUp, TheFirstStateFollowsTheFlashTestFileAndTheTabletsStatusBar) {
    struct Case {
        const char* what;
        std::string flashTest;
        const char* model;
        int32_t statusBar;
        const RttiRecord& first;
        // Follows the status bar only on a tablet that starts with the movie player: 3 gives 4 and
        // 4 gives 8. The Flash test case is also a tablet with status bar 3, yet it stays at 0, as
        // the phone does.
        int32_t orientation;
    } cases[] = {
        {"a Flash test file", "test.swf", "iPad4,1", 3, GSTestSwfRtti(), 0},
        {"a tablet, status bar landscape-right", "", "iPad4,1", 3, GSMoviePlayerRtti(), 4},
        {"a tablet, status bar landscape-left", "", "iPad4,1", 4, GSMoviePlayerRtti(), 8},
        {"a phone", "", "iPhone5,1", 3, GSMoviePlayerRtti(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture clears the machine only around the whole test, so each case has to do it as
        // well for the state count of 1 to hold.
        StateMachine::GetInstance()->Clear();
        gametest::DeviceApplication app(0, 960, 640);
        ASSERT_TRUE(kztest::writeFile(app.data() + "/version.txt", "1.2.3.4", 7));
        // The launch settings, model name and status bar all have to be in place before InitGame,
        // which picks the first state and the orientation from them.
        GetLaunchSettings().flashTestFile = c.flashTest;
        Application::SetDeviceModelName(c.model);
        SystemUI::SetStatusBarOrientation(c.statusBar);
        app.InitGame();
        EXPECT_TRUE(StateMachine::GetInstance()->IsTopStateOfKind(c.first));
        EXPECT_EQ(StateMachine::GetInstance()->StateCount(), 1u);
        EXPECT_EQ(app.GetOrientation(), c.orientation);
        EXPECT_EQ(Application::GetStartUpValues().versionText, "1.2.34");
        EXPECT_EQ(app.GetStartStage(), 20);
        const std::vector<Updatable*>& updatables = app.GetUpdatables();
        // Fatal on purpose, since the lines below index the list up to 5.
        ASSERT_EQ(updatables.size(), 6u);
        EXPECT_EQ(updatables[0], app.GetAccelerometerHandler());
        // Checked by its type, where the other entries are compared with a known object's address.
        EXPECT_NE(dynamic_cast<MotionSensorListener*>(updatables[1]), nullptr);
        EXPECT_EQ(updatables[2], app.GetOwnedTouchTracker());
        EXPECT_EQ(updatables[3], SoundManager::GetInstance());
        EXPECT_EQ(updatables[4], CHudManager::GetInstance());
        EXPECT_EQ(updatables[5], GetEventDispatcher());
        EXPECT_NE(Application::GetGameSceneManager(), nullptr);
        const StartUpValues& values = Application::GetStartUpValues();
        EXPECT_FLOAT_EQ(values.spriteTransform[12], -0.375f);
        EXPECT_FLOAT_EQ(values.spriteTransform[13], -0.375f);
        EXPECT_FALSE(values.spriteTransformIdentity);
        app.Shutdown();
    }
    // The fixture's destructor resets the launch settings and the model name but not the status
    // bar, which the last case left at 3.
    SystemUI::SetStatusBarOrientation(4);
}

TEST_F(StartUp, AMissingVersionFileGivesAnEmptyVersionText) {
    gametest::DeviceApplication app(0, 960, 640);
    app.InitGame();
    // The start-up values are shared by the whole process, so an earlier test's "1.2.34" must be
    // replaced by the empty text and not just left alone.
    EXPECT_EQ(Application::GetStartUpValues().versionText, "");
    app.Shutdown();
}

// The achievements read at start-up are linked: a statistic raised afterwards unlocks the
// achievement whose condition it meets.
TEST_F(StartUp, AnAchievementUnlocksFromAStatisticAfterStartUp) {
    gametest::DeviceApplication app(0, 960, 640);
    // Builds one empty object per statistic, joined by commas; three would give "{}, {}, {}".
    // Taking the count from the class keeps the table in step with it.
    std::string statistics;
    for (int i = 0; i < Achievements::kStatistics; ++i) statistics += std::string(i ? ", " : "") + "{}";
    ASSERT_TRUE(gametest::RunTool("table_file.py", "achievements " + kztest::shellQuote(app.data() + "/Achievements.gmap") + " -",
                                  R"({"conditions": [{"kind": 3, "statistic": 4, "threshold": 1000}],
                                      "achievements": [{"category": 0, "conditions": [0], "trackingId": 1, "trophyId": 2}],
                                      "statistics": [)" + statistics + "]}"));
    // Has to come after the table is written, because the achievements are read during start-up.
    app.InitGame();
    Achievements* achievements = Achievements::GetInstance();
    // Fatal, because the checks below use achievement 0.
    ASSERT_EQ(achievements->GetAchievementCount(), 1);
    // Tests both sides of the threshold of 1000: 999 leaves it locked, and the further 1 brings
    // the sum to exactly 1000. So amounts add up across calls, and reaching the threshold is
    // enough without passing it.
    achievements->AddCashSpent(999);
    EXPECT_FALSE(achievements->IsUnlocked(0));
    achievements->AddCashSpent(1);
    EXPECT_TRUE(achievements->IsUnlocked(0));
    app.Shutdown();
}

} // namespace
