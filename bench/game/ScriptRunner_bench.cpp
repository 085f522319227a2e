// The script runner on compiled bytes against a plain switch-dispatch loop over the same bytes
// doing the same writes. The scripts mix commands that write a script variable in their Start
// (VarSet) with commands that do nothing but carry a text (SystemDebug):
//   - straight line: one script of 100,000 commands, started and run through in one update;
//   - tight loop: a script of 5 commands started, run and finished again and again;
//   - execute all: the same 5 commands executed at once, as behaviour actions are.
// 5,000 objects lie in the object manager's lists meanwhile (a finishing script must not walk
// them). The allocations counter is per iteration and must stay 0.
#include "Core/EventDispatcher.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/World/GameObjectManager.h"
#include "kzf/memory/Memory.h"

#include "AppBenchMain.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kVarSet = 260;
constexpr int32_t kSystemDebug = 238;

// VarSet as the bench has it: the variable written in Start.
class BenchVarSet : public ScriptCommandOf<VarSetParams> {
public:
    explicit BenchVarSet(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override { ScriptManager::GetInstance()->SetVariable(index, value); }
};


void Put(std::vector<uint8_t>& b, int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// The records of `count` commands: VarSet and SystemDebug in turn.
std::vector<uint8_t> Records(int32_t count) {
    std::vector<uint8_t> b;
    static const char kText[] = "checkpoint reached";
    for (int32_t i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            Put(b, kVarSet);
            Put(b, i % 92);
            Put(b, i);
        } else {
            Put(b, kSystemDebug);
            Put(b, int32_t(sizeof kText - 1));
            b.insert(b.end(), kText, kText + sizeof kText - 1);
        }
    }
    return b;
}

std::unique_ptr<Script> Load(const std::vector<uint8_t>& records, int32_t count) {
    auto script = std::make_unique<Script>(count, kStoryScript);
    ScriptReader reader(records.data(), records.size());
    for (int32_t i = 0; i < count; ++i) script->LoadCommand(reader, ScriptManager::GetInstance()->creators, nullptr);
    return script;
}

// The peer: one switch over the command ids, reading the same fields and doing the same writes.
[[gnu::noinline]] void SwitchLoop(const uint8_t* p, const uint8_t* end, int32_t* vars) {
    while (p < end) {
        int32_t id;
        std::memcpy(&id, p, 4);
        p += 4;
        switch (id) {
        case kVarSet: {
            int32_t index, value;
            std::memcpy(&index, p, 4);
            std::memcpy(&value, p + 4, 4);
            p += 8;
            if (index >= 0 && index < 92) vars[index] = value;
            break;
        }
        case kSystemDebug: {
            int32_t length;
            std::memcpy(&length, p, 4);
            p += 4 + length;
            break;
        }
        default:
            return;
        }
    }
}

// 5,000 objects in the manager's dormant list while the benchmarks run.
class Population {
public:
    Population() {
        GameObjectManager* manager = GameObjectManager::GetInstance();
        for (int i = 0; i < 5000; ++i) {
            objects_.push_back(std::make_unique<LevelObject>(false));
            manager->AddToList(objects_.back().get(), 2);
        }
        ScriptManager::GetInstance()->creators[kVarSet] = &MakeScriptCommand<BenchVarSet>;
    }
    ~Population() {
        for (auto& o : objects_) GameObjectManager::GetInstance()->RemoveFromList(o.get());
    }

private:
    std::vector<std::unique_ptr<LevelObject>> objects_;
};

void BM_ScriptStraightLine(benchmark::State& state) {
    Population population;
    constexpr int32_t kCount = 100000;
    std::unique_ptr<Script> script = Load(Records(kCount), kCount);
    const int32_t before = MemGetStats().numAllocs;
    for (auto _ : state) {
        script->Start();
        script->Update(16);
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] =
        benchmark::Counter(double(MemGetStats().numAllocs - before), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void BM_SwitchStraightLine(benchmark::State& state) {
    constexpr int32_t kCount = 100000;
    const std::vector<uint8_t> records = Records(kCount);
    int32_t vars[92] = {};
    for (auto _ : state) {
        SwitchLoop(records.data(), records.data() + records.size(), vars);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(vars);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void BM_ScriptTightLoop(benchmark::State& state) {
    Population population;
    std::unique_ptr<Script> script = Load(Records(5), 5);
    const int32_t before = MemGetStats().numAllocs;
    for (auto _ : state) {
        script->Start();
        script->Update(16);
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] =
        benchmark::Counter(double(MemGetStats().numAllocs - before), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(int64_t(state.iterations()) * 5);
}

void BM_ScriptExecuteAll(benchmark::State& state) {
    Population population;
    std::unique_ptr<Script> script = Load(Records(5), 5);
    const int32_t before = MemGetStats().numAllocs;
    for (auto _ : state) {
        script->ExecuteAll();
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] =
        benchmark::Counter(double(MemGetStats().numAllocs - before), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(int64_t(state.iterations()) * 5);
}

void BM_SwitchTightLoop(benchmark::State& state) {
    const std::vector<uint8_t> records = Records(5);
    int32_t vars[92] = {};
    for (auto _ : state) {
        SwitchLoop(records.data(), records.data() + records.size(), vars);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(vars);
    state.SetItemsProcessed(int64_t(state.iterations()) * 5);
}

// bench-pair: BM_ScriptStraightLine vs BM_SwitchStraightLine >= 0.4
// bench-pair: BM_ScriptTightLoop vs BM_SwitchTightLoop >= 0.2
// bench-pair: BM_ScriptExecuteAll vs BM_SwitchTightLoop >= 0.2
BENCHMARK(BM_ScriptStraightLine);
BENCHMARK(BM_SwitchStraightLine);
BENCHMARK(BM_ScriptTightLoop);
BENCHMARK(BM_ScriptExecuteAll);
BENCHMARK(BM_SwitchTightLoop);

} // namespace

int main(int argc, char** argv) {
    return kzbench::runCountingAppBenchmarks(argc, argv);
}
