// A trigger pull on a generated city's physics world and level (about 20,000 triangles):
//   - Pull: an 8-pellet shot through Weapon::Fire (aim at a target, spread of a heated cone,
//     the ray, the trace, the damage of what is hit) against the same 8 TestRay calls made
//     directly along the same directions; the pull must keep 0.7 of the bare rays.
//   - Hearing: Weapon::gunshot of a weapon without pellets (the gates, then the broadcast over
//     250 characters in list 0) against a bare loop over the same characters making the same
//     distance test and mark; 0.5 of the loop.
//   - Lock: Lock::Update on a character target, counting allocations (none).
#include "Core/Application.h"
#include "Game/Camera/CameraManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/BulletTraceManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Lock.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "kzf/memory/Memory.h"

#include "quarra/io/IReadFile.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "DeviceApplication.h"
#include "GameBenchMain.h"
#include "GeneratedCityLevel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <unistd.h>

namespace {

using quarra::vector3d;

constexpr int kListeners = 250;
constexpr int kPellets = 8;

class Person : public Character {
public:
    Person(const vector3d& at) : Character(false), position(at) {
        type.kindMask = GameObjectManager::kCharacterBit;
        type.kind = 10;
        metaType = &type;
        flags |= kFlagActive;
        // The hearing reads where the node stands.
        sceneNode = new quarra::CEmptySceneNode(-1);
        sceneNode->setPosition(at);
    }
    ~Person() override { metaType = nullptr; }
    vector3d GetPosition() const override { return position; }
    MetaType type;
    vector3d position;
};

struct Setup {
    // An engine device with the null driver, in the generated city's pack folder: the lock
    // marker loads its scene from there.
    gametest::DeviceApplication app{0};
    PhysicMgr mgr;
    vector3d centre;
    std::unique_ptr<Person> shooter, target;
    std::vector<std::unique_ptr<Person>> listeners;
    std::vector<Character*> flat;
    Weapon gun{false};
    Weapon silent{false};
};

Setup* g_setup = nullptr;

bool MakeLevel(Setup& s) {
    float lo[2], hi[2];
    if (!kzbench::loadGeneratedCityLevel(s.mgr, lo, hi)) return false;
    s.centre = vector3d((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, 150.0f);
    return true;
}

Setup& S() {
    return *g_setup;
}

bool MakeSetup() {
    g_setup = new Setup;
    Setup& s = *g_setup;
    if (chdir(KZ_CITY_DATA "/_pack") != 0) return false;
    if (!MakeLevel(s)) return false;
    CreatePhysicsWorld();
    s.shooter = std::make_unique<Person>(s.centre);
    s.target = std::make_unique<Person>(s.centre + vector3d(1500, 300, 0));
    s.shooter->m_target = s.target.get();
    s.shooter->m_firingRate = 1.0f;
    GameObjectManager::GetInstance()->AddToList(s.shooter.get(), 0);
    std::mt19937 rng(146);
    std::uniform_real_distribution<float> around(-4000.0f, 4000.0f);
    for (int i = 0; i < kListeners; ++i) {
        auto p = std::make_unique<Person>(s.centre + vector3d(around(rng), around(rng), 0));
        GameObjectManager::GetInstance()->AddToList(p.get(), 0);
        s.flat.push_back(p.get());
        s.listeners.push_back(std::move(p));
    }
    for (Weapon* w : {&s.gun, &s.silent}) {
        w->weaponKind = 19;
        w->fireRate = 1000000;
        w->range = 5000;
        w->pelletDamage = 10;
        w->minCone = 4.0f;
        w->maxCone = 12.0f;
        w->heat = 0.5f;
        w->traceWidth = 3.0f;
    }
    s.gun.pellets = kPellets;
    s.silent.pellets = 0;
    SetBulletTraceManager(new BulletTraceManager());
    return true;
}

void TearDown() {
    if (!g_setup) return;
    Lock::Destroy();
    SetBulletTraceManager(nullptr);
    for (auto& p : g_setup->listeners) GameObjectManager::GetInstance()->RemoveFromList(p.get());
    if (g_setup->shooter) GameObjectManager::GetInstance()->RemoveFromList(g_setup->shooter.get());
    g_setup->listeners.clear();
    g_setup->shooter.reset();
    g_setup->target.reset();
    if (PhysicMgr::GetWorld()) DestroyPhysicsWorld();
    PhysicMgr::SetInstance(nullptr);
    delete g_setup;
    g_setup = nullptr;
}

void BM_FirePull(benchmark::State& state) {
    Setup& s = S();
    BulletTraceManager* traces = GetBulletTraceManager();
    for (auto _ : state) {
        s.gun.clip = 100;
        vector3d origin = s.centre, direction(1, 0, 0);
        s.gun.Fire(s.shooter.get(), origin, direction);
        // The frame draws the traces: the next pull finds room for its eight.
        traces->onAnimate(16.0f);
        traces->onAnimate(32.0f);
        benchmark::DoNotOptimize(direction);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPellets);
}

void BM_BareRays(benchmark::State& state) {
    Setup& s = S();
    // The same directions a pull takes: towards the target, spread by the same cone.
    std::vector<vector3d> rays;
    std::srand(7);
    const vector3d aim = (s.target->GetPosition() - s.centre).normalize();
    for (int i = 0; i < 64; ++i) {
        const float a = float(std::rand() % 201 - 100) / 100.0f * 4.0f * 0.0174533f;
        rays.push_back(vector3d(aim.X * std::cos(a) - aim.Y * std::sin(a), aim.X * std::sin(a) + aim.Y * std::cos(a),
                                aim.Z) *
                       5000.0f);
    }
    size_t i = 0;
    for (auto _ : state) {
        for (int p = 0; p < kPellets; ++p) {
            vector3d delta = rays[i++ % rays.size()];
            vector3d hit, normal;
            ph::phFixture* fixture = nullptr;
            benchmark::DoNotOptimize(LevelObject::TestRay(s.shooter.get(), s.centre, delta, true, true, false, true,
                                                          &hit, &normal, &fixture, nullptr));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPellets);
}

void BM_GunshotHearing(benchmark::State& state) {
    Setup& s = S();
    for (auto _ : state) {
        s.silent.lastShotTime = Application::GetDeviceTimeMs() - 1000;
        benchmark::DoNotOptimize(s.silent.gunshot(s.shooter.get()));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kListeners);
}

void BM_BareHearingLoop(benchmark::State& state) {
    Setup& s = S();
    for (auto _ : state) {
        const vector3d at = s.shooter->GetPosition();
        for (Character* c : s.flat) {
            const vector3d d = c->GetPosition() - at;
            if (d.X * d.X + d.Y * d.Y + d.Z * d.Z > 9000000.0f) continue;
            c->m_isScared = true;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kListeners);
}

void BM_LockUpdate(benchmark::State& state) {
    Setup& s = S();
    SetPlayerObject(s.shooter.get());
    Lock* lock = Lock::GetInstance();
    if (!lock->IsUsable()) {
        state.SkipWithError("no lock marker scene");
        return;
    }
    lock->SetTarget(s.target.get(), false);
    lock->Update();
    const int32_t before = MemGetStats().numAllocs;
    for (auto _ : state) lock->Update();
    state.counters["allocations"] = double(MemGetStats().numAllocs - before);
    SetPlayerObject(nullptr);
}

} // namespace

BENCHMARK(BM_FirePull);
BENCHMARK(BM_BareRays);
BENCHMARK(BM_GunshotHearing);
BENCHMARK(BM_BareHearingLoop);
BENCHMARK(BM_LockUpdate);

int main(int argc, char** argv) {
    return kzbench::runGameBenchmarks(argc, argv, MakeSetup, TearDown, "the weapon's firing");
}
