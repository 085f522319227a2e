#pragma once
// A character's behaviour controller: its root behaviour and the stacks of behaviours active
// from frame to frame. Level 0 grows from the root through list-0 transitions; a level-0
// behaviour above the bottom may open level 1 through a list-1 transition, which grows the same
// way from that transition's target. Each level is double-buffered: the stacks built this frame
// are compared with last frame's, so behaviours that stay active are neither left nor entered
// again.
//
// Each frame Update decides which active behaviours may be left, follows transitions down, runs
// the exit actions of what is left (deepest first), the action of each transition taken, the
// enter actions of what becomes active, then the update actions of everything active. It
// allocates nothing: the four stacks are fixed arrays inside the controller and the buffers are
// swapped by exchanging pointers. Game thread only; actions run inside Update and may change the
// root, which the next Update sees.
#include "Game/AI/Behavior.h"

#include <cstdint>

class LevelObject;

struct BehaviorStack {
    static constexpr int32_t kSize = 11;
    // Bottom (index 0) to top; null at and above count.
    const Behavior* entries[kSize] = {};
    int32_t count = 0;
};

class BehaviorController {
public:
    static constexpr int kLevels = 2;

    explicit BehaviorController(LevelObject* owner);
    BehaviorController(const BehaviorController&) = delete;
    BehaviorController& operator=(const BehaviorController&) = delete;

    // Takes effect at the next Update.
    void SetBehavior(const Behavior* behavior) { root_ = behavior; }
    const Behavior* GetBehavior() const { return root_; }
    void Update();
    // Forgets every active behaviour without running any action.
    void Clear();

    // What the last Update left active: its level count and the stack of a level (an empty
    // stack beyond the count).
    int32_t GetLevelCount() const { return previousLevelCount_; }
    const BehaviorStack& GetStack(int level) const { return (*previous_)[level]; }

private:
    using Levels = BehaviorStack[kLevels];

    // Exits the top entry, then removes it.
    void Pop(BehaviorStack& stack);
    static void Empty(BehaviorStack& stack);
    // Builds level `level` from `start` into the current buffer; returns the list-1 transition
    // that opens the next level, or null.
    const BehaviorTransition* BuildLevel(int level, const Behavior* start);

    LevelObject* owner_;
    const Behavior* root_ = nullptr;
    Levels bufferA_;
    Levels bufferB_;
    Levels* current_ = &bufferA_;
    Levels* previous_ = &bufferB_;
    int32_t previousLevelCount_ = 0;
    int32_t levelCount_ = 0;
};
