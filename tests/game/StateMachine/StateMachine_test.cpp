// The game-state stack: the order of Enter, Exit, Pause, Resume, updates and deletions over a
// table of stack histories, run-below passes, and states that change the stack from inside
// their own operations (deleted only when the outermost stack call returns; ASan watches).
#include "StateMachine/StateMachine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// One shared record serves every LogState, built on the first call. It points to StateBaseRtti()
// as its parent, so IsTopStateOfKind answers yes for a LogState asked about either record.
const RttiRecord& TestRtti() {
    static const RttiRecord record{kRttiMagic, &StateBaseRtti(), "TestState"};
    return record;
}

// A global, because a state's last entry comes from its own destructor, when no member log would
// do. Every LogState writes here, so the order of entries is the order of calls across the whole
// stack.
std::vector<std::string> g_log;

// Logs every operation as "<name>.<operation>"; an action may run inside Enter, Exit or
// Update, after which the operation logs "<name>.<operation>.end" from its own members.
class LogState : public GameState {
public:
    explicit LogState(std::string name) : name_(std::move(name)) {}
    // The "~" entry shows when the machine deletes the state relative to the other operations,
    // which is how the tables check that deletion is put off.
    ~LogState() override { g_log.push_back("~" + name_); }

    const RttiRecord& GetRtti() const override { return TestRtti(); }
    void Enter(StateMachine& m) override {
        // The frame time is cut to a whole number, so 33.0 logs as "A.Enter 33".
        g_log.push_back(name_ + ".Enter " + std::to_string(int(m.GetFrameTime())));
        run(onEnter, "Enter");
    }
    void Exit(StateMachine&) override {
        g_log.push_back(name_ + ".Exit");
        run(onExit, "Exit");
    }
    void Pause(StateMachine&) override { g_log.push_back(name_ + ".Pause"); }
    void Resume(StateMachine&) override { g_log.push_back(name_ + ".Resume"); }
    void Update(StateMachine&) override {
        g_log.push_back(name_ + ".Update");
        run(onUpdate, "Update");
    }
    // IsDrawing() is read during the call, so the trailing 1 shows that the machine had its
    // drawing mark set while the state drew.
    void DrawScene(StateMachine& m) override { g_log.push_back(name_ + ".DrawScene " + std::to_string(m.IsDrawing())); }
    void Draw2D(StateMachine& m) override { g_log.push_back(name_ + ".Draw2D " + std::to_string(m.IsDrawing())); }
    void HandleBroadcast(StateMachine&) override { g_log.push_back(name_ + ".Broadcast"); }
    void OnApplicationResume(StateMachine&) override { g_log.push_back(name_ + ".AppResume"); }
    int IsSceneReady() override { return ready; }

    // Empty by default, and each runs at most once per assignment. They must be set before the
    // operation that should trigger them, so the cases fill them in before handing the state to
    // the machine.
    std::function<void()> onEnter, onExit, onUpdate;
    int ready = 1;

private:
    void run(std::function<void()>& action, const char* what) {
        if (!action) return;
        // The action is moved to a local and the member emptied before the call, so a nested call
        // of the same operation cannot run it again. A moved-from std::function has no specified
        // content, hence the explicit null.
        std::function<void()> once = std::move(action);
        action = nullptr;
        once();
        // Reads name_ after the action may have taken this state off the stack. The machine must
        // still hold the object here; a deletion during the action would be a use after free that
        // ASan reports.
        g_log.push_back(name_ + "." + what + ".end");
    }

    std::string name_;
};

class Stack : public ::testing::Test {
protected:
    // The machine is a singleton that outlives each test, so the fixture empties it on both sides:
    // no earlier state leaks in and none is left behind.
    Stack() { reset(); }
    ~Stack() override { reset(); }
    void reset() {
        m()->Clear();
        // The flags are global and survive Clear(), so a case that sets one, such as playerDown,
        // would otherwise change how the following cases update.
        GetStateStackFlags() = StateStackFlags();
        // Sets the remembered frame time back to 0, which the "Enter 0" entries rely on. The log
        // is emptied last because clearing the stack deletes states, and their destructors write
        // to it.
        m()->Update(0.0);
        g_log.clear();
    }
    static StateMachine* m() { return StateMachine::GetInstance(); }
};

TEST_F(Stack, HistoriesInOrder) {
    // One history: before builds the stack, act is the part whose log is compared, and count is
    // the stack's size once act has returned.
    struct Case {
        const char* what;
        std::function<void()> before;   // not logged
        std::function<void()> act;
        std::vector<std::string> log;
        size_t count;
    };
    // A ends at the bottom and C on top, so a log that begins with C runs from the top down.
    auto three = [] {
        m()->SwitchState(new LogState("A"));
        m()->PushState(new LogState("B"));
        m()->PushState(new LogState("C"));
    };
    const Case cases[] = {
        {"switch over three", three, [] { m()->SwitchState(new LogState("D")); },
         {"C.Exit", "B.Exit", "A.Exit", "D.Enter 0", "~C", "~B", "~A"}, 1},
        {"push and pop", [] { m()->SwitchState(new LogState("A")); },
         [] {
             m()->PushState(new LogState("B"));
             m()->PopState();
         },
         {"A.Pause", "B.Enter 0", "B.Exit", "A.Resume", "~B"}, 1},
        {"push under keep-below-running",
         [] {
             m()->SwitchState(new LogState("A"));
             // Set only after A is in place. The push then logs no "A.Pause", yet the pop still
             // logs "A.Resume", so the two are not paired under this flag.
             GetStateStackFlags().keepBelowRunning = true;
         },
         [] {
             m()->PushState(new LogState("B"));
             m()->PopState();
         },
         {"B.Enter 0", "B.Exit", "A.Resume", "~B"}, 1},
        {"pop of the last", [] { m()->SwitchState(new LogState("A")); },
         [] {
             m()->PopState();
             // The second pop meets an empty stack and must add nothing to the log.
             m()->PopState();
         },
         {"A.Exit", "~A"}, 0},
        {"only the top updates and draws", three,
         [] {
             m()->Update(16.0);
             m()->DrawScene();
             m()->Draw2D();
         },
         {"C.Update", "C.DrawScene 1", "C.Draw2D 1"}, 3},
        {"player down updates every state, bottom first",
         [] {
             m()->SwitchState(new LogState("City"));
             m()->PushState(new LogState("Failure"));
             GetStateStackFlags().playerDown = true;
         },
         [] { m()->Update(16.0); }, {"City.Update", "Failure.Update"}, 2},
        {"a push during a run-below pass is updated in it",
         [] {
             m()->SwitchState(new LogState("City"));
             auto* intro = new LogState("Intro");
             // Intro, at position 1, pushes Menu at position 2 while the pass is running. The pass
             // goes on to the new position, so Menu gets its Update in the same frame, after
             // Intro's has ended.
             intro->onUpdate = [] { m()->PushState(new LogState("Menu")); };
             m()->PushState(intro);
             GetStateStackFlags().missionIntroShown = true;
         },
         [] { m()->Update(16.0); },
         {"City.Update", "Intro.Update", "Intro.Pause", "Menu.Enter 16", "Intro.Update.end", "Menu.Update"}, 3},
        {"the frame time during Enter is the last update's", [] {},
         [] {
             // There is no state to update, but the machine must still keep the 33.0 for the Enter
             // that follows.
             m()->Update(33.0);
             m()->SwitchState(new LogState("A"));
         },
         {"A.Enter 33"}, 1},
        {"broadcasts", three,
         [] {
             // The log shows the directions: the first call goes C, B, A, the second A, B, C, and
             // the third reaches C alone, which is why "C.AppResume" ends the list twice.
             m()->NotifyTopDown();
             m()->NotifyBottomUp();
             m()->NotifyTopResume();
         },
         {"C.Broadcast", "B.Broadcast", "A.Broadcast", "A.AppResume", "B.AppResume", "C.AppResume", "C.AppResume"}, 3},
        {"a state popping itself in Update finishes it",
         [] {
             m()->SwitchState(new LogState("A"));
             auto* b = new LogState("B");
             b->onUpdate = [] { m()->PopState(); };
             m()->PushState(b);
         },
         [] { m()->Update(16.0); }, {"B.Update", "B.Exit", "A.Resume", "B.Update.end", "~B"}, 1},
        {"a state switching the stack in Update during a run-below pass",
         [] {
             m()->SwitchState(new LogState("A"));
             auto* b = new LogState("B");
             // B, in the middle, replaces the whole stack during the pass. Neither X, which had
             // yet to be updated, nor the new C gets an Update in this frame, and the three old
             // states are deleted only after "B.Update.end".
             b->onUpdate = [] { m()->SwitchState(new LogState("C")); };
             m()->PushState(b);
             m()->PushState(new LogState("X"));
             GetStateStackFlags().mainMenuOverCity = true;
         },
         [] { m()->Update(16.0); },
         {"A.Update", "B.Update", "X.Exit", "B.Exit", "A.Exit", "C.Enter 16", "B.Update.end", "~X", "~B", "~A"}, 1},
        {"a state switching in its Enter",
         [] {},
         [] {
             auto* a = new LogState("A");
             // A is already on the stack when its Enter runs, so the inner switch exits it and
             // enters B before "A.Enter.end" is logged. The outer switch must then leave B in
             // place.
             a->onEnter = [] { m()->SwitchState(new LogState("B")); };
             m()->SwitchState(a);
         },
         {"A.Enter 0", "A.Exit", "B.Enter 0", "A.Enter.end", "~A"}, 1},
        {"a state popped again from its Exit leaves once",
         [] {
             m()->SwitchState(new LogState("A"));
             auto* b = new LogState("B");
             // Two PopState calls overlap on B. Its Exit is logged once and A stays on the stack,
             // though A is resumed twice, once by each call.
             b->onExit = [] { m()->PopState(); };
             m()->PushState(b);
         },
         [] { m()->PopState(); }, {"B.Exit", "A.Resume", "B.Exit.end", "A.Resume", "~B"}, 1},
        {"a state pushing from its Exit during a switch",
         [] {
             auto* a = new LogState("A");
             // A still counts as the top while its Exit runs, so the push pauses it. The switch
             // must then also exit P before D enters, and A is not exited a second time.
             a->onExit = [] { m()->PushState(new LogState("P")); };
             m()->SwitchState(a);
         },
         [] { m()->SwitchState(new LogState("D")); },
         {"A.Exit", "A.Pause", "P.Enter 0", "A.Exit.end", "P.Exit", "D.Enter 0", "~A", "~P"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        c.before();
        // Drops what the setup logged. The comparison comes before the next reset(), so the
        // deletions in the expected lists must have happened inside act.
        g_log.clear();
        c.act();
        EXPECT_EQ(g_log, c.log);
        EXPECT_EQ(m()->StateCount(), c.count);
    }
}

TEST_F(Stack, SceneReadinessKindsAndFaces) {
    EXPECT_EQ(m()->IsTopSceneReady(), 0) << "empty";
    EXPECT_FALSE(m()->IsTopStateOfKind(StateBaseRtti()));
    // On an empty stack these calls must return quietly and reach no state, which the empty log
    // confirms.
    m()->DrawScene();
    m()->Draw2D();
    m()->NotifyTopDown();
    m()->PopState();
    EXPECT_TRUE(g_log.empty());
    // The machine deletes the state, so this pointer is good only while A stays on the stack. It
    // is kept to change ready from outside.
    auto* a = new LogState("A");
    m()->SwitchState(a);
    EXPECT_EQ(m()->IsTopSceneReady(), 1);
    a->ready = 0;
    EXPECT_EQ(m()->IsTopSceneReady(), 0);
    EXPECT_TRUE(m()->IsTopStateOfKind(TestRtti()));
    EXPECT_TRUE(m()->IsTopStateOfKind(StateBaseRtti()));
    // A sibling of TestRtti() under the same parent: sharing a base must not make two kinds match.
    static const RttiRecord other{kRttiMagic, &StateBaseRtti(), "Other"};
    EXPECT_FALSE(m()->IsTopStateOfKind(other));
    EXPECT_FALSE(m()->IsDrawing());

    // The faces the application calls.
    Updatable* updatable = m();
    Drawable* drawable = m();
    StateNotification* notification = m();
    EXPECT_EQ(updatable->IsActive(), 1);
    EXPECT_EQ(drawable->GetDrawOrder(), -1);
    EXPECT_EQ(drawable->IsVisible(), 1);
    EXPECT_EQ(drawable->screenMask, 0u);
    g_log.clear();
    updatable->Update(20.0);
    drawable->DrawScene();
    drawable->Draw();
    notification->NotifyTopDown();
    EXPECT_EQ(g_log, (std::vector<std::string>{"A.Update", "A.DrawScene 1", "A.Draw2D 1", "A.Broadcast"}));
    EXPECT_EQ(m()->GetFrameTime(), 20.0);
}

} // namespace
