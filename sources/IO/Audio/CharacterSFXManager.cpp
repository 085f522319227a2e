/*
 * Turns character events and animation steps into sounds and script starts. Both tables are read
 * once, when the manager is made, and afterwards stay as they are. An event runs from
 * playCharacterSound, which gathers the character's state into a context, through labelFor, which
 * picks the label, to playSound, which applies the gates and asks the sound manager to play. An
 * animation step runs from playAnimationSound through chooseTimelineEntry to the function in
 * Starter(). The idle stamp and the starter are static, so they are shared by all characters and
 * outlive the instance.
 */
#include "IO/Audio/CharacterSFXManager.h"

#include "Core/Application.h"
#include "Game/AI/Behavior.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "IO/Audio/SoundManager.h"
#include "IO/Audio/TableCursor.h"
#include "IO/DataStream/FileBufferStream.h"

#include "kzf/memory/Memory.h"

namespace {

// The column of each event 0..93 (event 90 reads the shared label instead).
constexpr int8_t kEventColumn[94] = {
    89, 15, 17, 24, 91, 87, 88, 90, 16, 86, 0,  2,  3,  93, 1,  34, 35, 22, 68, 23, 46, 48, 58, 59,
    27, 75, 26, 47, 31, 67, 43, 44, 45, 18, 19, 20, 21, 25, 5,  4,  49, 76, 80, 92, 54, 50, 51, 52,
    53, 55, 33, 85, 30, 29, 32, 36, 69, 70, 71, 72, 73, 74, 56, 57, 9,  10, 11, 12, 13, 14, 6,  7,
    8,  60, 61, 62, 63, 64, 65, 37, 38, 39, 40, 41, 42, 81, 78, 77, 28, 79, -1, 82, 83, 84};

// The gang whose lines follow the player's level.
constexpr const char* kLevelSet = "Assassinos";
// One event whose label is built from a stem and a level suffix instead of being read from the
// set's columns.
struct LevelLines {
    int32_t event;
    const char* stem;
};
// Matched against the event after labelFor has remapped it, so a theft reported as event 4 can end
// up on the row of event 2 or 3.
constexpr LevelLines kLevelLines[] = {{2, "env_assassinos_bike_stolen"},    {3, "env_assassinos_car_stolen"},
                                      {4, "env_assassinos_vehicle_stolen"}, {5, "env_assassinos_bumped_bike"},
                                      {10, "env_assassinos_aimed"},         {17, "env_assassinos_bumped"},
                                      {21, "env_assassinos_idle"}};

bool IsMotorbike(int32_t kind) {
    return kind == CharacterSFXManager::kMotorbikeKind;
}

// Owned here: destroyInstance and SetInstance delete it. It is made without a lock, so first use
// must not happen on two threads at once.
CharacterSFXManager* g_instance = nullptr;

// Copies the file into a vector and frees the loader's buffer, so callers own plain bytes. A
// missing file and an empty one both give an empty vector, which the readers turn into an empty
// table.
std::vector<uint8_t> ReadWhole(const char* name) {
    std::vector<uint8_t> bytes;
    int32_t size = 0;
    void* data = LoadFileToMemory(name, &size);
    if (!data) {
        kzf::Println("%s: missing; read as empty", name);
        return bytes;
    }
    if (size > 0) bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    MemFree(data);
    return bytes;
}

void StartScript(int32_t script, void* data) {
    // Each character's step runs its own script at once: a script started for the next frame
    // would take the subject of whichever character stepped last.
    Script* s = ScriptManager::GetInstance()->GetScript(script, kTimelineScript);
    if (!s) return;
    // The script object is shared by all who run this script, so the subject it had before is put
    // back after the run.
    LevelObject* const kept = s->subject;
    ExecuteActionScript(s, static_cast<LevelObject*>(data));
    s->subject = kept;
}

// Event 37's linked character: the leader the character follows, else the player it is linked to.
bool LinkedCharacterDrives(const Character* character) {
    const Character* linked = character->m_followTarget ? character->m_followTarget
                                                        : AsCharacter(character->m_playerLink);
    // The player's own flag (set when it is made, cleared when it dies): the living player.
    const bool livingPlayer = linked && (IsPlayer(linked) || linked->isPlayerType()) && !linked->IsDead();
    return livingPlayer && (linked->flags & LevelObject::kFlagNodeWanted) && linked->getCurrentVehicle() != nullptr;
}

} // namespace

// Reads sets until the count is reached or the cursor fails. A set cut short is not added, but the
// whole sets before it are kept. The shared label is cleared first, so it is empty after a failed
// read.
std::vector<CharacterSoundSet> CharacterSFXManager::ReadSets(const void* data, int32_t size, const char* name,
                                                             std::string* shared) {
    std::vector<CharacterSoundSet> sets;
    if (shared) shared->clear();
    if (!data || size <= 0) return sets;
    TableCursor c(data, size, name);
    // The last argument is the least a set can take: 94 labels of at least 4 bytes each, 376
    // bytes, which bounds the count before memory is reserved for it.
    const int32_t n = c.count(-1, "set count", 4 * kColumns);
    sets.reserve(size_t(n));
    for (int32_t i = 0; i < n && c.ok(); ++i) {
        CharacterSoundSet s;
        for (std::string& column : s.columns) column = c.str(i, "label");
        if (c.ok()) sets.push_back(std::move(s));
    }
    if (!c.ok()) return sets;
    // The value is not used, but it must be read to bring the cursor to the shared label behind
    // it.
    c.i32(n, "reserved value");
    const std::string first = c.str(n, "shared label");
    if (c.ok() && shared) *shared = first;
    return sets;
}

std::vector<AnimationTimeline> CharacterSFXManager::ReadTimelines(const void* data, int32_t size, const char* name) {
    std::vector<AnimationTimeline> timelines;
    if (!data || size <= 0) return timelines;
    TableCursor c(data, size, name);
    const int32_t n = c.count(-1, "timeline count", 8);
    timelines.reserve(size_t(n));
    for (int32_t i = 0; i < n && c.ok(); ++i) {
        AnimationTimeline t;
        // The file holds frame numbers. The product is truncated to whole milliseconds, so frame 1
        // becomes 33 and frame 30 becomes 999.
        t.timesMs = c.ints(i, "times");
        // Frames at 30 per second.
        for (int32_t& time : t.timesMs) time = int32_t(float(time) * 33.333332f);
        t.scripts = c.ints(i, "scripts");
        if (c.ok() && t.scripts.size() < t.timesMs.size()) {
            kzf::Println("%s: timeline %d has %d times and %d scripts: the times without a script are dropped", name,
                         int(i), int(t.timesMs.size()), int(t.scripts.size()));
            // triggerAnimationMapScript uses an entry's index in both lists, so there must never
            // be more times than scripts. Surplus scripts do no harm and stay.
            t.timesMs.resize(t.scripts.size());
        }
        if (c.ok()) timelines.push_back(std::move(t));
    }
    return timelines;
}

CharacterSFXManager::CharacterSFXManager() {
    const std::vector<uint8_t> sets = ReadWhole(kSetsFile);
    const std::vector<uint8_t> timelines = ReadWhole(kTimelinesFile);
    sets_ = ReadSets(sets.data(), int32_t(sets.size()), kSetsFile, &shared_);
    timelines_ = ReadTimelines(timelines.data(), int32_t(timelines.size()), kTimelinesFile);
}

CharacterSFXManager::CharacterSFXManager(const void* sets, int32_t setsSize, const void* timelines,
                                         int32_t timelinesSize) {
    sets_ = ReadSets(sets, setsSize, "character sound sets", &shared_);
    timelines_ = ReadTimelines(timelines, timelinesSize, "timelines");
}

CharacterSFXManager* CharacterSFXManager::GetInstance() {
    if (!g_instance) g_instance = new CharacterSFXManager;
    return g_instance;
}

void CharacterSFXManager::destroyInstance() {
    delete g_instance;
    g_instance = nullptr;
}

// Passing the current instance again must change nothing, as it would otherwise be deleted and
// then kept. With null the next GetInstance makes a new manager from the files.
void CharacterSFXManager::SetInstance(CharacterSFXManager* manager) {
    if (manager == g_instance) return;
    delete g_instance;
    g_instance = manager;
}

uint32_t& CharacterSFXManager::IdleStamp() {
    static uint32_t stamp = 0;
    return stamp;
}

// Can be replaced through the returned reference. With null in it, crossed timeline entries start
// nothing.
CharacterSFXManager::ScriptStarter& CharacterSFXManager::Starter() {
    static ScriptStarter starter = &StartScript;
    return starter;
}

int32_t CharacterSFXManager::findCharacter(const std::string& name) const {
    for (size_t i = 0; i < sets_.size(); ++i)
        if (sets_[i].name() == name) return int32_t(i);
    return -1;
}

// For "Pedestrian_Male_walker_0" both a set "Pedestrian" and a set "Pedestrian_Male" fit. The
// longer one wins whatever their order in the table, and between equal names the first is kept.
int32_t CharacterSFXManager::findSetFor(const std::string& characterName) const {
    const int32_t exact = findCharacter(characterName);
    if (exact >= 0) return exact;
    int32_t best = -1;
    size_t bestLength = 0;
    for (size_t i = 0; i < sets_.size(); ++i) {
        const std::string& set = sets_[i].name();
        // A set name shorter than the character's name also keeps the look at the character behind
        // it, below, inside the string.
        if (set.empty() || set.size() >= characterName.size() || set.size() <= bestLength) continue;
        if (characterName.compare(0, set.size(), set) == 0 && characterName[set.size()] == '_') {
            best = int32_t(i);
            bestLength = set.size();
        }
    }
    return best;
}

// The shared event is answered before the column lookup because its table entry is -1, which is no
// column. The reference points into the manager and must not be used after the manager is
// destroyed.
const std::string& CharacterSFXManager::getLabel(int32_t set, int32_t event) const {
    static const std::string none;
    if (event == kSharedEvent) return shared_;
    if (set < 0 || set >= GetSetCount() || event < 0 || event > kLastEvent) return none;
    return sets_[size_t(set)].columns[size_t(kEventColumn[event])];
}

std::string CharacterSFXManager::labelFor(const CharacterSoundContext& context, int32_t event) const {
    // Event 4 becomes event 3 for a car and event 2 for a motorbike; another kind, or none, leaves
    // it at 4. Event 0 becomes event 1 on a motorbike.
    if (event == 4 && context.rememberedVehicleKind >= 0) {
        if (context.rememberedVehicleKind == kCarKind)
            event = 3;
        else if (IsMotorbike(context.rememberedVehicleKind))
            event = 2;
    } else if (event == 0 && context.currentVehicleKind >= 0) {
        event = IsMotorbike(context.currentVehicleKind) ? 1 : 0;
    }
    // The test for a set of at least 0 matters: without it a character with no set (-1) would
    // match a table that lacks this gang, where findCharacter also answers -1.
    if (context.set >= 0 && context.set == findCharacter(kLevelSet)) {
        for (const LevelLines& lines : kLevelLines) {
            if (lines.event != event) continue;
            const int32_t level = context.playerLevel;
            // Level -1 takes "_vesk", levels 0 to 6 "_l1", 7 to 14 "_l2" and higher ones "_l3".
            // Event 4 with a motorbike at level 8 thus gives "env_assassinos_bike_stolen_l2".
            const char* suffix = level == -1 ? "_vesk" : level <= 6 ? "_l1" : level <= 14 ? "_l2" : "_l3";
            return std::string(lines.stem) + suffix;
        }
    }
    return getLabel(context.set, event);
}

// The order of the checks matters: an event without a label, or event 37 with its condition unmet,
// returns before the stamp is touched and so does not use up the idle gap. A true result means
// that the play was requested, not that a sound was heard.
bool CharacterSFXManager::playSound(const CharacterSoundContext& context, int32_t event, uint32_t nowMs) {
    const std::string label = labelFor(context, event);
    if (label.empty()) return false;
    const bool limited = event == 11 || event == 12 || event == 21 || event == 37;
    if (event == 37 && !context.linkedCharacterDrives) return false;
    if (limited) {
        // The unsigned difference stays right when the timer wraps round. A gap of 4999 ms is
        // refused and one of 5000 passes. The four limited events share one stamp, so one
        // character's idle line also holds back the others'.
        if (nowMs - IdleStamp() < kIdleGapMs) return false;
        IdleStamp() = nowMs;
    }
    SoundManager::GetInstance()->playEx(nullptr, label, context.positioned ? context.position : nullptr, false, 0.0f);
    return true;
}

bool CharacterSFXManager::playCharacterSound(Character* character, int32_t event) {
    if (!character) return false;
    CharacterSoundContext context;
    context.set = character->m_soundSet;
    // Without a player object the level stays -1, which labelFor treats as the level before the
    // first.
    if (const Player* player = dynamic_cast<const Player*>(GetPlayerObject())) context.playerLevel = player->getLevel();
    if (character->m_previousVehicle) context.rememberedVehicleKind = character->m_previousVehicle->GetKind();
    if (Vehicle* vehicle = character->getCurrentVehicle()) context.currentVehicleKind = vehicle->GetKind();
    context.linkedCharacterDrives = LinkedCharacterDrives(character);
    const quarra::vector3d at = character->GetPosition();
    context.positioned = true;
    context.position[0] = at.X;
    context.position[1] = at.Y;
    context.position[2] = at.Z;
    return playSound(context, event, Application::GetDeviceTimeMs());
}

const AnimationTimeline* CharacterSFXManager::GetTimeline(int32_t index) const {
    return index >= 0 && index < GetTimelineCount() ? &timelines_[size_t(index)] : nullptr;
}

// Played forwards, an entry counts when its time lies after a and not after b, so steps that share
// an end point do not fire it twice. With times 0 and 500, the step 0 to 33 gives entry 0, 33 to
// 500 gives entry 1 and 500 to 520 gives -1. Time 0 needs its own case, as no step begins before
// it.
int32_t CharacterSFXManager::chooseTimelineEntry(int32_t timeline, int32_t a, int32_t b, bool reverse) const {
    const AnimationTimeline* t = GetTimeline(timeline);
    if (!t) return -1;
    const int32_t n = int32_t(t->timesMs.size());
    if (!reverse) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t time = t->timesMs[size_t(i)];
            if (time <= b && (time > a || (a == 0 && time == 0))) return i;
        }
    } else {
        for (int32_t i = n - 1; i >= 0; --i) {
            const int32_t time = t->timesMs[size_t(i)];
            if (time >= a || time < b) return i;
        }
    }
    return -1;
}

// Both ends are cut to whole milliseconds in the same way, so steps that follow each other leave
// no gap: 10.7 to 43.9 covers 11 to 43, and the next one begins behind 43.
void CharacterSFXManager::playAnimationSound(LevelObject* subject, int32_t timeline, float before, float after,
                                             float length, bool wrapped) {
    if (!GetTimeline(timeline)) return;
    if (!wrapped) {
        triggerAnimationMapScript(subject, timeline, int32_t(before), int32_t(after), false);
        return;
    }
    // With a clip of 1000 ms, a step from 980 round to 15 checks 981 to 1000 and then 0 to 15.
    // Each part can start one script, so a wrapped step can start two.
    triggerAnimationMapScript(subject, timeline, int32_t(before), int32_t(length), false);
    triggerAnimationMapScript(subject, timeline, 0, int32_t(after), false);
}

void CharacterSFXManager::triggerAnimationMapScript(void* data, int32_t timeline, int32_t a, int32_t b, bool reverse) {
    const int32_t entry = chooseTimelineEntry(timeline, a, b, reverse);
    if (entry < 0) return;
    // An entry of at least 0 proves that the timeline index is valid, and ReadTimelines made sure
    // that the entry has a script.
    if (ScriptStarter start = Starter()) start(timelines_[size_t(timeline)].scripts[size_t(entry)], data);
}
