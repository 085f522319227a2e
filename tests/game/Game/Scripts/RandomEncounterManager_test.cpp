// Random encounters: the table read from its file (the count checked against the table and the
// bytes), the level's markers and spots gathered in list 3, the ring a marker must lie in, the
// 20-second cycle with its wait for room and its running script, disabling and enabling, the
// debug page's buttons, and a bounded fuzz of the reader.
#include "ScriptKit.h"
#include "../World/PresentationKit.h"

#include "Game/Varkon/SpawnPoint.h"
#include "Game/Scripts/RandomEncounterManager.h"
#include "Game/Varkon/ParentMarker.h"
#include "Game/Story/SideMissions.h"
#include "Game/Varkon/Player.h"
#include "Game/World/Transformation.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <cmath>
#include <functional>
#include <random>

using quarra::vector3d;
using scripttest::AddHeldScript;
using gametest::LogCapture;
using scripttest::HeldBy;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends v as four bytes, lowest first: 3 becomes 03 00 00 00 and -1 becomes FF FF FF FF. Going
// through uint32_t keeps the shift well defined for negative values.
void Put(Bytes& b, int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// A file of count N and the records as given (six values each).
Bytes EncounterFile(int32_t count, const std::vector<EncounterRecord>& records) {
    // The count is written as given and is not compared with the number of records, so a case can
    // write a file whose count lies. The length is 4 + 24 bytes per record: three records make 76
    // bytes.
    Bytes b;
    Put(b, count);
    // The order of the six values is the file's layout, and the loader reads them back in it.
    // Parked comes before vehicles.
    for (const EncounterRecord& r : records)
        for (int32_t v : {r.civilians, r.parked, r.vehicles, r.spotType, r.markerType, r.scriptIndex}) Put(b, v);
    return b;
}

// Reserves 4 civilians, 1 parked and 2 vehicles. The default types match the fixture's metatypes,
// 1 for the spot and 2 for the first marker type. A script of -1 makes the record that the loader
// drops.
EncounterRecord Rec(int32_t script, int32_t marker = 2, int32_t spot = 1) {
    return EncounterRecord{4, 1, 2, spot, marker, script};
}

// Fixture over the process-wide managers: it puts them in a known state, makes markers, spots,
// scripts and a player, and writes the table. A case normally calls Level, which ends in Load, and
// then drives the manager by Update steps or by the debug page's buttons. The end of an encounter
// takes its spot out of the world only at manager->PurgeDeleted(), so cases purge before they
// check the spot's flags or expect it to be chosen again.
class RandomEncounters : public presenttest::Presentation {
protected:
    RandomEncounters() {
        ResetAll();
        // Metatype 0 is filler, 1 the spot, 2 and 3 marker types.
        AddMetaType("filler");
        spotType = AddMetaType("camp", RandomEncounterManager::kSpotKind);
        markerType = AddMetaType("corner", RandomEncounterManager::kMarkerKind);
        otherMarkerType = AddMetaType("alley", RandomEncounterManager::kMarkerKind);
        // With both centres at the origin, a marker's distance from the origin alone decides
        // whether it lies in the ring, so the 4000 used by Level is a candidate.
        SetCentres({0, 0, 0}, {0, 0, 0});
    }
    ~RandomEncounters() override {
        ResetAll();
        Clean();
    }
    // The managers are singletons that outlive a test, so this runs both before and after each
    // one. The script manager is emptied as well, which makes the first script a test adds index 0
    // again.
    void ResetAll() {
        players_.clear();
        RandomEncounterManager::GetInstance()->Reset();
        ResetPopulation();
        ScriptManager::GetInstance()->Clear();
        Player::GetInstance()->Reset();
        SpawnMgr::GetInstance()->Reset();
        TakeStandInCalls();
    }
    static RandomEncounterManager* m() { return RandomEncounterManager::GetInstance(); }
    static SpawnMgr* population() { return SpawnMgr::GetInstance(); }
    // No reservation, and no room reported yet (the population's update reports it).
    static void ResetPopulation() {
        SpawnMgr* s = SpawnMgr::GetInstance();
        s->reservedCivilians = s->reservedVehicles = s->reservedParked = 0;
        s->populating = false;
    }

    // The near limit of the ring is measured from the inner point and the far limit from the outer
    // one, so a case can move them apart to test one limit by itself.
    static void SetCentres(const vector3d& inner, const vector3d& outer) {
        SpawnCenter* c = SpawnMgr::GetCenterForKind(kSpawnVehicle);
        c->innerPoint = inner;
        c->outerPoint = outer;
    }
    // The default list 3 is where the choice looks for markers. Cases pass another list when Load
    // is to do the gathering. What makes the object count as a marker of a given type is the
    // metatype set here.
    RandomEncounterMarker* Marker(const std::string& name, const vector3d& at, int32_t type, int list = 3) {
        auto* o = new RandomEncounterMarker(true);
        o->name = name;
        o->position = at;
        o->SetMetaType(type);
        manager->AddToList(o, list);
        return o;
    }
    Transformation* Object(const std::string& name, const vector3d& at, int list = 1) {
        auto* o = new Transformation(true);
        o->name = name;
        o->position = at;
        manager->AddToList(o, list);
        return o;
    }
    // A spot of metatype "camp" with its children, in the list.
    ParentMarker* Spot(const std::string& name, const std::vector<std::string>& children, int list = 2) {
        // The spot goes through the manager's own object reader instead of being built by hand, so
        // its children arrive as names, just as from a level file. Load later has to turn them
        // into the child table.
        ParentMarkerData r;
        static_cast<LevelObjectData&>(r) = leveltest::Common(name, ParentMarker::kTypeId);
        r.childNames = children;
        const Bytes bytes = leveltest::BytesOf(r);
        // BufferStream takes a non-const pointer, hence the cast. The local bytes must stay alive
        // until LoadGameObject has returned.
        BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        DataStream stream(&buffer, 0);
        auto* spot = static_cast<ParentMarker*>(manager->LoadGameObject(stream));
        spot->SetMetaType(spotType);
        manager->AddToList(spot, list);
        return spot;
    }
    void WriteTable(const Bytes& bytes) {
        // A failed ASSERT returns from this helper only; the calling test records the failure and
        // carries on.
        ASSERT_TRUE(kztest::writeFile(app_.data() + "/RandomEncounters.gmap", std::string(bytes.begin(), bytes.end())));
    }
    Player* MakePlayer() {
        // players_ owns the player, so the returned pointer is valid until ResetAll clears the
        // vector.
        players_.push_back(std::make_unique<Player>(false));
        Player* p = players_.back().get();
        p->name = "hero";
        p->sceneNode = new quarra::CEmptySceneNode(-1);
        p->flags |= LevelObject::kFlagActive;
        return p;
    }
    // A level with one spot ("camp" with a crate) and one marker 4000 units out, scripts "EncA"
    // and "EncB" (held until released) and a table of the records given.
    void Level(const std::vector<EncounterRecord>& records) {
        // The order matters: records name scripts by index, so EncA has to be 0 and EncB 1.
        a = AddHeldScript("EncA");
        b = AddHeldScript("EncB");
        Object("crate", {10, 0, 0});
        spot = Spot("camp_1", {"crate"});
        // Placed in list 1, not 3, so a case built on Level finds this marker only if Load has
        // gathered it.
        corner = Marker("corner_1", {4000, 0, 0}, markerType, 1);
        std::vector<EncounterRecord> withEnd = records;
        // The count in the file includes the -1 record. One record given here makes a count of 2
        // and a kept table of 1. Without the extra record the loader would drop the last real one
        // and log it.
        withEnd.push_back(Rec(-1));
        WriteTable(EncounterFile(int32_t(withEnd.size()), withEnd));
        // Load comes last because it reads the file just written and gathers the objects already
        // in the lists.
        m()->Load();
    }

public:
    // The cases' set-ups reach these.
    int32_t spotType = -1, markerType = -1, otherMarkerType = -1;
    // Script index 0. These four pointers are set by Level and stay null in cases that set up
    // their own scene.
    Script* a = nullptr;
    Script* b = nullptr;
    ParentMarker* spot = nullptr;
    RandomEncounterMarker* corner = nullptr;
    std::vector<std::unique_ptr<Player>> players_;
    DataFileSystem fileSystem_;
};

// --- the table ---------------------------------------------------------------------------------

TEST_F(RandomEncounters, TableKeepsEveryRecordWithinItsCountAndTheBytes) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<int32_t> scripts; // the kept records' scripts, in order
        bool logged;
    };
    // The loader keeps at most N - 1 records, reads whole 24-byte records only and drops a -1
    // record wherever it stands. It logs when N records do not fit in the bytes or when no -1
    // record turns up. For N = 0x7fffffff with two records, 52 bytes are present: both are read,
    // the -1 is dropped and {4} is kept, with a message. The two bytes {1, 0} are too short even
    // for the count.
    const Case cases[] = {
        {"one -1 record among three", EncounterFile(3, {Rec(5), Rec(-1), Rec(7)}), {5, 7}, false},
        {"the -1 record last", EncounterFile(3, {Rec(5), Rec(7), Rec(-1)}), {5, 7}, false},
        {"no -1 record: N - 1 kept", EncounterFile(3, {Rec(5), Rec(6), Rec(7)}), {5, 6}, true},
        {"two -1 records", EncounterFile(3, {Rec(-1), Rec(6), Rec(-1)}), {6}, false},
        {"N = 1, only the -1 record", EncounterFile(1, {Rec(-1)}), {}, false},
        {"N = 1 without the -1 record", EncounterFile(1, {Rec(4)}), {}, true},
        {"N = 0", EncounterFile(0, {Rec(4)}), {}, false},
        {"N negative", EncounterFile(-3, {Rec(4), Rec(5)}), {}, false},
        {"N far beyond the bytes", EncounterFile(0x7fffffff, {Rec(4), Rec(-1)}), {4}, true},
        {"N one beyond the bytes", EncounterFile(4, {Rec(4), Rec(5), Rec(-1)}), {4, 5}, true},
        {"a cut record is not read", [] {
             Bytes b = EncounterFile(3, {Rec(4), Rec(-1), Rec(9)});
             // One byte off 76 leaves 75, and (75 - 4) / 24 gives two whole records. Of these the
             // -1 is dropped, so only script 4 remains.
             b.resize(b.size() - 1);
             return b;
         }(), {4}, true},
        {"no count at all", Bytes{1, 0}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, so that a message from an earlier case cannot satisfy
        // this one.
        LogCapture log;
        // The same manager loads every case without a reset between them, so each call has to
        // replace the previous table and not add to it.
        m()->LoadTable(c.bytes.data(), c.bytes.size(), "./RandomEncounters.gmap");
        std::vector<int32_t> scripts;
        for (const EncounterRecord& r : m()->records) scripts.push_back(r.scriptIndex);
        EXPECT_EQ(scripts, c.scripts);
        EXPECT_EQ(m()->recordCount, int32_t(c.scripts.size()));
        EXPECT_EQ(log.text().find("RandomEncounters.gmap") != std::string::npos, c.logged) << log.text();
    }
    // The fields land in their places.
    const Bytes one = EncounterFile(2, {EncounterRecord{11, 12, 13, 14, 15, 16}, Rec(-1)});
    // Six different values, so two fields swapped by the reader would show.
    m()->LoadTable(one.data(), one.size(), "x");
    ASSERT_EQ(m()->records.size(), 1u);
    const EncounterRecord& r = m()->records[0];
    EXPECT_EQ(std::vector<int32_t>({r.civilians, r.parked, r.vehicles, r.spotType, r.markerType, r.scriptIndex}),
              std::vector<int32_t>({11, 12, 13, 14, 15, 16}));
}

TEST_F(RandomEncounters, LoaderFuzzStaysWithinTheTable) {
    LogCapture quiet;
    // The fixed seed makes each run repeat the same 3000 inputs, so a failing round number can be
    // reproduced.
    std::mt19937 rng(165);
    const Bytes base = EncounterFile(4, {Rec(1), Rec(-1), Rec(2), Rec(3)});
    for (int round = 0; round < 3000; ++round) {
        Bytes b = base;
        switch (rng() % 3) {
        case 0: // a random count
            for (int i = 0; i < 4; ++i) b[size_t(i)] = uint8_t(rng());
            break;
        case 1: // flipped bytes anywhere
            // The index covers the whole file, so these bytes may also land in the count.
            for (int k = 0; k < 6; ++k) b[rng() % b.size()] = uint8_t(rng());
            break;
        default: // cut
            // The new size runs from 0 to the full size. At 0 the loader is given an empty
            // vector's data(), which may be null.
            b.resize(rng() % (b.size() + 1));
            break;
        }
        m()->LoadTable(b.data(), b.size(), "fuzz");
        // Decoded here independently of the loader, and unsigned, so a high top byte does not
        // overflow a signed shift. Fewer than four bytes count as 0 records.
        const int32_t n = b.size() >= 4 ? int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                                  uint32_t(b[3]) << 24)
                                        : 0;
        // The number of whole records behind the count: the base file of 100 bytes holds 4, and 99
        // bytes hold 3.
        const size_t whole = b.size() >= 4 ? (b.size() - 4) / 24 : 0;
        // Both bounds must hold at once: one less than the stated count, and no more than the
        // bytes can carry. A zero or negative count allows no record.
        ASSERT_LE(m()->records.size(), n > 0 ? size_t(n - 1) : 0u) << round;
        ASSERT_LE(m()->records.size(), whole) << round;
        ASSERT_EQ(m()->recordCount, int32_t(m()->records.size()));
        for (const EncounterRecord& r : m()->records) ASSERT_NE(r.scriptIndex, -1);
    }
}

TEST_F(RandomEncounters, LoadGathersMarkersAndSpotsInListThreeAndBuildsThePage) {
    a = AddHeldScript("EncA");
    b = AddHeldScript("EncB");
    Object("crate", {10, 0, 0});
    Object("flag", {0, 20, 0});
    ParentMarker* camp = Spot("camp_1", {"crate", "flag"}, 2);
    RandomEncounterMarker* markers[4];
    // Every list but 3, so each marker has to be moved by Load.
    const int lists[4] = {0, 1, 2, 4};
    for (int i = 0; i < 4; ++i) markers[i] = Marker("m" + std::to_string(i), {}, markerType, lists[i]);
    // An ordinary object in the same list as the spot. It must stay there, which shows that Load
    // picks by kind and does not move whole lists.
    LevelObject* plain = Object("lamp", {}, 2);
    // The -1 record stands in the middle, so the page's entries must be numbered by kept records
    // and not by file position: entry 0 is script 1 (EncB) and entry 1 is script 0 (EncA).
    WriteTable(EncounterFile(3, {Rec(1, markerType, spotType), Rec(-1), Rec(0, otherMarkerType, spotType)}));
    m()->Load();

    EXPECT_EQ(m()->recordCount, 2);
    ObjectList* three = manager->GetList(3);
    for (RandomEncounterMarker* o : markers) EXPECT_EQ(o->list, three) << o->name;
    EXPECT_EQ(camp->list, three);
    EXPECT_EQ(plain->list, manager->GetList(2));
    // Load has resolved the children's names to objects, and the children follow their spot into
    // list 3.
    ASSERT_TRUE(camp->HasChildTable());
    ASSERT_EQ(camp->children.size(), 2u);
    for (const ParentMarker::Child& c : camp->children) EXPECT_EQ(c.object->list, three) << c.object->name;

    RandomEncounterDebugPage* page = m()->GetDebugPage();
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->getName().c_str(), "Random encounter");
    EXPECT_STREQ(page->getRange("Encounters"), "0=EncB;1=EncA;");
    for (const char* button : {"Run encouter", "Rewind encouter", "Print encouter", "Print active encouter",
                               "Teleport to encouter", "Rewind active encouter", "Teleport to active encouter"})
        EXPECT_TRUE(page->isButton(button)) << button;
    for (const char* name : {"Debug random encounter", "Debug marker", "Debug spot", "Debug script",
                             "Teleport player to parent marker"})
        EXPECT_EQ(page->getKind(name), quarra::Tweakable::EK_BOOL) << name;

    // A missing file: no encounters, the markers gathered all the same.
    ASSERT_EQ(std::remove((app_.data() + "/RandomEncounters.gmap").c_str()), 0);
    // Added after the first Load, so only the second one can move it. That Load must also empty
    // the old table: recordCount goes from 2 to 0.
    Marker("late", {}, markerType, 0);
    LogCapture log;
    m()->Load();
    EXPECT_EQ(m()->recordCount, 0);
    EXPECT_NE(log.text().find("RandomEncounters.gmap"), std::string::npos);
    EXPECT_EQ(manager->FindObject("late", false)->list, three);
}

// A level written by the level writer: markers in lists 0, 1, 2 and 4 and a spot whose child
// waits out of the world; after loading all of them are in list 3 and "Run encouter" with the
// teleport switch stages the encounter on a marker, takes the player there and takes the spot out
// again.
TEST_F(RandomEncounters, WriterMadeLevelLoadsAndRunsFromTheDebugPage) {
    auto write = [this](const std::string& command, const std::string& file, const std::string& json) {
        std::string out;
        ASSERT_TRUE(gametest::RunTool("level_data.py",
                                      command + " " + kztest::shellQuote(app_.data() + "/" + file) + " -", json, &out))
            << out;
    };
    // The order of the templates sets the metatype numbers that the record Rec(0, 2, 1) below
    // relies on: Camp is 1 and Corner is 2.
    write("metatypes", "metatypes.gmap",
          R"({"templates": [{"type": "transformation", "name": "filler"}, {"type": "parent", "name": "Camp"},
                            {"type": "marker", "name": "Corner"}]})");
    // All four corners are 4000 from the origin and so inside the ring. Some are active and some
    // are not, and their lists differ, so the gathering must depend on neither.
    write("objects", "level.bin",
          R"({"records": [
              {"type": "marker", "name": "Corner_0", "flags": 1, "listIndex": 0, "position": [4000, 0, 0]},
              {"type": "marker", "name": "Corner_1", "flags": 1, "listIndex": 1, "position": [0, 4000, 0]},
              {"type": "marker", "name": "Corner_2", "flags": 0, "position": [-4000, 0, 0]},
              {"type": "marker", "name": "Corner_3", "flags": 1, "listIndex": 4, "position": [0, -4000, 0]},
              {"type": "transformation", "name": "Flag_a", "flags": 0, "position": [10, 0, 0]},
              {"type": "parent", "name": "Camp_1", "flags": 0, "children": ["Flag_a"]}]})");
    manager->LoadMetaTypes("./metatypes.gmap");
    manager->LoadLevelObjects("level.bin");
    std::vector<std::string> lists[5];
    for (const char* name : {"Corner_0", "Corner_1", "Corner_2", "Corner_3", "Camp_1"}) {
        LevelObject* o = manager->FindObject(name, false);
        ASSERT_NE(o, nullptr) << name;
        for (int32_t k = 0; k < 5; ++k)
            if (o->list == manager->GetList(k)) lists[k].push_back(name);
    }
    // Checked before Load, to prove that the objects really start outside list 3; otherwise the
    // check after Load would show nothing.
    ASSERT_EQ(lists[0], std::vector<std::string>({"Corner_0"}));
    ASSERT_EQ(lists[4], std::vector<std::string>({"Corner_3"}));

    a = AddHeldScript("EncA");
    WriteTable(EncounterFile(2, {Rec(0, 2, 1), Rec(-1)}));
    m()->Load();
    auto* camp = static_cast<ParentMarker*>(manager->FindObject("Camp_1", false));
    LevelObject* flag = manager->FindObject("Flag_a", false);
    for (const char* name : {"Corner_0", "Corner_1", "Corner_2", "Corner_3", "Camp_1", "Flag_a"})
        EXPECT_EQ(manager->FindObject(name, false)->list, manager->GetList(3)) << name;
    ASSERT_TRUE(camp->HasChildTable());
    ASSERT_EQ(camp->children.size(), 1u);

    Player* player = MakePlayer();
    player->SetPosition({0, 0, 0});
    RandomEncounterDebugPage* page = m()->GetDebugPage();
    ASSERT_TRUE(page->setBool("Teleport player to parent marker", true));
    ASSERT_TRUE(page->press("Run encouter"));
    // Any of the four corners may be the one used, so the checks below compare with this marker
    // and not with fixed coordinates.
    LevelObject* at = page->pageMarker;
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->name.rfind("Corner_", 0), 0u);
    EXPECT_EQ(camp->GetPosition(), at->GetPosition());
    // The child keeps its offset from the spot: Flag_a stands at X = 10, so on a marker at X =
    // 4000 it lands at 4010.
    EXPECT_NEAR(flag->GetPosition().X, at->GetPosition().X + 10, 0.01f);
    EXPECT_NEAR(player->GetPosition().X, at->GetPosition().X, 0.01f);
    EXPECT_NEAR(player->GetPosition().Y, at->GetPosition().Y, 0.01f);
    EXPECT_NEAR(player->GetPosition().Z, at->GetPosition().Z + 300, 0.01f);
    EXPECT_EQ(a->state, kScriptRunning);
    // The button starts the script and gives it its first update before press returns.
    EXPECT_EQ(HeldBy(a)->starts, 1);
    EXPECT_EQ(HeldBy(a)->updates, 1);
    // The removal asked for by the button takes effect in this purge. The positions above are
    // checked before it, the flags after.
    manager->PurgeDeleted();
    EXPECT_EQ(camp->list, manager->GetList(3));
    EXPECT_FALSE(camp->flags & LevelObject::kFlagActive);
    EXPECT_FALSE(flag->flags & LevelObject::kFlagActive);
}

// --- the choice ----------------------------------------------------------------------------------

TEST_F(RandomEncounters, MarkerRingAndHeight) {
    struct Case {
        const char* what;
        vector3d inner, outer, marker;
        bool candidate;
    };
    // The ring's limits are inclusive (3500 and 6000 pass) while the height limit is strict (3000
    // fails). In the 6000 case the inner point is moved to X = -2000, about 6325 from the marker,
    // which shows that the far limit is not measured from the inner point.
    const Case cases[] = {
        {"3500 from the inner point", {0, 0, 0}, {0, 0, 0}, {3500, 0, 0}, true},
        {"3499 from the inner point", {0, 0, 0}, {0, 0, 0}, {3499, 0, 0}, false},
        {"6000 from the outer point", {-2000, 0, 0}, {0, 0, 0}, {0, 6000, 0}, true},
        {"6001 from the outer point", {-2000, 0, 0}, {0, 0, 0}, {0, 6001, 0}, false},
        {"2999.9 below", {0, 0, 5000}, {0, 0, 5000}, {0, 4000, 5000 - 2999.9f}, true},
        {"3000 below", {0, 0, 5000}, {0, 0, 5000}, {0, 4000, 2000}, false},
        {"2999.9 above", {0, 0, 0}, {0, 0, 0}, {0, 4000, 2999.9f}, true},
        {"3000 above", {0, 0, 0}, {0, 0, 0}, {0, 4000, 3000}, false},
        {"height ignored in the ring", {0, 0, 0}, {0, 0, 0}, {4000, 0, -2500}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the marker of an earlier case would remain a candidate.
        manager->ClearAll();
        SetCentres(c.inner, c.outer);
        LevelObject* marker = Marker("m", c.marker, markerType);
        // Stands in the searched list at the marker's own position, so choosing by position alone
        // could return it.
        Object("not a marker", c.marker, 3);
        EXPECT_EQ(m()->ChooseMarker(), c.candidate ? marker : nullptr);
    }
}

// Both records name the same marker type, and the second must not be picked in any of the cycles.
// No room is reported in this test, so the encounter stays pending until a full cycle ends it.
TEST_F(RandomEncounters, OnlyTheFirstRecordOfAMarkerTypeIsChosen) {
    Level({Rec(1, markerType, spotType), Rec(0, markerType, spotType)});
    for (int cycle = 0; cycle < 4; ++cycle) {
        // A step equal to what is left brings the countdown to zero, so the choice is made within
        // this call.
        m()->Update(m()->countdown);
        ASSERT_EQ(m()->record, &m()->records[0]) << cycle;
        EXPECT_EQ(m()->marker, corner);
        EXPECT_EQ(m()->spot, spot);
        EXPECT_EQ(m()->lastSpotType, spotType);
        // The ended encounter's spot is back among the level's spots after the frame's purge,
        // so the cycle that ends it finds none and the next one chooses.
        m()->Update(20000);
        EXPECT_EQ(m()->record, nullptr);
        manager->PurgeDeleted();
    }
}

// The last encounter's marker type is left out while another type has a candidate, so the same
// scene does not come twice in a row.
TEST_F(RandomEncounters, TheLastMarkerTypeGivesWayToAnother) {
    Level({Rec(0, markerType, spotType), Rec(1, otherMarkerType, spotType)});
    // Goes straight into list 3 because Load has already run.
    Marker("alley_1", {0, 4000, 0}, otherMarkerType);
    // No metatype is -1, so the first cycle may choose either type.
    int32_t last = -1;
    for (int cycle = 0; cycle < 6; ++cycle) {
        m()->Update(m()->countdown);
        ASSERT_NE(m()->record, nullptr) << cycle;
        EXPECT_NE(m()->record->markerType, last) << cycle;
        last = m()->record->markerType;
        m()->Update(20000);
        manager->PurgeDeleted();
    }
}

// A failed attempt costs a whole cycle: mending the scene does not bring the next try forward.
TEST_F(RandomEncounters, NothingStagedTriesAgainTwentySecondsLater) {
    struct Case {
        const char* what;
        std::function<void(RandomEncounters&)> spoil, mend;
    };
    // Each case breaks one link of the choice: a marker 100 units out is inside the near limit, a
    // marker type has no record, or no object has the record's spot type.
    const Case cases[] = {
        {"no candidate", [](RandomEncounters& t) { t.corner->position = {100, 0, 0}; },
         [](RandomEncounters& t) { t.corner->position = {4000, 0, 0}; }},
        {"no record for the marker", [](RandomEncounters& t) { t.corner->SetMetaType(t.otherMarkerType); },
         [](RandomEncounters& t) { t.corner->SetMetaType(t.markerType); }},
        {"no spot", [](RandomEncounters& t) { t.spot->SetMetaType(0); },
         [](RandomEncounters& t) { t.spot->SetMetaType(t.spotType); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->ClearAll();
        ScriptManager::GetInstance()->Clear();
        m()->Reset();
        ResetPopulation();
        Level({Rec(0, markerType, spotType)});
        // Done after Load, so the objects are gathered as usual and only the choice itself fails.
        c.spoil(*this);
        // After Reset the countdown has already run out, so even a step of 0 makes an attempt.
        m()->Update(0);
        EXPECT_EQ(m()->record, nullptr);
        EXPECT_EQ(m()->marker, nullptr);
        EXPECT_FALSE(m()->pending);
        EXPECT_EQ(m()->countdown, 20000);
        // A failed attempt must not leave civilians reserved for an encounter that does not exist.
        EXPECT_EQ(population()->reservedCivilians, 0);
        c.mend(*this);
        // 20000 - 19999 leaves 1, so nothing may happen yet. The step of 1 that follows reaches
        // zero and chooses.
        m()->Update(19999);
        EXPECT_EQ(m()->record, nullptr);
        m()->Update(1);
        EXPECT_EQ(m()->record, &m()->records[0]);
        EXPECT_TRUE(m()->pending);
    }
}

TEST_F(RandomEncounters, PendingUntilRoomThenActiveWhileTheScriptRuns) {
    Level({Rec(0, markerType, spotType)});
    // A quarter turn about Z carries the crate's offset from (10, 0, 0) to 10 units along Y, so
    // the checks below can tell a turned scene from one that was only moved.
    corner->rotation = QuaternionFromEulerDegrees({0, 0, 90});
    m()->Update(0);
    ASSERT_TRUE(m()->pending);
    // The record's 4 civilians, 2 vehicles and 1 parked are reserved as soon as the encounter is
    // chosen, before there is room for it.
    EXPECT_EQ(std::vector<int32_t>({population()->reservedCivilians, population()->reservedVehicles, population()->reservedParked}),
              std::vector<int32_t>({4, 2, 1}));
    // No room: the encounter waits, however many frames pass within the cycle.
    for (int frame = 0; frame < 50; ++frame) m()->Update(100);
    EXPECT_TRUE(m()->pending);
    EXPECT_EQ(a->state, kScriptIdle);
    EXPECT_FALSE(spot->flags & LevelObject::kFlagActive);

    // Set by hand in place of the population's own update. The next Update stages the scene, gives
    // the reservation back and starts the script, all in one call.
    population()->populating = true;
    m()->Update(100);
    EXPECT_FALSE(m()->pending);
    EXPECT_EQ(population()->reservedCivilians, 0);
    EXPECT_EQ(a->state, kScriptRunning);
    EXPECT_EQ(HeldBy(a)->starts, 1);
    EXPECT_EQ(HeldBy(a)->updates, 1);
    EXPECT_EQ(spot->GetPosition(), corner->GetPosition());
    EXPECT_TRUE(spot->flags & LevelObject::kFlagActive);
    LevelObject* crate = manager->FindObject("crate", false);
    // The crate keeps its 10 units from the spot, turned with it.
    EXPECT_NEAR(crate->GetPosition().X, 4000.0f, 0.01f);
    EXPECT_NEAR(std::abs(crate->GetPosition().Y), 10.0f, 0.01f);

    // The script runs on: the cycle ends again and again, nothing new is chosen.
    for (int cycle = 0; cycle < 10; ++cycle) m()->Update(20000);
    EXPECT_EQ(m()->record, &m()->records[0]);
    EXPECT_EQ(m()->spot, spot);
    EXPECT_EQ(a->state, kScriptRunning);

    // Once it has stopped, the next frame ends it (spot out of the world) and chooses again.
    HeldBy(a)->done = true;
    // The held script ends in its own update once done is set; setting the flag alone does not
    // change its state.
    a->Update(0);
    ASSERT_NE(a->state, kScriptRunning);
    m()->Update(1);
    // Nothing new is chosen in this call, because the spot returns to the level's spots only with
    // the purge below. A full cycle therefore starts again.
    EXPECT_EQ(m()->record, nullptr);
    EXPECT_EQ(m()->countdown, 20000);
    manager->PurgeDeleted();
    EXPECT_FALSE(spot->flags & LevelObject::kFlagActive);
    EXPECT_EQ(spot->list, manager->GetList(3));
    EXPECT_FALSE(manager->FindObject("crate", false)->flags & LevelObject::kFlagActive);
    m()->Update(20000);
    EXPECT_EQ(m()->record, &m()->records[0]);
    EXPECT_TRUE(m()->pending);
}

TEST_F(RandomEncounters, DisableKeepsTheEncounterEnableResumesTheCountdown) {
    Level({Rec(0, markerType, spotType)});
    m()->Update(0);
    population()->populating = true;
    m()->Update(5000);
    ASSERT_EQ(a->state, kScriptRunning);
    m()->Update(0);
    ASSERT_TRUE(m()->pending == false);
    // Staging has already given back the encounter's own reservation, so one is made by hand for
    // Disable to clear.
    population()->ReservePopulation(3, 3, 3);

    m()->Disable(0);
    EXPECT_EQ(std::vector<int32_t>({population()->reservedCivilians, population()->reservedVehicles, population()->reservedParked}),
              std::vector<int32_t>({0, 0, 0}));
    EXPECT_EQ(m()->record, &m()->records[0]);
    EXPECT_EQ(m()->spot, spot);
    EXPECT_EQ(a->state, kScriptRunning);
    const int32_t left = m()->countdown;
    // Three cycles' worth of time passes while disabled, and none of it may come off the
    // countdown.
    m()->Update(60000);
    EXPECT_EQ(m()->countdown, left);
    m()->Enable();
    m()->Update(1000);
    EXPECT_EQ(m()->countdown, left - 1000);

    // Disable(1) ends it: the script stopped, the spot out of the world.
    m()->Disable(1);
    // The record and the spot are let go at once; the spot's objects become inactive only with the
    // purge.
    EXPECT_EQ(m()->record, nullptr);
    EXPECT_EQ(m()->spot, nullptr);
    EXPECT_NE(a->state, kScriptRunning);
    manager->PurgeDeleted();
    EXPECT_FALSE(spot->flags & LevelObject::kFlagActive);
}

// Steps of any size, of the in-game frame's (a float that may be a clock jump) or the manager's
// own, never wrap the countdown.
TEST_F(RandomEncounters, HugeStepsDoNotWrapTheCountdown) {
    Level({Rec(0, markerType, spotType)});
    m()->Update(0);
    ASSERT_EQ(m()->countdown, 20000);
    // 20000 minus INT32_MIN is larger than an int32_t can hold, so the result must stop at
    // INT32_MAX.
    m()->Update(INT32_MIN);
    EXPECT_EQ(m()->countdown, INT32_MAX);
    m()->countdown = 5;
    m()->Update(INT32_MAX);
    EXPECT_EQ(m()->countdown, 20000) << "ended and chosen again";
    // Neither 4.0e9 nor NaN fits in an int32_t, and converting such a float is undefined in C++,
    // so the step has to be limited before the conversion. Unlike the direct Update above, a
    // negative frame time must not lift the countdown over 20000 either.
    for (float ms : {4.0e9f, -4.0e9f, std::nanf("")}) {
        m()->countdown = 100;
        RandomEncountersUpdate(ms);
        EXPECT_GE(m()->countdown, 0) << ms;
        EXPECT_LE(m()->countdown, 20000) << ms;
    }
}

// The level's objects going (the end of the game, a test's clean-up) take the chosen encounter
// with them: a later end or disable touches nothing of it.
TEST_F(RandomEncounters, ClearingTheObjectsForgetsTheChosenEncounter) {
    Level({Rec(0, markerType, spotType)});
    m()->Update(0);
    ASSERT_EQ(m()->spot, spot);
    // Gives the page its own marker pointer, which has to be dropped along with the manager's.
    ASSERT_TRUE(m()->GetDebugPage()->press("Run encouter"));
    ASSERT_NE(m()->GetDebugPage()->pageMarker, nullptr);
    manager->ClearAll();
    EXPECT_EQ(m()->marker, nullptr);
    EXPECT_EQ(m()->spot, nullptr);
    EXPECT_EQ(m()->record, nullptr);
    EXPECT_EQ(m()->GetDebugPage()->pageMarker, nullptr);
    // The table does not belong to the level's objects and stays loaded when they go.
    EXPECT_EQ(m()->recordCount, 1);
    m()->Disable(1);
    m()->Enable();
    // The button must still answer when the page has no marker left.
    EXPECT_TRUE(m()->GetDebugPage()->press("Teleport to encouter"));
}

// --- the debug page -------------------------------------------------------------------------------

TEST_F(RandomEncounters, DebugPageButtons) {
    // The first record pairs the corner with EncB and the second the alley with EncA, so the
    // script that starts tells which record ran.
    Level({Rec(1, markerType, spotType), Rec(0, otherMarkerType, spotType)});
    Marker("alley_1", {0, 4500, 0}, otherMarkerType);
    Player* player = MakePlayer();
    player->SetPosition({0, 0, 0});
    RandomEncounterDebugPage* page = m()->GetDebugPage();
    ASSERT_NE(page, nullptr);

    // Run the first record (script EncB) without the teleport: the spot comes and goes again.
    ASSERT_TRUE(page->press("Run encouter"));
    EXPECT_EQ(page->pageMarker, corner);
    EXPECT_EQ(spot->GetPosition(), corner->GetPosition());
    manager->PurgeDeleted();
    EXPECT_FALSE(spot->flags & LevelObject::kFlagActive);
    EXPECT_EQ(spot->list, manager->GetList(3));
    EXPECT_EQ(b->state, kScriptRunning);
    EXPECT_EQ(HeldBy(b)->starts, 1);
    EXPECT_EQ(HeldBy(b)->updates, 1);
    EXPECT_EQ(player->GetPosition(), vector3d(0, 0, 0));

    ASSERT_TRUE(page->press("Rewind encouter"));
    EXPECT_EQ(b->state, kScriptIdle);

    // With the teleport switch: the player onto the marker, its debug byte inverted, its node
    // 300 up.
    ASSERT_TRUE(page->setBool("Teleport player to parent marker", true));
    // Selects the second kept record, counting from 0.
    ASSERT_TRUE(page->setInt("Encounters", 1));
    const bool byte = player->m_debugProperties;
    ASSERT_TRUE(page->press("Run encouter"));
    // Also needed for the Update(0) further down, which can choose the spot only once it is back
    // in its list.
    manager->PurgeDeleted();
    EXPECT_EQ(page->pageMarker->name, "alley_1");
    EXPECT_EQ(a->state, kScriptRunning);
    EXPECT_NE(player->m_debugProperties, byte);
    EXPECT_NEAR(player->GetPosition().X, 0.0f, 0.01f);
    EXPECT_NEAR(player->GetPosition().Y, 4500.0f, 0.01f);
    EXPECT_NEAR(player->GetPosition().Z, 300.0f, 0.01f);

    player->SetPosition({0, 0, 0});
    ASSERT_TRUE(page->press("Teleport to encouter"));
    EXPECT_NEAR(player->GetPosition().Y, 4500.0f, 0.01f);
    // Each teleport inverts the byte, so the second one restores the value it had before the
    // first.
    EXPECT_EQ(player->m_debugProperties, byte);

    // The active encounter's buttons do nothing without one, then act on the chosen one.
    player->SetPosition({0, 0, 0});
    // No Update has chosen an encounter yet. The page's own run does not count as the active one,
    // so the player stays put and EncA keeps running.
    ASSERT_TRUE(page->press("Teleport to active encouter"));
    ASSERT_TRUE(page->press("Rewind active encouter"));
    EXPECT_EQ(player->GetPosition(), vector3d(0, 0, 0));
    EXPECT_EQ(a->state, kScriptRunning);
    ASSERT_TRUE(page->press("Print encouter"));
    ASSERT_TRUE(page->press("Print active encouter"));

    SetCentres({0, 0, 0}, {0, 0, 0});
    // 100 units is inside the near limit, so the corner is left as the only candidate.
    manager->FindObject("alley_1", false)->SetPosition({0, 100, 0});
    m()->Update(0);
    ASSERT_EQ(m()->marker, corner);
    ASSERT_TRUE(page->press("Teleport to active encouter"));
    EXPECT_NEAR(player->GetPosition().X, 4000.0f, 0.01f);
    // The chosen encounter is still waiting for room and has not started its script. Starting it
    // by hand gives the rewind something to undo.
    b->Start();
    ASSERT_TRUE(page->press("Rewind active encouter"));
    EXPECT_EQ(b->state, kScriptIdle);
}

} // namespace
