// The spawn manager's frame over the writer's metatypes: the budgets the device limits and the
// wanted level give (the zones' attempts recorded), the counting of the population, the steps a
// paused, switched-off or not yet streamed game runs, the front spawn, the refill and its end,
// and what a level's reset leaves for the next level.
#include "Game/Varkon/SpawnPoint.h"

#include "Core/tweak/TweakRegistry.h"
#include "Game/Menus/MenuStates.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "StateMachine/StateMachine.h"
#include "kzf/debugger/PerfCounters.h"
#include "quarra/debugger/Tweakable.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../Vehicles/VehicleKit.h"
#include "SpawnPoolsKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace spawntest;
using quarra::vector3d;

// The zones' attempts of one update, as "<zone name> <kind> <police|civ>".
std::vector<std::string> g_attempts;
// Whether an attempt of the kind (police or not) finds a location.
bool g_succeeds[kSpawnKindCount][2];
bool g_paused = false;

bool RecordAttempt(SpawnZone* zone, int32_t kind, bool police) {
    g_attempts.push_back(zone->name + " " + std::to_string(kind) + (police ? " police" : " civ"));
    return g_succeeds[kind][police ? 1 : 0];
}

class Frame : public Pools {
public:
    // The cases' set-ups reach the fixture through a reference.
    using Pools::manager;
    using Pools::mgr;
    using Pools::profile;

protected:
    Frame() {
        LoadTable();
        saved_ = *profile;
        profile->maxSpawn = 100;
        profile->maxSpawnCivilians = 100;
        profile->maxSpawnVehicles = 100;
        profile->maxSpawnParkedVehicles = 100;
        g_attempts.clear();
        for (auto& kind : g_succeeds) kind[0] = kind[1] = true;
        g_paused = false;
        mgr->gamePaused = [] { return g_paused; };
        mgr->trySpawn = RecordAttempt;
        // Every centre round the origin, wide enough for the zones there.
        for (int32_t k = 0; k < kSpawnKindCount; ++k) {
            SpawnCenter* c = SpawnMgr::GetCenterForKind(k);
            c->outerPoint = c->innerPoint = vector3d(0, 0, 0);
            c->outerRadius = 10000.0f;
        }
        player = new Character(false);
        player->sceneNode = new quarra::CEmptySceneNode(-1);
        mgr->player = player;
        phases_ = g_dayPhases;
        clock_ = DayTime::GetInstance()->clockMs;
        // Day from 6:00 to 20:00; the clock at noon.
        g_dayPhases.dayStart = 6 * 3600000;
        g_dayPhases.nightStart = 20 * 3600000;
        DayTime::GetInstance()->clockMs = 12 * 3600000;
    }
    ~Frame() override {
        mgr->gamePaused = nullptr;
        mgr->trySpawn = nullptr;
        mgr->player = nullptr;
        mgr->spawnEnabled = true;
        mgr->spawnSuspended = false;
        useSpawn = true;
        Fresh();
        manager->ClearAll();
        player->m_currentVehicle = nullptr;
        delete player;
        *profile = saved_;
        g_dayPhases = phases_;
        DayTime::GetInstance()->clockMs = clock_;
        SpawnMgr::ResetCentersToDefaults();
    }

public:
    SpawnZone* MakeZone(const char* name, int32_t kind, int32_t limit = -1) {
        auto* zone = new SpawnZone(true);
        zone->SetMetaType(kZoneMeta);
        zone->name = name;
        zone->kind = kind;
        zone->center = SpawnMgr::GetCenterForKind(kind);
        zone->boxMin = vector3d(-100, -100, -100);
        zone->boxMax = vector3d(100, 100, 100);
        zone->dayLimit = zone->nightLimit = limit;
        return zone;
    }
    std::vector<std::string> Attempts() {
        std::vector<std::string> a = g_attempts;
        std::sort(a.begin(), a.end());
        g_attempts.clear();
        return a;
    }
    static int32_t Counter(const char* name) {
        int32_t value = -12345;
        kzf::PerfCounters::GetInstance()->Get(name, &value);
        return value;
    }

    Character* player = nullptr;
    PerformanceProfile saved_;
    DayPhaseTable phases_;
    int64_t clock_ = 0;
};

using Strings = std::vector<std::string>;

// The budgets of one update: what the zones in range are asked for, by the limits, the counts
// and the wanted level. Attempts are listed sorted; the zones come in random order, so each
// case runs with several seeds and checks what every order gives.
TEST_F(Frame, TheBudgetsOfOneUpdate) {
    auto count = [](const Strings& a, const char* what) {
        return std::count_if(a.begin(), a.end(), [what](const std::string& s) { return s.find(what) != s.npos; });
    };
    // Two police cars alive, as queued requests of a road zone count.
    auto twoPoliceCars = [](Frame& f) {
        SpawnZone* road = f.MakeZone("r1", kSpawnVehicle);
        f.mgr->RaiseDemand(kVan, road);
        f.mgr->RaiseDemand(kCopTwo, road);
    };
    struct Case {
        const char* what;
        std::function<void(Frame&)> setUp;
        std::function<void(const Strings&)> check;
    };
    const Case cases[] = {
        // 9 + 1 = 10 stops the loop; 9 + 2 = 11 passes, as the cap is tested before each zone.
        {"maxSpawn 10 with 9 civilians alive: one civilian or one car with its driver",
         [](Frame& f) {
             f.profile->maxSpawn = 10;
             f.mgr->reservedCivilians = 9;
             f.MakeZone("walk", kSpawnCivilian);
             f.MakeZone("road", kSpawnVehicle);
         },
         [](const Strings& a) {
             ASSERT_EQ(a.size(), 1u);
             EXPECT_TRUE(a[0] == "walk 0 civ" || a[0] == "road 1 civ") << a[0];
         }},
        // Wanted 3, 4 police: truncate(4 x 0.75 + 0.5) = 3 on foot and truncate(4 x 0.25 + 0.5)
        // = 1 in vehicles, so two police cars alive leave none to make.
        {"wanted 3 on foot: 3 on foot, 1 in vehicles",
         [&twoPoliceCars](Frame& f) {
             WantedLevelManager::GetInstance()->SetWantedLevel(3);
             for (const char* n : {"c1", "c2", "c3", "c4"}) f.MakeZone(n, kSpawnCops);
             twoPoliceCars(f);
         },
         [&count](const Strings& a) {
             EXPECT_EQ(count(a, " 5 police"), 3);
             EXPECT_EQ(count(a, " 1 police"), 0);
         }},
        // Seated the split turns: 1 on foot, 3 in vehicles, of which two are alive.
        {"wanted 3 seated: 1 on foot, 3 in vehicles",
         [&twoPoliceCars](Frame& f) {
             WantedLevelManager::GetInstance()->SetWantedLevel(3);
             static TestVehicle car;
             f.player->m_currentVehicle = &car;
             f.player->m_stateFlags |= Character::kStateSeated;
             for (const char* n : {"c1", "c2", "c3", "c4"}) f.MakeZone(n, kSpawnCops);
             twoPoliceCars(f);
         },
         [&count](const Strings& a) {
             EXPECT_EQ(count(a, " 5 police"), 1);
             EXPECT_EQ(count(a, " 1 police"), 1);
         }},
        {"a police car and a civilian car in one zone in one update",
         [](Frame& f) {
             WantedLevelManager::GetInstance()->SetWantedLevel(3);
             f.MakeZone("road", kSpawnVehicle);
         },
         [](const Strings& a) { EXPECT_EQ(a, (Strings{"road 1 civ", "road 1 police"})); }},
        // The first car restarts the 250 ms: the next road zone waits for a later update.
        {"cars of two zones: only one zone's",
         [](Frame& f) {
             f.MakeZone("r1", kSpawnVehicle);
             f.MakeZone("r2", kSpawnVehicle);
         },
         [](const Strings& a) {
             ASSERT_EQ(a.size(), 1u);
             EXPECT_TRUE(a[0] == "r1 1 civ" || a[0] == "r2 1 civ") << a[0];
         }},
        {"by day a count above the day limit skips the zone",
         [](Frame& f) {
             f.mgr->reservedCivilians = 5;
             SpawnZone* z = f.MakeZone("walk", kSpawnCivilian);
             z->dayLimit = 4;
             z->nightLimit = 10;
         },
         [](const Strings& a) { EXPECT_EQ(a, Strings{}); }},
        {"at night the higher night limit lets it spawn",
         [](Frame& f) {
             DayTime::GetInstance()->clockMs = 22 * 3600000;
             f.mgr->reservedCivilians = 5;
             SpawnZone* z = f.MakeZone("walk", kSpawnCivilian);
             z->dayLimit = 4;
             z->nightLimit = 10;
         },
         [](const Strings& a) { EXPECT_EQ(a, Strings{"walk 0 civ"}); }},
        {"a count equal to the limit still spawns",
         [](Frame& f) {
             f.mgr->reservedParked = 5;
             f.MakeZone("lot", kSpawnParkedVehicle, 5);
         },
         [](const Strings& a) { EXPECT_EQ(a, Strings{"lot 2 civ"}); }},
        {"a limit of -1 never skips",
         [](Frame& f) {
             f.mgr->reservedParked = 50;
             f.MakeZone("lot", kSpawnParkedVehicle, -1);
         },
         [](const Strings& a) { EXPECT_EQ(a, Strings{"lot 2 civ"}); }},
        {"the budgets are what the limits leave",
         [](Frame& f) {
             f.profile->maxSpawnParkedVehicles = 3;
             f.mgr->reservedParked = 3;
             f.profile->maxSpawnCivilians = 4;
             f.mgr->reservedCivilians = 3;
             for (const char* n : {"lot1", "lot2"}) f.MakeZone(n, kSpawnParkedVehicle);
             for (const char* n : {"w1", "w2"}) f.MakeZone(n, kSpawnCivilian);
         },
         [](const Strings& a) {
             ASSERT_EQ(a.size(), 1u);
             EXPECT_TRUE(a[0] == "w1 0 civ" || a[0] == "w2 0 civ") << a[0];
         }},
        {"game-object and road-block zones are asked nothing",
         [](Frame& f) {
             f.MakeZone("props", kSpawnGameObject);
             f.MakeZone("block", kSpawnRoadBlock);
         },
         [](const Strings& a) { EXPECT_EQ(a, Strings{}); }},
        {"an inactive zone is not in range", [](Frame& f) { f.MakeZone("walk", kSpawnCivilian)->active = false; },
         [](const Strings& a) { EXPECT_EQ(a, Strings{}); }},
        {"at the cap nothing is asked",
         [](Frame& f) {
             f.profile->maxSpawn = 10;
             f.mgr->reservedParked = 10;
             f.MakeZone("walk", kSpawnCivilian);
         },
         [](const Strings& a) { EXPECT_EQ(a, Strings{}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int seed = 1; seed <= 4; ++seed) {
            mgr->Reset();
            mgr->Init();
            WantedLevelManager::GetInstance()->SetWantedLevel(0);
            player->m_currentVehicle = nullptr;
            player->m_stateFlags &= ~Character::kStateSeated;
            DayTime::GetInstance()->clockMs = 12 * 3600000;
            profile->maxSpawn = profile->maxSpawnCivilians = profile->maxSpawnVehicles = 100;
            profile->maxSpawnParkedVehicles = 100;
            for (auto& kind : g_succeeds) kind[0] = kind[1] = true;
            c.setUp(*this);
            g_attempts.clear();
            std::srand(unsigned(seed));
            mgr->Update(SpawnMgr::kVehicleSpawnInterval);
            c.check(Attempts());
        }
    }
    player->m_currentVehicle = nullptr;
}

// Moving vehicles come at most once every 250 ms, counted over updates; parked and walking
// ones come every update.
TEST_F(Frame, MovingVehiclesWait250MsBetweenUpdates) {
    MakeZone("road", kSpawnVehicle);
    MakeZone("lot", kSpawnParkedVehicle);
    mgr->Update(250);
    EXPECT_EQ(Attempts(), (Strings{"lot 2 civ", "road 1 civ"}));
    mgr->Update(100);
    EXPECT_EQ(Attempts(), (Strings{"lot 2 civ"}));
    mgr->Update(149);
    EXPECT_EQ(Attempts(), (Strings{"lot 2 civ"}));
    mgr->Update(1);
    EXPECT_EQ(Attempts(), (Strings{"lot 2 civ", "road 1 civ"}));
    // A failed attempt does not restart the wait.
    g_succeeds[kSpawnVehicle][0] = false;
    mgr->Update(250);
    EXPECT_EQ(Attempts(), (Strings{"lot 2 civ", "road 1 civ"}));
    g_succeeds[kSpawnVehicle][0] = true;
    mgr->Update(1);
    EXPECT_EQ(Attempts(), (Strings{"lot 2 civ", "road 1 civ"}));
}

TEST_F(Frame, ReservationsKeepTheLargerAndZerosClear) {
    mgr->populating = true;
    mgr->ReservePopulation(3, 1, 0);
    EXPECT_FALSE(mgr->IsPopulating());
    mgr->ReservePopulation(2, 2, 0);
    EXPECT_EQ(mgr->reservedCivilians, 3);
    EXPECT_EQ(mgr->reservedVehicles, 2);
    EXPECT_EQ(mgr->reservedParked, 0);
    SpawnCounts counts;
    mgr->Count(counts);
    EXPECT_EQ(counts.civilians, 3);
    EXPECT_EQ(counts.vehicles, 2);
    mgr->ReservePopulation(0, 0, 0);
    EXPECT_EQ(mgr->reservedCivilians + mgr->reservedVehicles + mgr->reservedParked, 0);
    // An update with room sets populating again; one at the cap does not.
    mgr->Update(16);
    EXPECT_TRUE(mgr->IsPopulating());
    mgr->ReservePopulation(100, 0, 0);
    mgr->Update(16);
    EXPECT_FALSE(mgr->IsPopulating());
}

// The population of the active list: characters on foot and seated (unless drawn), vehicles
// with and without a driver, police by their metatype, bit 20 never, and the queued requests by
// their zone's kind.
TEST_F(Frame, CountingTheActiveListAndTheQueue) {
    auto character = [&](int32_t metatype, bool seated, bool drawn) {
        auto* c = new Character(true);
        c->SetMetaType(metatype);
        c->sceneNode = new quarra::CEmptySceneNode(-1);
        c->sceneNode->setVisible(drawn);
        if (seated) {
            static TestVehicle seat;
            c->m_currentVehicle = &seat;
            c->m_stateFlags |= Character::kStateSeated;
        }
        manager->AddToList(c, 0);
        return c;
    };
    auto vehicle = [&](int32_t metatype, Character* driver) {
        auto* v = new TestVehicle(true);
        v->SetMetaType(metatype);
        v->sceneNode = new quarra::CEmptySceneNode(-1);
        v->SetSeatCount(1);
        v->GetSeat(0)->occupant = driver;
        manager->AddToList(v, 0);
        return v;
    };
    character(kWalker, false, true);
    character(kFootCop, false, true);                      // civilian and police on foot
    Character* hidden = character(kFootCop, true, false);   // a seated police driver: a civilian
    character(kWalker, true, true);                          // seated and drawn: not counted
    character(kWalker, false, true)->flags |= SpawnMgr::kFlagNotCounted;
    vehicle(kCopOne, hidden);
    vehicle(kSedan, nullptr);
    vehicle(kSedan, nullptr)->flags |= SpawnMgr::kFlagNotCounted;
    auto* prop = new LevelObject(true);
    prop->SetMetaType(kZoneMeta);
    manager->AddToList(prop, 0);

    // Requests of zones of each kind, and one of the wanted level (no zone).
    for (int32_t kind : {kSpawnCivilian, kSpawnVehicle, kSpawnParkedVehicle, kSpawnGameObject, kSpawnCops}) {
        SpawnZone* zone = MakeZone("z", kind);
        zone->SetMetaType(kZoneMeta);
        mgr->pools[kZoneMeta].metatypes = {kVan};
        mgr->RaiseDemand(kVan, zone);
        mgr->LowerDemand(kVan);
    }
    mgr->OnWantedLevelChanged(-1, 2);
    SpawnCounts counts;
    mgr->Count(counts);
    EXPECT_EQ(counts.civilians, 3 + 3) << "walker, foot cop, seated cop; civilian, road and cops requests";
    EXPECT_EQ(counts.copCiv, 1 + 2) << "the foot cop; the civilian and cops zones' police requests";
    EXPECT_EQ(counts.vehicles, 1 + 1);
    EXPECT_EQ(counts.copVehicle, 1 + 1);
    EXPECT_EQ(counts.parked, 1 + 1);
    EXPECT_EQ(counts.uncounted, 2);
    for (LevelObject* o = manager->GetListHead(0); o; o = o->next)
        if (Character* c = AsCharacter(o)) c->m_currentVehicle = nullptr;
    for (LevelObject* o = manager->GetListHead(0); o; o = o->next)
        if (Vehicle* v = AsVehicle(o)) v->GetSeat(0)->occupant = nullptr;
}

// The population's switch as the debugger's "Optims" page sets it (the pages are made for the
// call when none exist).
void SetUseSpawnOnThePage(bool on) {
    quarra::Tweakable* page = TweakRegistry::GetPage("Optims");
    const bool made = !page;
    if (made) {
        TweakRegistry::CreateAll(nullptr);
        page = TweakRegistry::GetPage("Optims");
    }
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->setBool("useSpawn", on));
    EXPECT_EQ(useSpawn, on);
    if (made) TweakRegistry::DestroyAll();
}

// What a paused, suspended, switched-off or not yet streamed game runs of the frame.
TEST_F(Frame, TheStepsThatRunInEachState) {
    MakeZone("walk", kSpawnCivilian);
    struct Case {
        const char* what;
        std::function<void(Frame&)> setUp;
        bool centresMove, attempts, counted;
    } cases[] = {
        {"running", [](Frame&) {}, true, true, true},
        {"paused by the in-game menu", [](Frame&) { g_paused = true; }, false, false, false},
        {"suspended", [](Frame& f) { f.mgr->SetSpawnSuspended(true); }, false, false, false},
        {"paused with a refill", [](Frame& f) { g_paused = true; f.mgr->RequestRefill(); }, true, true, true},
        {"suspended with a refill",
         [](Frame& f) {
             f.mgr->SetSpawnSuspended(true);
             f.mgr->RequestRefill();
         },
         true, true, true},
        {"spawning off", [](Frame& f) { f.mgr->SetSpawnEnabled(false); }, true, false, false},
        {"the debugger's switch off", [](Frame&) { SetUseSpawnOnThePage(false); }, true, false, false},
        {"the world not ready", [](Frame& f) { f.mgr->worldReady = [] { return false; }; }, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_paused = false;
        useSpawn = true;
        mgr->SetSpawnEnabled(true);
        mgr->SetSpawnSuspended(false);
        mgr->refillRequested = false;
        mgr->worldReady = [] { return true; };
        mgr->populating = false;
        // The counters read back what this update published.
        for (const char* n : {"spawn.civilians", "spawn.vehicles", "spawn.parked", "spawn.copCiv", "spawn.copVehicle",
                              "spawn.uncounted"})
            SetDebugCounter(n, -1);
        // Every count differs from the last published: all six are written.
        mgr->lastCounts = SpawnCounts{-1, -1, -1, -1, -1, -1};
        mgr->reservedVehicles = 2;
        mgr->nearSpawnTimer = 100;
        c.setUp(*this);
        mgr->Update(30);
        // The centres' step counts the near-spawn timer down.
        EXPECT_EQ(mgr->nearSpawnTimer, c.centresMove ? 70 : 100);
        EXPECT_EQ(!Attempts().empty(), c.attempts);
        EXPECT_EQ(mgr->IsPopulating(), c.attempts);
        EXPECT_EQ(Counter("spawn.vehicles"), c.counted ? 2 : -1);
        EXPECT_EQ(Counter("spawn.civilians"), c.counted ? 0 : -1);
        EXPECT_EQ(Counter("spawn.uncounted"), c.counted ? 0 : -1);
        mgr->refillRequested = false;
    }
    // Switched on again on the page, the zones are asked once more.
    SetUseSpawnOnThePage(true);
    mgr->worldReady = [] { return true; };
    mgr->Update(30);
    EXPECT_FALSE(Attempts().empty());
}

// A front spawn stands 500 ahead of the player, turned as the player, flagged as requested;
// the request is cleared whether or not something was made.
TEST_F(Frame, TheFrontSpawnIsFlaggedAndAlwaysCleared) {
    player->SetPosition(vector3d(100, 200, 30));
    quarra::quaternion turn;
    turn.fromEulerRadians(0, 0, float(M_PI / 2));
    player->SetRotation(turn);
    player->sceneNode->updateAbsoluteTransformation(0);
    const vector3d forward = player->GetNegYAxis();
    mgr->RequestFrontSpawn(kWalker);
    mgr->Update(16);
    EXPECT_EQ(mgr->pendingFrontSpawn, -1);
    LevelObject* made = nullptr;
    for (LevelObject* o = manager->GetListHead(0); o; o = o->next)
        if (o->metaTypeIndex == kWalker) made = o;
    for (LevelObject* o = manager->GetListHead(2); !made && o; o = o->next)
        if (o->metaTypeIndex == kWalker) made = o;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->flags & (LevelObject::kFlagSpawned | SpawnMgr::kFlagMadeBySpawnMgr),
              LevelObject::kFlagSpawned | SpawnMgr::kFlagMadeBySpawnMgr);
    EXPECT_LT(made->GetPosition().getDistanceFrom(vector3d(100, 200, 30) + forward * 500.0f), 1e-2f);
    const quarra::quaternion q = made->GetRotation();
    EXPECT_NEAR(std::fabs(q.Z), std::fabs(turn.Z), 1e-5f);
    EXPECT_NEAR(std::fabs(q.W), std::fabs(turn.W), 1e-5f);
    EXPECT_TRUE(made->name.empty());

    // A metatype that makes nothing: no object, the request gone all the same.
    mgr->RequestFrontSpawn(kBroken);
    mgr->Update(16);
    EXPECT_EQ(mgr->pendingFrontSpawn, -1);
    mgr->RequestFrontSpawn(5000);
    mgr->Update(16);
    EXPECT_EQ(mgr->pendingFrontSpawn, -1);
}

// A refill runs behind the paused game from the in-game menu's frame until the queue is empty
// and no task runs; then the collected objects still in the active list are despawned once
// each, but for objects of other metatypes, and the menu hears of it.
TEST_F(Frame, ARefillRunsBehindTheMenuAndEndsOnce) {
    StateMachine* states = StateMachine::GetInstance();
    auto* menu = new GSInGameMenu();
    states->PushState(menu);
    ASSERT_EQ(states->GetTopState(), menu);
    g_paused = true;
    mgr->worldReady = [] { return false; };
    SpawnZone* zone = MakeZone("road", kSpawnVehicle);
    mgr->pools[kZoneMeta].metatypes = {kSedan};
    mgr->RequestRefill();
    ASSERT_EQ(mgr->GetDelayedCount(), 0u);
    // One update puts the zone in range, and its demand queues three sedans; the menu's frames
    // make them one a frame even though the world is not ready.
    std::vector<LevelObject*> kept;
    menu->Update(*states);
    EXPECT_EQ(Attempts(), Strings{}) << "no attempt while the world is not ready";
    EXPECT_EQ(mgr->pools[kSedan].demand, 1);
    for (int i = 0; i < 10 && !menu->refillComplete; ++i) menu->Update(*states);
    EXPECT_TRUE(menu->refillComplete);
    EXPECT_FALSE(mgr->refillRequested);
    EXPECT_EQ(mgr->GetDelayedCount(), 0u);
    EXPECT_FALSE(mgr->IsDelayedTaskRunning());
    EXPECT_EQ(mgr->pools[kSedan].freeObjects.size(), 3u);
    menu->refillComplete = false;
    // Complete, the menu no longer runs the frame.
    menu->refillComplete = true;
    const int32_t timer = mgr->nearSpawnTimer = 50;
    menu->Update(*states);
    EXPECT_EQ(mgr->nearSpawnTimer, timer);

    // The end over objects that wait for collection while still active: a walker (a population
    // character), a prop of kind 21 (kept), and the same walker queued twice is still one.
    (void)zone;
    Character* walker = AsCharacter(manager->SpawnFromMetaType(kWalker));
    ASSERT_NE(walker, nullptr);
    walker->flags |= SpawnMgr::kFlagMadeBySpawnMgr | LevelObject::kFlagActive;
    if (walker->list != manager->GetList(0)) {
        manager->RemoveFromList(walker);
        manager->AddToList(walker, 0);
    }
    MetaType& propType = manager->metaTypes[kZoneMeta];
    propType.kindMask |= uint64_t(1) << 21;
    auto* prop = new LevelObject(true);
    prop->SetMetaType(kZoneMeta);
    prop->flags |= SpawnMgr::kFlagMadeBySpawnMgr;
    manager->AddToList(prop, 0);
    mgr->collectionList = {walker, prop};
    mgr->ReleaseObject(walker);   // held already: not queued again
    EXPECT_EQ(mgr->collectionList.size(), 2u);
    mgr->EndRefill();
    EXPECT_NE(walker->list, manager->GetList(0)) << "despawned";
    EXPECT_EQ(std::count(mgr->collectionList.begin(), mgr->collectionList.end(), walker), 1)
        << "back on the list once, unloaded once by the next update";
    EXPECT_EQ(prop->list, manager->GetList(0)) << "kind 21 of a metatype that is no population one stays";
    EXPECT_TRUE(menu->refillComplete);
    mgr->UpdateGarbageCollector();
    propType.kindMask &= ~(uint64_t(1) << 21);
    mgr->collectionList.clear();

    g_paused = false;
    states->PopState();
    states->Update(16);
}

// Level A, its reset, then level B: nothing of A is reached through the lists, the queue, the
// front spawn, the reservations or the timers (AddressSanitizer would see it).
TEST_F(Frame, ANewLevelReachesNothingOfTheLast) {
    for (bool taskRunning : {false, true}) {
        SCOPED_TRACE(taskRunning ? "a task running at the reset" : "no task");
        if (taskRunning) {
            quarra::CCpuTaskHandler::setWorkerCount(1, 0);
            mgr->taskConsumerMask = -1;
        }
        // Level A: zones in range, a player car point, reservations, a front spawn pending.
        MakeZone("a-road", kSpawnVehicle);
        mgr->pools[kZoneMeta].metatypes = {kSedan, kVan};
        auto* carPoint = new SpawnPoint(true);
        carPoint->metaTypeIndex = SpawnMgr::kPlayerCarMetaType;
        mgr->PrepareZones();
        ASSERT_EQ(mgr->playerCarPoints.size(), 1u);
        mgr->Update(250);
        EXPECT_EQ(mgr->visibleZones.size(), 1u);
        EXPECT_GT(mgr->GetDelayedCount() + (mgr->IsDelayedTaskRunning() ? 1 : 0), 0u);
        mgr->ReservePopulation(3, 2, 1);
        mgr->RequestFrontSpawn(kWalker);
        mgr->nearSpawnTimer = 250;
        WantedLevelManager::GetInstance()->SetWantedLevel(2);
        mgr->Update(16);
        mgr->RequestFrontSpawn(kWalker);
        mgr->Reset();
        EXPECT_TRUE(mgr->visibleZones.empty());
        EXPECT_TRUE(mgr->previousVisibleZones.empty());
        EXPECT_TRUE(mgr->playerCarPoints.empty());
        EXPECT_EQ(mgr->lastWantedLevel, -1);
        EXPECT_EQ(mgr->pendingFrontSpawn, -1);
        EXPECT_EQ(mgr->reservedCivilians + mgr->reservedVehicles + mgr->reservedParked, 0);
        EXPECT_EQ(mgr->vehicleSpawnTimer, 0);
        EXPECT_EQ(mgr->nearSpawnTimer, 0);
        EXPECT_EQ(mgr->GetDelayedCount(), 0u);
        EXPECT_EQ(mgr->GetDebugPage(), nullptr);

        // Level B: its own zone only; the counts see nothing of A.
        manager->ClearAll();
        WantedLevelManager::GetInstance()->SetWantedLevel(0);
        mgr->Init();
        MakeZone("b-walk", kSpawnCivilian);
        mgr->PrepareZones();
        g_attempts.clear();
        mgr->Update(16);
        EXPECT_EQ(Attempts(), Strings{"b-walk 0 civ"});
        SpawnCounts counts;
        mgr->Count(counts);
        EXPECT_EQ(counts.civilians + counts.vehicles + counts.parked + counts.copVehicle, 0);
        EXPECT_EQ(mgr->FindNearestPlayerCarPoint(vector3d()), nullptr);
        mgr->Reset();
        quarra::CCpuTaskHandler::setWorkerCount(0, 0);
        mgr->taskConsumerMask = 0;
        mgr->Init();
    }
}

TEST(DayTimeIsDay, FromTheDaysStartToTheNightsStart) {
    const DayPhaseTable saved = g_dayPhases;
    DayTime* time = DayTime::GetInstance();
    const int64_t clock = time->clockMs;
    g_dayPhases.dawnStart = 5 * 3600000;
    g_dayPhases.dayStart = 7 * 3600000;
    g_dayPhases.nightStart = 21 * 3600000;
    const struct {
        int64_t ms;
        bool day;
    } cases[] = {{6 * 3600000, false}, {7 * 3600000 - 1, false}, {7 * 3600000, true}, {12 * 3600000, true},
                 {21 * 3600000 - 1, true}, {21 * 3600000, false}, {(24 + 12) * 3600000LL, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        time->clockMs = c.ms;
        EXPECT_EQ(time->IsDay(), c.day);
    }
    time->clockMs = clock;
    g_dayPhases = saved;
}

} // namespace
