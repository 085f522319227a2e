#pragma once
// STAND-IN: the tracking-parameters file "trackparams.sav" as the application and the player
// meet it: its values (activation count, play time, the time of its last save, launch count,
// two tracked counters, the tracking parameter of the current game and the tracked player
// level), a load that refreshes the tracked player level and a save that stamps the time. The
// values are kept in memory for the whole process until the tracking parameters' owner writes
// the file; every TrackParamsFile object shows the same values. Any thread.
#include <atomic>
#include <cstdint>

struct TrackParams {
    int32_t activationCount = 0;
    int64_t playTimeMs = 0;
    // Milliseconds since 1970 when the file was last saved (0 before).
    double lastTimeMs = 0.0;
    int32_t launchCount = 0;
    int32_t trackedCounters[2] = {};
    uint32_t gameParameter = 0;
    uint32_t playerLevel = 1;
    // The player's cash as last set.
    int32_t cash = 0;
};

class TrackParamsFile {
public:
    TrackParamsFile();
    ~TrackParamsFile() = default;
    TrackParamsFile(const TrackParamsFile&) = delete;
    TrackParamsFile& operator=(const TrackParamsFile&) = delete;

    // Reads the file: its tracked player level becomes the process's.
    void Load();
    // Writes the values, with the current time as the time of the last save.
    void Save();
    int32_t SaveCount() const { return saves_.load(std::memory_order_acquire); }

    // The stored values (a copy) and their replacement.
    static TrackParams Values();
    static void SetValues(const TrackParams& values);
    // Adds one to the activation count; the new count.
    static int32_t RaiseActivationCount();
    // Objects made in the process so far.
    static int32_t Constructed();
    // The clock of the save time (milliseconds since 1970); null for the platform's.
    static void SetClock(double (*nowMs)());

private:
    std::atomic<int32_t> saves_{0};
};

// The player's level counted from 1, as the tracking events report it. The player's level
// setter keeps it up to date (and, when asked, the file's copy). Any thread.
uint32_t GetTrackedPlayerLevel();
void SetTrackedPlayerLevel(uint32_t level, bool store);
