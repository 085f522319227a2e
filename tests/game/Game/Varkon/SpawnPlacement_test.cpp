// What the game places through the spawn manager outside the budgets (the free point for the
// player's vehicles, a parking place, followers, an object in front of the player) and the
// population's debugging aids (the "Spawn zones" page and its drawings), over a metatype table
// the level data writer makes with the five follower models.
#include "Game/Varkon/SpawnPoint.h"

#include "Game/States/DebugDraw.h"
#include "Game/Varkon/Character.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "quarra/debugger/Tweakable.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../Vehicles/VehicleKit.h"
#include "SpawnPoolsKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace spawntest;
using quarra::vector3d;

enum : int32_t { kCar = 1, kBoatModel = 2, kPed = 6, kFollowerTable = 531 };

const char* const kPlacementTemplates = R"({"templates": [
  {"index": 0, "type": "zone", "name": "ParkingZone"},
  {"index": 1, "type": "car", "isVehicle": true, "name": "Sedan", "pooled": true},
  {"index": 2, "type": "boat", "isVehicle": true, "name": "Dinghy", "pooled": true},
  {"index": 6, "type": "npc", "name": "Walker", "modelFile": "walker.bdae"},
  {"index": 526, "type": "npc", "name": "FollowerA", "modelFile": "followera.bdae"},
  {"index": 527, "type": "npc", "name": "FollowerB", "modelFile": "followerb.bdae"},
  {"index": 528, "type": "npc", "name": "FollowerC", "modelFile": "followerc.bdae"},
  {"index": 529, "type": "npc", "name": "FollowerD", "modelFile": "followerd.bdae"},
  {"index": 530, "type": "npc", "name": "FollowerE", "modelFile": "followere.bdae"}
]})";

class SpawnPlacement : public Pools {
protected:
    SpawnPlacement() {
        LoadTable(kPlacementTemplates, kFollowerTable);
        leader = new Character(false);
        leader->sceneNode = new quarra::CEmptySceneNode(-1);
        leader->name = "hero";
        leader->SetPosition(vector3d(1000, 2000, 50));
        leader->sceneNode->updateAbsoluteTransformation(0);
        mgr->player = leader;
        DebugDraw::Clear();
    }
    ~SpawnPlacement() override {
        mgr->player = nullptr;
        Fresh();
        manager->ClearAll();
        delete leader;
        SpawnMgr::ResetCentersToDefaults();
        DebugDraw::Clear();
        TakeStandInCalls();
    }

public:
    // A zone of the kind and type round the point, in range of its centre (moved there).
    SpawnZone* ZoneAt(int32_t kind, int32_t type, const vector3d& at, bool inRange = true) {
        auto* zone = new SpawnZone(true);
        zone->SetMetaType(0);
        zone->kind = kind;
        zone->type = type;
        zone->position = at;
        zone->center = SpawnMgr::GetCenterForKind(kind);
        zone->boxMin = at - vector3d(1000, 1000, 1000);
        zone->boxMax = at + vector3d(1000, 1000, 1000);
        if (inRange) {
            zone->center->outerPoint = at;
            zone->center->outerRadius = 5000.0f;
        }
        return zone;
    }
    static SpawnLocation Location(const vector3d& p, float turnZ = 0.0f, LevelObject* object = nullptr) {
        SpawnLocation l;
        l.position = p;
        l.rotation[2] = std::sin(turnZ / 2);
        l.rotation[3] = std::cos(turnZ / 2);
        l.object = object;
        return l;
    }
    // An active spawned object of the metatype in list 0 at p.
    LevelObject* Spawned(int32_t metatype, const vector3d& p) {
        auto* o = new LevelObject(true);
        o->SetMetaType(metatype);
        o->sceneNode = new quarra::CEmptySceneNode(-1);
        o->SetPosition(p);
        o->flags |= LevelObject::kFlagActive | SpawnMgr::kFlagMadeBySpawnMgr;
        manager->AddToList(o, 0);
        return o;
    }
    std::vector<Character*> Followers() {
        std::vector<Character*> out;
        for (int32_t list = 0; list < GameObjectManager::kListCount; ++list)
            for (LevelObject* o = manager->GetListHead(list); o; o = o->next)
                if (o->metaTypeIndex >= 526 && o->metaTypeIndex <= 530)
                    if (Character* c = AsCharacter(o)) out.push_back(c);
        return out;
    }

    Character* leader = nullptr;
};

// The parking place search, case by case: the zones in range of the kind and the object's type,
// every location of theirs, the player's own points skipped, the nearest below squared distance
// 40000000, and one closer than squared 5 ending the search.
TEST_F(SpawnPlacement, TheParkingPlaceNearestTheTarget) {
    const vector3d target(10000, 0, 0);
    auto* carPoint = new SpawnPoint(true);
    carPoint->metaTypeIndex = SpawnMgr::kPlayerCarMetaType;
    TestVehicle car;
    car.SetMetaType(kCar);
    TestVehicle boatLike;   // its class record decides the type, not the metatype
    struct Case {
        const char* what;
        std::function<void(SpawnPlacement&)> setUp;
        LevelObject* object;
        bool found;
        vector3d at;
    };
    const float half = float(M_PI / 4);
    const Case cases[] = {
        {"no zone in range", [](SpawnPlacement&) {}, &car, false, target},
        {"the nearest location of a car park",
         [&](SpawnPlacement& t) {
             SpawnZone* z = t.ZoneAt(kSpawnParkedVehicle, 1, target);
             z->locations = {Location(target + vector3d(900, 0, 0)), Location(target + vector3d(0, 300, 0), half),
                             Location(target + vector3d(-600, 0, 0))};
         },
         &car, true, target + vector3d(0, 300, 0)},
        {"locations outside the ring count too (all of them are searched)",
         [&](SpawnPlacement& t) {
             SpawnZone* z = t.ZoneAt(kSpawnParkedVehicle, 1, target);
             z->locations = {Location(target + vector3d(40, 0, 0))};
             z->visibleLocations.clear();
         },
         &car, true, target + vector3d(40, 0, 0)},
        {"the player's own car point is skipped",
         [&](SpawnPlacement& t) {
             SpawnZone* z = t.ZoneAt(kSpawnParkedVehicle, 1, target);
             z->locations = {Location(target, 0, carPoint), Location(target + vector3d(100, 0, 0))};
         },
         &car, true, target + vector3d(100, 0, 0)},
        {"a location closer than squared 5 ends the search",
         [&](SpawnPlacement& t) {
             SpawnZone* z = t.ZoneAt(kSpawnParkedVehicle, 1, target);
             z->locations = {Location(target + vector3d(2, 0, 0)), Location(target)};
         },
         &car, true, target + vector3d(2, 0, 0)},
        {"farther than squared 40000000: nothing",
         [&](SpawnPlacement& t) {
             SpawnZone* z = t.ZoneAt(kSpawnParkedVehicle, 1, target);
             z->locations = {Location(target + vector3d(6400, 0, 0))};
         },
         &car, false, target},
        {"another type's zone does not serve a car",
         [&](SpawnPlacement& t) { t.ZoneAt(kSpawnParkedVehicle, 2, target)->locations = {Location(target)}; }, &car,
         false, target},
        {"another kind's zone does not serve a parked car",
         [&](SpawnPlacement& t) { t.ZoneAt(kSpawnVehicle, 1, target)->locations = {Location(target)}; }, &car, false,
         target},
        {"an inactive zone is not in range",
         [&](SpawnPlacement& t) {
             SpawnZone* z = t.ZoneAt(kSpawnParkedVehicle, 1, target);
             z->locations = {Location(target)};
             z->active = false;
         },
         &car, false, target},
        {"no object searches the car parks",
         [&](SpawnPlacement& t) { t.ZoneAt(kSpawnParkedVehicle, 1, target)->locations = {Location(target)}; }, nullptr,
         true, target},
        {"no object is no character",
         [&](SpawnPlacement& t) { t.ZoneAt(kSpawnParkedVehicle, 0, target)->locations = {Location(target)}; }, nullptr,
         false, target},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (SpawnZone* z : std::vector<SpawnZone*>(mgr->zones)) delete z;
        SpawnMgr::ResetCentersToDefaults();
        c.setUp(*this);
        vector3d at(-1, -1, -1);
        quarra::quaternion turn(1, 1, 1, 1);
        EXPECT_EQ(mgr->FindParkingSpot(at, turn, target, kSpawnParkedVehicle, c.object, false), c.found);
        EXPECT_EQ(at, c.at) << at.X << " " << at.Y;
        if (c.found && c.at == target + vector3d(0, 300, 0)) {
            EXPECT_NEAR(turn.Z, std::sin(half / 2), 1e-6f);
        } else {
            EXPECT_EQ(turn, quarra::quaternion()) << "unturned when nothing turns it";
        }
    }
    // A character is of type 0; a boat of 2 looks only at type-2 parks, and one out of range
    // does not serve it without the fallback.
    for (SpawnZone* z : std::vector<SpawnZone*>(mgr->zones)) delete z;
    SpawnMgr::ResetCentersToDefaults();
    ZoneAt(kSpawnParkedVehicle, 0, target)->locations = {Location(target + vector3d(7, 0, 0))};
    vector3d at;
    quarra::quaternion turn;
    Character walker(false);
    EXPECT_TRUE(mgr->FindParkingSpot(at, turn, target, kSpawnParkedVehicle, &walker, false));
    EXPECT_EQ(at, target + vector3d(7, 0, 0));
    LevelObject* dinghy = manager->SpawnFromMetaType(kBoatModel);
    ASSERT_NE(dinghy, nullptr);
    ZoneAt(kSpawnParkedVehicle, 1, target)->locations = {Location(target)};
    EXPECT_FALSE(mgr->FindParkingSpot(at, turn, target, kSpawnParkedVehicle, dinghy, false)) << "only type-2 parks";
    ZoneAt(kSpawnParkedVehicle, 2, target + vector3d(50000, 0, 0), false)->locations = {Location(target)};
    EXPECT_FALSE(mgr->FindParkingSpot(at, turn, target, kSpawnParkedVehicle, dinghy, false)) << "out of range";
    // With the fallback but no navigation under the target: nothing either.
    EXPECT_FALSE(mgr->FindParkingSpot(at, turn, target, kSpawnParkedVehicle, dinghy, true));
    ZoneAt(kSpawnParkedVehicle, 2, target)->locations = {Location(target + vector3d(0, 9, 0))};
    EXPECT_TRUE(mgr->FindParkingSpot(at, turn, target, kSpawnParkedVehicle, dinghy, false));
    EXPECT_EQ(at, target + vector3d(0, 9, 0));
}

// The free point of a kind and type nearest the target: an ambient car parked on it is cleared
// when asked, a named mission car never, and its point is then passed over for another.
TEST_F(SpawnPlacement, TheFreePointClearsAmbientCarsButNotMissionCars) {
    auto point = [](const vector3d& at, int32_t type) {
        auto* p = new SpawnPoint(true);
        p->kind = kSpawnParkedVehicle;
        p->type = type;
        p->position = at;
        return p;
    };
    SpawnPoint* nearBoat = point({100, 0, 0}, 2);
    SpawnPoint* farBoat = point({5000, 0, 0}, 2);
    SpawnPoint* carPark = point({0, 0, 0}, 1);
    const vector3d target(0, 0, 0);
    EXPECT_EQ(mgr->FindNearestFreeSpawnPoint(target, kSpawnParkedVehicle, 2, false), nearBoat);
    EXPECT_EQ(mgr->FindNearestFreeSpawnPoint(target, kSpawnParkedVehicle, -1, false), carPark) << "any type";
    EXPECT_EQ(mgr->FindNearestFreeSpawnPoint(target, kSpawnCivilian, -1, false), nullptr) << "no point of the kind";

    LevelObject* ambient = Spawned(kCar, {110, 0, 0});
    ASSERT_NE(ambient, nullptr);
    EXPECT_EQ(mgr->FindNearestFreeSpawnPoint(target, kSpawnParkedVehicle, 2, false), farBoat) << "taken, not cleared";
    EXPECT_EQ(mgr->FindNearestFreeSpawnPoint(target, kSpawnParkedVehicle, 2, true), nearBoat);
    EXPECT_NE(ambient->list, manager->GetList(0)) << "the ambient car was despawned";

    LevelObject* mission = Spawned(kCar, {90, 0, 0});
    ASSERT_NE(mission, nullptr);
    mission->name = "MissionCar";
    EXPECT_EQ(mgr->FindNearestFreeSpawnPoint(target, kSpawnParkedVehicle, 2, true), farBoat);
    EXPECT_EQ(mission->list, manager->GetList(0)) << "a named car stays";
    mgr->UpdateGarbageCollector();
}

// Summoned followers: ahead of the leader and to both sides, 120 units away, turned as it,
// following it in faction 3, dying after 40 s, marked, with their cry; the model by the choice
// from rand().
TEST_F(SpawnPlacement, FollowersStandAroundTheLeaderAndFollowIt) {
    quarra::quaternion turn;
    turn.fromEulerRadians(0, 0, float(M_PI / 2));
    leader->SetRotation(turn);
    leader->sceneNode->updateAbsoluteTransformation(0);
    const vector3d p = leader->GetPosition();
    const vector3d f = leader->GetNegYAxis();
    const vector3d s = leader->GetNegXAxis();
    TakeStandInCalls();
    mgr->SpawnFollowersAround(leader);
    const std::vector<Character*> made = Followers();
    ASSERT_EQ(made.size(), 3u);
    const vector3d places[] = {p + f * 120.0f, p + s * 120.0f, p - s * 120.0f};
    std::set<int> seen;
    for (Character* c : made) {
        int which = -1;
        for (int i = 0; i < 3; ++i)
            if (c->GetPosition().getDistanceFrom(places[i]) < 0.01f) which = i;
        EXPECT_NE(which, -1) << c->GetPosition().X << " " << c->GetPosition().Y;
        seen.insert(which);
        EXPECT_EQ(c->m_faction, SpawnMgr::kFollowerFaction);
        EXPECT_EQ(c->m_killTimer, 40000);
        EXPECT_TRUE(c->flags & SpawnMgr::kFlagMadeBySpawnMgr);
        EXPECT_TRUE(c->name.empty());
        EXPECT_NEAR(std::fabs(c->GetRotation().Z), std::fabs(turn.Z), 1e-5f);
    }
    EXPECT_EQ(seen.size(), 3u);
    int markers = 0;
    for (const std::string& call : TakeStandInCalls())
        markers += call.rfind("Character::AttachFollowerMarker", 0) == 0;
    EXPECT_EQ(markers, 3);

    // The model by the choice, from the same rand() draw.
    const struct {
        int32_t choice;
        int32_t (*expected)(int r);
    } choices[] = {{0, [](int r) { return 528 + r % 3; }},
                   {1, [](int r) { return 526 + (r & 1); }},
                   {-1, [](int r) { return 526 + r % 5; }},
                   {7, [](int r) { return 526 + r % 5; }}};
    for (const auto& c : choices) {
        for (unsigned seed : {1u, 2u, 3u, 11u, 97u}) {
            SCOPED_TRACE(std::to_string(c.choice) + " seed " + std::to_string(seed));
            std::srand(seed);
            const int r = std::rand();
            std::srand(seed);
            Character* follower = mgr->SpawnFollower(leader, vector3d(0, 0, 0), c.choice);
            ASSERT_NE(follower, nullptr);
            EXPECT_EQ(follower->metaTypeIndex, c.expected(r));
        }
    }
}

// Without a weapon in hand a follower gets no bonus (and nothing reads a weapon); without a
// leader it follows nobody; a missing model makes nothing.
TEST_F(SpawnPlacement, FollowerWeaponsAndMissingPieces) {
    Character* bare = mgr->SpawnFollower(leader, vector3d(), 0);
    ASSERT_NE(bare, nullptr);
    // Its bare hands do no melee damage of their own: no bonus either.
    if (const Weapon* hands = bare->getCurrentWeapon()) {
        EXPECT_EQ(hands->meleeDamage, 0);
        EXPECT_EQ(hands->meleeDamageBonus, 0);
    }

    Character* lone = mgr->SpawnFollower(nullptr, vector3d(5, 6, 7), 1);
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->GetPosition(), vector3d(5, 6, 7));

    manager->metaTypes.resize(527);   // only 526 is left of the followers
    std::srand(1);
    int misses = 0;
    for (int i = 0; i < 20; ++i) misses += mgr->SpawnFollower(leader, vector3d(), -1) == nullptr;
    EXPECT_GT(misses, 0);

}

// An object made in front of the player: 500 ahead with the player's rotation, whatever stands
// there; no player, no object.
TEST_F(SpawnPlacement, InFrontOfThePlayerOrNothing) {
    quarra::quaternion turn;
    turn.fromEulerRadians(0, 0, 1.0f);
    leader->SetRotation(turn);
    leader->sceneNode->updateAbsoluteTransformation(0);
    LevelObject* made = mgr->SpawnInFrontOfPlayer(kPed);
    ASSERT_NE(made, nullptr);
    EXPECT_LT(made->GetPosition().getDistanceFrom(leader->GetPosition() + leader->GetNegYAxis() * 500.0f), 0.01f);
    EXPECT_NEAR(std::fabs(made->GetRotation().Z), std::fabs(turn.Z), 1e-5f);
    EXPECT_TRUE(made->flags & SpawnMgr::kFlagMadeBySpawnMgr);
    EXPECT_EQ(mgr->SpawnInFrontOfPlayer(5000), nullptr);
    mgr->player = nullptr;
    ASSERT_EQ(mgr->GetPlayer(), nullptr);
    EXPECT_EQ(mgr->SpawnInFrontOfPlayer(kPed), nullptr);
}

// The "Spawn zones" page: its entries in order, the zone range filled when it is made, the
// buttons on one zone and on all, and an index past the zones touching nothing.
TEST_F(SpawnPlacement, TheSpawnZonesPage) {
    // The table's Init made the page before any zone was there: a level's reset deletes it.
    ASSERT_NE(mgr->GetDebugPage(), nullptr);
    EXPECT_STREQ(mgr->GetDebugPage()->getRange("Zone"), "[0,-1]");
    mgr->Reset();
    EXPECT_EQ(quarra::Tweakable::find("Spawn zones"), nullptr) << "deleted by the reset";
    SpawnZone* zones[3];
    for (int i = 0; i < 3; ++i) zones[i] = ZoneAt(kSpawnCivilian, 0, vector3d(float(i) * 10000, 0, 0), false);
    mgr->Init();
    quarra::Tweakable* page = quarra::Tweakable::find("Spawn zones");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page, mgr->GetDebugPage());
    mgr->Init();
    EXPECT_EQ(page, mgr->GetDebugPage()) << "made once";
    std::vector<std::string> names;
    for (const auto& n : page->getVariableNames()) names.push_back(n.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"Zone", "Desactivate this zone", "Activate this zone", "Debug this zone",
                                               "Debug ParkedCars", "Debug ParkedBoats", "Debug ParkedPlanes",
                                               "Desactivate all zones", "Activate all zones"}));
    EXPECT_STREQ(page->getRange("Zone"), "[0,2]");
    ASSERT_EQ(page->getRoot().children.size(), 1u);
    EXPECT_STREQ(page->getRoot().children[0].name.c_str(), "Spawn point");
    for (const char* button : {"Desactivate this zone", "Activate this zone", "Desactivate all zones", "Activate all zones"})
        EXPECT_TRUE(page->isButton(button)) << button;

    struct Step {
        const char* what;
        int32_t index;
        const char* press;
        bool active[3];
    } steps[] = {
        {"the initial index names no zone", 171, "Desactivate this zone", {true, true, true}},
        {"nor does -1", -1, "Desactivate this zone", {true, true, true}},
        {"one zone off", 1, "Desactivate this zone", {true, false, true}},
        {"all off", 1, "Desactivate all zones", {false, false, false}},
        {"one on", 2, "Activate this zone", {false, false, true}},
        {"past the end, nothing", 3, "Activate this zone", {false, false, true}},
        {"all on", 3, "Activate all zones", {true, true, true}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_TRUE(page->setInt("Zone", s.index));
        EXPECT_EQ(mgr->debugZoneIndex, s.index);
        EXPECT_TRUE(page->press(s.press));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(zones[i]->active, s.active[i]) << i;
    }
    EXPECT_TRUE(page->setBool("Debug ParkedBoats", true));
    EXPECT_TRUE(mgr->debugParkedBoats);
    mgr->debugParkedBoats = false;
}

// The drawings: the centres' circles in their configuration's colours, the parked points (red
// when a spawned object stands near), one zone (red when inactive), and nothing for an index
// past the zones.
TEST_F(SpawnPlacement, TheDebugDrawings) {
    auto lines = [] {
        const size_t n = DebugDraw::GetPointCount() / 2;
        DebugDraw::Clear();
        return n;
    };
    auto colourAt = [](size_t line) { return DebugDraw::GetColours()[2 * line]; };
    const quarra::color red = DebugDraw::ToColour(0xFFFF0000u), white = DebugDraw::ToColour(0xFFFFFFFFu);

    mgr->DebugDrawSpawnCircles();
    EXPECT_EQ(lines(), 0u) << "off by default";
    mgr->showSpawnCircle = true;
    SpawnMgr::GetCenterForKind(kSpawnVehicle)->outerRadius = 6000.0f;
    mgr->DebugDrawSpawnCircles();
    ASSERT_EQ(DebugDraw::GetPointCount() / 2, 6u * 2 * 32);
    // Kind 1's outer circle: blue, 6000 from its centre.
    const size_t vehicleOuter = (1 * 2 + 1) * 32;
    EXPECT_EQ(colourAt(vehicleOuter), DebugDraw::ToColour(0xFF0000FFu));
    EXPECT_EQ(colourAt(0), DebugDraw::ToColour(0xFFFF0000u)) << "civilian red";
    EXPECT_EQ(colourAt(2 * 2 * 32), DebugDraw::ToColour(0xFF00FF00u)) << "parked green";
    const std::vector<float>& pts = DebugDraw::GetPositions();
    EXPECT_NEAR(std::hypot(pts[3 * 2 * vehicleOuter], pts[3 * 2 * vehicleOuter + 1]), 6000.0f, 1.0f);
    lines();
    mgr->showSpawnCircle = false;

    // Parked-car points: a circle of 360 and a line each, at the player's height + 100.
    auto point = [](const vector3d& at, int32_t type) {
        auto* p = new SpawnPoint(true);
        p->kind = kSpawnParkedVehicle;
        p->type = type;
        p->position = at;
        return p;
    };
    point({0, 0, 0}, 1);
    point({3000, 0, 0}, 1);
    point({0, 3000, 0}, 2);
    Spawned(kCar, {3010, 0, 0});
    mgr->DebugDrawSpawnPoints(kSpawnParkedVehicle, 1);
    ASSERT_EQ(DebugDraw::GetPointCount() / 2, 2u * 361);
    EXPECT_EQ(colourAt(0), white);
    EXPECT_EQ(colourAt(361), red) << "a car stands by the second point";
    EXPECT_FLOAT_EQ(DebugDraw::GetPositions()[2], 150.0f);
    lines();
    mgr->DebugDrawSpawnPoints(kSpawnParkedVehicle, -1);
    EXPECT_EQ(lines(), 3u * 361) << "every type";
    // The page's switches draw them in the update, even while spawning is off.
    mgr->debugParkedBoats = true;
    mgr->SetSpawnEnabled(false);
    mgr->Update(16);
    EXPECT_EQ(lines(), 361u);
    mgr->debugParkedBoats = false;

    // One zone with two locations: its circle, box and line, then a circle and line each.
    SpawnZone* zone = ZoneAt(kSpawnCivilian, 0, vector3d(500, 500, 0), false);
    zone->locations = {Location({400, 400, 0}), Location({600, 600, 0})};
    mgr->DebugDrawZone(zone);
    EXPECT_EQ(DebugDraw::GetPointCount() / 2, 360u + 12 + 1 + 2 * 361);
    EXPECT_EQ(colourAt(0), white);
    lines();
    zone->active = false;
    mgr->DebugDrawZone(zone);
    EXPECT_EQ(colourAt(0), red);
    EXPECT_EQ(colourAt(360 + 12 + 1), red);
    lines();
    // From the update with "Debug this zone": the zone at the index, or nothing past the zones.
    mgr->SetSpawnEnabled(true);
    mgr->debugThisZone = true;
    mgr->debugZoneIndex = 171;
    mgr->Update(16);
    EXPECT_EQ(lines(), 0u);
    mgr->debugZoneIndex = 0;
    mgr->Update(16);
    EXPECT_EQ(lines(), 360u + 12 + 1 + 2 * 361);
    mgr->debugThisZone = false;
    mgr->debugZoneIndex = 171;
}

} // namespace
