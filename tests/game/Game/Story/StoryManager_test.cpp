// The story manager's reputation table and level queries, the protect and target lists and the
// kill streak.
#include "Game/Story/StoryManager.h"

#include "Core/GameQueries.h"
#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/World/Checkpoint.h"
#include "Game/World/LevelObject.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "kzot/TrackingManager.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../../DeviceApplication.h"
#include "../../LogCapture.h"
#include "../../TableBytes.h"
#include "../Vehicles/VehicleKit.h"
#include "../World/LevelObjectKit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

using gametest::Bytes;
using gametest::Put;
using gametest::PutText;

// Writes the number of rows, then each row's length followed by its values. {{0, 1}, {2}, {}}
// becomes the seven numbers 3, 2, 0, 1, 1, 2, 0, so an empty row still takes up its length.
void PutRows(Bytes& b, const std::vector<std::vector<int32_t>>& rows) {
    Put(b, int32_t(rows.size()));
    for (const auto& row : rows) {
        Put(b, int32_t(row.size()));
        for (int32_t v : row) Put(b, v);
    }
}

// Three levels: thresholds 0, 100, 250; items that tell their table and level apart. With
// `extra` levels more (thresholds 1000, 2000, ...; items 100 x level + row).
Bytes Reputation(int extra = 0) {
    // The layout is a leading number, the level count, one threshold per level, four tables of
    // rows (slot grants, then the three unlock tables) and at last the names to reveal. The level
    // count starts at byte 4, which the damaged-file test relies on.
    Bytes b;
    Put(b, 0);
    Put(b, 3 + extra);
    for (int32_t t : {0, 100, 250}) Put(b, t);
    for (int k = 1; k <= extra; ++k) Put(b, 1000 * k);
    auto rows = [&](std::vector<std::vector<int32_t>> r, int row) {
        // Extra levels get one item in each unlock table and nothing in the slot table. The first
        // extra level is 3, so in table 1 it holds 100 * 3 + 1 = 301.
        for (int k = 0; k < extra; ++k) r.push_back(row ? std::vector<int32_t>{100 * (3 + k) + row} : std::vector<int32_t>{});
        PutRows(b, r);
    };
    rows({{0, 1}, {2}, {}}, 0);
    rows({{10}, {11, 12}, {13}}, 1);
    rows({{20}, {}, {21, 12}}, 2);
    rows({{}, {30}, {31}}, 3);
    Put(b, 3 + extra);
    std::vector<std::vector<std::string>> names = {{"kiosk"}, {}, {"bridge", "tunnel"}};
    // The extra levels reveal nothing, but each still needs its empty list so that the names have
    // as many rows as there are levels.
    names.resize(size_t(3 + extra));
    for (const auto& row : names) {
        Put(b, int32_t(row.size()));
        for (const std::string& s : row) {
            PutText(b, s);
        }
    }
    return b;
}

// The managers are singletons, so both ends of a test reset them and drop the recorded calls. A
// test then sees only calls made since its own start.
class Story : public ::testing::Test {
protected:
    Story() { Reset(); }
    ~Story() override { Reset(); }
    static void Reset() {
        StoryManager::GetInstance()->Reset();
        Player::GetInstance()->Reset();
        TakeStandInCalls();
    }
    void Write(const Bytes& bytes) {
        // A failed ASSERT returns from this helper only; the calling test goes on and then usually
        // fails at its load.
        ASSERT_TRUE(kztest::writeFile(app_.data() + "/ReputationLevels.array", std::string(bytes.begin(), bytes.end())));
    }
    static StoryManager* s() { return StoryManager::GetInstance(); }
    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
};

TEST_F(Story, TheReputationTableGivesLevelsAndUnlocks) {
    Write(Reputation());
    ASSERT_TRUE(s()->LoadReputationLevels("./ReputationLevels.array"));
    // Loading unlocks level 0 at once. Items 10 and 20 are its rows in the first two unlock
    // tables; the third table has an empty row there, so no third item is equipped.
    EXPECT_EQ(TakeStandInCalls(),
              (std::vector<std::string>{"StoryManager::UnlockLevelItems 0 1", "ShopManager::EquipItem 10 1",
                                        "ShopManager::EquipItem 20 1", "StoryManager::RevealLevelObjects 0"}))
        << "level 0's items quietly, in row order; its object (none here) revealed";
    ASSERT_EQ(s()->GetLevelCount(), 3);
    // The level is the highest one whose threshold is reached: 99 falls short of 100 and gives 0,
    // while 100 itself gives 1. Respect beyond the last threshold stays at level 2, and negative
    // respect, down to the smallest integer, stays at level 0.
    const struct {
        int32_t respect, level;
    } levels[] = {{100, 1}, {99, 0}, {250, 2}, {1000000, 2}, {0, 0}, {-1, 0}, {INT32_MIN, 0}};
    for (const auto& c : levels) EXPECT_EQ(s()->LevelForRespect(c.respect), c.level) << c.respect;
    // Threshold queries are held to the ends of the table, so index 8 answers with the last
    // level's 250. The list queries below differ: outside the table they give an empty list and
    // not the nearest level's.
    EXPECT_EQ(s()->GetLevelValue(3 + 5), 250);
    EXPECT_EQ(s()->GetLevelValue(-1), 0);
    EXPECT_EQ(s()->GetLevelValue(1), 100);
    EXPECT_EQ(s()->GetLevelSlotGrants(0), (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(s()->GetLevelSlotGrants(3).empty());
    // Item 12 stands in table 1 at level 1 and in table 2 at level 2, which shows that each query
    // searches its own table. An item found in no row gives -1.
    EXPECT_EQ(s()->FindUnlockLevel1(12), 1);
    EXPECT_EQ(s()->FindUnlockLevel2(12), 2);
    EXPECT_EQ(s()->FindUnlockLevel3(31), 2);
    EXPECT_EQ(s()->FindUnlockLevel1(99), -1);
    EXPECT_EQ(s()->GetLevelRevealNames(2), (std::vector<std::string>{"bridge", "tunnel"}));
    EXPECT_TRUE(s()->GetLevelRevealNames(-1).empty());
}

TEST_F(Story, DamagedReputationFilesGiveFewerLevels) {
    Bytes cut = Reputation();
    // The missing bytes belong to the names at the very end, after the thresholds and item tables,
    // so all 3 levels survive the cut.
    cut.resize(cut.size() - 9);
    Bytes noLevels;
    Put(noLevels, 0);
    Put(noLevels, 0);
    // Each case gives the level count that must remain and a piece of the log line that reports
    // the damage. In the row case the numbers are 0, one level, threshold 0, one row, then a
    // length of 1000 with just four numbers behind it, hence the cut to 4.
    const struct {
        const char* name;
        Bytes bytes;
        int32_t levels;
        const char* log;
    } cases[] = {
        {"negative level count", [] { Bytes b; Put(b, 0); Put(b, -3); Put(b, 5); return b; }(), 0,
         "level count -3 is negative"},
        // What is left after the count, at 24 bytes a level at least.
        {"huge level count", [] { Bytes b = Reputation(); b[4] = 0xff; b[5] = 0xff; b[6] = 0xff; b[7] = 0x7f; return b; }(),
         int32_t((Reputation().size() - 8) / 24), "level count 2147483647 cut to"},
        {"a row past the end", [] {
             Bytes b;
             for (int32_t v : {0, 1, 0, 1, 1000, 0, 0, 0, 0}) Put(b, v);
             return b;
         }(), 1, "slot count 1000 cut to 4"},
        {"cut short", cut, 3, "string count 6 cut to 0"},
        {"zero levels", noLevels, 0, "has no levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's table, so the count checked below can come from this case's
        // file alone.
        Reset();
        Write(c.bytes);
        gametest::LogCapture log;
        // Damage does not make the load fail: it returns true with fewer levels or shorter rows,
        // and the log tells what was cut.
        EXPECT_TRUE(s()->LoadReputationLevels("./ReputationLevels.array"));
        EXPECT_EQ(s()->GetLevelCount(), c.levels);
        EXPECT_TRUE(log.contains(std::string("ReputationLevels.array: ") + c.log) || log.contains(c.log)) << log.text();
    }
    // Without levels every query has an answer.
    EXPECT_EQ(s()->LevelForRespect(500), 0);
    EXPECT_EQ(s()->GetLevelValue(2), 0);
    EXPECT_TRUE(s()->GetLevelSlotGrants(0).empty());

    // The fixed seed gives the same damaged files on each run, so a failing round can be repeated.
    std::mt19937 rng(1510);
    const Bytes original = Reputation();
    for (int round = 0; round < 80; ++round) {
        Bytes bytes = original;
        // The loop's limit is drawn again before each pass, so a round overwrites between one and
        // five places, about half of the time with 0xff to push counts to huge or negative values.
        for (int k = 0; k < 1 + int(rng() % 5); ++k) bytes[rng() % bytes.size()] = uint8_t(rng() % 2 ? rng() : 0xff);
        // Up to 23 bytes also go from the end, so that lengths which were not overwritten can run
        // past the data too.
        bytes.resize(bytes.size() - rng() % 24);
        Write(bytes);
        gametest::LogCapture quiet;
        s()->LoadReputationLevels("./ReputationLevels.array");
        // A level needs at least 24 bytes: its threshold, four row lengths and its name count, at
        // 4 bytes each. A file can therefore never yield more levels than its size divided by 24,
        // whatever count it claims.
        EXPECT_LE(s()->GetLevelCount(), int32_t(bytes.size() / 24));
    }
}

TEST_F(Story, ProtectedAndTargetLists) {
    // A deque keeps its elements in place when it grows at the end. In a vector, the pointers that
    // add returns could go stale with the next object.
    std::deque<LevelObject> objects;
    auto add = [&](bool inWorld) {
        objects.emplace_back(false);
        // Being active is what counts as still in the world: a protected object without this flag
        // is taken as lost.
        if (inWorld) objects.back().flags |= LevelObject::kFlagActive;
        return &objects.back();
    };
    LevelObject* a = add(true);
    LevelObject* lost1 = add(false);
    LevelObject* lost2 = add(false);
    s()->AddProtectedObject(a, 1);
    EXPECT_FALSE(s()->CheckProtected());
    s()->AddProtectedObject(lost1, 2);
    s()->AddProtectedObject(lost2, 3);
    // lost1 is entered a second time with its own text, making the entries a/1, lost1/2, lost2/3,
    // lost1/4. Once the first lost1 entry is removed, lost2's text 3 is the first to report.
    s()->AddProtectedObject(lost1, 4);
    EXPECT_TRUE(s()->CheckProtected());
    EXPECT_EQ(s()->GetFailText(), 2) << "the first lost object's text";
    s()->RemoveProtectedObject(lost1);
    EXPECT_TRUE(s()->IsProtected(lost1)) << "only the first entry goes";
    EXPECT_TRUE(s()->CheckProtected());
    EXPECT_EQ(s()->GetFailText(), 3);
    s()->ClearFailConditions();
    EXPECT_FALSE(s()->CheckProtected());

    std::vector<LevelObject*> targets;
    StoryManager::AddTarget(targets, a);
    StoryManager::AddTarget(targets, lost1);
    // Targets may be listed twice as well, and a removal takes the first match: a, lost1, a
    // becomes lost1, a. Removing an object that is not listed changes nothing.
    StoryManager::AddTarget(targets, a);
    StoryManager::RemoveTarget(targets, a);
    EXPECT_EQ(targets, (std::vector<LevelObject*>{lost1, a}));
    StoryManager::RemoveTarget(targets, lost2);
    EXPECT_EQ(StoryManager::CountTargets(targets), 2);
}

// Kills at most 4999 ms apart make a streak; from its second kill each gives 7 respect. The
// streak shows in the in-game text layout's slot 11.
TEST_F(Story, TheKillStreakCountsKillsCloseTogether) {
    uint32_t now = 0;
    // The clock reads now by reference, so the test moves time forward just by assigning to it.
    s()->SetClock([&] { return now; });
    // Wraps round to 10000 ms before time 0. The unsigned difference at the first kill is then
    // 10000, over the limit, so that kill opens a new streak.
    s()->streakTime = uint32_t(-10000);
    NativeMenuMgr::GetInstance()->inGameTextLayout = true;
    Achievements* achievements = Achievements::GetInstance();
    // The achievements are another singleton and the fixture's Reset does not call them, so their
    // statistics are kept here and put back at the end of the test.
    const std::vector<Statistic> kept = achievements->statistics;
    achievements->statistics.assign(Achievements::kStatistics, Statistic());
    int32_t longest = 0;
    // The gaps sit on both sides of the limit: 7999 - 3000 = 4999 continues the streak, 12999 -
    // 7999 = 5000 starts a new one, and 17998 - 12999 = 4999 continues again. Respect gained stays
    // when a streak ends, so the fourth kill still shows 14 and the fifth brings 21.
    const struct {
        uint32_t at;
        int32_t count, respect;
        bool cleared;
    } kills[] = {{0, 1, 0, true}, {3000, 2, 7, false}, {7999, 3, 14, false}, {12999, 1, 14, true}, {17998, 2, 21, false}};
    for (const auto& k : kills) {
        SCOPED_TRACE(k.at);
        now = k.at;
        s()->CountKillStreak();
        EXPECT_EQ(s()->streakCount, k.count);
        EXPECT_EQ(Player::GetInstance()->respectPoints, k.respect);
        const std::vector<std::string> calls = TakeStandInCalls();
        // A new streak clears the text; a longer one shows it (empty here: no texts are loaded).
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "menu in-game text 11 "), k.cleared || k.count > 1);
        // The statistics keep the longest streak.
        if (k.count > 1) longest = std::max(longest, k.count);
        // The counter goes 0, 2, 3, 3, 3: a single kill is not recorded as a streak, and the
        // later, shorter streak does not lower the record.
        EXPECT_EQ(achievements->GetCounter(7), longest);
    }
    // Without the layout the streak still counts, and nothing is shown.
    NativeMenuMgr::GetInstance()->inGameTextLayout = false;
    // One second after the last kill the streak of 2 grows to 3. That equals the record, so the
    // counter stays at 3.
    now += 1000;
    s()->CountKillStreak();
    EXPECT_EQ(s()->streakCount, 3);
    const std::vector<std::string> calls = TakeStandInCalls();
    // rfind with position 0 can match just at the start of the text, which makes it a prefix test;
    // the tests below filter recorded calls in the same way.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("menu in-game text", 0) == 0; }), 0);
    EXPECT_EQ(achievements->GetCounter(7), 3);
    achievements->statistics = kept;
}

// A kill by the player counts toward the streak always, and toward the mission's statistics
// (kills and the victims' respect) only while a mission runs.
TEST_F(Story, ThePlayersKillsCountForTheStreakAndTheRunningMission) {
    uint32_t now = 100000;
    s()->SetClock([&] { return now; });
    Character victim(false);
    victim.name = "victim";
    victim.m_killRespect = 25;
    LevelObject prop(false);
    Mission* mission = s()->GetMission();
    // No mission runs yet, so this kill opens the streak and leaves the mission's count at 0.
    s()->NotifyKill(&victim);
    EXPECT_EQ(mission->killCount, 0);
    EXPECT_EQ(s()->streakCount, 1);
    mission->state = kMissionRunning;
    // Three kills, 1000 ms apart, bring the streak from 1 to 4. Respect comes to 25 + 0 + 25 = 50,
    // as the prop counts as a kill but is worth nothing.
    const LevelObject* killed[] = {&victim, &prop, &victim};
    for (const LevelObject* k : killed) {
        now += 1000;
        s()->NotifyKill(k);
    }
    EXPECT_EQ(mission->killCount, 3);
    EXPECT_FLOAT_EQ(mission->killRespect, 50.0f) << "only characters are worth respect";
    EXPECT_EQ(s()->streakCount, 4);
    mission->state = kMissionNone;
}

// The mission forwards keep the story's state around the mission: a start (here of an index
// the table does not hold) clears the failure state and keeps random encounters off; a stop
// empties the protect list and gives the player back to hijackers, throws and encounters; an
// abort rewinds the story scripts, clears the route and hands control back to the main player.
TEST_F(Story, TheMissionForwardsClearAndRestoreTheStorysState) {
    LevelObject guarded(false);
    // The failure state is set first, so that its clearing shows even though index -1 starts no
    // mission.
    s()->failPending = true;
    s()->SetFailText(7);
    s()->StartMission(-1, -1, true);
    EXPECT_FALSE(s()->IsFailPending());
    EXPECT_EQ(s()->GetFailText(), -1);
    EXPECT_FALSE(s()->IsMissionRunning());
    PlayerStandIn* player = Player::GetInstance();
    // Both are switched off so that the values checked after the stop must come from StopMission.
    player->hijackable = player->throwable = false;
    s()->AddProtectedObject(&guarded, 5);
    s()->StopMission(true);
    EXPECT_TRUE(player->hijackable);
    EXPECT_TRUE(player->throwable);
    EXPECT_FALSE(s()->IsProtected(&guarded));
    s()->AbortMission();
    // The recorded calls are not taken between start, stop and abort, so the list covers all three
    // in order. Other calls are filtered out and may change without breaking this test.
    std::vector<std::string> steps;
    for (const std::string& c : TakeStandInCalls())
        for (const char* prefix : {"RandomEncounterManager", "camera set", "GPS", "Player::switchTo"})
            if (c.rfind(prefix, 0) == 0) steps.push_back(c);
    EXPECT_EQ(steps, (std::vector<std::string>{"RandomEncounterManager::Disable 1", "RandomEncounterManager::Enable",
                                               "camera set 0 none 0 0", "GPS::ClearDestinations",
                                               "Player::switchTo main", "RandomEncounterManager::Enable"}));
}

// The streak text is a localised format: only integer conversions take the two values.
TEST(StreakText, OnlyIntegerConversionsAreFilled) {
    // The values are 3, then 21, handed out in order to the integer conversions. Others such as %s
    // and %n are copied as written and use up no value, so the %d after them still gets 3. A third
    // %d finds no value left and stays in the text, while widths and %% work as in printf.
    const struct {
        const char* format;
        std::string text;
    } cases[] = {
        {"%d KILLS +%d", "3 KILLS +21"},
        {"x%i %u%%", "x3 21%"},
        {"%s %n %p %d", "%s %n %p 3"},
        {"%d %d %d", "3 21 %d"},
        {"%5d|%-3d|", "    3|21 |"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatStreakText(c.format, 3, 21), c.text) << c.format;
    EXPECT_EQ(FormatStreakText(nullptr, 3, 21), "");
    // The result stops at 255 characters, whether the length comes from a huge field width or from
    // plain text. A null format gives an empty text.
    EXPECT_EQ(FormatStreakText("%999999999d", 3, 21).size(), 255u);
    EXPECT_EQ(FormatStreakText(std::string(1000, 'k').c_str(), 3, 21).size(), 255u);
}

// The story's level objects and unlocks over the object manager and the shop.
class StoryWorld : public leveltest::LevelObjects {
protected:
    // Shop, skills and map points are singletons as well, and their contents would otherwise carry
    // over from an earlier test.
    StoryWorld() {
        StoryManager::GetInstance()->Reset();
        Player::GetInstance()->Reset();
        ShopManager::GetInstance()->Reset();
        Upgrades::GetInstance()->levels.clear();
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        TakeStandInCalls();
    }
    ~StoryWorld() override {
        StoryManager::GetInstance()->Reset();
        ShopManager::GetInstance()->Reset();
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        // Done here and not at the end of the test that creates the tracker, so that it also goes
        // when that test stops early at a failed ASSERT.
        kzot::TrackingManager::Destroy();
    }
    // Makes a named object and puts it into the manager's list, where the story finds it by name.
    // No test deletes what it gets from here.
    LevelObject* Add(const std::string& name, bool active, uint32_t flags = 0) {
        auto* o = new LevelObject(true);
        o->name = name;
        o->flags |= flags | (active ? uint32_t(LevelObject::kFlagActive) : 0u);
        manager->AddToList(o, 0);
        return o;
    }
    void Write(const std::string& name, const Bytes& bytes) {
        ASSERT_TRUE(kztest::writeFile(app_.data() + "/" + name, std::string(bytes.begin(), bytes.end())));
    }
    static StoryManager* s() { return StoryManager::GetInstance(); }
    size_t MapPoints(const LevelObject* o) const {
        const auto& points = NativeMenuMgr::GetInstance()->mapPoints;
        // Counts instead of just looking for one, so that an object put on the map twice would
        // show.
        return size_t(std::count_if(points.begin(), points.end(), [&](const MenuMapPoint& p) { return p.object == o; }));
    }
    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
};

TEST_F(StoryWorld, ObjectsAreRevealedOnceAndHiddenFromTheMaps) {
    LevelObject* kiosk = Add("kiosk", false);
    // The second reveal must add neither a second map point nor a second minimap entry, and a name
    // that no object has is passed over.
    s()->RevealObject("kiosk");
    s()->RevealObject("kiosk");
    s()->RevealObject("nowhere");
    EXPECT_TRUE(kiosk->IsActive());
    EXPECT_EQ(MapPoints(kiosk), 1u);
    std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Minimap::Add kiosk 0"), 1);

    // Hiding takes it off both maps and out of the world; the revealable ones go together.
    LevelObject* bridge = Add("bridge", true, StoryManager::kRevealableFlag);
    Add("tunnel", false, StoryManager::kRevealableFlag);
    Add("house", true);
    // kiosk does not carry the revealable flag, so it has to be hidden by its name; the group call
    // below would not pick it up.
    s()->HideObject("kiosk");
    EXPECT_EQ(MapPoints(kiosk), 0u);
    s()->HideRevealedObjects();
    calls = TakeStandInCalls();
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "Minimap::Remove kiosk") != calls.end());
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "Minimap::Remove bridge") != calls.end());
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "Minimap::Remove tunnel") == calls.end()) << "not active";
    // Placed objects are kept by their name, inactive.
    EXPECT_FALSE(kiosk->IsActive());
    EXPECT_FALSE(bridge->IsActive());
    EXPECT_TRUE(manager->FindObject("house", false)->IsActive());
}

// A boat whose stranded query (168) the test sets, and one that can be disabled.
class TargetVehicle : public TestVehicle {
public:
    // Other property queries still go to the test vehicle, so the stranded state can be changed
    // without touching the rest.
    int32_t GetProperty(int32_t id) const override { return id == 168 ? stranded : TestVehicle::GetProperty(id); }
    bool isDisabled() const override { return disabled; }
    int32_t stranded = 0;
    bool disabled = false;
};

// The wait for targets: which targets are done, in list order, and what leaves with them.
TEST_F(StoryWorld, TargetsLeaveTheirListWhenDone) {
    // The returned values are indices into the manager's metaTypes. All five types are added
    // before the helpers take pointers to entries, so a table that moves as it grows cannot leave
    // one stale.
    const int32_t people = AddMetaType("people", 0);
    const int32_t cars = AddMetaType("car", 2, {}, true);
    const int32_t boats = AddMetaType("boat", 6, {}, true);
    const int32_t crates = AddMetaType("crate", 3);
    const int32_t posts = AddMetaType("post", 5);
    // Three entries each, so that index 2, the marker variant given to a target further down, lies
    // inside both lists.
    manager->markerSlots = {0, 0, 0};
    manager->markerIcons = {1, 2, 3};
    // Deques again, as the helpers return pointers that must survive later additions.
    std::deque<Character> characters;
    auto person = [&](const char* name, bool knockedOut, bool dead) {
        Character& c = characters.emplace_back(false);
        c.name = name;
        c.flags |= LevelObject::kFlagActive;
        c.metaType = &manager->metaTypes[size_t(people)];
        c.SetMetaTypeFlag(1);
        c.m_isKnockOut = knockedOut;
        c.m_maxHealth = 100;
        // Starts well below the maximum, so that healing to full can be told apart from being left
        // alone.
        c.m_health = 5;
        if (dead) c.m_stateFlags |= Character::kStateDead;
        return &c;
    };
    std::deque<TargetVehicle> vehicles;
    auto vehicle = [&](const char* name, int32_t metaType) {
        TargetVehicle& v = vehicles.emplace_back();
        v.name = name;
        v.flags |= LevelObject::kFlagActive;
        v.metaType = &manager->metaTypes[size_t(metaType)];
        return &v;
    };
    std::deque<LevelObject> things;
    auto thing = [&](const char* name, int32_t metaType, int bit) {
        LevelObject& o = things.emplace_back(false);
        o.name = name;
        o.flags |= LevelObject::kFlagActive;
        o.metaType = &manager->metaTypes[size_t(metaType)];
        if (bit >= 0) o.SetMetaTypeFlag(bit);
        return &o;
    };

    Character* knockedOut = person("knockedOut", true, false);
    Character* standing = person("standing", false, false);
    Character* dead = person("dead", false, true);
    Character* gone = person("gone", false, false);
    // An object no longer in the world counts as done in both modes, whatever its health.
    gone->flags &= ~uint32_t(LevelObject::kFlagActive);
    TargetVehicle* car = vehicle("car", cars);
    TargetVehicle* wreck = vehicle("wreck", cars);
    wreck->m_wrecked = true;
    TargetVehicle* disabled = vehicle("disabled", cars);
    disabled->disabled = true;
    TargetVehicle* sunk = vehicle("sunk", cars);
    sunk->m_inWater = true;
    TargetVehicle* boat = vehicle("boat", boats);
    TargetVehicle* stranded = vehicle("stranded", boats);
    stranded->stranded = 1;
    // A car's query 168 means nothing: only a boat is stranded by it.
    TargetVehicle* carWith168 = vehicle("carWith168", cars);
    carWith168->stranded = 1;
    LevelObject* crate = thing("crate", crates, 3);
    LevelObject* post = thing("post", posts, -1);

    auto names = [](const std::vector<LevelObject*>& list) {
        std::vector<std::string> out;
        for (const LevelObject* o : list) out.push_back(o->name);
        return out;
    };
    const std::vector<LevelObject*> all = {knockedOut, standing, dead, gone, car, wreck, disabled, sunk, boat,
                                           stranded, carWith168, crate, post};
    // Plain objects count as destroyed: a post is done when killing, a crate (a prop) is done
    // either way, as it has no health to beat.
    std::vector<LevelObject*> beaten = all;
    // The second argument asks for targets to be killed, the third to take their marks with them.
    // When beating is enough, 7 of the 13 leave: the knocked-out and the inactive character, the
    // wrecked, disabled, sunk and stranded vehicles, and the crate. The dead character stays, as
    // does the post.
    StoryManager::UpdateTargets(beaten, false, false);
    EXPECT_EQ(names(beaten), (std::vector<std::string>{"standing", "dead", "car", "boat", "carWith168", "post"}));
    EXPECT_EQ(knockedOut->GetHealth(), 100) << "healed to full";
    EXPECT_EQ(standing->GetHealth(), 5);

    // The first pass healed this character, so its health is lowered again to show that the
    // killing mode does not heal.
    knockedOut->m_health = 5;
    // UpdateTargets removes entries from the list it is given, so the second mode starts from a
    // fresh copy.
    std::vector<LevelObject*> killed = all;
    StoryManager::UpdateTargets(killed, true, false);
    EXPECT_EQ(names(killed), (std::vector<std::string>{"knockedOut", "standing", "car", "boat", "carWith168"}))
        << "a knocked-out character stays until it is dead";
    EXPECT_EQ(knockedOut->GetHealth(), 5);
    // Dying is enough to leave the list; the dead flag need not be set yet.
    knockedOut->m_stateFlags |= Character::kStateDying;
    StoryManager::UpdateTargets(killed, true, false);
    EXPECT_EQ(names(killed), (std::vector<std::string>{"standing", "car", "boat", "carWith168"}));

    // A seated target carries its marker onto its vehicle and hides its own, which shows again
    // once it is out; when it leaves with its marks, the vehicle's marker, its own, its minimap
    // entry and its map points go.
    standing->SetMarker(2);
    quarra::ISceneNode* own = new quarra::CEmptySceneNode(-1);
    standing->markerNode = own;
    standing->m_currentVehicle = car;
    NativeMenuMgr::GetInstance()->AddMapPoint(standing, 1);
    std::vector<LevelObject*> seated = {standing};
    StoryManager::UpdateTargets(seated, false, true);
    EXPECT_EQ(seated.size(), 1u);
    EXPECT_EQ(car->markerVariant, 2);
    EXPECT_EQ(standing->markerVariant, 2) << "kept, only hidden";
    EXPECT_FALSE(own->isVisible());
    standing->m_currentVehicle = nullptr;
    StoryManager::UpdateTargets(seated, false, true);
    EXPECT_TRUE(own->isVisible()) << "out of the vehicle";
    // Seated again, so that the car carries the marker when the target is finished and its removal
    // can be checked.
    standing->m_currentVehicle = car;
    StoryManager::UpdateTargets(seated, false, true);
    // Drops the earlier calls, so the minimap call found below must come from the update that
    // removes the target.
    TakeStandInCalls();
    standing->m_isKnockOut = true;
    StoryManager::UpdateTargets(seated, false, true);
    EXPECT_TRUE(seated.empty());
    EXPECT_EQ(car->markerVariant, -1);
    EXPECT_EQ(standing->markerVariant, -1);
    EXPECT_EQ(MapPoints(standing), 0u);
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "CHudManager::SetObjectOnMiniMap standing 0 1"), calls.end());
    // The vehicles are declared after the characters and so destroyed before them; the character
    // must not keep a pointer to one.
    standing->m_currentVehicle = nullptr;
    manager->markerSlots.clear();
    manager->markerIcons.clear();
}

TEST_F(StoryWorld, ALevelsUnlocksAreListedAndTracked) {
    Write("ReputationLevels.array", Reputation());
    ASSERT_TRUE(s()->LoadReputationLevels("./ReputationLevels.array"));
    ShopManager* shop = ShopManager::GetInstance();
    // Items 21 and 12 are weapons (21 bought), 13 and 31 clothes; each shows as id + 1000.
    for (int32_t id : {21, 12}) shop->weapons.push_back(ShopItem{id});
    for (int32_t id : {13, 31}) shop->clothes[0].push_back(ShopItem{id});
    for (auto* list : {&shop->weapons, &shop->clothes[0]})
        for (ShopItem& item : *list) {
            // Different offsets for the two numbers show which one a result used: item 21 is
            // listed as 1021 and tracked as 521.
            item.displayId = item.id + 1000;
            item.trackingValue = item.id + 500;
        }
    shop->weapons[0].purchase = 3;
    // Level 2 holds 13 in table 1, 21 and 12 in table 2, and 31 in table 3. The list puts the
    // weapons first, so it does not follow the order of the tables, and the second argument leaves
    // out what was bought.
    EXPECT_EQ(s()->ListLevelUnlocks(2, false), (std::vector<int32_t>{1021, 1012, 1013, 1031}));
    EXPECT_EQ(s()->ListLevelUnlocks(2, true), (std::vector<int32_t>{1012, 1013, 1031})) << "21 was bought";
    EXPECT_TRUE(s()->ListLevelUnlocks(3, false).empty());
    EXPECT_TRUE(s()->ListLevelUnlocks(-1, false).empty());

    kzot::TrackingManager* tracker = kzot::TrackingManager::Create("1.4.1c", 1, 1);
    // Names the values each event carries, in the order in which they follow the version in its
    // text.
    kzot::EventDefinition definition;
    definition.parameters = {"level", "item", "code"};
    tracker->SetDefinition(StoryManager::kLevelUnlockEvent, definition);
    s()->TrackLevelUnlocks(2);
    // Level 7 is outside the table and must add no event; the four expected below all come from
    // level 2.
    s()->TrackLevelUnlocks(7);
    std::vector<std::string> data;
    for (const kzot::CollectedEvent& e : tracker->TakeCollected()) data.push_back(e.text.substr(e.text.find("\"data\"")));
    // Events follow the order of the tables, unlike the list above, and the code depends on the
    // table: 9013, 9010, 9014. The level is sent counting from one, so index 2 goes out as 3. Item
    // 21 is tracked although it was bought.
    EXPECT_EQ(data, (std::vector<std::string>{
                        R"("data":{"ver":"1.4.1c","level":3,"item":513,"code":9013}})",
                        R"("data":{"ver":"1.4.1c","level":3,"item":521,"code":9010}})",
                        R"("data":{"ver":"1.4.1c","level":3,"item":512,"code":9010}})",
                        R"("data":{"ver":"1.4.1c","level":3,"item":531,"code":9014}})"}));
}

// Level.gmap: 8 bytes, the shown level, a value not used, two names, then the skills' counts.
Bytes StartLevel(int32_t level, std::vector<int32_t> counts, const std::string& a = "bridge",
                 const std::string& b = "tunnel") {
    // Zeros for the 8 bytes at the front. The skill count is written last before its values, so a
    // test can damage it by changing the end of the data.
    Bytes out(8, 0);
    Put(out, level);
    Put(out, 0);
    PutText(out, a);
    PutText(out, b);
    Put(out, int32_t(counts.size()));
    for (int32_t c : counts) Put(out, c);
    return out;
}

TEST_F(StoryWorld, TheStartLevelUnlocksEveryLevelUpToItAndRaisesSkills) {
    // Three extra levels make six, 0 to 5, so start level 3 stops short of the table's end and the
    // unlocks must stop with it.
    Write("ReputationLevels.array", Reputation(3));
    ASSERT_TRUE(s()->LoadReputationLevels("./ReputationLevels.array"));
    LevelObject* bridge = Add("bridge", false);
    LevelObject* tunnel = Add("tunnel", false);
    // The counts go to the skills by position: heal 2, strength 40, driving 0, shooting 1. The 40
    // lies past the top level of 15 and must be cut.
    Write("Level.gmap", StartLevel(3, {2, 40, 0, 1, 9}));
    Upgrades::GetInstance()->levels["driving"] = 4;
    // Loading has already unlocked level 0 once; taking those calls leaves only the ones
    // ApplyStartLevel makes.
    TakeStandInCalls();
    s()->ApplyStartLevel();
    EXPECT_EQ(Player::GetInstance()->displayLevel, 3);
    const std::vector<std::string> calls = TakeStandInCalls();
    std::vector<std::string> unlocked;
    for (const std::string& c : calls)
        if (c.rfind("StoryManager::UnlockLevelItems", 0) == 0) unlocked.push_back(c);
    EXPECT_EQ(unlocked, (std::vector<std::string>{"StoryManager::UnlockLevelItems 0 1", "StoryManager::UnlockLevelItems 1 1",
                                                  "StoryManager::UnlockLevelItems 2 1", "StoryManager::UnlockLevelItems 3 1"}));
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "ShopManager::EquipItem 301 1") != calls.end()) << "level 3's";
    const Upgrades* skills = Upgrades::GetInstance();
    EXPECT_EQ(skills->GetSkill("heal"), 2);
    EXPECT_EQ(skills->GetSkill("strength"), 15) << "stops at the top level";
    EXPECT_EQ(skills->GetSkill("driving"), 0) << "bought levels taken back first";
    EXPECT_EQ(skills->GetSkill("shooting"), 1);
    // Skills are raised one step at a time, each with its own Apply, so the 40 asked for ends
    // after 15 calls.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Upgrades::Apply strength"), 15);
    // Both names occur twice, in level 2's reveal row and in the start file itself, so this checks
    // the result and not which of the two revealed them.
    EXPECT_TRUE(bridge->IsActive());
    EXPECT_TRUE(tunnel->IsActive());

    // Bad files: counts negative, huge or past the end, a missing file; nothing read past the data.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* log;
    } cases[] = {
        {"negative count", StartLevel(1, {}, "a", "b"), ""},
        {"huge count", StartLevel(1, {1, 1}), "count 2 cut to"},
        {"cut", Bytes(12, 0), ""},
    };
    // With no skills the data ends in a count of 0. Taking off those 4 bytes and adding -3
    // replaces just the count.
    cases[0].bytes.resize(cases[0].bytes.size() - 4);
    Put(cases[0].bytes, -3);
    {
        // Removes the second skill value but leaves the count at 2, so the count promises one
        // value more than the data holds.
        Bytes& huge = cases[1].bytes;
        huge.resize(huge.size() - 4);
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("Level.gmap", c.bytes);
        gametest::LogCapture log;
        s()->ApplyStartLevel();
        EXPECT_TRUE(log.contains(c.log)) << log.text();
    }
    // A level far past the table unlocks what the table holds.
    Write("Level.gmap", StartLevel(0x7fffffff, {}));
    TakeStandInCalls();
    s()->ApplyStartLevel();
    unlocked.clear();
    for (const std::string& c : TakeStandInCalls())
        if (c.rfind("StoryManager::UnlockLevelItems", 0) == 0) unlocked.push_back(c);
    EXPECT_EQ(unlocked.size(), 6u);
}

// A new game's reset runs its steps in this order.
// Any start-level file is read within its bytes: damaged levels, names and counts unlock no more
// than the table's levels and raise no skill past its top.
TEST_F(StoryWorld, DamagedStartLevelFilesStayWithinTheTableAndTheSkills) {
    Write("ReputationLevels.array", Reputation(1));
    ASSERT_TRUE(s()->LoadReputationLevels("./ReputationLevels.array"));
    const Bytes original = StartLevel(2, {3, 15, 20, 1, 7});
    std::mt19937 rng(1511);
    for (int round = 0; round < 200; ++round) {
        Bytes bytes = original;
        // As in the reputation test the limit is drawn anew for each pass, which gives one to four
        // changed places a round.
        for (int k = 0; k < 1 + int(rng() % 4); ++k) {
            // Mostly the numbers' high bytes, so that counts, lengths and the level go huge or
            // negative.
            const size_t at = rng() % bytes.size();
            // Two draws in three write 0xff, the rest a random byte.
            bytes[at] = uint8_t(rng() % 3 ? 0xff : rng());
        }
        bytes.resize(bytes.size() - rng() % 16);
        Write("Level.gmap", bytes);
        gametest::LogCapture quiet;
        // Takes the calls left from loading or from the previous round, so that the unlocks
        // counted below belong to this file alone.
        TakeStandInCalls();
        s()->ApplyStartLevel();
        const std::vector<std::string> calls = TakeStandInCalls();
        EXPECT_LE(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& c) { return c.rfind("StoryManager::UnlockLevelItems", 0) == 0; }),
                  s()->GetLevelCount());
        // Each round works on the skills the previous one left, so the bounds also have to hold
        // when files are applied one after another.
        for (const char* skill : {"heal", "strength", "driving", "shooting"}) {
            EXPECT_GE(Upgrades::GetInstance()->GetSkill(skill), 0);
            EXPECT_LE(Upgrades::GetInstance()->GetSkill(skill), Upgrades::kMaxLevel);
        }
    }
}

TEST_F(StoryWorld, ResettingTheProgressRunsItsStepsInOrder) {
    // The checkpoints (kind 11) leave the maps and are no longer drawn; other objects stay.
    static MetaType checkpointType;
    // The type is static because the checkpoint points to it and stays in the manager's list after
    // the test's locals are gone.
    checkpointType.kind = Checkpoint::kTypeId;
    auto* checkpoint = new Checkpoint(true);
    checkpoint->name = "cp";
    checkpoint->metaType = &checkpointType;
    manager->AddToList(checkpoint, 0);
    LevelObject* other = Add("kiosk", true);
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    // Both objects get a visible node and a map point, so that a difference after the reset comes
    // from their kind.
    for (LevelObject* o : {static_cast<LevelObject*>(checkpoint), other}) {
        o->sceneNode = new quarra::CEmptySceneNode(-1);
        menus->AddMapPoint(o, 3);
    }
    Mission* mission = s()->GetMission();
    // Every value checked after the reset is first set to something other than its cleared state;
    // otherwise a step that was left out would go unnoticed.
    mission->mainMissionsDone = 4;
    mission->sideMissionsDone = 2;
    mission->completedBits[3] = 7;
    mission->SetState(kMissionRunning);
    s()->GetRace().racesDone = 5;
    Player::GetInstance()->cash = 900;
    TakeStandInCalls();
    s()->ResetProgress(false, -1);
    std::vector<std::string> steps;
    for (const std::string& c : TakeStandInCalls()) steps.push_back(c);
    // The whole list is compared, so an extra, missing or moved call fails. Just cp leaves the
    // minimap, and the saved objects are activated last, after the revealed ones were hidden; in
    // the other order the hiding could undo the activation.
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "StoryManager::ResetProgress 0 -1", "CHudManager::SetObjectOnMiniMap cp 0 1",
                         "Player::setHealth 100", "Player::setCash 0",
                         "Player::setArmor 0", "Player::setLevel 0 1", "Player::setRespect 0", "Player::releaseRentals",
                         "WeaponManager::LockAllWeapons", "camera set 0 none 0 0",
                         "CameraManager::UseCameraNode null", "CHudManager::ResetMissionDisplay",
                         "StoryManager::HideRevealedObjects", "StoryManager::ActivateSavedObjects"}));
    EXPECT_EQ(mission->GetState(), kMissionNone);
    EXPECT_EQ(mission->mainMissionsDone, 0);
    EXPECT_EQ(mission->sideMissionsDone, 0);
    EXPECT_EQ(mission->completedBits, (std::array<uint32_t, 8>{}));
    EXPECT_EQ(s()->GetRace().racesDone, 0);
    EXPECT_EQ(Player::GetInstance()->cash, 0);
    // The reset hides the checkpoint's node and removes its map point, but keeps the object itself
    // in the manager.
    EXPECT_FALSE(checkpoint->sceneNode->isVisible());
    EXPECT_FALSE(menus->HasMapPoint(checkpoint));
    EXPECT_TRUE(other->sceneNode->isVisible());
    EXPECT_TRUE(menus->HasMapPoint(other));
}

// With a current player the story's resets and mission flags reach it, not only the saved record.
TEST_F(StoryWorld, TheCurrentPlayersCareerAndMissionFlagsFollowTheStory) {
    // Creating the object is all it takes here for the story to reach it. Player::GetInstance()
    // remains the separate saved record.
    Player player(false);
    player.m_cash = 900;
    player.m_level = 5;
    player.m_respect = 700;
    player.m_health = 10;
    player.m_rentalPointId[1] = 77;
    player.m_armor = 40.0f;
    player.m_armorMax = 60;
    player.m_armorAbsorbPercent = 30.0f;
    // Most values fall to 0, but two do not: health rises from 10 to its maximum, and a rental
    // point that is given up becomes -1.
    s()->ResetProgress(false, -1);
    EXPECT_EQ(player.getCash(), 0);
    EXPECT_EQ(player.m_armor, 0.0f);
    EXPECT_EQ(player.m_armorMax, 0);
    EXPECT_EQ(player.m_armorAbsorbPercent, 0.0f);
    EXPECT_EQ(player.getLevel(), 0);
    EXPECT_EQ(player.getRespect(), 0);
    EXPECT_EQ(player.m_health, player.m_maxHealth);
    EXPECT_EQ(player.m_rentalPointId[1], -1);

    player.m_isHijackable = player.m_isThrowableOutOfVehicle = false;
    s()->StopMission(true);
    EXPECT_TRUE(player.m_isHijackable);
    EXPECT_TRUE(player.m_isThrowableOutOfVehicle);

    // Starts out vulnerable, so both the change when the flag is saved and the return when the
    // mission is skipped can be seen.
    player.m_invulnerable = false;
    s()->SavePlayerFlagA();
    EXPECT_TRUE(player.m_invulnerable) << "invulnerable while the mission is skipped";
    s()->SkipMission();
    EXPECT_FALSE(player.m_invulnerable) << "back as it was";

    // The skip keeps the player's ready flag (property 124), clears it, and puts it back; the
    // saved record says the opposite and is not asked.
    player.m_property124 = true;
    Player::GetInstance()->readyFlag = false;
    s()->SavePlayerFlagB();
    EXPECT_FALSE(player.m_property124) << "cleared while the mission is skipped";
    s()->SkipMission();
    EXPECT_TRUE(player.m_property124) << "back as it was";
    // The calls made by the skips are not checked and are dropped here.
    TakeStandInCalls();
}

// A continue needs both saved files; the progress alone is kept aside before a new game starts
// over it.
TEST_F(StoryWorld, StartingAGameContinuesOnlyWithBothSavedFiles) {
    // Switched on for this test alone and off again in its last line, so that other tests do not
    // write saves.
    SetDataSaveEnabled(true);
    auto exists = [&](const std::string& name) {
        struct stat st;
        return ::stat((app_.documents() + "/" + name).c_str(), &st) == 0;
    };
    SaveFile save;
    ASSERT_TRUE(save.Save(GetSaveFileName()));
    ASSERT_TRUE(save.SaveMissions(GetMissionsSaveFileName()));
    // Cleared before each start, so that a true afterwards must come from StartGame, which returns
    // true for a continued game and false for a new one.
    SetGameContinued(false);
    EXPECT_TRUE(s()->StartGame(false));
    EXPECT_TRUE(IsGameContinued());

    SetGameContinued(false);
    // Leaves the progress file without its missions file, which is not enough to continue.
    std::remove((app_.documents() + "/" + GetMissionsSaveFileName()).c_str());
    TakeStandInCalls();
    gametest::LogCapture log;
    EXPECT_FALSE(s()->StartGame(false));
    EXPECT_FALSE(IsGameContinued());
    // The progress is renamed and not deleted: the .damaged file must exist and the original name
    // must be free for the new game.
    EXPECT_TRUE(exists(std::string(GetSaveFileName()) + ".damaged")) << log.text();
    EXPECT_FALSE(exists(GetSaveFileName()));
    EXPECT_TRUE(log.contains("kept aside")) << log.text();
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "StoryManager::ResetProgress 0 -1") != calls.end());

    // A new game asked for leaves the saved progress where it is.
    ASSERT_TRUE(save.Save(GetSaveFileName()));
    EXPECT_FALSE(s()->StartGame(true));
    EXPECT_TRUE(exists(GetSaveFileName()));
    SetDataSaveEnabled(false);
}

} // namespace
