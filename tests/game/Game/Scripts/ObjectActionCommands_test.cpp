// The commands that act on objects: moving onto another object and the skipped move, catch-up
// orders, the behaviour and its rewind, the random and waterside destinations, health, the
// throttled sound, particle effects, the projectile explosion, highlighting and held props.
#include "Game/Scripts/ObjectActionCommands.h"

#include "Core/Application.h"
#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/ObjectOrderStandIns.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "ScriptKit.h"
#include "../Combat/ParkingKit.h"
#include "../Varkon/PropKit.h"
#include "../../DeviceApplication.h"
#include "../../LogCapture.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using quarra::box3d;
using quarra::vector3d;

namespace {

// Milliseconds set by hand. The value outlives a test, so a test that depends on the clock sets it
// before each step.
uint32_t g_nowMs = 0;
uint32_t TestClock() {
    return g_nowMs;
}

// A vehicle of no class of its own, without seats.
class SeatlessVehicle : public Vehicle {
public:
    explicit SeatlessVehicle(bool deleteOnUnload) : Vehicle(deleteOnUnload) {}
    const char* GetExplodeAnimFile() const override { return ""; }
    void Simulate(float) override {}
    void ApplyImpulseAt(const quarra::vector3d&, float) override {}
};

class ObjectActions : public propkit::GameProps, protected scripttest::CommandMaker {
protected:
    // The reset comes first, so that the owner script is added to a ScriptManager that holds
    // nothing from an earlier test.
    ObjectActions() {
        ResetScripts();
        owner = scripttest::AddHeldScript("owner");
        Application::SetFrameClock(&TestClock);
    }
    // Commands go before the characters they may have acted on. The clock is unhooked too, so that
    // later tests do not run on g_nowMs.
    ~ObjectActions() override {
        Application::SetFrameClock(nullptr);
        commands_.clear();
        // The fixture owns the characters. One that is still in a list is taken out before the
        // delete, or the list would keep a dangling pointer.
        for (Character* c : characters_) {
            if (c->list) manager->RemoveFromList(c);
            delete c;
        }
        ResetScripts();
    }
    // Clears the state that outlives a test: scripts, the noted state of characters and orders,
    // the player pointer. Taking the calls last also drops what the reset itself may have noted.
    static void ResetScripts() {
        ScriptManager::GetInstance()->Clear();
        character::ForgetAll();
        objectorders::ForgetAll();
        SetPlayerObject(nullptr);
        TakeStandInCalls();
    }
    // Makes a plain object over an empty node. Only list 0 gets the active flag, so an object put
    // in list 1 or 2 stays inactive. The fixture keeps no pointer to it, unlike the characters.
    LevelObject* Put(const std::string& name, const vector3d& at, int32_t list) {
        auto* o = new LevelObject(true);
        o->name = name;
        o->sceneNode = new quarra::CEmptySceneNode(-1);
        o->SetPosition(at);
        if (list == 0) o->flags |= LevelObject::kFlagActive;
        manager->AddToList(o, list);
        return o;
    }
    // An active character of list 0 over an empty node.
    Character* MakeCharacter(const std::string& name) {
        // The metatype is added with the first character and shared by later ones; -1 means not
        // added yet. The fixture is built anew for each test, so the index never carries over.
        if (characterType_ < 0) {
            characterType_ = AddMetaType("ped", 10);
            manager->metaTypes[size_t(characterType_)].kindMask |= GameObjectManager::kCharacterBit;
        }
        // Built with false, where Put passes true: this object is deleted by the fixture's
        // destructor, through characters_.
        auto* c = new Character(false);
        c->name = name;
        c->SetMetaType(characterType_);
        c->sceneNode = new quarra::CEmptySceneNode(-1);
        c->flags |= LevelObject::kFlagActive;
        manager->AddToList(c, 0);
        characters_.push_back(c);
        return c;
    }
    // The stand-in calls since the last take that start with the prefix.
    static std::vector<std::string> CallsOf(const std::string& prefix) {
        // Taking the calls empties the whole record, including those that do not match the prefix.
        // Two checks in a row with different prefixes would therefore find nothing the second
        // time.
        std::vector<std::string> out;
        for (const std::string& c : TakeStandInCalls())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    std::vector<Character*> characters_;
    int32_t characterType_ = -1;
};

TEST_F(ObjectActions, MoveToBringsThePlayersVehicleAndItsSkipCompletesThePendingTurn) {
    LevelObject* door = Put("door", {400, 500, 0}, 1);
    Character* hero = MakeCharacter("hero");
    SetPlayerObject(hero);
    // The player's last vehicle (unnamed, in the world) and a free parking spot by the door.
    SeatlessVehicle car(false);
    // The car lives on the stack and is in no list, so the command can reach it only through the
    // hero's m_previousVehicle.
    car.sceneNode = new quarra::CEmptySceneNode(-1);
    parkingkit::ParkingSpot spot({450, 520, 0});
    // The first pass has no vehicle recorded, and the car must stay at the origin. The second
    // records it, and it must land on the spot at (450, 520) while the hero stands at the door
    // itself.
    for (bool recorded : {false, true}) {
        SCOPED_TRACE(recorded);
        hero->m_previousVehicle = recorded ? &car : nullptr;
        hero->SetPosition({0, 0, 0});
        car.SetPosition({0, 0, 0});
        auto* move = Cmd<ObjectMoveTo>();
        move->destination = T("door");
        // The hero's name is "hero", so "Player" is not matched by name here; it stands for the
        // object given to SetPlayerObject.
        move->object = T("Player");
        move->Start();
        // The start also makes the moved object the script's subject, which later commands of the
        // script can act on.
        EXPECT_EQ(owner->subject, hero);
        EXPECT_EQ(hero->GetPosition(), door->GetPosition());
        EXPECT_EQ(car.GetPosition(), recorded ? vector3d(450, 520, 0) : vector3d(0, 0, 0));
        EXPECT_EQ(CallsOf("Character::cancelAction"), std::vector<std::string>{"Character::cancelAction hero"});
    }
    // The car is a local and is destroyed before the fixture deletes the hero, so the pointer to
    // it is dropped here.
    hero->m_previousVehicle = nullptr;

    Character* ped = MakeCharacter("ped");
    auto* move = Cmd<ObjectMoveTo>();
    move->destination = T("door");
    move->object = T("ped");
    move->Start();
    EXPECT_EQ(ped->GetPosition(), door->GetPosition());
    EXPECT_EQ(CallsOf("Character::cancelAction"), std::vector<std::string>{"Character::cancelAction ped"});
    // Without a pending turn the skip only cancels the action; with one it plays the idle and
    // turns.
    move->Skip();
    // This check also empties the record, so the cancel noted by the first skip does not reach the
    // checks below.
    EXPECT_TRUE(CallsOf("Character::setAnimation").empty());
    ped->m_turnToPending = true;
    ped->m_turnToPoint = vector3d(1, 0, 0);
    move->Skip();
    EXPECT_EQ(CallsOf("Character::setAnimation"), std::vector<std::string>{"Character::setAnimation ped 79 1 125"});
    // The flag is cleared once the turn is done, so a turn is completed once and not again by a
    // further skip.
    EXPECT_FALSE(ped->m_turnToPending);
}

// Only something that can give a character gets the order: a ped does, a crate does not, and
// neither does a vehicle without a driver. Those last two must be passed over without a call.
TEST_F(ObjectActions, CatchUpGoesToTheCharacterOrDriverWithOrWithoutATarget) {
    Character* ped = MakeCharacter("ped");
    Put("boss", {0, 0, 0}, 0);
    Put("crate", {0, 0, 0}, 0);
    auto* empty = new SeatlessVehicle(true);
    empty->name = "empty_van";
    manager->AddToList(empty, 0);
    struct Case {
        const char* object;
        const char* target;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"ped", "boss", {"Character::setCatchUp ped boss 0.75 3 4"}},
        {"ped", "", {"Character::setCatchUp ped none 0.75 3 4"}},
        {"crate", "boss", {}},
        {"empty_van", "boss", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.object) + " -> " + c.target);
        auto* catchUp = Cmd<ObjectCatchUp>();
        // The two values reach the character in the opposite order, b before a: 4 and 3 here give
        // "3 4" in the call. The percentage becomes a fraction, 75 to 0.75.
        catchUp->a = 4;
        catchUp->b = 3;
        catchUp->speedPercent = 75;
        catchUp->object = T(c.object);
        catchUp->target = T(c.target);
        // A new capture for each case, so that the count below covers this start alone.
        gametest::LogCapture log;
        catchUp->Start();
        EXPECT_EQ(CallsOf("Character::setCatchUp"), c.calls);
        EXPECT_EQ(log.count("names no object"), 0u) << "an empty target is no missing object";
    }
    // The crate and van cases came after the ped's and left its state alone, so the order is still
    // on.
    EXPECT_FLOAT_EQ(objectorders::State(ped).catchUp.active, 1.0f);
    auto* catchUp = Cmd<ObjectCatchUp>();
    catchUp->speedPercent = 50;
    catchUp->object = T("ped");
    catchUp->target = T("boss");
    // A rewind without a start. The target is set to boss, yet the call carries none: the rewind
    // drops the target but still passes the speed, 50 as 0.5.
    catchUp->Rewind();
    EXPECT_EQ(CallsOf("Character::setCatchUp"), std::vector<std::string>{"Character::setCatchUp ped none 0.5 0 0"});
}

// With a behaviour table written by the data tool.
class ObjectBehaviors : public ObjectActions {
protected:
    // The table is held statically by BehaviorManager, so it is destroyed on both sides of a test
    // to keep one test's behaviours out of the next.
    ObjectBehaviors() { BehaviorManager::Destroy(); }
    ~ObjectBehaviors() override { BehaviorManager::Destroy(); }
    // Turns the JSON into the binary table with the Python tool, in the application's data folder,
    // and then loads it. A failed ASSERT leaves only this function, not the test that called it,
    // so callers check that the table is there.
    void WriteTable(const std::string& json) {
        const std::string in = app_.temporary() + "/table.json";
        ASSERT_TRUE(kztest::writeFile(in, json));
        const std::string tool = kztest::sourceDir() + "/tools/behavior_table.py";
        ASSERT_EQ(kztest::run(std::string(kztest::python3()) + " " + kztest::shellQuote(tool) + " write " +
                              kztest::shellQuote(in) + " " + kztest::shellQuote(app_.data() + "/Behaviors_pyarray.bin")),
                  0);
        BehaviorManager::Load();
    }

    // Declared before the file system, so it is built first and destroyed last.
    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
};

TEST_F(ObjectBehaviors, TheRewindRestoresTheRootOfItsStart) {
    WriteTable(R"J({"behaviors": [{"name": "Walk"}, {"name": "Run"}, {"name": "Hide"}]})J");
    // Stops the test if the table was not written or loaded. Three behaviours give the indices 0
    // to 2, so this asks for the last one.
    ASSERT_NE(BehaviorManager::GetBehavior(2), nullptr);
    Character* ped = MakeCharacter("ped");
    BehaviorController& controller = *ped->getBehavior();
    controller.SetBehavior(BehaviorManager::GetBehavior(0));
    // Set so that the start has something to clear: setting a behaviour also puts property 120
    // back to 0.
    ped->SetProperty(120, 1);
    auto* set = Cmd<ObjectSetBehavior>();
    set->behaviourIndex = 2;
    set->object = T("ped");
    set->Start();
    EXPECT_EQ(controller.GetBehavior(), BehaviorManager::GetBehavior(2));
    EXPECT_EQ(ped->GetProperty(120), 0);
    // Changed since by someone else: the rewind still goes back to the root of its start.
    controller.SetBehavior(BehaviorManager::GetBehavior(1));
    set->Rewind();
    EXPECT_EQ(controller.GetBehavior(), BehaviorManager::GetBehavior(0));

    // An index outside the table changes nothing.
    gametest::LogCapture log;
    // With indices 0 to 2 in the table, 3 is the first one outside it.
    auto* none = Cmd<ObjectSetBehavior>();
    none->behaviourIndex = 3;
    none->object = T("ped");
    none->Start();
    EXPECT_EQ(controller.GetBehavior(), BehaviorManager::GetBehavior(0));
    EXPECT_EQ(log.count("ObjectSetBehavior: no behaviour 3"), 1u);
    // The rewind of a start that was refused must not touch the root either.
    none->Rewind();
    EXPECT_EQ(controller.GetBehavior(), BehaviorManager::GetBehavior(0));
}

TEST_F(ObjectActions, RandomDestinationRules) {
    Character* ped = MakeCharacter("ped");
    // Placed away from the origin, so that a destination taken from the target (700 800) differs
    // from one around the ped (0 0 0).
    LevelObject* quarry = Put("quarry", {700, 800, 0}, 0);
    struct Case {
        const char* what;
        uint32_t stateFlags;
        bool pendingMove;
        bool property120;
        LevelObject* target;
        std::vector<std::string> calls;
    };
    // Both flags together count as driving. Seated alone is handled like walking, with 100 in the
    // call instead of 500.
    const uint32_t driving = Character::kStateSeated | Character::kStateWantToDrive;
    const std::vector<Case> cases = {
        {"held", Character::kStateHold, false, false, nullptr, {}},
        {"pending move", 0, true, false, nullptr, {}},
        {"property 120", 0, false, true, nullptr, {}},
        {"walking", 0, false, false, nullptr, {"Character::setDestination ped 0 0 0 100 1"}},
        {"seated, not driving", Character::kStateSeated, false, false, nullptr, {"Character::setDestination ped 0 0 0 100 1"}},
        {"driving", driving, false, false, nullptr, {"Character::setDestination ped 0 0 0 500 1"}},
        {"chasing", driving | Character::kStateDriveReckless, false, false, quarry,
         {"Character::setDestination ped 700 800 0 100 1"}},
        {"chasing nobody", driving | Character::kStateDriveReckless, false, false, nullptr,
         {"Character::setDriveReckless ped 0"}},
    };
    // One ped serves all cases, so the flags, target, pending move and property are each written
    // every time; nothing carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ped->m_stateFlags = c.stateFlags;
        ped->m_target = c.target;
        objectorders::State(ped).pendingMove = c.pendingMove;
        ped->SetProperty(120, c.property120 ? 1 : 0);
        // Confirms that the property took the value, or the "property 120" case could pass or fail
        // for another reason.
        ASSERT_EQ(ped->GetProperty(120) != 0, c.property120);
        // Drops whatever the setup above noted, so that only the command's own calls are compared.
        TakeStandInCalls();
        auto* set = Cmd<ObjectSetRandomDestination>();
        set->object = T("ped");
        set->Start();
        std::vector<std::string> calls;
        // The prefix is cut short on purpose: it lets through both setDestination and
        // setDriveReckless, the two possible answers, and nothing is hidden if one comes with the
        // other.
        for (const std::string& call : TakeStandInCalls())
            if (call.rfind("Character::setD", 0) == 0) calls.push_back(call);
        EXPECT_EQ(calls, c.calls);
    }
    ped->m_target = nullptr;
    ped->m_stateFlags = 0;
}

TEST_F(ObjectActions, TheWaterEdgeKeepsOnlyAStrictlyNearerResult) {
    const vector3d origin(0, 0, 0);
    struct Case {
        std::vector<vector3d> results;
        vector3d kept;
    };
    // The first row has six points all 500 away, (300, 400, 0) among them, so the first stays. In
    // the second, 900, 800 and 700 each replace the last, and the later 700s do not. In the third,
    // the origin itself, at distance 0, is a valid result.
    const std::vector<Case> cases = {
        {{{500, 0, 0}, {0, 500, 0}, {-500, 0, 0}, {0, -500, 0}, {300, 400, 0}, {400, 300, 0}}, {500, 0, 0}},
        {{{900, 0, 0}, {0, 800, 0}, {700, 0, 0}, {0, -700, 0}, {0, 0, 800}, {0, 700, 0}}, {700, 0, 0}},
        {{{1, 1, 1}, {5, 0, 0}, {0, 0, 0}, {0, 0, 0}, {9, 9, 9}, {0, 0, 1}}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> asked;
        const vector3d kept = NearestWaterEdge(origin, [&](int32_t kind) {
            asked.push_back(kind);
            return c.results[size_t(kind)];
        });
        EXPECT_EQ(kept, c.kept);
        // All six kinds are asked, once each and in order, even in the third row, where the third
        // answer could no longer be beaten.
        EXPECT_EQ(asked, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    }
    // Only characters of object kind 10 are sent.
    Character* ped = MakeCharacter("ped");
    ped->SetPosition({0, 0, 0});
    Put("crate", {0, 0, 0}, 0);
    // The crate has no metatype, so it is not sent. Only the number of calls is checked, not where
    // the ped goes.
    for (const char* name : {"ped", "crate"}) {
        auto* set = Cmd<ObjectSetNearestWaterEdgeDestination>();
        set->object = T(name);
        set->Start();
        EXPECT_EQ(CallsOf("Character::setDestination").size(), std::string(name) == "ped" ? 1u : 0u) << name;
    }
}

TEST_F(ObjectActions, GiveHealthRaisesOnlyTheMaximum) {
    Character* ped = MakeCharacter("ped");
    GameObject* prop = Make<GameObject>(box3d(vector3d(-50, -50, 0), vector3d(50, 50, 100)), {0, 0, 0});
    prop->name = "barrel";
    // Worked from 80 of 100: 40 more stops at 100, but with the raise both health and maximum
    // become 120. Taking 100 away gives -20, so health is not held at 0, and the raise never
    // lowers the maximum.
    struct Case {
        int32_t amount;
        uint8_t raise;
        int32_t health;
        int32_t maximum;
    };
    // From health 80 of 100.
    const Case cases[] = {{-30, 0, 50, 100}, {-30, 1, 50, 100}, {10, 0, 90, 100},
                          {40, 0, 100, 100}, {40, 1, 120, 120}, {-100, 1, -20, 100}};
    // Both kinds are tried because a character keeps its health in other fields than a prop; the
    // results are read through the shared getters.
    for (const char* name : {"ped", "barrel"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(c.amount) + " raise " + std::to_string(c.raise));
            if (ped == manager->FindObject(name, false)) {
                ped->m_health = 80;
                ped->m_maxHealth = 100;
            } else {
                prop->health = 80;
                prop->maxHealth = 100;
            }
            auto* give = Cmd<ObjectGiveHealth>();
            give->amount = c.amount;
            give->raiseMaximum = c.raise;
            give->object = T(name);
            give->Start();
            LevelObject* o = manager->FindObject(name, false);
            EXPECT_EQ(o->GetHealth(), c.health);
            EXPECT_EQ(o->GetMaxHealth(), c.maximum);
        }
    }

    // Script damage, and none for an indestructible object.
    struct Hit {
        LevelObject* object;
        bool indestructible;
        int32_t health;
    };
    const Hit hits[] = {{prop, false, 70}, {prop, true, 100}, {ped, true, 100}};
    for (const Hit& h : hits) {
        SCOPED_TRACE(h.object->name + (h.indestructible ? " indestructible" : ""));
        // Both are refilled each round, because the damage of the round before would otherwise
        // count: 100 less 30 gives 70, and an indestructible object stays at 100.
        ped->m_health = ped->m_maxHealth = 100;
        prop->health = prop->maxHealth = 100;
        h.object->indestructible = h.indestructible;
        auto* damage = Cmd<ObjectApplyDamage>();
        damage->amount = 30;
        damage->damageType = 1;
        damage->object = T(h.object->name);
        damage->Start();
        EXPECT_EQ(h.object->GetHealth(), h.health);
        h.object->indestructible = false;
    }
}

TEST_F(ObjectActions, EffectsOnCharactersOnly) {
    Character* ped = MakeCharacter("ped");
    // The throttled sound: once in 2000 ms of the application clock.
    struct Tick {
        uint32_t now;
        uint32_t lastPlayed;
    };
    // 6999 is 1999 ms after the last sound and stays silent; 7000 is exactly 2000 ms after it and
    // plays. 7100 is then measured from 7000, not from 5000.
    const Tick ticks[] = {{5000, 5000}, {6999, 5000}, {7000, 7000}, {7100, 7000}};
    for (const Tick& t : ticks) {
        g_nowMs = t.now;
        // Each tick uses a new command, so the throttle has to live on the character, in
        // m_lastSpeechTime.
        auto* vfx = Cmd<ObjectPlayVFX>();
        vfx->soundId = 3;
        vfx->object = T("ped");
        vfx->Start();
        EXPECT_EQ(ped->m_lastSpeechTime, t.lastPlayed) << t.now;
    }

    // Effect 3 and unknown effects start nothing; 1 starts the blood puddle once.
    SceneNodeManager::GetInstance()->SetModelMaker(
        [](const std::string&) { return quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1)); });
    // Loaded after the model maker is set, so that models asked for through it are empty nodes.
    Character::LoadParticles();
    // Runs one effect and counts the slots of the ped that hold a node. The count is a running
    // total; 1 after effect 1 is due to that effect because the two before it left 0.
    auto particle = [&](int32_t effect) {
        // The word class makes the compiler look up a type, even where a function or variable of
        // the same name would hide it.
        auto* fx = Cmd<class ObjectPlayParticleFX>();
        fx->effect = effect;
        fx->object = T("ped");
        fx->Start();
        int32_t held = 0;
        for (const PooledNode& e : ped->m_effects) held += e.node ? 1 : 0;
        return held;
    };
    EXPECT_EQ(particle(3), 0);
    EXPECT_EQ(particle(6), 0);
    EXPECT_EQ(particle(1), 1);
    // The ped gives back its nodes before the particles they came from are forgotten.
    ped->releaseEffects(true);
    Character::ForgetParticles();

    // No projectile metatype: nothing is made.
    const int32_t objectsBefore = manager->lists[0].Count() + manager->lists[2].Count();
    auto* explosion = Cmd<ObjectPlayProjectileExplosionSound>();
    explosion->object = T("ped");
    explosion->Start();
    // The second start uses an index far beyond the metatypes this test adds, so it must be
    // refused as well.
    objectorders::State(ped).projectileMetaType = 100000;
    explosion->Start();
    EXPECT_EQ(manager->lists[0].Count() + manager->lists[2].Count(), objectsBefore);
}

TEST_F(ObjectActions, HighlightMarksByVariantAndTheRewindUnmarks) {
    // Three entries in each, so the variants 0 to 2 have a slot and an icon.
    manager->markerSlots = {0, 0, 0};
    manager->markerIcons = {4, 5, 6};
    LevelObject* crate = Put("crate", {0, 0, 0}, 0);
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    auto* highlight = Cmd<ObjectHighlight>();
    highlight->object = T("crate");
    highlight->markerVariant = 1;
    highlight->Start();
    EXPECT_EQ(crate->markerVariant, 1);
    EXPECT_TRUE(menus->HasMapPoint(crate));
    // A start with -1 takes the mark away, so the same command can switch the highlight off
    // without a rewind.
    highlight->markerVariant = -1;
    highlight->Start();
    EXPECT_EQ(crate->markerVariant, -1);
    EXPECT_FALSE(menus->HasMapPoint(crate));
    // 0 is a real variant, not "off". The rewind below then gives -1 although the command still
    // holds 0.
    highlight->markerVariant = 0;
    highlight->Start();
    EXPECT_TRUE(menus->HasMapPoint(crate));
    highlight->Rewind();
    EXPECT_EQ(crate->markerVariant, -1);
    EXPECT_FALSE(menus->HasMapPoint(crate));
    manager->markerSlots.clear();
    manager->markerIcons.clear();
}

TEST_F(ObjectActions, HeldPropsAttachUnderTheirNodeAndComeBackToTheirModel) {
    Character* ped = MakeCharacter("ped");
    quarra::RefPtr<quarra::ISceneNode> hand(new quarra::CEmptySceneNode(-1));
    hand->setName("hand_r");
    ped->sceneNode->addChild(hand.get());
    // Builds a prop whose inner part is the piece to be held. The part sits at (5, 6, 7), so that
    // the zero position expected under the hand shows a reset and not just a default.
    auto model = [](const char* inner) {
        ScriptProp prop;
        prop.node = new quarra::CEmptySceneNode(-1);
        quarra::RefPtr<quarra::ISceneNode> part(new quarra::CEmptySceneNode(-1));
        part->setName(inner);
        part->setPosition({5, 6, 7});
        prop.node->addChild(part.get());
        prop.attachNode = "hand_r";
        prop.heldNode = inner;
        return prop;
    };
    ScriptProp phone = model("phone");
    ScriptProp cup = model("cup");
    AttachProp(ped, &phone);
    EXPECT_EQ(GetHeldProp(ped), &phone);
    quarra::RefPtr<quarra::ISceneNode> held = hand->findNodeByName("phone");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->getPosition(), vector3d(0, 0, 0)) << "an identity transform under the hand";
    // The part is moved rather than copied: while it is in the hand, its model no longer has it.
    EXPECT_FALSE(phone.node->findNodeByName("phone"));

    // The same record again: detached first, so the hand holds it once.
    AttachProp(ped, &phone);
    EXPECT_EQ(hand->getChildren().size(), 1u);
    EXPECT_EQ(GetHeldProp(ped), &phone);

    // Another record takes the hand's place; the first goes back to its model.
    AttachProp(ped, &cup);
    EXPECT_EQ(GetHeldProp(ped), &cup);
    // The part must be back under its model, or the phone could not be attached a second time.
    EXPECT_TRUE(phone.node->findNodeByName("phone"));
    EXPECT_FALSE(hand->findNodeByName("phone"));
    DetachProp(ped);
    EXPECT_EQ(GetHeldProp(ped), nullptr);
    EXPECT_TRUE(hand->getChildren().empty());

    // A missing hand or inner node attaches nothing.
    ScriptProp noHand = model("gun");
    // The ped has only "hand_r", so this attach node does not exist; the other record asks for
    // "club" in a model whose part is named "bat".
    noHand.attachNode = "hand_l";
    ScriptProp noInner = model("bat");
    noInner.heldNode = "club";
    // Nothing is held at this point, so a null held prop means that the attach itself did nothing.
    // It also leaves no pointer to these local records on the ped.
    for (ScriptProp* prop : {&noHand, &noInner}) {
        AttachProp(ped, prop);
        EXPECT_EQ(GetHeldProp(ped), nullptr);
        EXPECT_TRUE(hand->getChildren().empty());
    }

    // The player throws nothing from an empty throwable slot.
    SetPlayerObject(ped);
    auto* toss = Cmd<PropThrow>();
    toss->character = T("ped");
    // Emptied first, because the check below wants no call of any kind, not just no throw.
    TakeStandInCalls();
    toss->Start();
    EXPECT_TRUE(TakeStandInCalls().empty());
}

} // namespace
