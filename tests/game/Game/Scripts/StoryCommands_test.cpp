// The story's waiting commands over real characters, vehicles, checkpoints and shops of a level
// made in the test: the checkpoint test case by case, the checkpoint and vehicle waits with their
// marks, GPS destinations and objective texts, the target lists, escape and protect lists, the
// condition, level, release and script waits, the mission's countdown and failure, and the
// wanted-level commands.
#include "Game/Scripts/StoryCheckpointCommands.h"
#include "Game/Scripts/StoryTargetCommands.h"

#include "Core/StandInCalls.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/HUD/GPS.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/InGameTextLayout.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/Mission.h"
#include "Game/Scripts/MissionWatchers.h"
#include "Game/Scripts/ObjectiveMarks.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Scripts/StoryStandIns.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/ParentMarker.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/Checkpoint.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/Shop.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "MissionTableBytes.h"
#include "ScriptCompiler.h"
#include "ScriptKit.h"
#include "../../DeviceApplication.h"
#include "../../LogCapture.h"
#include "../Vehicles/VehicleKit.h"
#include "../World/LevelObjectKit.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using quarra::vector3d;
using namespace storycheckpoint;

namespace {

// The objective text the running mission starts with. A test that sees 12300 in savedObjective
// knows the original text was put aside and not one of the test's own.
constexpr int32_t kObjective = 12300;
// Room reserved in the metatype table. The highest index the tests name as a plain number is 152,
// so padding up to it stays below 200 and the table does not move under the objects that point
// into it.
constexpr int32_t kMetaTypeRoom = 200;

// A character whose properties the test can force, counting its resets.
class Hero : public Character {
public:
    explicit Hero(bool deleteOnUnload) : Character(deleteOnUnload) {}
    // A forced value wins even when it is 0; an id that is not in the map falls through to the
    // real character.
    int32_t GetProperty(int32_t id) const override {
        auto it = forced.find(id);
        return it != forced.end() ? it->second : Character::GetProperty(id);
    }
    // Counts first and then does the real reset, so the test sees that the player was stopped
    // while the character still behaves as usual.
    void Reset() override {
        ++resets;
        Character::Reset();
    }
    std::map<int32_t, int32_t> forced;
    int32_t resets = 0;
};

// A condition object: its properties are the test's.
class Prop : public LevelObject {
public:
    explicit Prop(bool deleteOnUnload) : LevelObject(deleteOnUnload) {}
    // An id the test did not set reads 0 and the base class is not asked, so a condition over this
    // object depends on nothing but the test's own values.
    int32_t GetProperty(int32_t id) const override {
        auto it = values.find(id);
        return it != values.end() ? it->second : 0;
    }
    std::map<int32_t, int32_t> values;
};

// The fixture of these tests: a small level with a player on foot at the origin, one running
// mission and a script that owns the commands. The story, script, HUD, GPS and wanted-level
// managers are singletons that outlive a test, so they are put back both before the level is built
// and after it is torn down. Objects and commands are owned here and deleted by the destructor.
class StoryWaits : public leveltest::LevelObjects {
protected:
    StoryWaits() {
        Reset();
        // Objects keep pointers into the table: it must not move when metatypes are added.
        manager->metaTypes.reserve(kMetaTypeRoom);
        // Three slots and three icons. The tests expect marker variants 0 on targets to kill, 1 on
        // a vehicle to steal and 2 on an object to escape.
        manager->markerSlots = {0, 0, 0};
        manager->markerIcons = {1, 2, 3};
        people_ = AddMetaType("ped", 10);
        manager->metaTypes[size_t(people_)].kindMask |= GameObjectManager::kCharacterBit;
        cars_ = AddMetaType("car", 2, {}, true);
        gates_ = AddMetaType("gate", 11);
        NativeMenuMgr::GetInstance()->inGameTextLayout = true;
        hero = new Hero(false);
        Place(hero, "hero", {0, 0, 0}, people_);
        SetPlayerObject(hero);
        // The mission needs a record behind index 0, so a table with one main mission is written
        // into the test's data folder and loaded through the file system as a real one would be.
        const gametest::Bytes table = gametest::MissionTableBytes({{kMissionMain, 1, 1, 1}});
        EXPECT_TRUE(kztest::writeFile(app_.data() + "/Missions.gmap", std::string(table.begin(), table.end())));
        EXPECT_TRUE(mission()->LoadRecords("./Missions.gmap"));
        // The mission is put into its running state by hand instead of being started, so the tests
        // begin from a known index, state and objective text.
        mission()->currentIndex = 0;
        mission()->state = kMissionRunning;
        mission()->objectiveText = kObjective;
        owner_ = scripttest::AddHeldScript("owner");
        // Throws away the calls recorded while the level was built; what a test reads later comes
        // from its own steps.
        TakeStandInCalls();
    }
    // The order matters: first the player pointer and the mission's conditions go, then the
    // commands, and the objects last, since the commands hold pointers to them.
    ~StoryWaits() override {
        SetPlayerObject(nullptr);
        mission()->ClearConditions();
        // Commands such as the target waits keep lists of objects, so they are destroyed while
        // those objects still exist.
        commands_.clear();
        for (LevelObject* o : objects_) {
            // Seats and characters point at each other, and whichever is deleted first leaves a
            // stale pointer in the other. The pointers are overwritten without being followed: the
            // hero, placed first, is deleted before the vehicle, whose seat is then emptied
            // without a look at its occupant.
            if (Character* c = AsCharacter(o)) c->m_currentVehicle = nullptr;
            if (Vehicle* v = AsVehicle(o))
                for (int32_t i = 0; i < v->GetSeatCount(); ++i) v->GetSeat(i)->occupant = nullptr;
            // An object may be in no list by now: the marks test takes its checkpoints out itself.
            if (o->list) manager->RemoveFromList(o);
            delete o;
        }
        NativeMenuMgr::GetInstance()->inGameTextLayout = false;
        manager->markerSlots.clear();
        manager->markerIcons.clear();
        // Leaves the singletons empty for the next test, now that the objects they could refer to
        // are gone.
        Reset();
    }
    // Puts the shared managers back to a neutral state: no map points, wanted level 0 with its
    // default range, no route, no stunt jump, player level 0 and no player object. A test that
    // changes another shared value has to add it here, or the value leaks into the tests that
    // follow.
    static void Reset() {
        StoryManager::GetInstance()->Reset();
        ScriptManager* scripts = ScriptManager::GetInstance();
        scripts->Clear();
        scripts->SetSkippingCinematic(false);
        CHudManager::GetInstance()->Reset();
        InGameTextLayout::GetInstance()->Reset();
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        WantedLevelManager* wanted = WantedLevelManager::GetInstance();
        wanted->level = 0;
        wanted->heat = 0;
        wanted->ResetLevelRange();
        wanted->allActsAreCrimes = false;
        GPS::GetInstance()->ClearDestinations();
        GetJumpState().jumpInProgress = false;
        storystandin::ForgetAll();
        Player::GetInstance()->respectPoints = 0;
        Player::GetInstance()->level = 0;
        SetPlayerObject(nullptr);
        // Last, so that calls recorded by the resets above are dropped too.
        TakeStandInCalls();
    }
    static Mission* mission() { return StoryManager::GetInstance()->GetMission(); }
    static ScriptManager* scripts() { return ScriptManager::GetInstance(); }
    static NativeMenuMgr* menus() { return NativeMenuMgr::GetInstance(); }
    static const std::vector<vector3d>& Destinations() { return GPS::GetInstance()->GetDestinations(); }

    // Makes an object part of the level: named so that commands can find it, given a scene node if
    // it has none, active, and in list 0. It also hands the object to the fixture, so a test must
    // not delete it itself.
    void Place(LevelObject* o, const std::string& name, const vector3d& at, int32_t metatype) {
        o->name = name;
        if (!o->sceneNode) o->sceneNode = new quarra::CEmptySceneNode(-1);
        o->SetMetaType(metatype);
        o->flags |= LevelObject::kFlagActive;
        o->SetPosition(at);
        manager->AddToList(o, 0);
        objects_.push_back(o);
    }
    // The metatype number `index`, made of that kind (the ones before it padded) unless it exists.
    int32_t MetaTypeAt(int32_t index, int32_t kind) {
        // The check records a failure but does not stop the function. An index past the reserved
        // room would let the table grow and move, leaving the objects' metatype pointers stale.
        EXPECT_LT(index, kMetaTypeRoom);
        // Pads until the next free index is the one asked for. If the table ends at 128 and 137 is
        // asked for, the entries 129 to 136 become padding of the same kind and 137 is added after
        // the loop. An index that exists already is returned as it is, with the kind it was made
        // with.
        while (int32_t(manager->metaTypes.size()) < index)
            AddMetaType("pad" + std::to_string(manager->metaTypes.size()), kind);
        if (int32_t(manager->metaTypes.size()) == index) AddMetaType("kind" + std::to_string(kind), kind);
        return index;
    }
    // The class can be replaced, as the shop test does, and metatype -1 stands for the plain gate.
    // The radius is set after placing, so the test's value is the one that stays.
    template <class C = Checkpoint>
    C* MakeCheckpoint(const std::string& name, const vector3d& at, int32_t radius, int32_t metatype = -1) {
        auto* c = new C(false);
        Place(c, name, at, metatype < 0 ? gates_ : metatype);
        c->radius = radius;
        return c;
    }
    Character* MakeCharacter(const std::string& name, const vector3d& at) {
        auto* c = new Character(false);
        Place(c, name, at, people_);
        return c;
    }
    // A vehicle in good order: four wheels on the ground, full health and one seat. The wheel
    // count has to be set before SetGrounded, which reaches for wheels 0 to 3, and the seat has to
    // exist before Seat uses it.
    TestVehicle* MakeVehicle(const std::string& name, const vector3d& at) {
        auto* v = new TestVehicle(false);
        Place(v, name, at, cars_);
        v->SetWheelCount(4);
        SetGrounded(v, true);
        v->m_health = v->m_maxHealth = 1000;
        v->SetSeatCount(1);
        return v;
    }
    // Sets the contact of four wheels at once, so the vehicle must have at least four. Tests that
    // need a mixed state change a single wheel afterwards.
    static void SetGrounded(Vehicle* v, bool grounded) {
        for (int32_t i = 0; i < 4; ++i) v->getWheel(i)->m_contact = grounded;
    }
    // Moves a character between vehicles, or onto its feet when v is null, and keeps the three
    // records in step: the character's vehicle, the seat's occupant and the seated flag. The old
    // seat is emptied first, so no vehicle keeps a driver who has left. Nobody's position changes;
    // a test that needs hero and vehicle in one place sets both.
    static void Seat(Character* c, Vehicle* v) {
        if (Vehicle* old = c->m_currentVehicle) old->GetSeat(0)->occupant = nullptr;
        c->m_currentVehicle = v;
        if (v) {
            v->GetSeat(0)->occupant = c;
            c->m_stateFlags |= Character::kStateSeated;
        } else {
            c->m_stateFlags &= ~uint32_t(Character::kStateSeated);
        }
    }
    // Makes a command that belongs to the held owner script and is kept alive by the fixture. It
    // is not the script's current command: the test itself calls Start, Update, Rewind and the
    // rest, in the order it wants to examine.
    template <class C>
    C* Cmd() {
        auto* c = new C(owner_);
        c->id = C::kId;
        commands_.emplace_back(c);
        return c;
    }
    static ScriptText T(const std::string& text) {
        ScriptText t;
        t.Assign(text.data(), text.size());
        return t;
    }
    bool Listed(const LevelObject* o) const { return menus()->HasMapPoint(o); }
    // The lists as these tests see them: 0 holds what is in the world, 1 what is there but hidden,
    // and 4 what was released, destroyed or reached.
    bool InList(const LevelObject* o, int32_t list) const { return o->list == manager->GetList(list); }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
    // Indices into the manager's metatype table, -1 until the constructor has added the entries.
    int32_t people_ = -1, cars_ = -1, gates_ = -1;
    Hero* hero = nullptr;
    Script* owner_ = nullptr;
    // Owning, in the order of placing. An object that a test destroys through the manager stays in
    // here and is deleted with the others.
    std::vector<LevelObject*> objects_;
    // Owning; emptied by hand in the destructor, before the objects go.
    std::vector<std::unique_ptr<ScriptCommand>> commands_;
};

// --- the checkpoint test ---------------------------------------------------------------------------

TEST_F(StoryWaits, CheckpointTestCaseByCase) {
    // Both special metatypes are made before the cases run, so a case can turn its plain
    // checkpoint into one of them with SetMetaType.
    const int32_t footOnly = MetaTypeAt(kFootOnlyMetaType, 11);
    const int32_t vehicleOnly = MetaTypeAt(kVehicleOnlyMetaType, 11);
    // One vehicle serves all the cases. It waits 5000 units away until a case moves it and seats
    // the hero in it.
    TestVehicle* car = MakeVehicle("car", {5000, 0, 0});
    // One row changes the neutral state set up in the loop and names the expected answer. With
    // apply false the test is only asked whether the player is there; text is the message the
    // mission should show, -1 for none.
    struct Case {
        const char* what;
        std::function<void(Hero*, Checkpoint*)> setup;
        bool apply;
        // The lowest player level that is let through, -1 for no such demand. The player's level
        // is 0 after Reset, so 1 is already too high.
        int32_t minimumLevel;
        bool reached;
        int32_t text;
    };
    auto none = [](Hero*, Checkpoint*) {};
    // The neutral state is the hero on foot, 100 units from a checkpoint of radius 300, which
    // counts as reached. The distance must be smaller than the radius: 299.5 is inside and 300 is
    // not. The early rows show states of the player that refuse the reach without a message.
    const Case cases[] = {
        {"inside on foot", none, true, -1, true, -1},
        {"inside, only asked", none, false, -1, true, -1},
        {"vehicle sequence busy", [](Hero* h, Checkpoint*) { h->m_stateFlags |= 1u << 31; }, true, -1, false, -1},
        {"second word bit 0", [](Hero* h, Checkpoint*) { h->m_stateFlags2 |= 1u; }, true, -1, false, -1},
        {"second word bit 2", [](Hero* h, Checkpoint*) { h->m_stateFlags2 |= 4u; }, true, -1, false, -1},
        {"getting out of a vehicle", [](Hero* h, Checkpoint*) { h->m_wantFlags |= 1u << 2; }, true, -1, false, -1},
        {"thrown out of a vehicle", [](Hero* h, Checkpoint*) { h->m_wantFlags |= 1u << 3; }, true, -1, false, -1},
        {"property 44", [](Hero* h, Checkpoint*) { h->forced[44] = 1; }, true, -1, false, -1},
        {"property 45", [](Hero* h, Checkpoint*) { h->forced[45] = 1; }, true, -1, false, -1},
        {"property 46", [](Hero* h, Checkpoint*) { h->forced[46] = 1; }, true, -1, false, -1},
        {"no health", [](Hero* h, Checkpoint*) { h->m_health = 0; }, true, -1, false, -1},
        {"falling on foot", [](Hero* h, Checkpoint*) { h->forced[131] = 1; }, true, -1, false, -1},
        {"seated: the vehicle's place, falling or not",
         [car](Hero* h, Checkpoint*) {
             // The hero's own position is far outside and the car's is 10 units away, so the reach
             // proves that the vehicle's place is measured. Property 131, which refuses a player
             // on foot, does not count here.
             h->SetPosition({9000, 0, 0});
             car->SetPosition({10, 0, 0});
             Seat(h, car);
             h->forced[131] = 1;
         },
         true, -1, true, -1},
        {"seated far away",
         [car](Hero* h, Checkpoint*) {
             // The opposite case: the hero still stands at 100, inside the radius, but the car he
             // sits in is at 9000.
             car->SetPosition({9000, 0, 0});
             Seat(h, car);
         },
         true, -1, false, -1},
        {"radius 0", [](Hero*, Checkpoint* c) { c->radius = 0; }, true, -1, false, -1},
        {"exactly the radius away", [](Hero* h, Checkpoint*) { h->SetPosition({300, 0, 0}); }, true, -1, false, -1},
        {"just inside", [](Hero* h, Checkpoint*) { h->SetPosition({0, 299.5f, 0}); }, true, -1, true, -1},
        {"on foot only, seated",
         [car, footOnly](Hero* h, Checkpoint* c) {
             // Within the radius, the wrong way of arriving is refused with a text that tells the
             // player why.
             c->SetMetaType(footOnly);
             car->SetPosition({0, 0, 0});
             Seat(h, car);
         },
         true, -1, false, kTextOnFootOnly},
        {"on foot only, outside and seated",
         [car, footOnly](Hero* h, Checkpoint* c) {
             c->SetMetaType(footOnly);
             // 1000 units is outside the radius of 300, so the same wrong arrival brings no text:
             // the message waits until the player is really there.
             car->SetPosition({1000, 0, 0});
             Seat(h, car);
         },
         true, -1, false, -1},
        {"on foot only, on foot", [footOnly](Hero*, Checkpoint* c) { c->SetMetaType(footOnly); }, true, -1, true, -1},
        {"vehicle only, on foot", [vehicleOnly](Hero*, Checkpoint* c) { c->SetMetaType(vehicleOnly); }, true, -1, false,
         kTextNeedsVehicle},
        {"vehicle only, seated",
         [car, vehicleOnly](Hero* h, Checkpoint* c) {
             // The row before this one is the same checkpoint with the hero on foot, which is
             // refused with a text; seated and in range, he reaches it.
             c->SetMetaType(vehicleOnly);
             car->SetPosition({0, 0, 0});
             Seat(h, car);
         },
         true, -1, true, -1},
        {"aiming", [](Hero* h, Checkpoint*) { h->forced[55] = 1; }, true, -1, false, -1},
        {"blocked", [](Hero*, Checkpoint*) { storystandin::GetPlayerStoryBytes().checkpointBlock = 1; }, true, -1, false, -1},
        {"block byte 2 is no block", [](Hero*, Checkpoint*) { storystandin::GetPlayerStoryBytes().checkpointBlock = 2; }, true,
         -1, true, -1},
        {"too wanted",
         [](Hero*, Checkpoint* c) {
             // paramA is the highest wanted level let through: 3 against a limit of 2 is refused
             // with a message.
             c->paramA = 2;
             WantedLevelManager::GetInstance()->level = 3;
         },
         true, -1, false, kTextTooWanted},
        {"too wanted, only asked",
         [](Hero*, Checkpoint* c) {
             // The same figures, but only asked: the wanted level is not looked at and the place
             // alone decides.
             c->paramA = 2;
             WantedLevelManager::GetInstance()->level = 3;
         },
         false, -1, true, -1},
        {"as wanted as allowed",
         [](Hero*, Checkpoint* c) {
             // The limit itself is still allowed: 3 against 3 passes.
             c->paramA = 3;
             WantedLevelManager::GetInstance()->level = 3;
         },
         true, -1, true, -1},
        {"not wanted enough",
         [](Hero*, Checkpoint* c) {
             // paramB is the lowest wanted level let through, so 1 against 2 is refused.
             c->paramB = 2;
             WantedLevelManager::GetInstance()->level = 1;
         },
         true, -1, false, kTextNotWantedEnough},
        {"level too low", none, true, 1, false, kTextLevelTooLow},
        {"level too low, only asked", none, false, 5, true, -1},
        {"grounded, wheels up",
         [car](Hero* h, Checkpoint* c) {
             // flagD asks for a vehicle that stands on its wheels. The refusal shows no text, and
             // the next row shows that the demand falls away when the test is only asked.
             c->flagD = true;
             car->SetPosition({0, 0, 0});
             SetGrounded(car, false);
             Seat(h, car);
         },
         true, -1, false, -1},
        {"grounded, wheels up, only asked",
         [car](Hero* h, Checkpoint* c) {
             c->flagD = true;
             car->SetPosition({0, 0, 0});
             SetGrounded(car, false);
             Seat(h, car);
         },
         false, -1, true, -1},
        {"grounded, one wheel up",
         [car](Hero* h, Checkpoint* c) {
             // One wheel in the air out of four is enough to refuse; the checkpoint wants all of
             // them down.
             c->flagD = true;
             car->SetPosition({0, 0, 0});
             car->getWheel(2)->m_contact = false;
             Seat(h, car);
         },
         true, -1, false, -1},
        {"grounded, wheels up in water",
         [car](Hero* h, Checkpoint* c) {
             // Water stands in for the ground: with the vehicle's first physics part on surface 6
             // the wheels may be up and the checkpoint is still reached.
             c->flagD = true;
             car->SetPosition({0, 0, 0});
             SetGrounded(car, false);
             // Allocated by the test. The loop frees it before the next case, and the lines after
             // the loop free it if this was the last.
             car->physicAttributes = new PhysicAttributes(1, nullptr, false);
             car->physicAttributes->parts[0].surface = 6;
             Seat(h, car);
         },
         true, -1, true, -1},
        {"grounded on foot", [](Hero*, Checkpoint* c) { c->flagD = true; }, true, -1, true, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh checkpoint for each case, since a reach takes the old one out of the world and a
        // case may have changed its metatype, limits or flags.
        Checkpoint* c = MakeCheckpoint(std::string("cp_") + k.what, {0, 0, 0}, 300);
        // As loaded: on the pause map.
        menus()->AddMapPoint(c, c->GetMapIcon());
        // Back to the neutral state, before setup changes it. Whatever a new case alters on the
        // hero, the car or the managers must be undone here, or it spills into the cases after it.
        hero->SetPosition({100, 0, 0});
        hero->m_stateFlags = hero->m_stateFlags2 = hero->m_wantFlags = 0;
        hero->m_health = 100;
        hero->forced.clear();
        Seat(hero, nullptr);
        SetGrounded(car, true);
        // Attributes left by the case before are freed; deleting null does nothing, so cases that
        // made none need no check.
        delete car->physicAttributes;
        car->physicAttributes = nullptr;
        storystandin::GetPlayerStoryBytes().checkpointBlock = 0;
        WantedLevelManager::GetInstance()->level = 0;
        mission()->shownTaskText = -1;
        k.setup(hero, c);
        EXPECT_EQ(TestCheckpointReached(c, k.apply, k.minimumLevel, true), k.reached);
        EXPECT_EQ(mission()->shownTaskText, k.text);
        // Both are needed for the checkpoint to go: a reach that was only asked about leaves it in
        // list 0 and on the pause map, just as a refusal does.
        const bool reachedForGood = k.reached && k.apply;
        EXPECT_EQ(InList(c, 4), reachedForGood) << "a reached checkpoint leaves the world";
        EXPECT_EQ(Listed(c), !reachedForGood) << "the pause-map entry stays until the reach";
    }
    // The last case may leave the hero seated and the car with attributes of the test's making, so
    // both are cleared before the fixture takes the objects apart.
    Seat(hero, nullptr);
    delete car->physicAttributes;
    car->physicAttributes = nullptr;
}

TEST_F(StoryWaits, CheckpointMarksStayUntilTheReach) {
    // The position is the hero's X, measured from a checkpoint of radius 300 at the origin; shown
    // is the checkpoint's updateEnabled, and listed whether it remains on the pause map.
    struct Case {
        const char* what;
        float at;
        bool apply;
        bool showMarker;
        bool shown;
        int32_t health;
        const char* minimap;  // the minimap call, or "" for none
        bool listed;
    };
    // The first figure of the minimap call says whether the mark is put on or taken off. Outside,
    // the mark is renewed; a reach, or no wish for a marker, removes it from both maps. A
    // checkpoint that is not shown loses its pause-map entry without a minimap call. With no
    // health the player is turned away before the marks are touched.
    const Case cases[] = {
        {"outside", 1000, true, true, true, 100, "1 1", true},
        {"reached", 0, true, true, true, 100, "0 1", false},
        {"inside, only asked", 0, false, true, true, 100, "1 1", true},
        {"no marker asked", 1000, true, false, true, 100, "0 1", false},
        {"not shown", 1000, true, true, false, 100, "", false},
        {"a player who cannot reach anything: untouched", 1000, true, true, true, 0, "", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Checkpoint* c = MakeCheckpoint("marks", {0, 0, 0}, 300);
        // Listed beforehand, so that a false afterwards means the test removed the entry and not
        // that it was never there.
        menus()->AddMapPoint(c, c->GetMapIcon());
        c->updateEnabled = k.shown;
        hero->SetPosition({k.at, 0, 0});
        hero->m_health = k.health;
        // Making the checkpoint and moving the hero may have recorded calls; they must not be
        // mixed with those of the test itself.
        TakeStandInCalls();
        TestCheckpointReached(c, k.apply, -1, k.showMarker);
        // Gathers what follows the prefix in each matching call. The prefix has 38 characters, 32
        // up to the space before the name and 6 for the name with its space, so renaming the
        // checkpoint means changing the 38 too. Since results are appended, a second call would
        // give "1 11 1" and fail the comparison.
        std::string minimap;
        for (const std::string& call : TakeStandInCalls())
            if (call.rfind("CHudManager::SetObjectOnMiniMap marks ", 0) == 0) minimap += call.substr(38);
        EXPECT_EQ(minimap, k.minimap);
        EXPECT_EQ(Listed(c), k.listed);
        // The cases share one name and one place, so the old checkpoint is taken out before the
        // next is made. The fixture still owns and deletes it.
        manager->RemoveFromList(c);
        menus()->RemoveMapPoints(c);
    }
    hero->m_health = 100;
}

TEST_F(StoryWaits, CheckpointReachStopsClearsAndKeepsShopsAndTeleports) {
    const int32_t teleports = AddMetaType("tele", kTeleportKind);
    const int32_t shops = AddMetaType("shop", kShopKind);
    Checkpoint* c = MakeCheckpoint("cp", {0, 0, 0}, 300);
    // flagG is what makes a checkpoint stop the player, seen below as one call of Reset.
    c->flagG = true;
    // One destination 50 units from the checkpoint and one 1000 units away, to show that a reach
    // clears just the part of the route that led here.
    GPS::GetInstance()->AddDestination({50, 0, 0});
    GPS::GetInstance()->AddDestination({1000, 0, 0});
    // A saved objective, a pending object and a shown text are planted, so that the checks below
    // can see the reach clear all three.
    scripts()->savedObjective = 77;
    LevelObject* pending = MakeCharacter("pending", {0, 0, 0});
    storystandin::GetPlayerStoryBytes().pendingObject = pending;
    mission()->ShowTaskText(kTextTooWanted);
    ASSERT_TRUE(TestCheckpointReached(c, true, -1, true));
    EXPECT_EQ(hero->resets, 1) << "the checkpoint stops the player";
    EXPECT_TRUE(InList(c, 4));
    EXPECT_EQ(mission()->shownTaskText, -1);
    EXPECT_EQ(scripts()->savedObjective, -1);
    EXPECT_EQ(storystandin::GetPlayerStoryBytes().pendingObject, nullptr);
    ASSERT_EQ(Destinations().size(), 1u) << "only the destination within 100 units goes";
    EXPECT_EQ(Destinations()[0].X, 1000.0f);

    // A teleport is reached and stays; no stop without the flag.
    Checkpoint* t = MakeCheckpoint("tele", {0, 0, 0}, 300, teleports);
    EXPECT_TRUE(TestCheckpointReached(t, true, -1, true));
    // Still in list 0, where a plain checkpoint would have moved to list 4.
    EXPECT_TRUE(InList(t, 0));
    EXPECT_EQ(hero->resets, 1);

    // A shop is reached once entered, whatever the distance; it stays, and it shows no
    // messages (the wanted level is not its business).
    Shop* shop = MakeCheckpoint<Shop>("shop", {50000, 0, 0}, 10, shops);
    // For a plain checkpoint a limit of 0 against level 4 would be refused with a message; for the
    // shop it plays no part.
    shop->paramA = 0;
    WantedLevelManager::GetInstance()->level = 4;
    mission()->shownTaskText = -1;
    // Not entered yet, so the shop does not count as reached. After the flag is set the same call
    // succeeds, although the hero is 50000 units away and the radius is 10.
    EXPECT_FALSE(TestCheckpointReached(shop, true, -1, true));
    shop->entered = true;
    scripts()->savedObjective = 5;
    EXPECT_TRUE(TestCheckpointReached(shop, true, -1, true));
    EXPECT_EQ(mission()->shownTaskText, -1);
    EXPECT_EQ(scripts()->savedObjective, -1);
    EXPECT_TRUE(shop->IsActive() || InList(shop, 1)) << "revealed, not destroyed";

    // Not a checkpoint at all: nothing.
    EXPECT_FALSE(TestCheckpointReached(pending, true, -1, true));
    EXPECT_FALSE(TestCheckpointReached(nullptr, false, -1, true));
}

// --- the checkpoint waits ----------------------------------------------------------------------------

TEST_F(StoryWaits, CheckpointWaitShowsRoutesSkipsAndRewinds) {
    const int32_t teleports = AddMetaType("tele", kTeleportKind);
    struct GpsCase {
        int32_t metaType;
        bool gps;
    };
    // Checkpoints of metatypes 128, 137, 138 and 152 start without a route, others with one. Types
    // 129 and 100 stand for the others: they come last, when the larger indices have already
    // brought them into the table.
    const GpsCase gpsCases[] = {{128, false}, {137, false}, {138, false}, {152, false}, {129, true}, {100, true}};
    for (const GpsCase& g : gpsCases) {
        SCOPED_TRACE(g.metaType);
        const int32_t type = MetaTypeAt(g.metaType, 11);
        Checkpoint* c = MakeCheckpoint("gps" + std::to_string(g.metaType), {3000, 0, 0}, 300, type);
        // Start adds to the route, so what the case before left there would spoil the count.
        GPS::GetInstance()->ClearDestinations();
        auto* wait = Cmd<StoryWaitCheckpoint>();
        wait->checkpoint = T(c->name);
        wait->radius = -1;
        wait->show = wait->showOnMinimap = 1;
        wait->Start();
        EXPECT_EQ(Destinations().size(), g.gps ? 1u : 0u);
    }

    // Radius -1 keeps the checkpoint's own; a radius replaces it.
    Checkpoint* c = MakeCheckpoint("gate", {3000, 0, 0}, 300);
    auto* wait = Cmd<StoryWaitCheckpoint>();
    wait->checkpoint = T("gate");
    wait->radius = -1;
    wait->show = wait->showOnMinimap = 1;
    // Taken out of the world first, so that finding it in list 0 afterwards is the work of Start.
    manager->ReleaseObject(c);
    wait->Start();
    EXPECT_TRUE(InList(c, 0)) << "enabled";
    EXPECT_EQ(c->radius, 300);
    EXPECT_EQ(owner_->subject, c);
    EXPECT_EQ(std::string(wait->GetCheckpointName()), "gate");
    wait->radius = 120;
    wait->Start();
    EXPECT_EQ(c->radius, 120);
    // The hero is at the origin and the checkpoint 3000 units away with a radius of 120, so the
    // wait goes on and only the marks change.
    EXPECT_EQ(wait->Update(16), 0);
    EXPECT_TRUE(Listed(c)) << "marked while waiting";

    // Pause takes it off the maps, out of the world and off the route; resume brings all back.
    GPS::GetInstance()->ClearDestinations();
    // Exactly one destination, whatever the two starts above added, so that the counts after Pause
    // and Resume are clear.
    GPS::GetInstance()->AddDestination(c->GetPosition());
    wait->Pause();
    EXPECT_TRUE(InList(c, 4));
    EXPECT_FALSE(Listed(c));
    EXPECT_TRUE(Destinations().empty());
    wait->Resume();
    EXPECT_TRUE(InList(c, 0));
    EXPECT_TRUE(Listed(c));
    EXPECT_EQ(Destinations().size(), 1u);

    // FastForward takes it away without moving the player; Skip moves the player onto it.
    hero->SetPosition({0, 0, 0});
    wait->FastForward();
    EXPECT_TRUE(InList(c, 4));
    EXPECT_FALSE(Listed(c));
    EXPECT_TRUE(Destinations().empty());
    EXPECT_EQ(hero->GetPosition().X, 0.0f);
    // FastForward has taken the checkpoint out of the world; a new start brings it back, so that
    // Skip has something to take away.
    wait->Start();
    scripts()->savedObjective = 12;
    wait->Skip();
    EXPECT_TRUE(InList(c, 4));
    EXPECT_EQ(hero->GetPosition().X, 3000.0f) << "moved onto the checkpoint";
    EXPECT_EQ(scripts()->savedObjective, -1);

    // Once reached, the wait is done.
    wait->Start();
    // Skip left the hero standing on the checkpoint, so the first update after this start finds it
    // reached.
    EXPECT_EQ(wait->Update(16), 1);

    // Rewind takes a checkpoint away, but leaves a teleport.
    Checkpoint* t = MakeCheckpoint("door", {0, 0, 0}, 300, teleports);
    auto* atDoor = Cmd<StoryWaitCheckpoint>();
    atDoor->checkpoint = T("door");
    atDoor->radius = -1;
    // Rewound without having been started: the teleport must stay in the world either way.
    atDoor->Rewind();
    EXPECT_TRUE(InList(t, 0));
    // The reach above removed the checkpoint; it is started again so that its absence after Rewind
    // proves something.
    wait->Start();
    wait->Rewind();
    EXPECT_TRUE(InList(c, 4));

    // Show 0 hides the checkpoint: out of range, shown no more, no route and no marks.
    GPS::GetInstance()->ClearDestinations();
    auto* hidden = Cmd<StoryWaitCheckpoint>();
    hidden->checkpoint = T("gate");
    hidden->radius = -1;
    hidden->show = 0;
    hidden->Start();
    EXPECT_FALSE(c->shown());
    EXPECT_TRUE(InList(c, 1));
    EXPECT_TRUE(Destinations().empty());
    // 1000 units short of the checkpoint, far outside its radius of 120, so the update has no
    // reach to report and shows that waiting does not put a hidden checkpoint on the map.
    hero->SetPosition({2000, 0, 0});
    EXPECT_EQ(hidden->Update(16), 0);
    EXPECT_FALSE(Listed(c));
}

TEST_F(StoryWaits, CheckpointWaitOnAMissingCheckpointWaitsAndSaysSo) {
    // Captures from before Start, as the missing name may be reported by whichever call looks it
    // up first.
    gametest::LogCapture log;
    auto* wait = Cmd<StoryWaitCheckpoint>();
    wait->checkpoint = T("nowhere");
    wait->show = wait->showOnMinimap = 1;
    wait->Start();
    EXPECT_EQ(wait->Update(16), 0);
    EXPECT_EQ(wait->Update(16), 0);
    // With no checkpoint behind the command, each of its other steps must still be callable, and
    // none may repeat the message.
    wait->Pause();
    wait->Resume();
    wait->Skip();
    wait->Rewind();
    EXPECT_EQ(log.count("\"nowhere\""), 1u);
    EXPECT_EQ(log.count("owner"), 1u) << "the line names the script";
}

TEST_F(StoryWaits, CheckpointVehicleWaitTellsWhatIsMissing) {
    // The hero reaches this place only in the vehicle called van; the bike is there to be the
    // wrong one.
    Checkpoint* c = MakeCheckpoint("garage", {0, 0, 0}, 300);
    TestVehicle* right = MakeVehicle("van", {5000, 0, 0});
    TestVehicle* wrong = MakeVehicle("bike", {5000, 0, 0});
    const int32_t inVehicle = 501, onFoot = 502, wrongVehicle = 503;
    auto* wait = Cmd<StoryWaitCheckpointVehicle>();
    wait->checkpoint = T("garage");
    wait->textInVehicle = inVehicle;
    wait->textOnFoot = onFoot;
    wait->textWrongVehicle = wrongVehicle;
    wait->vehicleName = T("van");
    hero->SetPosition({4000, 0, 0});
    wait->Start();
    EXPECT_TRUE(InList(c, 4)) << "the place is measured, no checkpoint shown";
    // The steps share one command and run in order, so each expectation builds on the step before;
    // seat is null for a hero on foot.
    struct Step {
        const char* what;
        TestVehicle* seat;
        vector3d at;
        int32_t result;
        int32_t objective;
        int32_t saved;
    };
    // On foot the original 12300 is saved and replaced by 502; the second step must not save
    // again, or 502 would overwrite 12300. In a vehicle on the way the text is 501 and nothing
    // stays saved. At the place in the bike 503 is both shown and saved, so the next step on foot
    // still shows 503, with the saved text cleared. The van ends the wait and leaves the text
    // alone.
    const Step steps[] = {
        {"on foot, away", nullptr, {4000, 0, 0}, 0, onFoot, kObjective},
        {"on foot, still away", nullptr, {4000, 0, 0}, 0, onFoot, kObjective},
        {"in a vehicle, away", wrong, {4000, 0, 0}, 0, inVehicle, -1},
        {"in the wrong vehicle, there", wrong, {0, 0, 0}, 0, wrongVehicle, wrongVehicle},
        {"on foot, away again", nullptr, {4000, 0, 0}, 0, wrongVehicle, -1},
        {"in the right vehicle, there", right, {0, 0, 0}, 1, wrongVehicle, -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Seat(hero, s.seat);
        // Seat moves nobody, so the hero and the vehicle are both put at the step's place.
        hero->SetPosition(s.at);
        if (s.seat) s.seat->SetPosition(s.at);
        EXPECT_EQ(wait->Update(16), s.result);
        EXPECT_EQ(mission()->objectiveText, s.objective);
        EXPECT_EQ(scripts()->savedObjective, s.saved);
    }

    // A name of one character takes any vehicle.
    wait->vehicleName = T("x");
    Seat(hero, wrong);
    wrong->SetPosition({0, 0, 0});
    EXPECT_EQ(wait->Update(16), 1);
    Seat(hero, nullptr);
}

TEST_F(StoryWaits, StolenAndLandingWaits) {
    TestVehicle* car = MakeVehicle("loot", {700, 0, 0});
    // The same vehicle with and without marks: the subject and the end of the wait are alike,
    // while the pause map, the marker and the route follow the flag.
    for (const bool mark : {true, false}) {
        SCOPED_TRACE(mark);
        GPS::GetInstance()->ClearDestinations();
        auto* wait = Cmd<StoryWaitStolen>();
        wait->vehicle = T("loot");
        wait->mark = mark;
        wait->Start();
        EXPECT_EQ(scripts()->GetVehicleToSteal(), nullptr) << "not the script's current command";
        EXPECT_EQ(owner_->subject, car);
        EXPECT_EQ(Listed(car), mark);
        EXPECT_EQ(car->markerVariant, mark ? 1 : -1);
        EXPECT_EQ(Destinations().size(), mark ? 1u : 0u);
        EXPECT_EQ(wait->Update(16), 0);
        // Sitting in the vehicle is what ends the wait, and the update that notices it removes the
        // marks and the route as well.
        Seat(hero, car);
        EXPECT_EQ(wait->Update(16), 1);
        EXPECT_FALSE(Listed(car));
        EXPECT_EQ(car->markerVariant, -1);
        EXPECT_TRUE(Destinations().empty());
        Seat(hero, nullptr);
    }

    // Asks about the present state at each update, so the test can change the car between calls
    // without starting the command again.
    auto* landing = Cmd<WaitForPlayerLanding>();
    EXPECT_EQ(landing->Update(16), 1) << "on foot";
    Seat(hero, car);
    SetGrounded(car, false);
    EXPECT_EQ(landing->Update(16), 0) << "in the air";
    car->m_inWater = true;
    EXPECT_EQ(landing->Update(16), 1) << "in the water";
    car->m_inWater = false;
    // A single wheel on the ground counts as landed here, unlike the checkpoint's flagD, which
    // wants all four down.
    car->getWheel(1)->m_contact = true;
    EXPECT_EQ(landing->Update(16), 1) << "one wheel down";
    Seat(hero, nullptr);
}

TEST_F(StoryWaits, PhotoWaitNeverEndsByItself) {
    Character* model = MakeCharacter("model", {100, 0, 0});
    auto* wait = Cmd<StoryWaitPhoto>();
    wait->target = T("model");
    wait->Start();
    EXPECT_EQ(wait->photoTimer, 2000);
    EXPECT_EQ(wait->photoTaken, 0);
    EXPECT_TRUE(Listed(model));
    // Five updates of 1000 add up to 5000, well past the photo timer's 2000, and the wait still
    // does not end: time alone is not enough.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(wait->Update(1000), 0);
    wait->Rewind();
    EXPECT_FALSE(Listed(model));
    EXPECT_EQ(model->markerVariant, -1);
}

// --- targets ---------------------------------------------------------------------------------------

TEST_F(StoryWaits, KilledTakesItsTargetsInOrderAndMarksOnlyWhenAsked) {
    std::vector<Character*> people;
    // t1 to t10 stand 100 to 1000 units along X.
    for (int i = 1; i <= 10; ++i) people.push_back(MakeCharacter("t" + std::to_string(i), {float(i) * 100, 0, 0}));
    for (const bool mark : {true, false}) {
        SCOPED_TRACE(mark);
        auto* wait = Cmd<StoryWaitKilled>();
        wait->mark = mark;
        // The command keeps its targets in ten separate fields; the array of pointers lets the
        // loop below fill them by number.
        ScriptText* texts[] = {&wait->target1, &wait->target2, &wait->target3, &wait->target4, &wait->target5,
                               &wait->target6, &wait->target7, &wait->target8, &wait->target9, &wait->target10};
        for (int i = 0; i < 10; ++i) *texts[i] = T("t" + std::to_string(i + 1));
        wait->target6 = T("");
        wait->Start();
        std::string order;
        for (LevelObject* o : wait->targets) order += o->name + " ";
        // Nine of the ten, with t2 at the end: the second field is read after the others, so the
        // order of the list is not that of the field numbers.
        EXPECT_EQ(order, "t1 t3 t4 t5 t7 t8 t9 t10 t2 ");
        for (LevelObject* o : wait->targets) {
            // Being a mission target does not depend on the marks; the pause-map entry and marker
            // variant 0 do.
            EXPECT_TRUE(storystandin::IsMissionTarget(o)) << o->name;
            EXPECT_EQ(Listed(o), mark) << o->name;
            EXPECT_EQ(o->markerVariant, mark ? 0 : -1) << o->name;
        }
        EXPECT_EQ(wait->Update(16), 0);
        // Everyone dies except t3, so one update has to drop eight of the nine targets and keep
        // the right one.
        for (Character* c : people) c->m_stateFlags |= Character::kStateDead;
        people[2]->m_stateFlags &= ~uint32_t(Character::kStateDead);
        EXPECT_EQ(wait->Update(16), 0);
        // Stops the test here if the size is wrong, because the next line reads the first entry.
        ASSERT_EQ(wait->targets.size(), 1u);
        EXPECT_EQ(wait->targets[0], people[2]);
        if (mark) {
            EXPECT_FALSE(Listed(people[0])) << "the marks go with the dead";
        }
        people[2]->m_stateFlags |= Character::kStateDead;
        EXPECT_EQ(wait->Update(16), 1);
        // Brought back to life so that the second start has living targets to hold.
        for (Character* c : people) c->m_stateFlags &= ~uint32_t(Character::kStateDead);

        // The rewind takes the targets back only when they were marked.
        wait->Start();
        wait->Rewind();
        EXPECT_EQ(wait->targets.empty(), mark);
        EXPECT_EQ(storystandin::IsMissionTarget(people[0]), !mark);
        // The unmarked pass leaves its targets registered after the rewind, so the registration
        // and the marks are cleared by hand.
        storystandin::ForgetAll();
        for (Character* c : people) UnmarkObjectForPlayer(c);
    }
}

TEST_F(StoryWaits, BeatenHealsTheKnockedOutAndKeepsTheDeadUntilTheyGo) {
    Character* boxer = MakeCharacter("boxer", {100, 0, 0});
    Character* victim = MakeCharacter("victim", {200, 0, 0});
    TestVehicle* car = MakeVehicle("ride", {300, 0, 0});
    auto* wait = Cmd<StoryWaitBeaten>();
    wait->target1 = T("boxer");
    // Two characters, a vehicle and a name that belongs to nothing, to cover the kinds of target
    // the wait can be given.
    wait->target3 = T("victim");
    wait->target4 = T("ride");
    wait->target5 = T("ghost");
    gametest::LogCapture log;
    wait->Start();
    EXPECT_EQ(log.count("\"ghost\""), 1u) << "a target naming nothing is left out";
    ASSERT_EQ(wait->targets.size(), 3u);
    EXPECT_TRUE(storystandin::IsBeatenTarget(boxer));
    EXPECT_FALSE(storystandin::IsBeatenTarget(car)) << "characters only";
    EXPECT_TRUE(Listed(car));

    // One update meets three states: the boxer is knocked out, so he is healed and dropped; the
    // victim is dead without a knockout and stays; the wrecked vehicle is dropped.
    boxer->m_health = 1;
    boxer->m_isKnockOut = true;
    victim->m_stateFlags |= Character::kStateDead;
    car->m_wrecked = true;
    EXPECT_EQ(wait->Update(16), 0);
    ASSERT_EQ(wait->targets.size(), 1u);
    EXPECT_EQ(wait->targets[0], victim) << "dead without a beating: it stays";
    EXPECT_EQ(boxer->m_health, boxer->m_maxHealth) << "healed";
    EXPECT_FALSE(Listed(boxer));
    EXPECT_FALSE(Listed(car));
    // The dead victim was the last target. Once it is out of the world the wait has nothing left
    // to hold and ends.
    manager->ReleaseObject(victim);
    EXPECT_EQ(wait->Update(16), 1) << "out of the world";

    // The rewind clears what the start set.
    manager->EnableObject(victim);
    boxer->m_isKnockOut = false;
    wait->Start();
    wait->Rewind();
    EXPECT_TRUE(wait->targets.empty());
    EXPECT_FALSE(storystandin::IsBeatenTarget(boxer));
    EXPECT_FALSE(storystandin::IsMissionTarget(victim));
    EXPECT_FALSE(Listed(victim));

    // A target destroyed while held is let go.
    wait->Start();
    // There is no update between the destruction and the check, so the command lets go of the
    // object at the moment it is destroyed. Three targets become two.
    manager->DestroyObject(victim, false);
    EXPECT_EQ(wait->targets.size(), 2u);
}

// --- escape and protect -----------------------------------------------------------------------------

TEST_F(StoryWaits, EscapeIsDoneWhenEveryObjectIsLeftBehind) {
    auto* escape = Cmd<StoryWaitEscape>();
    EXPECT_EQ(escape->Update(16), 1) << "an empty list";

    Character* chaser = MakeCharacter("chaser", {500, 0, 0});
    TestVehicle* cruiser = MakeVehicle("cruiser", {100, 0, 0});
    Character* far = MakeCharacter("far", {0, 50000, 0});
    // The distance is how far the player must get from the object before it counts as left behind.
    struct Add {
        const char* name;
        int32_t distance;
    };
    // The adding commands fill one list in the story manager, and the escape command, made before
    // them, works on that list.
    for (const Add& a : {Add{"chaser", 1000}, Add{"cruiser", 1000}, Add{"far", 50000}}) {
        auto* add = Cmd<ObjectToEscape>();
        add->object = T(a.name);
        add->distance = a.distance;
        add->mark = 1;
        add->Start();
    }
    EXPECT_EQ(chaser->markerVariant, 2);
    ASSERT_EQ(StoryManager::GetInstance()->GetEscapeObjects().size(), 3u);
    // 50000 squared passes 32 bits: wrapped, the far one would count as left behind.
    EXPECT_EQ(escape->Update(16), 0);
    // One unit past its distance is enough, since exactly 50000 did not count a moment ago. With
    // that and the dead chaser, the cruiser at 100 units is what holds the wait.
    far->SetPosition({0, 50001, 0});
    chaser->m_stateFlags |= Character::kStateDead;
    EXPECT_EQ(escape->Update(16), 0) << "the cruiser is still near";
    EXPECT_EQ(chaser->markerVariant, -1) << "the dead lose their marks at once";
    // The cruiser has not moved, so being wrecked is what removes the last obstacle; the stunt
    // jump then delays an end that is otherwise due.
    cruiser->m_wrecked = true;
    GetJumpState().jumpInProgress = true;
    EXPECT_EQ(escape->Update(16), 0) << "held during a stunt jump";
    GetJumpState().jumpInProgress = false;
    EXPECT_EQ(escape->Update(16), 1);
    // The finished wait empties the shared list itself and removes the remaining marks.
    EXPECT_TRUE(StoryManager::GetInstance()->GetEscapeObjects().empty());
    EXPECT_EQ(cruiser->markerVariant, -1);
    EXPECT_FALSE(Listed(far));

    // The rewind takes the entry and the marks back.
    auto* add = Cmd<ObjectToEscape>();
    add->object = T("far");
    add->distance = 10;
    add->mark = 1;
    add->Start();
    add->Rewind();
    EXPECT_TRUE(StoryManager::GetInstance()->GetEscapeObjects().empty());
    EXPECT_EQ(far->markerVariant, -1);
}

TEST_F(StoryWaits, ProtectListAndItsRewindAndTheRemovalOfAllFailures) {
    Character* vip = MakeCharacter("vip", {0, 0, 0});
    StoryManager* story = StoryManager::GetInstance();
    auto* protect = Cmd<ObjectToProtect>();
    protect->object = T("vip");
    protect->failText = 900;
    protect->protect = 1;
    protect->Start();
    ASSERT_TRUE(story->IsProtected(vip));
    protect->Rewind();
    EXPECT_FALSE(story->IsProtected(vip));
    // protect 0 removes the object from the list when started. Its rewind puts the object back as
    // a new entry with this command's own text, 901, and not the 900 it was first protected with.
    auto* drop = Cmd<ObjectToProtect>();
    drop->object = T("vip");
    drop->protect = 0;
    drop->failText = 901;
    // Protected again, because the rewind above has removed it and the drop needs something to
    // take away.
    protect->Start();
    drop->Start();
    EXPECT_FALSE(story->IsProtected(vip));
    drop->Rewind();
    EXPECT_TRUE(story->IsProtected(vip)) << "the opposite of its start";

    // A protected object taken out of the world is lost (and never touched again); one to
    // escape from that goes is left behind.
    EXPECT_FALSE(story->CheckProtected());
    Character* chaser = MakeCharacter("chaser", {10, 0, 0});
    auto* escape = Cmd<ObjectToEscape>();
    escape->object = T("chaser");
    escape->distance = 1000;
    escape->Start();
    // A fresh escape command serves as well as an old one, because the list belongs to the story
    // manager. The chaser is 10 units away, short of its 1000.
    EXPECT_EQ(Cmd<StoryWaitEscape>()->Update(16), 0);
    // Both go the same way, but with opposite meaning: losing the protected object is a failure,
    // losing the chaser lets the escape end.
    manager->DestroyObject(vip, false);
    manager->DestroyObject(chaser, false);
    EXPECT_TRUE(story->CheckProtected());
    EXPECT_EQ(story->GetFailText(), 901) << "the entry the drop's rewind put back";
    EXPECT_EQ(Cmd<StoryWaitEscape>()->Update(16), 1);

    // Gives the mission a condition, so that the count of 0 below is the command's doing. The
    // protected list still has its entry for the same reason.
    ASSERT_TRUE(mission()->AddCondition(std::make_unique<CountdownWatcher>(5000, -1)));
    Cmd<StoryRemAllFail>()->Start();
    EXPECT_EQ(mission()->GetConditionCount(), 0);
    EXPECT_TRUE(story->GetProtectedObjects().empty());
}

// --- waits ---------------------------------------------------------------------------------------------

TEST_F(StoryWaits, ConditionWaitOverCompiledConditionSets) {
    scriptc::CompiledFiles files;
    std::string error;
    // Goes the whole way from source to files to the script manager. The two interrupt lines
    // become set 0, with properties 121 and 43, and set 1, with property 7.
    ASSERT_TRUE(scriptc::Compile("interrupt 121 43\ninterrupt 7\n"
                                 "script s\n StoryWaitCondition conditionSet=1 object1=\"a\"\nend\n",
                                 "story", files, &error))
        << error;
    ASSERT_TRUE(scriptc::WriteFiles(files, app_.data(), &error)) << error;
    scripts()->LoadInterruptConditions();
    ASSERT_EQ(scripts()->GetInterruptConditionCount(), 2);
    // The compiler refuses a set the source does not define.
    EXPECT_FALSE(scriptc::Compile("interrupt 7\nscript s\n StoryWaitCondition conditionSet=1\nend\n", "story",
                                  files, &error));
    EXPECT_NE(error.find("conditionSet"), std::string::npos) << error;

    auto* a = new Prop(false);
    Place(a, "a", {0, 0, 0}, gates_);
    auto* b = new Prop(false);
    Place(b, "b", {0, 0, 0}, gates_);
    auto* wait = Cmd<StoryWaitCondition>();
    wait->conditionSet = 0;
    wait->object1 = T("a");
    // References are taken in the order 1, 3, 2, as in the kill wait, so the name that finds
    // nothing lands between a and b.
    wait->object3 = T("nobody");
    wait->object2 = T("b");
    wait->Start();
    ASSERT_EQ(wait->objectCount, 3);
    // The unresolved reference keeps its place as null, and the search stops there: b is not
    // looked at although it has property 121.
    EXPECT_EQ(wait->objects[1], nullptr);
    b->values[121] = 1;
    EXPECT_EQ(wait->Update(16), 0) << "b comes after the unresolved reference";
    // One property of the set on one object is enough; 121 is still 0 on a.
    a->values[43] = 1;
    EXPECT_EQ(wait->Update(16), 1);
    a->values.clear();
    wait->conditionSet = 1;
    a->values[121] = 1;
    EXPECT_EQ(wait->Update(16), 0) << "set 1 asks for property 7 only";
    // The value 2 passes as well as 1 did.
    a->values[7] = 2;
    EXPECT_EQ(wait->Update(16), 1);

    gametest::LogCapture log;
    // With two sets loaded, 2 is just past the end and -1 before the beginning. Both keep the wait
    // going instead of ending it, and the two updates share one log line.
    wait->conditionSet = 2;
    EXPECT_EQ(wait->Update(16), 0);
    wait->conditionSet = -1;
    EXPECT_EQ(wait->Update(16), 0);
    EXPECT_EQ(log.count("condition set"), 1u) << "logged once";
}

TEST_F(StoryWaits, TimeLevelReleaseScriptAndDetectionWaits) {
    // StoryWait(0): the first update loads the duration, the second positive one ends it.
    auto* wait = Cmd<StoryWait>();
    wait->duration = 0;
    wait->Start();
    EXPECT_EQ(wait->Update(16), 0);
    // An update of no length takes nothing off the 0 that was loaded, so the wait is not over
    // until time really passes.
    EXPECT_EQ(wait->Update(0), 0);
    EXPECT_EQ(wait->Update(16), 1);
    wait->duration = 100;
    wait->Start();
    // The first update only loads, so its 50 is not taken off. After that 100 goes to 40, to 0 and
    // to -1, and the wait ends below 0.
    EXPECT_EQ(wait->Update(50), 0) << "loads 100";
    EXPECT_EQ(wait->Update(60), 0);
    EXPECT_EQ(wait->Update(40), 0) << "0 left is not over";
    EXPECT_EQ(wait->Update(1), 1);

    auto* level = Cmd<StoryWaitLevel>();
    level->level = 3;
    struct LevelCase {
        int32_t player;
        int32_t done;
    };
    // Level 3 or more ends the wait, and so does -1; 0 and 2 do not.
    for (const LevelCase& c : {LevelCase{-1, 1}, LevelCase{0, 0}, LevelCase{2, 0}, LevelCase{3, 1}, LevelCase{7, 1}}) {
        Player::GetInstance()->level = c.player;
        EXPECT_EQ(level->Update(16), c.done) << c.player;
    }

    Character* runner = MakeCharacter("runner", {0, 0, 0});
    auto* release = Cmd<StoryWaitObjectRelease>();
    release->objectName = T("runner");
    release->Start();
    EXPECT_EQ(release->Update(16), 0);
    // The object is destroyed for the game but its memory stays with the fixture, which is why its
    // list can still be checked on the next line.
    manager->DestroyObject(runner, false);
    EXPECT_TRUE(InList(runner, 4));
    EXPECT_EQ(release->Update(16), 1);
    release->objectName = T("nobody");
    release->Start();
    EXPECT_EQ(release->Update(16), 1) << "nothing to wait for";

    Script* other = scripttest::AddHeldScript("other");
    // Start notes the count as it is, so the four earlier finishes do not count; the fifth ends
    // the wait.
    other->finishCount = 4;
    auto* script = Cmd<StoryWaitScript>();
    script->storyScriptIndex = scripts()->GetScriptIndex(other);
    script->Start();
    EXPECT_EQ(script->Update(16), 0);
    other->finishCount = 5;
    EXPECT_EQ(script->Update(16), 1);

    auto* detected = Cmd<StoryWaitDetected>();
    // Set before the start, as a leftover would be. The first ConsumeDetection below returns
    // false, so the old detection has been dropped by then.
    storystandin::GetPlayerStoryBytes().detected = 1;
    detected->Start();
    EXPECT_EQ(detected->Update(16), 1) << "done at once";
    // The command itself ends at once and leaves the watch on; later detections are picked up
    // through ConsumeDetection.
    EXPECT_EQ(storystandin::GetPlayerStoryBytes().detectionWatch, 1);
    EXPECT_FALSE(StoryWaitDetected::ConsumeDetection());
    storystandin::GetPlayerStoryBytes().detected = 1;
    // A detection is handed out once: the second call returns false, and the watch is off
    // afterwards.
    EXPECT_TRUE(StoryWaitDetected::ConsumeDetection());
    EXPECT_FALSE(StoryWaitDetected::ConsumeDetection());
    EXPECT_EQ(storystandin::GetPlayerStoryBytes().detectionWatch, 0);
    detected->Start();
    detected->Rewind();
    EXPECT_EQ(storystandin::GetPlayerStoryBytes().detectionWatch, 0);
}

// --- the mission's timer and failure --------------------------------------------------------------------

TEST_F(StoryWaits, TimerOnAFullMissionAndFailureDuringASkip) {
    auto* timer = Cmd<StoryTimer>();
    timer->duration = 3000;
    timer->failScript = 4;
    timer->Start();
    EXPECT_EQ(mission()->GetConditionCount(), 1);
    // Fills the mission up to its limit, so that the next start of the timer is refused.
    while (mission()->GetConditionCount() < Mission::kMaxConditions)
        ASSERT_TRUE(mission()->AddCondition(std::make_unique<CountdownWatcher>(9000, -1)));
    // Refused, the countdown is destroyed (the sanitizer's leak check would see it otherwise).
    timer->Start();
    EXPECT_EQ(mission()->GetConditionCount(), Mission::kMaxConditions);
    // The failure below starts from a mission without countdowns.
    mission()->ClearConditions();

    StoryManager* story = StoryManager::GetInstance();
    auto* fail = Cmd<StoryFail>();
    fail->failText = 777;
    // During a skip the failure must leave the mission running and set no text.
    story->SetSkipFlag();
    fail->Start();
    EXPECT_EQ(mission()->GetState(), kMissionRunning) << "a skip does not fail";
    EXPECT_EQ(story->GetFailText(), -1);
    // Ends the skip by hand, so that the same command now takes effect.
    story->skipping = false;
    fail->Start();
    EXPECT_EQ(mission()->GetState(), kMissionFailed);
    // The text is kept by the story manager as well as by the mission.
    EXPECT_EQ(story->GetFailText(), 777);
    EXPECT_EQ(mission()->GetFailText(), 777);
    EXPECT_EQ(fail->Update(16), 0);
}

// --- wanted level -------------------------------------------------------------------------------------

TEST_F(StoryWaits, WantedLevelCommands) {
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    // Raise gives the larger of the two levels and drop the smaller: from 2 with parameter 4 they
    // give 4 and 2, from 4 with parameter 2 they give 4 and 2 again.
    struct Case {
        int32_t before;
        int32_t parameter;
        int32_t raised;
        int32_t dropped;
    };
    for (const Case& c : {Case{2, 4, 4, 2}, Case{4, 2, 4, 2}, Case{3, 3, 3, 3}, Case{0, 0, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.before) + " " + std::to_string(c.parameter));
        auto* raise = Cmd<StoryRaiseWanted>();
        raise->level = c.parameter;
        auto* drop = Cmd<StoryDropWanted>();
        drop->level = c.parameter;
        wanted->SetWantedLevel(c.before);
        raise->Start();
        EXPECT_EQ(wanted->GetLevel(), c.raised);
        // Set back, as the raise above may have changed the level that drop has to start from.
        wanted->SetWantedLevel(c.before);
        drop->Start();
        EXPECT_EQ(wanted->GetLevel(), c.dropped);
    }
    auto* set = Cmd<StorySetWanted>();
    set->level = 3;
    set->Start();
    EXPECT_EQ(wanted->GetLevel(), 3);
    // Setting the level sets the heat to match: level 3 brings 300.
    EXPECT_EQ(wanted->GetHeat(), 300);

    // The same command waits in both directions: atLeast 1 for a level of 3 or more, 0 for a level
    // of 1 or less. The level is still 3 here, so just the first is done.
    auto* waitAtLeast = Cmd<StoryWaitWantedLevel>();
    waitAtLeast->atLeast = 1;
    waitAtLeast->level = 3;
    auto* waitAtMost = Cmd<StoryWaitWantedLevel>();
    waitAtMost->atLeast = 0;
    waitAtMost->level = 1;
    EXPECT_EQ(waitAtLeast->Update(16), 1);
    EXPECT_EQ(waitAtMost->Update(16), 0);
    // The stunt jump holds back a wait whose level is already right.
    GetJumpState().jumpInProgress = true;
    EXPECT_EQ(waitAtLeast->Update(16), 0) << "held during a stunt jump";
    GetJumpState().jumpInProgress = false;
    wanted->SetWantedLevel(1);
    EXPECT_EQ(waitAtMost->Update(16), 1);
    EXPECT_EQ(waitAtLeast->Update(16), 0);

    auto* actors = Cmd<StoryEnableWantedForActors>();
    actors->on = 1;
    actors->Start();
    EXPECT_TRUE(wanted->allActsAreCrimes);
    actors->Rewind();
    EXPECT_FALSE(wanted->allActsAreCrimes);

    auto* range = Cmd<StorySetWantedLevelRange>();
    range->minimum = 2;
    range->maximum = 4;
    range->Start();
    EXPECT_EQ(wanted->minLevel, 2);
    EXPECT_EQ(wanted->maxLevel, 4);
    // Rewind goes back to the full range from 0 to 5.
    range->Rewind();
    EXPECT_EQ(wanted->minLevel, 0);
    EXPECT_EQ(wanted->maxLevel, 5);
    // -1 for both ends also gives the full range.
    range->minimum = range->maximum = -1;
    range->Start();
    EXPECT_EQ(wanted->minLevel, 0);
    EXPECT_EQ(wanted->maxLevel, 5);

    auto* lock = Cmd<StoryLockWantedLevel>();
    lock->on = 1;
    lock->threshold = 2;
    // The hold time arrives in the script manager's lock as its delay.
    lock->holdTime = 4000;
    lock->Start();
    EXPECT_TRUE(scripts()->GetWantedLock().on);
    EXPECT_EQ(scripts()->GetWantedLock().threshold, 2);
    EXPECT_EQ(scripts()->GetWantedLock().delay, 4000);
    lock->Rewind();
    EXPECT_FALSE(scripts()->GetWantedLock().on);
}

} // namespace
