// The preferences file against tools/save_file.py: bytes, the early and full reads, the settings
// of the stand-ins, older and damaged files.
#include "Game/Persistence/PreferencesFile.h"

#include "Core/GameQueries.h"
#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/GPS.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/AtomicFile.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Story/StoryManager.h"
#include "IO/Audio/SoundManager.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Ten achievements without conditions, all locked or all unlocked, none pending; unlocks may
// queue notifications (the start-up loading is over).
void freshAchievements(bool unlocked) {
    Achievements* a = Achievements::GetInstance();
    a->Release();
    // Ten entries make 0 to 9 the valid achievement numbers. The tests with tag 8 records depend
    // on that: number 3 is unlocked, while 10 and -1 fall outside the table.
    a->achievements.assign(10, Achievement());
    for (Achievement& each : a->achievements) each.flags = unlocked ? Achievement::kUnlocked : 0;
    SetStartupLoading(false);
}

// The game's settings live in singletons and globals that outlast a test, so the constructor puts
// each one used here back to a known value. The application is declared before the text manager
// and is therefore destroyed after it, which keeps the data folder there as long as the manager
// exists.
class Preferences : public ::testing::Test {
protected:
    Preferences() {
        // The language file has to be in the data folder before the text manager is created and
        // told its language. Four languages make the indexes 0 to 3 usable: the tests store 2 and
        // force 3.
        EXPECT_TRUE(gametest::RunTool("text_pack.py", "write " + kztest::shellQuote(app_.data()) + " -",
                                      R"({"languages": ["en", "fr", "de", "es"], "packs": []})"));
        text_ = std::make_unique<TextManager>();
        text_->SetLanguage(0);
        text_->SetLanguageIndex(0);
        SetForcedLanguageIndex(kNoLanguage);
        SetPreferencesMissingAtStart(0);
        SetOrientationSetting(1);
        SetCheatsEnabled(false);
        freshAchievements(false);
        // The preferences keep the chosen playlist by name and not by number: playlist 1 is saved
        // as the string Chill in tag 10 and looked up in this list when it is read.
        SoundManager::GetInstance()->setUserPlaylistNames({"Rock", "Chill"});
        NativeMenuMgr::GetInstance()->ResetSettings();
        TiltCalibration() = 40;
        StoryManager::GetInstance()->tutorialsEnabled = 1;
        TakeStandInCalls();
    }
    // The forced language is global and overrides the stored one on a read, so a value left behind
    // would change what the next test loads.
    ~Preferences() override { SetForcedLanguageIndex(kNoLanguage); }

    std::string doc() const { return app_.documents() + "/" + GetPreferencesFileName(); }
    bool exists() const {
        struct stat st;
        return stat(doc().c_str(), &st) == 0;
    }
    // Runs one command of the Python tool on the preferences file with the JSON as its input. The
    // result is "ok" or the tool's own output, so comparing it with "ok" prints the tool's
    // complaint when a check fails.
    std::string tool(const std::string& command, const std::string& json) {
        std::string out;
        return gametest::RunTool("save_file.py", command + " " + kztest::shellQuote(doc()) + " -", json, &out) ? "ok" : out;
    }

    gametest::DeviceApplication app_;
    std::unique_ptr<TextManager> text_;
};

TEST_F(Preferences, SavedSettingsDecodeAndReadBack) {
    SoundManager* sound = SoundManager::GetInstance();
    sound->storeSfxVolume(0.75f);
    sound->storeVoiceVolume(0.5f);
    sound->storeMusicVolume(1.0f);
    sound->setUserPlaylist(1);
    text_->SetLanguage(2);
    text_->SetLanguageIndex(2);
    SetOrientationSetting(2);
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    menus->controlLayout = 3;
    menus->floatSetting = 0.25f;
    menus->flagA = true;
    menus->autoGps = true;
    TiltCalibration() = -12;
    // Two unlocked achievements give two tag 8 records, one for each number. Locked ones leave no
    // record, so a reader learns of the unlocks only from the numbers present.
    Achievements::GetInstance()->achievements[1].flags = Achievements::GetInstance()->achievements[7].flags = Achievement::kUnlocked;
    StoryManager::GetInstance()->tutorialsEnabled = 0;
    PreferencesFile prefs;
    ASSERT_TRUE(prefs.Save());
    const std::vector<uint8_t> bytes = kztest::readFile(doc());
    ASSERT_GE(bytes.size(), 12u);
    // The file starts with the version record: tag -1, the value's length 4, then the value, all
    // with the low byte first. The value is 0x01040163, which is 17039715 in decimal; read from
    // its high byte it gives 1, 4, 1 and the letter c (0x63), the text 1.4.1c expected after the
    // load.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0, 0x63, 0x01, 0x04, 0x01}));
    // Volumes are stored as whole percentages, so 0.75 becomes 75. Tag 5 closes the part that the
    // early read takes and tag 2989 closes the file; here they carry the same values as tags 4 and
    // 6, the orientation and the control layout.
    EXPECT_EQ(tool("check-preferences", R"({"-1": [17039715], "0": [2], "1": [75], "2": [50], "3": [100], "4": [2],
        "5": [2], "6": [3], "7": [0.25], "14": [-12], "10": ["Chill"], "8": [1, 7], "11": [true], "12": [true],
        "13": [false], "9": [false], "18": [0], "2989": [3]})"),
              "ok");

    // Everything back from a fresh state.
    sound->storeSfxVolume(0.1f);
    // Both getSfxVolume and appliedSfxVolume are checked after the load, so both have to start
    // away from 0.75 for the checks to prove that the load set them.
    sound->setSfxVolume(0.1f);
    sound->setUserPlaylist(-1);
    text_->SetLanguage(0);
    text_->SetLanguageIndex(0);
    SetOrientationSetting(1);
    menus->ResetSettings();
    TiltCalibration() = 0;
    freshAchievements(false);
    // A notification planted before the load shows that reading the unlocks also leaves the queue
    // empty, and does not merely refrain from adding to it.
    Achievements::GetInstance()->pending = {4};
    // An unlock in play may write the preferences. Comparing the bytes from before the load with
    // those after it shows that restoring unlocks does not set off such a save.
    const std::vector<uint8_t> saved = kztest::readFile(doc());
    StoryManager::GetInstance()->tutorialsEnabled = 1;
    TakeStandInCalls();
    ASSERT_TRUE(prefs.Load(true));
    EXPECT_EQ(PreferencesVersionText(), "1.4.1c");
    EXPECT_EQ(PreferencesMinorVersion(), 4);
    EXPECT_EQ(sound->getSfxVolume(), 0.75f);
    EXPECT_EQ(sound->appliedSfxVolume(), 0.75f);
    EXPECT_EQ(sound->getVoiceVolume(), 0.5f);
    EXPECT_EQ(sound->getUserPlaylist(), 1);
    EXPECT_EQ(text_->GetCurrentLanguage(), 2);
    EXPECT_EQ(OrientationSetting(), 2);
    EXPECT_EQ(menus->controlLayout, 3);
    EXPECT_EQ(menus->floatSetting, 0.25f);
    EXPECT_TRUE(menus->flagA);
    EXPECT_TRUE(menus->autoGps);
    // The GPS is not stored itself: it becomes active because the restored autoGps setting is
    // applied during the load and not just copied into the menu manager.
    EXPECT_TRUE(GPS::GetInstance()->IsActive());
    EXPECT_EQ(TiltCalibration(), -12);
    // Only bit 0 of the field is kept in the file (tag 9), so the other bits are masked out of the
    // comparison.
    EXPECT_EQ(StoryManager::GetInstance()->tutorialsEnabled & 1u, 0u);
    EXPECT_TRUE(Achievements::GetInstance()->IsUnlocked(1) && Achievements::GetInstance()->IsUnlocked(7));
    EXPECT_FALSE(Achievements::GetInstance()->HasPendingNotification()) << "restored unlocks announce nothing";
    EXPECT_EQ(kztest::readFile(doc()), saved) << "restored unlocks save nothing";
}

// A first run finds no file, so its early read sees no version; the file it then writes must
// still read back whole, its tag-13 record as the flag it is.
TEST_F(Preferences, AFileWrittenOnAFirstRunReadsBackWhole) {
    PreferencesFile prefs;
    // An older file read first leaves the minor version at 0, as a first run has it.
    ASSERT_EQ(tool("write-plain", R"({"records": [{"tag": -1, "kind": "int", "value": 16777472},
        {"tag": 5, "kind": "int", "value": 1}]})"),
              "ok");
    // The tool writes to the usual name, so the file is moved aside. The early read can then take
    // it under its own name, while the usual name stays absent as on a first run.
    ASSERT_EQ(rename(doc().c_str(), (app_.documents() + "/Old.preferences").c_str()), 0);
    ASSERT_TRUE(prefs.LoadEarly("Old.preferences"));
    // The value 16777472 is 0x01000100, whose second byte from the top is the minor version 0. It
    // stays in the game after the failed read below, and under minor version 0 a tag 13 record
    // would be taken as the integer tilt calibration.
    ASSERT_EQ(PreferencesMinorVersion(), 0);
    EXPECT_FALSE(prefs.LoadEarly());

    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    menus->controlLayout = 2;
    menus->floatSetting = 0.5f;
    menus->flagB = true;
    TiltCalibration() = -12;
    Achievements::GetInstance()->achievements[6].flags = Achievement::kUnlocked;
    SetPreferencesMissingAtStart(1);
    // No file exists yet, so there is nothing unread to protect and the save goes through. It
    // writes the current version whatever minor version was read before.
    ASSERT_TRUE(prefs.Save());

    menus->ResetSettings();
    TiltCalibration() = 0;
    freshAchievements(false);
    SetPreferencesMissingAtStart(0);
    ASSERT_TRUE(prefs.Load(false)) << "the end marker is reached";
    // The full read has to take the version from the file's first record before it reaches tag 13.
    // With the old 0 still in force, flagB would be taken for a calibration.
    EXPECT_EQ(PreferencesMinorVersion(), 4);
    EXPECT_EQ(menus->controlLayout, 2);
    EXPECT_EQ(menus->floatSetting, 0.5f);
    EXPECT_TRUE(menus->flagB);
    EXPECT_EQ(TiltCalibration(), -12);
    EXPECT_TRUE(Achievements::GetInstance()->IsUnlocked(6));
    EXPECT_EQ(PreferencesMissingAtStart(), 1);
}

// Every whole percentage comes back as it went in, however many runs read and write it.
TEST_F(Preferences, VolumesSurviveTenReadSaveCycles) {
    // The cycles need no disk flushes.
    class NoSync : public AtomicFileLayer {
    public:
        // Only the two flushes are replaced; writing and renaming still run for real, so each
        // cycle goes through an actual file.
        bool Sync() override { return true; }
        bool SyncFolder(const char*) override { return true; }
    } layer;
    SetAtomicFileLayer(&layer);
    SoundManager* sound = SoundManager::GetInstance();
    PreferencesFile prefs;
    // Each round covers three neighbouring percentages, one for each volume, so steps of 3 reach
    // every value from 0 to 100. The last round starts at 99 and tests 99, 100 and 100, the third
    // value being held at 100.
    for (int first = 0; first <= 100; first += 3) {
        const int sfx = first, voice = std::min(first + 1, 100), music = std::min(first + 2, 100);
        sound->storeSfxVolume(float(sfx) * 0.01f);
        sound->storeVoiceVolume(float(voice) * 0.01f);
        sound->storeMusicVolume(float(music) * 0.01f);
        // A conversion that cut off instead of rounding could lose a point in each cycle. Ten
        // cycles without touching the volumes in between let such a loss add up. The early read is
        // enough because tags 1 to 3 belong to the early part.
        for (int cycle = 0; cycle < 10; ++cycle) {
            ASSERT_TRUE(prefs.Save());
            ASSERT_TRUE(prefs.LoadEarly());
        }
        EXPECT_EQ(tool("check-preferences", "{\"1\": [" + std::to_string(sfx) + "], \"2\": [" + std::to_string(voice) +
                                                "], \"3\": [" + std::to_string(music) + "]}"),
                  "ok")
            << sfx;
    }
    // The layer is a local object, so the global pointer to it has to be taken back before the
    // function ends.
    SetAtomicFileLayer(nullptr);
}

// Volumes are whole percentages of full volume: a damaged or edited file's value outside 0 to
// 100 is taken as the nearest end of the range (logged), never as a gain far above full volume
// or below silence, and the save writes the range's end back.
TEST_F(Preferences, VolumesOutsideZeroToAHundredReadAsTheNearestEnd) {
    struct Case {
        int32_t stored, read;
    };
    // The list holds values just past each end, far past it and at the limits of a 32-bit integer,
    // where careless arithmetic would overflow. The last two, 0 and 100, are the ends themselves
    // and must pass unchanged.
    const Case cases[] = {{-1, 0}, {-100, 0}, {INT32_MIN, 0}, {101, 100}, {250, 100}, {INT32_MAX, 100}, {0, 0}, {100, 100}};
    SoundManager* sound = SoundManager::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string v = std::to_string(c.stored);
        ASSERT_EQ(tool("write-plain", R"({"records": [{"tag": -1, "kind": "int", "value": 17039715},
            {"tag": 0, "kind": "int", "value": 0}, {"tag": 1, "kind": "int", "value": )" + v + R"(},
            {"tag": 2, "kind": "int", "value": )" + v + R"(}, {"tag": 3, "kind": "int", "value": )" + v + R"(},
            {"tag": 4, "kind": "int", "value": 1}, {"tag": 5, "kind": "int", "value": 1}]})"),
                  "ok");
        gametest::LogCapture log;
        ASSERT_TRUE(PreferencesFile().LoadEarly());
        for (float volume : {sound->getSfxVolume(), sound->getVoiceVolume(), sound->getMusicVolume(),
                             sound->appliedSfxVolume(), sound->appliedVoiceVolume(), sound->appliedMusicVolume()})
            EXPECT_FLOAT_EQ(volume, float(c.read) * 0.01f);
        // The message is expected exactly when the value was changed: 101 is read as 100 and
        // logged, while a stored 100 must leave no such line.
        EXPECT_EQ(log.contains("volume of " + v + " %"), c.stored != c.read) << log.text();
        // This is a different PreferencesFile object from the one that read the file, and the save
        // is still allowed. What a run has read is therefore known outside the object.
        ASSERT_TRUE(PreferencesFile().Save());
        const std::string r = std::to_string(c.read);
        EXPECT_EQ(tool("check-preferences", "{\"1\": [" + r + "], \"2\": [" + r + "], \"3\": [" + r + "]}"), "ok");
    }
}

// A run writes back only what it has read: quitting before the full read (or a menu saving
// before it) must not put defaults over the player's settings.
TEST_F(Preferences, ASaveKeepsWhatThisRunHasNotRead) {
    // The values differ from what the fixture sets, for example calibration 37 against 40, so a
    // default written over an unread setting would show up in the checks.
    const std::string full = R"({"records": [{"tag": -1, "kind": "int", "value": 17039715},
        {"tag": 0, "kind": "int", "value": 1}, {"tag": 1, "kind": "int", "value": 30},
        {"tag": 2, "kind": "int", "value": 40}, {"tag": 3, "kind": "int", "value": 10},
        {"tag": 4, "kind": "int", "value": 2}, {"tag": 5, "kind": "int", "value": 2},
        {"tag": 6, "kind": "int", "value": 3}, {"tag": 7, "kind": "float", "value": 0.25},
        {"tag": 14, "kind": "int", "value": 37}, {"tag": 10, "kind": "string", "value": "Chill"},
        {"tag": 8, "kind": "int", "value": 2}, {"tag": 8, "kind": "int", "value": 5},
        {"tag": 11, "kind": "bool", "value": true}, {"tag": 12, "kind": "bool", "value": false},
        {"tag": 13, "kind": "bool", "value": true}, {"tag": 9, "kind": "bool", "value": true},
        {"tag": 18, "kind": "int", "value": 0}, {"tag": 2989, "kind": "int", "value": 3}]})";
    ASSERT_EQ(tool("write-plain", full), "ok");
    const std::vector<uint8_t> before = kztest::readFile(doc());
    PreferencesFile prefs;

    // Nothing read: the file stays as it is.
    EXPECT_FALSE(prefs.Save());
    EXPECT_EQ(kztest::readFile(doc()), before);

    // The early part read: it is written from the game, the rest as the file had it.
    ASSERT_TRUE(prefs.LoadEarly());
    EXPECT_FLOAT_EQ(SoundManager::GetInstance()->getVoiceVolume(), 0.4f);
    SoundManager::GetInstance()->storeMusicVolume(0.2f);
    ASSERT_TRUE(prefs.Save());
    // Only the music volume was changed, from 10 to 20. Tags 0 to 5 now come from the game, and
    // everything from tag 6 on is carried over from the file, although the game still holds its
    // defaults for those settings.
    EXPECT_EQ(tool("check-preferences", R"({"0": [1], "1": [30], "2": [40], "3": [20], "4": [2], "5": [2], "6": [3],
        "7": [0.25], "14": [37], "10": ["Chill"], "8": [2, 5], "11": [true], "12": [false], "13": [true], "9": [true],
        "18": [0], "2989": [3]})"),
              "ok");

    // Read whole: the game's values from then on.
    ASSERT_TRUE(prefs.Load(false));
    NativeMenuMgr::GetInstance()->controlLayout = 1;
    ASSERT_TRUE(prefs.Save());
    // After the full read the later tags follow the game too: the control layout 1 appears in tag
    // 6 and again in the closing tag 2989, while the untouched settings keep their values.
    EXPECT_EQ(tool("check-preferences", R"({"3": [20], "6": [1], "14": [37], "10": ["Chill"], "8": [2, 5], "13": [true],
        "2989": [1]})"),
              "ok");
}

TEST_F(Preferences, OlderForcedDamagedAndMissingFiles) {
    PreferencesFile prefs;
    // No file: both reads say so.
    EXPECT_FALSE(prefs.LoadEarly());
    EXPECT_EQ(PreferencesMissingAtStart(), 1);
    // The flag is cleared between the two reads to show that each of them sets it when the file is
    // missing.
    SetPreferencesMissingAtStart(0);
    EXPECT_FALSE(prefs.Load(false));
    EXPECT_EQ(PreferencesMissingAtStart(), 1);
    EXPECT_FALSE(PreferencesFile::Exists());

    // A forced language replaces the stored one, and is saved next; orientation 7 is 1.
    ASSERT_EQ(tool("write-plain", R"({"records": [{"tag": -1, "kind": "int", "value": 17039715},
        {"tag": 0, "kind": "int", "value": 1}, {"tag": 4, "kind": "int", "value": 7},
        {"tag": 5, "kind": "int", "value": 7}, {"tag": 2989, "kind": "int", "value": 0}]})"),
              "ok");
    // Starting from 0 shows that the 1 checked below comes from the read, which replaces the
    // stored 7, and is not left over from the fixture.
    SetOrientationSetting(0);
    SetForcedLanguageIndex(3);
    EXPECT_TRUE(prefs.LoadEarly());
    EXPECT_EQ(text_->GetCurrentLanguage(), 3);
    EXPECT_EQ(OrientationSetting(), 1);
    ASSERT_TRUE(prefs.Save());
    EXPECT_EQ(tool("check-preferences", R"({"0": [3], "4": [1]})"), "ok");
    SetForcedLanguageIndex(kNoLanguage);

    // Minor version 0: tag 13 is an integer, the calibration; tag 8 outside the table is passed
    // over; the story bit comes back.
    ASSERT_EQ(tool("write-plain", R"({"records": [{"tag": -1, "kind": "int", "value": 16777472},
        {"tag": 5, "kind": "int", "value": 1}, {"tag": 13, "kind": "int", "value": 37},
        {"tag": 8, "kind": "int", "value": 3}, {"tag": 8, "kind": "int", "value": 10}, {"tag": 8, "kind": "int", "value": -1},
        {"tag": 9, "kind": "bool", "value": false}, {"tag": 18, "kind": "int", "value": 1},
        {"tag": 77, "kind": "int", "value": 5}, {"tag": 2989, "kind": "int", "value": 0}]})"),
              "ok");
    ASSERT_TRUE(prefs.Load(true));
    EXPECT_EQ(PreferencesMinorVersion(), 0);
    EXPECT_EQ(PreferencesVersionText(), "1.0.1") << "a letter byte of 0 ends the text";
    EXPECT_EQ(TiltCalibration(), 37);
    EXPECT_TRUE(Achievements::GetInstance()->IsUnlocked(3));
    const auto& all = Achievements::GetInstance()->achievements;
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Achievement& a) { return a.IsUnlocked(); }), 1);
    EXPECT_EQ(StoryManager::GetInstance()->tutorialsEnabled & 1u, 0u);
    EXPECT_EQ(PreferencesMissingAtStart(), 1);

    // A file cut inside a record keeps the records before it.
    ASSERT_EQ(tool("write-plain", R"({"records": [{"tag": -1, "kind": "int", "value": 17039715},
        {"tag": 5, "kind": "int", "value": 1}, {"tag": 6, "kind": "int", "value": 4},
        {"tag": 7, "kind": "float", "value": 2.5}, {"tag": 14, "kind": "int", "value": 99}], "truncate": 56})"),
              "ok");
    NativeMenuMgr::GetInstance()->floatSetting = 0;
    // The read reports failure because the closing record is not reached, yet the settings read up
    // to that point stay applied. The calibration keeps the 37 from the file before.
    EXPECT_FALSE(prefs.Load(false));
    EXPECT_EQ(NativeMenuMgr::GetInstance()->controlLayout, 4);
    EXPECT_EQ(NativeMenuMgr::GetInstance()->floatSetting, 2.5f);
    EXPECT_EQ(TiltCalibration(), 37) << "the cut record";

    // An early part holding another tag ends with failure instead of looping.
    ASSERT_EQ(tool("write-plain", R"({"records": [{"tag": -1, "kind": "int", "value": 17039715},
        {"tag": 6, "kind": "int", "value": 1}, {"tag": 5, "kind": "int", "value": 1}]})"),
              "ok");
    EXPECT_FALSE(prefs.LoadEarly());
    EXPECT_FALSE(prefs.Load(true));
    // An empty file exists but holds no version record, so both reads fail on it just as on a
    // missing one.
    ASSERT_TRUE(kztest::writeFile(doc(), ""));
    EXPECT_FALSE(prefs.LoadEarly());
    EXPECT_FALSE(prefs.Load(false));

    // Deleting needs the developer cheats.
    PreferencesFile::Delete();
    EXPECT_TRUE(exists());
    SetCheatsEnabled(true);
    PreferencesFile::Delete();
    EXPECT_FALSE(exists());
    SetCheatsEnabled(false);
}

TEST_F(Preferences, AFailedWriteKeepsTheOldFile) {
    PreferencesFile prefs;
    ASSERT_TRUE(prefs.Save());
    const std::vector<uint8_t> before = kztest::readFile(doc());
    class FailingSync : public AtomicFileLayer {
    public:
        bool Sync() override { return false; }
    } layer;
    // The layout is changed so that the new contents would differ from the old; otherwise equal
    // bytes at the end would prove nothing.
    NativeMenuMgr::GetInstance()->controlLayout = 4;
    SetAtomicFileLayer(&layer);
    EXPECT_FALSE(prefs.Save());
    SetAtomicFileLayer(nullptr);
    EXPECT_EQ(kztest::readFile(doc()), before);
}

// A run whose user folder could not be made has no documents folder, and its working directory
// is the data folder: the preferences must neither land there nor be read or removed from there.
TEST_F(Preferences, WithoutADocumentsFolderNothingIsWrittenReadOrRemoved) {
    char cwd[4096] = {};
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // With the working directory in the data folder, a bare file name would lead there. That is
    // what happens if an empty documents folder is simply put in front of the name.
    ASSERT_EQ(chdir(app_.data().c_str()), 0);
    PreferencesFile prefs;
    ASSERT_TRUE(prefs.Save());
    const std::vector<uint8_t> saved = kztest::readFile(doc());
    const std::string stray = app_.data() + "/" + GetPreferencesFileName();
    // A valid copy is planted where such a bare name would lead, so a wrong path would make Load
    // and Exists succeed and Delete remove it.
    ASSERT_TRUE(kztest::writeFile(stray, saved.data(), saved.size()));
    app_.GetDataRoot().SetFolders(app_.data().c_str(), "", app_.temporary().c_str());

    gametest::LogCapture log;
    EXPECT_FALSE(prefs.Save());
    EXPECT_FALSE(WriteDocumentFile("Varkon3.sav", "x", 1));
    EXPECT_TRUE(log.contains("no documents folder"));
    EXPECT_FALSE(prefs.Load(false));
    EXPECT_FALSE(PreferencesFile::Exists());
    SetCheatsEnabled(true);
    PreferencesFile::Delete();
    SetCheatsEnabled(false);
    // An empty path is the sign that there is no place for the file; callers have to check for it
    // before opening anything.
    EXPECT_EQ(DocumentFilePath(GetPreferencesFileName()), "");
    EXPECT_EQ(kztest::readFile(stray), saved) << "the data folder's file is left as it was";
    struct stat st;
    EXPECT_NE(stat((app_.data() + "/Varkon3.sav").c_str(), &st), 0);
    EXPECT_NE(stat((stray + ".tmp").c_str(), &st), 0);

    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow, together with the documents folder.
    app_.GetDataRoot().SetFolders(app_.data().c_str(), app_.documents().c_str(), app_.temporary().c_str());
    EXPECT_EQ(chdir(cwd), 0);
}

TEST_F(Preferences, MutatedFilesNeverCrashEitherRead) {
    // All ten achievements unlocked give ten tag 8 records for the mutations to hit.
    freshAchievements(true);
    PreferencesFile prefs;
    ASSERT_TRUE(prefs.Save());
    const std::vector<uint8_t> base = kztest::readFile(doc());
    // A fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 random(8205);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = base;
        // One to three edits are made. About a quarter of them cut the file at a random place, the
        // rest overwrite one byte. A cut at 0 empties it, and the loop condition then stops before
        // the remainder by a size of zero.
        for (int e = 1 + int(random() % 3); e > 0 && !bytes.empty(); --e) {
            const size_t at = random() % bytes.size();
            if (random() % 4 == 0)
                bytes.resize(at);
            else
                bytes[at] = random() % 2 ? 0xFF : uint8_t(random());
        }
        ASSERT_TRUE(kztest::writeFile(doc(), bytes.data(), bytes.size()));
        // The results are ignored, as a mutated file may or may not read. What counts is that both
        // reads return and that no unlock found on the way is announced.
        prefs.LoadEarly();
        prefs.Load(round % 2 == 0);
        EXPECT_FALSE(Achievements::GetInstance()->HasPendingNotification());
    }
}

} // namespace
