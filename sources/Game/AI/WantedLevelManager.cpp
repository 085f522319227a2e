/*
 * Adds heat for reported crimes, turns it into stars, and takes the stars away once the player has
 * stayed out of sight. A gained level raises the `spotted` flag; the next Update consumes it,
 * refills the HUD bar and notes the player's position, after which frames without the flag start
 * the escape timer and run it until Clear. Heat and level are separate fields kept in step by
 * hand, so code that writes one has to consider the other. The HUD's fill is shared state too:
 * level times fill is compared with the allowed range.
 */
#include "Game/AI/WantedLevelManager.h"

#include "Game/Achievements/Achievements.h"
#include "Game/HUD/HudWantedLevel.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/OneTimeFlags.h"
#include "Game/Varkon/EnvZoneMgr.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/SightingShare.h"
#include "Game/World/GameObjectManager.h"
#include "IO/Audio/SoundManager.h"
#include "IO/DataStream/TableReader.h"
#include "kzf/console/Console.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using quarra::vector3d;

namespace {

WantedLevelManager* g_instance = nullptr;

int32_t ClampLevel(int32_t level) {
    return std::clamp(level, 0, WantedLevelManager::kMaxLevel);
}

int32_t ClampHeat(int64_t heat) {
    return int32_t(std::clamp<int64_t>(heat, 0, WantedLevelManager::kMaxHeat));
}

vector3d PlayerPosition() {
    return Player::GetInstance()->getPosition();
}

} // namespace

bool WantedLevelManager::IsPolice(const LevelObject* object) {
    return object && object->metaType && !object->metaType->blips.empty() && object->metaType->blips[0] >= 0;
}

WantedLevelManager* WantedLevelManager::GetInstance() {
    if (!g_instance) g_instance = new WantedLevelManager();
    return g_instance;
}

WantedLevelManager* WantedLevelManager::Peek() {
    return g_instance;
}

void WantedLevelManager::Destroy() {
    delete g_instance;
    g_instance = nullptr;
}

void WantedLevelManager::LoadCrimeTable(const char* path) {
    crimeTable.clear();
    TableReader reader(path, TableReader::Path::kWholeFile);
    if (!reader.IsOpen()) {
        kzf::Println("%s: missing; crimes add no heat", path);
        return;
    }
    // Each row takes at least its value count.
    const int32_t rows = reader.ReadBoundedCount("crime kind", 4);
    crimeTable.reserve(size_t(rows));
    for (int32_t i = 0; i < rows; ++i) {
        if (reader.GetRemaining() < 4) {
            kzf::Println("%s: the table ends after %d of %d crime kinds", path, int(i), int(rows));
            break;
        }
        std::vector<int32_t> row(size_t(reader.ReadBoundedCount("heat value", 4)));
        for (int32_t& value : row) value = reader.ReadInt();
        // A short or empty row is kept all the same, as a crime kind is the row's index;
        // ReportCrime turns it away by its size.
        crimeTable.push_back(std::move(row));
    }
    if (reader.GetRemaining() > 0)
        kzf::Println("%s: %lld bytes after the table ignored", path, static_cast<long long>(reader.GetRemaining()));
}

double WantedLevelManager::EscapeTimeOf(int32_t n) const {
    if (n <= 0) return loseDelay;
    return escapeTime[std::min(n, kMaxLevel) - 1];
}

bool WantedLevelManager::PoliceWitnessExists() const {
    LevelObject* player = GetPlayerObject();
    if (!player) return false;
    const vector3d at = PlayerPosition();
    // Nobody moves or changes target during the search: the sightings are taken once for all.
    SightingShare::Scope sightings;
    for (LevelObject* o = GameObjectManager::GetInstance()->GetListHead(0); o; o = o->next) {
        Character* c = AsCharacter(o);
        if (!c || o == player || !IsPolice(o)) continue;
        // Officers farther away than their own perception radius are skipped before any sight
        // test. Within it, one who is driving counts without having to see the player.
        if (c->GetPosition().getDistanceFrom(at) > c->perceptionRadius()) continue;
        if (c->isDriving() || c->canSee(player)) return true;
    }
    return false;
}

void WantedLevelManager::ReportCrime(int32_t kind) {
    // Level 5 has no value of its own in a row: entries 0 to 4 belong to levels 0 to 4, and entry
    // 5 is the witnessed one.
    if (level > 4 || frozen) return;
    HudWantedLevel* hud = HudWantedLevel::GetInstance();
    // The drained share counts: level 3 with the bar at 0.5 stands at 1.5, so with a maximum of 2
    // a new crime is still accepted.
    if (float(level) * hud->fill >= float(maxLevel)) return;
    if (kind < 0 || size_t(kind) >= crimeTable.size() || crimeTable[size_t(kind)].size() < size_t(kRowValues)) {
        kzf::Println("WantedLevelManager: crime kind %d has no row of %d heat values in %s (%zu rows); ignored",
                     int(kind), int(kRowValues), kFileName, crimeTable.size());
        return;
    }
    const std::vector<int32_t>& row = crimeTable[size_t(kind)];
    const EnvZoneMgr* envZones = EnvZoneMgr::GetInstance();
    const EnvZone* zone = envZones ? envZones->GetCurrentZone() : nullptr;
    const float m = zone ? zone->wantedFactor : 1.0f;

    int64_t d;
    if (level == 0 && PoliceWitnessExists()) {
        d = row[kWitnessedValue];
    } else {
        d = row[size_t(level)];
        // A reduction of 25 turns 40 into 40 - 10 = 30. The witnessed value above is not reduced.
        d -= int64_t(heatReduction) * d / 100;
    }
    float sum = float(heat) + m * float(d);
    if (std::isnan(sum)) sum = float(heat);
    // Clamped before the conversion, which a sum beyond int32 would overflow.
    heat = int32_t(std::clamp(sum, 0.0f, float(kMaxHeat)));

    if (heat >= kHeatPerLevel) {
        const int32_t newLevel = heat / kHeatPerLevel;
        if (newLevel != level) {
            OneTimeFlags& shown = GetOneTimeFlags();
            if (!shown.wantedLevel && (StoryManager::GetInstance()->tutorialsEnabled & 1u)) {
                NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
                if (menus->inGameTextLayout) menus->ShowTutorial(kTutorialTitle, kTutorialText, 1);
                shown.wantedLevel = true;
            }
            if (level == 0) SoundManager::GetInstance()->playEx("sfx_wanted", 1.0f, 1.0f, false);
            spotted = true;
            escaping = false;
            // A new level starts at its exact base: level 1 with heat 100 and a crime worth 130
            // gives 230, so level 2 and heat 200. With the level unchanged the odd points stay.
            heat = newLevel * kHeatPerLevel;
        }
        level = newLevel;
    }
    // An accepted crime restarts the lose delay even when it is too small for a star, so its heat
    // is not forgotten early.
    loseTimer = 0.0;
}

bool WantedLevelManager::CountsAsCrime(const LevelObject* object) const {
    if (allActsAreCrimes) return true;
    return object && !object->IsNamedOrAliased();
}

// Sets the heat to the level's base and marks the player as spotted, which breaks off an escape
// under way. Neither `frozen` nor the level range is consulted here.
void WantedLevelManager::SetWantedLevel(int32_t n) {
    level = ClampLevel(n);
    heat = level * kHeatPerLevel;
    escaping = false;
    spotted = true;
}

void WantedLevelManager::RaiseWantedLevel(int32_t n) {
    if (n > level) SetWantedLevel(n);
}

// Dropping 1 from level 3 with 25000 on the escape timer gives 25000 - (29000 - 21000) = 17000 at
// level 2.
void WantedLevelManager::DropLevels(int32_t n) {
    if (n <= 0) return;
    const int32_t old = level;
    level = std::max(0, level - n);
    heat = ClampHeat(int64_t(heat) - int64_t(n) * kHeatPerLevel);
    // The escape goes on from where it would stand at the lower level.
    escapeTimer = std::max(0.0, escapeTimer - (EscapeTimeOf(old) - EscapeTimeOf(level)));
}

void WantedLevelManager::Reset() {
    level = heat = timeWanted = 0;
    hold = false;
    policeSearching = false;
    HudWantedLevel::GetInstance()->shownLevel = 0;
}

void WantedLevelManager::RestoreHeat() {
    heat = ClampHeat(savedHeat);
    level = heat / kHeatPerLevel;
    HudWantedLevel::GetInstance()->shownLevel = level;
}

void WantedLevelManager::SetLevelRange(int32_t minimum, int32_t maximum) {
    minLevel = minimum == -1 ? 0 : minimum;
    maxLevel = maximum == -1 ? kMaxLevel : maximum;
}

void WantedLevelManager::ResetLevelRange() {
    minLevel = 0;
    maxLevel = kMaxLevel;
}

void WantedLevelManager::Clear() {
    heat = 0;
    level = 0;
    policeSearching = false;
}

void WantedLevelManager::Update(double elapsedMs) {
    const double step = elapsedMs * double(speed);
    HudWantedLevel* hud = HudWantedLevel::GetInstance();
    if (spotted) {
        hud->fill = 1.0f;
        escaping = false;
        loseTimer = 0.0;
        spotted = false;
        const vector3d at = PlayerPosition();
        lastKnownPlayerPosition[0] = at.X;
        lastKnownPlayerPosition[1] = at.Y;
        lastKnownPlayerPosition[2] = at.Z;
        policeSearching = true;
    } else if (!escaping) {
        // Stars without a hold start the escape, whose timer begins to advance in the next frame.
        // Level 0 with leftover heat, or a held level, counts the lose delay below.
        if (level >= 1 && !hold) {
            escaping = true;
            escapeTimer = 0.0;
        } else if (loseTimer >= loseDelay) {
            Clear();
            loseTimer = 0.0;
        } else {
            loseTimer += step;
        }
    } else if (float(level) * hud->fill <= float(minLevel)) {
        // Held at the lowest level the story allows.
    } else if (escapeTimer >= EscapeTimeOf(level)) {
        Clear();
        // Only a completed escape is added to the statistics; the lose delay running out above is
        // not.
        Achievements::GetInstance()->AddToTotal(1);
        escaping = false;
    } else {
        // Set before the timer advances, so the bar stays above 0 until the escape ends: at level
        // 1, 6500 of 13000 gives 0.5. With a minimum of 1, level 2 stops draining once the bar
        // reaches 0.5.
        hud->fill = float(1.0 - escapeTimer / EscapeTimeOf(level));
        escapeTimer += step;
    }
    if (level >= 1)
        timeWanted = int32_t(std::min(double(timeWanted) + step, double(INT32_MAX)));
    else
        timeWanted = 0;
}
