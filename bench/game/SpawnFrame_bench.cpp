// The population's frame: a level of 60 spawn zones (40 of pedestrians, 20 of moving traffic)
// holding 5,000 locations along a square loop, a camera flying the loop, and pedestrians (240
// in their pool) and 50 cars with their drivers kept alive by spawning and despawning from warm
// pools.
//   - Frame: SpawnMgr::Update with the camera moved, then (every fourth frame, as the in-game
//     state does) its despawn check of every active object.
//   - Flat: a bare loop over the same object records doing the same counts, the zones' range
//     tests, the locations' height, ring and spacing tests in the same order (ten candidates at
//     most a zone) and the despawn distance tests, from flat arrays, spawning nothing.
// The allocations counter is per iteration and should stay 0 once the pools are warm (the
// record of stand-in calls, which a car's driver adds to, is warm once it holds as many lines
// as it keeps). The
// counters civilians, vehicles and parked are the population at the end: 50 cars with their
// drivers, and as many pedestrians as the civilian ring's spacing leaves room for (about 55 at
// this pace: civilians counts the drivers too).
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/Varkon/Vehicle/VehicleKinds.h"
#include "Game/Vehicles/VehicleTypeRecords.h"
#include "Game/World/GameObjectManager.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"
#include "Core/PerformanceProfile.h"
#include "Core/StandInCalls.h"

#include "kzf/memory/Memory.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "AppBenchMain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using quarra::vector3d;

enum : int32_t { kWalkZoneMeta = 0, kRoadZoneMeta = 1, kCarMeta = 2, kWalkerMeta = 3 };
constexpr int kWalkZones = 40, kRoadZones = 20, kLocationsPerZone = 5000 / 60 + 1;
constexpr int kWalkers = 200, kCars = 50;
constexpr float kLoop = 10000.0f;    // side of the square loop
constexpr float kZoneSide = 2600.0f;
constexpr float kStep = 5.0f;        // the camera's way a frame (18 km/h at 60 frames a second)

// Pedestrians and cars whose spawn and despawn keep their nodes, as pooled models do.
class BenchWalker : public Character {
public:
    BenchWalker() : Character(false) {}
    void onspawn() override { flags |= LevelObject::kFlagSpawned | LevelObject::kFlagActive; }
    void OnDespawn() override { flags &= ~uint32_t(LevelObject::kFlagSpawned); }
};

class BenchCar : public VehicleKind {
public:
    BenchCar() : VehicleKind(false, &kCarTypeRecord) {}
    void onspawn() override { flags |= LevelObject::kFlagSpawned | LevelObject::kFlagActive; }
    void OnDespawn() override { flags &= ~uint32_t(LevelObject::kFlagSpawned); }
    // A car going back to its pool lets its driver go back to his.
    void PrepareForReuse() override {
        Character* driver = getOccupant(0);
        if (!driver) return;
        GetSeat(0)->occupant = nullptr;
        driver->m_currentVehicle = nullptr;
        driver->m_stateFlags &= ~Character::kStateSeated;
        GameObjectManager::GetInstance()->DestroyObject(driver, true);
    }
};

struct Fixture {
    GS3DStuff* state = nullptr;
    LevelObject* player = nullptr;
    quarra::RefPtr<quarra::CCameraSceneNode> camera;
    std::vector<LevelObject*> made;
    std::vector<SpawnPoint*> points;
    float along = 0;
    uint32_t frame = 0;
    // The flat side: the objects (kind: 0 on foot, 1 seated, 2 driven, 3 parked; x, y), the
    // zones' boxes and kinds, and their locations.
    std::vector<uint8_t> okind;
    std::vector<float> ox, oy;
    std::vector<float> zbox;   // min x, min y, max x, max y
    std::vector<int32_t> zkind;
    std::vector<size_t> zfirst;
    std::vector<float> lx, ly, lz;
};

Fixture* g = nullptr;

void AddMetaType(int32_t kind, const char* name, bool pooled) {
    LevelObjectData record;
    record.kind = kind;
    record.name = name;
    record.param2 = pooled ? 1 : 0;
    BufferStream buffer(BufferStream::kModeWritable, 0);
    DataStream stream(&buffer, 0);
    record.Write(stream);
    GameObjectManager* manager = GameObjectManager::GetInstance();
    manager->metaTypes.emplace_back();
    manager->metaTypes.back().SetTemplate(buffer.GetData(), int32_t(buffer.GetLength()));
}

// The point of the loop at a distance along it.
vector3d OnLoop(float d) {
    d = std::fmod(d, 4 * kLoop);
    if (d < kLoop) return vector3d(d, 0, 0);
    if (d < 2 * kLoop) return vector3d(kLoop, d - kLoop, 0);
    if (d < 3 * kLoop) return vector3d(3 * kLoop - d, kLoop, 0);
    return vector3d(0, 4 * kLoop - d, 0);
}

void MoveCamera(float step) {
    g->along += step;
    const vector3d at = OnLoop(g->along) + vector3d(0, 0, 1500);
    const vector3d ahead = OnLoop(g->along + 3000);
    g->camera->setPosition(at);
    g->camera->setTarget(ahead);
    g->camera->updateAbsoluteTransformation(0);
    g->player->SetPosition(OnLoop(g->along + 800));
    SpawnMgr::GetInstance()->UpdateSpawnCenters(0, g->camera.get(), g->player);
}

void Frame();

void SetUp() {
    if (g) return;
    g = new Fixture;
    GameObjectManager* manager = GameObjectManager::GetInstance();
    AddMetaType(15, "Walkways", false);
    AddMetaType(15, "Roads", false);
    AddMetaType(4, "Sedan", true);
    AddMetaType(10, "Walker", true);
    manager->metaTypes[kCarMeta].isVehicle = true;
    manager->IndexMetaTypes();
    SpawnMgr* mgr = SpawnMgr::GetInstance();
    mgr->Init();
    mgr->worldReady = [] { return true; };
    mgr->gamePaused = [] { return false; };
    PerformanceProfile* profile = GetPerformanceProfile();
    profile->maxSpawn = kWalkers + 2 * kCars;
    profile->maxSpawnCivilians = kWalkers + kCars;
    profile->maxSpawnVehicles = kCars;
    profile->maxSpawnParkedVehicles = 0;
    // The requests a pool's first demand queues are dropped: the pools are filled here.
    profile->maxVehicleInstances = -1;

    // Zones along the loop, alternating sides; their locations on a grid inside them, each at a
    // spawn point of the zone's metatype (placed traffic for the roads: no lane rules).
    mgr->PrepareZones();
    for (int z = 0; z < kWalkZones + kRoadZones; ++z) {
        const bool road = z % 3 == 2;
        auto* zone = new SpawnZone(false);
        zone->SetMetaType(road ? kRoadZoneMeta : kWalkZoneMeta);
        zone->kind = road ? kSpawnVehicle : kSpawnCivilian;
        zone->type = road ? 2 : 1;
        zone->center = SpawnMgr::GetCenterForKind(zone->kind);
        zone->dayLimit = zone->nightLimit = -1;
        const vector3d middle = OnLoop(4 * kLoop * float(z) / float(kWalkZones + kRoadZones)) +
                                vector3d(z % 2 ? 1500.0f : -1500.0f, z % 2 ? -1500.0f : 1500.0f, 0);
        zone->position = middle;
        zone->boxMin = middle - vector3d(kZoneSide / 2, kZoneSide / 2, 1000);
        zone->boxMax = middle + vector3d(kZoneSide / 2, kZoneSide / 2, 1000);
        g->zbox.insert(g->zbox.end(), {zone->boxMin.X, zone->boxMin.Y, zone->boxMax.X, zone->boxMax.Y});
        g->zkind.push_back(zone->kind);
        g->zfirst.push_back(g->lx.size());
        for (int i = 0; i < kLocationsPerZone; ++i) {
            SpawnLocation l;
            l.position = zone->boxMin + vector3d(float(i % 9) * kZoneSide / 9, float(i / 9) * kZoneSide / 10, 1000);
            l.position.Z = float(i % 5) * 20.0f;
            l.rotation[3] = 1;
            auto* point = new SpawnPoint(false);
            point->SetMetaType(road ? kRoadZoneMeta : kWalkZoneMeta);
            point->position = l.position;
            l.object = point;
            g->points.push_back(point);
            zone->locations.push_back(l);
            g->lx.push_back(l.position.X);
            g->ly.push_back(l.position.Y);
            g->lz.push_back(l.position.Z);
        }
    }
    g->zfirst.push_back(g->lx.size());
    mgr->pools[kWalkZoneMeta].metatypes = {kWalkerMeta};
    mgr->pools[kRoadZoneMeta].metatypes = {kCarMeta};

    // The warm pools: more objects than the budgets keep alive.
    for (int i = 0; i < kWalkers + kCars + 40; ++i) {
        auto* w = new BenchWalker();
        w->SetMetaType(kWalkerMeta);
        w->sceneNode = new quarra::CEmptySceneNode(-1);
        w->flags |= SpawnMgr::kFlagMadeBySpawnMgr;
        w->listIndex = 0;
        mgr->pools[kWalkerMeta].freeObjects.push_back(w);
        g->made.push_back(w);
    }
    for (int i = 0; i < kCars + 20; ++i) {
        auto* c = new BenchCar();
        c->SetMetaType(kCarMeta);
        c->sceneNode = new quarra::CEmptySceneNode(-1);
        c->SetSeatCount(1);
        c->m_driverMetaTypes = {kWalkerMeta};
        c->flags |= SpawnMgr::kFlagMadeBySpawnMgr;
        c->listIndex = 0;
        mgr->pools[kCarMeta].freeObjects.push_back(c);
        g->made.push_back(c);
    }
    // Demand that never falls to 0: despawned objects go back to their pools.
    mgr->pools[kWalkerMeta].demand = mgr->pools[kCarMeta].demand = 1 << 20;
    mgr->pools[kWalkerMeta].loadedCount = mgr->pools[kCarMeta].loadedCount = 1;

    auto* player = new LevelObject(false);
    player->sceneNode = new quarra::CEmptySceneNode(-1);
    g->player = player;
    mgr->player = player;
    SetPlayerObject(player);
    g->camera = new quarra::CCameraSceneNode(-1, vector3d(0, 0, 1500), vector3d(3000, 0, 0), false);
    g->state = new GS3DStuff();
    // Warm up: a lap of the loop fills the world to its budgets.
    for (int i = 0; i < 2000; ++i) {
        MoveCamera(80.0f);
        mgr->Update(16);
    }
    // Then the pace of the measured frames, spawning and despawning at the rings' edges.
    for (int i = 0; i < 4000; ++i) Frame();
    // The record of stand-in calls grows to the lines it keeps, then reuses them.
    for (int i = 0; i < 4096; ++i) RecordStandInCall("warm-up");
}

void Frame() {
    MoveCamera(kStep);
    SpawnMgr::GetInstance()->Update(16);
    if (g->frame++ % 4 == 3) {
        GameObjectManager* manager = GameObjectManager::GetInstance();
        for (LevelObject* o = manager->GetListHead(0); o;) {
            LevelObject* kept = g->state->checkForDespawn(o);
            o = kept == o ? o->next : kept;
        }
    }
}

void BM_SpawnFrame(benchmark::State& state) {
    SetUp();
    for (int i = 0; i < 64; ++i) Frame();
    const int32_t before = MemGetStats().numAllocs;
    for (auto _ : state) Frame();
    state.counters["allocations"] =
        benchmark::Counter(double(MemGetStats().numAllocs - before), benchmark::Counter::kAvgIterations);
    SpawnCounts counts;
    SpawnMgr::GetInstance()->Count(counts);
    state.counters["civilians"] = counts.civilians;
    state.counters["vehicles"] = counts.vehicles;
    state.counters["parked"] = counts.parked;
}

void BM_FlatFrame(benchmark::State& state) {
    SetUp();
    // The same records, taken once: their kinds and places.
    g->okind.clear();
    g->ox.clear();
    g->oy.clear();
    for (LevelObject* o = GameObjectManager::GetInstance()->GetListHead(0); o; o = o->next) {
        uint8_t kind = 4;
        if (Character* c = AsCharacter(o)) kind = c->isSeated() ? 1 : 0;
        else if (Vehicle* v = AsVehicle(o)) kind = v->getOccupant(0) ? 2 : 3;
        const vector3d p = o->GetPosition();
        g->okind.push_back(kind);
        g->ox.push_back(p.X);
        g->oy.push_back(p.Y);
    }
    const SpawnMgr* mgr = SpawnMgr::GetInstance();
    int64_t checks = 0;
    uint32_t frame = 0;
    for (auto _ : state) {
        MoveCamera(kStep);
        int32_t counts[5] = {};
        for (uint8_t k : g->okind) ++counts[k];
        for (size_t z = 0; z < g->zkind.size(); ++z) {
            const SpawnCenter& c = *SpawnMgr::GetCenterForKind(g->zkind[z]);
            const float* b = &g->zbox[4 * z];
            const float x = std::fmin(std::fmax(c.outerPoint.X, b[0]), b[2]);
            const float y = std::fmin(std::fmax(c.outerPoint.Y, b[1]), b[3]);
            const float dx = c.outerPoint.X - x, dy = c.outerPoint.Y - y;
            if (!(dx * dx + dy * dy < c.outerRadius * c.outerRadius)) continue;
            const float spacing = mgr->SpacingSquared(g->zkind[z]);
            int found = 0;
            for (size_t i = g->zfirst[z]; i < g->zfirst[z + 1] && found < SpawnMgr::kCandidateLimit; ++i) {
                const float lx = g->lx[i], ly = g->ly[i];
                if (!(std::fabs(c.innerPoint.Z - g->lz[i]) < 3000.0f)) continue;
                const float ox = lx - c.outerPoint.X, oy = ly - c.outerPoint.Y;
                const float ix = lx - c.innerPoint.X, iy = ly - c.innerPoint.Y;
                if (std::sqrt(ox * ox + oy * oy) > c.outerRadius) continue;
                if (std::sqrt(ix * ix + iy * iy) < c.innerRadius) continue;
                bool near = false;
                for (size_t k = 0; k < g->ox.size() && !near; ++k) {
                    const float ddx = g->ox[k] - lx, ddy = g->oy[k] - ly;
                    near = ddx * ddx + ddy * ddy < spacing;
                }
                found += near ? 0 : 1;
                ++checks;
            }
        }
        if (frame++ % 4 == 3) {
            const vector3d& centre = mgr->GetCivilianSpawnCenter();
            for (size_t k = 0; k < g->ox.size(); ++k) {
                const float dx = g->ox[k] - centre.X, dy = g->oy[k] - centre.Y;
                checks += dx * dx + dy * dy < 9000000.0f ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(counts);
    }
    benchmark::DoNotOptimize(checks);
}

// bench-pair: BM_SpawnFrame vs BM_FlatFrame >= 0.5
BENCHMARK(BM_SpawnFrame);
BENCHMARK(BM_FlatFrame);

void TearDown() {
    if (!g) return;
    SpawnMgr* mgr = SpawnMgr::GetInstance();
    mgr->player = nullptr;
    SetPlayerObject(nullptr);
    delete g->state;
    // The pools and the list hold the objects made here; neither deletes them.
    for (SpawnPool& pool : mgr->pools) pool.freeObjects.clear();
    GameObjectManager* manager = GameObjectManager::GetInstance();
    for (LevelObject* o : g->made)
        if (o->list) manager->RemoveFromList(o);
    for (LevelObject* o : g->made) {
        if (Vehicle* v = AsVehicle(o)) v->GetSeat(0)->occupant = nullptr;
        if (Character* c = AsCharacter(o)) c->m_currentVehicle = nullptr;
    }
    for (LevelObject* o : g->made) delete o;
    mgr->collectionList.clear();
    for (SpawnPoint* p : g->points) mgr->RemoveSpawnObject(p);
    for (SpawnPoint* p : g->points) delete p;
    mgr->Reset();
    delete g->player;
    delete g;
    g = nullptr;
}

} // namespace

int main(int argc, char** argv) { return kzbench::runAppBenchmarks(argc, argv, false, &TearDown, &MemInitStats); }
