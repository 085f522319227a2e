// Projectiles in flight on the game's physics world over a flat level: 64 homing rockets, each
// circling a target within 300 units (a steering step every frame), and 64 bouncing grenades,
// one frame of them a run (each projectile's update, the frame's static collisions and the
// world's step). No library flies the game's projectiles, so there is no peer: the figure is
// what a frame of a heavy fight's flights costs.
#include "Game/Weapon/Projectile.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "kzf/memory/Memory.h"

#include "physics/World.h"
#include "quarra/core/Timer.h"
#include "quarra/io/IReadFile.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "GameBenchMain.h"
#include "LevelFileWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int kRockets = 64;
constexpr int kGrenades = 64;
constexpr int32_t kFrameMs = 16;
constexpr float kSide = 16000.0f;

// What a rocket homes on: a point that stays.
class Mark : public LevelObject {
public:
    explicit Mark(const vector3d& at) : LevelObject(false), position(at) {}
    vector3d GetPosition() const override { return position; }
    vector3d position;
};

// Owns the marks, while the projectiles are plain pointers that TearDown unloads. The level
// manager lives in here too and is registered by address, so this object must outlive that
// registration.
struct Setup {
    PhysicMgr mgr;
    std::vector<std::unique_ptr<Mark>> marks;
    std::vector<Projectile*> rockets, grenades;
};

Setup* g_setup = nullptr;

// Flat ground from (0, 0) to (kSide, kSide) at height 0: two triangles of one road layer.
bool MakeLevel(Setup& s) {
    levelfile::Level level;
    level.sectors.emplace_back();
    levelfile::Sector& sector = level.sectors.back();
    sector.categoryLayer[0] = 0;
    sector.layers.emplace_back();
    // Vertices are stored in quarters of the world scale: 16,000 becomes 4,000. The int16_t sets
    // the limit, so kSide must stay below 131,072.
    const int16_t far = int16_t(kSide / 4.0f);
    sector.vertices = {{0, 0, 0}, {far, 0, 0}, {far, far, 0}, {0, far, 0}};
    levelfile::Triangle a, b;
    // Both triangles run the same way round and share the diagonal from vertex 0 to vertex 2, so
    // the square has no gap.
    a.v[0] = 0, a.v[1] = 1, a.v[2] = 2;
    b.v[0] = 0, b.v[1] = 2, b.v[2] = 3;
    a.state = b.state = 1;
    sector.layers[0].triangles = {a, b};
    // A single tree node lists both triangles, so there is nothing to descend through.
    level.kd.assign(1, levelfile::KdNode{});
    level.kd[0].ids = {levelfile::MakeTriangleId(0, 0, 0), levelfile::MakeTriangleId(0, 0, 1)};
    levelfile::FindNeighbours(level);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!levelfile::WriteLevel(level, {}, bytes, &error)) return false;
    quarra::RefPtr<quarra::IReadFile> file =
        quarra::createMemoryReadFile(bytes.data(), int32_t(bytes.size()), "flat.bin", false);
    if (!s.mgr.ReadLevelData(file.get())) return false;
    PhysicMgr::SetInstance(&s.mgr);
    return true;
}

// Fills the record in code, so no data file is needed. Only the flags and the speed differ between
// rockets and grenades.
Projectile* Make(int32_t flags, int32_t speed) {
    ProjectileData r;
    r.name = "bench";
    r.projectileFlags = flags;
    r.size = 10;
    r.speed = speed;
    r.gravity = 200;
    // If this is counted in the milliseconds given to Update, it takes some 67 million frames of
    // 16 to run out, so flights do not end on the fuse.
    r.fuse = 1 << 30;
    r.explosionKind = 0;
    auto* p = new Projectile(true);
    p->Load(r);
    p->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
    return p;
}

void LaunchRocket(Setup& s, int i) {
    // A reference to the slot, so the assignment below puts the new projectile in the old one's
    // place. On the first launch the slot is null and there is nothing to release.
    Projectile*& p = s.rockets[size_t(i)];
    if (p) {
        // The projectile leaves its manager's list before it is unloaded, so the list does not
        // keep a projectile that has been unloaded.
        if (p->list) p->manager->RemoveFromList(p);
        p->Unload();
    }
    p = Make(Projectile::kStraight | Projectile::kHoming, 5);
    const vector3d centre = s.marks[size_t(i)]->position;
    p->SetOwner(nullptr, s.marks[size_t(i)].get());
    // Starts 200 to the side of the mark and 100 above it, about 224 away, and flies along y,
    // across the line to the target, so it has to steer from the start.
    p->Launch({0, 1, 0}, centre + vector3d(200, 0, 100), 5000);
}

void LaunchGrenade(Setup& s, int i) {
    Projectile*& p = s.grenades[size_t(i)];
    if (p) {
        if (p->list) p->manager->RemoveFromList(p);
        p->Unload();
    }
    p = Make(Projectile::kBounces, 10);
    // Eight grenades to a row, 200 apart: number 10 starts at (1400, 9200). The rows begin at y =
    // 9000, clear of the marks, which end at 6600.
    const float x = 1000.0f + 200.0f * float(i % 8), y = 9000.0f + 200.0f * float(i / 8);
    p->Launch({1, 0, 0}, {x, y, 100}, 600);
}

bool MakeSetup() {
    // Stored before anything can fail, so TearDown can find it.
    g_setup = new Setup;
    Setup& s = *g_setup;
    if (!MakeLevel(s)) return false;
    CreatePhysicsWorld();
    // With the clock stopped, game time moves only by the setTime call at the end of each frame
    // and does not depend on how fast the machine runs.
    quarra::Timer::stop();
    quarra::Timer::setTime(100000);
    s.rockets.assign(kRockets, nullptr);
    s.grenades.assign(kGrenades, nullptr);
    for (int i = 0; i < kRockets; ++i) {
        // The mark must exist before the launch, which reads its position. Marks are 800 apart, so
        // circles of 300 around neighbours do not meet.
        s.marks.push_back(std::make_unique<Mark>(vector3d(1000.0f + 800.0f * float(i % 8), 1000.0f + 800.0f * float(i / 8), 100)));
        LaunchRocket(s, i);
    }
    for (int i = 0; i < kGrenades; ++i) LaunchGrenade(s, i);
    return true;
}

void TearDown() {
    if (!g_setup) return;
    // Projectiles go first, while the physics world still exists. The instance pointer is cleared
    // before the setup is deleted, because the manager it points to is part of the setup.
    for (std::vector<Projectile*>* list : {&g_setup->rockets, &g_setup->grenades})
        for (Projectile* p : *list) {
            if (!p) continue;
            if (p->list) p->manager->RemoveFromList(p);
            p->Unload();
        }
    DestroyPhysicsWorld();
    PhysicMgr::SetInstance(nullptr);
    quarra::Timer::start();
    delete g_setup;
    g_setup = nullptr;
}

void BM_ProjectileFrame(benchmark::State& state) {
    Setup& s = *g_setup;
    ph::phWorld* world = PhysicMgr::GetWorld();
    int64_t frames = 0, relaunched = 0;
    // Read after setup, so the counter covers the frames and the relaunches made in them.
    const int32_t allocations = MemGetStats().numAllocs;
    for (auto _ : state) {
        for (int i = 0; i < kRockets; ++i) {
            s.rockets[size_t(i)]->Update(kFrameMs);
            // A rocket that has exploded is replaced at once, so every frame updates 64 of them.
            if (s.rockets[size_t(i)]->HasExploded()) {
                LaunchRocket(s, i);
                ++relaunched;
            }
        }
        for (int i = 0; i < kGrenades; ++i) {
            s.grenades[size_t(i)]->Update(kFrameMs);
            // Settled grenades are thrown again, so that the frames keep their bounces.
            if (++frames % 4096 == 0) LaunchGrenade(s, i);
        }
        PhysicAttributes::UpdateStaticCollisions();
        world->Step(float(kFrameMs) / 1000.0f, 8, 3);
        // The clock advances by the same 16 ms that the updates and the world step were given.
        quarra::Timer::setTime(quarra::Timer::getTime() + kFrameMs);
    }
    state.SetItemsProcessed(state.iterations() * (kRockets + kGrenades));
    state.counters["relaunched"] = double(relaunched);
    // The lower bound of 1 keeps the division valid if no iteration was run.
    state.counters["allocations/frame"] =
        double(MemGetStats().numAllocs - allocations) / double(std::max<int64_t>(1, state.iterations()));
}

} // namespace

BENCHMARK(BM_ProjectileFrame);

int main(int argc, char** argv) {
    return kzbench::runGameBenchmarks(argc, argv, MakeSetup, TearDown, "the projectiles' flights");
}
