// STAND-IN for the world's streaming: see the header.
#include "Game/World/WorldReadiness.h"

#include "Core/StandInCalls.h"

#include <atomic>
#include <string>

namespace {
// Starts false, so the world counts as not ready until something calls SetWorldReady(true).
std::atomic<bool> g_ready{false};
std::atomic<bool> g_streamingOn{true};
} // namespace

bool IsWorldReady() {
    return g_ready.load(std::memory_order_acquire);
}

void SetWorldReady(bool ready) {
    // Pairs with the acquire load in IsWorldReady: a thread that reads the new value also sees
    // what the setter wrote before storing it.
    g_ready.store(ready, std::memory_order_release);
}

bool IsWorldStreamingOn() {
    return g_streamingOn.load(std::memory_order_acquire);
}

void SetWorldStreamingOn(bool on) {
    g_streamingOn.store(on, std::memory_order_release);
}

void UpdateWorldStreaming(float x, float y, float z, int32_t innerRadius, int32_t outerRadius) {
    // int() cuts towards zero, so x = -12.7 is recorded as -12 and y = 0.9 as 0.
    RecordStandInCall("world streaming " + std::to_string(int(x)) + " " + std::to_string(int(y)) + " " + std::to_string(int(z)) +
                      " " + std::to_string(innerRadius) + " " + std::to_string(outerRadius));
}

void BuildMapRecord(int32_t location) {
    RecordStandInCall("map record " + std::to_string(location));
}

void SetCurrentMap(int32_t location) {
    RecordStandInCall("map current " + std::to_string(location));
}
