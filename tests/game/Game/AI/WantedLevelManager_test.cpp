// The wanted level over a crime table written by tools/table_file.py: the heat of crimes (zone,
// outfit, police witnesses, the level bounds, the sound and the tutorial), the escape and the
// lose timers frame by frame, the operations of stories, races and pickups, and damaged tables.
#include "Game/AI/WantedLevelManager.h"

#include "Game/Achievements/Achievements.h"
#include "Game/HUD/HudWantedLevel.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/OneTimeFlags.h"
#include "Game/Varkon/EnvZoneMgr.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <unistd.h>

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"
#include "../Vehicles/VehicleKit.h"
#include "../World/LevelObjectKit.h"

#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using quarra::vector3d;

// Crime kinds of the test table.
enum Crime : int32_t {
    kSixty = 0,      // 60 at level 0
    kSeventyFive,    // 75 at every level
    kPardon,         // takes heat away
    kRampage,        // more than the scale holds
    kWitnessed,      // 10 unseen, 200 before a police witness
    kShortRow,       // five values only
};

// The Crime value picks the row and the level before the crime picks one of the first five
// columns. At level 0 the sixth column replaces the first when police witness the crime. So kSixty
// adds 60 at level 0, 50 at level 1 and 40 at level 2.
const char* const kCrimes = R"([[60, 50, 40, 30, 20, 60], [75, 75, 75, 75, 75, 75],
    [-1000, -1000, -1000, -1000, -1000, -1000], [1000, 1000, 1000, 1000, 1000, 1000],
    [10, 10, 10, 10, 10, 200], [1, 2, 3, 4, 5]])";

// Fixture holding a fresh manager, a player at the origin and the characters a test adds. The
// manager, HUD, flags, story and achievements are singletons that outlive a test, so Fresh() puts
// them in a known state before a run and the destructor puts them back after it.
class WantedLevel : public leveltest::LevelObjects {
protected:
    WantedLevel() {
        // The table has to be on disk before Fresh() below, because a new manager reads it when it
        // is created.
        WriteCrimes(kCrimes);
        // The police cases turn on the list given here: a character whose list starts with 1 is
        // expected to count as police, one without a list or with -1 in front is not.
        copType_ = AddMetaType("cop", 0, {1, 2});
        pedType_ = AddMetaType("ped", 0);
        notCopType_ = AddMetaType("guard", 0, {-1, 2});
        heroType_ = AddMetaType("hero", Character::kPlayerKind);
        player_ = Make(heroType_, {0, 0, 0}, false);
        SetPlayerObject(player_);
        Fresh();
    }
    // The order matters: the manager goes and the player pointer is cleared before the characters
    // are deleted, so neither is left with a deleted object.
    ~WantedLevel() override {
        WantedLevelManager::Destroy();
        SetPlayerObject(nullptr);
        for (Character* c : made_) {
            // A listed character has to leave the list before it is deleted, or the list would
            // keep a dangling pointer.
            if (c->list) manager->RemoveFromList(c);
            // The vehicle can be a local of the test body, which is already destroyed when this
            // destructor runs.
            c->m_currentVehicle = nullptr;
            delete c;
        }
        // The current zone can also be a local of the test. The null check covers the tests that
        // run without a zone manager.
        if (EnvZoneMgr* zones = EnvZoneMgr::GetInstance()) zones->SetCurrentZone(nullptr);
        *HudWantedLevel::GetInstance() = HudWantedLevel();
        GetOneTimeFlags() = OneTimeFlags();
        NativeMenuMgr::GetInstance()->inGameTextLayout = false;
        StoryManager::GetInstance()->tutorialsEnabled = 1;
        Achievements::GetInstance()->Release();
    }

    // A new manager reading the table, and the surroundings at their start.
    void Fresh() {
        // Destroying the old manager makes w() further down create a new one, which reads the
        // crime file as it is at that moment. A test that changes the file calls Fresh()
        // afterwards.
        WantedLevelManager::Destroy();
        *HudWantedLevel::GetInstance() = HudWantedLevel();
        if (EnvZoneMgr* zones = EnvZoneMgr::GetInstance()) zones->SetCurrentZone(nullptr);
        GetOneTimeFlags() = OneTimeFlags();
        NativeMenuMgr::GetInstance()->inGameTextLayout = true;
        StoryManager::GetInstance()->tutorialsEnabled = 1;
        Achievements::GetInstance()->Release();
        // Gives the table its full number of zeroed entries, so that LostLevels() can look up
        // statistic 21 and starts from 0.
        Achievements::GetInstance()->statistics.assign(Achievements::kStatistics, Statistic());
        w();
        // Throws away the calls recorded during the set-up, so Told() reports just what the test
        // itself causes.
        TakeStandInCalls();
    }
    static WantedLevelManager* w() { return WantedLevelManager::GetInstance(); }
    // Goes up by one for an escape, however many stars were lost with it: losing five stars at
    // once also counts 1.
    static int32_t LostLevels() { return Achievements::GetInstance()->GetStatistic(21)->counter; }

    void WriteCrimes(const std::string& json) {
        // A failed ASSERT leaves this helper but not its caller, so the test would go on with the
        // previous file.
        ASSERT_TRUE(gametest::RunTool("table_file.py", "mayhem " + kztest::shellQuote(CrimePath()) + " -", json));
    }
    std::string CrimePath() const { return app_.data() + "/Mayhem.gmap"; }

public:
    // A character of the metatype at a place; in list 0 when listed.
    Character* Make(int32_t type, const vector3d& at, bool listed = true) {
        auto* c = new Character(false);
        // made_ owns the character until the destructor deletes it; taking it off the list does
        // not free it.
        made_.push_back(c);
        c->SetMetaType(type);
        c->sceneNode = new quarra::CEmptySceneNode(-1);
        c->SetPosition(at);
        // The witness cases are placed around this radius: 500 and 900 units lie inside, {0, 800,
        // 700} is about 1063 away and lies outside.
        c->m_guardDetectionRadius = 1000.0f;
        if (listed) manager->AddToList(c, 0);
        return c;
    }
    // The sounds and tutorials since the last take.
    static std::vector<std::string> Told() {
        std::vector<std::string> out;
        // Taking the calls empties the record, so a second Told() without new events is empty.
        // rfind with position 0 tests for a prefix.
        for (const std::string& c : TakeStandInCalls())
            if (c.rfind("SoundManager::playEx", 0) == 0 || c.rfind("menu tutorial", 0) == 0) out.push_back(c);
        return out;
    }
    // Frames of step ms until the level drops to 0 (or limit ms pass); the time it took, and the
    // HUD's fill at each frame.
    double EscapeTime(double step, double limit, std::vector<float>* fills = nullptr) {
        double t = 0.0;
        // The limit ends the loop for a level that never drops. The result is a whole number of
        // steps, and the last fill is taken after the frame in which the level reached 0.
        while (w()->level > 0 && t < limit) {
            w()->Update(step);
            t += step;
            if (fills) fills->push_back(HudWantedLevel::GetInstance()->fill);
        }
        return t;
    }

    gametest::DeviceApplication app_;
    std::vector<Character*> made_;
    Character* player_ = nullptr;
    int32_t copType_ = -1, pedType_ = -1, notCopType_ = -1, heroType_ = -1;
};

const std::string kWantedSound = "SoundManager::playEx sfx_wanted 1.000000 1.000000 0 0";

TEST_F(WantedLevel, CrimesAddHeatByKindLevelZoneAndOutfit) {
    EnvZoneMgr envZones;
    EnvZone angryZone(false);
    angryZone.wantedFactor = 1.5f;
    // The expected values are totals after the crime. When the level rises, the heat is cut to the
    // new level times 100: 60 + 60 = 120 becomes 100 with one star, and 190 + 75 = 265 becomes 200
    // with two. Without a new star the sum stays, as in 100 + 50 = 150. The sound belongs to
    // leaving level 0, so going from one star to two is silent.
    const struct Case {
        const char* name;
        std::function<void(WantedLevelManager*)> before;
        int32_t crime;
        int32_t heat, level;
        bool sound, spotted;
    } cases[] = {
        {"a first petty crime", nullptr, kSixty, 60, 0, false, false},
        {"the second gives a star", [](WantedLevelManager* m) { m->ReportCrime(kSixty); }, kSixty, 100, 1, true, true},
        {"a star more makes no sound", [](WantedLevelManager* m) { m->heat = m->level = 1, m->heat = 190; },
         kSeventyFive, 200, 2, false, true},
        {"within a star the heat stays", [](WantedLevelManager* m) { m->level = 1, m->heat = 100; }, kSixty, 150, 1,
         false, false},
        {"at five stars nothing", [](WantedLevelManager* m) { m->level = 5, m->heat = 450; }, kRampage, 450, 5, false,
         false},
        {"frozen for a race", [](WantedLevelManager* m) { m->Freeze(); }, kRampage, 0, 0, false, false},
        {"the cap holds a full display", [](WantedLevelManager* m) { m->level = 2, m->heat = 200, m->maxLevel = 2; },
         kRampage, 200, 2, false, false},
        {"a fading display may pass the cap",
         [](WantedLevelManager* m) {
             // Same state as the case before except for the half-empty display, and now the cap of
             // 2 does not hold: 200 + 1000 is cut to 500, level 5.
             m->level = 2, m->heat = 200, m->maxLevel = 2;
             HudWantedLevel::GetInstance()->fill = 0.5f;
         },
         kRampage, 500, 5, false, true},
        {"the outfit takes half, rounded for the player",
         [](WantedLevelManager* m) { m->SetHeatReduction(50); }, kSeventyFive, 38, 0, false, false},
        {"an angry zone adds half", [&](WantedLevelManager*) { envZones.SetCurrentZone(&angryZone); },
         kSixty, 90, 0, false, false},
        {"heat stops at 500", nullptr, kRampage, 500, 5, true, true},
        {"heat stops at 0", [](WantedLevelManager* m) { m->heat = 60; }, kPardon, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        if (c.before) c.before(w());
        // Cleared after the preparation, since the earlier crime or the fields set there must not
        // pass for an effect of the crime under test.
        w()->spotted = false;
        w()->loseTimer = 500.0;
        TakeStandInCalls();
        w()->ReportCrime(c.crime);
        EXPECT_EQ(w()->heat, c.heat);
        EXPECT_EQ(w()->level, c.level);
        EXPECT_EQ(w()->spotted, c.spotted);
        const std::vector<std::string> told = Told();
        // Compares the last entry because a first star can also bring the tutorial, which is
        // recorded before the sound.
        EXPECT_EQ(!told.empty() && told.back() == kWantedSound, c.sound);
    }
    // The lose timer restarts with every crime that counts.
    Fresh();
    w()->loseTimer = 500.0;
    w()->ReportCrime(kSixty);
    EXPECT_EQ(w()->loseTimer, 0.0);
}

TEST_F(WantedLevel, CrimesOutsideTheTableAreIgnoredWithALogLine) {
    // One below the table, a row lacking its sixth value, one past the last row and a huge index.
    // The short row is refused as a whole, although it does have a value for level 0.
    for (int32_t kind : std::initializer_list<int32_t>{-1, kShortRow, 6, 1 << 30}) {
        Fresh();
        // Heat other than 0 shows that an ignored crime neither adds to it nor resets it.
        w()->heat = 40;
        gametest::LogCapture log;
        w()->ReportCrime(kind);
        EXPECT_EQ(w()->heat, 40);
        EXPECT_TRUE(log.contains("crime kind " + std::to_string(kind))) << log.text();
    }
}

TEST_F(WantedLevel, TheTutorialComesOncePerRunAndOnlyWithTheStorySwitch) {
    const std::string tutorial = "menu tutorial 12578 12579 1";
    // Set after the constructor's Fresh(), which turns the switch on.
    StoryManager::GetInstance()->tutorialsEnabled = 0;
    w()->ReportCrime(kRampage);
    EXPECT_EQ(Told(), std::vector<std::string>{kWantedSound});
    // With the switch off the flag stays unset, so the tutorial is not used up and can still come
    // later.
    EXPECT_FALSE(GetOneTimeFlags().wantedLevel);

    Fresh();
    // The first crime leaves the level at 0 and tells nothing; the second brings the star, and
    // with it the tutorial ahead of the sound.
    w()->ReportCrime(kSixty);
    w()->ReportCrime(kSixty);
    EXPECT_EQ(Told(), (std::vector<std::string>{tutorial, kWantedSound}));
    EXPECT_TRUE(GetOneTimeFlags().wantedLevel);
    w()->ReportCrime(kRampage);
    EXPECT_TRUE(Told().empty()) << "shown once";
    // Back at level 0 the next star sounds again, while the flag set earlier keeps the tutorial
    // away.
    w()->SetWantedLevel(0);
    w()->ReportCrime(kRampage);
    EXPECT_EQ(Told(), std::vector<std::string>{kWantedSound});
}

TEST_F(WantedLevel, APoliceWitnessAtLevelZeroUsesTheWitnessedHeat) {
    TestVehicle car;
    car.sceneNode = new quarra::CEmptySceneNode(-1);
    car.SetPosition(vector3d(300, 0, 0));
    // Every case runs with a heat reduction of 50. Unwitnessed, the 10 becomes 5; the witnessed
    // 200 is expected in full, so the outfit does not lower it.
    const struct Case {
        const char* name;
        std::function<void(WantedLevel&)> place;
        int32_t heat;
    } cases[] = {
        {"nobody about", [](WantedLevel&) {}, 5},
        {"police on foot seeing the player",
         [](WantedLevel& t) { t.Make(t.copType_, {500, 0, 0}); }, 200},
        {"police driving without sight",
         [&car](WantedLevel& t) {
             // An officer seated in seat 0 of a vehicle witnesses the crime by being near, even
             // though the player is stealthed. The case after this one has the same stealth with
             // police on foot, and there it prevents the witness.
             Character* cop = t.Make(t.copType_, {300, 0, 0});
             cop->m_currentVehicle = &car;
             cop->m_seat = 0;
             cop->m_stateFlags |= Character::kStateSeated;
             t.player_->m_stealthed = true;
         },
         200},
        {"police on foot without sight",
         [](WantedLevel& t) {
             t.Make(t.copType_, {500, 0, 0});
             t.player_->m_stealthed = true;
         },
         5},
        {"a civilian seeing the player", [](WantedLevel& t) { t.Make(t.pedType_, {500, 0, 0}); }, 5},
        {"police beyond their perception",
         [](WantedLevel& t) { t.Make(t.copType_, {0, 800, 700}); }, 5},
        {"a wanted list starting with -1", [](WantedLevel& t) { t.Make(t.notCopType_, {500, 0, 0}); }, 5},
        {"the second officer sees",
         [](WantedLevel& t) {
             // The first officer is out of range and the second, 900 away, is not, so the search
             // has to go on past an officer who perceives nothing.
             t.Make(t.copType_, {5000, 0, 0});
             t.Make(t.copType_, {0, -900, 0});
         },
         200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        // The player is shared by all cases, so stealth from an earlier one has to be undone.
        player_->m_stealthed = false;
        c.place(*this);
        w()->SetHeatReduction(50);
        w()->ReportCrime(kWitnessed);
        EXPECT_EQ(w()->heat, c.heat);
        // Off the list, the officers of this case cannot witness the crime of the next.
        for (Character* made : made_)
            if (made != player_ && made->list) manager->RemoveFromList(made);
    }
    // Above level 0 the witness no longer matters.
    Fresh();
    Make(copType_, {500, 0, 0});
    // Level 1 reads the second column, 10, despite the officer in range: 100 + 10 = 110. Fresh()
    // has also dropped the outfit's reduction.
    w()->level = 1, w()->heat = 100;
    w()->ReportCrime(kWitnessed);
    EXPECT_EQ(w()->heat, 110);
    // The car is destroyed at the end of this body, before the fixture's destructor, so no
    // character may still point to it.
    for (Character* made : made_) made->m_currentVehicle = nullptr;
}

TEST_F(WantedLevel, UnseenTheStarsDrainAndThenAllGoAtOnce) {
    // The times follow 5000 ms plus 8000 ms for each star, divided by the speed: level 3 takes
    // 5000 + 24000 = 29000, and level 5 at speed 2 takes 45000 / 2 = 22500.
    const struct {
        int32_t level;
        float speed;
        double time;
    } cases[] = {{1, 1.0f, 13000}, {3, 1.0f, 29000}, {5, 1.0f, 45000}, {1, 2.0f, 6500}, {5, 2.0f, 22500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level << " speed " << c.speed);
        Fresh();
        player_->SetPosition(vector3d(7, 8, 9));
        w()->speed = c.speed;
        w()->SetWantedLevel(c.level);
        // SetWantedLevel() marks the player as spotted, so this frame stores the position and
        // starts the search. The escape waits for the next frame.
        w()->Update(10);   // the change is seen at once
        EXPECT_TRUE(w()->policeSearching);
        EXPECT_EQ(w()->lastKnownPlayerPosition[0], 7.0f);
        EXPECT_EQ(w()->lastKnownPlayerPosition[2], 9.0f);
        // The time wanted runs at the manager's speed as well: a frame of 10 ms counts 20 at speed
        // 2.
        EXPECT_EQ(w()->timeWanted, int32_t(10 * c.speed));
        w()->Update(10);   // the escape begins
        EXPECT_TRUE(w()->escaping);
        std::vector<float> fills;
        const double t = EscapeTime(100, 100000, &fills);
        // The timer passes the escape time a frame before the stars go.
        EXPECT_NEAR(t, c.time + 100, 101) << t;
        EXPECT_EQ(w()->level, 0);
        EXPECT_EQ(w()->heat, 0);
        EXPECT_FALSE(w()->policeSearching);
        EXPECT_FALSE(w()->escaping);
        EXPECT_EQ(LostLevels(), 1);
        // Guards the index size() - 2 below, which is the last fill before the frame that cleared
        // the stars.
        ASSERT_GE(fills.size(), 3u);
        EXPECT_FLOAT_EQ(fills.front(), 1.0f);
        EXPECT_LT(fills[fills.size() - 2], 0.02f);
        for (size_t i = 1; i < fills.size(); ++i) EXPECT_LE(fills[i], fills[i - 1]);
        // The time wanted is still standing when the stars go; one more frame at level 0 clears
        // it.
        w()->Update(100);
        EXPECT_EQ(w()->timeWanted, 0);
    }
}

TEST_F(WantedLevel, ASightingRefillsAndTheLowestLevelHolds) {
    w()->SetWantedLevel(1);
    w()->Update(10);
    w()->Update(10);
    // 6000 of the 13000 ms for one star, so the display is partly drained but the star is still
    // there.
    EscapeTime(100, 6000);
    EXPECT_LT(HudWantedLevel::GetInstance()->fill, 0.6f);
    w()->spotted = true;
    w()->Update(100);
    EXPECT_EQ(HudWantedLevel::GetInstance()->fill, 1.0f);
    EXPECT_FALSE(w()->escaping);
    w()->Update(10);
    // The full time is needed again, not the roughly 7000 ms that were left before the sighting.
    EXPECT_NEAR(EscapeTime(100, 100000), 13100, 101) << "the escape starts over";

    Fresh();
    // -1 stands for the default bound, here the highest level of 5.
    w()->SetLevelRange(1, -1);
    w()->SetWantedLevel(1);
    EscapeTime(100, 120000);
    EXPECT_EQ(w()->level, 1) << "1 x a full display is not above the lowest level";
    EXPECT_EQ(HudWantedLevel::GetInstance()->fill, 1.0f);
    EXPECT_EQ(LostLevels(), 0);
    // The level never fell, so EscapeTime() ran to its limit and all 1200 frames of 100 ms were
    // counted.
    EXPECT_EQ(w()->timeWanted, 120000);
}

TEST_F(WantedLevel, AHeldLevelIsClearedThirtySecondsAfterTheLastCrime) {
    w()->SetHold(true);
    w()->SetWantedLevel(2);
    double t = 0;
    // t carries on from one call to the next and stops when the level reaches 0, so at the end it
    // holds the moment of the clearing.
    auto run = [&](double until) {
        for (; t < until && w()->level > 0; t += 100) w()->Update(100);
    };
    run(20000);
    EXPECT_EQ(w()->level, 2);
    EXPECT_FALSE(w()->escaping);
    EXPECT_EQ(HudWantedLevel::GetInstance()->fill, 1.0f);
    w()->ReportCrime(kSixty);   // at level 2: 40 more, and the clock restarts
    // 29000 ms after the crime at 20000, just short of the thirty seconds. Had the crime not
    // restarted the clock, the level would have gone at about 30000.
    run(49000);
    EXPECT_EQ(w()->level, 2);
    EXPECT_EQ(w()->heat, 240);
    run(60000);
    EXPECT_EQ(w()->level, 0);
    EXPECT_EQ(w()->heat, 0);
    EXPECT_FALSE(w()->policeSearching);
    EXPECT_NEAR(t, 20000 + 30100, 101);
    EXPECT_EQ(LostLevels(), 0) << "a cleared hold is not an escape";
}

TEST_F(WantedLevel, StoryRaceAndPickupOperations) {
    w()->SetWantedLevel(3);
    // Each dropped level takes its 8000 ms off the escape timer: 20000 - 2 x 8000 = 4000.
    w()->escapeTimer = 20000;
    w()->DropLevels(2);
    EXPECT_EQ(w()->level, 1);
    EXPECT_EQ(w()->heat, 100);
    EXPECT_EQ(w()->escapeTimer, 4000.0);
    w()->DropLevels(4);
    EXPECT_EQ(w()->level, 0) << "stops at 0";
    EXPECT_EQ(w()->heat, 0);

    // The saved heat is clamped to 0 to 500 and the level is its whole hundreds: 250 gives level
    // 2, 99999 gives 500 and level 5, -40 gives 0.
    const struct {
        int32_t saved, heat, level;
    } restores[] = {{250, 250, 2}, {0, 0, 0}, {99999, 500, 5}, {-40, 0, 0}};
    for (const auto& c : restores) {
        w()->savedHeat = c.saved;
        w()->RestoreHeat();
        EXPECT_EQ(w()->heat, c.heat) << c.saved;
        EXPECT_EQ(w()->level, c.level) << c.saved;
        EXPECT_EQ(HudWantedLevel::GetInstance()->shownLevel, c.level) << c.saved;
    }
    // A race keeps the level through a reset.
    w()->SetWantedLevel(2);
    // Heat between two stars shows that the exact value is kept, not just the level: 230 comes
    // back, not 200.
    w()->heat = 230;
    w()->SaveHeat();
    w()->Reset();
    EXPECT_EQ(w()->level, 0);
    EXPECT_EQ(HudWantedLevel::GetInstance()->shownLevel, 0);
    w()->RestoreHeat();
    EXPECT_EQ(w()->heat, 230);

    // Levels asked for are clamped to 0 to 5 and the heat becomes level x 100. The 4 stands last
    // because the raises below start from it.
    for (auto [asked, level] : std::initializer_list<std::pair<int32_t, int32_t>>{{9, 5}, {-3, 0}, {4, 4}}) {
        w()->spotted = false;
        w()->SetWantedLevel(asked);
        EXPECT_EQ(w()->level, level);
        EXPECT_EQ(w()->heat, level * 100);
        EXPECT_TRUE(w()->spotted);
    }
    // Raising never lowers: 2 leaves level 4 alone, and 7 ends at the highest level, 5.
    w()->RaiseWantedLevel(2);
    EXPECT_EQ(w()->level, 4);
    w()->RaiseWantedLevel(7);
    EXPECT_EQ(w()->level, 5);

    w()->SetLevelRange(2, 3);
    EXPECT_EQ(w()->minLevel, 2);
    EXPECT_EQ(w()->maxLevel, 3);
    w()->SetLevelRange(-1, -1);
    EXPECT_EQ(w()->minLevel, 0);
    EXPECT_EQ(w()->maxLevel, 5);

    // Acts against objects that scripts hold are not crimes, unless the story says all are.
    Character* named = Make(pedType_, {0, 0, 0});
    // A name is what marks an object as held by a script here; the other character's name is
    // cleared to make it an ordinary one.
    named->name = "witness";
    Character* anybody = Make(pedType_, {0, 0, 0});
    anybody->name.clear();
    EXPECT_FALSE(w()->CountsAsCrime(named));
    EXPECT_TRUE(w()->CountsAsCrime(anybody));
    w()->SetAllActsAreCrimes(true);
    EXPECT_TRUE(w()->CountsAsCrime(named));
}

TEST_F(WantedLevel, DamagedOrMissingCrimeTables) {
    const struct {
        const char* name;
        const char* json;   // null: no file
        const char* log;
        size_t rows;
    } cases[] = {
        {"missing", nullptr, "Mayhem.gmap: missing", 0},
        {"empty rows", "[]", "", 0},
        {"a negative value count", "[[1, 2, 3, 4, 5, 6]]", "heat value count -7 is negative", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.json) {
            WriteCrimes(c.json);
        } else {
            ::unlink(CrimePath().c_str());
        }
        if (std::string(c.name) == "a negative value count") {
            // The row's value count replaced by -7.
            std::fstream f(CrimePath(), std::ios::in | std::ios::out | std::ios::binary);
            // Skips the four bytes of the row count and overwrites the next four, the value count
            // of the first row.
            f.seekp(4);
            const int32_t bad = -7;
            f.write(reinterpret_cast<const char*>(&bad), 4);
        }
        gametest::LogCapture log;
        // The log capture has to exist before this call, since the new manager reads the damaged
        // file here.
        Fresh();
        // The row with the negative count stays in the table but without values, so crime 0 finds
        // its row and still adds no heat.
        EXPECT_EQ(w()->crimeTable.size(), c.rows);
        EXPECT_TRUE(log.contains(c.log)) << log.text();
        w()->ReportCrime(0);
        EXPECT_EQ(w()->heat, 0);
    }

    // Counts beyond the bytes are cut to them, at every cut of the file.
    WriteCrimes(kCrimes);
    std::ifstream in(CrimePath(), std::ios::binary);
    const std::vector<char> whole((std::istreambuf_iterator<char>(in)), {});
    for (size_t size = 0; size < whole.size(); ++size) {
        std::ofstream(CrimePath(), std::ios::binary | std::ios::trunc).write(whole.data(), std::streamsize(size));
        gametest::LogCapture log;
        // Loads again into the same manager. Rows left over from the load before would break the
        // bound on the values below.
        w()->LoadCrimeTable();
        size_t values = 0;
        for (const auto& row : w()->crimeTable) values += row.size();
        EXPECT_LE(values * 4, size) << size;
        // With fewer than four bytes there is not even a whole row count, and no log line is asked
        // for.
        if (size >= 4) {
            EXPECT_TRUE(log.contains("Mayhem.gmap: ")) << size << ": " << log.text();
        }
        // Reports a crime on whatever the cut left, where the row may be absent or too short.
        w()->ReportCrime(kWitnessed);
    }
}

TEST_F(WantedLevel, MutatedCrimeTablesNeverReadPastTheData) {
    WriteCrimes(kCrimes);
    std::ifstream in(CrimePath(), std::ios::binary);
    const std::vector<char> original((std::istreambuf_iterator<char>(in)), {});
    // A fixed seed gives the same mutations in every run, so a failing round can be repeated.
    std::mt19937 rng(141);
    for (int round = 0; round < 100; ++round) {
        std::vector<char> bytes = original;
        // The loop bound is drawn anew at each pass, so between one and six bytes are written.
        // About a third become 0xff, which turns counts and values negative or very large.
        for (int k = 0; k < 1 + int(rng() % 6); ++k) bytes[rng() % bytes.size()] = char(rng() % 3 ? rng() : 0xff);
        // Cuts off 0 to 39 bytes. The 35 values of the table alone take 140, so the subtraction
        // cannot go below zero.
        bytes.resize(bytes.size() - rng() % 40);
        std::ofstream(CrimePath(), std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
        gametest::LogCapture quiet;
        Fresh();
        size_t values = 0;
        for (const auto& row : w()->crimeTable) values += row.size();
        EXPECT_LE((values + w()->crimeTable.size()) * 4, bytes.size() + 4);
        // Runs from one below the table to two past its six rows. The heat must stay within 0 to
        // 500 whatever numbers the mutated values hold.
        for (int32_t kind = -1; kind < 8; ++kind) w()->ReportCrime(kind);
        EXPECT_GE(w()->heat, 0);
        EXPECT_LE(w()->heat, 500);
    }
}

} // namespace
