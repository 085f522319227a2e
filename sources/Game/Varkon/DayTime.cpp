// STAND-IN for the day and night cycle: see the header.
#include "Game/Varkon/DayTime.h"

#include "Core/StandInCalls.h"

#include <atomic>
#include <string>

namespace {
std::atomic<bool> g_made{false};
}

DayTime* DayTime::GetInstance() {
    static DayTime instance;
    g_made.store(true, std::memory_order_release);
    return &instance;
}

bool DayTime::Exists() {
    return g_made.load(std::memory_order_acquire);
}

void DayTime::ReapplySettings() {
    ++reapplied_;
}

void DayTime::Update(double ms) {
    RecordStandInCall("DayTime::Update " + std::to_string(ms));
}
