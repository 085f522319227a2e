// Dispatch through the event manager: a system event posted to eight listeners of its type
// and two of all types, and a frame's worth of queued touch events dispatched at the frame's
// start. Compare items_per_second between builds.
#include "kzf/app/AppPlatform.h"
#include "kzf/event/EventManager.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

class Counter : public kzf::EventListener {
public:
    bool OnEvent(kzf::Event& event) override {
        count += event.type;
        return false;
    }
    long count = 0;
};

struct Listeners {
    explicit Listeners(kzf::EventManager& manager) {
        for (int i = 0; i < 10; ++i) {
            if (i < 2) manager.AddListener(&all[size_t(i)], i);
            else manager.AddListener(&own[size_t(i)], i, {kzf::AET_SYSTEM, kzf::IET_TOUCHPAD_MOVED});
        }
    }
    std::vector<Counter> all = std::vector<Counter>(2);
    std::vector<Counter> own = std::vector<Counter>(10);
};

void BM_PostSystemEvent(benchmark::State& state) {
    kzf::EventManager manager;
    Listeners listeners(manager);
    kzf::SystemEvent event;
    event.type = kzf::AET_SYSTEM;
    event.code = kzf::kSystemMemoryWarning;
    for (auto _ : state) benchmark::DoNotOptimize(manager.PostEvent(event));
    state.SetItemsProcessed(state.iterations());
}

void BM_DispatchQueuedTouches(benchmark::State& state) {
    kzf::EventManager manager;
    Listeners listeners(manager);
    kzf::InputEvent event;
    event.type = kzf::IET_TOUCHPAD_MOVED;
    event.device = nullptr;
    for (auto _ : state) {
        for (int i = 0; i < 16; ++i) manager.QueueEvent(event);
        manager.DispatchQueued();
    }
    state.SetItemsProcessed(state.iterations() * 16);
}

} // namespace

BENCHMARK(BM_PostSystemEvent);
BENCHMARK(BM_DispatchQueuedTouches);

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
