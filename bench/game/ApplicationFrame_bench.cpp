// The application's per-frame passes against hand-written loops making the same virtual calls:
// UpdateAll over 100 updatables (with the menu bridge's and the state stack's update), DrawAll
// over 50 drawables with every drawing phase of a frame without a device (the loop makes only the
// list calls and the top state's passes, so the phases' own cost counts against DrawAll).
#include "Core/Application.h"
#include "StateMachine/StateMachine.h"
#include "kzf/app/AppPlatform.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times Application::UpdateAll and DrawAll, each paired with a loop that makes the same kind of
// calls over a plain vector of pointers. The objects called do almost nothing but count, so the
// time is mostly that of the dispatch around them. Both sides of a pair switch the shared
// StateMachine to a fresh Plain state before the loop and clear it afterwards, so one benchmark's
// state is not left for the next.
class Counted : public Updatable {
public:
    [[gnu::noinline]] void Update(double ms) override { sum += ms; }
    double sum = 0.0;
};

class Layer : public Drawable {
public:
    explicit Layer(int32_t order) : order_(order) {}
    int32_t GetDrawOrder() override { return order_; }
    // Kept out of line so that the compiler cannot fold the body into the loop that calls it, and
    // both sides pay for a real call.
    [[gnu::noinline]] void Draw() override { ++draws; }
    int64_t draws = 0;

private:
    int32_t order_;
};

class Plain : public GameState {
public:
    // Answers with the base state's record, as this state has none of its own.
    const RttiRecord& GetRtti() const override { return StateBaseRtti(); }
    [[gnu::noinline]] void Update(StateMachine&) override { ++updates; }
    int64_t updates = 0;
};

class BenchApplication : public Application {
public:
    BenchApplication() : Application(0, nullptr) {}
};

constexpr int kUpdatables = 100;
constexpr int kDrawables = 50;

void BM_UpdateAll(benchmark::State& state) {
    BenchApplication app;
    // Created at full size before the addresses are handed out; growing the vector later would
    // leave the registered pointers dangling.
    std::vector<Counted> counted(kUpdatables);
    for (Counted& c : counted) app.AddUpdatable(&c);
    StateMachine::GetInstance()->SwitchState(new Plain);
    for (auto _ : state) {
        app.UpdateAll(16);
        benchmark::ClobberMemory();
    }
    StateMachine::GetInstance()->Clear();
    benchmark::DoNotOptimize(counted[0].sum);
}

void BM_HandUpdateLoop(benchmark::State& state) {
    std::vector<Counted> counted(kUpdatables);
    std::vector<Updatable*> list;
    for (Counted& c : counted) list.push_back(&c);
    StateMachine* machine = StateMachine::GetInstance();
    machine->SwitchState(new Plain);
    for (auto _ : state) {
        for (Updatable* u : list)
            if (u->IsActive() == 1) u->Update(16.0);
        // The top state is fetched again every frame and updated after the list.
        machine->GetTopState()->Update(*machine);
        benchmark::ClobberMemory();
    }
    machine->Clear();
    benchmark::DoNotOptimize(counted[0].sum);
}

void BM_DrawAll(benchmark::State& state) {
    BenchApplication app;
    std::vector<Layer> layers;
    // Draw orders run from 50 down to 1, so each layer is added with a lower order than the one
    // before. The vector must be full before the next line takes addresses, because emplace_back
    // may move the layers.
    for (int i = 0; i < kDrawables; ++i) layers.emplace_back(kDrawables - i);
    for (Layer& l : layers) app.AddDrawable(&l);
    StateMachine::GetInstance()->SwitchState(new Plain);
    for (auto _ : state) {
        app.DrawAll();
        benchmark::ClobberMemory();
    }
    StateMachine::GetInstance()->Clear();
    benchmark::DoNotOptimize(layers[0].draws);
}

void BM_HandDrawLoop(benchmark::State& state) {
    std::vector<Layer> layers;
    for (int i = 0; i < kDrawables; ++i) layers.emplace_back(kDrawables - i);
    std::vector<Drawable*> list;
    for (Layer& l : layers) list.push_back(&l);
    StateMachine* machine = StateMachine::GetInstance();
    machine->SwitchState(new Plain);
    for (auto _ : state) {
        if (machine->GetTopState()->IsSceneReady() == 1) {
            machine->GetTopState()->DrawScene(*machine);
            // A layer is drawn if it is visible and its screenMask has no bit other than 2 set:
            // masks 0 and 2 pass, while 3 fails because 3 & ~2 is 1.
            for (Drawable* d : list)
                if (d->IsVisible() == 1 && (d->screenMask & ~2u) == 0) d->Draw();
            machine->GetTopState()->Draw2D(*machine);
        }
        benchmark::ClobberMemory();
    }
    machine->Clear();
    // Makes the count observable, so the drawing work cannot be dropped as unused.
    benchmark::DoNotOptimize(layers[0].draws);
}

BENCHMARK(BM_UpdateAll);
BENCHMARK(BM_HandUpdateLoop);
BENCHMARK(BM_DrawAll);
BENCHMARK(BM_HandDrawLoop);

} // namespace

// bench-pair: BM_UpdateAll vs BM_HandUpdateLoop >= 0.8
// bench-pair: BM_DrawAll vs BM_HandDrawLoop >= 0.8

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
