// Zone spawning and the delayed queue's frame:
//   - TrySpawn on a Civilian zone of 500 visible locations in the ring, with 250 spawned objects
//     in the active list standing so close to most locations that only the last ones pass the
//     spacing test (the pool's list is empty: the attempt finds its candidates and makes
//     nothing); against a bare loop doing the same height, ring and spacing tests over flat
//     arrays and keeping the same ten candidates.
//   - CheckDelayed on an empty queue; against one kzf::Mutex lock and unlock.
#include "Game/Varkon/SpawnPoint.h"
#include "Game/World/GameObjectManager.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"

#include "kzf/thread/Mutex.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "AppBenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int kLocations = 500, kObjects = 250, kFree = 12;

struct Fixture {
    SpawnZone* zone = nullptr;
    LevelObject* player = nullptr;
    std::vector<LevelObject*> objects;
    // The flat side.
    std::vector<float> lx, ly, lz, ox, oy;
};

Fixture* g = nullptr;

// Location i of the ring, on a circle of radius 2000 round the Civilian centre's inner point:
// the crowded ones between 45 and 100 degrees, the last kFree between 120 and 135.
vector3d Location(int i) {
    const int crowded = kLocations - kFree;
    const double degrees = i < crowded ? 45 + 55 * double(i) / crowded : 120 + 15 * double(i - crowded) / kFree;
    const double a = degrees * M_PI / 180;
    return vector3d(float(2000 * std::cos(a)), float(-1000 - 2000 * std::sin(a)), float(i % 7) * 10.0f);
}

void SetUp() {
    if (g) return;
    g = new Fixture;
    GameObjectManager* manager = GameObjectManager::GetInstance();
    LevelObjectData car;
    car.kind = 4;
    car.name = "Sedan";
    car.param2 = 1;   // pooled
    LevelObjectData zoneType;
    zoneType.kind = 15;
    zoneType.name = "Civilians";
    for (const LevelObjectData* r : {&zoneType, &car}) {
        BufferStream buffer(BufferStream::kModeWritable, 0);
        DataStream stream(&buffer, 0);
        r->Write(stream);
        manager->metaTypes.emplace_back();
        manager->metaTypes.back().SetTemplate(buffer.GetData(), int32_t(buffer.GetLength()));
    }
    manager->IndexMetaTypes();
    SpawnMgr* mgr = SpawnMgr::GetInstance();
    mgr->Init();
    mgr->PrepareZones();

    auto* player = new LevelObject(false);
    player->sceneNode = new quarra::CEmptySceneNode(-1);
    g->player = player;
    mgr->player = player;
    quarra::RefPtr<quarra::CCameraSceneNode> camera(
        new quarra::CCameraSceneNode(-1, vector3d(0, 0, 0), vector3d(0, -100, 0), false));
    camera->updateAbsoluteTransformation(0);
    mgr->UpdateSpawnCenters(0, camera.get(), player);

    g->zone = new SpawnZone(true);
    g->zone->SetMetaType(0);
    g->zone->kind = kSpawnCivilian;
    g->zone->center = SpawnMgr::GetCenterForKind(kSpawnCivilian);
    for (int i = 0; i < kLocations; ++i) {
        SpawnLocation l;
        l.position = Location(i);
        l.rotation[3] = 1;
        g->zone->locations.push_back(l);
        g->lx.push_back(l.position.X);
        g->ly.push_back(l.position.Y);
        g->lz.push_back(l.position.Z);
    }
    for (SpawnLocation& l : g->zone->locations) g->zone->visibleLocations.push_back(&l);
    // Two locations to an object, 100 from each, except the last kFree locations.
    for (int k = 0; k < kObjects; ++k) {
        const int i = std::min(2 * k, kLocations - kFree - 1);
        auto* o = new LevelObject(true);
        o->SetMetaType(1);
        o->sceneNode = new quarra::CEmptySceneNode(-1);
        o->SetPosition(Location(i) + vector3d(100, 0, 0));
        o->sceneNode->updateAbsoluteTransformation(0);
        o->flags |= LevelObject::kFlagActive | SpawnMgr::kFlagMadeBySpawnMgr;
        manager->AddToList(o, 0);
        g->objects.push_back(o);
        const vector3d p = o->GetPosition();
        g->ox.push_back(p.X);
        g->oy.push_back(p.Y);
    }
}

void BM_TrySpawn(benchmark::State& state) {
    SetUp();
    size_t found = 0;
    for (auto _ : state) {
        g->zone->TrySpawn(kSpawnCivilian, false);
        found += SpawnMgr::GetInstance()->candidates.size();
    }
    if (found != size_t(state.iterations()) * SpawnMgr::kCandidateLimit) state.SkipWithError("not ten candidates");
    state.SetItemsProcessed(state.iterations() * kLocations);
}

void BM_FlatTrySpawn(benchmark::State& state) {
    SetUp();
    const SpawnCenter& c = *SpawnMgr::GetCenterForKind(kSpawnCivilian);
    const float limit = SpawnMgr::GetInstance()->SpacingSquared(kSpawnCivilian);
    struct Candidate {
        float x, y, z;
    };
    std::vector<Candidate> candidates;
    size_t found = 0;
    for (auto _ : state) {
        candidates.clear();
        const vector3d at = g->player->GetPosition();
        for (int i = 0; i < kLocations && candidates.size() < size_t(SpawnMgr::kCandidateLimit); ++i) {
            const float x = g->lx[size_t(i)], y = g->ly[size_t(i)], z = g->lz[size_t(i)];
            if (!(std::fabs(c.innerPoint.Z - z) < 3000.0f)) continue;
            const float dox = x - c.outerPoint.X, doy = y - c.outerPoint.Y;
            const float dix = x - c.innerPoint.X, diy = y - c.innerPoint.Y;
            if (std::sqrt(dox * dox + doy * doy) > c.outerRadius) continue;
            if (std::sqrt(dix * dix + diy * diy) < c.innerRadius) continue;
            bool near = false;
            for (size_t k = 0; k < g->ox.size() && !near; ++k) {
                const float dx = g->ox[k] - x, dy = g->oy[k] - y;
                near = dx * dx + dy * dy < limit;
            }
            if (!near) candidates.push_back({x, y, z - at.Z});
        }
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.z < b.z; });
        found += candidates.size();
    }
    if (found != size_t(state.iterations()) * SpawnMgr::kCandidateLimit) state.SkipWithError("not ten candidates");
    state.SetItemsProcessed(state.iterations() * kLocations);
}

void BM_CheckDelayedEmpty(benchmark::State& state) {
    SpawnMgr* mgr = SpawnMgr::GetInstance();
    for (auto _ : state) mgr->CheckDelayed();
    state.SetItemsProcessed(state.iterations());
}

void BM_MutexLockUnlock(benchmark::State& state) {
    kzf::Mutex mutex;
    for (auto _ : state) {
        mutex.Lock();
        mutex.Unlock();
    }
    state.SetItemsProcessed(state.iterations());
}

// bench-pair: BM_TrySpawn vs BM_FlatTrySpawn >= 0.5
// bench-pair: BM_CheckDelayedEmpty vs BM_MutexLockUnlock >= 1/2
BENCHMARK(BM_TrySpawn);
BENCHMARK(BM_FlatTrySpawn);
BENCHMARK(BM_CheckDelayedEmpty);
BENCHMARK(BM_MutexLockUnlock);

void TearDown() {
    if (!g) return;
    SpawnMgr* mgr = SpawnMgr::GetInstance();
    mgr->player = nullptr;
    GameObjectManager::GetInstance()->ClearAll();
    mgr->Reset();
    g->player->Unload();
    delete g->player;
    delete g;
    g = nullptr;
}

} // namespace

int main(int argc, char** argv) { return kzbench::runAppBenchmarks(argc, argv, false, &TearDown); }
