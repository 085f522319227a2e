// The in-game state's per-frame update over 5,000 objects in list 0 (a quarter of them visible)
// and 1,000 in list 1, against a hand-written loop making the same object calls in the same
// order; and the vectorised product of the update's matrix benchmark against GLM's mat4 product
// on the same matrices.
#include "Core/Application.h"
#include "Game/States/GS3DStuff.h"
#include "Game/States/MatrixPerfTest.h"
#include "Game/States/SceneUtilities.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "StateMachine/StateMachine.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <vector>

namespace {

constexpr int kVisibleList = 5000;
constexpr int kInvisibleList = 1000;

uint32_t g_now = 1000;

// An object whose update does a little work, as the benchmark's peer does the same.
class Counted : public LevelObject {
public:
    Counted() : LevelObject(false) {}
    float Update() override {
        ++updates;
        return 0;
    }
    int64_t updates = 0;
};

struct City {
    City() {
        Application::SetFrameClock([] { return g_now; });
        GameObjectManager* manager = GameObjectManager::GetInstance();
        for (int i = 0; i < kVisibleList; ++i) {
            auto* o = new Counted;
            if (i % 4 == 0) o->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
            manager->AddToList(o, 0);
            visible.push_back(o);
        }
        for (int i = 0; i < kInvisibleList; ++i) {
            auto* o = new Counted;
            manager->AddToList(o, 1);
            invisible.push_back(o);
        }
        state = new GS3DStuff();
        StateMachine::GetInstance()->SwitchState(state);
        state->StartFrameTime();
    }
    std::vector<Counted*> visible, invisible;
    GS3DStuff* state = nullptr;
};

City& city() {
    static City* c = new City;
    return *c;
}

void BM_InGameUpdate(benchmark::State& state) {
    City& c = city();
    for (auto _ : state) {
        g_now += 16;
        c.state->Update(*StateMachine::GetInstance());
    }
    benchmark::DoNotOptimize(c.visible[0]->updates);
}

// The object calls of the update in its order: list 1 every fourth frame, then list 0's
// visibility test and the updates of the visible ones.
void BM_HandWrittenObjectLoop(benchmark::State& state) {
    City& c = city();
    GameObjectManager* manager = GameObjectManager::GetInstance();
    uint32_t frame = 0;
    for (auto _ : state) {
        if (frame++ % 4 == 3)
            for (LevelObject* o = manager->lists[1].first; o; o = o->next) o->Update();
        for (LevelObject* o = manager->lists[0].first; o; o = o->next)
            if (o->IsSceneNodeVisible()) o->Update();
    }
    benchmark::DoNotOptimize(c.visible[0]->updates);
}

BENCHMARK(BM_InGameUpdate);
BENCHMARK(BM_HandWrittenObjectLoop);

// The matrix benchmark's fixed matrices, multiplied in a chain so that no product can be skipped.
constexpr int kProducts = 10000;

void BM_MatrixPerfVectorised(benchmark::State& state) {
    quarra::matrix4 a, b, out;
    for (int i = 0; i < 16; ++i) {
        a.pointer()[i] = 0.25f * float(i % 5) - 0.3f;
        b.pointer()[i] = 0.125f * float(i % 7) - 0.2f;
    }
    for (auto _ : state) {
        for (int i = 0; i < kProducts; ++i) {
            Matrix4Multiply(a, b, out);
            benchmark::DoNotOptimize(out.pointer());
        }
    }
}

void BM_GlmMat4ProductSameMatrices(benchmark::State& state) {
    glm::mat4 a, b, out;
    for (int i = 0; i < 16; ++i) {
        a[i / 4][i % 4] = 0.25f * float(i % 5) - 0.3f;
        b[i / 4][i % 4] = 0.125f * float(i % 7) - 0.2f;
    }
    for (auto _ : state) {
        for (int i = 0; i < kProducts; ++i) {
            out = a * b;
            benchmark::DoNotOptimize(&out);
        }
    }
}

BENCHMARK(BM_MatrixPerfVectorised);
BENCHMARK(BM_GlmMat4ProductSameMatrices);

// The whole matrix step at its default count, for the record.
void BM_MatrixPerfStep(benchmark::State& state) {
    for (auto _ : state) RunMatrixPerfTest(kProducts);
}
BENCHMARK(BM_MatrixPerfStep);

} // namespace

// bench-pair: BM_InGameUpdate vs BM_HandWrittenObjectLoop >= 0.8
// bench-pair: BM_MatrixPerfVectorised vs BM_GlmMat4ProductSameMatrices >= 1.0

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
