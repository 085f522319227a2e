/*
 * Chooses what the radio plays next. Two layers of bags do the work: a bag of five kinds decides
 * between main item, advertisement and secondary item, and a bag of indices per list decides which
 * label of that kind comes. nextItem draws from the first, then through draw from the second, and
 * each is refilled once empty. The bags of the main and secondary items run parallel to stations_,
 * so reset must follow any change of the station table, as both constructors do; the advertisement
 * bag is shared by the stations.
 */
#include "IO/Audio/RadioStationController.h"

#include "IO/Audio/SoundManager.h"
#include "IO/Audio/TableCursor.h"
#include "IO/DataStream/FileBufferStream.h"

#include "kzf/memory/Memory.h"
#include "quarra/core/Randomizer.h"

namespace {

// The indices 0 to n-1 in order; the randomness comes from where Take removes one.
std::vector<int32_t> FullBag(size_t n) {
    std::vector<int32_t> bag(n);
    for (size_t i = 0; i < n; ++i) bag[i] = int32_t(i);
    return bag;
}

// Draw and removal keep the order of the others, so the same random numbers give the same mix.
int32_t Take(std::vector<int32_t>& bag, size_t at) {
    const int32_t v = bag[at];
    bag.erase(bag.begin() + std::ptrdiff_t(at));
    return v;
}

// The cast to unsigned keeps a negative random number from giving a negative index. n must not be
// 0, as it is the divisor.
size_t RandomIndex(size_t n) {
    return size_t(uint32_t(quarra::Randomizer::rand())) % n;
}

// The whole file, or nothing when it is missing (logged).
std::vector<uint8_t> ReadWhole(const char* name) {
    std::vector<uint8_t> bytes;
    int32_t size = 0;
    void* data = name && *name ? LoadFileToMemory(name, &size) : nullptr;
    if (!data) {
        kzf::Println("%s: missing; the radio has no %s", name ? name : "(none)", "items from it");
        return bytes;
    }
    if (size > 0) bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    MemFree(data);
    return bytes;
}

} // namespace

// Stations read whole before a bad one are kept, and the bad one ends the table.
std::vector<RadioStation> RadioStationController::ReadStations(const void* data, int32_t size, const char* name) {
    std::vector<RadioStation> table;
    if (!data || size <= 0) return table;
    TableCursor c(data, size, name);
    // Two empty lists, an empty name and the value.
    const int32_t n = c.count(-1, "station count", 16);
    table.reserve(size_t(n));
    for (int32_t i = 0; i < n && c.ok(); ++i) {
        RadioStation s;
        s.secondary = c.strs(i, "secondary items");
        s.main = c.strs(i, "main items");
        s.name = c.str(i, "station name");
        s.value = c.i32(i, "station value");
        if (c.ok()) table.push_back(std::move(s));
    }
    return table;
}

std::vector<std::string> RadioStationController::ReadAds(const void* data, int32_t size, const char* name) {
    if (!data || size <= 0) return {};
    TableCursor c(data, size, name);
    std::vector<std::string> ads = c.strs(-1, "advertisements");
    // Unlike the stations, the advertisements are all or nothing: a list that breaks off part way
    // is dropped whole.
    if (!c.ok()) ads.clear();
    return ads;
}

RadioStationController::RadioStationController(const char* stationTable, const char* adsTable)
    : stationTable_(stationTable ? stationTable : ""), adsTable_(adsTable ? adsTable : "") {
    const std::vector<uint8_t> stations = ReadWhole(stationTable);
    const std::vector<uint8_t> ads = ReadWhole(adsTable);
    stations_ = ReadStations(stations.data(), int32_t(stations.size()), stationTable_.c_str());
    ads_ = ReadAds(ads.data(), int32_t(ads.size()), adsTable_.c_str());
    reset();
}

RadioStationController::RadioStationController(const void* stations, int32_t stationsSize, const void* ads,
                                               int32_t adsSize)
    : stations_(ReadStations(stations, stationsSize, "stations")), ads_(ReadAds(ads, adsSize, "advertisements")) {
    reset();
}

// Puts the mix at its start on station 0. One bag is added per station and kind, even for an empty
// list, so that a station's index is also its bags' index.
void RadioStationController::reset() {
    mainBags_.clear();
    secondaryBags_.clear();
    for (const RadioStation& s : stations_) {
        mainBags_.push_back(FullBag(s.main.size()));
        secondaryBags_.push_back(FullBag(s.secondary.size()));
    }
    // Filled at the first advertisement.
    adBag_.clear();
    refillKinds();
    current_ = 0;
    secondaryFlag_ = false;
}

void RadioStationController::refillKinds() {
    static constexpr int32_t kKinds[kCycle] = {kMain, kMain, kMain, kAdvert, kSecondary};
    for (int32_t i = 0; i < kCycle; ++i) kinds_[i] = kKinds[i];
    kindsLeft_ = kCycle;
}

// A label does not return until its bag has run out. The last draw of one bag and the first of the
// next can still be the same label.
std::string RadioStationController::draw(const std::vector<std::string>& list, std::vector<int32_t>& bag) {
    if (list.empty()) return {};
    if (bag.empty()) bag = FullBag(list.size());
    const int32_t entry = Take(bag, RandomIndex(bag.size()));
    return list[size_t(entry)];
}

// Draws a kind, removes it from the kinds bag, then draws a label of that kind. The kind is used
// up even when its list is empty and the answer is therefore an empty string.
std::string RadioStationController::nextItem() {
    if (current_ < 0 || current_ >= GetStationCount()) return {};
    if (kindsLeft_ <= 0) refillKinds();
    int32_t index = int32_t(RandomIndex(size_t(kindsLeft_)));
    if (kinds_[index] == kSecondary) {
        // The flag is not cleared by main items or advertisements, so the second time a secondary
        // kind is drawn it is swapped even if others played between. The swap leaves the secondary
        // kind in the bag, to be drawn later in the same cycle.
        if (secondaryFlag_) {
            // Never two secondary items in a row: the draw takes its neighbour in the bag.
            if (kindsLeft_ > 1) {
                // A bag holds one secondary kind at most, so its neighbour is always another kind.
                // In a full bag the secondary kind lies at index 4, and the step past the end
                // wraps to index 0, a main item.
                index = index + 1 < kindsLeft_ ? index + 1 : 0;
            } else {
                // Only the secondary kind is left, so it has no neighbour: it is discarded and a
                // new cycle begins.
                refillKinds();
                index = int32_t(RandomIndex(size_t(kindsLeft_)));
                if (kinds_[index] == kSecondary) index = index + 1 < kindsLeft_ ? index + 1 : 0;
            }
            secondaryFlag_ = false;
        } else {
            secondaryFlag_ = true;
        }
    }
    const int32_t kind = kinds_[index];
    // Closes the gap, so that the kinds still to come fill the indices 0 to kindsLeft_-1, the
    // range the next draw picks from.
    for (int32_t i = index; i + 1 < kindsLeft_; ++i) kinds_[i] = kinds_[i + 1];
    --kindsLeft_;

    const size_t station = size_t(current_);
    switch (kind) {
    case kMain: return draw(stations_[station].main, mainBags_[station]);
    case kAdvert: return draw(ads_, adBag_);
    default: return draw(stations_[station].secondary, secondaryBags_[station]);
    }
}

// The index is checked before playlist mode, so an index outside the table gives an empty name
// even while the player's own music replaces the stations.
std::string RadioStationController::getStationName(int32_t index) const {
    if (index < 0 || index >= GetStationCount()) return {};
    if (SoundManager::Exists() && SoundManager::GetInstance()->isUserPlaylistMode()) return "USER_PLAYLIST";
    return stations_[size_t(index)].name;
}
