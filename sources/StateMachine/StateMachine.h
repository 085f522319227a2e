#pragma once
// STAND-IN: the game-state stack as far as the application shell asks it: states with their
// class records, the kind test on the top state, and push, pop and switch. The frame's update
// and draw passes, the run-below flags and the broadcast hooks come with the state machine
// itself, which replaces this file.
#include <cstdint>
#include <mutex>
#include <vector>

// One static record per state class; a state is of kind K when K's record lies on the parent
// chain of its own record.
struct RttiRecord {
    uint32_t magic;
    const RttiRecord* parent;
    const char* name;
};

constexpr uint32_t kRttiMagic = 0x72747469;   // 'rtti'

// The root record, "StateBase".
const RttiRecord& StateBaseRtti();

class StateMachine;

class GameState {
public:
    virtual ~GameState() = default;
    virtual const RttiRecord& GetRtti() const = 0;
    virtual void Enter(StateMachine&) {}
    virtual void Exit(StateMachine&) {}
    virtual void Pause(StateMachine&) {}
    virtual void Resume(StateMachine&) {}

    bool IsKindOf(const RttiRecord& kind) const;
};

class StateMachine {
public:
    static StateMachine* GetInstance();

    // Replaces the whole stack by the state (taking it).
    void SwitchState(GameState* state);
    void PushState(GameState* state);
    // Removes and deletes the top state; nothing on an empty stack.
    void PopState();
    // Pops every state.
    void Clear();
    // Whether the stack has a top state of the kind. Any thread: the shell asks from the
    // main thread while the game runs its frames on its own.
    bool IsTopStateOfKind(const RttiRecord& kind) const;
    size_t StateCount() const;

private:
    StateMachine() = default;

    mutable std::recursive_mutex mutex_;
    std::vector<GameState*> states_;
};
