#pragma once
// The radio's stations: an endless mix per station of main items, secondary items and
// advertisements, each drawn without repetition. Read from a station table (int count, then per
// station: the secondary labels, the main labels, the name, a value) and an advertisement table
// (int count, then labels). The sound manager owns the in-car radio's controller; portable radios
// own their own over their own pair of files.
#include <cstdint>
#include <string>
#include <vector>

struct RadioStation {
    std::vector<std::string> secondary;
    std::vector<std::string> main;
    std::string name;
    int32_t value = 0;   // kept with the record; the radio does not use it
};

class RadioStationController {
public:
    // The kinds of a cycle: three main items, one advertisement, one secondary item.
    static constexpr int32_t kMain = 0, kAdvert = 1, kSecondary = 2;
    static constexpr int32_t kCycle = 5;

    // Reads both tables through the game's file system; a missing file is an empty table.
    RadioStationController(const char* stationTable, const char* adsTable);
    // The same from bytes (null or a size of 0: an empty table).
    RadioStationController(const void* stations, int32_t stationsSize, const void* ads, int32_t adsSize);

    // The next item of the current station. Empty when the station table is empty, the current
    // station is outside it, or the list the draw falls on holds no label: a radio with nothing
    // to play does not start.
    std::string nextItem();
    // Empty outside 0 .. count-1; "USER_PLAYLIST" while the sound manager plays the player's
    // music in the stations' place; else the station's name.
    std::string getStationName(int32_t index) const;

    int32_t GetStationCount() const { return int32_t(stations_.size()); }
    int32_t GetCurrentStation() const { return current_; }
    void SetCurrentStation(int32_t station) { current_ = station; }
    const std::string& GetStationTable() const { return stationTable_; }
    const std::string& GetAdsTable() const { return adsTable_; }
    const std::vector<RadioStation>& GetStations() const { return stations_; }
    const std::vector<std::string>& GetAds() const { return ads_; }
    bool GetSecondaryFlag() const { return secondaryFlag_; }
    int32_t GetKindsLeft() const { return kindsLeft_; }

    // The readers: every count and length is checked against the bytes left (a bad one ends
    // the table there with a log line naming it).
    static std::vector<RadioStation> ReadStations(const void* data, int32_t size, const char* name);
    static std::vector<std::string> ReadAds(const void* data, int32_t size, const char* name);

private:
    void reset();
    void refillKinds();
    // A label of the list, drawn from its bag (refilled with 0 .. n-1 when empty); empty for an
    // empty list.
    static std::string draw(const std::vector<std::string>& list, std::vector<int32_t>& bag);

    std::string stationTable_;
    std::string adsTable_;
    std::vector<RadioStation> stations_;
    std::vector<std::string> ads_;
    std::vector<int32_t> adBag_;
    std::vector<std::vector<int32_t>> mainBags_;
    std::vector<std::vector<int32_t>> secondaryBags_;
    int32_t kinds_[kCycle] = {};
    int32_t kindsLeft_ = 0;
    int32_t current_ = 0;
    bool secondaryFlag_ = false;
};
