// STAND-IN for the radio station controller: see the header.
#include "IO/Audio/RadioStationController.h"

RadioStationController::RadioStationController(const char* stationTable, const char* adsTable)
    : stationTable_(stationTable ? stationTable : ""), adsTable_(adsTable ? adsTable : ""), stations_(Stations()),
      next_(stations_.size(), 0) {}

std::string RadioStationController::GetNextLabel() {
    if (current_ < 0 || current_ >= GetStationCount()) return std::string();
    const std::vector<std::string>& labels = stations_[size_t(current_)];
    if (labels.empty()) return std::string();
    size_t& next = next_[size_t(current_)];
    std::string label = labels[next % labels.size()];
    next = (next + 1) % labels.size();
    return label;
}

std::vector<std::vector<std::string>>& RadioStationController::Stations() {
    static std::vector<std::vector<std::string>> stations;
    return stations;
}
