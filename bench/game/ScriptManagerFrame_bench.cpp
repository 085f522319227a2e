// The script manager's frame over 300 running story scripts of 2,000 commands each, every one
// waiting at its first command (a VarWait or a StoryWaitLevel that never passes), no mission
// running and the mission-offer pass on: against a hand-written loop that visits each script's
// current command once. The frame must not scan commands (a script's mission id is known once).
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "kzf/memory/Memory.h"

#include "AppBenchMain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int32_t kScripts = 300;
constexpr int32_t kCommands = 2000;

// The two waits: never done.
class BenchVarWait : public ScriptCommandOf<VarWaitParams> {
public:
    explicit BenchVarWait(Script* owner) : ScriptCommandOf(owner) { id = kId; }
    int32_t Update(int32_t) override { return ScriptManager::GetInstance()->vars[index] == value ? 1 : 0; }
};

class BenchWaitLevel : public ScriptCommandOf<StoryWaitLevelParams> {
public:
    explicit BenchWaitLevel(Script* owner) : ScriptCommandOf(owner) { id = kId; }
    int32_t Update(int32_t) override { return level < 0 ? 1 : 0; }
};

// The story: each script waits first, then carries VarSet commands and ends with the
// MissionStart that names its mission (so that finding the id means a walk over all of them).
void BuildStory() {
    ScriptManager* m = ScriptManager::GetInstance();
    m->Clear();
    for (int32_t i = 0; i < kScripts; ++i) {
        auto script = std::make_unique<Script>(kCommands, kStoryScript);
        if (i % 2 == 0) {
            auto* wait = new BenchVarWait(script.get());
            wait->index = 10;
            wait->value = 1;
            script->AddCommand(wait);
        } else {
            auto* wait = new BenchWaitLevel(script.get());
            wait->level = 3;
            script->AddCommand(wait);
        }
        for (int32_t k = 1; k < kCommands - 1; ++k) {
            auto* set = new ScriptCommandOf<VarSetParams>(script.get());
            set->id = VarSetParams::kId;
            script->AddCommand(set);
        }
        auto* start = new ScriptCommandOf<MissionStartParams>(script.get());
        start->id = MissionStartParams::kId;
        start->missionIndex = i;
        script->AddCommand(start);
        m->AddScript(std::move(script), "")->Start();
    }
    SetDataSaveEnabled(true);
}

void BM_ScriptManagerFrame(benchmark::State& state) {
    BuildStory();
    ScriptManager* m = ScriptManager::GetInstance();
    m->Update(16);
    const int32_t before = MemGetStats().numAllocs;
    for (auto _ : state) {
        m->Update(16);
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] =
        benchmark::Counter(double(MemGetStats().numAllocs - before), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(int64_t(state.iterations()) * kScripts);
    m->Clear();
}

// The peer: each running script's current command updated once.
void BM_CurrentCommandLoop(benchmark::State& state) {
    BuildStory();
    ScriptManager* m = ScriptManager::GetInstance();
    m->Update(16);
    std::vector<Script*> scripts;
    for (int32_t i = 0; i < kScripts; ++i) scripts.push_back(m->GetScript(i, kStoryScript));
    int32_t done = 0;
    for (auto _ : state) {
        for (Script* s : scripts)
            if (s->state == kScriptRunning) done += s->commands[size_t(s->current)]->Update(16);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(done);
    state.SetItemsProcessed(int64_t(state.iterations()) * kScripts);
    m->Clear();
}

// bench-pair: BM_ScriptManagerFrame vs BM_CurrentCommandLoop >= 0.5
BENCHMARK(BM_ScriptManagerFrame);
BENCHMARK(BM_CurrentCommandLoop);

} // namespace

int main(int argc, char** argv) {
    return kzbench::runCountingAppBenchmarks(argc, argv);
}
