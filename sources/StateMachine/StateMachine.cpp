/*
 * Runs the state stack so that its states may change it from their own callbacks. Each stack
 * operation opens a Call, which locks and counts the nesting; RemoveTop moves a leaving state from
 * states_ to leaving_, and DeleteLeaving frees it when the outermost Call ends. Publish must
 * follow each change of states_, since IsTopStateOfKind reads topKind_ and not the stack.
 */
#include "StateMachine/StateMachine.h"

#include <algorithm>
#include <iterator>

const RttiRecord& StateBaseRtti() {
    static const RttiRecord record{kRttiMagic, nullptr, "StateBase"};
    return record;
}

bool GameState::IsKindOf(const RttiRecord& kind) const {
    for (const RttiRecord* r = &GetRtti(); r; r = r->parent)
        if (r == &kind) return true;
    return false;
}

StateStackFlags& GetStateStackFlags() {
    static StateStackFlags flags;
    return flags;
}

StateMachine* StateMachine::GetInstance() {
    static StateMachine instance;
    return &instance;
}

StateMachine::~StateMachine() {
    for (GameState* state : leaving_) delete state;
    for (GameState* state : states_) delete state;
}

void StateMachine::DeleteLeaving() {
    // A state's destructor may itself change the stack; what leaves then is deleted here too.
    ++depth_;
    // With depth_ raised, a stack call made by a destructor does not bring it to zero and start a
    // nested deletion. The swap leaves leaving_ free to grow while the loop walks the old list.
    while (!leaving_.empty()) {
        std::vector<GameState*> leaving;
        leaving.swap(leaving_);
        for (GameState* state : leaving) delete state;
    }
    --depth_;
}

void StateMachine::Publish() {
    GameState* top = GetTopState();
    topKind_.store(top ? &top->GetRtti() : nullptr, std::memory_order_release);
}

void StateMachine::RemoveTop() {
    GameState* top = states_.back();
    // A state popped again from its own Exit leaves without a second Exit.
    const bool exiting = top && std::find(exiting_.begin(), exiting_.end(), top) != exiting_.end();
    if (top && !exiting) {
        exiting_.push_back(top);
        top->Exit(*this);
        exiting_.erase(std::find(exiting_.begin(), exiting_.end(), top));
    }
    // Exit may have changed the stack: the leaving state's own entry goes, from the top.
    auto it = std::find(states_.rbegin(), states_.rend(), top);
    // If a nested pop already took the entry, the search fails and the state is not queued for
    // deletion twice.
    if (it != states_.rend()) {
        // Turns the reverse iterator into a forward one at the same element: with [A, B, C] and B
        // leaving, it.base() is at C and next(it).base() is at B.
        states_.erase(std::next(it).base());
        if (top) leaving_.push_back(top);
    }
    Publish();
}

void StateMachine::SwitchState(GameState* state) {
    Call call(*this);
    while (!states_.empty()) RemoveTop();
    states_.push_back(state);
    Publish();
    if (state) state->Enter(*this);
}

void StateMachine::PushState(GameState* state) {
    Call call(*this);
    if (!states_.empty() && states_.back() && !GetStateStackFlags().keepBelowRunning) states_.back()->Pause(*this);
    states_.push_back(state);
    Publish();
    if (state) state->Enter(*this);
}

void StateMachine::PopState() {
    Call call(*this);
    if (states_.empty()) return;
    RemoveTop();
    if (!states_.empty() && states_.back()) states_.back()->Resume(*this);
}

// Unlike SwitchState, each pop resumes the state beneath: for [A, B] the calls are B.Exit,
// A.Resume, A.Exit.
void StateMachine::Clear() {
    Call call(*this);
    while (!states_.empty()) PopState();
}

void StateMachine::Update(double frameMs) {
    Call call(*this);
    frameTime_ = frameMs;
    if (states_.empty()) return;
    if (GetStateStackFlags().RunBelow()) {
        // By index, with the size read again each turn, because an Update that changes the stack
        // could invalidate iterators.
        for (size_t i = 0; i < states_.size(); ++i)
            if (GameState* state = states_[i]) state->Update(*this);
    } else if (GameState* top = states_.back()) {
        top->Update(*this);
    }
}

void StateMachine::DrawScene() {
    Call call(*this);
    GameState* top = GetTopState();
    if (!top) return;
    drawing_ = true;
    top->DrawScene(*this);
    drawing_ = false;
}

void StateMachine::NotifyTopDown() {
    Call call(*this);
    for (size_t i = states_.size(); i-- > 0;) {
        // The stack may have shrunk in a callback: with four states, if the top one pops two,
        // index 2 is skipped and 1 and 0 are still visited.
        if (i >= states_.size()) continue;
        if (GameState* state = states_[i]) state->HandleBroadcast(*this);
    }
}

void StateMachine::NotifyBottomUp() {
    Call call(*this);
    for (size_t i = 0; i < states_.size(); ++i)
        if (GameState* state = states_[i]) state->OnApplicationResume(*this);
}

void StateMachine::NotifyTopResume() {
    Call call(*this);
    if (GameState* top = GetTopState()) top->OnApplicationResume(*this);
}
