// The NPC update budget's frame over 2,000 characters registered from object list 0, scattered
// over 20,000 × 20,000 units round the camera, half of them within the 30 m near distance, with a
// budget of 20 a frame and the skippable-animation test on (a tenth walk, which may be skipped):
// NPCRoundRobinManager::Update against a hand-written loop over a contiguous array of the same
// characters (pointers, in registration order) computing the same flags with the same rotation.
// The pair holds the manager to 0.5 of the loop; the manager's frame must not allocate (the
// allocations counter is per iteration and must stay 0).
#include "Game/Camera/CameraManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/NPCRoundRobinManager.h"
#include "Game/World/GameObjectManager.h"
#include "IO/DataStream/BufferStream.h"
#include "IO/DataStream/DataStream.h"
#include "kzf/memory/Memory.h"

#include "AppBenchMain.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int kCharacters = 2000;
constexpr int32_t kBudget = 20;
constexpr float kNearMetres = 30.0f;

struct Data {
    Data() {
        GameObjectManager* manager = GameObjectManager::GetInstance();
        LevelObjectData record;
        record.name = "npc";
        BufferStream buffer(BufferStream::kModeWritable, 0);
        DataStream stream(&buffer, 0);
        record.Write(stream);
        manager->metaTypes.emplace_back();
        manager->metaTypes.back().SetTemplate(buffer.GetData(), int32_t(buffer.GetLength()));
        manager->IndexMetaTypes();
        const int32_t npc = int32_t(manager->metaTypes.size() - 1);
        manager->metaTypes[size_t(npc)].kindMask |= GameObjectManager::kCharacterBit;

        CameraManager::GetInstance()->SetPosition(vector3d(0, 0, 0));
        NPCRoundRobinManager* budget = NPCRoundRobinManager::GetInstance();
        budget->Clear();
        budget->activated = true;
        budget->testSkippableAnimation = true;
        budget->npcsPerFrame = kBudget;
        budget->skipDistance = kNearMetres;

        std::mt19937 r(164);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const float near = kNearMetres * 100.0f;
        for (int i = 0; i < kCharacters; ++i) {
            characters.push_back(std::make_unique<Character>(false));
            Character* c = characters.back().get();
            c->sceneNode = new quarra::CEmptySceneNode(-1);
            c->SetMetaType(npc);
            // Even ones within the near distance, odd ones from it out to 100 m.
            const float angle = unit(r) * 6.2831853f;
            const float distance = i % 2 ? near + unit(r) * 7000.0f : unit(r) * (near - 1.0f);
            c->SetPosition(vector3d(distance * std::cos(angle), distance * std::sin(angle), 0.0f));
            if (i % 10 == 3) c->m_animator.m_channel[0].logical = Anim::Walk;
            manager->AddToList(c, 0);
            all.push_back(c);
        }
    }
    ~Data() {
        GameObjectManager::GetInstance()->ClearAll();
        characters.clear();
    }
    int Flagged() const {
        int n = 0;
        for (Character* c : all) n += c->m_animateThisFrame;
        return n;
    }

    std::vector<std::unique_ptr<Character>> characters;
    std::vector<Character*> all;
};

std::unique_ptr<Data> g_data;

Data& D() {
    if (!g_data) g_data = std::make_unique<Data>();
    return *g_data;
}

void TearDown() {
    g_data.reset();
}

void BM_RoundRobinUpdate(benchmark::State& state) {
    Data& d = D();
    NPCRoundRobinManager* budget = NPCRoundRobinManager::GetInstance();
    const int32_t before = MemGetStats().numAllocs;
    for (auto _ : state) {
        budget->Update();
        benchmark::ClobberMemory();
    }
    const int32_t allocations = MemGetStats().numAllocs - before;
    state.counters["allocations"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    state.counters["flagged"] = d.Flagged();
    if (allocations != 0) state.SkipWithError("the frame allocated");
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

// The same flags over the array: the same rotation (a cursor index moved past the last budgeted
// character), the same squared distance, budget and skippable-animation tests.
void BM_FlatUpdate(benchmark::State& state) {
    Data& d = D();
    Character* const* const all = d.all.data();
    const int n = int(d.all.size());
    int cursor = 0;
    for (auto _ : state) {
        const vector3d camera = CameraManager::GetInstance()->GetPosition();
        const float near = kNearMetres * 100.0f;
        const float nearSquared = near * near;
        int used = 0;
        int last = -1;
        for (int k = 0, i = cursor; k < n; ++k, i = i + 1 == n ? 0 : i + 1) {
            Character* c = all[i];
            if ((c->GetPosition() - camera).getLengthSQ() < nearSquared) {
                c->m_animateThisFrame = true;
            } else if (used < kBudget) {
                c->m_animateThisFrame = true;
                last = i;
                ++used;
            } else {
                c->m_animateThisFrame = !c->isInSkippableAnimation();
            }
        }
        if (last >= 0) cursor = last + 1 == n ? 0 : last + 1;
        benchmark::ClobberMemory();
    }
    state.counters["flagged"] = d.Flagged();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

// bench-pair: BM_RoundRobinUpdate vs BM_FlatUpdate >= 0.5
BENCHMARK(BM_RoundRobinUpdate);
BENCHMARK(BM_FlatUpdate);

} // namespace

int main(int argc, char** argv) {
    return kzbench::runAppBenchmarks(argc, argv, false, &TearDown, &MemInitStats);
}
