/*
 * Keeps the story's state and drives its large steps: starting, stopping, skipping and aborting
 * missions, applying what a level unlocks, counting kill streaks, and starting or resetting the
 * whole game. One StoryManager owns the current Mission and passes the effects on to the scripts,
 * shop, HUD, menus and object manager. LoadReputationLevels fills the level tables, which the
 * unlock, relock and reveal methods then read by level index. StartGame either continues a save or
 * goes through ResetProgress. Player values live in two places, Player::GetInstance() and, when
 * there is one, Player::GetCurrent(), so several methods write both.
 */
#include "Game/Story/StoryManager.h"

#include "Core/GameQueries.h"
#include "Core/StandInCalls.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Achievements/Achievements.h"
#include "Game/HUD/GPS.h"
#include "Game/HUD/HudManager.h"
#include "Game/Scripts/ObjectiveMarks.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/SideMissions.h"
#include "Game/HUD/Minimap.h"
#include "Game/Menus/FailSkipMenu.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Persistence/AtomicFile.h"
#include "Game/Persistence/OneTimeFlags.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Item.h"
#include "Game/World/LevelObject.h"
#include "IO/DataStream/TableReader.h"

#include "kzf/console/Console.h"
#include "kzot/TrackingManager.h"
#include "quarra/core/Timer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Flags passed in become integers, so the call records show them as 0 or 1.
std::string str(int32_t v) {
    return std::to_string(v);
}

// The longest pause that keeps a streak alive: a kill 4999 ms after the last one continues it, one
// after 5000 ms starts anew.
constexpr uint32_t kStreakGapMs = 4999;
constexpr int32_t kStreakRespect = 7;
constexpr int32_t kStreakText = 12828;
constexpr int32_t kStreakTextSlot = 11;
// Counts the terminating zero, so a formatted text has at most 255 characters.
constexpr size_t kStreakTextBytes = 256;
constexpr const char* kStartLevelFile = "Level.gmap";
// The start-level file's skill counts, in file order ("health" in the file is the skill the
// game calls "heal").
constexpr const char* kStartSkills[] = {"heal", "strength", "driving", "shooting"};
// The checkpoints' object kind.
constexpr int32_t kCheckpointKind = 11;

} // namespace

// Only integer conversions take the values, and only as many as there are; anything else is
// printed as it stands, so a translated text can neither read past the values nor write past
// the buffer.
std::string FormatStreakText(const char* format, int32_t count, int32_t respect) {
    std::string out;
    // The conversions take the values in this order: "%d kills, +%d" with 3 and 21 becomes "3
    // kills, +21". A third conversion finds no value left and is printed as text.
    const int32_t values[2] = {count, respect};
    int next = 0;
    // A null format gives an empty text.
    for (const char* p = format ? format : ""; *p && out.size() < kStreakTextBytes - 1; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        // Flags and a width of digits are allowed; the conversion must be d, i or u.
        const char* q = p + 1;
        while (*q && std::strchr("-+ 0#", *q)) ++q;
        while (*q >= '0' && *q <= '9') ++q;
        if ((*q == 'd' || *q == 'i' || *q == 'u') && next < 2) {
            char piece[kStreakTextBytes];
            // Holds the text from the percent sign up to, but without, the conversion letter. A
            // "d" is put in its place, so "%03i" with 5 is printed through "%03d" as "005". A spec
            // of 12 or more characters falls back to a plain "%d", and snprintf cuts the piece to
            // its buffer.
            const std::string spec(p, size_t(q - p));
            std::snprintf(piece, sizeof piece, (spec.size() < 12 ? spec + "d" : std::string("%d")).c_str(),
                          values[next++]);
            out += piece;
            // Leaves p on the conversion letter, which the loop's own step then passes.
            p = q;
        } else {
            // Only the percent sign is copied; the characters after it follow as ordinary text, so
            // "%s" comes out unchanged.
            out += *p;
        }
    }
    // The loop checks the length before it adds something, so the last piece can carry the text
    // past the limit.
    if (out.size() > kStreakTextBytes - 1) out.resize(kStreakTextBytes - 1);
    return out;
}

namespace {

// The streak has its own slot of the in-game text layout; without the layout nobody shows it.
void ShowStreakText(const std::string& text) {
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    if (menus->inGameTextLayout) menus->SetInGameText(kStreakTextSlot, text);
}

// N rows of "count, values" after a row count that is not used: rows the bytes cannot hold come
// out empty.
template <class T, class ReadValue>
void ReadRows(TableReader& reader, const char* what, std::vector<std::vector<T>>& rows, size_t levels,
              int32_t minValueBytes, ReadValue&& readValue) {
    // Read only to move the reader on to the first row. The number of rows comes from the
    // thresholds, which keeps each table at one row per level.
    reader.ReadInt();
    rows.assign(levels, {});
    for (std::vector<T>& row : rows) {
        // The count is bounded by the fewest bytes a value can take, so a damaged count cannot ask
        // for more values than the file could hold.
        row.resize(size_t(reader.ReadBoundedCount(what, minValueBytes)));
        for (T& value : row) readValue(value);
    }
}

} // namespace

// The clock is held as a function pointer and called for the streak's time; Reset points it back
// to this same source.
StoryManager::StoryManager() : mission_(std::make_unique<Mission>()), clock_(&quarra::Timer::getRealTime) {}

StoryManager* StoryManager::GetInstance() {
    // Built at the first call and kept until the program ends, so the pointer stays valid between
    // calls; Reset renews the contents in place.
    static StoryManager instance;
    return &instance;
}

// Also empties the level tables, so LoadReputationLevels has to run again before the levels mean
// anything. ResetProgress, in contrast, restarts the game and keeps the tables. The old Mission is
// destroyed here, so a pointer to it must not be kept across this call.
void StoryManager::Reset() {
    mission_ = std::make_unique<Mission>();
    race_ = CheckpointRace();
    escapeList_.clear();
    protectList_.clear();
    respectThresholds_.clear();
    levelSlotGrants_.clear();
    for (ItemRows& rows : levelItems_) rows.clear();
    levelRevealNames_.clear();
    clock_ = &quarra::Timer::getRealTime;
    failText = -1;
    notifiedLevel = 0;
    failureFlag = true;
    failedMission = nullptr;
    lastWave = bestWave = 0;
    streakTime = 0;
    streakCount = 0;
    failPending = savedInvulnerable = skipping = false;
    savedReadyFlag = true;
    purchaseCounter = 0;
    revealFlag = false;
    tutorialsEnabled = 1;
}

// --- reputation table --------------------------------------------------------------------

bool StoryManager::LoadReputationLevels(const char* path) {
    TableReader reader(path, TableReader::Path::kWholeFile);
    // Emptied before the file is checked, so a failed load leaves no thresholds of an earlier one.
    respectThresholds_.clear();
    if (!reader.IsOpen()) {
        kzf::Println("StoryManager: %s is missing: no levels", path);
        return false;
    }
    reader.ReadInt();
    // Every level takes its threshold and five row counts at least.
    respectThresholds_.resize(size_t(reader.ReadBoundedCount("level", 6 * 4)));
    // The thresholds come as one block, followed by whole tables for the slots, the three item
    // groups and the reveal names. The reads below must keep that order, as the reader only moves
    // forward.
    for (int32_t& threshold : respectThresholds_) threshold = reader.ReadInt();
    const size_t levels = respectThresholds_.size();
    ReadRows(reader, "slot", levelSlotGrants_, levels, 4, [&](int32_t& v) { v = reader.ReadInt(); });
    const char* itemNames[3] = {"first item", "second item", "third item"};
    for (int k = 0; k < 3; ++k)
        ReadRows(reader, itemNames[k], levelItems_[k], levels, 4, [&](int32_t& v) { v = reader.ReadInt(); });
    ReadRows(reader, "reveal name", levelRevealNames_, levels, 4, [&](std::string& s) { reader.ReadString(s); });
    if (levels == 0) kzf::Println("StoryManager: %s has no levels", path);
    // What the first level gives is applied as part of loading, quietly for the items. With an
    // empty table both calls find no row and do nothing.
    UnlockLevelItems(0, 1);
    RevealLevelObjects(0);
    return true;
}

int32_t StoryManager::GetLevelValue(int32_t level) const {
    if (level < 0 || respectThresholds_.empty()) return 0;
    // Levels beyond the table take the last threshold: with 0, 100 and 300, level 5 gives 300.
    return respectThresholds_[std::min(size_t(level), respectThresholds_.size() - 1)];
}

int32_t StoryManager::LevelForRespect(int32_t respect) const {
    // Searches from the top for the highest threshold reached, which relies on thresholds that
    // rise with the level. With 0, 100 and 300, a respect of 250 fails at 300 and stops at 100, so
    // the level is 1. The decrement inside the condition ends the unsigned index at 0 without
    // wrapping.
    for (size_t i = respectThresholds_.size(); i-- > 0;)
        if (respectThresholds_[i] <= respect) return int32_t(i);
    // Below the first threshold is the first level, not the top one.
    return 0;
}

std::vector<int32_t> StoryManager::GetLevelSlotGrants(int32_t level) const {
    if (level < 0 || size_t(level) >= levelSlotGrants_.size()) return {};
    return levelSlotGrants_[size_t(level)];
}

const std::vector<std::string>& StoryManager::GetLevelRevealNames(int32_t level) const {
    // Static, so that the reference returned for an unknown level stays valid. A reference to a
    // real row lasts only until the tables are loaded or reset again.
    static const std::vector<std::string> kNone;
    return level >= 0 && size_t(level) < levelRevealNames_.size() ? levelRevealNames_[size_t(level)] : kNone;
}

// Gives the lowest level that lists the item, even when later levels list it again, and -1 when
// none does.
int32_t StoryManager::FindUnlockLevel(const ItemRows& rows, int32_t itemId) {
    for (size_t level = 0; level < rows.size(); ++level)
        if (std::find(rows[level].begin(), rows[level].end(), itemId) != rows[level].end()) return int32_t(level);
    return -1;
}

// --- object lists --------------------------------------------------------------------------

void StoryManager::RemoveFirst(std::vector<StoryObjectEntry>& list, const LevelObject* object) {
    // Only one entry goes, so an object listed twice needs two calls. Pointers alone are compared;
    // the object is not touched.
    auto it = std::find_if(list.begin(), list.end(), [&](const StoryObjectEntry& e) { return e.object == object; });
    if (it != list.end()) list.erase(it);
}

bool StoryManager::IsProtected(const LevelObject* object) const {
    return std::any_of(protectList_.begin(), protectList_.end(),
                       [&](const StoryObjectEntry& e) { return e.object == object; });
}

bool StoryManager::CheckProtected() {
    for (const StoryObjectEntry& entry : protectList_) {
        // A null object is one that ForgetObject cleared, and counts as lost just like one that
        // has left the world. The first lost entry in list order decides the failure text.
        if (!entry.object || !entry.object->IsInWorld()) {
            failText = entry.value;
            return true;
        }
    }
    return false;
}

// The entries are emptied rather than erased: CheckProtected must still find the loss and its
// text, and must not follow a pointer to an object that is gone.
void StoryManager::ForgetObject(const LevelObject* object) {
    for (std::vector<StoryObjectEntry>* list : {&protectList_, &escapeList_})
        for (StoryObjectEntry& entry : *list)
            if (entry.object == object) entry.object = nullptr;
}

void StoryManager::RemoveTarget(std::vector<LevelObject*>& list, const LevelObject* object) {
    auto it = std::find(list.begin(), list.end(), object);
    if (it != list.end()) list.erase(it);
}

namespace {

// The boat's query that says it lies out of the water, still.
constexpr int32_t kStrandedProperty = 168;
constexpr int32_t kBoatKind = 6;
constexpr int32_t kCharacterFlagBit = 1;
constexpr int32_t kPropFlagBit = 3;

bool HasMetaTypeFlag(const LevelObject* object, int32_t bit) {
    // An object without a metatype has none of the flags.
    return object->metaType && object->metaType->HasKind(bit);
}

// More than a question: it can refill a character's health and move markers between a character
// and its vehicle. killed tells whether the target has to die or a knock-out is enough.
bool TargetDone(LevelObject* object, bool killed) {
    // Comes first, so an object that is no longer active is done for both kinds of target.
    if (!object->IsActive()) return true;
    // Vehicles are settled entirely in this branch, and killed makes no difference to them.
    if (object->metaType && object->metaType->isVehicle) {
        const Vehicle* vehicle = AsVehicle(object);
        // Sunk under the surface (the driving or flight step's submerged flag) is as good as
        // wrecked.
        return (vehicle && (vehicle->isWrecked() || vehicle->isInWater() || vehicle->isDisabled())) ||
               (object->metaType->kind == kBoatKind && object->GetProperty(kStrandedProperty) != 0);
    }
    const bool dead = object->IsDestroyed();
    if (dead && killed) return true;
    if (HasMetaTypeFlag(object, kCharacterFlagBit)) {
        Character* character = AsCharacter(object);
        if (!character) return false;
        // A target that only had to be beaten gets its full health back at the moment it counts as
        // done, so it leaves the list alive.
        if (!killed && character->isKnockOut()) {
            character->setHealth(character->GetMaxHealth());
            return true;
        }
        // A seated target's marker rides on its vehicle; its own shows again once it is out.
        if (Vehicle* vehicle = character->getCurrentVehicle()) {
            vehicle->SetMarker(character->markerVariant);
            character->HideMarker();
        } else {
            character->ShowMarker(true);
        }
        return false;
    }
    // A destroyed prop is done even when killed is false. Other kinds that reach this line are not
    // done.
    return HasMetaTypeFlag(object, kPropFlagBit) && dead;
}

void RemoveTargetMarks(LevelObject* object) {
    // TargetDone may have put the character's marker on the vehicle it sits in, so that vehicle's
    // marker is reset along with the object's own marks.
    if (Character* character = AsCharacter(object); character && HasMetaTypeFlag(object, kCharacterFlagBit))
        if (Vehicle* vehicle = character->getCurrentVehicle()) vehicle->SetMarker(-1);
    UnmarkObjectForPlayer(object);
}

} // namespace

void StoryManager::UpdateTargets(std::vector<LevelObject*>& list, bool killed, bool removeMarks) {
    // The index moves on only past entries that stay. Erasing entry 0 of two brings the second to
    // index 0, where the next turn tests it; a step here would skip it. Null entries are kept.
    for (size_t i = 0; i < list.size();) {
        LevelObject* object = list[i];
        if (!object || !TargetDone(object, killed)) {
            ++i;
            continue;
        }
        // The pointer was copied out above, so the marks can still be removed after the entry is
        // gone.
        list.erase(list.begin() + std::ptrdiff_t(i));
        if (removeMarks) RemoveTargetMarks(object);
    }
}

void StoryManager::ClearFailConditions() {
    // The conditions lie in two places: the mission keeps its own, and the protect list is held
    // here. The escape list is left alone.
    mission_->ClearConditions();
    protectList_.clear();
}

// --- mission -------------------------------------------------------------------------------

void StoryManager::StartMission(int32_t missionIndex, int32_t timer, bool withoutIntro) {
    mission_->Start(missionIndex, timer, withoutIntro);
    // Clears the last mission's failure so that it is not taken for this one's. The random
    // encounters turned off here stay off until StopMission or AbortMission allows them again.
    failPending = false;
    RandomEncountersDisable(1);
    failText = -1;
}

void StoryManager::StopMission(bool showResult) {
    mission_->Complete(showResult);
    protectList_.clear();
    PlayerStandIn* player = Player::GetInstance();
    // Missions may forbid taking the player's vehicle or throwing the player out. Both are allowed
    // again whatever their earlier value, on the current player too.
    player->hijackable = true;
    player->throwable = true;
    if (Player* current = Player::GetCurrent()) current->m_isHijackable = current->m_isThrowableOutOfVehicle = true;
    RandomEncountersEnable();
}

// Keeps the old value for SkipMission to put back; the current player's value, when there is one,
// replaces the other. To be called once before a skip: a second call would save the true that the
// first one set.
void StoryManager::SavePlayerFlagA() {
    PlayerStandIn* player = Player::GetInstance();
    savedInvulnerable = player->invulnerable;
    player->invulnerable = true;
    if (Player* current = Player::GetCurrent()) {
        savedInvulnerable = current->m_invulnerable;
        current->m_invulnerable = true;
    }
}

void StoryManager::SavePlayerFlagB() {
    // The ready flag is the character's property 124 byte: the skip keeps it and clears it, and
    // the skip's end puts it back.
    if (Player* current = Player::GetCurrent()) {
        savedReadyFlag = current->m_property124;
        current->m_property124 = false;
        return;
    }
    PlayerStandIn* player = Player::GetInstance();
    savedReadyFlag = player->readyFlag;
    player->property124Flag = false;
}

void StoryManager::SkipMission() {
    mission_->TrackSkip();
    // Taken before the scripts restart, because the restart resets the mission and with it the
    // index.
    const int32_t index = mission_->GetCurrentIndex();
    ScriptManager* scripts = ScriptManager::GetInstance();
    if (Script* script = scripts->missionScript) {
        script->SetState(kScriptRunning, -1);
        // Back to the mission's start, which resets the mission; the index goes back into the
        // idle mission so that the mission's end finds it.
        scripts->RestartScripts(kCmdMissionStart);
        mission_->SetIndexIfIdle(index);
        script->FastForwardToMissionStop();
    }
    // Put back only after the fast-forward, so the player stays invulnerable while the script's
    // remaining steps run.
    if (Player* current = Player::GetCurrent()) {
        current->m_invulnerable = savedInvulnerable;
        current->m_property124 = savedReadyFlag;
    } else {
        PlayerStandIn* player = Player::GetInstance();
        player->invulnerable = savedInvulnerable;
        player->property124Flag = savedReadyFlag;
    }
    skipping = false;
    // The HUD and the touch input come back even when there was no mission script to skip.
    CHudManager* hud = CHudManager::GetInstance();
    hud->ShowHud();
    hud->EnableScreenTouch();
}

// --- kill streak -------------------------------------------------------------------------

void StoryManager::CountKillStreak() {
    const uint32_t now = clock_();
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to 0x00000100 is
    // 512 ms. No timer ends a streak; it is the next kill that finds the gap too long.
    if (now - streakTime > kStreakGapMs) {
        streakCount = 1;
        ShowStreakText("");
    } else {
        // The old count matters right after a reset, when both time and count are 0: a first kill
        // within the clock's first five seconds comes here, and must raise the count to 1 without
        // a reward. The third kill of a streak adds 7 respect and shows the values 3 and 21.
        const int32_t before = streakCount++;
        if (before >= 1) {
            Player::GetInstance()->addRespect(kStreakRespect);
            TextManager* texts = TextManager::GetInstance();
            ShowStreakText(FormatStreakText(texts ? texts->GetString(kStreakText) : nullptr, streakCount,
                                            kStreakRespect * streakCount));
            Achievements::GetInstance()->RecordStoryBest(streakCount);
        }
    }
    // Set for each kill, so the gap is measured from the last kill and not from the start of the
    // streak.
    streakTime = now;
}

// --- what levels unlock -------------------------------------------------------------------

template <class Each>
void StoryManager::ForEachLevelItem(int32_t level, Each&& each) const {
    if (level < 0) return;
    // Visits the three item groups in table order and hands over the group's index with the id.
    // Each group's size is checked on its own, so a shorter one is passed over and the others
    // still count.
    for (int row = 0; row < 3; ++row) {
        const ItemRows& rows = levelItems_[row];
        if (size_t(level) >= rows.size()) continue;
        for (int32_t id : rows[size_t(level)]) each(row, id);
    }
}

void StoryManager::UnlockLevelItems(int32_t level, bool quiet) {
    RecordStandInCall("StoryManager::UnlockLevelItems " + str(level) + " " + str(quiet));
    ShopManager* shop = ShopManager::GetInstance();
    // The group index is not needed here; items of all three groups are unlocked the same way.
    ForEachLevelItem(level, [&](int, int32_t id) { shop->EquipItem(id, quiet); });
}

void StoryManager::RelockLevelItems(int32_t level) {
    RecordStandInCall("StoryManager::RelockLevelItems " + str(level));
    ShopManager* shop = ShopManager::GetInstance();
    // Undoes only the items; a level's objects are taken back separately, by HideLevelObjects.
    ForEachLevelItem(level, [&](int, int32_t id) { shop->RelockItem(id); });
}

void StoryManager::TrackLevelUnlocks(int32_t level) {
    kzot::TrackingManager* tracker = kzot::TrackingManager::GetInstance();
    if (!tracker) return;
    // The rows' codes in the event, in row order.
    static constexpr int32_t kRowCodes[3] = {9013, 9010, 9014};
    ShopManager* shop = ShopManager::GetInstance();
    ForEachLevelItem(level, [&](int row, int32_t id) {
        const ShopItem* item = shop->FindByCatalogueId(id);
        // The event counts levels from 1, so table level 0 is reported as 1. An id that the
        // catalogue does not know still sends its event, with 0 as the item's value.
        tracker->TrackEvent<kzot::A>(kLevelUnlockEvent, 0, level + 1, item ? item->trackingValue : 0, kRowCodes[row]);
    });
}

std::vector<int32_t> StoryManager::ListLevelUnlocks(int32_t level, bool skipBought) const {
    std::vector<int32_t> out;
    if (level < 0) return out;
    ShopManager* shop = ShopManager::GetInstance();
    auto add = [&](const ItemRows& rows, bool skip) {
        if (size_t(level) >= rows.size()) return;
        for (int32_t id : rows[size_t(level)]) {
            if (skip) {
                // An item counts as bought when it is found in the first categories and its
                // purchase is not -1. One not found there stays in the list.
                const ShopItem* bought = shop->FindItemInFirstCategories(id);
                if (bought && bought->purchase != -1) continue;
            }
            // An id the catalogue does not hold has nothing to show.
            if (const ShopItem* item = shop->FindByCatalogueId(id)) out.push_back(item->displayId);
        }
    };
    // The second group comes first in the result, and it is the only one from which bought items
    // can be left out. The order of these calls is the order of the list returned.
    add(levelItems_[1], skipBought);
    add(levelItems_[0], false);
    add(levelItems_[2], false);
    return out;
}

void StoryManager::RevealLevelObjects(int32_t level) {
    RecordStandInCall("StoryManager::RevealLevelObjects " + str(level));
    for (const std::string& name : GetLevelRevealNames(level)) RevealObject(name);
}

void StoryManager::HideLevelObjects(int32_t level) {
    RecordStandInCall("StoryManager::HideLevelObjects " + str(level));
    for (const std::string& name : GetLevelRevealNames(level)) HideObject(name);
}

void StoryManager::RefreshShopItems() {
    ShopManager::GetInstance()->RelockAllItems();
}

void StoryManager::ResetShopItemFlags() {
    ShopManager::GetInstance()->ResetAllItems();
}

void StoryManager::TakeBackAllShopItems() {
    ShopManager::GetInstance()->TakeBackAllItems();
}

// --- level objects -------------------------------------------------------------------------

void StoryManager::RevealObject(const std::string& name) {
    GameObjectManager* objects = GameObjectManager::GetInstance();
    LevelObject* object = objects->FindObject(name.c_str(), false);
    // An object already active is left alone, so revealing it twice does not add a second marker
    // to the minimap.
    if (!object || object->IsActive()) return;
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    // Checked separately, because an inactive object can still have its point on the map. The
    // minimap marker depends on the HUD having a minimap; the object is enabled either way.
    if (!menus->HasMapPoint(object)) menus->AddMapPoint(object, object->mapIcon);
    if (Minimap* minimap = GetHudMinimap()) minimap->AddObjectMarker(object, 0);
    objects->EnableObject(object);
}

void StoryManager::HideActiveObject(LevelObject* object) {
    // The marker and the map points are found through the object's pointer, so they go before the
    // object itself is handed to the manager for removal.
    if (Minimap* minimap = GetHudMinimap()) minimap->RemoveObjectMarker(object);
    NativeMenuMgr::GetInstance()->RemoveMapPoints(object);
    GameObjectManager::GetInstance()->DestroyObject(object, true);
}

void StoryManager::HideObject(const std::string& name) {
    LevelObject* object = GameObjectManager::GetInstance()->FindObject(name.c_str(), false);
    if (object && object->IsActive()) HideActiveObject(object);
}

void StoryManager::HideRevealedObjects() {
    RecordStandInCall("StoryManager::HideRevealedObjects");
    // The objects are gathered first, so that hiding them cannot disturb a walk through the
    // manager's own lists.
    std::vector<LevelObject*> revealable;
    GameObjectManager::GetInstance()->CollectByFlags(revealable, kRevealableFlag);
    for (LevelObject* object : revealable)
        if (object->IsActive()) HideActiveObject(object);
}

// --- whole game ----------------------------------------------------------------------------

void StoryManager::ReadStartRecord(TableReader& reader, StartLevelRecord& out) {
    // Returns every field to its default first, so skills that the file does not list keep their
    // default and nothing is left of an earlier record.
    out = StartLevelRecord();
    reader.Skip(8);
    out.level = reader.ReadInt();
    out.cash = reader.ReadInt();
    reader.ReadString(out.objectA);
    reader.ReadString(out.objectB);
    const int32_t listed = reader.ReadBoundedCount("skill point", 4);
    // Entries beyond the known skills are left unread, so the reader does not necessarily stand at
    // the record's end afterwards.
    for (int32_t k = 0; k < std::min(listed, StartLevelRecord::kSkillCount); ++k) out.skillPoints[k] = reader.ReadInt();
}

bool StoryManager::ReadStartRecord(StartLevelRecord& out) {
    TableReader reader(kStartLevelFile, TableReader::Path::kWholeFile);
    if (!reader.IsOpen()) {
        // The record is reset on failure too, so the caller does not see old values.
        out = StartLevelRecord();
        kzf::Println("StoryManager: %s is missing: no start record", kStartLevelFile);
        return false;
    }
    ReadStartRecord(reader, out);
    return true;
}

const char* StoryManager::GetStartSkillName(int32_t index) {
    // The index is the same as in the record's skillPoints. An index out of range gives an empty
    // string instead of null.
    return index >= 0 && size_t(index) < std::size(kStartSkills) ? kStartSkills[index] : "";
}

void StoryManager::ApplyStartLevel() {
    RecordStandInCall("StoryManager::ApplyStartLevel");
    StartLevelRecord start;
    // Without the file there is no start state to apply (the reader says so).
    if (!ReadStartRecord(start)) return;
    Player::GetInstance()->displayLevel = start.level;
    Upgrades* skills = Upgrades::GetInstance();
    // Skills are bought one level at a time on top of what they have, so without this reset a
    // second start would add to the first.
    skills->ResetAll();
    // Levels past the table unlock nothing: the loop stops at its last level.
    const int32_t last = std::min(start.level, GetLevelCount() - 1);
    for (int32_t l = 0; l <= last; ++l) UnlockLevelItems(l, true);
    for (int32_t k = 0; k < StartLevelRecord::kSkillCount; ++k) {
        // A skill stops at its top level, so a count beyond it changes nothing more.
        for (int32_t n = 0; n < std::min(start.skillPoints[k], Upgrades::kMaxLevel); ++n) {
            // Ends the purchases when the skill already stands at its top level before the listed
            // count is used up.
            if (skills->GetSkill(kStartSkills[k]) >= Upgrades::kMaxLevel) break;
            skills->BuyLevel(kStartSkills[k]);
            skills->Apply(kStartSkills[k]);
        }
    }
    RevealObject(start.objectA);
    RevealObject(start.objectB);
}

namespace {

// Which story scripts a game starts with tells a player's report what the game was.
void LogStoryStart(const char* how) {
    ScriptManager* scripts = ScriptManager::GetInstance();
    std::string running;
    for (int32_t i = 0; i < scripts->GetScriptCount(kStoryScript); ++i) {
        const Script* script = scripts->GetScript(i, kStoryScript);
        if (script->state != kScriptRunning) continue;
        if (!running.empty()) running += ", ";
        running += scripts->GetScriptName(script);
    }
    kzf::Println("StoryManager: %s; story scripts running: %s", how, running.empty() ? "none" : running.c_str());
}

} // namespace

// Returns true only when a saved game continues. That takes both files, the progress first and
// then the missions.
bool StoryManager::StartGame(bool newGame) {
    ScriptManager* scripts = ScriptManager::GetInstance();
    if (!newGame) {
        SaveFile save;
        if (save.Load(GetSaveFileName())) {
            if (save.LoadMissions(GetMissionsSaveFileName())) {
                scripts->StartUnlockedScripts();
                SetGameContinued(true);
                LogStoryStart("the saved game continues");
                return true;
            }
            // The progress alone is no game to go on with; a new game would write over it on
            // its first mission, so it is kept aside first.
            kzf::Println("StoryManager: the missions file cannot be read: %s kept aside, a new game starts",
                         GetSaveFileName());
            SetDamagedDocumentFileAside(GetSaveFileName());
        }
    }
    // Reached for a new game, for a save that does not load and for an unreadable missions file.
    // In the last case the progress has already been loaded, and this reset clears it. The scripts
    // start only afterwards, because the reset also sets them back.
    ResetProgress(false, -1);
    scripts->StartUnlockedScripts();
    LogStoryStart("a new game starts");
    return false;
}

void StoryManager::ResetProgress(bool noStart, int32_t startScript) {
    RecordStandInCall("StoryManager::ResetProgress " + str(noStart) + " " + str(startScript));
    // The running mission is reset before the world and player values that follow. noStart and
    // startScript matter only further down, where the story scripts are reset.
    mission_->Reset();
    CHudManager* hud = CHudManager::GetInstance();
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    GameObjectManager* objects = GameObjectManager::GetInstance();
    // Checkpoints lose their marks and become invisible but stay in the list, which is why the
    // walk can go on through next.
    for (LevelObject* o = objects->lists[0].first; o; o = o->next) {
        if (o->GetKind() != kCheckpointKind) continue;
        hud->SetObjectOnMiniMap(o, false, 1);
        menus->RemoveMapPoints(o);
        if (o->sceneNode) o->sceneNode->setVisible(false);
    }

    PlayerStandIn* player = Player::GetInstance();
    player->setHealth(player->maxHealth);
    player->setCash(0);
    player->setArmor(0);
    player->setArmorAbsorb(0);
    player->setLevel(0, true);
    player->setRespect(0);
    player->releaseRentals();
    // The current player keeps its own health, cash, level, respect and rentals, so these are
    // reset a second time here.
    if (Player* current = Player::GetCurrent()) {
        current->setHealth(current->m_maxHealth);
        current->setCash(0);
        current->setLevel(0, true);
        current->setRespect(0);
        current->clearRentals();
    }

    // The wanted level itself and the flag kept for it are cleared together, so that the two
    // agree.
    WantedLevelManager::GetInstance()->SetWantedLevel(0);
    OneTimeFlags& flags = GetOneTimeFlags();
    flags.wantedLevel = false;
    WeaponManager::GetInstance()->LockAllWeapons();

    // The progress flags the progress file keeps: the failure screens' three, then the story's
    // and the scripts' four.
    flags.failDied = flags.failBusted = flags.failFailed = false;
    Achievements* achievements = Achievements::GetInstance();
    achievements->RecomputeCompletion();

    mission_->mainMissionsDone = 0;
    mission_->sideMissionsDone = 0;
    race_.racesDone = 0;
    flags.scriptControls = flags.scriptWeapons = flags.storyCamera = flags.storySniper = false;
    ScriptManager* scripts = ScriptManager::GetInstance();
    // Cleared before the story scripts are reset, so that these begin with zeroed variables.
    for (int32_t& v : scripts->vars) v = 0;
    scripts->ResetStoryScripts(noStart, startScript);

    CameraManager::GetInstance()->SetCamera(0, GetPlayerObject(), 0.0f, 0);
    RecordStandInCall("CameraManager::UseCameraNode null");

    GetMissionMenuValues().failScreenCountdown = -9999;
    mission_->completedBits = {};

    ClearMissionCheckpoint();
    hud->ResetMissionDisplay();
    achievements->ResetStatistics();
    achievements->ResetMissionCount();

    // Comes before ApplyStartLevel, which reveals objects of its own; in the other order this call
    // could hide them again.
    HideRevealedObjects();
    if (player->level < 0) ApplyStartLevel();

    // Makes the items of the three collectible lists available again, so those picked up in the
    // last game can be found in this one.
    for (int32_t list = 0; list < 3; ++list)
        for (Item* item : Item::GetCollectibles(list)) Item::MakeAvailable(item);
    RecordStandInCall("StoryManager::ActivateSavedObjects");
}

void StoryManager::AbortMission() {
    ScriptManager::GetInstance()->RestartScripts(-1);
    GPS::GetInstance()->ClearDestinations();
    RecordStandInCall("Player::switchTo main");
    // Undoes the disabling done by StartMission, since an aborted mission does not go through
    // StopMission here.
    RandomEncountersEnable();
}

void StoryManager::SetBestWave(int32_t wave) {
    RecordStandInCall("StoryManager::SetBestWave " + str(wave));
    // Stored as given, without a comparison: a lower wave replaces a higher one, so the caller
    // decides what is best.
    bestWave = wave;
}

void StoryManager::SetRacesDone(int32_t count) {
    RecordStandInCall("StoryManager::SetRacesDone " + str(count));
    race_.racesDone = count;
}

void StoryManager::SetRevealFlag(bool flag) {
    RecordStandInCall("StoryManager::SetRevealFlag " + str(flag));
    revealFlag = flag;
}

void StoryManager::Resume() {
    RecordStandInCall("StoryManager::Resume");
}

void StoryManager::NotifyKill(const LevelObject* victim) {
    if (IsMissionRunning()) {
        ++mission_->killCount;
        // A victim that is not a character still counts as a kill but adds no respect to the
        // mission.
        if (const Character* character = AsCharacter(victim)) mission_->killRespect += float(character->m_killRespect);
    }
    // Outside the mission check, so streaks grow during free play as well.
    CountKillStreak();
}
