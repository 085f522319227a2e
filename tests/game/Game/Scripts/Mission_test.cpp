// The mission object's table, its counts, the completed-mission bits, the conditions it holds
// and the counters the progress file keeps.
#include "Game/Scripts/Mission.h"

#include "Core/StandInCalls.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "../../DeviceApplication.h"
#include "MissionTableBytes.h"
#include "../../LogCapture.h"
#include "../Vehicles/VehicleKit.h"
#include "../World/LevelObjectKit.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using gametest::Bytes;

using gametest::MissionRow;
using gametest::MissionTableBytes;

// A condition that makes its own lifetime visible: each Update appends its id to the shared log
// and destruction appends the negated id, so condition 3 leaves 3 when updated and -3 when
// deleted. The log is held by reference and must outlive the condition.
class Counting : public MissionCondition {
public:
    Counting(int32_t result, std::vector<int>& log, int id) : result_(result), log_(log), id_(id) {}
    ~Counting() override { log_.push_back(-id_); }
    int32_t Update(int32_t) override {
        log_.push_back(id_);
        return result_;
    }

private:
    int32_t result_;
    std::vector<int>& log_;
    int id_;
};

class MissionTable : public ::testing::Test {
protected:
    // The story manager is a singleton, so its state would otherwise carry over from one test to
    // the next. The member objects are already built when this body runs, and still alive when the
    // destructor's body resets it again.
    MissionTable() { StoryManager::GetInstance()->Reset(); }
    ~MissionTable() override { StoryManager::GetInstance()->Reset(); }
    void Write(const Bytes& bytes) {
        // ASSERT_TRUE leaves only this function when it fails; the calling test records the
        // failure and carries on with its next line.
        ASSERT_TRUE(kztest::writeFile(app_.data() + "/Missions.gmap", std::string(bytes.begin(), bytes.end())));
    }
    static Mission* m() { return StoryManager::GetInstance()->GetMission(); }
    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
};

TEST_F(MissionTable, RecordsLoadInFileOrderAndAreCountedByType) {
    Write(MissionTableBytes({{kMissionMain, 1, 1, 1, "Ünïcode giver"},
                 {kMissionSecondary, 1, 2, 1},
                 {kMissionRace, 2, 1, 1},
                 {kMissionTutorial, 9, 1, 1},
                 {kMissionReplayable, 2, 1, 1},
                 {kMissionMain, 3, 1, 1}}));
    ASSERT_TRUE(m()->LoadRecords("./Missions.gmap"));
    ASSERT_EQ(m()->GetRecordCount(), 6);
    const MissionRecord* r = m()->GetRecord(0);
    EXPECT_EQ(r->cashReward, 100);
    EXPECT_EQ(r->endText, 5000);
    EXPECT_EQ(r->giver, "Ünïcode giver");
    EXPECT_EQ(r->characterText, 6000);
    EXPECT_EQ(r->locationText, 7000);
    EXPECT_EQ(r->respectReward, 10);
    EXPECT_EQ(r->titleText, 8000);
    EXPECT_EQ(r->trackingId, 900);
    EXPECT_EQ(r->typeText, 9000);
    // Strings have varying lengths inside a record, so a wrong length for record 0's giver, whose
    // characters are not all one byte in UTF-8, would shift the later records and spoil this
    // title.
    EXPECT_EQ(m()->GetRecord(4)->title, "Replay");
    EXPECT_EQ(m()->GetRecord(-1), nullptr);
    EXPECT_EQ(m()->GetRecord(6), nullptr);
    // The argument is a record index, not a chapter: index 2 is the race, listed with chapter 2.
    // An index past the end gives -1, where GetRecord gives null.
    EXPECT_EQ(m()->GetChapter(2), 2);
    EXPECT_EQ(m()->GetChapter(6), -1);
    EXPECT_EQ(m()->GetMainMissionCount(), 2);
    EXPECT_EQ(m()->GetSideMissionCount(), 1);
    // Loading the table also fills in the race total, which is kept in the story manager's race
    // object and not in the mission.
    EXPECT_EQ(StoryManager::GetInstance()->GetRace().racesTotal, 1);
    // The tutorial's chapter 9 counts nowhere.
    EXPECT_EQ(m()->GetChapterCount(), 3);
}

// The chapters are counted one at each record above the count so far, not taken from the
// records: the table lists them in ascending order without gaps.
TEST_F(MissionTable, ChaptersCountOneAtEachRise) {
    // The cases tell this count apart from a maximum or a count of distinct chapters. {1, 3} gives
    // 2, not 3. {2, 2} gives 2, because the first 2 lifts the count to 1 and the second is still
    // above 1. In {3, 1, 2} the 3 makes it 1, the 1 is not above that, and the 2 makes it 2.
    const struct {
        std::vector<int32_t> chapters;
        int32_t count;
    } cases[] = {{{1, 1, 2, 3}, 3}, {{1, 3}, 2}, {{}, 0}, {{2, 2}, 2}, {{3, 1, 2}, 2}};
    for (const auto& c : cases) {
        std::vector<MissionRow> rows;
        for (int32_t chapter : c.chapters) rows.push_back({kMissionMain, chapter, 1, 1});
        Write(MissionTableBytes(rows));
        // There is no reset between cases, so each load has to replace the previous records and
        // chapter count; the empty table expects 0 straight after a count of 2.
        ASSERT_TRUE(m()->LoadRecords("./Missions.gmap"));
        EXPECT_EQ(m()->GetChapterCount(), c.count) << ::testing::PrintToString(c.chapters);
    }
}

// A damaged table still loads and returns true, with the record count lowered to what the bytes
// can hold; only the missing file at the end returns false.
TEST_F(MissionTable, DamagedTablesKeepWhatTheBytesHold) {
    const Bytes two = MissionTableBytes({{kMissionMain, 1, 1, 1}, {kMissionMain, 2, 1, 1}});
    const struct {
        const char* name;
        Bytes bytes;
        int32_t records;
        const char* log;
    } cases[] = {
        {"negative count", MissionTableBytes({{kMissionMain, 1, 1, 1}}, -4), 0, "mission count -4 is negative"},
        {"huge count", MissionTableBytes({{kMissionMain, 1, 1, 1}}, 0x7fffffff), 1, "mission count 2147483647 cut to 1"},
        {"count past the end", Bytes(two.begin(), two.end() - 70), 1, "mission count 2 cut to 1"},
        {"no count", Bytes{1, 0}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.bytes);
        // The capture lives for one pass of the loop, so a message logged by an earlier case
        // cannot satisfy this one.
        gametest::LogCapture log;
        EXPECT_TRUE(m()->LoadRecords("./Missions.gmap"));
        EXPECT_EQ(m()->GetRecordCount(), c.records);
        EXPECT_TRUE(log.contains(c.log)) << log.text();
    }
    // A cut string leaves the rest of the record zero.
    Bytes cut = MissionTableBytes({{kMissionMain, 4, 1, 1, "LongGiverName"}});
    // 4 + 12 + 4 + 5 = 25 bytes are kept, which ends the data five characters into the
    // 13-character name.
    cut.resize(4 + 3 * 4 + 4 + 5);
    // Zero padding brings the table back to the count plus 60 bytes, enough for one record to be
    // accepted. Everything after the cut is zero, so the chapter 4 read below must come from
    // before it.
    cut.resize(4 + 60, 0);
    Write(cut);
    ASSERT_TRUE(m()->LoadRecords("./Missions.gmap"));
    ASSERT_EQ(m()->GetRecordCount(), 1);
    EXPECT_EQ(m()->GetChapter(0), 4);

    // A missing file: no missions, the game goes on.
    ASSERT_EQ(::unlink((app_.data() + "/Missions.gmap").c_str()), 0);
    // The load before this one left one record, so the zero counts below also show that a failed
    // load drops the old table.
    EXPECT_FALSE(m()->LoadRecords("./Missions.gmap"));
    EXPECT_EQ(m()->GetRecordCount(), 0);
    EXPECT_EQ(m()->GetChapterCount(), 0);
}

TEST_F(MissionTable, MutatedTablesNeverReadPastTheData) {
    std::vector<MissionRow> rows;
    for (int i = 0; i < 12; ++i) rows.push_back({i % 5, 1 + i / 3, 1 + i % 3, 1});
    const Bytes original = MissionTableBytes(rows);
    // The fixed seed gives the same mutations on each run, so a failing round can be repeated.
    std::mt19937 rng(151);
    for (int round = 0; round < 80; ++round) {
        Bytes bytes = original;
        // The loop limit is drawn again before each pass, so between one and six bytes are
        // overwritten, with small numbers likelier. About a third of the writes use 0xff, which
        // readily turns counts and lengths negative or huge.
        for (int k = 0; k < 1 + int(rng() % 6); ++k) bytes[rng() % bytes.size()] = uint8_t(rng() % 3 ? rng() : 0xff);
        bytes.resize(bytes.size() - rng() % 64);
        Write(bytes);
        gametest::LogCapture quiet;
        m()->LoadRecords("./Missions.gmap");
        // The load's result is left open, since a mutated table may be accepted or not. The count
        // is bounded by 60 bytes a record: a table of 700 bytes may give at most 11.
        EXPECT_LE(m()->GetRecordCount(), int32_t(bytes.size() / 60));
    }
}

// The word is the chapter less one and the bit is 5 x group + number - 6. Chapter 2, group 2,
// number 5 gives word 1, bit 9. Chapters outside 1 to 8 and bits outside 0 to 31 have no place:
// marking such a record changes nothing, and it never reads as completed.
TEST_F(MissionTable, CompletedBitsByChapterGroupAndNumber) {
    const struct {
        int32_t chapter, group, number;
        int32_t word, bit;   // -1: no bit
    } cases[] = {
        {2, 1, 3, 1, 2}, {2, 2, 5, 1, 9}, {1, 1, 1, 0, 0}, {8, 7, 2, 7, 31}, {8, 7, 3, -1, -1},
        {1, 7, 4, -1, -1},     // 5 x 7 + 4 - 6 = 33
        {1, 0, 1, -1, -1},     // below 0
        {0, 1, 1, -1, -1}, {9, 1, 1, -1, -1}, {-1, 1, 1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.chapter << " " << c.group << " " << c.number);
        // Cleared for each case because the whole array is compared below, so a bit left from an
        // earlier case, or set in the wrong word, fails the test.
        m()->completedBits = {};
        MissionRecord r;
        r.chapter = c.chapter;
        r.group = c.group;
        r.number = c.number;
        m()->SetCompleted(r);
        std::array<uint32_t, 8> expected{};
        if (c.word >= 0) expected[size_t(c.word)] = 1u << c.bit;
        EXPECT_EQ(m()->GetCompletedBits(), expected);
        EXPECT_EQ(m()->IsCompleted(r), c.word >= 0);
    }
}

TEST_F(MissionTable, ConditionsAreOwnedAndHeldUpToEight) {
    std::vector<int> log;
    std::vector<MissionCondition*> held;
    for (int i = 1; i <= 9; ++i) {
        auto c = std::make_unique<Counting>(1, log, i);
        // The raw pointer is taken before ownership moves into the mission. It serves only to
        // identify the condition later and dangles once the mission deletes it; the ninth dangles
        // as soon as AddCondition returns.
        held.push_back(c.get());
        EXPECT_EQ(m()->AddCondition(std::move(c)), i <= 8) << "the caller learns whether it was taken";
    }
    EXPECT_EQ(m()->GetConditionCount(), 8);
    EXPECT_EQ(log, std::vector<int>{-9}) << "the ninth is not taken, and goes";
    log.clear();
    m()->RemoveCondition(held[2]);
    EXPECT_EQ(log, std::vector<int>{-3});
    EXPECT_EQ(m()->GetCondition(2), held[3]) << "the later ones move up";
    // This one lives on the stack and was never added, so RemoveCondition has to leave it alone:
    // neither deleted nor counted. It is still alive at the last check, so the seven log entries
    // there come from the held conditions alone.
    Counting stranger(1, log, 99);
    log.clear();
    m()->RemoveCondition(&stranger);
    EXPECT_EQ(m()->GetConditionCount(), 7);
    m()->ClearConditions();
    EXPECT_EQ(m()->GetConditionCount(), 0);
    EXPECT_EQ(log.size(), 7u);
}

TEST_F(MissionTable, TaskTextObjectiveAndTheIdleIndex) {
    // Drops the calls recorded so far, so that the list compared below starts with the first
    // ShowTaskText.
    TakeStandInCalls();
    m()->ShowTaskText(12328);
    m()->ShowTaskText(12328);
    m()->ShowTaskText(-1);
    EXPECT_EQ(TakeStandInCalls(),
              (std::vector<std::string>{"SoundManager::playEx mission_task_appear 1.000000 1.000000 0 0",
                                        "CHudManager::ShowTaskText 12328 4000", "CHudManager::ShowTaskText 12328 4000",
                                        "CHudManager::ShowTaskText -1 0"}))
        << "the sound only for a text not on screen yet";
    EXPECT_EQ(m()->shownTaskText, -1);

    // The objective is stored even though its text stays hidden, and GetObjectiveText gives it out
    // only while a mission runs: -1 now, 77 once the state changes.
    EXPECT_EQ(m()->SetObjective(77, true), 1);
    EXPECT_EQ(m()->shownTaskText, -1) << "kept hidden";
    EXPECT_EQ(m()->GetObjectiveText(), -1) << "no mission runs";
    m()->SetState(kMissionRunning);
    EXPECT_EQ(m()->GetObjectiveText(), 77);
    // Ignored while a mission runs, so the index stays at -1; the same call takes effect once the
    // state is back to none.
    m()->SetIndexIfIdle(3);
    EXPECT_EQ(m()->GetCurrentIndex(), -1);
    m()->SetState(kMissionNone);
    m()->SetIndexIfIdle(3);
    EXPECT_EQ(m()->GetCurrentIndex(), 3);

    // 80 + 30 would be 110, but the total stops at 99.
    m()->skipsLeft = 80;
    m()->AddSavedSkips(30);
    EXPECT_EQ(m()->skipsLeft, 99);
}

} // namespace

namespace {

// The sneak watcher over an actor standing at the origin, facing -Y, with a close radius of
// 100, a vision distance of 1000 and a cone of 30 degrees each side.
class SneakWatch : public leveltest::LevelObjects {
protected:
    SneakWatch() {
        manager->markerSlots = {0, 0, 0};
        manager->markerIcons = {4, 5, 6};
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        for (Character* c : {&actor, &player}) {
            // Bare scene nodes give both characters a position without loading a model.
            c->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
            c->flags |= LevelObject::kFlagActive;
        }
        actor.name = "guard";
        actor.m_guardProximityRadius = 100;
        actor.m_guardDetectionRadius = 1000.0f;
        actor.m_guardDetectionAngle = 30.0f;
        SetPlayerObject(&player);
    }
    ~SneakWatch() override {
        // The player is a member of this fixture, so the global pointer to it must be cleared
        // before it is destroyed. The car is declared last and destroyed first, hence the vehicle
        // pointer is cleared too.
        SetPlayerObject(nullptr);
        player.m_currentVehicle = nullptr;
        manager->markerSlots.clear();
        manager->markerIcons.clear();
        NativeMenuMgr::GetInstance()->mapPoints.clear();
    }
    void PlacePlayer(float x, float y) {
        player.sceneNode->setPosition(quarra::vector3d(x, y, 0.0f));
        // Setting the position does not by itself refresh the node's absolute transformation, and
        // no scene is drawn here that would do it.
        player.sceneNode->updateAbsoluteTransformation(0);
    }
    size_t MapPoints() const {
        const auto& points = NativeMenuMgr::GetInstance()->mapPoints;
        return size_t(std::count_if(points.begin(), points.end(), [&](const MenuMapPoint& p) { return p.object == &actor; }));
    }
    Character actor{false};
    Character player{false};
    TestVehicle car{false};
};

} // namespace

// Each frame lasts 1000 ms, so a sighting in the first gives 1, 1, 0. The point (100, -300) is
// about 316 away and 18 degrees off the facing direction, inside the cone; (300, 0) is 90 degrees
// off and counts only when the actor is alerted. At a distance of 1200 even an alerted actor sees
// nothing.
TEST_F(SneakWatch, TheMissionFailsTwoSecondsAfterThePlayerIsSpotted) {
    enum Target { kNone, kPlayer, kPlayersCar, kSomeoneElse };
    const struct {
        const char* what;
        Target target;
        bool bySight;
        float x, y;
        bool alerted;
        std::vector<int32_t> results;
    } cases[] = {
        {"the actor targets the player", kPlayer, false, 0, -5000, false, {1, 1, 0, 0}},
        {"the actor targets the player's vehicle", kPlayersCar, false, 0, -5000, false, {1, 1, 0}},
        {"another target is no sighting", kSomeoneElse, false, 0, -300, false, {1, 1, 1, 1}},
        {"without sight detection nothing is seen", kNone, false, 0, -300, false, {1, 1, 1, 1}},
        {"in the cone", kNone, true, 100, -300, false, {1, 1, 0}},
        {"beside it, outside the cone", kNone, true, 300, 0, false, {1, 1, 1}},
        {"beside it, alerted", kNone, true, 300, 0, true, {1, 1, 0}},
        {"behind it, within the close radius", kNone, true, 0, 90, false, {1, 1, 0}},
        {"in the cone, beyond the vision distance", kNone, true, 0, -1200, true, {1, 1, 1}},
    };
    LevelObject someone(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlacePlayer(c.x, c.y);
        actor.m_isAlerted = c.alerted;
        player.m_currentVehicle = c.target == kPlayersCar ? &car : nullptr;
        actor.m_target = c.target == kPlayer ? static_cast<LevelObject*>(&player)
                         : c.target == kPlayersCar ? static_cast<LevelObject*>(&car)
                         : c.target == kSomeoneElse ? &someone
                                                    : nullptr;
        // A new watcher for each case starts with no sighting and no countdown under way.
        SneakWatcher watcher(&actor, true, c.bySight);
        std::vector<int32_t> results;
        for (size_t frame = 0; frame < c.results.size(); ++frame) results.push_back(watcher.Update(1000));
        // The frame that spots subtracts nothing: 2000 ms later the watcher fails.
        EXPECT_EQ(results, c.results);
    }
    // The actor belongs to the fixture and outlives the local target object, so no pointer to it
    // may stay behind.
    actor.m_target = nullptr;
    player.m_currentVehicle = nullptr;

    // A dead actor fails the mission at once, a missing one too.
    actor.m_stateFlags |= Character::kStateDead;
    // Zero elapsed time shows that these failures skip the two-second countdown.
    EXPECT_EQ(SneakWatcher(&actor, true, true).Update(0), 0);
    EXPECT_EQ(SneakWatcher(nullptr, true, true).Update(0), 0);
    EXPECT_EQ(SneakWatcher(nullptr, true, true).GetFailText(), 12511);
}

TEST_F(SneakWatch, TheActorIsMarkedWhileWatched) {
    for (bool showMarker : {true, false}) {
        SCOPED_TRACE(showMarker);
        TakeStandInCalls();
        {
            // The inner block ends the watcher's life before the checks below, which test what its
            // destructor undoes: the marker, the pause-map point and the minimap entry.
            SneakWatcher watcher(&actor, showMarker, false);
            EXPECT_EQ(actor.markerVariant, showMarker ? 2 : -1);
            EXPECT_EQ(MapPoints(), 1u) << "on the pause map either way";
            EXPECT_EQ(Calls("CHudManager::SetObjectOnMiniMap"), std::vector<std::string>{"CHudManager::SetObjectOnMiniMap guard 1 1"});
        }
        EXPECT_EQ(actor.markerVariant, -1);
        EXPECT_EQ(MapPoints(), 0u);
        EXPECT_EQ(Calls("CHudManager::SetObjectOnMiniMap"), std::vector<std::string>{"CHudManager::SetObjectOnMiniMap guard 0 1"});
    }
}

TEST_F(SneakWatch, AnActorLeavingTheWorldIsLetGoOf) {
    SneakWatcher watcher(&actor, true, false);
    ASSERT_EQ(MapPoints(), 1u);
    // Despawning happens while the watcher still exists, so the watcher must drop its pointer here
    // and later be destroyed without an actor.
    actor.OnDespawn();
    EXPECT_EQ(watcher.actor, nullptr);
    EXPECT_EQ(MapPoints(), 0u) << "its pause-map entry goes with it";
    EXPECT_EQ(watcher.Update(16), 0) << "a gone actor fails the watch at once";
}
