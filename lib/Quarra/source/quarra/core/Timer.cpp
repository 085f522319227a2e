#include "quarra/core/Timer.h"

#include <atomic>
#include <time.h>

namespace quarra {

namespace {

uint64_t monotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Taken on first use; the initialiser below makes that static initialisation at the latest.
uint64_t baseNanoseconds() {
    static const uint64_t base = monotonicNanoseconds();
    return base;
}
[[maybe_unused]] const uint64_t g_forceBase = baseNanoseconds();

struct TimerState {
    uint32_t virtualStart = 0;
    uint32_t startRealTime = 0;
    uint32_t lastTickRealTime = 0;
    int32_t stopCounter = 0;
    float speed = 1.0f;
    // Read by texture loading on other threads.
    std::atomic<uint32_t> tickCounter{0};
};
constinit TimerState g_timer;

// Virtual milliseconds gone by since the last start, at the current speed. The product is
// taken in double so that long runs do not lose milliseconds to float rounding.
uint32_t elapsedVirtual() {
    uint32_t real = g_timer.lastTickRealTime - g_timer.startRealTime;
    return static_cast<uint32_t>(static_cast<double>(g_timer.speed) * real);
}

void restartRealTimes() {
    uint32_t now = Timer::getRealTime();
    g_timer.startRealTime = now;
    g_timer.lastTickRealTime = now;
}

} // namespace

uint32_t Timer::getRealTime() {
    return static_cast<uint32_t>((monotonicNanoseconds() - baseNanoseconds()) / 1000000u);
}

uint64_t Timer::getRealTimeMicroseconds() {
    return (monotonicNanoseconds() - baseNanoseconds()) / 1000u;
}

void Timer::initVirtualTimer() {
    restartRealTimes();
}

uint32_t Timer::getTime() {
    if (isStopped()) return g_timer.virtualStart;
    return g_timer.virtualStart + elapsedVirtual();
}

void Timer::setTime(uint32_t t) {
    g_timer.virtualStart = t;
    restartRealTimes();
}

void Timer::stop() {
    if (!isStopped()) g_timer.virtualStart += elapsedVirtual();
    --g_timer.stopCounter;
}

void Timer::start() {
    if (++g_timer.stopCounter == 0) restartRealTimes();
}

void Timer::setSpeed(float speed) {
    if (!isStopped()) g_timer.virtualStart += elapsedVirtual();
    restartRealTimes();
    g_timer.speed = speed > 0.0f ? speed : 0.0f;
}

float Timer::getSpeed() {
    return g_timer.speed;
}

bool Timer::isStopped() {
    return g_timer.stopCounter != 0;
}

uint32_t Timer::tick() {
    g_timer.lastTickRealTime = getRealTime();
    return g_timer.tickCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t Timer::getTickCount() {
    return g_timer.tickCounter.load(std::memory_order_relaxed);
}

} // namespace quarra
