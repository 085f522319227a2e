#pragma once
// The game-state stack: every screen of the game is a GameState; the top state gets the frame's
// update and draw calls, and the run-below flags let the states beneath it update as well.
// The stack owns its states. A state may switch, push or pop the stack from inside any of its
// own operations: a state leaving the stack gets its Exit at once and is deleted only when the
// outermost stack call returns, so the operation that asked finishes on a live object.
//
// Game thread, except IsTopStateOfKind, which the platform shell asks from its main thread: the
// top state's class record is published on every change of the stack. The stack calls also hold
// a recursive lock for their whole run, so that another thread (a test driving the shell) may
// switch states while frames run; the accessors below take none.
#include "Core/Drawable.h"
#include "Core/RttiRecord.h"
#include "Core/Updatable.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// One static record per state class (Core/RttiRecord.h); a state is of kind K when K's record
// lies on the parent chain of its own record.

// The root record, "StateBase".
const RttiRecord& StateBaseRtti();

class StateMachine;

class GameState {
public:
    virtual ~GameState() = default;
    virtual const RttiRecord& GetRtti() const = 0;
    // After the state is on the stack (it is the top during Enter).
    virtual void Enter(StateMachine&) {}
    // While the state is still on the stack, before it leaves.
    virtual void Exit(StateMachine&) {}
    // Another state was pushed above it.
    virtual void Pause(StateMachine&) {}
    // The state above it was popped, or the application came back.
    virtual void Resume(StateMachine&) {}
    // The frame's update; the frame time is StateMachine::GetFrameTime.
    virtual void Update(StateMachine&) {}
    // The 3D scene pass and the overlay pass after the HUD.
    virtual void DrawScene(StateMachine&) {}
    virtual void Draw2D(StateMachine&) {}
    virtual void HandleBroadcast(StateMachine&) {}
    virtual void OnApplicationResume(StateMachine&) {}
    // The application draws a frame only when the top state answers 1.
    virtual int IsSceneReady() { return 1; }

    bool IsKindOf(const RttiRecord& kind) const;
};

// The flags that make the stack update the states below the top (the first three), and the one
// that keeps the state below running when another is pushed (no Pause).
struct StateStackFlags {
    bool mainMenuOverCity = false;
    bool missionIntroShown = false;
    bool playerDown = false;
    bool keepBelowRunning = false;

    bool RunBelow() const { return mainMenuOverCity || missionIntroShown || playerDown; }
};
StateStackFlags& GetStateStackFlags();

// The broadcast face of the stack.
class StateNotification {
public:
    virtual ~StateNotification() = default;
    virtual void NotifyTopDown() = 0;
    virtual void NotifyBottomUp() = 0;
};

// The stack with its three faces: the application updates and draws it as an Updatable, its
// drawable-scene list holds it as a Drawable (screen mask 0; Draw is Draw2D).
class StateMachine : public Updatable, public Drawable, public StateNotification {
public:
    static StateMachine* GetInstance();

    // Replaces the whole stack by the state: Exit on each state from the top down, then Enter
    // on the new one. Takes the state.
    void SwitchState(GameState* state);
    // Puts the state on top (Pause on the state below unless the keep-below-running flag is
    // set), then Enter. Takes the state.
    void PushState(GameState* state);
    // Exit on the top state, which leaves; Resume on the new top. Nothing on an empty stack.
    void PopState();
    // Pops every state (shutdown).
    void Clear();

    double GetFrameTime() const { return frameTime_; }
    // Stores the frame time, then updates the top state, or every state from the bottom up
    // while a run-below flag is set (a state pushed during the pass is updated in it).
    void Update(double frameMs) override;
    int IsActive() override { return 1; }
    // The top state's IsSceneReady; 0 on an empty stack.
    int IsTopSceneReady() {
        Call call(*this);
        GameState* top = GetTopState();
        return top ? top->IsSceneReady() : 0;
    }
    // The top state's draw passes, with the drawing flag set meanwhile.
    void DrawScene() override;
    void Draw2D() {
        Call call(*this);
        GameState* top = GetTopState();
        if (!top) return;
        drawing_ = true;
        top->Draw2D(*this);
        drawing_ = false;
    }
    void Draw() override { Draw2D(); }
    int32_t GetDrawOrder() override { return -1; }
    int32_t IsVisible() override { return 1; }
    bool IsDrawing() const { return drawing_; }

    // HandleBroadcast from the top down; OnApplicationResume from the bottom up; and on the
    // top state only.
    void NotifyTopDown() override;
    void NotifyBottomUp() override;
    void NotifyTopResume();

    GameState* GetTopState() const { return states_.empty() ? nullptr : states_.back(); }
    size_t StateCount() const { return states_.size(); }
    GameState* GetState(size_t index) const { return index < states_.size() ? states_[index] : nullptr; }
    // Whether the top state is of the kind. Any thread.
    bool IsTopStateOfKind(const RttiRecord& kind) const {
        for (const RttiRecord* r = topKind_.load(std::memory_order_acquire); r; r = r->parent)
            if (r == &kind) return true;
        return false;
    }

    // Deletes the states still on the stack, without Exit (the application pops them first).
    ~StateMachine() override;

private:
    StateMachine() = default;
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    // Counts the stack calls in progress; the outermost one deletes the states that left. Inline,
    // with the deletion out of line: the frame takes the lock two or three times (IsTopSceneReady,
    // DrawScene, Draw2D), and most calls end with nothing to delete.
    class Call {
    public:
        explicit Call(StateMachine& machine) : machine_(machine) {
            machine_.mutex_.lock();
            ++machine_.depth_;
        }
        ~Call() {
            if (--machine_.depth_ == 0 && !machine_.leaving_.empty()) machine_.DeleteLeaving();
            machine_.mutex_.unlock();
        }

    private:
        StateMachine& machine_;
    };

    // Exit on the top state, then takes it off the stack and keeps it for deletion.
    void RemoveTop();
    void Publish();
    // The outermost call's end: deletes the states that left (and those that leave meanwhile).
    void DeleteLeaving();

    std::recursive_mutex mutex_;
    std::vector<GameState*> states_;
    std::vector<GameState*> leaving_;
    std::vector<GameState*> exiting_;
    int depth_ = 0;
    double frameTime_ = 0.0;
    bool drawing_ = false;
    std::atomic<const RttiRecord*> topKind_{nullptr};
};
