// The commands that take hold of level objects: aliases and the searches that bind them, putting
// objects into the world (trains among them) and taking them out with their rewinds, spawning
// one of a list, the switches that restore their earlier values, the commands that act on the
// script's subject and the role assignment.
#include "Game/Scripts/ObjectCommands.h"

#include "Game/Scripts/ObjectOrderStandIns.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/GameObject/Train.h"
#include "Game/Varkon/GameObject/TrainManager.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/Path.h"

#include "ScriptKit.h"
#include "../Varkon/PropKit.h"
#include "../../LogCapture.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using quarra::box3d;
using quarra::vector3d;

namespace {

// Notes the properties it is given.
class NotingObject : public LevelObject {
public:
    explicit NotingObject(bool deleteOnUnload) : LevelObject(deleteOnUnload) {}
    // Only notes the pair and does not pass it on to LevelObject, so a test sees exactly what a
    // command sent, in order, repeats included.
    void SetProperty(int32_t id, int32_t value) override { set.push_back({id, value}); }
    std::vector<std::pair<int32_t, int32_t>> set;
};

// A vehicle of no class of its own, without seats.
class BareVehicle : public Vehicle {
public:
    explicit BareVehicle(bool deleteOnUnload) : Vehicle(deleteOnUnload) {}
    const char* GetExplodeAnimFile() const override { return ""; }
    void Simulate(float) override {}
    void ApplyImpulseAt(const quarra::vector3d&, float) override {}
};

class ObjectCommandsTest : public propkit::GameProps, protected scripttest::CommandMaker {
protected:
    // Scripts and trains are cleared before the owner script is added, so that it starts on an
    // empty ScriptManager.
    ObjectCommandsTest() {
        ResetScripts();
        TrainManager::GetInstance()->Forget();
        owner = scripttest::AddHeldScript("owner");
    }
    // The commands go first, then the characters, which this fixture owns. One in a list is taken
    // out before its delete so that the list keeps no dangling pointer; those never added have a
    // null list.
    ~ObjectCommandsTest() override {
        commands_.clear();
        for (Character* c : characters_) {
            if (c->list) manager->RemoveFromList(c);
            delete c;
        }
        TrainManager::GetInstance()->Forget();
        ResetScripts();
    }
    static void ResetScripts() {
        ScriptManager::GetInstance()->Clear();
        character::ForgetAll();
        objectorders::ForgetAll();
        SetPlayerObject(nullptr);
        TakeStandInCalls();
    }

    // A plain object at a place in a list (active in list 0).
    template <class O = LevelObject>
    O* Put(const std::string& name, const vector3d& at, int32_t list, int32_t metatype = -1) {
        // Works for any object type that can be built from a single bool. The object type decides
        // the class, while Place does everything that is common to them.
        O* o = new O(true);
        Place(o, name, at, list, metatype);
        return o;
    }
    void Place(LevelObject* o, const std::string& name, const vector3d& at, int32_t list, int32_t metatype) {
        o->name = name;
        // A node already set is kept: train cars come with a model that has a size, and an empty
        // node in its place would lose it.
        if (!o->sceneNode) o->sceneNode = new quarra::CEmptySceneNode(-1);
        o->SetPosition(at);
        // With -1 the metatype is left alone, for plain objects and for train cars, which get
        // their index written directly.
        if (metatype >= 0) o->SetMetaType(metatype);
        if (list == 0) o->flags |= LevelObject::kFlagActive;
        manager->AddToList(o, list);
    }
    // A character of a metatype with the character flag (kept out of the lists unless asked).
    Character* MakeCharacter(const std::string& name) {
        // One metatype serves all characters of a test and is added with the first. Unlike Place,
        // this gives the character no node and no list, so a test can use one as a subject without
        // it being in the world.
        if (characterType_ < 0) {
            characterType_ = AddMetaType("ped", 43);
            manager->metaTypes[size_t(characterType_)].kindMask |= GameObjectManager::kCharacterBit;
        }
        auto* c = new Character(false);
        c->name = name;
        c->SetMetaType(characterType_);
        characters_.push_back(c);
        return c;
    }
    // Looks an object up by its own name or by an alias, which is how the tests see what a command
    // has bound.
    LevelObject* Find(const char* name) { return manager->FindObject(name, false); }
    // Compares the object's own list pointer with the manager's list, so an object in no list is
    // in none of them.
    bool InList(const LevelObject* o, int32_t list) const { return o->list == manager->GetList(list); }

    std::vector<Character*> characters_;
    int32_t characterType_ = -1;
};

// The name search looks among the inactive objects and the checkpoint search among the active
// ones: crate_active, 5 away, loses to box_x at 10 in the first and wins in the second. The
// reference, at distance 0, is not its own answer.
TEST_F(ObjectCommandsTest, ClosestSearchesBindTheNearestAndEachStartsAfresh) {
    Put("ref", {0, 0, 0}, 1);
    Put("far_ref", {1000, 0, 0}, 1);
    Put("crate_a", {100, 0, 0}, 2);
    Put("crate_b", {-100, 0, 0}, 2);
    Put("crate_c", {800, 0, 0}, 2);
    Put("box_x", {10, 0, 0}, 2);
    Put("cp_1", {500, 0, 0}, 0);
    Put("cp_2", {200, 0, 0}, 0);
    Put("crate_active", {5, 0, 0}, 0);
    struct Case {
        bool checkpoint;
        const char* reference;
        const char* namePart;
        const char* bound;
    };
    // From ref the crates are 100, 100 and 800 away, and the checkpoints 500 and 200. From far_ref
    // at 1000, crate_c is 200 away, ahead of crate_a at 900 and crate_b at 1100.
    const Case cases[] = {
        // crate_b lies exactly as far: the first found keeps it.
        {false, "ref", "crate", "crate_a"},
        {false, "ref", "", "box_x"},
        {true, "ref", "cp", "cp_2"},
        {true, "ref", "crate", "crate_active"},
        // Farther than anything found before: a search that kept its best would bind nothing.
        {false, "far_ref", "crate", "crate_c"},
        {false, "ref", "nothing", nullptr},
        {false, "nobody", "crate", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case has its own alias, so that a binding made by an earlier case cannot be taken
        // for this one's result.
        const std::string alias = "found" + std::to_string(n++);
        SCOPED_TRACE(alias);
        gametest::LogCapture log;
        if (c.checkpoint) {
            auto* find = Cmd<ObjectFindClosestCheckpoint>();
            find->alias = T(alias);
            find->reference = T(c.reference);
            find->namePart = T(c.namePart);
            find->Start();
        } else {
            auto* find = Cmd<ObjectFindClosestByName>();
            find->alias = T(alias);
            find->reference = T(c.reference);
            find->namePart = T(c.namePart);
            find->Start();
        }
        LevelObject* found = Find(alias.c_str());
        if (c.bound) {
            ASSERT_NE(found, nullptr);
            // The alias leads to the object, but the object's own name is unchanged.
            EXPECT_EQ(found->name, c.bound);
        } else {
            EXPECT_EQ(found, nullptr);
            // Finding null is not enough: an alias entry without an object would look the same, so
            // the list of aliases is searched too.
            for (const GameObjectManager::Alias& a : manager->aliases) EXPECT_NE(a.name, alias) << "bound to nothing";
            // The shared beginning of both command names is counted, so this holds for either
            // search. An unknown reference and a name that matches nothing each log once.
            EXPECT_EQ(log.count("ObjectFindClosest"), 1u);
        }
    }
}

TEST_F(ObjectCommandsTest, FindRandomWaitsForACandidateAndPicksOneAtRandom) {
    const int32_t kind16 = AddMetaType("k16", 16);
    const int32_t kind10 = AddMetaType("k10", 10);
    // The hero stands at the origin, so an object's X is its distance from the player: alpha 100,
    // bravo 200, zz 300.
    LevelObject* player = Put("hero", {0, 0, 0}, 0);
    SetPlayerObject(player);
    Put("alpha", {100, 0, 0}, 2, kind16);
    Put("bravo", {200, 0, 0}, 2, kind16);
    LevelObject* zz = Put("zz", {300, 0, 0}, 2, kind16);
    // Lets zz match the name part "brav" through its alias, though its own name does not contain
    // it.
    manager->SetAlias("bravissimo", zz);
    // Nearest of its kind but active, and in none of the expected lists: kind 16 is picked from
    // the inactive objects. With a limit of 50 it is the only one in reach, so that case finds
    // nobody.
    Put("active16", {10, 0, 0}, 0, kind16);
    Put("walker_1", {50, 0, 0}, 0, kind10);
    Put("walker_2", {60, 0, 0}, 0, kind10);
    Put("sleeper", {60, 0, 0}, 2, kind10);
    struct Case {
        int32_t kind;
        const char* namePart;
        int32_t maxSq;
        // In the order in which the objects were added, because the pick is an index into them.
        // The limit is inclusive: bravo at exactly 200 passes 200 * 200. For 55 * 55 = 3025,
        // walker_1 passes with 2500 and walker_2 fails with 3600.
        std::vector<std::string> candidates;
    };
    const std::vector<Case> cases = {
        {16, "", 1000000, {"alpha", "bravo", "zz"}},
        {16, "brav", 1000000, {"bravo", "zz"}},
        {16, "", 200 * 200, {"alpha", "bravo"}},
        {10, "walker", 1000000, {"walker_1", "walker_2"}},
        {10, "", 55 * 55, {"walker_1"}},
        {16, "", 50 * 50, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string alias = "pick" + std::to_string(n++);
        SCOPED_TRACE(alias);
        auto* find = Cmd<ObjectFindRandom>();
        find->alias = T(alias);
        find->namePart = T(c.namePart);
        find->maximumSquaredDistance = c.maxSq;
        find->objectKind = c.kind;
        find->Start();
        // The seed is set twice: once to work out the draw here, and again so that the command
        // draws the same number. It is set after Start, since the search is made in Update, and
        // this holds only while Update draws once.
        std::srand(7);
        const int expected = c.candidates.empty() ? -1 : std::rand() % int(c.candidates.size());
        std::srand(7);
        const int32_t done = find->Update(16);
        LevelObject* picked = Find(alias.c_str());
        // A result of 0 keeps the command running, so it can try again on a later update; 1 means
        // done. Until then no alias is bound.
        if (expected < 0) {
            EXPECT_EQ(done, 0) << "no candidate: it waits";
            EXPECT_EQ(picked, nullptr);
            continue;
        }
        EXPECT_EQ(done, 1);
        ASSERT_NE(picked, nullptr);
        EXPECT_EQ(picked->name, c.candidates[size_t(expected)]);
    }
}

TEST_F(ObjectCommandsTest, EnablingAnActiveObjectTakesItOutFirstThenPlacesIt) {
    std::vector<std::string> told;
    // The watcher is in the active list and writes down each object that leaves the world, which
    // shows the removal even though the target is active again by the end.
    manager->AddToList(new leveltest::Watcher(&told, "watcher"), 0);
    LevelObject* spot = Put("spot", {50, 60, 70}, 1);
    spot->SetRotationEuler({0, 0, 90});
    // The target starts out with everything that enabling has to sweep away or reset: it is
    // active, has an alias and an interaction, and is marked released.
    LevelObject* target = Put("target", {0, 0, 0}, 0);
    manager->SetAlias("old", target);
    manager->SetInteraction(target, 3, 0, 0, 0, 100.0f);
    target->released = true;

    auto* enable = Cmd<ObjectEnable>();
    enable->alias = T("tgt");
    enable->place = T("spot");
    enable->object = T("target");
    enable->flag = 1;
    enable->Start();
    EXPECT_EQ(told, std::vector<std::string>{"watcher<-target"}) << "taken out of the world first";
    // The interaction and the earlier alias go with the removal; only the alias the command names
    // is bound afterwards.
    EXPECT_EQ(manager->GetInteractions().size(), 0u);
    EXPECT_EQ(Find("old"), nullptr);
    EXPECT_EQ(Find("tgt"), target);
    EXPECT_TRUE(target->IsActive());
    EXPECT_TRUE(InList(target, 0));
    // Position and rotation both come from the place, which is why the spot was turned.
    EXPECT_EQ(target->GetPosition(), vector3d(50, 60, 70));
    EXPECT_TRUE(target->GetRotation() == spot->GetRotation());
    EXPECT_FALSE(target->released);
    // Follows the command's flag, 1 here; the start with 0 further down clears it again.
    EXPECT_TRUE(target->scriptFlag20);
    EXPECT_EQ(target->ownerScript, owner);
    EXPECT_EQ(owner->subject, target);

    // The rewind hands it to the manager; enabled again before the purge, it comes back whole.
    enable->Rewind();
    EXPECT_TRUE(manager->IsPendingDeletion(target));
    // The rewind also ends the script's hold on the object, so the script no longer counts as its
    // owner while it waits for the purge.
    EXPECT_EQ(target->ownerScript, nullptr);
    enable->flag = 0;
    // The object still exists until the purge, so the same command can take it back from the
    // pending deletions into the active list.
    enable->Start();
    EXPECT_TRUE(InList(target, 0));
    EXPECT_TRUE(target->IsActive());
    EXPECT_FALSE(target->scriptFlag20);

    // A place that names nothing changes nothing.
    gametest::LogCapture log;
    // The place is looked up before the object is touched. Otherwise the target would already be
    // out of the world when the lookup fails.
    enable->place = T("nowhere");
    enable->Start();
    EXPECT_TRUE(target->IsActive());
    EXPECT_EQ(log.count("ObjectEnable: \"nowhere\" names no object"), 1u);
}

TEST_F(ObjectCommandsTest, TheRewindLeavesThePlayersVehicleWithThePlayerUnlessThePlayerMustLeaveIt) {
    const int32_t vanType = AddMetaType("van", 43, {}, true);
    LevelObject* hero = Put("hero", {0, 0, 0}, 0);
    SetPlayerObject(hero);
    Put("garage", {100, 0, 0}, 1);
    struct Case {
        bool playerInside;
        bool mustLeave;
        bool destroyed;
        bool takenAway;
        const char* call;
    };
    // The van is spared only when the player is inside, need not leave and the van is not
    // destroyed. In the second row the player is put out first, and then the van goes. In the
    // last, zero health means that it goes even with the player inside, and without a call to
    // leave.
    const Case cases[] = {
        {true, false, false, false, nullptr},
        {true, true, false, true, "Character::leaveVehicleNow hero"},
        {false, false, false, true, nullptr},
        {true, false, true, true, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "van" + std::to_string(n++);
        SCOPED_TRACE(name);
        // Starts in list 2, inactive, so that being active after the start is the work of the
        // command. Each case has its own van, because the earlier ones are not purged.
        auto* van = Put<BareVehicle>(name, {0, 0, 0}, 2, vanType);
        auto* enable = Cmd<ObjectEnable>();
        enable->alias = T(name + "_mission");
        enable->place = T("garage");
        enable->object = T(name);
        enable->Start();
        ASSERT_TRUE(van->IsActive());
        van->m_health = c.destroyed ? 0 : 100;
        GetPlayerState().currentVehicle = c.playerInside ? van : nullptr;
        objectorders::State(hero).mustLeaveVehicle = c.mustLeave;
        // Drops what the start and the setup noted, so that only the rewind's calls are compared.
        TakeStandInCalls();
        enable->Rewind();
        // The script lets go of the van in every case, whether it stays or is taken away.
        EXPECT_EQ(van->ownerScript, nullptr);
        EXPECT_EQ(manager->IsPendingDeletion(van), c.takenAway);
        EXPECT_EQ(van->released, !c.takenAway) << "let go, it stays with the player";
        std::vector<std::string> calls;
        for (const std::string& call : TakeStandInCalls())
            if (call.rfind("Character::leaveVehicleNow", 0) == 0) calls.push_back(call);
        EXPECT_EQ(calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
        // The player state outlives the case, so the pointer to this van is cleared before the
        // next one is made.
        GetPlayerState().currentVehicle = nullptr;
    }
}

TEST_F(ObjectCommandsTest, EnablingTrainCarsAndEngines) {
    Path* path = Put<Path>("rails", {0, 0, 0}, 2);
    // Six points, from 0 to 5000 along X, so that behind the engine means a smaller X in the check
    // below.
    for (float x = 0; x <= 5000; x += 1000) path->AddPoint({x, 0, 0});
    path->metaTypeIndex = 345;
    // Makes an engine or a plain car by metatype. The order counts: the model and the index are
    // set before Init, which can then use them. The index is written directly, as no such metatype
    // is added to the table here.
    auto train = [&](const std::string& name, int32_t metatype) {
        TrainCar* car = metatype == EngineCar::kEngineMetaType ? new EngineCar(true) : new TrainCar(true);
        car->sceneNode = propkit::Model(box3d(vector3d(-150, -400, 0), vector3d(150, 400, 300)));
        Place(car, name, {0, 0, 0}, 2, -1);
        car->metaTypeIndex = metatype;
        car->Init();
        return car;
    };
    auto* engine = static_cast<EngineCar*>(train("engine", 214));
    engine->SetPath(path);
    // Init was already run inside the lambda, but without a path; it is run again now that there
    // is one.
    engine->Init();
    LevelObject* plain = Put("plain", {0, 0, 0}, 2);
    struct Case {
        const char* object;
        int32_t metatype;
        const char* place;
        bool placed;
    };
    // Cars are accepted only with an engine as their place, and refused on the bare path or at a
    // plain object. An engine can take either the path or another engine, where it joins as a
    // further car.
    const Case cases[] = {
        {"car_77", 77, "engine", true},    {"car_236", 236, "engine", true}, {"car_344", 344, "plain", false},
        {"car_505", 505, "rails", false},  {"loco_on_path", 214, "rails", true}, {"loco_behind", 214, "engine", true},
        {"loco_nowhere", 214, "plain", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        // Cars placed by earlier cases stay in the train, so the newest one is checked as the last
        // of the engine's cars.
        TrainCar* car = train(c.object, c.metatype);
        auto* enable = Cmd<ObjectEnable>();
        enable->place = T(c.place);
        enable->object = T(c.object);
        enable->Start();
        EXPECT_EQ(car->IsActive(), c.placed);
        const bool onPath = std::string(c.place) == "rails";
        if (onPath && c.placed) {
            // The cast holds because only an engine is expected to be placed directly on the path.
            EXPECT_EQ(static_cast<EngineCar*>(car)->path, path);
        } else if (c.placed) {
            EXPECT_EQ(car->GetOwnerTrain(), engine);
            EXPECT_EQ(engine->cars.back(), car);
            // Laid out behind the engine along the path.
            EXPECT_LT(car->GetPosition().X, engine->GetPosition().X);
        } else {
            // An engine that was not placed may count as its own train, so owning itself is
            // accepted beside having no owner.
            EXPECT_TRUE(car->GetOwnerTrain() == nullptr || car->GetOwnerTrain() == car);
            EXPECT_TRUE(std::find(engine->cars.begin(), engine->cars.end(), car) == engine->cars.end());
        }
    }
    (void)plain;
}

TEST_F(ObjectCommandsTest, DisableRewindsByEnablingOrByANewObjectUnderTheReference) {
    const int32_t statueType = AddMetaType("statue", 43);
    const int32_t thugType = AddMetaType("thug", 43);
    LevelObject* statue = Put("statue_1", {0, 0, 0}, 0, statueType);
    LevelObject* thug = Put("thug_1", {0, 0, 0}, 0, thugType);
    // The flag decides what the purge does: a spawned object is destroyed, while one without it
    // goes back to the inactive list. That is why the two rewinds differ.
    thug->flags |= LevelObject::kFlagSpawned;

    auto* disableStatue = Cmd<ObjectDisable>();
    disableStatue->object = T("statue_1");
    disableStatue->Start();
    // The start notes the metatype, because after a purge there may be no object left to read it
    // from.
    EXPECT_EQ(disableStatue->metatype, statueType);
    EXPECT_TRUE(manager->IsPendingDeletion(statue));
    disableStatue->Rewind();
    EXPECT_TRUE(InList(statue, 0)) << "back before the purge";
    disableStatue->Start();
    manager->PurgeDeleted();
    EXPECT_TRUE(InList(statue, 2)) << "a placed object is only put away";
    // The same object comes back from list 2, so the pointer to the statue is still good, before
    // the purge and after.
    disableStatue->Rewind();
    EXPECT_TRUE(InList(statue, 0));
    EXPECT_TRUE(statue->IsActive());

    auto* disableThug = Cmd<ObjectDisable>();
    disableThug->object = T("thug_1");
    disableThug->Start();
    // From here on the thug pointer must not be used, so the object is looked up by name only.
    manager->PurgeDeleted();
    ASSERT_EQ(Find("thug_1"), nullptr) << "a spawned object is gone after the purge";
    disableThug->Rewind();
    LevelObject* fresh = Find("thug_1");
    ASSERT_NE(fresh, nullptr);
    // The new object is made from the metatype the start noted, and it answers to the old
    // reference through an alias.
    EXPECT_EQ(fresh->metaTypeIndex, thugType);
    EXPECT_STREQ(manager->GetAliasName(fresh), "thug_1");

    // A start that disabled nothing brings nothing back.
    int32_t before = 0;
    // Counts every list, so an object brought back anywhere would show up in the total.
    for (const ObjectList& l : manager->lists) before += l.Count();
    auto* disableGhost = Cmd<ObjectDisable>();
    disableGhost->object = T("ghost");
    disableGhost->Start();
    disableGhost->Rewind();
    int32_t after = 0;
    for (const ObjectList& l : manager->lists) after += l.Count();
    EXPECT_EQ(after, before);
    EXPECT_EQ(Find("ghost"), nullptr);
}

TEST_F(ObjectCommandsTest, SpawnFromListPicksBySeededRandAndItsRewindLetsTheObjectGo) {
    // Templates of placed transformations, which keep their place without a node.
    const std::vector<int32_t> types = {AddMetaType("gang_a", 16), AddMetaType("gang_b", 16), AddMetaType("gang_c", 16)};
    LevelObject* corner = Put("corner", {300, 400, 0}, 1);
    (void)corner;
    // Several seeds, so that a command that always took the same entry would be found out unless
    // all draws happened to agree.
    for (unsigned seed : {1u, 2u, 3u, 11u}) {
        SCOPED_TRACE(seed);
        auto* spawn = Cmd<ObjectSpawnFromList>();
        spawn->place = T("corner");
        spawn->metatypeNumbers.values = types;
        spawn->alias = T("gang");
        std::srand(seed);
        // The same formula as the command: the remainder of one rand() by the number of types, so
        // three types give an index of 0 to 2. Seeding again lets the command repeat the draw.
        const int32_t expected = types[size_t(std::rand()) % types.size()];
        std::srand(seed);
        spawn->Start();
        // The command remembers what it made, and the rewind works from that pointer rather than
        // from the alias.
        LevelObject* o = spawn->spawned;
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->metaTypeIndex, expected);
        EXPECT_TRUE(InList(o, 0));
        EXPECT_TRUE(o->IsActive());
        EXPECT_EQ(o->GetPosition(), vector3d(300, 400, 0));
        EXPECT_EQ(Find("gang"), o);
        EXPECT_EQ(o->ownerScript, owner);
        spawn->Rewind();
        EXPECT_EQ(spawn->spawned, nullptr);
        EXPECT_EQ(manager->GetAliasName(o), nullptr);
        EXPECT_EQ(o->ownerScript, nullptr);
        EXPECT_TRUE(o->released);
        EXPECT_TRUE(manager->IsPendingDeletion(o));
        // Ends the round with the object really gone, so the next seed starts without it and o is
        // not used again.
        manager->PurgeDeleted();
    }
    // Destroyed by the world before the rewind: the rewind leaves it alone.
    auto* spawn = Cmd<ObjectSpawnFromList>();
    spawn->place = T("corner");
    spawn->metatypeNumbers.values = types;
    spawn->alias = T("gang");
    spawn->Start();
    ASSERT_NE(spawn->spawned, nullptr);
    // The alias is taken off before the object is destroyed, so that no alias is left pointing at
    // it.
    manager->RemoveAliases(spawn->spawned);
    manager->DestroyObject(spawn->spawned, true);
    spawn->Rewind();
    EXPECT_EQ(spawn->spawned, nullptr);

    // Nothing to pick from: nothing spawns.
    gametest::LogCapture log;
    // The list of types is empty, and a remainder by zero is undefined in C++, so the command has
    // to stop before the draw. It logs once and binds no alias.
    auto* empty = Cmd<ObjectSpawnFromList>();
    empty->place = T("corner");
    empty->alias = T("none");
    empty->Start();
    EXPECT_EQ(empty->spawned, nullptr);
    EXPECT_EQ(Find("none"), nullptr);
    EXPECT_EQ(log.count("ObjectSpawnFromList: no metatype to pick from"), 1u);
}

TEST_F(ObjectCommandsTest, SwitchesRestoreTheirEarlierValues) {
    Character* ped = MakeCharacter("ped");
    manager->AddToList(ped, 0);
    LevelObject* crate = Put("crate", {0, 0, 0}, 0);
    // Includes cases where the switch already has the wanted value, such as a targetable ped set
    // to 1. A rewind that merely flipped the switch would leave false there; the earlier value,
    // true, has to be remembered.
    struct Case {
        const char* object;
        bool indestructible;
        bool before;
        uint8_t on;
    };
    const Case cases[] = {
        {"ped", false, true, 0},   {"ped", false, false, 1},  {"ped", false, true, 1},  {"crate", false, true, 0},
        {"crate", false, false, 1}, {"crate", true, false, 1}, {"crate", true, true, 0}, {"ped", true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.object) + (c.indestructible ? " indestructible " : " targetable ") +
                     std::to_string(c.before) + " -> " + std::to_string(c.on));
        LevelObject* o = Find(c.object);
        // A character keeps this as a bit in its flags and other objects as a field, so reading it
        // depends on the object. The setup below writes it to the same place.
        auto targetable = [&] {
            return o == ped ? ped->isTargetable() : o->targetable;
        };
        if (c.indestructible) {
            o->indestructible = c.before;
            auto* set = Cmd<ObjectSetIndestructible>();
            set->object = T(c.object);
            set->on = c.on;
            set->Start();
            EXPECT_EQ(o->indestructible, c.on != 0);
            set->Rewind();
            EXPECT_EQ(o->indestructible, c.before);
        } else {
            if (o == ped)
                ped->flags = c.before ? ped->flags | Character::kObjectTargetable
                                      : ped->flags & ~uint32_t(Character::kObjectTargetable);
            else
                o->targetable = c.before;
            auto* set = Cmd<ObjectSetTargetable>();
            set->object = T(c.object);
            set->on = c.on;
            set->Start();
            EXPECT_EQ(targetable(), c.on != 0);
            set->Rewind();
            EXPECT_EQ(targetable(), c.before);
        }
    }
    // Metatype 284 is also back to full health.
    GameObject* gate = Make<GameObject>(box3d(vector3d(-50, -50, 0), vector3d(50, 50, 100)), {0, 0, 0});
    gate->name = "gate";
    gate->metaTypeIndex = ObjectSetIndestructible::kResetMetaType;
    // Far from full, so that the rewind has to refill it. The other objects get only the switch
    // back.
    gate->health = 10;
    auto* set = Cmd<ObjectSetIndestructible>();
    set->object = T("gate");
    set->on = 1;
    set->Start();
    set->Rewind();
    EXPECT_EQ(gate->health, gate->maxHealth);
    EXPECT_FALSE(gate->indestructible);
}

TEST_F(ObjectCommandsTest, PropertyAndImmobilizedActOnTheSubject) {
    auto* subject = Put<NotingObject>("subject", {0, 0, 0}, 0);
    auto* other = Put<NotingObject>("other", {0, 0, 0}, 0);
    auto* property = Cmd<ObjectSetProperty>();
    property->propertyId = 120;
    property->object = T("other");
    property->value = 1;
    // The subject is set by hand. The command names "other", but the property must go to the
    // subject, and "other" must be given nothing.
    owner->subject = subject;
    property->Start();
    EXPECT_EQ(subject->set, (std::vector<std::pair<int32_t, int32_t>>{{120, 1}}));
    EXPECT_TRUE(other->set.empty());

    Character* held = MakeCharacter("held");
    Character* named = MakeCharacter("named");
    manager->AddToList(held, 0);
    manager->AddToList(named, 0);
    // Noted before the command runs, to show that the character it names keeps its mass while the
    // script has another subject.
    const float mass = named->m_mass;
    auto* immobilize = Cmd<ObjectSetImmobilized>();
    immobilize->object = T("named");
    immobilize->on = 1;
    owner->subject = held;
    immobilize->Start();
    EXPECT_FLOAT_EQ(held->m_mass, ObjectSetImmobilized::kImmobileMass);
    EXPECT_FLOAT_EQ(named->m_mass, mass) << "the subject, not the object named";
    owner->subject = nullptr;
    // The same command with no subject set, so the only thing left to act on is the object it
    // names.
    immobilize->Start();
    EXPECT_FLOAT_EQ(named->m_mass, ObjectSetImmobilized::kImmobileMass) << "without a subject, the object named";
    // Switching off gives a mass of its own, 5e-5, in place of the immobile one.
    immobilize->on = 0;
    immobilize->Start();
    EXPECT_FLOAT_EQ(named->m_mass, 5e-5f);
}

TEST_F(ObjectCommandsTest, AssignSlotsAndRoles) {
    LevelObject* player = Put("hero", {0, 0, 0}, 0);
    SetPlayerObject(player);
    Character* subject = MakeCharacter("ped");
    Character* leader = MakeCharacter("leader");
    // The role picks who is meant and the slot what is done with it. Role 5 gives the player and
    // role 7 the subject's follow target, or nobody if it has none. Slot 2 sets the move target
    // and slot 4 the assigned vehicle; slot 9 does nothing.
    struct Case {
        int32_t role;
        int32_t slot;
        bool withLeader;
        bool pendingMove;
        std::vector<std::string> calls;
    };
    // A pending move blocks the move target of role 5, but not the roles that go to a role point:
    // role 15 still makes its call with a move pending.
    const std::vector<Case> cases = {
        {5, 2, false, false, {"Character::setMoveTarget ped hero"}},
        {5, 2, false, true, {}},
        {7, 2, false, false, {}},
        {7, 2, true, false, {"Character::setMoveTarget ped leader"}},
        {11, 2, true, false, {"Character::goToRolePoint ped 11"}},
        {15, 2, false, true, {"Character::goToRolePoint ped 15"}},
        {5, 4, false, false, {"Character::setAssignedVehicle ped hero"}},
        {5, 9, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("role " + std::to_string(c.role) + " slot " + std::to_string(c.slot));
        // Follow target, pending move and subject are written for each case, as the same ped is
        // used for all of them.
        subject->m_followTarget = c.withLeader ? leader : nullptr;
        objectorders::State(subject).pendingMove = c.pendingMove;
        owner->subject = subject;
        TakeStandInCalls();
        auto* assign = Cmd<ObjectAssign>();
        assign->sourceRole = c.role;
        assign->slot = c.slot;
        assign->Start();
        std::vector<std::string> calls;
        for (const std::string& call : TakeStandInCalls())
            if (call.rfind("Character::", 0) == 0) calls.push_back(call);
        EXPECT_EQ(calls, c.calls);
    }
    // The characters are deleted by the fixture, so the link between them is taken away first. The
    // subject stays set for the two slots below.
    subject->m_followTarget = nullptr;
    auto* source = Cmd<ObjectAssign>();
    source->sourceRole = 5;
    source->slot = 1;
    source->Start();
    // Slots 1 and 3 are checked by the state they leave on the subject: slot 1 sets its source,
    // slot 3 its target.
    EXPECT_EQ(character::State(subject).source, player);
    auto* target = Cmd<ObjectAssign>();
    target->sourceRole = 5;
    target->slot = 3;
    target->Start();
    EXPECT_EQ(subject->m_target, player);
    // Without a subject nothing happens.
    owner->subject = nullptr;
    TakeStandInCalls();
    // The command that has just worked is run again, so the missing subject is the only
    // difference. The record was emptied before it, and no call at all may follow.
    target->Start();
    EXPECT_TRUE(TakeStandInCalls().empty());
}

} // namespace
