/*
 * Keeps a square table of how the factions stand towards each other, plus an enabled flag for each
 * one. The first GetInstance call builds the object and loads the table, and the query and set
 * methods then work on it directly. Values go in and out in whole units but are stored as
 * hundredths, and the sign alone decides between friendly and hostile.
 */
#include "Game/Varkon/FactionsManager.h"

#include "IO/DataStream/TableReader.h"
#include "kzf/console/Console.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

constexpr int32_t kCount = FactionsManager::kFactionCount;
constexpr int32_t kSelf = 100;

// Hundredths of a whole-unit value; values too wide for the table keep their sign at its edge.
int32_t Hundredths(int32_t value) {
    // Clamping before the multiplication keeps the product inside int32: 30000000 becomes 21474836
    // and is stored as 2147483600.
    constexpr int32_t kWidest = INT32_MAX / 100;
    return std::clamp(value, -kWidest, kWidest) * 100;
}

bool Valid(int32_t faction) {
    return faction >= 0 && faction < kCount;
}

bool ValidPair(int32_t a, int32_t b, const char* what) {
    if (Valid(a) && Valid(b)) return true;
    kzf::Println("FactionsManager::%s: faction %d or %d is not one of 0..%d; ignored", what, int(a), int(b),
                 int(kCount - 1));
    return false;
}

} // namespace

FactionsManager* FactionsManager::GetInstance() {
    static std::unique_ptr<FactionsManager> instance;
    if (!instance) {
        instance.reset(new FactionsManager());
        instance->Load();
    }
    return instance.get();
}

void FactionsManager::SetDefaults() {
    for (int32_t a = 0; a < kCount; ++a) {
        for (int32_t b = 0; b < kCount; ++b) relations[a][b] = a == b ? kSelf : 0;
        factionEnabled[a] = 1;
    }
}

void FactionsManager::Load(const char* path) {
    // Defaults go in first, so a missing or short file still leaves a complete table. Loading
    // again also enables every faction.
    SetDefaults();
    TableReader reader(path, TableReader::Path::kWholeFile);
    const int64_t size = reader.GetRemaining();
    // One reserved integer and the full square: 7 factions make 50 integers, or 200 bytes.
    constexpr int64_t kWanted = int64_t(1 + kCount * kCount) * 4;
    if (!reader.IsOpen() || size < kWanted) {
        kzf::Println("%s: %s (%lld of %lld bytes); every faction neutral towards the others", path,
                     reader.IsOpen() ? "too short" : "missing", static_cast<long long>(reader.IsOpen() ? size : 0),
                     static_cast<long long>(kWanted));
        return;
    }
    if (size > kWanted)
        kzf::Println("%s: %lld bytes after the table ignored", path, static_cast<long long>(size - kWanted));
    reader.ReadInt();  // reserved
    for (int32_t r = 0; r < kCount; ++r) {
        for (int32_t c = 0; c < kCount; ++c) {
            // Read before the diagonal is skipped, so the stream stays in step. Both directions
            // are written, so a pair's later entry wins: 3 at row 1, column 2 and then -1 at row
            // 2, column 1 leave -100 in both.
            const int32_t v = reader.ReadInt();
            if (r == c) continue;
            const int32_t stored = Hundredths(v);
            relations[r][c] = stored;
            relations[c][r] = stored;
        }
    }
}

bool FactionsManager::IsFriendly(int32_t a, int32_t b) const {
    // A relation of 0 is neither friendly nor hostile, and a bad index gives false in both tests.
    return ValidPair(a, b, "IsFriendly") && relations[a][b] > 0;
}

bool FactionsManager::IsHostile(int32_t a, int32_t b) const {
    return ValidPair(a, b, "IsHostile") && relations[a][b] < 0;
}

int32_t FactionsManager::GetRelation(int32_t a, int32_t b) const {
    return ValidPair(a, b, "GetRelation") ? relations[a][b] / 100 : 0;
}

void FactionsManager::SetRelation(int32_t a, int32_t b, int32_t value) {
    // Sets a's side towards b only, while Load and WorsenRelation write both directions.
    if (ValidPair(a, b, "SetRelation")) relations[a][b] = Hundredths(value);
}

void FactionsManager::WorsenRelation(int32_t a, int32_t b) {
    if (!ValidPair(a, b, "WorsenRelation") || a == b) return;
    const int32_t v = relations[a][b];
    const int32_t worse = v < 0 ? -100 : v - 100;
    relations[a][b] = worse;
    relations[b][a] = worse;
}

const char* FactionsManager::GetFactionName(int32_t index) {
    static const char* const kNames[kCount] = {"Player",    "Civilian",  "Police",  "Assassinos",
                                               "Disciples", "Syndicate", "Zombies"};
    return Valid(index) ? kNames[index] : "";
}

bool FactionsManager::IsEnabled(int32_t faction) const {
    // A bad index reads as disabled, without a log line.
    return Valid(faction) && factionEnabled[faction] != 0;
}

void FactionsManager::SetEnabled(int32_t faction, bool enabled) {
    if (!Valid(faction)) {
        kzf::Println("FactionsManager::SetEnabled: faction %d is not one of 0..%d; ignored", int(faction),
                     int(kCount - 1));
        return;
    }
    factionEnabled[faction] = enabled ? 1 : 0;
}
