#include "Game/AI/BehaviorController.h"

#include <utility>

BehaviorController::BehaviorController(LevelObject* owner) : owner_(owner) {}

void BehaviorController::Pop(BehaviorStack& stack) {
    stack.entries[stack.count - 1]->RunExitActions(owner_);
    stack.entries[--stack.count] = nullptr;
}

void BehaviorController::Empty(BehaviorStack& stack) {
    for (int32_t i = 0; i < stack.count; ++i) stack.entries[i] = nullptr;
    stack.count = 0;
}

void BehaviorController::Clear() {
    for (BehaviorStack& stack : *previous_) Empty(stack);
    // Mid-update (an action clearing its own character) the level being built goes too.
    if (levelCount_ < kLevels) Empty((*current_)[levelCount_]);
    previousLevelCount_ = 0;
    levelCount_ = 0;
}

const BehaviorTransition* BehaviorController::BuildLevel(int level, const Behavior* start) {
    BehaviorStack& cur = (*current_)[level];
    const BehaviorStack& prev = (*previous_)[level];
    int32_t p = 0;
    const Behavior* next = start;
    const BehaviorTransition* pending = nullptr;
    if (level < previousLevelCount_ && prev.count > 0 && prev.entries[0] == start) {
        // Everything up to the highest entry that may not be left stays; above it the level is
        // decided again from that entry's transitions. (The scan reads the last stack, then
        // the copy is made: the copy's entries are not read back at once.)
        int32_t k = prev.count;
        while (k >= 1 && prev.entries[k - 1]->CheckRelease(owner_)) --k;
        for (int32_t i = 0; i < prev.count; ++i) cur.entries[i] = prev.entries[i];
        cur.count = prev.count;
        if (k >= 1) {
            p = k;
            pending = prev.entries[k - 1]->FindTransition(owner_, 0);
            next = pending ? pending->target : nullptr;
        }
    }
    while (next && p < BehaviorStack::kSize) {
        if (cur.entries[p] != next) {
            while (cur.count > p) Pop(cur);
            if (pending) pending->RunAction(owner_);
            next->RunEnterActions(owner_);
            if (cur.count < BehaviorStack::kSize) cur.entries[cur.count++] = next;
        }
        const BehaviorTransition* t = next->FindTransition(owner_, 0);
        ++p;
        if (!t) break;
        next = t->target;
        pending = t;
    }
    while (cur.count > p) Pop(cur);
    // The bottom entry never opens the next level.
    for (int32_t i = cur.count - 1; i >= 1; --i)
        if (const BehaviorTransition* t = cur.entries[i]->FindTransition(owner_, 1)) return t;
    return nullptr;
}

void BehaviorController::Update() {
    levelCount_ = 0;
    if (root_ && root_->CheckActivation(owner_)) {
        const Behavior* start = root_;
        while (levelCount_ < kLevels) {
            const BehaviorTransition* open = BuildLevel(levelCount_, start);
            ++levelCount_;
            // The action of the transition that opens a level is not run.
            if (!open || !open->target) break;
            start = open->target;
        }
    }
    // Levels that are no longer built are left, the deepest level and its top entry first.
    while (previousLevelCount_ > levelCount_) {
        BehaviorStack& stack = (*previous_)[previousLevelCount_ - 1];
        while (stack.count > 0) Pop(stack);
        --previousLevelCount_;
    }
    // The rest was copied into the new stacks, or replaced by a level with another start whose
    // old entries go without exit actions.
    for (BehaviorStack& stack : *previous_) Empty(stack);
    for (int level = 0; level < levelCount_; ++level) {
        const BehaviorStack& stack = (*current_)[level];
        for (int32_t i = 0; i < stack.count; ++i) stack.entries[i]->RunUpdateActions(owner_);
    }
    std::swap(current_, previous_);
    previousLevelCount_ = levelCount_;
    levelCount_ = 0;
}
