/*
 * Implements the commands that wait on a script variable, start, stop or call other scripts, and
 * assign objects to a script's subject, and fills the creator table for the whole command set.
 * Commands find their target script by index through ScriptManager and act on it directly; the
 * Rewind methods here undo a start or call by stopping or rewinding that script. Registration
 * depends on order, because the first creator written for an id stays.
 */
#include "Game/Scripts/ScriptCommands.h"

#include "Game/Persistence/SaveFile.h"
#include "Game/Scripts/ActorCommands.h"
#include "Game/Scripts/BehaviorCommands.h"
#include "Game/Scripts/CinematicCommands.h"
#include "Game/Scripts/DialogCommands.h"
#include "Game/Scripts/DriveCareCommands.h"
#include "Game/Scripts/MissionCommands.h"
#include "Game/Scripts/PlayerCommands.h"
#include "Game/Scripts/RaceTimeCommands.h"
#include "Game/Scripts/ObjectCommands.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Scripts/StoryCheckpointCommands.h"
#include "Game/Scripts/StoryTargetCommands.h"
#include "Game/Scripts/SystemCommands.h"
#include "Game/Scripts/VehicleCommands.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/World/PhysicQueries.h"

#include "kzf/console/Console.h"

#include <cstdlib>
#include <string>

void SetVarWaitToTarget(const VarWaitParams& wait) {
    // The exact value meets the wait with or without orMore.
    ScriptManager::GetInstance()->SetVariable(wait.index, wait.value);
}

void VarWait::SetToTarget() const {
    SetVarWaitToTarget(*this);
}

int32_t VarWait::Update(int32_t) {
    const ScriptManager* scripts = ScriptManager::GetInstance();
    // Asked before the index is checked, so a release also ends a wait whose variable is refused;
    // without it such a wait stays at 0.
    if (scripts->GetReleaseVarWaits()) return 1;
    if (!CheckScriptVariable(index, "VarWait", &reportedVariable_)) return 0;
    const int32_t v = scripts->vars[index];
    // The ternary covers the whole condition: with value 3, a variable at 5 ends the wait only if
    // orMore is set.
    return v == value || (orMore && v > value) ? 1 : 0;
}

// --- the commands that act on scripts ------------------------------------------------------

namespace {

Script* StoryScript(int32_t index) {
    return ScriptManager::GetInstance()->GetScript(index, kStoryScript);
}

void StopScript(int32_t index) {
    if (Script* script = StoryScript(index)) script->Stop();
}

void StartScript(int32_t index) {
    if (Script* script = StoryScript(index)) script->Start();
}

// The character goes to the cover point it holds (only a character has one).
void SendToCover(LevelObject* character) {
    if (!IsCharacterObject(character)) return;
    character::setDestination(character, character::State(character).coverPoint, 31, true);
}

} // namespace

void ScriptAssign::Start() {
    LevelObject* o = owner->ResolveRole(object);
    const std::string& s = slot.text;
    // Handled first because the other slots act on the subject set here. If o is null, later
    // assignments return early until a new subject is set. Slots are compared as text, since
    // "AttackTarget" is not a role word.
    if (s == "Subject") {
        owner->subject = o;
        return;
    }
    LevelObject* subject = owner->subject;
    if (!subject) return;
    CharacterPathState& state = character::State(subject);
    if (s == "Source") {
        state.source = o;
    } else if (s == "Destination") {
        // "Cover" is the subject's own cover point, never an object of that name.
        if (object.text == "Cover") SendToCover(subject);
        else character::setMoveTarget(subject, o);
    } else if (s == "GuardZone") {
        // Unlike for Destination, an object text of "Cover" gets no special treatment here.
        character::setMoveTarget(subject, o);
    } else if (s == "Cover") {
        SendToCover(subject);
    } else if (s == "Target") {
        character::setTarget(subject, o);
    } else if (s == "AttackTarget") {
        if (IsCharacterObject(subject)) character::setTarget(subject, o);
    } else if (s == "Vehicle") {
        character::setAssignedVehicle(subject, o);
    }
}

void ScriptLock::Start() {
    StopScript(script);
}

void ScriptPlay::Start() {
    owner->Call(script);
}

void ScriptPlay::Skip() {
    // Cuts the link to the owner, which is set running again on the next line; the called script
    // itself is not stopped.
    if (Script* called = ScriptManager::GetInstance()->GetScript(script, owner->category)) called->caller = nullptr;
    owner->SetState(kScriptRunning, -1);
}

void ScriptPlay::Rewind() {
    // No command read from a file can have id -1, so the rewind goes all the way back, and true
    // makes it start from the last command if the script had already finished.
    if (Script* called = ScriptManager::GetInstance()->GetScript(script, owner->category)) called->Rewind(-1, true);
}

void ScriptPlayRandom::Start() {
    // Nothing to pick from: nothing is called (a remainder by 0 has no answer).
    if (scripts.values.empty()) {
        chosen = -1;
        return;
    }
    // Kept in chosen so that Rewind stops the script that was picked. With 3 scripts, a random 7
    // picks index 1.
    chosen = scripts[uint32_t(std::rand()) % scripts.count()];
    owner->Call(chosen);
}

void ScriptPlayRandom::Rewind() {
    StopScript(chosen);
}

void ScriptRewindStop::Start() {
    const Mission* mission = StoryManager::GetInstance()->GetMission();
    // No mission at all counts as not running, so the checkpoint is restored then too, provided
    // one exists.
    const bool missionRunning = mission && mission->GetState() == Mission::kRunning;
    if (!missionRunning && HasMissionCheckpoint()) RestoreMissionCheckpoint();
}

void ScriptUnlock::Start() {
    StartScript(script);
}

void ScriptUnlock::Rewind() {
    // Stop also resets the cursor, which Start leaves alone, so the next Start begins at the first
    // command.
    StopScript(script);
}

bool ScriptUnlockIfVar::Holds() {
    if (variable < 0 || variable >= ScriptManager::kVariableCount) {
        if (!reportedVariable_) {
            reportedVariable_ = true;
            kzf::Println("ScriptUnlockIfVar: script variable %d does not exist; the test never holds", variable);
        }
        return false;
    }
    const int32_t v = ScriptManager::GetInstance()->vars[variable];
    // With comparison 12 and value 3, a variable at 3 holds and 2 does not; a code outside 9 to 13
    // never holds.
    switch (comparison) {
    case 9: return v < value;
    case 10: return v <= value;
    case 11: return v == value;
    case 12: return v >= value;
    case 13: return v > value;
    default: return false;
    }
}

void ScriptUnlockIfVar::Start() {
    if (Holds()) StartScript(script);
}

void ScriptUnlockIfVar::Rewind() {
    // Holds is not asked again, as the variable may have changed since Start: the script is
    // stopped either way.
    StopScript(script);
}

void RegisterScriptCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<VarWait>(creators);
    RegisterScriptCommand<ScriptAssign>(creators);
    RegisterScriptCommand<ScriptLock>(creators);
    RegisterScriptCommand<ScriptPlay>(creators);
    RegisterScriptCommand<ScriptPlayRandom>(creators);
    RegisterScriptCommand<ScriptRewindStop>(creators);
    RegisterScriptCommand<ScriptUnlock>(creators);
    RegisterScriptCommand<ScriptUnlockIfVar>(creators);
    RegisterScriptCommand<MissionStart>(creators);
    RegisterScriptCommand<MissionStop>(creators);
    RegisterScriptCommand<MissionObjective>(creators);
    RegisterPlayerCommands(creators);
    RegisterObjectCommands(creators);
    RegisterCinematicCommands(creators);
    RegisterStoryCheckpointCommands(creators);
    RegisterStoryTargetCommands(creators);
    RegisterSystemCommands(creators);
    RegisterRaceTimeCommands(creators);
    RegisterDriveCareCommands(creators);
    RegisterBehaviorCommands(creators);
    RegisterActorCommands(creators);
    RegisterActorCombatCommands(creators);
    RegisterVehicleCommands(creators);
    RegisterMissionCommands(creators);
    RegisterDialogCommands(creators);
    // Must stay last: it fills every vocabulary id still empty, and RegisterScriptCommand skips a
    // filled slot, so a command registered after it would keep the do-nothing default.
    RegisterDefaultScriptCommands(creators);
}
