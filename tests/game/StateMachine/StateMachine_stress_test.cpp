// The state stack between a frame thread and a thread that changes it: the frame's calls
// (IsTopSceneReady, DrawScene, Draw2D, Update) against switches, pushes and pops from the other
// thread, with states that pop themselves during a frame call, so that the outermost call of
// either thread is the one that deletes them (TSan and ASan watch every state's use).
#include "StateMachine/StateMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const RttiRecord& StressRtti() {
    static const RttiRecord record{kRttiMagic, &StateBaseRtti(), "StressState"};
    return record;
}

std::atomic<int> g_live{0};

// Counts its own instances and touches its members in every call, so that a call on a
// deleted state is seen.
class Counted : public GameState {
public:
    explicit Counted(bool popsInDraw) : popsInDraw_(popsInDraw) { g_live.fetch_add(1); }
    ~Counted() override { g_live.fetch_sub(1); }
    const RttiRecord& GetRtti() const override { return StressRtti(); }
    int IsSceneReady() override { return ++calls_ > 0 ? 1 : 0; }
    void Update(StateMachine&) override { ++calls_; }
    void DrawScene(StateMachine&) override { ++calls_; }
    // Pops itself from inside the frame's call: it leaves the stack at once and is deleted
    // when the Draw2D call returns.
    void Draw2D(StateMachine& machine) override {
        ++calls_;
        if (popsInDraw_ && machine.GetTopState() == this) machine.PopState();
    }

private:
    bool popsInDraw_;
    int64_t calls_ = 0;
};

TEST(StateMachineThreads, FrameCallsRaceStackChangesAndSelfPopsWithoutLeaksOrStaleStates) {
    StateMachine* machine = StateMachine::GetInstance();
    machine->Clear();
    ASSERT_EQ(g_live.load(), 0);
    constexpr int kFrames = 20000;
    constexpr int kChanges = 4000;
    std::atomic<bool> changesDone{false};
    std::atomic<int> drawn{0};

    // Bounded by time, not by a count of frames: on a loaded machine the other thread may not
    // start until the frame thread has spun through any fixed count on an empty stack.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::thread frames([&] {
        // A few frames after the last change as well, so that the final stack is drawn even
        // when every change fell between two frames.
        int afterChanges = 0;
        for (int i = 0; i < kFrames || afterChanges < 100; ++i) {
            if (changesDone.load()) ++afterChanges;
            if ((i & 1023) == 0 && std::chrono::steady_clock::now() > deadline) break;
            machine->Update(16.0);
            if (machine->IsTopSceneReady() != 1) continue;
            machine->DrawScene();
            machine->Draw2D();
            drawn.fetch_add(1);
        }
    });
    std::thread changes([&] {
        for (int i = 0; i < kChanges; ++i) {
            switch (i % 4) {
            case 0: machine->SwitchState(new Counted(false)); break;
            case 1: machine->PushState(new Counted(true)); break;
            case 2: machine->PushState(new Counted(false)); break;
            default: machine->PopState(); break;
            }
            // The shell's question, from a third place in the loop.
            (void)machine->IsTopStateOfKind(StressRtti());
        }
        changesDone.store(true);
    });
    std::thread asker([&] {
        while (!changesDone.load()) (void)machine->IsTopStateOfKind(StressRtti());
    });
    changes.join();
    asker.join();
    frames.join();

    EXPECT_GT(drawn.load(), 0);
    machine->Clear();
    EXPECT_EQ(machine->StateCount(), 0u);
    EXPECT_EQ(g_live.load(), 0) << "every state that left was deleted, once";
    EXPECT_FALSE(machine->IsTopStateOfKind(StateBaseRtti()));
}

} // namespace
