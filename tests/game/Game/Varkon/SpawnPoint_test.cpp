// The spawn manager's centres, points, zones and locations: the centres placed by a camera and
// a player, the radii that each level's preparation derives, the ring and the zone range
// tests, the range notifications, the records the level data writer makes (whole, cut and
// mutated), and the locations of zones over a navigation level the level file writer makes.
#include "Game/Varkon/SpawnPoint.h"

#include "Game/Varkon/Character.h"
#include "Game/World/PhysicMgr.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"
#include "quarra/core/Randomizer.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../../GameDataKit.h"
#include "../../LogCapture.h"
#include "../Vehicles/VehicleKit.h"
#include "../World/LevelObjectKit.h"
#include "../World/LevelTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using quarra::vector3d;

void ExpectNear(const vector3d& got, const vector3d& want, const std::string& what, float tolerance = 1e-2f) {
    EXPECT_NEAR(got.X, want.X, tolerance) << what;
    EXPECT_NEAR(got.Y, want.Y, tolerance) << what;
    EXPECT_NEAR(got.Z, want.Z, tolerance) << what;
}

// A zone that counts the range notices it is given.
class CountingZone : public SpawnZone {
public:
    CountingZone() : SpawnZone(true) {}
    // Both overrides only count and do not call the base class, so what SpawnZone itself does on a
    // range change does not run for these zones.
    void notifyInRange() override { ++entered; }
    void notifyOutOfRange() override { ++left; }
    int entered = 0, left = 0;
};

class Spawns : public leveltest::LevelObjects {
protected:
    // The manager is a singleton that outlives each test, so its state is wiped both here and in
    // the destructor. Otherwise zones, pools and edited radii would carry over into the next test
    // of the process.
    Spawns() : mgr(SpawnMgr::GetInstance()) { Fresh(); }
    ~Spawns() override {
        // The manager is emptied and the player object cleared before the characters are deleted,
        // so neither is left with a pointer to a freed one. Each character also drops its vehicle
        // first, because a TestVehicle is a local of the test body and is already destroyed when
        // this destructor runs.
        Fresh();
        SetPlayerObject(nullptr);
        for (Character* c : made_) {
            c->m_currentVehicle = nullptr;
            delete c;
        }
    }
    // Reset alone is not enough: it keeps radii that were edited on the centres, as the radius
    // test shows with a GameObject radius of 500 that outlasts it. The timer and the centres are
    // therefore put back separately.
    void Fresh() {
        mgr->Reset();
        mgr->nearSpawnTimer = 0;
        SpawnMgr::ResetCentersToDefaults();
    }

    quarra::RefPtr<quarra::CCameraSceneNode> Camera(const vector3d& at, const vector3d& target) {
        quarra::RefPtr<quarra::CCameraSceneNode> camera(new quarra::CCameraSceneNode(-1, at, target, false));
        // Brings the absolute transformation up to date by hand, since no scene manager runs here
        // to do it for a freshly built camera.
        camera->updateAbsoluteTransformation(0);
        return camera;
    }
    // The fixture owns the character through made_ and deletes it in its destructor, so callers
    // keep only the raw pointer. The node is attached before SetPosition is called.
    Character* Walker(const vector3d& at) {
        auto* c = new Character(false);
        made_.push_back(c);
        c->sceneNode = new quarra::CEmptySceneNode(-1);
        c->SetPosition(at);
        return c;
    }
    // Prepared centres placed by a camera at `at` looking along +x, the player on foot at z.
    void PlaceCentres(const vector3d& at, float z = 0.0f) {
        // Preparation comes first because it turns the configured squares into the radii that the
        // ring and range checks use. The elapsed time of 0 leaves a running near-spawn timer as it
        // is. With `at` at the origin the civilian inner point lands on (1000, 0) and the outer
        // one on (1700, 0). Each call makes another Walker.
        mgr->PrepareZones();
        auto camera = Camera(at, at + vector3d(100, 0, 0));
        mgr->UpdateSpawnCenters(0, camera.get(), Walker({at.X, at.Y, z}));
    }
    // A zone over the box from the writer's record bytes read by SpawnZone's reader.
    SpawnZone* ZoneFromRecord(const std::string& json) {
        // The buffer is handed a pointer to these bytes, so they stay in a local that outlives
        // both streams. The result is null when the reader refuses the record, which callers must
        // check.
        std::vector<uint8_t> bytes = RecordBytes(json);
        BufferStream buffer(0, int32_t(bytes.size()), bytes.data());
        DataStream stream(&buffer, 0);
        return static_cast<SpawnZone*>(SpawnZone::CreateFromStream(stream, 1));
    }
    std::vector<uint8_t> RecordBytes(const std::string& json) {
        kztest::TempDir dir;
        const std::string file = dir.file("record.bin");
        std::string out;
        // EXPECT is used because a gtest ASSERT can only return from a void function. When the
        // tool fails, its output is printed with the failure.
        EXPECT_TRUE(gametest::RunTool("level_data.py", "record " + kztest::shellQuote(file) + " -", json, &out)) << out;
        std::ifstream in(file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    SpawnMgr* mgr;
    std::vector<Character*> made_;
};

// --- centres ----------------------------------------------------------------------------------

TEST_F(Spawns, CentresFollowTheCameraAndMoveAheadWithTheDrivingSpeed) {
    // Camera at (1000, 2000, 500) looking along +x; the player at z 37, its car at z 55.
    const vector3d eye(1000, 2000, 500);
    // The target is 300 units away here and 100 in PlaceCentres, yet the expected offsets are the
    // same: only the direction of the look counts, not its length.
    auto camera = Camera(eye, eye + vector3d(300, 0, 0));
    TestVehicle car;
    car.sceneNode = new quarra::CEmptySceneNode(-1);
    car.SetPosition({0, 0, 55});
    Character* player = Walker({0, 0, 37});
    // The expected offsets fit a ramp of 30 units per km/h that starts at 75 and is capped at
    // 1500: 74 gives 0, 100 gives 25 * 30 = 750, 125 gives 50 * 30 = 1500, and 300 stays at 1500.
    // The first row keeps the car at 200 km/h to show that its speed does not count while the
    // player is on foot.
    const struct Case {
        const char* what;
        bool seated;
        float kmh;
        float ahead;   // for the kinds with the driving offset
    } cases[] = {
        {"on foot", false, 200, 0},
        {"seated, 74 km/h", true, 74, 0},
        {"seated, 100 km/h", true, 100, 750},
        {"seated, 125 km/h", true, 125, 1500},
        {"seated, 300 km/h", true, 300, 1500},
    };
    // Distances ahead of the camera, indexed by spawn kind. Kind 5 has 0 for both, so its two
    // points stay at the camera's x and y.
    const float inner[6] = {1000, 2000, 1500, 1500, 1500, 0}, outer[6] = {1700, 4000, 2000, 3000, 3000, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The car's speed is kept in metres per second, so 100 km/h goes in as about 27.78.
        car.m_speed = c.kmh / 3.6f;
        // The vehicle pointer and the seated flag change together, so the cases describe a player
        // who is either fully seated or fully on foot.
        player->m_currentVehicle = c.seated ? &car : nullptr;
        player->m_stateFlags = c.seated ? uint32_t(Character::kStateSeated) : 0u;
        mgr->UpdateSpawnCenters(16, camera.get(), player);
        for (int32_t k = 0; k < kSpawnKindCount; ++k) {
            const SpawnCenter* centre = SpawnMgr::GetCenterForKind(k);
            // Kinds 1, 2 and 4 take the driving offset on both points. For kind 1 at 100 km/h the
            // inner x is 1000 + 2000 + 750 = 3750 and the outer x is 1000 + 4000 + 750 = 5750.
            const float extra = (k == 1 || k == 2 || k == 4) ? c.ahead : 0.0f;
            // The height comes from the car when seated and from the player on foot; the camera's
            // own z of 500 never shows up in a centre.
            const float z = c.seated ? 55.0f : 37.0f;
            ExpectNear(centre->innerPoint, {eye.X + inner[k] + extra, eye.Y, z}, std::string("inner ") + centre->name);
            ExpectNear(centre->outerPoint, {eye.X + outer[k] + extra, eye.Y, z}, std::string("outer ") + centre->name);
        }
    }
    player->m_currentVehicle = nullptr;
    // The queries read the centres.
    EXPECT_EQ(&mgr->GetSpawnCenter(), &SpawnMgr::GetCenterForKind(kSpawnVehicle)->outerPoint);
    EXPECT_EQ(&mgr->GetCivilianSpawnCenter(), &SpawnMgr::GetCenterForKind(kSpawnCivilian)->outerPoint);
    EXPECT_EQ(&mgr->GetVehicleSpawnInnerCenter(), &SpawnMgr::GetCenterForKind(kSpawnVehicle)->innerPoint);
    // A kind outside the table falls back to the centre of kind 0 instead of giving null, so
    // callers get a usable centre for -1 or 99 too.
    for (int32_t kind : {-1, 0, 6, 99}) EXPECT_EQ(SpawnMgr::GetCenterForKind(kind)->kind, 0) << kind;
}

// Straight down and eye equal to target both leave no horizontal direction to normalise. The
// points must then fall back to the camera's x and y with the player's z, for all kinds, rather
// than become NaN.
TEST_F(Spawns, ACameraLookingDownOrAtItselfKeepsTheCentresAtItsPlace) {
    Character* player = Walker({0, 0, -20});
    for (const vector3d& target : {vector3d(1000, 2000, -500), vector3d(1000, 2000, 500)}) {
        auto camera = Camera({1000, 2000, 500}, target);
        mgr->UpdateSpawnCenters(0, camera.get(), player);
        for (int32_t k = 0; k < kSpawnKindCount; ++k) {
            ExpectNear(SpawnMgr::GetCenterForKind(k)->innerPoint, {1000, 2000, -20}, "inner");
            ExpectNear(SpawnMgr::GetCenterForKind(k)->outerPoint, {1000, 2000, -20}, "outer");
        }
    }
}

TEST_F(Spawns, TheNearSpawnTimerCountsDownAndCentresWithoutCameraOrPlayerStay) {
    // The setter takes seconds and the field holds milliseconds: 0.1 becomes 100.
    mgr->SetSpawnTimer(0.1f);
    EXPECT_EQ(mgr->nearSpawnTimer, 100);
    PlaceCentres({0, 0, 0});
    // The timer runs even when there is no camera and no player. PlaceCentres passed 0 elapsed, so
    // it still stood at 100 and now goes to 100 - 250 = -150.
    mgr->UpdateSpawnCenters(250, nullptr, nullptr);
    EXPECT_EQ(mgr->nearSpawnTimer, -150) << "it may end below 0";
    mgr->UpdateSpawnCenters(250, nullptr, nullptr);
    EXPECT_EQ(mgr->nearSpawnTimer, -150) << "only a positive timer counts";
    // During loading: no camera, or no player.
    auto camera = Camera({5000, 0, 0}, {6000, 0, 0});
    // With both given, this camera would put the civilian outer point at 5000 + 1700 = 6700. If
    // either one is missing, the point has to remain at 1700.
    mgr->UpdateSpawnCenters(16, camera.get(), nullptr);
    mgr->UpdateSpawnCenters(16, nullptr, Walker({5000, 0, 0}));
    ExpectNear(mgr->GetCivilianSpawnCenter(), {1700, 0, 0}, "kept its last place");
    // The process's own camera: none without a device.
    mgr->UpdateSpawnCenters(16);
    ExpectNear(mgr->GetCivilianSpawnCenter(), {1700, 0, 0}, "kept its last place");
}

// --- radii ------------------------------------------------------------------------------------

TEST_F(Spawns, EveryPreparationDerivesTheSameRadii) {
    // A GameObject radius set as a square through the panel.
    SpawnMgr::GetCenterForKind(kSpawnGameObject)->innerRadius = 250000;
    // Rows are kinds, columns inner and outer radius. The 500 of kind 3 is the root of the 250000
    // set above.
    const float want[6][2] = {{1700, 3000}, {3500, 6000}, {2300, 3600}, {500, 0}, {0, 0}, {1700, 3000}};
    // The configured squares are a separate table and agree with the centres only for kinds 0 to
    // 2, as in 1700 * 1700 = 2890000. Kinds 3 and 4 have 2500 and 3200 squared here while their
    // centres do not, and kind 5 has 0 here but 1700 and 3000 in its centre.
    const int32_t squares[6][2] = {{2890000, 9000000}, {12250000, 36000000}, {5290000, 12960000},
                                   {6250000, 10240000}, {6250000, 10240000}, {0, 0}};
    for (const char* round : {"first level", "second level", "after a reset"}) {
        SCOPED_TRACE(round);
        // No defaults are restored at this point, so the edited GameObject radius must still come
        // out as 500 afterwards.
        if (std::string(round) == "after a reset") mgr->Reset();
        mgr->PrepareZones();
        for (int32_t k = 0; k < kSpawnKindCount; ++k) {
            const SpawnCenter* c = SpawnMgr::GetCenterForKind(k);
            EXPECT_FLOAT_EQ(c->innerRadius, want[k][0]) << c->name;
            EXPECT_FLOAT_EQ(c->outerRadius, want[k][1]) << c->name;
            EXPECT_FLOAT_EQ(c->innerRadiusSquaredF, want[k][0] * want[k][0]) << c->name;
            EXPECT_FLOAT_EQ(c->outerRadiusSquaredF, want[k][1] * want[k][1]) << c->name;
            const SpawnTypeConfig* config = SpawnMgr::GetSpawnTypeConfig(k);
            EXPECT_EQ(config->innerRadiusSquared, squares[k][0]) << "configured values unchanged";
            EXPECT_EQ(config->outerRadiusSquared, squares[k][1]);
            // The integer root sits beside the square in the config, and preparation must leave
            // the square itself untouched for the next level.
            EXPECT_EQ(config->innerRadiusRoot, int32_t(std::sqrt(double(squares[k][0]))));
            EXPECT_FLOAT_EQ(config->outerRadiusSquaredF, float(squares[k][1]));
        }
    }
    // A radius changed through the panel after preparation is read as a square again.
    SpawnMgr::GetCenterForKind(kSpawnRoadBlock)->outerRadius = 40000;
    mgr->PrepareZones();
    EXPECT_FLOAT_EQ(SpawnMgr::GetCenterForKind(kSpawnRoadBlock)->outerRadius, 200);
    EXPECT_FLOAT_EQ(SpawnMgr::GetCenterForKind(kSpawnGameObject)->innerRadius, 500);
}

// --- ring and range ---------------------------------------------------------------------------

TEST_F(Spawns, TheCivilianRingBothForms) {
    // Inner point (1000, 0), outer point (1700, 0).
    PlaceCentres({0, 0, 0});
    const SpawnCenter& c = *SpawnMgr::GetCenterForKind(kSpawnCivilian);
    const struct Case {
        float x, y;
        bool in, inWithTimer;
        const char* what;
    } cases[] = {
        {1000, 1700, true, true, "on the inner circle"},
        {1000, 1699, false, true, "just inside the inner circle"},
        {1000, 0, false, true, "at the inner point"},
        {1700, 3000, true, true, "on the outer circle"},
        {1700, 3001, false, false, "just outside the outer circle"},
        {-1300, 0, true, true, "behind the camera, on the outer circle"},
        {-1301, 0, false, false, "behind the camera, outside"},
    };
    for (const Case& k : cases) {
        // A positive timer switches off the inner circle only, so spawning close to the player is
        // allowed while the outer limit still holds.
        for (int32_t timer : {0, 1}) {
            mgr->nearSpawnTimer = timer;
            const bool want = timer ? k.inWithTimer : k.in;
            EXPECT_EQ(mgr->InRing(c, k.x, k.y), want) << k.what << ", timer " << timer;
            // Both forms of the test must give the same answer, right on the edges too, or a
            // caller that changed from one to the other would see points flip.
            EXPECT_EQ(mgr->InRingByRadius(c, k.x, k.y), want) << k.what << ", timer " << timer << " (radii)";
        }
    }
}

// The distance runs from the outer point to the nearest point of the box, in x and y only, and
// must be strictly below the radius. The ring differs in that it includes its edge. For the corner
// (3500, 2400) the sides are 1800 and 2400, which gives exactly 3000 and so out; with 2399 the
// squares add up to 8995201, below 9000000, and the zone is in.
TEST_F(Spawns, ZoneRangeByTheBoxNearestPoint) {
    PlaceCentres({0, 0, 0});   // civilian outer point (1700, 0), radius 3000
    const struct Case {
        vector3d boxMin, boxMax;
        bool in;
        const char* what;
    } cases[] = {
        {{1600, -100, 0}, {1800, 100, 0}, true, "a box round the outer point"},
        {{1800, 100, 0}, {1600, -100, 0}, true, "the same box with its corners reversed"},
        {{4700, -100, -1e6f}, {5000, 100, -1e6f}, false, "exactly the radius out (z ignored)"},
        {{4699, -100, 0}, {5000, 100, 0}, true, "one unit nearer"},
        {{1700 + 1800, 2399, 0}, {9000, 9000, 0}, true, "a corner just inside the circle"},
        {{1700 + 1800, 2400, 0}, {9000, 9000, 0}, false, "a corner on it"},
    };
    for (const Case& c : cases) {
        auto* zone = new SpawnZone(true);
        zone->center = SpawnMgr::GetCenterForKind(kSpawnCivilian);
        zone->boxMin = c.boxMin;
        zone->boxMax = c.boxMax;
        EXPECT_EQ(zone->IsVisible(), c.in) << c.what;
        EXPECT_EQ(zone->IsSceneNodeVisible(), c.in) << c.what;
    }
    // GameObject and RoadBlock centres have no radius with the defaults.
    for (int32_t kind : {kSpawnGameObject, kSpawnRoadBlock}) {
        auto* zone = new SpawnZone(true);
        zone->kind = kind;
        zone->center = SpawnMgr::GetCenterForKind(kind);
        const vector3d& p = zone->center->outerPoint;
        zone->boxMin = p - vector3d(500, 500, 500);
        zone->boxMax = p + vector3d(500, 500, 500);
        EXPECT_FALSE(zone->IsVisible()) << kind;
    }
}

TEST_F(Spawns, ZonesAreNotifiedOnceWhenTheyEnterAndLeaveRange) {
    // The zones appear in the manager's lists in the order they are made here, without any call
    // that adds them.
    auto* near = new CountingZone;
    near->boxMin = {1000, -100, 0};
    near->boxMax = {2000, 100, 0};
    auto* far = new CountingZone;
    far->boxMin = {50000, -100, 0};
    far->boxMax = {51000, 100, 0};
    for (CountingZone* z : {near, far}) z->center = SpawnMgr::GetCenterForKind(kSpawnCivilian);
    auto counts = [&] { return std::vector<int>{near->entered, near->left, far->entered, far->left}; };

    PlaceCentres({0, 0, 0});
    // The second update in each pair must notify nobody, because the notices follow the change
    // between the previous and the current visible list.
    mgr->UpdateSpawnZones();
    mgr->UpdateSpawnZones();
    EXPECT_EQ(counts(), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(mgr->visibleZones, std::vector<SpawnZone*>{near});
    // The camera moves to the far zone: one leaves, the other enters.
    PlaceCentres({49000, 0, 0});
    mgr->UpdateSpawnZones();
    mgr->UpdateSpawnZones();
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1, 0}));
    // Made inactive, a zone leaves range on the next update.
    far->active = false;
    mgr->UpdateSpawnZones();
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_TRUE(mgr->visibleZones.empty());
    std::vector<SpawnZone*> all;
    // The list of all zones still holds the inactive one; being inactive only takes a zone out of
    // the visible list.
    mgr->GetAllSpawnZones(all);
    EXPECT_EQ(all, (std::vector<SpawnZone*>{near, far}));
    // A zone unloaded while in range is told nothing more and leaves every list.
    far->active = true;
    mgr->UpdateSpawnZones();
    // From here on the test does not touch far, nor counts(), which reads it. Only the manager's
    // lists are checked, including the previous visible one, which would otherwise bring the zone
    // back as a leaver in the next update.
    far->Unload();
    mgr->UpdateSpawnZones();
    EXPECT_TRUE(mgr->visibleZones.empty());
    EXPECT_TRUE(mgr->previousVisibleZones.empty());
    EXPECT_EQ(mgr->zones, std::vector<SpawnZone*>{near});
}

// --- records ----------------------------------------------------------------------------------

TEST_F(Spawns, RecordsFromTheWriterConfigureTheirMetatypesPool) {
    // A record finds its metatype by the part of its name before the underscore, so "Civilians_a"
    // belongs to "Civilians". The three names beginning with "Parke" are prefixes of one another,
    // which shows that the whole part must match and not just its start.
    const int32_t civilians = AddMetaType("Civilians", 15);
    const int32_t parkedCars = AddMetaType("ParkedCars", 15);
    const int32_t parked = AddMetaType("Parked", 15);
    const int32_t parke = AddMetaType("Parke", 15);
    const int32_t pedestrian = AddMetaType("walker", 10);
    const int32_t taxi = AddMetaType("taxi", 4);

    // Rotation components are integers scaled so that 2147483647 stands for 1, with the real part
    // first. This one is the identity, whose forward direction is negative y.
    SpawnZone* a = ZoneFromRecord(R"({"type": "zone", "name": "Civilians_a", "list": [)" + std::to_string(pedestrian) +
                                  R"(, 2], "spawnType": 1, "spawnKind": 0, "dayLimit": 12, "nightLimit": 7,
                                  "boxMax": [1000, 2000, 300], "boxMin": [-100, -200, -30],
                                  "position": [5, 6, 7], "rotation": [2147483647, 0, 0, 0]})");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name, "Civilians_a");
    EXPECT_EQ(a->metaTypeIndex, civilians);
    EXPECT_EQ(a->kind, 0);
    EXPECT_EQ(a->type, 1);
    EXPECT_EQ(a->dayLimit, 12);
    EXPECT_EQ(a->nightLimit, 7);
    EXPECT_EQ(a->boxMax, vector3d(1000, 2000, 300));
    EXPECT_EQ(a->boxMin, vector3d(-100, -200, -30));
    EXPECT_EQ(a->GetPosition(), vector3d(5, 6, 7));
    EXPECT_EQ(a->center, SpawnMgr::GetCenterForKind(0));
    EXPECT_EQ(a->config, SpawnMgr::GetSpawnTypeConfig(0));
    ExpectNear(a->GetNegYAxis(), {0, -1, 0}, "forward of the identity");
    // The second zone of the metatype uses the first one's pool.
    SpawnZone* b = ZoneFromRecord(R"({"type": "zone", "name": "Civilians_b", "list": [)" + std::to_string(taxi) +
                                  R"(], "spawnKind": 1})");
    ASSERT_NE(b, nullptr);
    const SpawnPool& pool = mgr->pools[civilians];
    EXPECT_EQ(pool.configured, SpawnMgr::GetSpawnTypeConfig(0));
    EXPECT_EQ(pool.metatypes, (std::vector<int32_t>{pedestrian, 2}));
    EXPECT_EQ(pool.kind, 10) << "the first listed metatype's kind";
    EXPECT_FALSE(pool.parkedName);

    const struct NameCase {
        const char* name;
        int32_t index;
        // Set for names that begin with "Parked", which covers "ParkedCars" and "Parked" but not
        // "Parke".
        bool parkedName;
    } names[] = {{"ParkedCars_1", parkedCars, true}, {"Parked", parked, true}, {"Parke", parke, false}};
    for (const NameCase& n : names) {
        ASSERT_NE(ZoneFromRecord(std::string(R"({"type": "zone", "name": ")") + n.name + R"("})"), nullptr);
        EXPECT_EQ(mgr->pools[n.index].parkedName, n.parkedName) << n.name;
        EXPECT_EQ(mgr->pools[n.index].kind, 43) << "an empty list";
        EXPECT_TRUE(mgr->pools[n.index].metatypes.empty());
    }
    // A point from the writer: its type, kind and list, and its point list entry.
    std::vector<uint8_t> bytes = RecordBytes(R"({"type": "point", "name": "taxi_spot", "list": [4], "spawnType": 2,
        "spawnKind": 2, "position": [100, 200, 0], "rotation": [0, 0, 0, 2147483647]})");
    BufferStream buffer(0, int32_t(bytes.size()), bytes.data());
    DataStream stream(&buffer, 0);
    auto* point = static_cast<SpawnPoint*>(SpawnPoint::CreateFromStream(stream, 1));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->type, 2);
    EXPECT_EQ(point->kind, 2);
    EXPECT_EQ(point->metaTypeIndex, taxi);
    EXPECT_EQ(mgr->pools[taxi].metatypes, std::vector<int32_t>{4});
    EXPECT_EQ(mgr->points, std::vector<SpawnPoint*>{point});
    ExpectNear(point->GetNegYAxis(), {0, 1, 0}, "half a turn about z");
    // The radius is only there once preparation has run. It is then the outer radius of the
    // point's kind, the root of 12960000 for kind 2.
    EXPECT_FLOAT_EQ(point->GetRadius(), 0.0f) << "before preparation";
    mgr->PrepareZones();
    EXPECT_FLOAT_EQ(point->GetRadius(), 3600.0f);
    // A reset forgets the pools and the objects.
    mgr->Reset();
    EXPECT_EQ(mgr->pools[civilians].configured, nullptr);
    EXPECT_TRUE(mgr->pools[civilians].metatypes.empty());
    EXPECT_TRUE(mgr->zones.empty());
    EXPECT_TRUE(mgr->points.empty());
}

TEST_F(Spawns, NamesWithoutAPoolConfigureNothing) {
    // 1025 metatypes: the last one lies past the pools.
    for (int32_t i = 0; i < 1024; ++i) {
        const std::vector<uint8_t> bytes = leveltest::BytesOf(leveltest::Common("filler" + std::to_string(i), 3));
        manager->metaTypes.emplace_back();
        manager->metaTypes.back().SetTemplate(bytes.data(), int32_t(bytes.size()));
    }
    const int32_t beyond = AddMetaType("Beyond", 15);
    ASSERT_EQ(beyond, 1024);
    for (const char* name : {"Nothing", "Beyond_1"}) {
        gametest::LogCapture log;
        // An unknown name (-1) and an index past the pools (1024) are handled alike: the zone
        // loads and keeps its index, a message names it, and no pool is written. Both bounds have
        // to be checked before the index is used on the pools.
        SpawnZone* zone = ZoneFromRecord(std::string(R"({"type": "zone", "name": ")") + name + R"(", "list": [1]})");
        ASSERT_NE(zone, nullptr) << name;
        EXPECT_TRUE(log.contains(std::string("SpawnZone \"") + name + "\"")) << log.text();
    }
    EXPECT_EQ(mgr->zones[0]->metaTypeIndex, -1);
    EXPECT_EQ(mgr->zones[1]->metaTypeIndex, 1024);
    for (const SpawnPool& pool : mgr->pools) EXPECT_EQ(pool.configured, nullptr);
}

TEST_F(Spawns, CutRecordsAndCountsPastTheRecordLoadNothing) {
    AddMetaType("Cops", 15);
    // The closing brace is left off so that each case can append its own key.
    const std::string whole = R"({"type": "zone", "name": "Cops_1", "list": [1, 2], "spawnKind": 5)";
    const struct Case {
        std::string json;
        const char* what;
    } cases[] = {
        {whole + R"(, "truncate": 120})", "cut in the box"},
        {whole + R"(, "listCount": 1000})", "a count past the record"},
        {whole + R"(, "listCount": -3})", "a negative count"},
    };
    for (const Case& c : cases) {
        gametest::LogCapture log;
        EXPECT_EQ(ZoneFromRecord(c.json), nullptr) << c.what;
        EXPECT_TRUE(log.contains("SpawnZone \"Cops_1\"")) << c.what << ": " << log.text();
    }
    // A refused record leaves neither a zone in the manager nor a configured pool behind, although
    // its name does match "Cops". The pool may only be set up after the whole record has been
    // read.
    EXPECT_TRUE(mgr->zones.empty());
    for (const SpawnPool& pool : mgr->pools) EXPECT_EQ(pool.configured, nullptr);
    // A whole one loads.
    ASSERT_NE(ZoneFromRecord(whole + "}"), nullptr);
}

TEST_F(Spawns, MutatedClassRecordsNeverCrash) {
    AddMetaType("Civilians", 15);
    // These give the list entries metatypes of different kinds to hit, so a mutated entry can
    // still be a valid index.
    for (int32_t i = 0; i < 20; ++i) AddMetaType("m" + std::to_string(i), i);
    const std::vector<uint8_t> base = RecordBytes(R"({"type": "zone", "name": "Civilians_z", "list": [1, 2, 3],
        "spawnKind": 0, "boxMax": [1000, 1000, 10], "boxMin": [0, 0, 0]})");
    // The class part: the last 4 * (2 + 3 + 10) bytes.
    const size_t classStart = base.size() - 4 * 15;
    // The seed is fixed and the standard defines the output of mt19937, so a failing round can be
    // repeated on any platform.
    std::mt19937 rng(147);
    int32_t loaded = 0;
    gametest::LogCapture quiet;
    for (int32_t round = 0; round < 600; ++round) {
        std::vector<uint8_t> bytes = base;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = classStart + rng() % (bytes.size() - classStart);
            // About a third of the edits write 0xFF. In the top byte of a little-endian integer
            // this makes the value negative, which plain random bytes do only half of the time.
            bytes[at] = rng() % 3 == 0 ? 0xFF : uint8_t(rng());
        }
        // About a quarter of the rounds also lose their end. The remainder is below the length of
        // the class part, so at least one byte is always missing.
        if (rng() % 4 == 0) bytes.resize(classStart + rng() % (bytes.size() - classStart));
        BufferStream buffer(0, int32_t(bytes.size()), bytes.data());
        DataStream stream(&buffer, 0);
        if (SpawnZone::CreateFromStream(stream, 1)) ++loaded;
        // Whether or not the record loaded, the reader may not have moved past the end of the
        // buffer.
        EXPECT_LE(stream.Tell(), int32_t(bytes.size()));
    }
    // Each successful load registers one zone and a failed one registers none, so the manager's
    // list must match the count.
    EXPECT_EQ(int32_t(mgr->zones.size()), loaded);
    mgr->PrepareZones();   // every zone's locations, from whatever box it got
    // Guards against an empty proof: if all mutated records were refused, the preparation above
    // would have had no odd boxes to work on.
    EXPECT_GT(loaded, 0);
}

// --- locations --------------------------------------------------------------------------------

// A navigation level: road, sidewalk and park squares of 400 at x 0, 400 and 800 (the road's
// triangles with edge bytes), and a road square of another sector's layer 0 far away.
struct NavLevel {
    leveltest::Level level;
    uint32_t road[2], walk[2], park[2];
    uint32_t lanes0, lanes3e, lanes2f;
    PhysicMgr mgr;

    NavLevel() {
        leveltest::Builder b(level);
        b.Sector();
        const auto r = b.Square(levelfile::kRoad, 0, 0, 400, 400, 0);
        road[0] = r.first;
        road[1] = r.second;
        const auto w = b.Square(levelfile::kSidewalk, 400, 0, 800, 400, 0);
        walk[0] = w.first;
        walk[1] = w.second;
        const auto p = b.Square(levelfile::kPark, 800, 0, 1200, 400, 0);
        park[0] = p.first;
        park[1] = p.second;
        // Lane triangles further along the road: (400,1000) (0,1000) (400,1400) for code e = 1,
        // and (0,2000) (400,2000) (0,2400) for code f = 1.
        const int e0[3] = {400, 1000, 0}, e1[3] = {0, 1000, 0}, e2[3] = {400, 1400, 0};
        // The edge byte holds the lane count in its top two bits, code e in bits 2 and 3, and code
        // f in bits 0 and 1. This triangle and the next have the same corners and differ only in
        // their lane count, 0 and 3.
        lanes0 = b.Triangle(levelfile::kRoad, e0, e1, e2, 1, uint8_t(0 << 6 | 1 << 2));
        lanes3e = b.Triangle(levelfile::kRoad, e0, e1, e2, 1, uint8_t(3 << 6 | 1 << 2));
        const int f0[3] = {400, 2000, 0}, f1[3] = {0, 2000, 0}, f2[3] = {0, 2400, 0};
        lanes2f = b.Triangle(levelfile::kRoad, f0, f1, f2, 1, uint8_t(2 << 6 | 1));
        // The flag is set for all layers of the sector; without it the bytes given to the lane
        // triangles would not be part of the level.
        for (auto& layer : level.sectors.back().layers) layer.hasEdgeBytes = true;
        b.OneLeaf();
        EXPECT_TRUE(leveltest::Read(mgr, level));
    }
};

TEST_F(Spawns, LocationsByZoneKindAndType) {
    NavLevel nav;
    // Makes this navigation level the current one for PrepareZones. It is declared after nav and
    // so is destroyed first, which ends its use before the level goes away.
    leveltest::ScopedInstance scoped(nav.mgr);
    const int32_t playerCar = 437;
    // Fills indices 0 to 436 so that "PlayerCar" lands exactly on 437, the index by which its
    // points are told apart below.
    for (int32_t i = 0; i <= playerCar; ++i) AddMetaType(i == playerCar ? "PlayerCar" : "t" + std::to_string(i), 14);
    auto point = [&](const vector3d& at, int32_t type, int32_t metaType = -1) {
        auto* p = new SpawnPoint(true);
        p->SetPosition(at);
        p->type = type;
        p->SetMetaType(metaType);
        return p;
    };
    SpawnPoint* onMesh = point({200, 100, 0}, 2);
    point({200, 5000, 0}, 2);                           // off the mesh
    SpawnPoint* parkedOn = point({1000, 100, 0}, 1);
    SpawnPoint* parkedOff = point({1000, 5000, 0}, 1);
    point({1000, 200, 0}, 1, playerCar);                // the player's car point
    point({1000, 300, 0}, 3);                           // another type
    point({99999, 0, 0}, 1);                            // outside every box
    // The default box runs to y 6000 so that it also takes in the points at y 5000, off the mesh.
    // They are then kept or dropped by the rule of the zone's kind and not by the box.
    auto zone = [&](int32_t kind, int32_t type, const vector3d& lo = {-10, -10, -10},
                    const vector3d& hi = {1300, 6000, 10}) {
        auto* z = new SpawnZone(true);
        z->kind = kind;
        z->type = type;
        z->center = SpawnMgr::GetCenterForKind(kind);
        z->boxMin = lo;
        z->boxMax = hi;
        return z;
    };
    SpawnZone* vehiclePoints = zone(kSpawnVehicle, 2);
    SpawnZone* parked = zone(kSpawnParkedVehicle, 1);
    SpawnZone* cops = zone(kSpawnCops, 1);
    SpawnZone* civilians = zone(kSpawnCivilian, 0);
    // This box ends at y 600, which leaves out the lane triangles from y 1000 on. Only the two
    // triangles of the road square remain.
    SpawnZone* traffic = zone(kSpawnVehicle, 0, {-10, -10, -10}, {1300, 600, 10});
    SpawnZone* boats = zone(kSpawnVehicle, 3);
    SpawnZone* things = zone(kSpawnGameObject, 0);
    SpawnZone* blocks = zone(kSpawnRoadBlock, 0);
    // Reversed corners are accepted by the range test but give no locations, because no point lies
    // between a minimum of 1300 and a maximum of -10.
    SpawnZone* reversed = zone(kSpawnParkedVehicle, 1, {1300, 6000, 10}, {-10, -10, -10});
    mgr->PrepareZones();

    ASSERT_EQ(vehiclePoints->locations.size(), 1u) << "points off the mesh dropped";
    const SpawnLocation& v = vehiclePoints->locations[0];
    EXPECT_EQ(v.object, onMesh);
    EXPECT_EQ(v.kind, 0);
    // The lowest bit of the id is ignored here, while the civilian locations below are expected
    // with that bit set.
    EXPECT_EQ(v.triangle | 1u, nav.road[0] | 1u);
    // Half of a 400 by 400 square. Locations on a triangle are weighted by area, and a point off
    // the mesh gets 1.
    EXPECT_FLOAT_EQ(v.weight, 80000.0f) << "the triangle's area";
    EXPECT_EQ(v.rotation[3], 1.0f);

    for (SpawnZone* z : {parked, cops}) {
        ASSERT_EQ(z->locations.size(), 2u) << "the player's car point and other types left out";
        EXPECT_EQ(z->locations[0].object, parkedOn);
        EXPECT_NE(z->locations[0].triangle, kNoTriangle);
        EXPECT_EQ(z->locations[1].object, parkedOff);
        EXPECT_EQ(z->locations[1].triangle, kNoTriangle) << "kept off the mesh";
        EXPECT_FLOAT_EQ(z->locations[1].weight, 1.0f);
    }
    ASSERT_EQ(civilians->locations.size(), 4u);
    // A location's kind tells where it comes from: 0 an object, 1 a park triangle, 2 a sidewalk
    // triangle, 3 a road triangle. Two sidewalk and two park triangles make the four.
    EXPECT_EQ(civilians->locations[0].kind, 2) << "sidewalks first";
    EXPECT_EQ(civilians->locations[0].triangle, nav.walk[0] | 1u);
    EXPECT_EQ(civilians->locations[3].kind, 1);
    EXPECT_EQ(civilians->locations[3].triangle, nav.park[1] | 1u);
    ASSERT_EQ(traffic->locations.size(), 2u) << "the road triangles whose centres are in the box";
    EXPECT_EQ(traffic->locations[0].kind, 3);
    for (SpawnZone* z : {boats, things, blocks, reversed}) EXPECT_TRUE(z->locations.empty());
    EXPECT_TRUE(mgr->playerCarPoints.size() == 1 && mgr->playerCarPoints[0]->metaTypeIndex == playerCar);
    // Preparing again builds the same lists, not more.
    mgr->PrepareZones();
    EXPECT_EQ(civilians->locations.size(), 4u);
    EXPECT_EQ(mgr->playerCarPoints.size(), 1u);
}

TEST_F(Spawns, VisibleLocationsAreRebuiltAfterTheCentreMoved1000) {
    NavLevel nav;
    leveltest::ScopedInstance scoped(nav.mgr);
    auto* zone = new SpawnZone(true);
    zone->center = SpawnMgr::GetCenterForKind(kSpawnCivilian);
    zone->boxMin = {-10, -10, -10};
    zone->boxMax = {1300, 500, 10};
    mgr->PrepareZones();
    ASSERT_EQ(zone->locations.size(), 4u);
    // The zone refers to the manager's own centre, so writing its points here has the same effect
    // as an update by a camera.
    SpawnCenter& c = *zone->center;
    // Centres far from everything: the first call rebuilds (an empty list).
    c.innerPoint = c.outerPoint = {100000, 0, 0};
    zone->updateVisiblePoints();
    EXPECT_TRUE(zone->visibleLocations.empty());
    EXPECT_EQ(zone->lastCenter, vector3d(100000, 0, 0));
    // Moved 999.9: nothing changes although every location is in the ring now.
    c.innerPoint = {100000 - 999.9f, 0, 0};
    // The outer point jumps by more than 99000 and still no rebuild follows: the distance moved is
    // measured on the inner point alone.
    c.outerPoint = {600, 200, 0};
    zone->updateVisiblePoints();
    EXPECT_TRUE(zone->visibleLocations.empty());
    // Moved exactly 1000: rebuilt, every location in the ring.
    c.innerPoint = {100000 - 1000.0f, 0, 0};
    zone->updateVisiblePoints();
    EXPECT_EQ(zone->visibleLocations.size(), 4u);
    // The inner circle round (600, 200) holds every corner: nothing is visible...
    c.innerPoint = {600, 200, 0};
    zone->updateVisiblePoints();
    EXPECT_TRUE(zone->visibleLocations.empty()) << "every corner in the inner circle";
    // ...until the near-spawn timer runs, and then only from the next rebuild on.
    mgr->nearSpawnTimer = 1;
    zone->updateVisiblePoints();
    EXPECT_TRUE(zone->visibleLocations.empty());
    // Puts the remembered centre exactly 1000 away in y, which forces a rebuild without moving the
    // centre itself.
    zone->lastCenter = {600, 200 + 1000, 0};
    zone->updateVisiblePoints();
    EXPECT_EQ(zone->visibleLocations.size(), 4u);
    mgr->nearSpawnTimer = 0;

    // One corner inside the ring, the triangle's centre outside: the park's (1200, 400) corner
    // 2999 from the outer point, every other corner more than 3000.
    c.innerPoint = {100000, 0, 0};
    c.outerPoint = {4199, 400, 0};
    zone->lastCenter = {0, 0, 0};
    zone->updateVisiblePoints();
    ASSERT_EQ(zone->visibleLocations.size(), 2u) << "the two park triangles share that corner";
    for (const SpawnLocation* l : zone->visibleLocations) {
        EXPECT_EQ(l->kind, 1);
        EXPECT_FALSE(mgr->InRing(c, l->position.X, l->position.Y)) << "its centre is out";
    }
}

TEST_F(Spawns, VisibleLocationsAreShuffledWithRand) {
    NavLevel nav;
    leveltest::ScopedInstance scoped(nav.mgr);
    auto* zone = new SpawnZone(true);
    zone->center = SpawnMgr::GetCenterForKind(kSpawnCivilian);
    zone->boxMin = {-10, -10, -10};
    zone->boxMax = {1300, 500, 10};
    mgr->PrepareZones();
    zone->center->innerPoint = {50000, 0, 0};
    zone->center->outerPoint = {600, 200, 0};
    for (unsigned seed : {1u, 7u, 147u}) {
        std::vector<int> order{0, 1, 2, 3};
        std::srand(seed);
        // Repeats the expected shuffle: element i swaps with one of the elements 0 to i, three
        // draws for four locations. The order is computed rather than written out because
        // std::rand differs between C libraries.
        for (size_t i = 1; i < order.size(); ++i) std::swap(order[i], order[size_t(std::rand()) % (i + 1)]);
        // Seeds again so that the zone gets the same draws. An additional rand call during the
        // rebuild, before or within the shuffle, would break the match.
        std::srand(seed);
        // The previous round stored the inner point here, so without this the next seed would find
        // nothing moved and keep the old order.
        zone->lastCenter = {0, 0, 0};
        zone->updateVisiblePoints();
        ASSERT_EQ(zone->visibleLocations.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(zone->visibleLocations[i], &zone->locations[size_t(order[i])]) << seed << " " << i;
    }
}

TEST_F(Spawns, LanesAndRandomPointsOfTriangles) {
    NavLevel nav;
    // Lane count from the edge byte, at least 1.
    EXPECT_EQ(SpawnZone::GetLaneCount(nav.mgr, kNoTriangle), 1);
    EXPECT_EQ(SpawnZone::GetLaneCount(nav.mgr, nav.lanes0), 1);
    EXPECT_EQ(SpawnZone::GetLaneCount(nav.mgr, nav.lanes3e), 3);
    EXPECT_EQ(SpawnZone::GetLaneCount(nav.mgr, nav.lanes2f), 2);
    auto location = [&](uint32_t id) {
        SpawnLocation l;
        l.kind = 3;
        l.triangle = id;
        // No triangle of the level has this position, so getting it back proves that the function
        // fell through to the location itself.
        l.position = {-1, -1, -1};
        return l;
    };
    // Code e = 1: apex (0, 1000), opposite edge x = 400: the lane's x is 400 t.
    // Code f = 1: A = (0, 2000), B = (400, 2000): x = 400 t.
    const struct Case {
        uint32_t id;
        int32_t lane;
        float t;
        const char* what;
    } cases[] = {
        {nav.lanes0, 1, 0.5f, "lane count 0: t = 1/2"},
        {nav.lanes3e, 1, 1.0f / 6, "lane 1 of 3"},
        {nav.lanes3e, 3, 5.0f / 6, "lane 3 of 3"},
        {nav.lanes2f, 1, 0.25f, "lane 1 of 2 by code f"},
        {nav.lanes2f, 2, 0.75f, "lane 2 of 2 by code f"},
    };
    std::srand(3);
    for (const Case& c : cases) {
        // The place along the lane is random but the place across it is not, so x must hold for
        // each draw while y is left unchecked.
        for (int draw = 0; draw < 20; ++draw) {
            const vector3d p = SpawnZone::GetLanePosition(nav.mgr, location(c.id), c.lane);
            EXPECT_NEAR(p.X, 400.0f * c.t, 1e-2f) << c.what;
        }
    }
    // Not on a sector's layer 0, or no triangle: the location's position.
    SpawnLocation walk = location(nav.walk[0]);
    EXPECT_EQ(SpawnZone::GetLanePosition(nav.mgr, walk, 1), vector3d(-1, -1, -1));
    EXPECT_EQ(SpawnZone::GetLanePosition(nav.mgr, location(kNoTriangle), 1), vector3d(-1, -1, -1));
    EXPECT_EQ(SpawnZone::GetLanePosition(nav.mgr, location(nav.road[0]), 1), vector3d(-1, -1, -1))
        << "no corner code";

    // Random points fall inside their triangle: (0,0) (400,0) (400,400) is x >= y, x <= 400.
    std::srand(11);
    for (int draw = 0; draw < 200; ++draw) {
        const vector3d p = RandomPointInTriangle(nav.mgr, nav.road[0]);
        EXPECT_GE(p.X, p.Y - 1e-3f);
        EXPECT_LE(p.X, 400.0f + 1e-3f);
        EXPECT_GE(p.Y, -1e-3f);
    }
    // Without a triangle there is no position to fall back on, so the result is the zero vector,
    // unlike in GetLanePosition, which has the location's.
    EXPECT_EQ(RandomPointInTriangle(nav.mgr, kNoTriangle), vector3d());

    // The spawn position of each location kind, with its lane.
    auto* zone = new SpawnZone(true);
    int32_t lane = 0, lanes = 0;
    SpawnLocation fixed = location(kNoTriangle);
    fixed.kind = 0;
    EXPECT_EQ(zone->GetSpawnPosition(nav.mgr, fixed, lane, lanes), vector3d(-1, -1, -1));
    // Checks both outputs at once: lane 1 of 1 gives 1 * 10 + 1 = 11. They started at 0, so the
    // call must have written them.
    EXPECT_EQ(lane * 10 + lanes, 11);
    SpawnLocation park = location(nav.park[0]);
    park.kind = 1;
    const vector3d inPark = zone->GetSpawnPosition(nav.mgr, park, lane, lanes);
    EXPECT_TRUE(inPark.X >= 800 && inPark.X <= 1200 && lane == 1 && lanes == 1);
    quarra::Randomizer::reset();
    // Lanes count from 1, so index 0 stays unused.
    std::vector<int> seen(4, 0);
    // If the lanes are drawn evenly, the chance that 60 draws miss one of the three is below one
    // in a billion.
    for (int draw = 0; draw < 60; ++draw) {
        const vector3d p = zone->GetSpawnPosition(nav.mgr, location(nav.lanes3e), lane, lanes);
        ASSERT_EQ(lanes, 3);
        ASSERT_TRUE(lane >= 1 && lane <= 3) << lane;
        ++seen[size_t(lane)];
        // The position has to belong to the lane that was reported: lane 2 of 3 gives 400 * 3 / 6
        // = 200.
        EXPECT_NEAR(p.X, 400.0f * float(2 * lane - 1) / 6.0f, 1e-2f);
    }
    EXPECT_TRUE(seen[1] && seen[2] && seen[3]);
}

} // namespace
