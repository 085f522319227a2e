#include "Game/Scripts/HeldObjectWatch.h"

namespace {

// The live holders, newest first. A plain pointer: holders may outlive any static container.
HeldObjectWatch* g_holders = nullptr;

} // namespace

HeldObjectWatch::HeldObjectWatch() : next_(g_holders) {
    if (g_holders) g_holders->prev_ = this;
    g_holders = this;
}

HeldObjectWatch::~HeldObjectWatch() {
    if (prev_) prev_->next_ = next_;
    else g_holders = next_;
    if (next_) next_->prev_ = prev_;
}

void HeldObjectWatch::NotifyRemoved(const LevelObject* object) {
    if (!object) return;
    for (HeldObjectWatch* h = g_holders; h;) {
        HeldObjectWatch* next = h->next_;
        h->ForgetObject(object);
        h = next;
    }
}
