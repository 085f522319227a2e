// Achievements and statistics over one "./Achievements.gmap" written by tools/table_file.py:
// condition kinds, unlocking with its rewards, events, notifications and saves, the entry points'
// statistics, formatting, resets and the damaged-table cases.
#include "Game/Achievements/Achievements.h"

#include "Core/GameQueries.h"
#include "Core/StandInCalls.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/PreferencesFile.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Social/KZLiveControllers.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/ParentMarker.h"
#include "Game/Varkon/Player.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "Game/Menus/GSSpaceCheckAtStartup.h"
#include "kzot/TrackingManager.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Conditions by index; the unused ones never hold and test a statistic outside the table. The
// reward indices 9, 10, 11, 28, 29 and 30 each lead one achievement.
std::string tablesJson(int statisticCount) {
    std::string conditions;
    for (int i = 0; i <= 30; ++i) {
        std::string c = R"({"kind": 6, "statistic": 99})";
        switch (i) {
        case 0: c = R"({"kind": 8, "statistic": 20, "threshold": 5})"; break;
        case 1: c = R"({"kind": 3, "statistic": 6, "threshold": 2})"; break;
        case 2: c = R"({"kind": 1, "statistic": 23, "threshold": 1})"; break;
        case 3: c = R"({"kind": 2, "statistic": 5, "threshold": 0})"; break;
        case 9: c = R"({"kind": 3, "statistic": 4, "threshold": 1000000})"; break;
        case 10: c = R"({"kind": 3, "statistic": 15, "threshold": 1})"; break;
        case 11: c = R"({"kind": 3, "statistic": 16, "threshold": 1})"; break;
        case 28: c = R"({"kind": 4, "statistic": 17, "threshold": 3})"; break;
        case 29: c = R"({"kind": 3, "statistic": 22, "threshold": 1})"; break;
        case 30: c = R"({"kind": 3, "statistic": 26, "threshold": 1})"; break;
        default: break;
        }
        conditions += (i ? ", " : "") + c;
    }
    // Statistics with a display type: 0 percentage, 1 money, 6 grouped, 7 none, 34 time, 50 bits.
    std::string statistics;
    for (int i = 0; i < statisticCount; ++i) {
        const int type = i == 0 ? 2 : i == 1 ? 1 : i == 7 ? 9 : i == 34 ? 3 : i == 50 ? 4 : 0;
        statistics += (i ? ", " : "") + std::string(R"({"displayType": )") + std::to_string(type) + "}";
    }
    return R"({"conditions": [)" + conditions + R"(],
      "achievements": [
        {"category": 0, "conditions": [9], "trackingId": 500, "trophyId": 600},
        {"category": 1, "conditions": [28], "trackingId": 501, "trophyId": 601},
        {"category": 2, "conditions": [0], "trackingId": 502, "trophyId": 602},
        {"category": 7, "conditions": [1, 2], "trackingId": 503, "trophyId": 603},
        {"category": 0, "conditions": [3, 500, -1], "trackingId": 504, "trophyId": 604},
        {"category": 0, "conditions": [10], "trackingId": 505, "trophyId": 605},
        {"category": 0, "conditions": [11], "trackingId": 506, "trophyId": 606},
        {"category": 0, "conditions": [29], "trackingId": 507, "trophyId": 607},
        {"category": 0, "conditions": [30], "trackingId": 508, "trophyId": 608}],
      "statistics": [)" + statistics + "]}";
}

// The top state of the start-up storage check.
class StorageCheckState : public GameState {
public:
    const RttiRecord& GetRtti() const override { return GSSpaceCheckAtStartupRtti(); }
};

class AchievementTables : public ::testing::Test {
protected:
    AchievementTables() {
        tracker_ = kzot::TrackingManager::Create("1.4.1c", 1, 1);
        for (int32_t id : {56562, 9178}) {
            kzot::EventDefinition d;
            d.parameters = {"a", "b", "c", "d"};
            tracker_->SetDefinition(id, d);
        }
        Player::GetInstance()->Reset();
        Player::GetInstance()->level = 4;
        StoryManager::GetInstance()->Reset();
        ScriptManager::GetInstance()->Clear();
        for (const char* name : {"CarCollectible_Script", "BallCollectible_Script", "CashCollectible_Script"})
            ScriptManager::GetInstance()->AddScript(name, ScriptManager::kStoryScripts);
        GetJumpState() = JumpState();
        StateMachine::GetInstance()->Clear();
        kzliveViewController::sharedSingleton()->reset();
        kzliveViewControllerIPad::sharedSingleton()->reset();
        SetCheatsEnabled(false);
        SetStartupLoading(false);
        SetDataSaveEnabled(true);
        load(84);
    }
    ~AchievementTables() override {
        StateMachine::GetInstance()->Clear();
        SetDataSaveEnabled(false);
        SetStartupLoading(true);
        Achievements::GetInstance()->Release();
        kzot::TrackingManager::Destroy();
    }

    void load(int statisticCount) {
        const std::string path = app_.data() + "/Achievements.gmap";
        ASSERT_TRUE(gametest::RunTool("table_file.py", "achievements " + kztest::shellQuote(path) + " -",
                                      tablesJson(statisticCount)));
        ASSERT_TRUE(a()->Load("./Achievements.gmap"));
        a()->Link();
        events();
        TakeStandInCalls();
    }

    static Achievements* a() { return Achievements::GetInstance(); }

    // The tracked events since the last call, as "id:a,b,c,d".
    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (const kzot::CollectedEvent& e : tracker_->TakeCollected()) {
            Json::Value root;
            std::string errors;
            std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
            EXPECT_TRUE(reader->parse(e.text.data(), e.text.data() + e.text.size(), &root, &errors)) << e.text;
            std::string line = std::to_string(e.eventId) + ":";
            for (const char* key : {"a", "b", "c", "d"}) line += (key[0] == 'a' ? "" : ",") + root["data"][key].asString();
            out.push_back(line);
        }
        return out;
    }
    std::vector<int> trophies() const {
        std::vector<int> all = kzliveViewController::sharedSingleton()->record().trophies;
        for (int t : kzliveViewControllerIPad::sharedSingleton()->record().trophies) all.push_back(t);
        return all;
    }
    std::vector<int32_t> pending() const { return std::vector<int32_t>(a()->pending.begin(), a()->pending.end()); }
    bool document(const char* name) const {
        struct stat st;
        return stat((app_.documents() + "/" + name).c_str(), &st) == 0;
    }
    void removeDocument(const char* name) const { ::unlink((app_.documents() + "/" + name).c_str()); }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
    kzot::TrackingManager* tracker_ = nullptr;
};

// Once a player exists the events carry its level, not the saved record's.
TEST_F(AchievementTables, EventsCarryTheCurrentPlayersLevel) {
    Player current(false);
    current.m_level = 9;
    Player::GetInstance()->level = 2;
    a()->CountVehicleCrush();
    EXPECT_EQ(events(), (std::vector<std::string>{"56562:0,10,9098,9014", "9178:0,9117,501,10"}));
    TakeStandInCalls();
}

TEST_F(AchievementTables, ConditionKindsUnlockOnceWithTheirEventsAndSaves) {
    ASSERT_EQ(a()->GetStatisticCount(), 84);
    ASSERT_EQ(a()->GetAchievementCount(), 9);

    // Kind 3 at 1000000 on the cash spent: reward 9 and the unlock, then never tested again.
    removeDocument(GetSaveFileName());
    removeDocument(GetPreferencesFileName());
    a()->AddCashSpent(999999);
    EXPECT_TRUE(events().empty());
    a()->AddCashSpent(1);
    EXPECT_TRUE(a()->IsUnlocked(0));
    EXPECT_EQ(events(), (std::vector<std::string>{"56562:0,5,9081,9014", "9178:0,9116,500,5"}));
    EXPECT_EQ(TakeStandInCalls(), (std::vector<std::string>{"ShopManager::EquipItem 12345"}));
    EXPECT_EQ(trophies(), (std::vector<int>{600}));
    EXPECT_EQ(pending(), (std::vector<int32_t>{0}));
    EXPECT_TRUE(document(GetSaveFileName())) << "each unlock saves the progress";
    EXPECT_TRUE(document(GetPreferencesFileName())) << "and the preferences";
    a()->AddCashSpent(5);
    EXPECT_TRUE(events().empty()) << "a met kind-3 condition is not tested again";
    EXPECT_TRUE(TakeStandInCalls().empty());

    // Kind 4 below 3: retried at every update while it holds (reward each time, the script only
    // the first time), unlocked once.
    a()->CountVehicleCrush();
    EXPECT_EQ(events(), (std::vector<std::string>{"56562:0,5,9098,9014", "9178:0,9117,501,5"}));
    a()->CountVehicleCrush();
    EXPECT_EQ(events(), (std::vector<std::string>{"56562:0,5,9098,9014"}));
    a()->CountVehicleCrush();
    a()->CountVehicleCrush();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(TakeStandInCalls(),
              (std::vector<std::string>{"ShopManager::EquipItem 12370", "ShopManager::EquipItem 12370"}));
    EXPECT_EQ(ScriptManager::GetInstance()->GetScriptByName("CarCollectible_Script", 0)->finishCount, 1)
        << "started and run through its frame the first time only";

    // Kind 8 needs every threshold bit (5 = bits 0 and 2); bits of 32 and more mark nothing.
    a()->MarkParrot(0);
    a()->MarkParrot(34);
    a()->MarkParrot(1);
    EXPECT_FALSE(a()->IsUnlocked(2));
    a()->MarkParrot(2);
    EXPECT_TRUE(a()->IsUnlocked(2));
    EXPECT_EQ(a()->GetCounter(20), 7);
    EXPECT_EQ(events(), (std::vector<std::string>{"9178:0,9118,502,5"})) << "no reward for condition index 0";

    // Two conditions, both needed; an unknown category posts -1.
    CountedCharacter other;
    other.classValue = 2;
    a()->CountEvent(other);
    a()->CountEvent(other);
    EXPECT_FALSE(a()->IsUnlocked(3));
    CountedCharacter self;
    self.isPlayer = true;
    a()->CountEvent(self);
    EXPECT_TRUE(a()->IsUnlocked(3));
    EXPECT_EQ(a()->GetCounter(10), 2);
    EXPECT_EQ(events(), (std::vector<std::string>{"9178:0,-1,503,5"}));

    // Condition indices outside the table are passed over.
    a()->CountPlayerEvent();
    EXPECT_TRUE(a()->IsUnlocked(4));
    EXPECT_EQ(pending(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(trophies(), (std::vector<int>{600, 601, 602, 603, 604}));
    EXPECT_EQ(a()->PopNotification(), 0);
    EXPECT_EQ(a()->PopNotification(), 1);
}

TEST_F(AchievementTables, RewardsByFirstConditionIndex) {
    struct Case {
        const char* what;
        void (Achievements::*entry)();
        int32_t achievement;
        std::vector<std::string> calls;
        std::vector<std::string> events;
        // The collectible script the first unlock starts and runs through its frame, or null.
        const char* script;
    };
    const Case cases[] = {
        {"10", &Achievements::CountCharacterEvent, 5, {"ShopManager::EquipItem 12342"}, {"56562:0,5,9080,9014"}, nullptr},
        {"11", &Achievements::CountCharacterEvent3, 6, {"ShopManager::EquipItem 12356"}, {"56562:0,5,9083,9014"}, nullptr},
        {"29", &Achievements::CountFailureEvent, 7, {"ShopManager::EquipItem 12428"}, {"56562:0,5,9035,9010"},
         "BallCollectible_Script"},
        {"30", &Achievements::CountItemUse, 8, {}, {}, "CashCollectible_Script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (a()->*c.entry)();
        EXPECT_TRUE(a()->IsUnlocked(c.achievement));
        EXPECT_EQ(TakeStandInCalls(), c.calls);
        if (c.script) {
            EXPECT_EQ(ScriptManager::GetInstance()->GetScriptByName(c.script, 0)->finishCount, 1);
        }
        std::vector<std::string> expected = c.events;
        expected.push_back("9178:0,9116," + std::to_string(500 + c.achievement) + ",5");
        EXPECT_EQ(events(), expected);
    }
}

TEST_F(AchievementTables, NotificationsAndSavesDependOnWhatRuns) {
    // During the start-up loading: unlocked without a notification.
    SetStartupLoading(true);
    a()->CountPlayerEvent();
    EXPECT_TRUE(a()->IsUnlocked(4));
    EXPECT_FALSE(a()->HasPendingNotification());
    SetStartupLoading(false);

    // Under the storage check: no preferences save, the progress is saved.
    removeDocument(GetSaveFileName());
    removeDocument(GetPreferencesFileName());
    StateMachine::GetInstance()->PushState(new StorageCheckState);
    a()->CountItemUse();
    EXPECT_TRUE(a()->IsUnlocked(8));
    EXPECT_FALSE(document(GetPreferencesFileName()));
    EXPECT_TRUE(document(GetSaveFileName()));
    EXPECT_EQ(pending(), (std::vector<int32_t>{8}));
    StateMachine::GetInstance()->Clear();

    // While the progress file loads: the statistic read back unlocks without a notification and
    // the file being read is not written over.
    a()->ClearPendingNotifications();
    a()->SetCounter(4, 1000000);
    a()->SetCounter(17, 10);   // the kind-4 condition on it does not hold when read back
    SaveFile save;
    ASSERT_TRUE(save.Save(GetSaveFileName()));
    const std::vector<uint8_t> file = kztest::readFile(app_.documents() + "/" + GetSaveFileName());
    a()->SetCounter(4, 0);
    events();
    ASSERT_TRUE(save.Load(GetSaveFileName()));
    EXPECT_TRUE(a()->IsUnlocked(0));
    EXPECT_EQ(a()->GetCounter(4), 1000000);
    EXPECT_FALSE(a()->HasPendingNotification());
    EXPECT_EQ(events(), (std::vector<std::string>{"56562:0,5,9081,9014", "9178:0,9116,500,5"}));
    EXPECT_EQ(kztest::readFile(app_.documents() + "/" + GetSaveFileName()), file);

    // The preferences reader marks without saving; ResetAll needs the cheats.
    a()->ResetAll();
    EXPECT_TRUE(a()->IsUnlocked(0));
    EXPECT_EQ(a()->GetCounter(4), 1000000);
    a()->MarkUnlocked(2, false);
    EXPECT_TRUE(a()->IsUnlocked(2));
    EXPECT_EQ(pending(), (std::vector<int32_t>{2}));
    SetCheatsEnabled(true);
    a()->ResetAll();
    SetCheatsEnabled(false);
    for (int32_t i = 0; i < a()->GetAchievementCount(); ++i) EXPECT_FALSE(a()->IsUnlocked(i)) << i;
    EXPECT_EQ(a()->GetCounter(4), 0);
    EXPECT_FALSE(a()->HasPendingNotification());
    EXPECT_EQ(a()->PopNotification(), -1);
    // The met flags went with the counters: the same cash unlocks again.
    a()->AddCashSpent(1000000);
    EXPECT_TRUE(a()->IsUnlocked(0));
}

TEST_F(AchievementTables, EntryPointsFormattingAndCompletion) {
    // The radio: seconds on 77 + kind, minutes of the five on 27.
    a()->AddRadioTime(2, 130);
    EXPECT_EQ(a()->GetCounter(79), 130);
    EXPECT_EQ(a()->GetCounter(27), 2);
    a()->AddRadioTime(5, 600);
    EXPECT_EQ(a()->GetCounter(27), 2);

    // Shop items: 20530 is bit 6 of 83, 20490 bit 10 of 72; ids outside both ranges nothing.
    a()->SetShopItemOwned(20530, true);
    EXPECT_EQ(a()->GetCounter(83), 1 << 6);
    a()->SetShopItemOwned(20490, true);
    EXPECT_EQ(a()->GetCounter(72), 1 << 10);
    a()->SetShopItemOwned(20530, false);
    EXPECT_EQ(a()->GetCounter(83), 0);
    a()->SetShopItemOwned(20600, true);
    a()->SetShopItemOwned(20400, true);
    EXPECT_EQ(a()->GetCounter(83), 0);
    EXPECT_EQ(a()->GetCounter(72), 1 << 10);

    // Bits: modulo 256, none of 32 and more.
    a()->SetStatBit(49, 256 + 3);
    a()->SetStatBit(49, 32);
    a()->SetStatBit(49, 31);
    EXPECT_EQ(uint32_t(a()->GetCounter(49)), 0x80000008u);
    a()->ClearStatBit(49, 40);
    a()->ClearStatBit(49, 31);
    EXPECT_EQ(a()->GetCounter(49), 8);

    // Raise only takes larger values; counters wrap.
    a()->RecordCarBest(50);
    a()->RecordCarBest(20);
    EXPECT_EQ(a()->GetCounter(42), 50);
    a()->SetStat(21, 2147483647);
    a()->AddToTotal(1);
    EXPECT_EQ(a()->GetCounter(21), -2147483647 - 1);

    struct Format {
        int32_t statistic;
        int32_t counter;
        const char* text;
    };
    const Format formats[] = {
        {34, 3725, "01:02:05"}, {50, 0x0B, "3"}, {6, 1234567, "1.234.567"}, {1, 1234567, "R$1.234.567"},
        {6, 999, "999"}, {0, 45, "45%"}, {7, 12, "unchanged"}, {84, 1, "unchanged"},
    };
    for (const Format& f : formats) {
        a()->SetCounter(f.statistic, f.counter);
        char buffer[64] = "unchanged";
        a()->FormatStatistic(f.statistic, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, f.text) << f.statistic;
    }

    // Completion: 0 without any totals, then 100 / total × done in single precision.
    a()->SetCounter(0, 77);
    a()->CountMissionDone();
    EXPECT_EQ(a()->GetCounter(0), 0);
    EXPECT_EQ(a()->GetCounter(59), 1);
    Mission* mission = StoryManager::GetInstance()->GetMission();
    mission->mainMissionCount = 10;
    mission->sideMissionCount = 7;
    mission->mainMissionsDone = 3;
    mission->sideMissionsDone = 1;
    StoryManager::GetInstance()->GetRace().racesTotal = 3;
    StoryManager::GetInstance()->GetRace().racesDone = 1;
    a()->ResetMissionCount();
    EXPECT_EQ(a()->GetCounter(0), 25);
    EXPECT_EQ(a()->GetCounter(59), 0);

    // Jumps: no jumps leave 82 alone; with three, one done is 33.
    a()->CountJumpDone();
    EXPECT_EQ(a()->GetCounter(82), 0);
    GetJumpState().SetJumpCount(3);
    a()->CountJumpDone();
    EXPECT_EQ(a()->GetCounter(82), 66) << "the jump counted without jumps counts too";
    EXPECT_EQ(a()->GetJumpsDone(), 2);
}

TEST_F(AchievementTables, ShortTablesAreLoggedAndIndicesOutsideArePassedOver) {
    gametest::LogCapture log;
    load(30);
    EXPECT_TRUE(log.contains("has 30 statistics of the 84")) << log.text();
    EXPECT_EQ(a()->GetStatisticCount(), 30);
    // Every entry point runs; those past the table change nothing.
    a()->SetShopItemOwned(20530, true);
    a()->AddRadioTime(4, 120);
    a()->CountJumpDone();
    a()->CountScriptEvent(4);
    a()->AddCashSpent(1000000);
    EXPECT_TRUE(a()->IsUnlocked(0));
    EXPECT_EQ(a()->GetCounter(83), 0);
    EXPECT_EQ(a()->GetCounter(27), 0);

    // A missing file: empty tables, every entry point a no-op.
    EXPECT_FALSE(a()->Load("./NoSuchAchievements.gmap"));
    a()->Link();
    EXPECT_EQ(a()->GetStatisticCount(), 0);
    a()->AddCashSpent(5);
    a()->MarkUnlocked(0, true);
    EXPECT_EQ(a()->GetCounter(4), 0);
    EXPECT_EQ(a()->GetAchievement(0), nullptr);

    // Cut files keep what was read whole and never crash.
    const std::vector<uint8_t> whole = kztest::readFile(app_.data() + "/Achievements.gmap");
    for (size_t cut : {size_t(3), size_t(40), whole.size() / 2, whole.size() - 2}) {
        ASSERT_TRUE(kztest::writeFile(app_.data() + "/Cut.gmap", whole.data(), cut));
        a()->Load("./Cut.gmap");
        a()->Link();
        a()->AddCashSpent(1000000);
        a()->CountVehicleCrush();
    }
}

} // namespace
