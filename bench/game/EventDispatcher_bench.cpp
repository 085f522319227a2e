// One game event dispatched to 16 listeners with no pending requests, against a hand-written
// loop calling the same listeners from a std::vector. The allocations counter must stay 0.
#include "Core/EventDispatcher.h"

#include "kzf/memory/Memory.h"

#include "AppBenchMain.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The listeners' handler is not inlined into the hand-written loop, which calls it through the
// interface as the dispatcher does.
class Counter : public InputListener {
public:
    [[gnu::noinline]] int HandleEvent(GameEvent* event, EventDispatcher*) override {
        sum += static_cast<WheelGameEvent*>(event)->step;
        return 0;
    }
    int64_t sum = 0;
};

constexpr int kListeners = 16;

void BM_Dispatch(benchmark::State& state) {
    EventDispatcher dispatcher;
    std::vector<Counter> counters(kListeners);
    // Other types in the table, as the game has them.
    for (int32_t type : {6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) dispatcher.AddListener(type, &counters[0]);
    for (Counter& c : counters) dispatcher.AddListener(kGameEventWheel, &c);
    dispatcher.FlushRequests();
    WheelGameEvent event(1);
    const int32_t before = MemGetStats().numAllocs;
    for (auto _ : state) {
        dispatcher.Dispatch(&event);
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = double(MemGetStats().numAllocs - before);
    benchmark::DoNotOptimize(counters[0].sum);
}

void BM_HandLoop(benchmark::State& state) {
    std::vector<Counter> counters(kListeners);
    std::vector<InputListener*> listeners;
    for (Counter& c : counters) listeners.push_back(&c);
    WheelGameEvent event(1);
    for (auto _ : state) {
        for (InputListener* l : listeners) l->HandleEvent(&event, nullptr);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(counters[0].sum);
}

BENCHMARK(BM_Dispatch);
BENCHMARK(BM_HandLoop);

} // namespace

int main(int argc, char** argv) {
    return kzbench::runCountingAppBenchmarks(argc, argv);
}
