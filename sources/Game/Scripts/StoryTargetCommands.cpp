/*
 * Turns the story script's goals and limits into calls on the story, mission, script and
 * wanted-level managers. Start resolves a command's text references through its script, then
 * marks, lists or registers the objects; Update is polled and returns 1 once the wait is over, 0
 * to go on; Rewind undoes what Start set up. The escape list lives in StoryManager and is shared:
 * ObjectToEscape fills it and StoryWaitEscape tests and empties it, so the objects must be added
 * first or the wait ends at once. Commands that keep object pointers between updates drop them in
 * ForgetObject.
 */
#include "Game/Scripts/StoryTargetCommands.h"

#include "Game/AI/WantedLevelManager.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/Mission.h"
#include "Game/Scripts/MissionWatchers.h"
#include "Game/Scripts/ObjectiveMarks.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Scripts/StoryStandIns.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/ParentMarker.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"

#include "kzf/console/Console.h"

#include <algorithm>
#include <array>
#include <memory>

using quarra::vector3d;

namespace {

constexpr int32_t kCharacterKind = 10;

StoryManager* Story() {
    return StoryManager::GetInstance();
}

WantedLevelManager* Wanted() {
    return WantedLevelManager::GetInstance();
}

bool StuntJumpRunning() {
    return GetJumpState().jumpInProgress;
}

// The reference resolved, or null with one log line per reference (bit `index` of reported).
LevelObject* ResolveTarget(const Script* owner, const char* command, const ScriptText& reference, int32_t index,
                           uint32_t& reported) {
    // The index picks a bit in a 32-bit mask, so it must stay below 32. Callers that keep the mask
    // in a member log a bad reference once over all their starts; callers with a local mask log it
    // again at each start.
    LevelObject* object = owner->ResolveRole(reference);
    if (!object && !(reported & (1u << index))) {
        reported |= 1u << index;
        kzf::Println("%s in script %s: \"%s\" names no object; it is left out", command,
                     ScriptManager::GetInstance()->GetScriptName(owner).c_str(), reference.c_str());
    }
    return object;
}

// Compares addresses and never reads the object, and takes out every entry for it, including
// duplicates.
void Erase(std::vector<LevelObject*>& list, const LevelObject* object) {
    list.erase(std::remove(list.begin(), list.end(), object), list.end());
}

// Whether the object's marker is up: a variant chosen and its node, if made, visible.
bool ShowsMarker(const LevelObject* object) {
    // A chosen variant whose node has not been made yet counts as shown, so a marker requested a
    // moment ago is not requested again.
    return object->markerVariant >= 0 && (!object->markerNode || object->markerNode->isVisible());
}

// Ten texts in the order 1, 3, 4 ... 10, 2.
template <class Params>
std::array<const ScriptText*, 10> TenInOrder(const Params& p) {
    // The pointers lead into the command's own parameters and live as long as it does. Position
    // also sets the log bit: target3 is number 2 and target2 is number 10.
    return {&p.target1, &p.target3, &p.target4, &p.target5, &p.target6,
            &p.target7, &p.target8, &p.target9, &p.target10, &p.target2};
}

int32_t PlayerLevel() {
    // Without a current player the level comes from the Player instance's own field.
    if (const Player* current = Player::GetCurrent()) return current->getLevel();
    return Player::GetInstance()->level;
}

} // namespace

// --- StoryWaitBeaten -----------------------------------------------------------------------------

namespace {

std::array<const ScriptText*, 5> BeatenTexts(const StoryWaitBeatenParams& p) {
    return {&p.target1, &p.target2, &p.target3, &p.target4, &p.target5};
}

} // namespace

void StoryWaitBeaten::Start() {
    targets.clear();
    int32_t index = 0;
    for (const ScriptText* text : BeatenTexts(*this)) {
        // Counted before the empty test, so each text keeps the same log bit whichever of the
        // others are filled in.
        ++index;
        if (text->empty()) continue;
        LevelObject* object = ResolveTarget(owner, kName, *text, index, reported_);
        if (!object) continue;
        targets.push_back(object);
        storystandin::SetMissionTarget(object, true, true);
        if (object->GetKind() == kCharacterKind) storystandin::SetBeatenTarget(object, true);
    }
}

// UpdateTargets takes finished targets out of the list, and an empty list ends the wait. A start
// that resolved no reference therefore doesn't hold the script.
int32_t StoryWaitBeaten::Update(int32_t) {
    StoryManager::UpdateTargets(targets, false, true);
    return targets.empty() ? 1 : 0;
}

void StoryWaitBeaten::Rewind() {
    // Goes through the texts and not through targets, because targets that were already beaten
    // have left that list but still need their flags and map points cleared. Resolving directly
    // keeps a bad reference from being logged here.
    for (const ScriptText* text : BeatenTexts(*this)) {
        if (text->empty()) continue;
        LevelObject* object = owner->ResolveRole(*text);
        if (!object) continue;
        NativeMenuMgr::GetInstance()->RemoveMapPoints(object);
        StoryManager::RemoveTarget(targets, object);
        storystandin::SetMissionTarget(object, false, true);
        if (object->GetKind() == kCharacterKind) storystandin::SetBeatenTarget(object, false);
    }
}

void StoryWaitBeaten::ForgetObject(const LevelObject* object) {
    Erase(targets, object);
}

// --- StoryWaitKilled -----------------------------------------------------------------------------

void StoryWaitKilled::Start() {
    targets.clear();
    // Fixed at the start, so Update and Rewind go by the choice under which the targets were set
    // up.
    marked = mark != 0;
    int32_t index = 0;
    for (const ScriptText* text : TenInOrder(*this)) {
        ++index;
        if (text->empty()) continue;
        LevelObject* object = ResolveTarget(owner, kName, *text, index, reported_);
        if (!object) continue;
        targets.push_back(object);
        storystandin::SetMissionTarget(object, true, marked);
        if (!marked) continue;
        NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
        // The test keeps an object that is already on the map, or is named by two texts, from
        // getting a second entry.
        if (!menus->HasMapPoint(object)) menus->AddMapPoint(object, object->GetMapIcon());
    }
}

int32_t StoryWaitKilled::Update(int32_t) {
    // The first flag is what separates this wait from StoryWaitBeaten, which passes false: here
    // targets must be dead.
    StoryManager::UpdateTargets(targets, true, marked);
    if (!targets.empty()) return 0;
    kzf::Println("Story: %s's targets are dead", ScriptManager::GetInstance()->GetScriptName(owner).c_str());
    return 1;
}

void StoryWaitKilled::Rewind() {
    if (!marked) return;
    for (const ScriptText* text : TenInOrder(*this)) {
        if (text->empty()) continue;
        LevelObject* object = owner->ResolveRole(*text);
        if (!object) continue;
        NativeMenuMgr::GetInstance()->RemoveMapPoints(object);
        StoryManager::RemoveTarget(targets, object);
        storystandin::SetMissionTarget(object, false, true);
    }
}

void StoryWaitKilled::ForgetObject(const LevelObject* object) {
    Erase(targets, object);
}

// --- escape and protect --------------------------------------------------------------------------

void ObjectToEscape::Start() {
    uint32_t reported = 0;
    LevelObject* o = ResolveTarget(owner, kName, object, 0, reported);
    if (!o) return;
    // An object that already shows a marker keeps its variant.
    if (mark && !ShowsMarker(o)) MarkObjectForPlayer(o, 2);
    Story()->AddEscapeObject(o, distance);
}

void ObjectToEscape::Rewind() {
    LevelObject* o = owner->ResolveRole(object);
    if (!o) return;
    if (mark) UnmarkObjectForPlayer(o);
    Story()->RemoveEscapeObject(o);
}

// The whole list is judged afresh at each update and all objects must be gone in the same one: an
// object that was far away and comes back counts as not escaped again. Entries without an object
// are passed over and don't hold the wait.
int32_t StoryWaitEscape::Update(int32_t) {
    if (StuntJumpRunning()) return 0;
    const LevelObject* player = GetPlayerObject();
    std::vector<StoryObjectEntry>& list = Story()->GetEscapeObjects();
    bool all = true;
    for (const StoryObjectEntry& entry : list) {
        LevelObject* o = entry.object;
        if (!o) continue;
        Character* character = AsCharacter(o);
        Vehicle* seat = character ? character->getCurrentVehicle() : nullptr;
        // A seated character's marker rides on its vehicle.
        if (seat) {
            seat->SetMarker(character->markerVariant);
            character->HideMarker();
        } else if (character) {
            // On foot again, or never seated, the character shows its own marker, which the branch
            // above hides while it rides.
            character->ShowMarker(true);
        }
        const Vehicle* vehicle = AsVehicle(o);
        bool far = false;
        // Without a player object nothing counts as far, so the wait can then end only through
        // wrecks and deaths.
        if (player) {
            const vector3d a = o->GetPosition(), b = player->GetPosition();
            const float dx = a.X - b.X, dy = a.Y - b.Y, dz = a.Z - b.Z;
            // The squared distance limit in 64 bits: a distance above 46340 would wrap in 32.
            const int64_t limit = int64_t(entry.value) * entry.value;
            // Compares squares, which saves the root, and height counts too. With a distance of
            // 100 the limit is 10000: an object 60 and 80 away on two axes gives 3600 + 6400 =
            // 10000 and is not yet far, while 61 and 80 gives 10121 and is.
            far = dx * dx + dy * dy + dz * dz > float(limit);
        }
        const bool dead = o->IsDestroyed();
        // Being destroyed counts for characters; a vehicle has to be wrecked or far away.
        const bool gone = far || (vehicle && vehicle->isWrecked()) || (character && dead);
        if (!gone) {
            all = false;
            // Goes on to the other objects instead of returning, since their markers have to be
            // moved between character and vehicle in this update too.
            continue;
        }
        // A dead object loses its marker right away, while one that is merely far keeps it until
        // the whole list is done, as it may come back.
        if (dead && ShowsMarker(o)) {
            // Clears the vehicle's marker only when it has the character's variant, so a different
            // marker on the vehicle stays.
            if (seat && ShowsMarker(seat) && seat->markerVariant == o->markerVariant) seat->SetMarker(-1);
            UnmarkObjectForPlayer(o);
        }
    }
    if (!all) return 0;
    // Has to run before the list is cleared, because list refers to the story's own vector.
    for (const StoryObjectEntry& entry : list) UnmarkObjectForPlayer(entry.object);
    Story()->ClearEscapeObjects();
    return 1;
}

namespace {

// The rewind calls this with the opposite choice. With protect 0, Start takes the object off and
// Rewind adds it again with the same fail text.
void Protect(Script* owner, const ObjectToProtectParams& p, bool on) {
    uint32_t reported = 0;
    LevelObject* o = ResolveTarget(owner, ObjectToProtectParams::kName, p.object, 0, reported);
    if (!o) return;
    if (on) Story()->AddProtectedObject(o, p.failText);
    else Story()->RemoveProtectedObject(o);
}

} // namespace

void ObjectToProtect::Start() {
    Protect(owner, *this, protect != 0);
}

void ObjectToProtect::Rewind() {
    Protect(owner, *this, protect == 0);
}

void StoryRemAllFail::Start() {
    Story()->ClearFailConditions();
}

// --- StoryWaitCondition --------------------------------------------------------------------------

void StoryWaitCondition::Start() {
    objectCount = 0;
    const std::array<const ScriptText*, 10> texts = {&object1, &object3, &object4, &object5, &object6,
                                                     &object7, &object8, &object9, &object10, &object2};
    for (const ScriptText* text : texts)
        if (!text->empty()) objects[objectCount++] = owner->ResolveRole(*text);
    // Clears the slots behind the last text, which may still hold pointers from an earlier start.
    std::fill(objects + objectCount, objects + kMaxObjects, nullptr);
}

int32_t StoryWaitCondition::Update(int32_t) {
    int32_t n = 0;
    const int32_t* values = ScriptManager::GetInstance()->GetInterruptCondition(conditionSet, n);
    if (!values) {
        if (!reported_) {
            reported_ = true;
            kzf::Println("StoryWaitCondition in script %s: condition set %d is not loaded; the wait holds",
                         ScriptManager::GetInstance()->GetScriptName(owner).c_str(), int(conditionSet));
        }
        return 0;
    }
    for (int32_t i = 0; i < objectCount && objects[i]; ++i)
        for (int32_t k = 0; k < n; ++k)
            if (objects[i]->GetProperty(values[k]) != 0) return 1;
    return 0;
}

void StoryWaitCondition::ForgetObject(const LevelObject* object) {
    // The others keep their order; the list is not cut short by the one that left.
    LevelObject** end = std::remove(objects, objects + objectCount, object);
    // Closing the gap matters because Update stops at the first null: when B leaves A, B, C, the
    // array becomes A, C with a count of 2, and C is still tested.
    const int32_t kept = int32_t(end - objects);
    std::fill(end, objects + kMaxObjects, nullptr);
    objectCount = kept;
}

// --- waits ---------------------------------------------------------------------------------------

int32_t StoryWait::Update(int32_t elapsedMs) {
    // A remaining of -1 means not loaded, so the first update takes the duration and ignores its
    // elapsed time. With duration 100 and steps of 40 the values run 100, 60, 20, then -20, which
    // ends the wait and stores -1 again. Exactly 0 is not the end yet, while a negative duration
    // ends at the first update.
    const int32_t r = remaining == -1 ? duration : remaining - elapsedMs;
    remaining = r >= 0 ? r : -1;
    return r < 0 ? 1 : 0;
}

int32_t StoryWaitLevel::Update(int32_t) {
    const int32_t current = PlayerLevel();
    // A level of -1 passes whatever the parameter asks, so such a player can't hold the script
    // here.
    return current >= level || current == -1 ? 1 : 0;
}

void StoryWaitObjectRelease::Start() {
    // A name that finds nothing leaves null, which Update takes as released, so the wait ends at
    // its first update.
    object = GameObjectManager::GetInstance()->FindObject(objectName.c_str(), false);
    owner->subject = object;
}

int32_t StoryWaitObjectRelease::Update(int32_t) {
    return !object || !object->IsActive() || object->list == GameObjectManager::GetInstance()->GetList(4) ? 1 : 0;
}

void StoryWaitObjectRelease::ForgetObject(const LevelObject* o) {
    // Without this, Update would read an object that has been deleted; null ends the wait instead.
    if (o == object) object = nullptr;
}

void StoryWaitScript::Start() {
    const Script* script = ScriptManager::GetInstance()->GetScript(storyScriptIndex, kStoryScript);
    if (!script)
        kzf::Println("StoryWaitScript in script %s: story script %d does not exist; the wait holds",
                     ScriptManager::GetInstance()->GetScriptName(owner).c_str(), int(storyScriptIndex));
    // Remembers the count at the start so that earlier runs don't satisfy the wait: with 2
    // finished runs it ends at 3. A run already under way counts once it finishes.
    runs = script ? script->finishCount : 0;
}

int32_t StoryWaitScript::Update(int32_t) {
    // Looked up at each update, so no script pointer is kept between them.
    const Script* script = ScriptManager::GetInstance()->GetScript(storyScriptIndex, kStoryScript);
    return script && script->finishCount > runs ? 1 : 0;
}

void StoryWaitDetected::Start() {
    storystandin::PlayerStoryBytes& bytes = storystandin::GetPlayerStoryBytes();
    bytes.detectionWatch = 1;
    // Clears a sighting left from before, so that just those after this start are reported.
    bytes.detected = 0;
}

void StoryWaitDetected::Rewind() {
    storystandin::PlayerStoryBytes& bytes = storystandin::GetPlayerStoryBytes();
    bytes.detectionWatch = 0;
    bytes.detected = 0;
}

bool StoryWaitDetected::ConsumeDetection() {
    storystandin::PlayerStoryBytes& bytes = storystandin::GetPlayerStoryBytes();
    if (!bytes.detected) return false;
    // Taking the result also ends the watch, so another sighting is reported only after a new
    // Start.
    bytes.detectionWatch = 0;
    bytes.detected = 0;
    return true;
}

// --- mission timer and failure -------------------------------------------------------------------

void StoryTimer::Start() {
    // A mission that already holds its most conditions refuses the countdown, which is then
    // destroyed here.
    Story()->GetMission()->AddCondition(std::make_unique<CountdownWatcher>(duration, failScript));
}

void StoryFail::Start() {
    StoryManager* story = Story();
    // While a mission is being skipped nothing is touched, neither the texts nor the state.
    if (story->IsSkippingMission()) return;
    story->SetFailText(failText);
    Mission* mission = story->GetMission();
    mission->SetFailText(failText);
    // Set last, so both fail texts are in place when the mission becomes failed.
    mission->SetState(kMissionFailed);
}

// --- wanted level --------------------------------------------------------------------------------

void StoryEnableWantedForActors::Start() {
    Wanted()->SetAllActsAreCrimes(on != 0);
}

void StoryEnableWantedForActors::Rewind() {
    // Sets the opposite of the parameter, not the value that held before the start.
    Wanted()->SetAllActsAreCrimes(on == 0);
}

void StorySetWanted::Start() {
    Wanted()->SetWantedLevel(level);
}

void StoryRaiseWanted::Start() {
    if (Wanted()->GetLevel() < level) Wanted()->SetWantedLevel(level);
}

void StoryDropWanted::Start() {
    if (level < Wanted()->GetLevel()) Wanted()->SetWantedLevel(level);
}

int32_t StoryWaitWantedLevel::Update(int32_t) {
    if (StuntJumpRunning()) return 0;
    const int32_t current = Wanted()->GetLevel();
    // A level equal to the parameter satisfies both directions: with level 3, atLeast passes from
    // 3 upwards and the other case from 3 downwards.
    return (atLeast ? current >= level : current <= level) ? 1 : 0;
}

void StoryLockWantedLevel::Start() {
    ScriptManager::GetInstance()->LockWantedLevel(threshold, holdTime, on != 0);
}

void StoryLockWantedLevel::Rewind() {
    // Switches the lock off whatever the parameter was, so rewinding a command that itself
    // unlocked doesn't lock again.
    ScriptManager::GetInstance()->LockWantedLevel(threshold, holdTime, false);
}

void StorySetWantedLevelRange::Start() {
    Wanted()->SetLevelRange(minimum, maximum);
}

void StorySetWantedLevelRange::Rewind() {
    Wanted()->ResetLevelRange();
}

// A new command class in this file has to be added here as well, or this function leaves its
// creator out of the table.
void RegisterStoryTargetCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<StoryWaitBeaten>(creators);
    RegisterScriptCommand<StoryWaitKilled>(creators);
    RegisterScriptCommand<ObjectToEscape>(creators);
    RegisterScriptCommand<StoryWaitEscape>(creators);
    RegisterScriptCommand<ObjectToProtect>(creators);
    RegisterScriptCommand<StoryRemAllFail>(creators);
    RegisterScriptCommand<StoryWaitCondition>(creators);
    RegisterScriptCommand<StoryWait>(creators);
    RegisterScriptCommand<StoryWaitLevel>(creators);
    RegisterScriptCommand<StoryWaitObjectRelease>(creators);
    RegisterScriptCommand<StoryWaitScript>(creators);
    RegisterScriptCommand<StoryWaitDetected>(creators);
    RegisterScriptCommand<StoryTimer>(creators);
    RegisterScriptCommand<StoryFail>(creators);
    RegisterScriptCommand<StoryEnableWantedForActors>(creators);
    RegisterScriptCommand<StorySetWanted>(creators);
    RegisterScriptCommand<StoryRaiseWanted>(creators);
    RegisterScriptCommand<StoryDropWanted>(creators);
    RegisterScriptCommand<StoryWaitWantedLevel>(creators);
    RegisterScriptCommand<StoryLockWantedLevel>(creators);
    RegisterScriptCommand<StorySetWantedLevelRange>(creators);
}
