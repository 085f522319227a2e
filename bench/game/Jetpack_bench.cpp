// The jetpack's attitude interpolation against glm::slerp on the same seeded pairs, and the
// vehicle phase of 20 jetpacks flying scripted inputs over a writer-made level of land and a lake,
// 60 by 60 squares of 20 m (each one's flight step, the world step, each one's attitude and
// post-physics bookkeeping) against the world step of the same phase. The phase fails when its
// steady state allocates.
#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/Vehicle/Jetpack.h"

#include "Game/Vehicles/JetpackKit.h"

#include "BenchMain.h"
#include "VehicleBenchKit.h"

#include <benchmark/benchmark.h>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using quarra::quaternion;
using quarra::vector3d;

constexpr int32_t kPacks = 20;
constexpr float kStep = 0.016f;

// --- the interpolation ----------------------------------------------------------------------------

constexpr size_t kPairs = 1024;

// Seeded pairs of unit quaternions and parameters, the same for both benchmarks.
struct Pairs {
    Pairs() {
        std::mt19937 random(97531);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (size_t i = 0; i < kPairs; ++i) {
            quaternion q(u(random), u(random), u(random), u(random)), r(u(random), u(random), u(random), u(random));
            a[i] = q.normalize();
            b[i] = r.normalize();
            t[i] = (u(random) + 1.0f) * 0.5f;
        }
    }
    quaternion a[kPairs], b[kPairs];
    float t[kPairs];
};

const Pairs& SeededPairs() {
    static const Pairs pairs;
    return pairs;
}

void BM_JetpackSlerp(benchmark::State& state) {
    const Pairs& p = SeededPairs();
    size_t i = 0;
    for (auto _ : state) {
        const quaternion r = jetpack::Slerp(p.a[i], p.b[i], p.t[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) % kPairs;
    }
}

void BM_GlmSlerp(benchmark::State& state) {
    const Pairs& p = SeededPairs();
    static glm::quat a[kPairs], b[kPairs];
    for (size_t k = 0; k < kPairs; ++k) {
        a[k] = glm::quat(p.a[k].W, p.a[k].X, p.a[k].Y, p.a[k].Z);
        b[k] = glm::quat(p.b[k].W, p.b[k].X, p.b[k].Y, p.b[k].Z);
    }
    size_t i = 0;
    for (auto _ : state) {
        const glm::quat r = glm::slerp(a[i], b[i], p.t[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) % kPairs;
    }
}

// --- the flight phase -----------------------------------------------------------------------------

struct Pack {
    Pack() {
        loaded = vehiclebench::LoadLakeLevel(mgr);
        CreatePhysicsWorld();
        type.kind = Jetpack::kTypeId;
        type.isVehicle = true;
        const float cx = vehiclebench::kLakeLevelMiddle, cy = cx;
        for (int32_t i = 0; i < kPacks; ++i) {
            auto pack = std::make_unique<Jetpack>(false);
            pack->metaType = &type;
            pack->flags |= LevelObject::kFlagActive;
            pack->m_maxSpeed = pack->m_roadSpeed = 5.0f;
            pack->m_riderHeight = 100.0f;
            const vector3d at(cx + float(i % 5 - 2) * 10000.0f, cy + float(i / 5 - 2) * 10000.0f, 300.0f);
            jetkit::Build(*pack, at);
            if (!pack->m_body) pack->CreateBody();
            pack->Init();
            pack->SetSeatCount(1);
            pack->m_seats[0].occupant = &rider;
            pack->StartEngine();
            pack->sceneNode->setPosition(at);
            pack->sceneNode->updateAbsoluteTransformation(1);
            pack->m_body->SetTransform(ph::Vec2(at.X / 100.0f, at.Y / 100.0f), 0.0f);
            pack->point().m_worldPos = at;
            packs.push_back(std::move(pack));
        }
        CameraManager::GetInstance()->SetPosition(vector3d(cx, cy - 50000.0f, 5000.0f));
    }
    ~Pack() {
        for (auto& p : packs) {
            p->m_seats[0].occupant = nullptr;
            p->Unload();
        }
        packs.clear();
        DestroyPhysicsWorld();
        PhysicMgr::SetInstance(nullptr);
        CameraManager::GetInstance()->Reset();
    }
    // The scripted inputs of a frame: each pack pushes its stick round a circle of its own (a
    // turn in 10 s) at a thrust that rises and falls, boosting for a second in every four.
    void Inputs() {
        ++frame;
        for (int32_t i = 0; i < kPacks; ++i) {
            Jetpack& p = *packs[size_t(i)];
            const float a = float(frame + i * 37) * (6.2831853f / 625.0f);
            p.setThrust(a, 0.35f + 0.3f * std::sin(3.0f * a));
            p.setBoost((frame / 60 + i) % 4 == 0 ? 1.0f : 0.0f);
        }
    }
    const char* Fault() const { return loaded ? nullptr : "the level did not load"; }
    size_t Count() const { return packs.size(); }
    vector3d Place(size_t i) const { return packs[i]->GetPosition(); }
    void Phase(vehiclebench::PhaseMeter& meter) {
        meter.vehicles([&] {
            for (auto& p : packs) p->Simulate(kStep);
        });
        meter.step(PhysicMgr::GetWorld(), kStep, 8, 3);
        meter.vehicles([&] {
            for (auto& p : packs) p->SyncTransform();
            for (auto& p : packs) p->PostPhysicsUpdate();
        });
    }

    PhysicMgr mgr;
    bool loaded = false;
    MetaType type;
    Character rider{false};
    std::vector<std::unique_ptr<Jetpack>> packs;
    int32_t frame = 0;
};

void BM_JetpackPhase(benchmark::State& state) {
    Pack pack;
    if (!vehiclebench::WarmUp(state, pack)) return;
    vehiclebench::TimePhase(state, pack);
    vehiclebench::CheckSteadyState(state, pack, 1000);
    float highest = 0.0f;
    for (size_t i = 0; i < pack.Count(); ++i) highest = std::max(highest, pack.Place(i).Z);
    state.counters["highest"] = highest;
}

void BM_JetpackWorldStep(benchmark::State& state) {
    Pack pack;
    if (!vehiclebench::WarmUp(state, pack)) return;
    vehiclebench::TimeWorldSteps(state, pack);
}

} // namespace

BENCHMARK(BM_JetpackSlerp);
BENCHMARK(BM_GlmSlerp);
// bench-pair: BM_JetpackSlerp vs BM_GlmSlerp >= 1.0
BENCHMARK(BM_JetpackPhase)->UseManualTime();
BENCHMARK(BM_JetpackWorldStep)->UseManualTime();
// bench-pair: BM_JetpackPhase vs BM_JetpackWorldStep >= 1/3

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
