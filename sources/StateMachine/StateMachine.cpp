#include "StateMachine/StateMachine.h"

const RttiRecord& StateBaseRtti() {
    static const RttiRecord record{kRttiMagic, nullptr, "StateBase"};
    return record;
}

bool GameState::IsKindOf(const RttiRecord& kind) const {
    for (const RttiRecord* r = &GetRtti(); r; r = r->parent)
        if (r == &kind) return true;
    return false;
}

StateMachine* StateMachine::GetInstance() {
    static StateMachine instance;
    return &instance;
}

void StateMachine::SwitchState(GameState* state) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    while (!states_.empty()) {
        GameState* top = states_.back();
        if (top) top->Exit(*this);
        delete top;
        states_.pop_back();
    }
    states_.push_back(state);
    if (state) state->Enter(*this);
}

void StateMachine::PushState(GameState* state) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!states_.empty() && states_.back()) states_.back()->Pause(*this);
    states_.push_back(state);
    if (state) state->Enter(*this);
}

void StateMachine::PopState() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (states_.empty()) return;
    GameState* top = states_.back();
    if (top) top->Exit(*this);
    delete top;
    states_.pop_back();
    if (!states_.empty() && states_.back()) states_.back()->Resume(*this);
}

void StateMachine::Clear() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    while (!states_.empty()) PopState();
}

bool StateMachine::IsTopStateOfKind(const RttiRecord& kind) const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return !states_.empty() && states_.back() && states_.back()->IsKindOf(kind);
}

size_t StateMachine::StateCount() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return states_.size();
}
