#pragma once
// STAND-IN: the tracking-parameters file as the application shell meets it: an object made
// once and saved when the application enters the background. The file's records and format
// come with the tracking parameters themselves, which replace this file.
#include <atomic>
#include <cstdint>

class TrackParamsFile {
public:
    TrackParamsFile();
    ~TrackParamsFile() = default;
    TrackParamsFile(const TrackParamsFile&) = delete;
    TrackParamsFile& operator=(const TrackParamsFile&) = delete;

    // Writes the parameters; here it only counts the saves.
    void Save();
    int32_t SaveCount() const { return saves_.load(std::memory_order_acquire); }

    // Objects made in the process so far.
    static int32_t Constructed();

private:
    std::atomic<int32_t> saves_{0};
};
