// STAND-IN for the tracking-parameters file: see the header.
#include "Game/Persistence/TrackParamsFile.h"

#include "Platform/GameDelegate.h"

#include <mutex>

namespace {
std::atomic<int32_t> g_constructed{0};
std::atomic<uint32_t> g_trackedLevel{1};
std::atomic<double (*)()> g_clock{nullptr};

// Built on first use, which the language makes thread-safe, so it is ready even for a call during
// static initialization.
std::mutex& StoreMutex() {
    static std::mutex mutex;
    return mutex;
}

// One set of values shared by all TrackParamsFile objects. The reference is only to be used while
// StoreMutex is held.
TrackParams& Store() {
    static TrackParams values;
    return values;
}

double NowMs() {
    if (double (*clock)() = g_clock.load(std::memory_order_acquire)) return clock();
    return double(GetTimeSince1970Ms());
}
} // namespace

TrackParamsFile::TrackParamsFile() {
    g_constructed.fetch_add(1, std::memory_order_acq_rel);
}

void TrackParamsFile::Load() {
    std::lock_guard<std::mutex> guard(StoreMutex());
    // Replaces the tracked level with the stored one, including a level that was set without
    // storing.
    g_trackedLevel.store(Store().playerLevel, std::memory_order_release);
}

void TrackParamsFile::Save() {
    // The clock is called before the lock is taken, so a clock that itself reads the values cannot
    // deadlock.
    const double now = NowMs();
    {
        std::lock_guard<std::mutex> guard(StoreMutex());
        Store().lastTimeMs = now;
    }
    saves_.fetch_add(1, std::memory_order_acq_rel);
}

TrackParams TrackParamsFile::Values() {
    std::lock_guard<std::mutex> guard(StoreMutex());
    return Store();
}

void TrackParamsFile::SetValues(const TrackParams& values) {
    std::lock_guard<std::mutex> guard(StoreMutex());
    // The tracked level keeps its value until the next Load.
    Store() = values;
}

int32_t TrackParamsFile::RaiseActivationCount() {
    std::lock_guard<std::mutex> guard(StoreMutex());
    // Raised and read under one lock, so two callers never get the same count.
    return ++Store().activationCount;
}

int32_t TrackParamsFile::Constructed() {
    return g_constructed.load(std::memory_order_acquire);
}

void TrackParamsFile::SetClock(double (*nowMs)()) {
    g_clock.store(nowMs, std::memory_order_release);
}

uint32_t GetTrackedPlayerLevel() {
    return g_trackedLevel.load(std::memory_order_acquire);
}

void SetTrackedPlayerLevel(uint32_t level, bool store) {
    // Readers see the new level at once; without store, the stored level and time stay as they
    // were.
    g_trackedLevel.store(level, std::memory_order_release);
    if (!store) return;
    const double now = NowMs();
    std::lock_guard<std::mutex> guard(StoreMutex());
    Store().playerLevel = level;
    Store().lastTimeMs = now;
}
