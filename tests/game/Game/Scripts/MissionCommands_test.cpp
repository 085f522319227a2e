// The mission, save, faction and reward commands over a compiled mission table: MissionStart's
// preparations, its wait for a level-unlock popup and for the mission's start-up, its skip; the
// fast-forwarded MissionStop and chapter end; a GameSave checkpoint that ScriptRewindStop
// restores; the faction switch and its rewind; the reward screen with and without music.
#include "Game/Scripts/MissionCommands.h"

#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Scripts/CinematicServices.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/Player.h"
#include "IO/Audio/SoundManager.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "ScriptCompiler.h"
#include "ScriptKit.h"
#include "../Varkon/MovementKit.h"
#include "../Vehicles/VehicleKit.h"
#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> CallsOf(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const std::string& c : TakeStandInCalls())
        for (const char* prefix : prefixes)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

class MissionCommands : public movekit::Movement, protected scripttest::CommandMaker {
protected:
    MissionCommands() {
        Reset();
        scriptc::CompiledFiles files;
        std::string error;
        compiled_ = scriptc::Compile("category story\n"
                                     "script Saver\n  VarSet index=2 value=5\n  GameSave\n  VarInc index=2 delta=1\n"
                                     "  StoryWait duration=100000\nend\n"
                                     "script Back\n  ScriptRewindStop\nend\n"
                                     "mission Job chapter=1 number=1\n",
                                     "missions.txt", files, &error) &&
                    scriptc::WriteFiles(files, app_.data(), &error);
        EXPECT_TRUE(compiled_) << error;
        StoryManager::GetInstance()->GetMission()->LoadRecords("./Missions.gmap");
        owner = scripttest::AddHeldScript("owner");
    }
    ~MissionCommands() override {
        commands_.clear();
        SetMenuBridgeReady(true);
        cine::SetRadioElementOff(false);
        Reset();
    }
    static void Reset() {
        ScriptManager* scripts = ScriptManager::GetInstance();
        scripts->Clear();
        StoryManager::GetInstance()->Reset();
        Player::GetInstance()->Reset();
        ClearMissionCheckpoint();
        NativeMenuMgr::GetInstance()->inGameTextLayout = true;
        ResetStreamingTransition();
        TakeStandInCalls();
    }
    MissionStart* Start(uint8_t withIntro, uint8_t showMap) {
        auto* start = Cmd<MissionStart>();
        start->missionIndex = 0;
        start->withIntro = withIntro;
        start->showMap = showMap;
        return start;
    }
    static Mission* mission() { return StoryManager::GetInstance()->GetMission(); }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
    bool compiled_ = false;
};

// The start prepares the mission: the variable waits held again, the radio off for a seated
// player, a wrecked last vehicle repaired, the tutorials closed, the achievement notice due, the
// map; the mission itself waits for the level-unlock popup to close and the command for the
// mission's start-up, with the world streamed in first when the map was shown.
TEST_F(MissionCommands, MissionStartWaitsForThePopupAndForTheMissionsStartUp) {
    ASSERT_TRUE(compiled_);
    ASSERT_EQ(mission()->GetRecordCount(), 1);
    ScriptManager* scripts = ScriptManager::GetInstance();
    TestVehicle* car = MakeVehicle(car_, {});
    car->m_health = 4;
    movekit::Actor* player = Make("player");
    SetPlayerObject(player);
    characterkit::Seat(player, car, 0);
    player->m_previousVehicle = car;
    scripts->SetReleaseVarWaits(true);
    scripts->achievementCooldown = 4000;

    MissionStart* start = Start(1, 1);
    start->Start();
    EXPECT_FALSE(scripts->GetReleaseVarWaits());
    EXPECT_EQ(scripts->missionScript, owner);
    EXPECT_EQ(car->GetHealth(), 10) << "repaired as a drivable wreck";
    EXPECT_EQ(scripts->achievementCooldown, 1);
    EXPECT_TRUE(IsInMapMode());
    EXPECT_EQ(CallsOf({"sound radio", "menu close tutorials"}),
              (std::vector<std::string>{"sound radio stop", "menu close tutorials"}));

    SetMenuBridgeReady(false);
    EXPECT_EQ(start->Update(16), 0);
    EXPECT_EQ(start->Update(16), 0);
    EXPECT_EQ(mission()->GetState(), kMissionNone) << "held while the popup is up";
    SetMenuBridgeReady(true);
    EXPECT_EQ(start->Update(16), 0);
    EXPECT_EQ(mission()->GetState(), kMissionFadingOut) << "started, with its intro";
    EXPECT_EQ(mission()->GetCurrentIndex(), 0);

    struct Step {
        int32_t state;
        uint8_t showMap;
        int32_t done;
        bool streaming;
    };
    const std::vector<Step> steps = {
        {kMissionWaitingForScript, 1, 0, false}, {kMissionIntro, 1, 0, false}, {kMissionStarting, 1, 1, true},
        {kMissionRunning, 1, 1, true},           {kMissionRunning, 0, 1, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.state) + " map " + std::to_string(s.showMap));
        scripts->waitForStreaming = false;
        mission()->state = s.state;
        start->showMap = s.showMap;
        EXPECT_EQ(start->Update(16), s.done);
        EXPECT_EQ(scripts->waitForStreaming.load(), s.streaming);
    }
    scripts->waitForStreaming = false;

    // Skipped: at once and without the intro, whatever the popup does.
    mission()->Reset();
    SetMenuBridgeReady(false);
    Start(1, 0)->Skip();
    EXPECT_EQ(mission()->GetState(), kMissionWaitingForScript);
    // Without the selector or on foot the radio is left alone; a sound vehicle is not repaired.
    cine::SetRadioElementOff(true);
    car->m_health = 50;
    TakeStandInCalls();
    Start(0, 0)->Start();
    EXPECT_TRUE(CallsOf({"sound radio"}).empty());
    EXPECT_EQ(car->GetHealth(), 50);

    // Rewound: the character's suspended scripts run again, the mission reset, nothing
    // protected, the player hijackable and throwable again, random encounters back.
    Script* suspended = scripttest::AddHeldScript("suspended");
    suspended->Start();
    scripts->SuspendCharacterScripts(owner, -1, -1);
    ASSERT_EQ(suspended->state, kScriptSuspended);
    ASSERT_TRUE(mission()->Start(0, 0, true));
    StoryManager::GetInstance()->AddProtectedObject(car, 5);
    PlayerStandIn* flags = Player::GetInstance();
    flags->hijackable = flags->throwable = false;
    TakeStandInCalls();
    start->Rewind();
    EXPECT_EQ(suspended->state, kScriptRunning);
    EXPECT_EQ(mission()->GetState(), kMissionNone);
    EXPECT_EQ(mission()->GetCurrentIndex(), -1);
    EXPECT_TRUE(StoryManager::GetInstance()->GetProtectedObjects().empty());
    EXPECT_TRUE(flags->hijackable && flags->throwable);
    EXPECT_EQ(CallsOf({"RandomEncounterManager::Enable"}), (std::vector<std::string>{"RandomEncounterManager::Enable"}));
}

// MissionStop and the chapter's end do their whole work when fast-forwarded.
TEST_F(MissionCommands, MissionStopAndTheChapterEndAreFastForwardedWhole) {
    ASSERT_TRUE(compiled_);
    ScriptManager* scripts = ScriptManager::GetInstance();
    Achievements* achievements = Achievements::GetInstance();
    const size_t statistics = achievements->statistics.size();
    achievements->statistics.resize(std::max<size_t>(statistics, 70));
    const int32_t before = achievements->GetCounter(66);
    auto* chapter = Cmd<MissionChapterEndAchievement>();
    chapter->chapter = 2;
    chapter->FastForward();
    EXPECT_EQ(achievements->GetCounter(66), before + 1);
    achievements->SetCounter(66, before);
    achievements->statistics.resize(statistics);

    ASSERT_TRUE(mission()->Start(0, 0, true));
    scripts->missionScript = owner;
    auto* stop = Cmd<MissionStop>();
    stop->succeeded = 1;
    stop->FastForward();
    EXPECT_EQ(mission()->GetState(), kMissionCompleted);
    EXPECT_EQ(scripts->GetSaveOnFinishScript(), owner);
    EXPECT_EQ(scripts->missionScript, nullptr);
}

// GameSave stores the checkpoint at its own command; ScriptRewindStop, with no mission running,
// takes the script back there and runs it on.
TEST_F(MissionCommands, AGameSaveCheckpointIsRestoredByScriptRewindStop) {
    ASSERT_TRUE(compiled_);
    ScriptManager* scripts = ScriptManager::GetInstance();
    scripts->Clear();
    scripts->LoadScriptNames();
    scripts->LoadAllScripts();
    Script* saver = scripts->GetScriptByName("Saver", kStoryScript);
    Script* back = scripts->GetScriptByName("Back", kStoryScript);
    ASSERT_TRUE(saver && back);
    saver->Start();
    saver->Update(16);
    EXPECT_EQ(scripts->vars[2], 6);
    ASSERT_TRUE(HasMissionCheckpoint());
    EXPECT_EQ(GetMissionCheckpointScript(), saver);
    TakeStandInCalls();
    back->Start();
    back->Update(16);
    EXPECT_EQ(CallsOf({"Script::SetCommandIndex"}), (std::vector<std::string>{"Script::SetCommandIndex 1"}));
    EXPECT_EQ(scripts->vars[2], 7) << "run again from the GameSave on";
    EXPECT_EQ(saver->current, 3);
}

// A faction switched off, and on by any rewind; the reward screen plays its music only when one
// is named.
TEST_F(MissionCommands, FactionSwitchAndRewardScreen) {
    FactionsManager* factions = FactionsManager::GetInstance();
    auto* faction = Cmd<FactionStatus>();
    faction->faction = FactionsManager::kPolice;
    for (uint8_t enabled : {0, 1}) {
        SCOPED_TRACE(int(enabled));
        faction->enabled = enabled;
        faction->Start();
        EXPECT_EQ(factions->IsEnabled(FactionsManager::kPolice), enabled != 0);
        faction->Rewind();
        EXPECT_TRUE(factions->IsEnabled(FactionsManager::kPolice));
    }
    faction->faction = 40;
    faction->enabled = 0;
    faction->Start();   // no such faction: nothing

    struct Reward {
        const char* music;
        std::vector<std::string> calls;
    };
    for (const Reward& r : std::vector<Reward>{{"", {"menu replayable complete 12306 12303"}},
                                               {"reward_theme", {"menu replayable complete 12306 12303", "sound music reward_theme"}}}) {
        SCOPED_TRACE(r.music);
        auto* reward = Cmd<MissionReward>();
        reward->titleTextId = 12306;
        reward->messageTextId = 12303;
        reward->music.Assign(r.music, std::strlen(r.music));
        TakeStandInCalls();
        reward->Start();
        EXPECT_EQ(CallsOf({"menu replayable", "sound music"}), r.calls);
    }
}

} // namespace
