// Checkpoints and teleports: range by camera distance, icons and map points, pairing by name,
// walking into a teleport, arming, the teleporting flag, unloading, the loader's rows and the
// trigger record reader against damaged records.
#include "PresentationKit.h"

#include "Game/HUD/Minimap.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/World/Checkpoint.h"
#include "Game/World/Teleport.h"
#include "Game/World/World.h"

#include "../../GameDataKit.h"

#include "quarra/core/Timer.h"

#include <random>

using namespace presenttest;
using quarra::vector3d;

namespace {

// Builds the record most tests here start from. Its numbers are load-bearing: the walking test
// stands the player 299 and 301 units from a teleport to straddle the radius of 300, and the first
// test reads paramA, paramB and both flags back from the loaded object. Changing a value here
// means changing those tests as well.
TriggerData Trigger(const std::string& name, int32_t kind, int32_t mapIcon = 0) {
    TriggerData r;
    static_cast<LevelObjectData&>(r) = leveltest::Common(name, kind);
    r.mapIcon = mapIcon;
    r.flags = 1;
    r.paramA = 3;
    r.paramB = 4;
    r.flagD = true;
    r.radius = 300;
    // Counts only scripts of category 0. With "intro" (0), "other_category" (1) and
    // "move_to_bridge_exit" (0) added in that order, index 1 selects the last of them.
    r.scriptIndex = 1;
    r.flagG = true;
    return r;
}

// The menu manager, script manager, teleporting flag and game timer are shared by the whole
// process, so the fixture resets them both before and after each test. Otherwise map points or
// scripts from one test would shift the counts and script indices the next one expects.
class Checkpoints : public Presentation {
protected:
    Checkpoints() { Clear(); }
    ~Checkpoints() override {
        Clean();
        Clear();
    }
    void Clear() {
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        NativeMenuMgr::GetInstance()->fullScreenMenu = false;
        ScriptManager::GetInstance()->Clear();
        Teleport::ResetTeleporting();
        // The tests set absolute times such as 1000 and 2500, so the clock has to start from a
        // known value.
        quarra::Timer::setTime(0);
    }
    // The object the manager loads from the record's bytes, put in its list.
    template <class T>
    T* Load(const TriggerData& record) {
        // The stream reads straight from this vector, which therefore has to stay alive until
        // LoadGameObject returns. The const_cast is there because BufferStream takes a non-const
        // pointer.
        const std::vector<uint8_t> bytes = leveltest::BytesOf(record);
        BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        DataStream stream(&buffer, 0);
        LevelObject* o = manager->LoadGameObject(stream);
        EXPECT_TRUE(o && IsOfType(o->GetTypeRecord(), &T::kTypeRecord));
        // Objects start in list 2, so when a test finds one in list 0 or 1, a later call must have
        // moved it there.
        manager->AddToList(o, 2);
        return static_cast<T*>(o);
    }
};

// The index of the manager's list the object is in; -1 when none.
int ListOf(LevelObject* o) {
    // Compares the object's list pointer with the manager's lists, so it reports what the object
    // itself records and does not search the lists' contents.
    for (int i = 0; i < GameObjectManager::kListCount; ++i)
        if (o->list == GameObjectManager::GetInstance()->GetList(i)) return i;
    return -1;
}

// A player standing somewhere, counting its resets.
class Walker : public Transformation {
public:
    Walker() : Transformation(false) { name = "player"; }
    // Replaces the inherited Reset and only counts, which lets the walking test show that entering
    // a teleport resets the player exactly once.
    void Reset() override { ++resets; }
    int resets = 0;
};

} // namespace

TEST_F(Checkpoints, RangeFollowsTheCameraAtTwentyThousandUnits) {
    Checkpoint* c = Load<Checkpoint>(Trigger("gate", 11, 5));
    EXPECT_EQ(c->radius, 300);
    EXPECT_EQ(c->paramA, 3);
    EXPECT_EQ(c->paramB, 4);
    EXPECT_TRUE(c->flagD && c->flagG && !c->underwaterOnly);
    // With the checkpoint at x = 100, a camera at 20100 is exactly 20000 units away and still in
    // range, while 20101 is just out. The last step, -19900, is the same 20000 units from the
    // other side.
    c->SetPosition(vector3d(100, 0, 0));

    CameraManager* camera = CameraManager::GetInstance();
    struct Step {
        float x;
        int list;
        bool wanted;
    };
    // The repeated 20101 checks that a second update out of range changes nothing, and the 20100
    // after it that the checkpoint comes back.
    const Step steps[] = {{20100, 0, true}, {20101, 1, false}, {20101, 1, false}, {20100, 0, true}, {-19900, 0, true}};
    for (const Step& s : steps) {
        camera->SetPosition(vector3d(s.x, 0, 0));
        c->Update();
        EXPECT_EQ(ListOf(c), s.list) << s.x;
        EXPECT_EQ((c->flags & LevelObject::kFlagNodeWanted) != 0, s.wanted) << s.x;
    }

    // A cinematic scene or a full-screen menu: out of range whatever the distance.
    ScriptManager::GetInstance()->SetCinematicSceneLoaded(true);
    // The camera is still at -19900, which is in range, so only the cinematic scene can account
    // for the move to list 1.
    c->Update();
    EXPECT_EQ(ListOf(c), 1);
    ScriptManager::GetInstance()->SetCinematicSceneLoaded(false);
    c->Update();
    EXPECT_EQ(ListOf(c), 0);
    NativeMenuMgr::GetInstance()->fullScreenMenu = true;
    c->Update();
    EXPECT_EQ(ListOf(c), 1);
    NativeMenuMgr::GetInstance()->fullScreenMenu = false;

    // Switched off: nothing.
    c->updateEnabled = false;
    // The menu is closed and the camera in range, so an enabled checkpoint would return to list 0
    // here. Staying in list 1 shows that Update did nothing.
    c->Update();
    EXPECT_EQ(ListOf(c), 1);
}

TEST_F(Checkpoints, IconsDecideFlagMapPointAndMinimap) {
    struct Case {
        int32_t icon;
        bool flag, point;
    };
    // Three outcomes are covered: 33 gives neither marker flag nor map point, five icons give
    // both, and 5 and 0 give a point without the flag. Icon 0 therefore does not mean "no point".
    const Case cases[] = {{33, false, false}, {43, true, true}, {31, true, true}, {37, true, true},
                          {40, true, true},   {44, true, true}, {5, false, true},  {0, false, true}};
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    for (const Case& k : cases) {
        // Drops the calls recorded by the previous icon, so the counts below belong to this one.
        TakeStandInCalls();
        menus->mapPoints.clear();
        Checkpoint* c = Load<Checkpoint>(Trigger("icon" + std::to_string(k.icon), 11, k.icon));
        EXPECT_EQ((c->flags & LevelObject::kFlagMinimapMarker) != 0, k.flag) << k.icon;
        EXPECT_EQ(menus->mapPoints.size(), k.point ? 1u : 0u) << k.icon;
        // The minimap call goes with the map point and not with the marker flag: icon 5 makes the
        // call although its flag stays clear.
        EXPECT_EQ(Calls("Minimap").size(), k.point ? 1u : 0u) << k.icon;
        if (k.point) {
            EXPECT_EQ(menus->mapPoints[0].mapIcon, uint8_t(k.icon));
            EXPECT_EQ(menus->mapPoints[0].zero, 0);
        }
        // Loading again adds no second point; unloading takes point and marker away.
        c->Load(Trigger(c->name, 11, k.icon));
        EXPECT_EQ(menus->mapPoints.size(), k.point ? 1u : 0u) << k.icon;
        // Forgets the calls made while loading, leaving only those of the unload to be counted.
        TakeStandInCalls();
        manager->DestroyInList(c);
        EXPECT_TRUE(menus->mapPoints.empty()) << k.icon;
        // Expected for icon 33 too: unloading asks the minimap to remove the marker even when no
        // point was ever added.
        EXPECT_EQ(Calls("Minimap::Remove").size(), 1u) << k.icon;
    }
    // Ids run on.
    menus->mapPoints.clear();
    // The cases above have already used up ids, so the expected ones are taken relative to the
    // counter's present value.
    const int32_t next = menus->nextMapPointId;
    Load<Checkpoint>(Trigger("a", 11, 1));
    Load<Checkpoint>(Trigger("b", 11, 1));
    ASSERT_EQ(menus->mapPoints.size(), 2u);
    EXPECT_EQ(menus->mapPoints[0].id, next);
    EXPECT_EQ(menus->mapPoints[1].id, next + 1);
}

TEST_F(Checkpoints, TeleportsPairByTheirNamePrefixes) {
    Teleport* enter = Load<Teleport>(Trigger("BridgeEnter", 22));
    Teleport* tunnelExit = Load<Teleport>(Trigger("TunnelExit", 22));
    Teleport* firstExit = Load<Teleport>(Trigger("BridgeExit", 22));
    // Pairing is a separate pass over the listed teleports, run once both ends are loaded.
    // "BridgeEnter" and "BridgeExit" share the prefix "Bridge"; "TunnelExit" has no counterpart
    // yet and stays unpaired.
    Teleport::PairAll();
    EXPECT_EQ(enter->partner, firstExit);
    EXPECT_EQ(firstExit->partner, enter);
    EXPECT_EQ(tunnelExit->partner, nullptr);

    // A duplicate name leaves a one-way link: enter now points to the second exit while the first
    // still points to enter. Code that follows partner can't assume that the partner points back.
    Teleport* secondExit = Load<Teleport>(Trigger("BridgeExit", 22));
    Teleport::PairAll();
    EXPECT_EQ(enter->partner, secondExit) << "the later match wins";
    EXPECT_EQ(secondExit->partner, enter);
    EXPECT_EQ(firstExit->partner, enter) << "the first still points back";

    // Short names and names without the words pair with nothing.
    Teleport* enterOnly = Load<Teleport>(Trigger("Enter", 22));
    Teleport* exitOnly = Load<Teleport>(Trigger("Exit", 22));
    Teleport* plain = Load<Teleport>(Trigger("Bridge", 22));
    Teleport::PairAll();
    // "Enter" and "Exit" both leave an empty prefix, so these two match each other. "Bridge"
    // contains neither word and stays alone.
    EXPECT_EQ(enterOnly->partner, exitOnly);
    EXPECT_EQ(plain->partner, nullptr);

    // Unloading one teleport empties the list and clears every link to it.
    EXPECT_EQ(Teleport::GetAll().size(), 7u);
    manager->DestroyInList(enter);
    // The six remaining teleports are still loaded but no longer listed, so a later PairAll does
    // not see them.
    EXPECT_TRUE(Teleport::GetAll().empty());
    EXPECT_EQ(firstExit->partner, nullptr);
    EXPECT_EQ(secondExit->partner, nullptr);
    Teleport* later = Load<Teleport>(Trigger("TunnelEnter", 22));
    Teleport::PairAll();
    EXPECT_EQ(later->partner, nullptr) << "the earlier TunnelExit is no longer listed";
    EXPECT_EQ(Teleport::GetAll().size(), 1u);
}

TEST_F(Checkpoints, WalkingIntoAnArmedTeleportStartsItsScriptOnce) {
    ScriptManager* scripts = ScriptManager::GetInstance();
    scripts->AddScript("intro", 0);
    scripts->AddScript("other_category", 1);
    Script* move = scripts->AddScript("move_to_bridge_exit", 0);
    Teleport* enter = Load<Teleport>(Trigger("BridgeEnter", 22));
    Teleport* exit = Load<Teleport>(Trigger("BridgeExit", 22));
    Teleport::PairAll();
    enter->SetPosition(vector3d(0, 0, 0));
    // The exit is about 3002 units from the camera, within the 5000 unit limit, so both ends are
    // updated normally.
    exit->SetPosition(vector3d(3000, 0, 0));
    Walker player;
    SetPlayerObject(&player);
    CameraManager::GetInstance()->SetPosition(vector3d(0, 100, 0));

    // Outside the radius: shown and armed.
    player.SetPosition(vector3d(0, 400, 0));
    enter->Update();
    exit->Update();
    EXPECT_TRUE(enter->flags & LevelObject::kFlagNodeWanted);
    EXPECT_TRUE(enter->armed && exit->armed);

    // Walking in: target, one start and one frame of the script, both ends disarmed, and the
    // player itself not moved.
    quarra::Timer::setTime(1000);
    player.SetPosition(vector3d(0, 299, 0));
    enter->Update();
    // Update only records where the player should go. The unchanged position below shows that the
    // move itself is left to others.
    EXPECT_EQ(GetPlayerState().teleportTarget, exit);
    // The script holds no command: started and run for a frame, it finishes.
    EXPECT_EQ(move->finishCount, 1);
    EXPECT_EQ(player.resets, 1);
    EXPECT_EQ(player.GetPosition(), vector3d(0, 299, 0));
    // The exit is disarmed as well, so a player arriving inside its radius is not sent straight
    // back.
    EXPECT_FALSE(enter->armed || exit->armed);
    EXPECT_TRUE(Teleport::IsTeleporting());
    enter->Update();
    EXPECT_EQ(move->finishCount, 1) << "disarmed";

    // The flag lasts 1500 ms of game time.
    quarra::Timer::setTime(2499);
    // The teleport began at 1000, so 2499 is 1499 ms later and the flag still holds; at 2500 the
    // full 1500 ms have passed. The player is still inside the radius throughout, but the disarmed
    // teleport does not fire again.
    enter->Update();
    EXPECT_TRUE(Teleport::IsTeleporting());
    quarra::Timer::setTime(2500);
    enter->Update();
    EXPECT_FALSE(Teleport::IsTeleporting());

    // Arriving at the exit: within its radius it stays disarmed; outside it re-arms.
    player.SetPosition(vector3d(3000, 100, 0));
    // The player is 100 units from the exit here and 301 units in the next step. Only leaving the
    // 300 unit radius arms it again, and doing so starts no script.
    exit->Update();
    EXPECT_FALSE(exit->armed);
    player.SetPosition(vector3d(3000, 301, 0));
    exit->Update();
    EXPECT_TRUE(exit->armed);
    EXPECT_EQ(move->finishCount, 1);
    player.SetPosition(vector3d(0, 500, 0));
    enter->Update();
    EXPECT_TRUE(enter->armed);

    // A player who may not teleport disarms the partner but goes nowhere.
    GetPlayerState().teleportTarget = nullptr;
    // Bit 0x4 of stateFlags2 blocks the teleport. The enter side stays armed, so once the bit is
    // cleared the next update fires without the player stepping out first, which the following
    // case relies on.
    GetPlayerState().stateFlags2 = 0x4;
    player.SetPosition(vector3d(0, 0, 0));
    enter->Update();
    EXPECT_EQ(GetPlayerState().teleportTarget, nullptr);
    EXPECT_TRUE(enter->armed);
    EXPECT_FALSE(exit->armed);
    GetPlayerState().stateFlags2 = 0;

    // A script number naming no story script starts nothing; the target is still set.
    enter->scriptIndex = 9;
    // Only two scripts of category 0 exist, so index 9 selects none. The exit is still disarmed
    // from the step before, which shows that only the entered teleport's own armed flag matters.
    player.SetPosition(vector3d(0, 0, 0));
    enter->Update();
    EXPECT_EQ(GetPlayerState().teleportTarget, exit);
    EXPECT_EQ(move->finishCount, 1);

    // Beyond 5000 units of the camera a teleport is hidden and does nothing.
    CameraManager::GetInstance()->SetPosition(vector3d(0, 5001, 0));
    // Armed by hand because the previous walk-in disarmed it. The player still stands at its
    // centre, so remaining armed shows that the walk-in was not handled.
    enter->armed = true;
    enter->Update();
    EXPECT_FALSE(enter->flags & LevelObject::kFlagNodeWanted);
    EXPECT_TRUE(enter->armed);
}

TEST_F(Checkpoints, UnpairedAndUnderwaterTeleports) {
    // Fills index 0, so that the records' scriptIndex of 1 selects s1.
    ScriptManager::GetInstance()->AddScript("s0", 0);
    Script* s1 = ScriptManager::GetInstance()->AddScript("s1", 0);
    Walker player;
    SetPlayerObject(&player);

    // No partner: nothing happens.
    Teleport* lonely = Load<Teleport>(Trigger("CaveEnter", 22));
    Teleport::PairAll();
    lonely->Update();
    EXPECT_TRUE(lonely->armed);
    EXPECT_EQ(GetPlayerState().teleportTarget, nullptr);
    EXPECT_EQ(s1->finishCount, 0);

    // Under water only: hidden and disarmed on land; works in the water.
    TriggerData r = Trigger("LakeEnter", 22);
    r.underwaterOnly = true;
    Teleport* lake = Load<Teleport>(r);
    Teleport* shore = Load<Teleport>(Trigger("LakeExit", 22));
    Teleport::PairAll();
    shore->SetPosition(vector3d(2000, 0, 0));
    lake->Update();
    EXPECT_FALSE(lake->armed);
    EXPECT_FALSE(lake->flags & LevelObject::kFlagNodeWanted);
    GetPlayerState().underWater = true;
    // The update on land left the lake teleport disarmed. The player therefore has to be seen
    // outside the radius once before walking in can trigger it.
    player.SetPosition(vector3d(0, 1000, 0));
    lake->Update();
    EXPECT_TRUE(lake->armed);
    player.SetPosition(vector3d(0, 0, 0));
    lake->Update();
    EXPECT_EQ(GetPlayerState().teleportTarget, shore);
    EXPECT_EQ(s1->finishCount, 1);
}

TEST_F(Checkpoints, TeleportNodesStartDetachedAndFollowTheCamera) {
    int32_t model = AddMetaType("door", 22);
    manager->metaTypes[size_t(model)].poolSlot = SceneNodeManager::GetInstance()->RegisterFile("door.bdae", 2, nullptr);
    TriggerData r = Trigger("door", 22);
    r.modelFile = "door.bdae";
    Teleport* t = Load<Teleport>(r);
    t->EnterRange();
    ASSERT_TRUE(t->sceneNode);
    t->SetPosition(vector3d(50, 0, 0));
    // Cleared so that the first update in range has to turn the node from unwanted to wanted and
    // attach it.
    t->flags &= ~LevelObject::kFlagNodeWanted;
    quarra::ISceneNode* root = World::GetInstance()->GetRootNode();
    CameraManager::GetInstance()->SetPosition(vector3d(50, 4999, 0));
    t->Update();
    EXPECT_EQ(t->sceneNode->getParent(), root);
    CameraManager::GetInstance()->SetPosition(vector3d(50, 5001, 0));
    t->Update();
    // Out of range the node is only taken off the root; the teleport keeps it, ready to be
    // attached again.
    EXPECT_EQ(t->sceneNode->getParent(), nullptr);
    ScriptManager::GetInstance()->SetCinematicSceneLoaded(true);
    // The camera is right at the teleport, so distance can't be what keeps the node detached.
    CameraManager::GetInstance()->SetPosition(vector3d(50, 0, 0));
    t->Update();
    EXPECT_EQ(t->sceneNode->getParent(), nullptr);
}

namespace {

class TriggerFiles : public Checkpoints {
protected:
    // Pipes the JSON to the level tool, which writes the file into the app's data directory. It
    // returns void because a failing ASSERT_TRUE leaves the function with a plain return.
    void Write(const std::string& command, const std::string& file, const std::string& json) {
        std::string out;
        ASSERT_TRUE(gametest::RunTool("level_data.py",
                                      command + " " + kztest::shellQuote(app_.data() + "/" + file) + " -", json, &out))
            << out;
    }
};

} // namespace

TEST_F(TriggerFiles, LevelFilesLoadCheckpointsAndPairTheirTeleports) {
    // "RoofExit" carries two extra bytes and is followed by another record, so finding "cut" later
    // also shows that the reader skips what it does not know.
    Write("objects", "level.bin", R"({"records": [
        {"type": "checkpoint", "name": "race_start", "flags": 1, "listIndex": 1, "mapIcon": 43,
         "trigger": {"paramA": 7, "paramB": 8, "underwaterOnly": true, "flagD": true, "radius": 450,
                     "scriptIndex": 12, "flagG": true}},
        {"type": "teleport", "name": "RoofEnter", "flags": 1, "trigger": {"radius": 200, "scriptIndex": 2}},
        {"type": "teleport", "name": "RoofExit", "flags": 1, "trigger": {"radius": 250}, "extra": "0000"},
        {"type": "checkpoint", "name": "cut", "truncate": 100}]})");
    manager->LoadLevelObjects("./level.bin");
    LevelObject* start = manager->FindObject("race_start", false);
    ASSERT_TRUE(start);
    ASSERT_EQ(start->GetTypeRecord(), &Checkpoint::kTypeRecord);
    auto* c = static_cast<Checkpoint*>(start);
    EXPECT_EQ(c->paramA, 7);
    EXPECT_EQ(c->paramB, 8);
    EXPECT_TRUE(c->underwaterOnly && c->flagD && c->flagG);
    EXPECT_EQ(c->radius, 450);
    EXPECT_TRUE(c->flags & LevelObject::kFlagMinimapMarker);
    EXPECT_EQ(ListOf(c), 1);

    auto* enter = static_cast<Teleport*>(manager->FindObject("RoofEnter", false));
    auto* exit = static_cast<Teleport*>(manager->FindObject("RoofExit", false));
    ASSERT_TRUE(enter && exit);
    EXPECT_EQ(enter->GetTypeRecord(), &Teleport::kTypeRecord);
    // No PairAll call is made here, so the link must come from LoadLevelObjects itself.
    EXPECT_EQ(enter->partner, exit);
    EXPECT_EQ(exit->partner, enter);
    EXPECT_EQ(enter->radius, 200);
    EXPECT_EQ(enter->scriptIndex, 2);
    EXPECT_EQ(exit->radius, 250);
    EXPECT_TRUE(manager->FindObject("cut", false)) << "a cut record reads as defaults";
}

TEST_F(Checkpoints, DamagedTriggerRecordsNeverCrashTheReader) {
    TriggerData r = Trigger("BridgeEnter", 22, 43);
    // Two blips and a model name give the record a counted list and a string, whose lengths the
    // mutations can then damage.
    r.blips = {1, 2};
    r.modelFile = "door.bdae";
    const std::vector<uint8_t> bytes = leveltest::BytesOf(r);

    // Every cut, then bounded random mutations (byte values, and counts set huge or negative).
    std::vector<std::vector<uint8_t>> inputs;
    // The bound is inclusive: the inputs run from an empty buffer up to the whole record.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) inputs.emplace_back(bytes.begin(), bytes.begin() + long(cut));
    // The fixed seed makes a failing input reproducible.
    std::mt19937 random(81);
    for (int i = 0; i < 600; ++i) {
        std::vector<uint8_t> m = bytes;
        const int changes = 1 + int(random() % 4);
        for (int k = 0; k < changes; ++k) {
            const size_t at = random() % m.size();
            // One change in three writes 0xFF, which turns counts and lengths negative or huge far
            // more often than random bytes would.
            m[at] = (random() % 3 == 0) ? 0xFF : uint8_t(random());
        }
        inputs.push_back(std::move(m));
    }
    for (const std::vector<uint8_t>& input : inputs) {
        TriggerData read;
        BufferStream buffer(0, int32_t(input.size()), const_cast<uint8_t*>(input.data()));
        DataStream stream(&buffer, 0);
        const bool whole = read.Read(stream);
        // Only shortened inputs are certain to fail. A mutated record keeps its full length and
        // may still read as whole, so its result is left open.
        if (input.size() < bytes.size()) {
            EXPECT_FALSE(whole) << input.size();
        }
        for (int32_t kind : {11, 22}) {
            BufferStream again(0, int32_t(input.size()), const_cast<uint8_t*>(input.data()));
            DataStream s(&again, 0);
            LevelObject* o = kind == 11 ? CreateObjectFromStream<Checkpoint>(s, 1) : CreateObjectFromStream<Teleport>(s, 1);
            // A failed read must still yield an object, holding defaults or partly damaged values,
            // and Unload has to cope with it.
            ASSERT_TRUE(o);
            o->Unload();
        }
    }
    // The intact record must still read correctly, so a reader that simply refused everything
    // would not pass.
    TriggerData whole;
    BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
    DataStream stream(&buffer, 0);
    EXPECT_TRUE(whole.Read(stream));
    EXPECT_EQ(whole.radius, 300);
    EXPECT_EQ(whole.scriptIndex, 1);
    EXPECT_TRUE(whole.flagG);
}
