#pragma once
// STAND-IN: the radio station controller as the portable radio prop meets it: made over a
// station table and an ads table, it has a station count, a current station and, for it, the
// next label to play. The stations here are a process-wide table of label sequences (empty at
// start; tests and the sound manager's start-up fill it), each played in turn and from its start
// again. The audio engine's controller (stations read from the table files, a shuffled bag of
// tracks, ads and jingles) replaces this file and its source.
#include <cstdint>
#include <string>
#include <vector>

class RadioStationController {
public:
    // The table paths are kept; the stations are those of Stations() at construction.
    RadioStationController(const char* stationTable, const char* adsTable);

    int32_t GetStationCount() const { return int32_t(stations_.size()); }
    int32_t GetCurrentStation() const { return current_; }
    void SetCurrentStation(int32_t station) { current_ = station; }
    // The next label of the current station; empty for a station the table does not hold or
    // one without labels.
    std::string GetNextLabel();
    const std::string& GetStationTable() const { return stationTable_; }
    const std::string& GetAdsTable() const { return adsTable_; }

    // The process-wide station table: one label sequence per station.
    static std::vector<std::vector<std::string>>& Stations();

private:
    std::string stationTable_;
    std::string adsTable_;
    std::vector<std::vector<std::string>> stations_;
    std::vector<size_t> next_;
    int32_t current_ = 0;
};
