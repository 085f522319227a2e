// A zone's spawn attempt over the writer's metatypes, a navigation level the level file writer
// makes and a scripted player: the spawn test case by case, the choice and order of candidates,
// and how the chosen object is picked from the pools and placed.
#include "Game/Varkon/SpawnPoint.h"

#include "Game/Varkon/Character.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/Vehicle/VehicleKinds.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../Vehicles/VehicleKit.h"
#include "../World/LevelTestKit.h"
#include "SpawnPoolsKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace spawntest;
using quarra::vector3d;

// A rotation about z whose forward direction (0, -1, 0) turned is (sin a, -cos a, 0).
SpawnLocation At(const vector3d& p, double degrees = 0, LevelObject* object = nullptr) {
    SpawnLocation l;
    l.position = p;
    // A quaternion holds the half angle, hence 360 and not 180: for 90 degrees half is 0.785, so z
    // and w both become 0.7071 and the forward direction turns to (1, 0, 0).
    const double half = degrees * M_PI / 360.0;
    l.rotation[2] = float(std::sin(half));
    l.rotation[3] = float(std::cos(half));
    l.object = object;
    return l;
}

// Fixture for a zone's spawn attempt: one player at the origin and one camera, from which the
// spawn centres are computed before a test body starts. Tests fill the pool of kZoneMeta, make
// zones of that metatype and read the outcome from list 0 of the manager.
class Zones : public Pools {
protected:
    Zones() {
        LoadTable();
        mgr->PrepareZones();
        player = Actor({0, 0, 0});
        mgr->player = player;
        // The camera at the origin looking along -y; the player faces -y too.
        camera = new quarra::CCameraSceneNode(-1, vector3d(0, 0, 0), vector3d(0, -100, 0), false);
        camera->updateAbsoluteTransformation(0);
        Recentre();
    }
    // The spawn manager outlives a test, so the pointers it was lent are cleared before their
    // targets go. The player's vehicle is a local of the test body and is already destroyed when
    // this destructor runs.
    ~Zones() override {
        mgr->player = nullptr;
        mgr->preventSpawnInFrontOf = nullptr;
        mgr->nearSpawnTimer = 0;
        player->m_currentVehicle = nullptr;
        Fresh();
        manager->ClearAll();
        // Actor() puts its characters on no manager list, so ClearAll() does not reach them and
        // the fixture deletes them itself, after the manager has let go of the player.
        for (Character* c : actors_) {
            c->m_currentVehicle = nullptr;
            delete c;
        }
    }
    // The centres are computed from the camera and the player at the moment of the call; a test
    // that moves either has to call this again before it relies on distances.
    void Recentre() { mgr->UpdateSpawnCenters(0, camera.get(), player); }
    Character* Actor(const vector3d& at) {
        auto* c = new Character(false);
        actors_.push_back(c);
        c->sceneNode = new quarra::CEmptySceneNode(-1);
        c->SetPosition(at);
        c->sceneNode->updateAbsoluteTransformation(0);
        return c;
    }
    // An active object of the metatype in list 0 at p, as a spawned one stands.
    LevelObject* Spawned(int32_t metatype, const vector3d& p) {
        auto* o = new LevelObject(true);
        o->SetMetaType(metatype);
        o->sceneNode = new quarra::CEmptySceneNode(-1);
        o->SetPosition(p);
        // The distance cases depend on the active flag: one of them clears it again and expects
        // the object to be ignored.
        o->flags |= LevelObject::kFlagActive | SpawnMgr::kFlagMadeBySpawnMgr;
        manager->AddToList(o, 0);
        return o;
    }
    // The metatype decides which pool the zone draws from, so tests set
    // mgr->pools[kZoneMeta].metatypes to choose what may spawn. The zone goes on no list, and the
    // caller deletes it.
    SpawnZone* MakeZone(int32_t kind, int32_t type) {
        auto* zone = new SpawnZone(true);
        zone->SetMetaType(kZoneMeta);
        zone->kind = kind;
        zone->type = type;
        zone->center = SpawnMgr::GetCenterForKind(kind);
        return zone;
    }

    Character* player = nullptr;
    quarra::RefPtr<quarra::CCameraSceneNode> camera;
    std::vector<Character*> actors_;
};

// Each row changes one condition around a location that is otherwise acceptable, mostly in pairs
// on both sides of a limit, so a failure names the rule that moved. Every row gets a new zone, and
// the state its setup changed is put back before the next one.
TEST_F(Zones, TheSpawnTestCaseByCase) {
    TestVehicle car;
    car.sceneNode = new quarra::CEmptySceneNode(-1);
    LevelObject noNode(false);
    TestVehicle reference;
    reference.sceneNode = new quarra::CEmptySceneNode(-1);
    reference.sceneNode->updateAbsoluteTransformation(0);
    auto* playerCarPoint = new SpawnPoint(true);
    // This point and plainPoint are tried at the same location with the same kind and type; being
    // the player's car point is what gets the first refused.
    playerCarPoint->metaTypeIndex = SpawnMgr::kPlayerCarMetaType;
    auto* plainPoint = new SpawnPoint(true);
    plainPoint->SetMetaType(kZoneMeta);
    // A lane turned by a has the forward direction (sin a, -cos a, 0); against the unturned
    // reference's (0, -1, 0) the dot product is cos a. So a dot of -0.97563 needs about 167.3
    // degrees, and the next angle is only some 0.003 degrees smaller: the pair brackets the limit
    // tightly.
    const double prevented = std::acos(-0.97563) * 180.0 / M_PI;
    const double notPrevented = std::acos(-0.97562) * 180.0 / M_PI;

    struct Case {
        const char* what;
        int32_t kind, type;
        SpawnLocation location;
        // Objects the setup pushes into the vector are destroyed after the row. Whatever else it
        // changes must be among the fields the loop resets, or it leaks into the rows that follow.
        std::function<void(std::vector<LevelObject*>&)> setup;
        bool accepted;
    };
    // 3000 from the centre, well between the limits the rows probe: 1100 is refused as too near,
    // 4699 is accepted and 4701 refused as too far.
    const vector3d ring(0, -3000, 0);      // in the Civilian ring
    const vector3d road(0, -6000, 0);      // in the Vehicle ring, straight ahead of the player
    // About 5408 from the centre (the root of 4500 squared plus 3000 squared), and some 56 degrees
    // off the direction the player faces.
    const vector3d side(-4500, -3000, 0);  // in the Vehicle ring, to the player's side
    auto none = [](std::vector<LevelObject*>&) {};
    auto seated = [&](float kmh) {
        // The speed is captured by value because the parameter of the outer lambda is gone by the
        // time a row runs its setup; the car outlives the rows and can be held by reference.
        return [&, kmh](std::vector<LevelObject*>&) {
            // The vehicle's speed is in metres per second: 80 km/h is stored as 22.2, 70 km/h as
            // 19.4.
            car.m_speed = kmh / 3.6f;
            player->m_currentVehicle = &car;
            player->m_stateFlags = Character::kStateSeated;
        };
    };
    // The height limit is exclusive both ways: 2999 passes, 3000 does not. At 3000 the straight
    // distance is 4243, still under 4700, so it is the height that refuses. For the lanes, 180
    // degrees on the road at y = -6000 points to +y, back to the player at the origin, and 0
    // degrees points away. The rows with a reference object use nearly 180 degrees, so the lane
    // test on its own would accept them.
    const Case cases[] = {
        {"2999 below", kSpawnCivilian, 0, At({0, -3000, -2999}), none, true},
        {"3000 below", kSpawnCivilian, 0, At({0, -3000, -3000}), none, false},
        {"3000 above", kSpawnCivilian, 0, At({0, -3000, 3000}), none, false},
        {"in the ring", kSpawnCivilian, 0, At(ring), none, true},
        {"inside the inner circle", kSpawnCivilian, 0, At({0, -1100, 0}), none, false},
        {"inside the inner circle, near timer", kSpawnCivilian, 0, At({0, -1100, 0}),
         [&](std::vector<LevelObject*>&) { mgr->nearSpawnTimer = 1; }, true},
        {"past the outer circle", kSpawnCivilian, 0, At({0, -4701, 0}), none, false},
        {"at the outer circle", kSpawnCivilian, 0, At({0, -4699, 0}), none, true},
        {"399 from a spawned car", kSpawnCivilian, 0, At(ring),
         [&](std::vector<LevelObject*>& o) { o.push_back(Spawned(kSedan, ring + vector3d(399, 0, 0))); }, false},
        {"401 from a spawned car", kSpawnCivilian, 0, At(ring),
         [&](std::vector<LevelObject*>& o) { o.push_back(Spawned(kSedan, ring + vector3d(401, 0, 0))); }, true},
        {"399 from an inactive spawned car", kSpawnCivilian, 0, At(ring),
         [&](std::vector<LevelObject*>& o) {
             o.push_back(Spawned(kSedan, ring + vector3d(399, 0, 0)));
             // The car stays on list 0 and keeps its other flag, so this row shows that the active
             // flag decides and not membership of the list.
             o.back()->flags &= ~LevelObject::kFlagActive;
         },
         true},
        {"399 from a placed object of no pooled or character model", kSpawnCivilian, 0, At(ring),
         [&](std::vector<LevelObject*>& o) { o.push_back(Spawned(kZoneMeta, ring + vector3d(399, 0, 0))); }, true},
        {"Cops on top of a police officer", kSpawnCops, 0, At({0, -2000, 0}),
         [&](std::vector<LevelObject*>& o) { o.push_back(Spawned(kFootCop, {0, -2000, 0})); }, true},
        {"900 from a car, the player slow", kSpawnCivilian, 0, At(ring),
         [&](std::vector<LevelObject*>& o) {
             seated(70)(o);
             o.push_back(Spawned(kSedan, ring + vector3d(900, 0, 0)));
         },
         true},
        {"900 from a car, the player at 80 km/h", kSpawnCivilian, 0, At(ring),
         [&](std::vector<LevelObject*>& o) {
             // At walking pace and at 70 km/h a car 900 away is no obstacle, at 80 km/h it is: the
             // free distance asked for grows from 400 to more than 900 somewhere between the two
             // speeds.
             seated(80)(o);
             o.push_back(Spawned(kSedan, ring + vector3d(900, 0, 0)));
         },
         false},
        {"the player's car point", kSpawnParkedVehicle, 1, At({0, -4500, 0}, 0, playerCarPoint), none, false},
        {"a plain point", kSpawnParkedVehicle, 1, At({0, -4500, 0}, 0, plainPoint), none, true},
        {"placed traffic is not tested by lane", kSpawnVehicle, 2, At(road, 0), none, true},
        {"seated: a lane closing in", kSpawnVehicle, 0, At(road, 180), seated(0), true},
        {"seated: a lane going away", kSpawnVehicle, 1, At(road, 0), seated(0), false},
        {"on foot ahead: closing in", kSpawnVehicle, 0, At(road, 180), none, true},
        {"on foot ahead: going away", kSpawnVehicle, 0, At(road, 0), none, false},
        {"on foot to the side: lane towards +x", kSpawnVehicle, 0, At(side, 90), none, false},
        {"on foot to the side: lane towards -x", kSpawnVehicle, 0, At(side, -90), none, true},
        {"on foot to the side: lane towards +y", kSpawnVehicle, 0, At(side, 180), none, true},
        {"prevent in front: dot -0.97563", kSpawnVehicle, 0, At(road, prevented),
         [&](std::vector<LevelObject*>&) { mgr->preventSpawnInFrontOf = &reference; }, true},
        {"prevent in front: dot -0.97562", kSpawnVehicle, 0, At(road, notPrevented),
         [&](std::vector<LevelObject*>&) { mgr->preventSpawnInFrontOf = &reference; }, false},
        {"prevent in front: the reference has no node", kSpawnVehicle, 0, At(road, notPrevented),
         [&](std::vector<LevelObject*>&) { mgr->preventSpawnInFrontOf = &noNode; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LevelObject*> made;
        c.setup(made);
        SpawnZone* zone = MakeZone(c.kind, c.type);
        EXPECT_EQ(zone->canSpawn(c.location, c.location.position, 1, 1), c.accepted);
        delete zone;
        for (LevelObject* o : made) manager->DestroyObject(o, true);
        // A destroyed object may just move to the collection list; the collector's pass empties
        // that list, so no row starts with objects left over from the one before.
        mgr->UpdateGarbageCollector();
        mgr->nearSpawnTimer = 0;
        mgr->preventSpawnInFrontOf = nullptr;
        player->m_currentVehicle = nullptr;
        player->m_stateFlags = 0;
        car.m_speed = 0;
    }
    // The points are released after the loop because two rows hold pointers to them in their
    // locations.
    playerCarPoint->Unload();
    plainPoint->Unload();
}

TEST_F(Zones, CandidatesAreTenAtMostAndTheLowestIsTaken) {
    SpawnZone* zone = MakeZone(kSpawnCivilian, 0);
    // With a single metatype in the list the shuffle has no effect, and whatever spawns must be a
    // walker.
    mgr->pools[kZoneMeta].metatypes = {kWalker};
    // Twenty fixed locations in the ring; the fourteenth lies 200 below the player (a road under
    // a bridge), the rest at its height.
    for (int i = 0; i < 20; ++i) zone->locations.push_back(At({float(i) * 50 - 500, -3000, i == 13 ? -200.0f : 0.0f}));
    // The visible list holds pointers into zone->locations, so that vector must not grow once this
    // has run; a reallocation would leave them dangling.
    auto all = [&] {
        zone->visibleLocations.clear();
        for (SpawnLocation& l : zone->locations) zone->visibleLocations.push_back(&l);
    };
    all();
    ASSERT_TRUE(zone->TrySpawn(kSpawnCivilian, false));
    // All twenty locations pass the spawn test, at most 3042 from the centre, so it is the limit
    // that cuts the list. Indices 0 to 9 are taken and the low location at 13 is never looked at.
    EXPECT_EQ(mgr->candidates.size(), size_t(SpawnMgr::kCandidateLimit)) << "the first ten visible ones";
    EXPECT_FLOAT_EQ(mgr->candidates.front().spawnPosition.Z, 50.0f - 50.0f) << "the bridge is not among the ten";
    LevelObject* walker = manager->GetListHead(0);
    ASSERT_NE(walker, nullptr);
    // Removed so that the head of list 0 after the next attempt can only be the new walker.
    manager->DestroyObject(walker, true);
    // The location under the bridge among the first ten: taken first.
    std::swap(zone->locations[13], zone->locations[2]);
    // The low location now has index 2 and falls among the first ten.
    all();
    ASSERT_TRUE(zone->TrySpawn(kSpawnCivilian, false));
    walker = manager->GetListHead(0);
    ASSERT_NE(walker, nullptr);
    EXPECT_FLOAT_EQ(walker->GetPosition().Z, -200.0f);
    // The player stands at height 0, so the offset from the player equals the location's own
    // height. The lowest candidate has moved to the front although it was collected third.
    EXPECT_FLOAT_EQ(mgr->candidates.front().offset.Z, -200.0f);
    manager->DestroyObject(walker, true);

    // A candidate but no object (a pooled model not loaded yet): true all the same.
    mgr->pools[kZoneMeta].metatypes = {kSedan};
    // Nothing raised the demand for this model, so its pool has nothing to hand out. The result
    // tells whether a candidate was found, not whether an object appeared.
    EXPECT_TRUE(zone->TrySpawn(kSpawnCivilian, false));
    EXPECT_EQ(manager->GetListHead(0), nullptr);
    EXPECT_FALSE(zone->TrySpawn(kSpawnVehicle, false)) << "another kind";
    zone->visibleLocations.clear();
    EXPECT_FALSE(zone->TrySpawn(kSpawnCivilian, false)) << "no candidate";
    delete zone;
}

TEST_F(Zones, TheListIsShuffledWithRandAndPoliceAndNoneAreSkipped) {
    SpawnZone* zone = MakeZone(kSpawnCivilian, 0);
    // Police on foot, -1 and a pooled model never loaded are passed over; the walker remains.
    mgr->pools[kZoneMeta].metatypes = {kFootCop, -1, kSedan, kWalker, 4096};
    // Copied before the call, because the spawn reorders the pool's list itself.
    const std::vector<int32_t> before = mgr->pools[kZoneMeta].metatypes;
    SpawnLocation l = At({0, -3000, 0}, 90);
    SpawnCandidate c;
    std::copy(l.rotation, l.rotation + 4, c.rotation);
    std::srand(7);
    std::vector<int32_t> expected = before;
    SpawnShuffle(expected);
    // Seeded again with the same value so that the spawn draws the same sequence as the shuffle of
    // the copy. This holds as long as the spawn makes no other rand() call before it shuffles.
    std::srand(7);
    mgr->SpawnAtCandidate(zone, c, {0, -3000, 0}, 1, 1, false);
    EXPECT_EQ(mgr->pools[kZoneMeta].metatypes, expected) << "the pool's own list, shuffled in place";
    LevelObject* walker = manager->GetListHead(0);
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->metaTypeIndex, kWalker);
    // One object for one candidate, however many entries the list has.
    EXPECT_EQ(walker->next, nullptr);
    // Not parked: the rotation is turned the other way.
    const quarra::quaternion r = walker->GetRotation();
    // Negating z and keeping w inverts a rotation about z: the 90 degrees given here become -90,
    // that is z = -0.7071 and w = 0.7071.
    EXPECT_NEAR(r.Z, -l.rotation[2], 1e-5f);
    EXPECT_NEAR(r.W, l.rotation[3], 1e-5f);
    EXPECT_TRUE(walker->IsActive());
    delete zone;
}

TEST_F(Zones, PoliceFallBackToLowerLevelsAndWaterTakesBoats) {
    leveltest::Level level;
    leveltest::Builder b(level);
    b.Sector();
    // A candidate carries just the triangle's index; the level read into nav below is what makes
    // one index a road and the other water.
    const uint32_t street = b.Square(levelfile::kRoad, 0, 0, 400, 400, 0).first;
    const uint32_t river = b.Square(levelfile::kWater, 400, 0, 800, 400, 0).first;
    b.OneLeaf();
    PhysicMgr nav;
    ASSERT_TRUE(leveltest::Read(nav, level));
    leveltest::ScopedInstance scoped(nav);

    // Every police model loaded, one instance each in its pool.
    for (int32_t m : {kCopBoth, kCopOne, kCopTwo, kCopBoat, kCopHeli, kFootCop}) mgr->RaiseDemand(m, nullptr);
    Drain();
    SpawnZone* traffic = MakeZone(kSpawnVehicle, 0);
    SpawnZone* walkers = MakeZone(kSpawnCivilian, 0);
    SpawnZone* parked = MakeZone(kSpawnParkedVehicle, 1);
    SpawnCandidate onRoad, onWater;
    onRoad.triangle = street;
    onWater.triangle = river;
    struct Case {
        const char* what;
        SpawnZone* zone;
        const SpawnCandidate* candidate;
        int32_t level;
        // More than one model can be right for a level, and which one comes out depends on the
        // shuffle, so a row lists all acceptable ones.
        std::vector<int32_t> allowed;   // empty: none
    };
    const Case cases[] = {
        {"level 2 on the road", traffic, &onRoad, 2, {kCopBoth, kCopTwo}},
        {"level 5 falls back to 2", traffic, &onRoad, 5, {kCopBoth, kCopTwo}},
        {"level 1 on water: the boat, never the helicopter", traffic, &onWater, 1, {kCopBoat}},
        {"level 0 has no pooled police", traffic, &onRoad, 0, {}},
        {"below 0: none", traffic, &onRoad, -1, {}},
        {"on foot", walkers, &onRoad, 3, {kFootCop}},
        {"parked zones take no police", parked, &onRoad, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelObject* o = mgr->PickPoliceObject(c.zone, *c.candidate, c.level);
        if (c.allowed.empty()) {
            EXPECT_EQ(o, nullptr);
            continue;
        }
        ASSERT_NE(o, nullptr);
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), o->metaTypeIndex), c.allowed.end()) << o->metaTypeIndex;
        // One instance of each model was loaded, so the picked one is given back before the next
        // row; the first two rows draw on the same two models.
        manager->DestroyObject(o, true);
    }
    delete traffic;
    delete walkers;
    delete parked;
}

TEST_F(Zones, TrafficIsSeatedWithADriverOnItsLaneAndParkedCarsKeepTheRotation) {
    CreatePhysicsWorld();
    mgr->OnWantedLevelChanged(-1, 2);
    Drain();
    SpawnZone* traffic = MakeZone(kSpawnVehicle, 0);
    SpawnZone* parked = MakeZone(kSpawnParkedVehicle, 1);
    SpawnLocation l = At({0, -6000, 0}, 90);
    SpawnCandidate c;
    std::copy(l.rotation, l.rotation + 4, c.rotation);

    LevelObject* police = mgr->PickPoliceObject(traffic, c, 2);
    ASSERT_NE(police, nullptr);
    Vehicle* car = AsVehicle(police);
    ASSERT_NE(car, nullptr);
    // Seats have to exist before the placement, since a vehicle without any is given no driver.
    car->SetSeatCount(2);
    car->m_driverMetaTypes = {kFootCop, 9000, kWalker};
    // The lane and the lane count are written to the current part of these attributes, so they
    // must be there before the object is placed.
    police->physicAttributes = new PhysicAttributes(1, nullptr, false);
    // The arguments 2 and 3 are the lane and the lane count, which the checks below read back from
    // the part and from the target speed.
    mgr->PlaceSpawnedObject(traffic, police, c, {0, -6000, 0}, 2, 3, nullptr);
    const PhysicPart* part = police->physicAttributes->GetCurrentPart();
    EXPECT_EQ(part->lane, 2);
    EXPECT_EQ(part->laneCount, 3);
    EXPECT_EQ(car->m_spawnKind, kSpawnVehicle);
    EXPECT_FLOAT_EQ(car->getTargetSpeed(), Vehicle::ComputeDrivingSpeed(2, 3, 120)) << "the cruise speed of the lane";
    Character* driver = car->getOccupant(0);
    ASSERT_NE(driver, nullptr) << "a driver from the shuffled list (the index outside the table skipped)";
    EXPECT_TRUE(driver->metaTypeIndex == kFootCop || driver->metaTypeIndex == kWalker);
    EXPECT_TRUE(driver->flags & SpawnMgr::kFlagMadeBySpawnMgr);
    EXPECT_TRUE(police->name.empty());
    EXPECT_NEAR(police->GetRotation().Z, -l.rotation[2], 1e-5f) << "moving traffic faces the other way";

    mgr->OnWantedLevelChanged(2, 1);
    Drain();
    // Picked through the traffic zone because a parked zone is given no police; the parked zone
    // comes in at the placement, which is the step under test here.
    LevelObject* still = mgr->PickPoliceObject(traffic, c, 1);
    ASSERT_NE(still, nullptr);
    mgr->PlaceSpawnedObject(parked, still, c, {0, -3000, 0}, 1, 1, nullptr);
    EXPECT_NEAR(still->GetRotation().Z, l.rotation[2], 1e-5f) << "parked: the point's rotation";
    EXPECT_EQ(AsVehicle(still)->getOccupant(0), nullptr) << "no driver for a parked car";
    delete traffic;
    delete parked;
    // The cars go before the physics world does, as their bodies belong to it.
    manager->ClearAll();
    DestroyPhysicsWorld();
}

// The drivers of moving traffic. The van's record lists its drivers (the walker, and an index
// outside the table); a despawned van lets go of its driver, hidden and marked, and the in-game
// despawn check hands the driver back to the spawn manager on its next pass, near the camera or
// not: unloaded, as pedestrians are not pooled. The same whether the van goes back into its
// pool (its model still wanted) or is collected.
class Drivers : public Pools {
protected:
    Drivers() {
        std::string table = kTemplates;
        const std::string van = "\"name\": \"Van\"";
        // The record is extended in a copy of the table, before it is loaded. If the van's name
        // were not in the template, find() would return npos and replace() would throw, so a
        // changed template cannot go unnoticed.
        table.replace(table.find(van), van.size(), van + ", \"vehicle\": {\"spawnInts\": [6, 9000]}");
        LoadTable(table.c_str());
        CreatePhysicsWorld();
    }
    ~Drivers() override {
        Fresh();
        manager->ClearAll();
        DestroyPhysicsWorld();
    }
    // A van of the pool, placed as moving traffic with the driver its list gives.
    Vehicle* Traffic(SpawnZone* zone) {
        // Null when the pool has no van to give; the tests check for it before they go on.
        Vehicle* van = AsVehicle(mgr->getSpawnObject(kVan));
        if (!van) return nullptr;
        van->SetSeatCount(2);
        SpawnCandidate c;
        // w = 1 makes the unturned rotation, assuming nothing else about the candidate.
        c.rotation[3] = 1.0f;
        mgr->PlaceSpawnedObject(zone, van, c, {0, -600, 0}, 1, 1, nullptr);
        return van;
    }
};

TEST_F(Drivers, ADespawnedCarLetsGoOfItsDriverWhichTheDespawnCheckHandsBack) {
    SpawnZone* zone = Zone({kVan});
    mgr->RaiseDemand(kVan, zone);
    Drain();
    auto state = std::make_unique<GS3DStuff>();
    // The order matters: the first pass puts the van back into its pool, where the second finds it
    // without loading again. The second pass lowers the demand, after which the pool has no van
    // left.
    for (const bool wanted : {true, false}) {
        SCOPED_TRACE(wanted ? "the van back into its pool" : "the van collected");
        Vehicle* van = Traffic(zone);
        ASSERT_NE(van, nullptr);
        EXPECT_EQ(van->m_driverMetaTypes, (std::vector<int32_t>{6, 9000})) << "the record's list";
        Character* driver = van->getOccupant(0);
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(driver->metaTypeIndex, kWalker);
        // Seated, the check keeps it.
        EXPECT_EQ(state->checkForDespawn(driver), driver);
        // The demand drops while the van is still out driving, so its fate is decided when it is
        // destroyed: to the collection list instead of the pool.
        if (!wanted) mgr->LowerDemand(kVan);
        // The counter runs on across both passes, so the check at the end compares the difference.
        const int32_t unloaded = mgr->unloadedObjects;

        // The despawn check's call for a car far behind the camera.
        manager->DestroyObject(van, true);
        EXPECT_EQ(van->list, nullptr);
        EXPECT_FALSE(van->IsActive());
        EXPECT_EQ(van->GetBody(), nullptr) << "out of the physics world";
        EXPECT_EQ(van->getOccupant(0), nullptr);
        EXPECT_EQ(Count(mgr->pools[kVan].freeObjects, kVan), wanted ? 1 : 0);
        EXPECT_EQ(Count(mgr->collectionList, kVan), wanted ? 0 : 1);
        // The driver: out of the van, hidden, still on the active list until the check's pass.
        EXPECT_EQ(driver->getCurrentVehicle(), nullptr);
        EXPECT_FALSE(driver->isDriving());
        EXPECT_EQ(driver->list, &manager->lists[0]);
        EXPECT_FALSE(driver->sceneNode && driver->sceneNode->isVisible()) << "not left standing";
        EXPECT_TRUE(driver->flags & LevelObject::kFlagSpawnClear);

        // Near the spawn centres, the check takes it all the same: onto the collection list.
        state->checkForDespawn(driver);
        EXPECT_EQ(driver->list, nullptr);
        EXPECT_EQ(Count(mgr->collectionList, kWalker), 1);
        EXPECT_EQ(manager->GetListHead(0), nullptr) << "nothing left on the active list";
        mgr->UpdateGarbageCollector();
        EXPECT_TRUE(mgr->collectionList.empty());
        EXPECT_EQ(mgr->unloadedObjects - unloaded, wanted ? 1 : 2) << "the driver, and the van without demand";
    }
    delete zone;
}

// Without its doors-and-seats table a van has no seats: it takes no driver, who would hold a
// van that knows nothing of it and outlive it.
TEST_F(Drivers, AVehicleWithoutSeatsTakesNoDriver) {
    SpawnZone* zone = Zone({kVan});
    mgr->RaiseDemand(kVan, zone);
    Drain();
    // Fetched directly and not through Traffic(), which would give the van two seats.
    Vehicle* van = AsVehicle(mgr->getSpawnObject(kVan));
    ASSERT_NE(van, nullptr);
    ASSERT_EQ(van->GetSeatCount(), 0);
    SpawnCandidate c;
    c.rotation[3] = 1.0f;
    mgr->PlaceSpawnedObject(zone, van, c, {0, -600, 0}, 1, 1, nullptr);
    EXPECT_TRUE(van->IsActive());
    int32_t characters = 0;
    for (LevelObject* o = manager->GetListHead(0); o; o = o->next) characters += AsCharacter(o) ? 1 : 0;
    EXPECT_EQ(characters, 0);
    delete zone;
}

// A van handed out again from its pool drives again with a new driver.
TEST_F(Drivers, APooledCarComesBackEmptyAndTakesANewDriver) {
    SpawnZone* zone = Zone({kVan});
    mgr->RaiseDemand(kVan, zone);
    Drain();
    auto state = std::make_unique<GS3DStuff>();
    Vehicle* van = Traffic(zone);
    ASSERT_NE(van, nullptr);
    Character* first = van->getOccupant(0);
    ASSERT_NE(first, nullptr);
    // The van returns to its pool, and its first driver is then taken by the despawn check and the
    // collector. The pointer to that driver must not be used after this.
    manager->DestroyObject(van, true);
    state->checkForDespawn(first);
    mgr->UpdateGarbageCollector();

    LevelObject* again = mgr->getSpawnObject(kVan);
    ASSERT_EQ(again, van) << "the pool's van";
    EXPECT_EQ(van->getOccupant(0), nullptr);
    SpawnCandidate c;
    c.rotation[3] = 1.0f;
    // The seat count is not set again: the two seats from the first outing are still there, or no
    // driver would be taken.
    mgr->PlaceSpawnedObject(zone, van, c, {0, -600, 0}, 1, 1, nullptr);
    Character* second = van->getOccupant(0);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(van->IsActive());
    EXPECT_NE(van->GetBody(), nullptr);
    EXPECT_EQ(second->getCurrentVehicle(), van);
    delete zone;
}

} // namespace
