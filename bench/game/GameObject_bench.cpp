// The props' frame: GameObject::Update over 2,000 shown props with bodies, all within the camera's
// show range, against a hand-written loop doing the same distance test and body height write over
// flat arrays of the same positions and bodies (the ratio must stay within 3).
#include "Core/SceneLoading.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/GameObject/GameObject.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int kProps = 2000;

struct Scene {
    std::vector<GameObject*> props;
    // The hand-written loop's arrays: positions, bodies and shown flags.
    std::vector<float> x, y, z;
    std::vector<ph::phBody*> bodies;
    std::vector<uint8_t> shown;

    Scene() {
        CreatePhysicsWorld();
        CameraManager::GetInstance()->SetPosition(vector3d(0, 0, 0));
        std::mt19937 rng(95);
        std::uniform_real_distribution<float> at(-3000, 3000);
        for (int i = 0; i < kProps; ++i) {
            auto* prop = new GameObject(false);
            quarra::RefPtr<LoadedModelNode> node(new LoadedModelNode("crate"));
            node->setBox(quarra::box3d(vector3d(-50, -50, 0), vector3d(50, 50, 100)));
            prop->sceneNode = node;
            prop->flags |= LevelObject::kFlagActive;
            prop->SetPosition(vector3d(at(rng), at(rng), at(rng) / 10));
            prop->Init();
            prop->Show();
            props.push_back(prop);
            const vector3d p = prop->GetPosition();
            x.push_back(p.X);
            y.push_back(p.Y);
            z.push_back(p.Z);
            bodies.push_back(prop->GetBody());
            shown.push_back(1);
        }
    }
};

Scene& scene() {
    static Scene* s = new Scene();
    return *s;
}

void BM_GameObjectUpdate(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state)
        for (GameObject* prop : s.props) benchmark::DoNotOptimize(prop->UpdateBy(16));
    state.SetItemsProcessed(int64_t(state.iterations()) * kProps);
}

void BM_FlatPropLoop(benchmark::State& state) {
    Scene& s = scene();
    const vector3d camera = CameraManager::GetInstance()->GetPosition();
    for (auto _ : state) {
        for (size_t i = 0; i < s.bodies.size(); ++i) {
            s.bodies[i]->SetHeight(s.z[i] / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
            const float dx = s.x[i] - camera.X, dy = s.y[i] - camera.Y, dz = s.z[i] - camera.Z;
            const bool near = dx * dx + dy * dy + dz * dz <= 25000000.0f;
            if (s.shown[i] != near) s.shown[i] = near;
        }
        benchmark::DoNotOptimize(s.shown.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kProps);
}

BENCHMARK(BM_GameObjectUpdate);
BENCHMARK(BM_FlatPropLoop);
// bench-pair: BM_GameObjectUpdate vs BM_FlatPropLoop >= 1/3

} // namespace

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
