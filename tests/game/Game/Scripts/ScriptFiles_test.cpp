// The script manager's compiled files: loading scripts and their tables from the data folder,
// damaged and missing files, the lookups, and the starts of the story for a new game, a continued
// game, a reset and a reload. The fixtures are compiled by the script compiler in the test.
#include "Game/Scripts/ScriptManager.h"

#include "Core/StandInCalls.h"
#include "Game/Menus/MenuStates.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Scripts/PlayerCommands.h"
#include "Game/Scripts/Script.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Player.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "IO/Audio/CharacterSFXManager.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "StateMachine/StateMachine.h"

#include "ScriptCompiler.h"
#include "ScriptKit.h"
#include "../../DeviceApplication.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

Bytes Ints(std::initializer_list<int32_t> values) {
    Bytes b;
    for (int32_t v : values) Put(b, v);
    return b;
}

constexpr int32_t kRewindStop = 193;

class ScriptFiles : public ::testing::Test {
protected:
    ScriptFiles() { Reset(); }
    ~ScriptFiles() override { Reset(); }

    static void Reset() {
        ScriptManager::GetInstance()->Clear();
        Player::GetInstance()->Reset();
        ClearMissionCheckpoint();
        TakeStandInCalls();
    }
    static ScriptManager* m() { return ScriptManager::GetInstance(); }

    // Compiles the source into the data folder.
    void Compile(const std::string& source) {
        scriptc::CompiledFiles files;
        std::string error;
        ASSERT_TRUE(scriptc::Compile(source, "test.txt", files, &error)) << error;
        ASSERT_TRUE(scriptc::WriteFiles(files, app_.data(), &error)) << error;
    }
    void Write(const std::string& name, const Bytes& bytes) {
        ASSERT_TRUE(kztest::writeFile(app_.data() + "/" + name, std::string(bytes.begin(), bytes.end())));
    }
    void LoadEverything() {
        m()->LoadScriptNames();
        m()->LoadAllScripts();
        m()->LoadDialogSounds();
        m()->LoadInterruptConditions();
        m()->LoadProps();
        m()->LoadChapterStartupScripts();
    }
    Script* Story(const char* name) { return m()->GetScriptByName(name, kStoryScript); }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
};

const char* const kStory =
    "category story\n"
    "script StartUp\n  ScriptUnlock script=@Mission\nend\n"
    "script Mission\n  ScriptRewindStop\n  ScriptPlay script=@Dialogue\n  MissionStop succeeded=1\nend\n"
    "script Dialogue\n  StoryWait duration=100\nend\n"
    "script Continue\n  StoryWait duration=1\nend\n"
    "category ai\n"
    "script Guard\n  ActorFlee flee=1 actor=\"Subject\"\nend\n"
    "script Patrol\nend\n"
    "category timelines\n"
    "script Steps\n  StoryWait duration=5\nend\n"
    "startup @StartUp\n"
    "unlocked @Continue @Mission\n"
    "chapterstart @Mission\n"
    "interrupt 1 2 3\n"
    "interrupt\n"
    "prop \"hand_R\" \"no_such_prop.bdae\" \"hand_L\"\n"
    "dialogsound 4 5\n";

TEST_F(ScriptFiles, CompiledFilesLoadIntoTheirTablesAndLookups) {
    Compile(kStory);
    LoadEverything();
    EXPECT_EQ(m()->GetScriptCount(kStoryScript), 4);
    EXPECT_EQ(m()->GetScriptCount(kAIScript), 2);
    EXPECT_EQ(m()->GetScriptCount(kTimelineScript), 1);
    EXPECT_EQ(m()->GetScript(1, kStoryScript)->GetCount(), 3);
    EXPECT_EQ(m()->GetScript(1, kStoryScript)->GetCommandAt(1)->GetId(), 191);

    // By index: -1 and the count are outside.
    EXPECT_EQ(m()->GetScript(-1, kStoryScript), nullptr);
    EXPECT_EQ(m()->GetScript(4, kStoryScript), nullptr);
    EXPECT_EQ(m()->GetScript(0, 3), nullptr);
    // By name: only story scripts have names, so the empty name is the first AI script.
    EXPECT_EQ(Story("Mission"), m()->GetScript(1, kStoryScript));
    EXPECT_EQ(m()->GetScriptByName("", kAIScript), m()->GetScript(0, kAIScript));
    EXPECT_EQ(m()->GetScriptByName("Guard", kAIScript), nullptr);
    EXPECT_EQ(m()->GetScriptName(m()->GetScript(0, kAIScript)), "");
    EXPECT_EQ(m()->GetScriptName(Story("Dialogue")), "Dialogue");
    EXPECT_EQ(m()->GetScriptNameCount(), 4);
    EXPECT_EQ(m()->GetScriptNameByIndex(3), "Continue");
    EXPECT_EQ(m()->GetScriptNameByIndex(4), "");

    // By the id a missions file stores: Adler-32 from 0 of the name (format 2), or the place in
    // the names (format 1; 937 and beyond are no number).
    const uint32_t id = uint32_t(adler32(0, reinterpret_cast<const Bytef*>("Dialogue"), 8));
    EXPECT_EQ(m()->GetScriptNameHash(Story("Dialogue")), id);
    EXPECT_EQ(m()->FindScriptBySaveId(id, 2), Story("Dialogue"));
    EXPECT_EQ(m()->FindScriptBySaveId(id + 1, 2), nullptr);
    EXPECT_EQ(m()->FindScriptBySaveId(2, 1), Story("Dialogue"));
    EXPECT_EQ(m()->FindScriptBySaveId(4, 1), nullptr);
    EXPECT_EQ(m()->FindScriptBySaveId(937, 1), nullptr);

    // The lists and tables.
    EXPECT_EQ(m()->GetStartupScripts(), (std::vector<int32_t>{0}));
    EXPECT_EQ(m()->GetUnlockedScripts(), (std::vector<int32_t>{3, 1}));
    EXPECT_TRUE(m()->IsChapterStartupScript(Story("Mission")));
    EXPECT_FALSE(m()->IsChapterStartupScript(Story("StartUp")));
    EXPECT_FALSE(m()->IsChapterStartupScript(m()->GetScript(1, kAIScript))) << "index 1, but not a story script";
    int32_t count = -1;
    const int32_t* values = m()->GetInterruptCondition(0, count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<int32_t>(values, values + count), (std::vector<int32_t>{1, 2, 3}));
    m()->GetInterruptCondition(1, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(m()->GetInterruptCondition(2, count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(m()->GetDialogSounds(), (std::vector<int32_t>{4, 5}));
    // A prop whose model is missing keeps its texts and a null node.
    ASSERT_EQ(m()->GetPropCount(), 1);
    EXPECT_EQ(m()->GetProp(0)->attachNode, "hand_R");
    EXPECT_EQ(m()->GetProp(0)->heldNode, "hand_L");
    EXPECT_EQ(m()->GetProp(0)->node.get(), nullptr);
    EXPECT_EQ(m()->GetProp(1), nullptr);

    // The names are read once: another names file changes nothing.
    Write("ScriptNames.pyarray", Ints({1, 3, 0x41414141}));
    m()->LoadScriptNames();
    EXPECT_EQ(m()->GetScriptNameByIndex(0), "StartUp");
    EXPECT_EQ(m()->GetScriptNameCount(), 4);
}

TEST_F(ScriptFiles, ABadCommandCutsTheFileThere) {
    // Four scripts; the second one's second command is bad: the first two scripts load, the
    // second with the command before the bad one.
    const int32_t bad[] = {300, 41, 151, 266, -1, 0x7fffffff};
    for (int32_t id : bad) {
        SCOPED_TRACE(id);
        Reset();
        Write("allscripts_pyarray.bin",
              Ints({4, 1, kRewindStop, 3, kRewindStop, id, kRewindStop, 1, kRewindStop, 1, kRewindStop}));
        gametest::LogCapture log;
        EXPECT_FALSE(m()->LoadScripts("./allscripts_pyarray.bin", kStoryScript));
        ASSERT_EQ(m()->GetScriptCount(kStoryScript), 2);
        EXPECT_EQ(m()->GetScript(0, kStoryScript)->GetCount(), 1);
        EXPECT_EQ(m()->GetScript(1, kStoryScript)->GetCount(), 1);
        EXPECT_EQ(m()->GetScript(1, kStoryScript)->GetCapacity(), 3);
        EXPECT_TRUE(log.contains("./allscripts_pyarray.bin: script 1, command 1 (byte 20): unknown command id " +
                                 std::to_string(id)))
            << log.text();
    }
    // A whole file loads whole.
    Reset();
    Write("allscripts_pyarray.bin", Ints({2, 1, kRewindStop, 0}));
    EXPECT_TRUE(m()->LoadScripts("./allscripts_pyarray.bin", kStoryScript));
    EXPECT_EQ(m()->GetScriptCount(kStoryScript), 2);
}

TEST_F(ScriptFiles, MissingFilesLeaveEmptyTablesAndTheGameGoesOn) {
    LoadEverything();
    EXPECT_FALSE(m()->LoadScripts("./allscripts_pyarray.bin", kStoryScript));
    for (int category = 0; category < ScriptManager::kCategories; ++category) EXPECT_EQ(m()->GetScriptCount(category), 0);
    EXPECT_EQ(m()->GetScriptNameCount(), 0);
    EXPECT_TRUE(m()->GetStartupScripts().empty());
    EXPECT_TRUE(m()->GetUnlockedScripts().empty());
    EXPECT_EQ(m()->GetInterruptConditionCount(), 0);
    EXPECT_EQ(m()->GetPropCount(), 0);
    m()->StartInitialScripts();
    m()->StartUnlockedScripts();

    // A file that is missing changes nothing of what a category holds.
    Compile(kStory);
    m()->LoadAllScripts();
    ASSERT_EQ(::unlink((app_.data() + "/AIScripts_pyarray.bin").c_str()), 0);
    Script* guard = m()->GetScript(0, kAIScript);
    EXPECT_FALSE(m()->LoadScripts("./AIScripts_pyarray.bin", kAIScript));
    EXPECT_EQ(m()->GetScript(0, kAIScript), guard);
}

// Every file with counts negative, huge or past the end, and lists cut short: a log line naming
// the file, what fits is read, nothing is read or allocated past the data.
TEST_F(ScriptFiles, DamagedCountsAreCutWithALogLine) {
    struct Case {
        const char* file;
        Bytes bytes;
        const char* log;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"allscripts_pyarray.bin", Ints({-3, 1, kRewindStop}), "script count -3 is negative",
         [] { EXPECT_EQ(m()->GetScriptCount(0), 0); }},
        {"allscripts_pyarray.bin", Ints({0x7fffffff, 1, kRewindStop, 0}), "script count 2147483647 cut to 3",
         [] { EXPECT_EQ(m()->GetScriptCount(0), 2); }},
        {"allscripts_pyarray.bin", Ints({2, 0x40000000, kRewindStop, kRewindStop}),
         "script 0: command count 1073741824 does not fit", [] {
             ASSERT_EQ(m()->GetScriptCount(0), 1);
             EXPECT_EQ(m()->GetScript(0, 0)->GetCount(), 2);
         }},
        {"allscripts_pyarray.bin", Ints({2, -1, 1, kRewindStop}), "script 0: command count -1 does not fit",
         [] { EXPECT_EQ(m()->GetScriptCount(0), 1); }},
        {"allscripts_pyarray.bin", Bytes{1, 0}, "the file ends before its script count",
         [] { EXPECT_EQ(m()->GetScriptCount(0), 0); }},
        {"ScriptNames.pyarray", Ints({0x7fffffff, 2, 0x4241}), "name count 2147483647 cut to 2",
         [] { EXPECT_EQ(m()->GetScriptNameByIndex(0), "AB"); }},
        {"ScriptNames.pyarray", Ints({2, 0x7fffffff, 0x4241}), "string count 2147483647 cut to 4",
         [] { EXPECT_EQ(m()->GetScriptNameCount(), 2); }},
        {"UnlockedScripts_pyarray.bin", Ints({0, 1000, 1, 2}), "unlocked count 1000 cut to 2",
         [] { EXPECT_EQ(m()->GetUnlockedScripts(), (std::vector<int32_t>{1, 2})); }},
        {"UnlockedScripts_pyarray.bin", Ints({0, -5, 1, 7}), "unlocked count -5 is negative", [] {
             EXPECT_TRUE(m()->GetUnlockedScripts().empty());
             EXPECT_EQ(m()->GetStartupScripts(), (std::vector<int32_t>{7}));
         }},
        {"ScriptChapterStartup.array", Ints({-1}), "chapter-start count -1 is negative",
         [] { EXPECT_TRUE(m()->GetChapterStartupScripts().empty()); }},
        {"ScriptChapterStartup.array", Ints({3, 9}), "chapter-start count 3 cut to 1",
         [] { EXPECT_EQ(m()->GetChapterStartupScripts(), (std::vector<int32_t>{9})); }},
        {"InterruptConditions.pyarray", Ints({2, 5, 1, 2}), "interrupt value count 5 cut to 2", [] {
             int32_t n = 0;
             m()->GetInterruptCondition(0, n);
             EXPECT_EQ(n, 2);
             m()->GetInterruptCondition(1, n);
             EXPECT_EQ(n, 0) << "the second entry has no bytes left";
         }},
        {"InterruptConditions.pyarray", Ints({0x10000000}), "interrupt condition count 268435456 cut to 0",
         [] { EXPECT_EQ(m()->GetInterruptConditionCount(), 0); }},
        {"Props.pyarray", Ints({1000000, 1, 0x41, 0, 0}), "prop count 1000000 cut to 1", [] {
             ASSERT_EQ(m()->GetPropCount(), 1);
             EXPECT_EQ(m()->GetProp(0)->attachNode, "A");
         }},
        {"dialogSounds.array", Ints({-2, 1}), "dialogue sound count -2 is negative",
         [] { EXPECT_TRUE(m()->GetDialogSounds().empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.log);
        Reset();
        Write(c.file, c.bytes);
        gametest::LogCapture log;
        LoadEverything();
        EXPECT_TRUE(log.contains(std::string("./") + c.file + ": " + c.log)) << log.text();
        c.check();
        ASSERT_EQ(::unlink((app_.data() + "/" + c.file).c_str()), 0);
    }
}

TEST_F(ScriptFiles, MutatedFilesLoadWhatTheyCanAndNeverReadPastTheData) {
    scriptc::CompiledFiles files;
    std::string error;
    ASSERT_TRUE(scriptc::Compile(kStory, "test.txt", files, &error)) << error;
    std::mt19937 rng(150);
    for (int round = 0; round < 60; ++round) {
        Reset();
        for (const auto& [name, original] : files) {
            Bytes bytes = original;
            if (!bytes.empty()) {
                const int flips = 1 + int(rng() % 6);
                for (int k = 0; k < flips; ++k) bytes[rng() % bytes.size()] = uint8_t(rng() % 3 == 0 ? 0xff : rng());
                bytes.resize(bytes.size() - rng() % std::min<size_t>(bytes.size(), 16));
            }
            Write(name, bytes);
        }
        gametest::LogCapture quiet;
        LoadEverything();
        // Every index list may name scripts that do not exist: they are passed over.
        m()->StartInitialScripts();
        m()->StartUnlockedScripts();
        for (int category = 0; category < ScriptManager::kCategories; ++category)
            EXPECT_LE(m()->GetScriptCount(category), 64) << "a script takes 4 bytes at least";
    }
}

TEST_F(ScriptFiles, LoadingACategoryAgainFirstLetsGoOfItsScripts) {
    Compile(kStory);
    LoadEverything();
    Script* mission = Story("Mission");
    Script* dialogue = Story("Dialogue");
    LevelObject crate(false);
    crate.name = "crate";
    GameObjectManager* objects = GameObjectManager::GetInstance();
    objects->AddToList(&crate, 2);
    objects->SetOwnerScript(&crate, mission);
    m()->SetSaveOnFinishScript(mission);
    SetMissionCheckpoint(mission, nullptr);
    Script* timeline = m()->GetScript(0, kTimelineScript);
    timeline->caller = dialogue;

    EXPECT_TRUE(m()->LoadScripts("./allscripts_pyarray.bin", kStoryScript));
    EXPECT_EQ(m()->GetScriptCount(kStoryScript), 4);
    EXPECT_EQ(crate.ownerScript, nullptr);
    EXPECT_EQ(m()->GetSaveOnFinishScript(), nullptr);
    EXPECT_FALSE(HasMissionCheckpoint()) << "its script is gone";
    EXPECT_EQ(timeline->caller, nullptr);
    EXPECT_EQ(m()->GetScript(0, kTimelineScript), timeline) << "other categories stay";
    objects->RemoveFromList(&crate);
}

TEST_F(ScriptFiles, TheStoryStartsForANewGameAndAContinuedOne) {
    const std::string withEnd = "category story\nscript GAME_END\nend\n" + std::string(kStory).substr(15);
    Compile(withEnd);
    LoadEverything();
    Player hero(false);
    hero.m_playerModelIndex = 2;

    // A new game: the startup list.
    m()->StartInitialScripts();
    EXPECT_TRUE(scripttest::WasStarted(Story("StartUp")));
    EXPECT_EQ(Story("GAME_END")->state, kScriptIdle);

    // Variable 53: "GAME_END" only; without such a script, nothing.
    Reset();
    LoadEverything();
    m()->vars[53] = 1;
    m()->StartInitialScripts();
    EXPECT_TRUE(scripttest::WasStarted(Story("GAME_END")));
    EXPECT_EQ(Story("StartUp")->state, kScriptIdle);
    Reset();
    Compile(kStory);
    LoadEverything();
    m()->vars[53] = 1;
    m()->StartInitialScripts();
    for (int32_t i = 0; i < m()->GetScriptCount(kStoryScript); ++i)
        EXPECT_EQ(m()->GetScript(i, kStoryScript)->state, kScriptIdle);

    // A continued game: the unlocked scripts not running yet; 91 follows 16 only at 1.
    struct Case {
        int32_t var16;
        int32_t var91;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 0}, Case{0, 0}}) {
        Reset();
        LoadEverything();
        Script* mission = Story("Mission");
        mission->state = kScriptRunning;
        mission->ownerCharacter = 9;
        m()->vars[16] = c.var16;
        m()->StartUnlockedScripts();
        EXPECT_TRUE(scripttest::WasStarted(Story("Continue")));
        EXPECT_EQ(mission->ownerCharacter, 9) << "a running script is not started again";
        EXPECT_EQ(m()->vars[91], c.var91);
    }

    // Entries naming no script are passed over with a log line.
    Reset();
    Write("UnlockedScripts_pyarray.bin", Ints({0, 2, 17, 3, 2, -1, 0}));
    LoadEverything();
    gametest::LogCapture log;
    m()->StartUnlockedScripts();
    m()->StartInitialScripts();
    EXPECT_TRUE(scripttest::WasStarted(Story("Continue")));
    EXPECT_TRUE(scripttest::WasStarted(Story("StartUp")));
    EXPECT_TRUE(log.contains("the unlocked list names story script 17, which does not exist")) << log.text();
    EXPECT_TRUE(log.contains("the startup list names story script -1, which does not exist")) << log.text();
}

TEST_F(ScriptFiles, ResettingTheStoryStopsEveryScriptAndStartsTheChosenOne) {
    Compile(kStory);
    LoadEverything();
    for (int32_t i = 0; i < 4; ++i) {
        Script* s = m()->GetScript(i, kStoryScript);
        s->Start();
        s->current = s->GetCount() > 1 ? 1 : 0;
    }
    m()->ResetStoryScripts(true, 2);
    for (int32_t i = 0; i < 4; ++i) {
        const Script* s = m()->GetScript(i, kStoryScript);
        EXPECT_EQ(s->current, -1) << i;
        EXPECT_EQ(s->state, i == 2 ? kScriptRunning : kScriptIdle) << i;
    }
    m()->ResetStoryScripts(false, -1);
    EXPECT_TRUE(scripttest::WasStarted(Story("StartUp")));
    EXPECT_EQ(Story("Dialogue")->state, kScriptIdle);
}

TEST_F(ScriptFiles, ReloadingTheStoryRestartsReadsAndStartsItAgain) {
    Compile(kStory);
    LoadEverything();
    Script* mission = Story("Mission");
    mission->Start();
    LevelObject crate(false);
    crate.name = "crate";
    GameObjectManager* objects = GameObjectManager::GetInstance();
    objects->AddToList(&crate, 2);
    objects->SetOwnerScript(&crate, mission);
    objects->GetInteractions().push_back({&crate, 1, 0, 0, 0, 0.0f});
    Script* guard = m()->GetScript(0, kAIScript);
    TakeStandInCalls();

    // The story file has changed meanwhile: a new first script, started by the new game.
    Compile("category story\nscript Fresh\n  StoryWait duration=1\nend\nscript Other\nend\nstartup @Fresh\n");
    m()->reloadRequest = true;
    m()->ReloadStoryScripts();
    EXPECT_EQ(TakeStandInCalls(),
              (std::vector<std::string>{"camera set 0 none 0 0", "RandomEncounterManager::EndEncounter"}))
        << "the story restarts (ending with the player's camera) before it is read again";
    EXPECT_EQ(m()->GetScriptCount(kStoryScript), 2);
    EXPECT_EQ(crate.ownerScript, nullptr);
    EXPECT_TRUE(objects->GetInteractions().empty());
    EXPECT_FALSE(m()->reloadRequest);
    EXPECT_EQ(m()->GetScript(0, kAIScript), guard) << "only the story is read again";
    // The startup list is the one loaded with the city; the names too.
    EXPECT_TRUE(scripttest::WasStarted(m()->GetScript(0, kStoryScript)));
    EXPECT_EQ(m()->GetScript(0, kStoryScript)->GetCommandAt(0)->GetId(), 205);
    objects->RemoveFromList(&crate);
}

TEST_F(ScriptFiles, RestartingRewindsTheCurrentCharactersScripts) {
    Compile(kStory);
    LoadEverything();
    Player hero(false);
    hero.m_playerModelIndex = 1;
    Script* mission = Story("Mission");
    Script* dialogue = Story("Dialogue");
    Script* other = Story("Continue");
    // The mission has passed its restart point and called its dialogue.
    mission->Start();
    mission->Update(0);
    ASSERT_EQ(mission->state, kScriptWaitingForCall);
    ASSERT_EQ(dialogue->state, kScriptRunning);
    other->SetState(kScriptRunning, 4);
    ASSERT_EQ(other->state, kScriptSuspended);

    m()->RestartScripts(kRewindStop);
    EXPECT_EQ(mission->state, kScriptRunning);
    EXPECT_EQ(mission->current, -1) << "back before its ScriptRewindStop, which starts again next";
    EXPECT_EQ(dialogue->state, kScriptIdle) << "rewound with its caller's ScriptPlay";
    EXPECT_EQ(other->state, kScriptSuspended) << "another character's script";
}

// The menu's skip: the mission script goes back to its mission's start and is fast-forwarded to
// its end, which it runs next; the player's flags saved for the skip come back.
TEST_F(ScriptFiles, ASkippedMissionScriptStandsAtItsMissionStop) {
    Compile("category story\n"
            "script Mission\n  StoryWait duration=1\n  MissionStart missionIndex=$Job withIntro=0 showMap=0\n"
            "  StoryWait duration=100000\n  MissionObjective textId=12300\n  MissionStop succeeded=1\n"
            "  StoryWait duration=1\nend\n"
            "mission Job chapter=1 number=1\n");
    LoadEverything();
    StoryManager* story = StoryManager::GetInstance();
    ASSERT_TRUE(story->GetMission()->LoadRecords("./Missions.gmap"));
    Script* mission = Story("Mission");
    ASSERT_NE(mission, nullptr);
    ASSERT_EQ(mission->count, 6);
    // Waiting inside the mission, past its MissionStart, which named the script.
    mission->Start();
    mission->GetCommandAt(1)->Start();
    ASSERT_EQ(m()->missionScript, mission);
    mission->current = 2;
    PlayerStandIn* player = Player::GetInstance();
    player->invulnerable = false;
    player->readyFlag = false;
    story->SetSkipFlag();
    story->SavePlayerFlagA();
    story->SavePlayerFlagB();
    EXPECT_TRUE(player->invulnerable);
    TakeStandInCalls();
    story->SkipMission();
    EXPECT_EQ(mission->state, kScriptRunning);
    ASSERT_NE(mission->GetCommand(1), nullptr) << mission->current;
    EXPECT_EQ(mission->GetCommand(1)->GetId(), kCmdMissionStop) << "the MissionStop starts next";
    EXPECT_FALSE(player->invulnerable);
    EXPECT_FALSE(player->property124Flag);
    EXPECT_FALSE(story->IsSkippingMission());
    const std::vector<std::string> calls = TakeStandInCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "camera set 0 none 0 0"), calls.end())
        << "the story restarts, ending with the player's camera";
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"CHudManager::ShowHud", "CHudManager::EnableScreenTouch"}));
    story->Reset();
}

// A mission script frames its mission: MissionStart names its script the mission script and holds
// it until the mission (found by name in the compiled table) has started, MissionObjective sets the
// objective and MissionStop completes the mission and lets the script go. A chapter-start script
// makes the mission a chapter start, on its way to running and when a checkpoint resumes it; a
// rewind over MissionStart takes the mission back.
TEST_F(ScriptFiles, AMissionScriptFramesItsMission) {
    Compile("category story\n"
            "script Chapter\n  MissionStart missionIndex=$Job withIntro=0 showMap=0\n"
            "  MissionObjective textId=12300\n  MissionStop succeeded=1\nend\n"
            "script Side\n  MissionStart missionIndex=$Job withIntro=0 showMap=0\nend\n"
            "chapterstart @Chapter\n"
            "mission Other chapter=1 number=1\n"
            "mission Job chapter=1 number=2 group=1 respectReward=5\n");
    LoadEverything();
    StoryManager* story = StoryManager::GetInstance();
    Mission* mission = story->GetMission();
    ASSERT_TRUE(mission->LoadRecords("./Missions.gmap"));
    ASSERT_EQ(mission->GetRecordCount(), 2);
    Script* chapter = Story("Chapter");
    chapter->Start();
    chapter->Update(16);
    EXPECT_EQ(m()->missionScript, chapter);
    EXPECT_EQ(mission->GetCurrentIndex(), 1);
    EXPECT_EQ(mission->GetState(), kMissionWaitingForScript);
    chapter->Update(16);
    EXPECT_EQ(chapter->current, 0) << "held until the mission has started";
    // No intro screen is up: the mission's frame goes on to its start.
    for (int i = 0; i < 10 && mission->GetState() != kMissionStarting; ++i) mission->Update(50);
    ASSERT_EQ(mission->GetState(), kMissionStarting);
    EXPECT_TRUE(mission->isChapterStart);
    chapter->Update(16);
    EXPECT_EQ(chapter->finishCount, 1) << "through the objective and the stop to the end";
    EXPECT_EQ(mission->objectiveText, 12300);
    EXPECT_EQ(mission->GetState(), kMissionCompleted);
    EXPECT_TRUE(mission->IsCompleted(*mission->GetRecord(1)));
    EXPECT_EQ(m()->missionScript, nullptr);
    EXPECT_EQ(m()->GetSaveOnFinishScript(), nullptr) << "the stop's script saved the game as it ended";

    // A checkpoint's resume asks the mission script whether it starts a chapter.
    mission->Reset();
    Script* side = Story("Side");
    side->Start();
    side->Update(16);
    ASSERT_EQ(m()->missionScript, side);
    EXPECT_TRUE(mission->ResumeRunning(1));
    EXPECT_FALSE(mission->isChapterStart);
    m()->missionScript = chapter;
    EXPECT_TRUE(mission->ResumeRunning(1));
    EXPECT_TRUE(mission->isChapterStart);

    // Rewound over its MissionStart, the script leaves no mission behind.
    Player::GetInstance()->hijackable = false;
    story->AddProtectedObject(nullptr, 12000);
    side->Rewind(-1, false);
    EXPECT_EQ(mission->GetState(), kMissionNone);
    EXPECT_EQ(mission->GetCurrentIndex(), -1);
    EXPECT_TRUE(story->GetProtectedObjects().empty());
    EXPECT_TRUE(Player::GetInstance()->hijackable);
    story->Reset();
}

// The generated city's story loads from its pack folder with the counts of its source.
TEST_F(ScriptFiles, TheGeneratedCitysStoryLoads) {
    const std::string pack = std::string(KZ_CITY_DATA) + "/_pack";
    for (const std::string& name : scriptc::OutputFileNames()) {
        const Bytes bytes = kztest::readFile(pack + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        Write(name, bytes);
    }
    // The story's scripts, then (after "category ai") the behaviours' actions and (after
    // "category timelines") the animation timelines' scripts, which have no names.
    const Bytes text = kztest::readFile(kztest::sourceDir() + "/tools/default_story.txt");
    const std::string source(text.begin(), text.end());
    const size_t ai = source.find("\ncategory ai"), timelines = source.find("\ncategory timelines");
    ASSERT_NE(ai, std::string::npos);
    ASSERT_NE(timelines, std::string::npos);
    ASSERT_LT(ai, timelines);
    auto count = [&](size_t from, size_t to) {
        int32_t n = 0;
        for (size_t at = source.find("\nscript ", from); at < to; at = source.find("\nscript ", at + 1)) ++n;
        return n;
    };
    const int32_t scripts = count(0, ai), actions = count(ai, timelines),
                  steps = count(timelines, std::string::npos);
    EXPECT_GE(actions, 1);
    EXPECT_GE(steps, 1);
    gametest::LogCapture log;
    LoadEverything();
    EXPECT_EQ(m()->GetScriptCount(kStoryScript), scripts);
    EXPECT_EQ(m()->GetScriptCount(kAIScript), actions);
    EXPECT_EQ(m()->GetScriptCount(kTimelineScript), steps);
    EXPECT_EQ(m()->GetScriptNameCount(), scripts);
    ASSERT_NE(Story("OpenInGameMenu"), nullptr);
    EXPECT_EQ(m()->GetStartupScripts(), (std::vector<int32_t>{m()->GetScriptIndex(Story("StartUp"))}));
    EXPECT_EQ(log.text().find(" cut to "), std::string::npos) << log.text();
    // A new game unlocks the mission, which waits at its offer checkpoint.
    m()->StartInitialScripts();
    Story("StartUp")->Update(0);
    EXPECT_TRUE(scripttest::WasStarted(Story("Mission1")));
    // The manager's frame steps the story every frame: the mission script stands at its offer
    // checkpoint, the one a running script waits at (none is placed here, so it holds).
    for (int frame = 0; frame < 5; ++frame) m()->Update(16);
    EXPECT_EQ(Story("StartUp")->state, kScriptIdle);
    EXPECT_EQ(Story("StartUp")->finishCount, 1);
    EXPECT_EQ(Story("Mission1")->state, kScriptRunning);
    EXPECT_EQ(Story("Mission1")->current, 0);
    EXPECT_EQ(Story("Mission1")->GetCommandAt(0)->GetId(), kCmdStoryWaitCheckpoint);
    EXPECT_FALSE(StoryManager::GetInstance()->IsMissionRunning());

    // The in-game menu's scripts open it and close it again (it leaves at its next update).
    StateMachine* states = StateMachine::GetInstance();
    states->Clear();
    Story("OpenInGameMenu")->Start();
    Story("OpenInGameMenu")->Update(0);
    EXPECT_EQ(Story("OpenInGameMenu")->finishCount, 1);
    EXPECT_TRUE(states->IsTopStateOfKind(GSInGameMenuRtti()));
    Story("CloseInGameMenu")->Start();
    Story("CloseInGameMenu")->Update(0);
    states->Update(16);
    EXPECT_EQ(states->StateCount(), 0u);

    // The story's tables: the mission its script starts, three levels, the new game's start.
    StoryManager* story = StoryManager::GetInstance();
    Mission* mission = story->GetMission();
    ASSERT_TRUE(mission->LoadRecords("./Missions.gmap"));
    ASSERT_EQ(mission->GetRecordCount(), 1);
    EXPECT_EQ(Story("Mission1")->GetMissionId(), 0);
    EXPECT_EQ(mission->GetMainMissionCount(), 1);
    EXPECT_EQ(mission->GetChapterCount(), 1);
    EXPECT_EQ(mission->GetRecord(0)->cashReward, 500);
    ASSERT_TRUE(story->LoadReputationLevels("./ReputationLevels.array"));
    EXPECT_EQ(story->GetLevelCount(), 3);
    EXPECT_EQ(story->LevelForRespect(150), 1);
    EXPECT_EQ(story->FindUnlockLevel3(5), 2);
    Player::GetInstance()->displayLevel = 7;
    story->ApplyStartLevel();
    EXPECT_EQ(Player::GetInstance()->displayLevel, 0);
    StartLevelRecord start;
    ASSERT_TRUE(StoryManager::ReadStartRecord(start));
    EXPECT_EQ(start.cash, 200);
    EXPECT_EQ(std::vector<int32_t>(std::begin(start.skillPoints), std::end(start.skillPoints)),
              (std::vector<int32_t>{1, 0, 1, 0}));
    // The random encounter pays the player when it is over, as its last command.
    Script* encounter = Story("Encounter1");
    ASSERT_NE(encounter, nullptr);
    ASSERT_GT(encounter->GetCount(), 0);
    auto* pay = dynamic_cast<PlayerGiveCash*>(encounter->GetCommandAt(encounter->GetCount() - 1));
    ASSERT_NE(pay, nullptr);
    {
        Player player(false);
        player.setCash(10);
        pay->Start();
        EXPECT_EQ(player.getCash(), 160);
        // A step of the walk's timeline crosses its 399 ms entry: the timelines' script plays the
        // player's footstep where the player stands.
        const Bytes sets = kztest::readFile(pack + "/CharacterSoundFX.gmap");
        const Bytes timelines = kztest::readFile(pack + "/timelines.gmap");
        CharacterSFXManager::SetInstance(new CharacterSFXManager(sets.data(), int32_t(sets.size()), timelines.data(),
                                                                 int32_t(timelines.size())));
        player.m_soundSet = CharacterSFXManager::GetInstance()->findCharacter("MainCharacter");
        ASSERT_GE(player.m_soundSet, 0);
        TakeStandInCalls();
        CharacterSFXManager::GetInstance()->playAnimationSound(&player, 0, 380.0f, 420.0f, 800.0f, false);
        const std::vector<std::string> calls = TakeStandInCalls();
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& c) { return c.rfind("sound play footstep ", 0) == 0; }),
                  1);
        CharacterSFXManager::destroyInstance();
    }
    EXPECT_EQ(log.text().find(" cut to "), std::string::npos) << log.text();
    story->Reset();
}

// The generated city's cinematic scene plays as the story's mission plays it: loaded with its
// trigger file, its first frame starts the dialogue, it ends and unloads; a second run is skipped.
TEST_F(ScriptFiles, TheGeneratedCitysCinematicPlaysAndIsSkipped) {
    const std::string pack = std::string(KZ_CITY_DATA) + "/_pack";
    for (const std::string& name : scriptc::OutputFileNames()) Write(name, kztest::readFile(pack + "/" + name));
    for (const char* name : {"mission1_cine.bdae", "mission1_cine.cinematicScripts.gmap", "sfx_fire.tga"}) {
        const Bytes bytes = kztest::readFile(pack + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        Write(name, bytes);
    }
    LoadEverything();
    // The item the scene binds.
    GameObjectManager* objects = GameObjectManager::GetInstance();
    LevelObject item(false);
    item.name = "city_in_item_1";
    objects->AddToList(&item, 0);
    Script* dialogue = Story("Mission1_Dialogue");
    ASSERT_NE(dialogue, nullptr);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "played" : "skipped");
        m()->LoadCinematic("mission1_cine", "city_in_checkpoint_1", "");
        ASSERT_TRUE(m()->HasCinematicScene());
        EXPECT_EQ(m()->GetTriggerScripts().size(), 2u);
        EXPECT_EQ(m()->GetCinematicBindings().size(), 1u) << "the go_ item";
        EXPECT_EQ(m()->GetCinematicLength(), 5000.0f);
        m()->waitForStreaming = false;
        ResetStreamingTransition();
        ASSERT_NE(m()->GetCinematicTimeline(), nullptr);
        const int32_t finished = dialogue->finishCount;
        if (run == 0) {
            m()->Update(16);
            EXPECT_EQ(dialogue->state, kScriptRunning) << "frame 1 starts the dialogue";
            EXPECT_NE(m()->GetCurrentDialog(), nullptr) << "its first line is spoken";
            EXPECT_TRUE(dialogue->isCinematic);
        } else {
            m()->SkipCinematic();
            EXPECT_TRUE(m()->IsSkippingCinematic());
            EXPECT_EQ(dialogue->finishCount, finished + 1) << "run again in skip mode";
        }
        // The engine's animation walk moves the timeline on before each of the manager's frames.
        int32_t frames = 0;
        for (; frames < 400 && m()->HasCinematicScene(); ++frames) {
            m()->GetCinematicTimeline()->onPostAnimate(16);
            m()->Update(16);
        }
        EXPECT_FALSE(m()->HasCinematicScene()) << "ended and unloaded";
        EXPECT_EQ(dialogue->finishCount, finished + 1) << "its two lines of 2 s each end within the scene, or once in skip mode";
        if (run == 0)
            EXPECT_GE(frames, 5000 / 16) << "the whole scene played";
        else
            EXPECT_LE(frames, 3) << "the skipped scene ends at once";
        EXPECT_EQ(dialogue->state, kScriptIdle) << "the scene's scripts stop with it";
        EXPECT_EQ(item.list, objects->GetList(0)) << "the item given back";
        for (int frame = 0; frame < 2; ++frame) m()->Update(16);
        EXPECT_EQ(m()->cinematicState.load(), 0);
    }
    objects->RemoveFromList(&item);
}

} // namespace
