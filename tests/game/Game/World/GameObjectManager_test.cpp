// The game-object manager at run time: aliases, holders, listeners, destroying now and at the
// purge, despawning, finding, spawning random pedestrians and drivers, the object grid.
#include "LevelObjectKit.h"

#include "Core/SceneLoading.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/Transformation.h"

#include "../Vehicles/VehicleKit.h"
#include "../../GameDataKit.h"
#include "TestSupport.h"

#include <cstdlib>

using namespace leveltest;
using quarra::vector3d;

namespace {

// Keeps each notification in the order of arrival. The object is held as a bare address, which the
// tests compare but do not follow, so an entry may outlast the object it names.
class Listener : public IObjectListener {
public:
    void OnObjectEvent(int32_t event, LevelObject* object) override { heard.push_back({event, object}); }
    std::vector<std::pair<int32_t, LevelObject*>> heard;
};

} // namespace

// Fixture for the tests below; the manager itself comes from the base class. Objects made by Put
// are not deleted by the tests, so each one has to reach its end through the manager.
class Manager : public LevelObjects {
protected:
    // A level object of the name in the list, with the flags.
    LevelObject* Put(const std::string& name, int32_t list, uint32_t flags = 0, int32_t metaType = -1) {
        auto* o = new LevelObject(true);
        o->name = name;
        o->flags = flags;
        // Index 0 is a valid metatype, so only a negative number means that none is set.
        if (metaType >= 0) o->SetMetaType(metaType);
        manager->AddToList(o, list);
        return o;
    }
    // Adds a pedestrian template of kind 10. The random pedestrian test counts on the templates
    // landing in the table in call order, starting from index 0.
    int32_t NpcTemplate(const std::string& name, bool neverRandom, int32_t randomPedestrian, int32_t group) {
        NpcData npc;
        npc.kind = 10;
        npc.name = name;
        npc.listIndex = 0;
        npc.rotation[0] = 2147483647;
        npc.neverRandom = neverRandom;
        npc.randomPedestrian = randomPedestrian;
        npc.spawnGroup = group;
        return AddTemplate(BytesOf(npc));
    }
};

TEST_F(Manager, AliasesHoldersAndListeners) {
    LevelObject* a = Put("a", 0);
    LevelObject* b = Put("", 0);
    manager->SetAlias("boss", a);
    manager->SetAlias("other", a);
    // Binding "boss" again moves the alias from a to b instead of adding a third entry, so the
    // table stays at two and a is left with "other" as its only alias.
    manager->SetAlias("boss", b);
    ASSERT_EQ(manager->aliases.size(), 2u);
    EXPECT_EQ(manager->FindObject("boss", false), b) << "the name binds only the last object";
    EXPECT_EQ(b->name, "boss") << "an unnamed object takes the alias";
    EXPECT_STREQ(manager->GetAliasName(a), "other");
    EXPECT_TRUE(b->IsNamedOrAliased());

    // Listeners: bit 0 is told once and dropped; without it the entry stays while the object
    // lives and goes with it.
    Listener told, kept;
    // Unnamed, so that its destruction deletes it.
    LevelObject* watched = Put("", 0);
    manager->AddListener(&told, watched, 1);
    manager->AddListener(&kept, watched, 0);
    // Here the watched object is itself a listener, on a. Destroying it must therefore drop two of
    // the three entries: the one that was told and this one. The entry of kept remains until the
    // purge, which removes it without telling it anything.
    manager->AddListener(watched, a, 0);
    manager->DestroyObject(watched, false);
    ASSERT_EQ(told.heard.size(), 1u);
    EXPECT_EQ(told.heard[0], std::make_pair(1, watched));
    ASSERT_EQ(manager->GetListeners().size(), 1u) << "the object's own entry went too";
    EXPECT_EQ(manager->GetListeners()[0].listener, &kept);
    EXPECT_TRUE(manager->IsPendingDeletion(watched));
    manager->PurgeDeleted();
    EXPECT_TRUE(manager->GetListeners().empty()) << "no entry keeps the address of a deleted object";
    EXPECT_TRUE(kept.heard.empty());
    EXPECT_EQ(told.heard.size(), 1u);

    // A held object survives despawning and the purge until its holder lets go.
    int holder = 0;
    LevelObject* held = Put("", 0);
    // The holder is identified by its address alone, so a plain local will do; its value is never
    // read here. ReleaseHeld below is given the same address to find what it holds.
    manager->SetHolder(held, &holder);
    EXPECT_EQ(manager->DespawnObject(held), nullptr) << "its follower: none";
    EXPECT_EQ(held->list, manager->GetList(0));
    manager->DestroyObject(held, false);
    manager->PurgeDeleted();
    EXPECT_TRUE(manager->IsPendingDeletion(held));
    manager->ReleaseHeld(&holder);
    manager->PurgeDeleted();
    EXPECT_EQ(manager->GetList(4)->Count(), 0);
    // Only a and b remain: the watched object went in the first purge and the held one in the
    // purge after its release.
    EXPECT_EQ(manager->GetList(0)->Count(), 2);
}

TEST_F(Manager, DestroyingNowDeferredAndDespawning) {
    std::vector<std::string> told;
    auto* watcher = new Watcher(&told, "watcher");
    manager->AddToList(watcher, 3);
    auto* player = new Watcher(&told, "player");
    // These are the flags of the "named, spawned" case below, which is destroyed outright. The
    // player survives because it is the player object, not because of its flags.
    player->flags = 0x81;
    SetPlayerObject(player);
    TakeStandInCalls();
    EXPECT_EQ(manager->DestroyObject(player, true), nullptr);
    EXPECT_EQ(manager->DestroyObject(nullptr, true), nullptr);
    EXPECT_EQ(player->flags, 0x81u);
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(TakeStandInCalls().empty()) << "nothing changed";

    const int32_t car = AddMetaType("car", 4, {}, true);
    struct Case {
        const char* what;
        std::string name;
        uint32_t flags;
        bool despawn;
        // Where it ends: -1 gone (unloaded), -2 in no list (kept by the pool), else a list.
        int32_t list;
        bool returned;
    };
    // In these rows 0x80 marks an object as spawned and 0x100 as pooled, so 0x181 is active,
    // spawned and pooled. A spawned object leaves the lists at once, and goes to the collector if
    // it is pooled. A named one that was never spawned is parked instead: in list 2 when
    // destroyed, in list 4 when despawned.
    const Case cases[] = {
        {"named, never spawned: only deactivated", "n1", 0x1, false, 2, false},
        {"named, spawned", "n2", 0x81, false, -1, false},
        {"named, spawned, pooled", "n3", 0x181, false, -2, true},
        {"unnamed", "", 0x81, false, -1, false},
        {"unnamed, pooled", "", 0x181, false, -2, true},
        {"despawn named spawned", "n4", 0x81, true, -1, false},
        {"despawn named spawned pooled", "n5", 0x181, true, -2, true},
        {"despawn named never spawned: deferred", "n6", 0x1, true, 4, false},
        {"despawn unnamed pooled vehicle", "", 0x181, true, -2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelObject* o = Put(c.name, 0, c.flags, car);
        // Stands directly after the object in list 0, so it is the follower both calls must
        // return. Its 0x80 matters at the end of the round: without it, destroying this named
        // object would only park it in list 2, and the lookup by name would still find it there.
        LevelObject* behind = Put("behind", 0, 0x80);
        SpawnMgr* spawns = SpawnMgr::GetInstance();
        const size_t before = manager->GetList(0)->Count();
        LevelObject* follower = c.despawn ? manager->DespawnObject(o) : manager->DestroyObject(o, true);
        EXPECT_EQ(follower, behind);
        // Without demand for its metatype the spawn manager collects it, once.
        const bool collected = spawns->collectionList == std::vector<LevelObject*>{o};
        EXPECT_EQ(collected, c.returned);
        if (c.list == -1) {
            // The object may already be freed in this branch, so only the list's count and the
            // neighbour are looked at, not the object.
            EXPECT_EQ(manager->GetList(0)->Count(), int32_t(before) - 1);
            EXPECT_EQ(manager->FindObject("behind", false), behind);
        } else if (c.list == -2) {
            EXPECT_EQ(o->list, nullptr);
            // Empties the collection list. The comparison above expects exactly one entry, so one
            // left over from this case would make the next pooled case fail.
            spawns->UpdateGarbageCollector();
            EXPECT_TRUE(spawns->collectionList.empty());
        } else {
            EXPECT_EQ(o->list, manager->GetList(c.list));
        }
        manager->DestroyObject(behind, true);
        ASSERT_EQ(manager->FindObject("behind", false), nullptr);
    }

    // Deferred: hidden, its body switched off, moved to list 4 and gone after the purge.
    LevelObject* deferred = Put("", 0, 0x21, car);
    deferred->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new LoadedModelNode("car"));
    // Makes the object the lock's target, to show that a deferred destruction already clears the
    // lock without waiting for the purge.
    Lock::GetInstance()->SetTarget(deferred);
    told.clear();
    TakeStandInCalls();
    manager->DestroyObject(deferred, false);
    EXPECT_EQ(Lock::GetInstance()->GetTarget(), nullptr);
    EXPECT_FALSE(deferred->IsSceneNodeVisible());
    EXPECT_EQ(deferred->flags & 0x20, 0u);
    EXPECT_TRUE(manager->IsPendingDeletion(deferred));
    // The player was added to no list and is still told, after the watcher in list 3.
    EXPECT_EQ(told, (std::vector<std::string>{"watcher<-", "player<-"}));
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Vehicle::BodyOff "), calls.end());
    manager->PurgeDeleted();
    // Two objects were waiting in list 4: this unnamed one, which is deleted, and n6 from the
    // table above, which has a name and moves to list 2.
    EXPECT_EQ(manager->GetList(4)->Count(), 0);
    EXPECT_EQ(manager->FindObject("n6", false)->list, manager->GetList(2)) << "named, never spawned: deactivated";
    manager->ClearAll();
    // The player was set as the player object but never added to a list, so the test has to delete
    // it itself.
    delete player;
}

TEST_F(Manager, DestroyingInsideAWalkSkipsNothing) {
    for (int i = 0; i < 6; ++i) Put("o" + std::to_string(i), 0, 0x80);
    std::vector<std::string> seen;
    // The first callback accepts an object and fills in a value for it; the second receives that
    // value with the object. The 7 in every recorded entry shows that it is carried across.
    manager->ForEachInList(
        0, [](LevelObject*, int32_t& value) { value = 7; return true; },
        [&](LevelObject* o, int32_t value) {
            seen.push_back(o->name + ":" + std::to_string(value));
            // Both ways of leaving the list happen during the walk: o1 and o4 are destroyed at
            // once, the other four move to list 4. The walk must not depend on the current
            // object's link once this callback returns.
            manager->DestroyObject(o, o->name == "o1" || o->name == "o4");
        });
    EXPECT_EQ(seen, (std::vector<std::string>{"o0:7", "o1:7", "o2:7", "o3:7", "o4:7", "o5:7"}));
    EXPECT_EQ(manager->GetList(4)->Count(), 4);
    std::vector<LevelObject*> pending;
    manager->CollectByFlags(pending, 0x1);
    EXPECT_TRUE(pending.empty()) << "none is active";
    // The objects carry 0x80 but not 0x1, and the combined mask still finds all four: one matching
    // bit is enough. The search also reaches objects waiting in list 4.
    manager->CollectByFlags(pending, 0x80 | 0x1);
    EXPECT_EQ(pending.size(), 4u);
    manager->PurgeDeleted();
    EXPECT_EQ(manager->GetList(4)->Count(), 0);
    EXPECT_EQ(manager->GetList(0)->Count(), 0);
}

// A car's template as tools/level_data.py writes it: the common record, the vehicle's and its
// trailer.
std::vector<uint8_t> CarTemplate(const std::string& name) {
    // The name is pasted into the JSON as it is, so it must not contain quotes or backslashes.
    kztest::TempDir dir;
    const std::string out = dir.file("car.bin");
    std::string printed;
    EXPECT_TRUE(gametest::RunTool("level_data.py", "objects " + kztest::shellQuote(out) + " -",
                                  R"({"records": [{"type": "car", "name": ")" + name + R"(", "flags": 1}]})", &printed))
        << printed;
    const std::vector<uint8_t> file = kztest::readFile(out);
    // The template starts after the first 8 bytes of the file. If the tool failed and left a short
    // or empty file, the result is an empty template and a reported failure, not a read past the
    // end.
    return file.size() > 8 ? std::vector<uint8_t>(file.begin() + 8, file.end()) : std::vector<uint8_t>();
}

TEST_F(Manager, FindingObjectsAndRespawningADestroyedCar) {
    const int32_t car = AddTemplate(CarTemplate("taxi"));
    LevelObject* inFour = Put("x", 4);
    // Added after its namesake in list 4 but found first, so the order of the lists decides, not
    // the order of adding.
    LevelObject* inOne = Put("x", 1);
    EXPECT_EQ(manager->FindObject("x", false), inOne) << "lists in order";
    manager->SetAlias("y", inFour);
    EXPECT_EQ(manager->FindObject("y", false), inFour);
    // Then the spawn zones by name.
    SpawnZone* zone = new SpawnZone(true);
    zone->name = "Downtown";
    EXPECT_EQ(manager->FindObject("Downtown", false), zone);
    EXPECT_EQ(manager->FindObject("nobody", false), nullptr);

    LevelObject* wreck = Put("taxi_1", 2, 0, car);
    EXPECT_EQ(manager->FindObject("taxi_1", false), wreck);
    // With true, an object found in list 2 is not handed back but replaced by a new one of the
    // same name and metatype in list 0. The wreck pointer must not be used after this call.
    LevelObject* fresh = manager->FindObject("taxi_1", true);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->name, "taxi_1");
    EXPECT_EQ(fresh->list, manager->GetList(0));
    EXPECT_EQ(fresh->metaTypeIndex, car);
    EXPECT_EQ(manager->GetList(2)->FindByName("taxi_1"), nullptr) << "the wreck is gone";
    EXPECT_TRUE(manager->metaTypes[size_t(car)].HasKind(4));
}

TEST_F(Manager, RandomPedestriansAndDrivers) {
    NpcTemplate("ped_never", true, 1, 0);   // 0: never random
    NpcTemplate("ped_a", false, 1, 0);      // 1
    NpcTemplate("ped_b", false, 1, 1);      // 2
    NpcTemplate("ped_c", false, 0, 0);      // 3: not for random pedestrians
    NpcTemplate("ped_d", false, 1, 0);      // 4
    NpcTemplate("ped_e", false, 1, 0);      // 5
    AddMetaType("car_x", 4);                // 6
    manager->IndexMetaTypes();

    std::srand(99);
    const int first = std::rand();
    // Restarts the sequence. If the refused spawn drew a number, the next one would be the second
    // of the sequence and differ from first.
    std::srand(99);
    EXPECT_EQ(manager->SpawnRandomNPC(5, 0, -1), nullptr);
    EXPECT_EQ(std::rand(), first) << "no random number drawn";

    // The candidates of group 0 are 1, 4, 5 in table order; the shuffle is the reference's.
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        std::srand(seed);
        // Repeats the manager's draws in the same order: one for the group, then one for each
        // shuffle step. From {1, 4, 5}, a remainder of 0 in both steps gives {4, 1, 5} and then
        // {5, 1, 4}, so template 5 is expected. Group 1 has a single candidate and needs no
        // shuffle draw.
        const int32_t group = std::rand() % 2;
        std::vector<int32_t> candidates = group == 0 ? std::vector<int32_t>{1, 4, 5} : std::vector<int32_t>{2};
        for (size_t i = 1; i < candidates.size(); ++i) std::swap(candidates[i], candidates[size_t(std::rand()) % (i + 1)]);
        std::srand(seed);
        LevelObject* o = manager->SpawnRandomNPC(-1, -1, -1);
        ASSERT_NE(o, nullptr) << seed;
        EXPECT_EQ(o->metaTypeIndex, candidates[0]) << seed;
        EXPECT_TRUE(o->name.empty()) << "spawned from a template: unnamed";
        EXPECT_EQ(o->list, manager->GetList(0));
        EXPECT_TRUE(manager->metaTypes[size_t(candidates[0])].HasKind(10));
    }

    // Group 1 contains only ped_b, so the result is template 2 whatever state the loop left the
    // random numbers in.
    LevelObject* at = manager->SpawnRandomNPCAt(-1, 1, vector3d(5, 6, 7));
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->metaTypeIndex, 2);
    EXPECT_TRUE(at->IsSpawned());

    // A driver for a vehicle with seats: seated and unseated around its spawn, then in the seat.
    auto* car = new TestVehicle(true);
    car->name = "car_x_1";
    car->SetMetaType(6);
    car->SetSeatCount(1);
    manager->AddToList(car, 0);
    // A single permitted driver type makes the choice certain: index 4, ped_d.
    car->m_driverMetaTypes = {4};
    TakeStandInCalls();
    LevelObject* driver = manager->spawnNPCInVehicle(car, -1, nullptr);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->metaTypeIndex, 4);
    EXPECT_EQ(Calls("Vehicle::"), (std::vector<std::string>{"Vehicle::Driver car_x_1 ", "Vehicle::Driver car_x_1 none"}));

    // No NPC comes: null, seats untouched.
    car->m_driverMetaTypes = {};
    TakeStandInCalls();
    EXPECT_EQ(manager->spawnNPCInVehicle(car, -1, nullptr), nullptr);
    EXPECT_EQ(manager->spawnNPCInVehicle(car, 6000, nullptr), nullptr);
    EXPECT_TRUE(Calls("Vehicle::").empty());
    EXPECT_EQ(manager->SpawnRandomNPC(-1, 7, -1), nullptr) << "no candidate";
}

TEST_F(Manager, TheObjectGridClampsToItsBorderCells) {
    auto* o = new Transformation(true);
    manager->AddToList(o, 0);
    o->SetPosition(vector3d(5, 5, 0));
    manager->GridUpdate(o);
    EXPECT_EQ(o->gridCell, nullptr) << "no cells yet";
    // Ten columns over 100 units of X and four rows over 200 units of Y make cells of 10 by 50.
    // The point (55, 120) falls in column 5, row 2; the far corner (100, 200) would be column 10,
    // row 4, and is clamped to 9 and 3.
    manager->SetupGrid(0, 0, 100, 200, 10, 4);
    struct Case {
        vector3d at;
        int32_t row, column;
    };
    // At 1e30 the cell number does not fit an integer, and C++ leaves such a conversion undefined,
    // so the clamping has to come before it.
    for (const Case& c : {Case{{5, 5, 0}, 0, 0}, Case{{100, 200, 0}, 3, 9}, Case{{99.9f, 199.9f, 0}, 3, 9},
                          Case{{-50, 500, 0}, 3, 0}, Case{{1e30f, -1e30f, 0}, 0, 9}, Case{{55, 120, 0}, 2, 5}}) {
        o->SetPosition(c.at);
        manager->GridUpdate(o);
        EXPECT_EQ(o->gridCell, &manager->grid.rows[size_t(c.row)][size_t(c.column)]) << c.at.X << " " << c.at.Y;
        // Counts the entries of the whole grid: a total of one shows that moving the object also
        // took it out of its previous cell.
        size_t listed = 0;
        for (auto& row : manager->grid.rows)
            for (auto& cell : row) listed += cell.size();
        EXPECT_EQ(listed, 1u);
    }
    manager->GridRemove(o);
    EXPECT_EQ(o->gridCell, nullptr);
    // Row 2, column 5 is where the last case of the loop left the object.
    EXPECT_TRUE(manager->grid.rows[2][5].empty());
}
