// The commands that act on scripts: binding roles, starting, stopping, calling and picking
// scripts, the restart point, and the start on a script variable's test.
#include "Game/Scripts/ScriptCommands.h"

#include "Core/StandInCalls.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"

#include "ScriptKit.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using scripttest::WasStarted;

// Fixture for commands driven by hand. The manager, player, story and character records are shared
// by the whole test program, so Reset runs before and after each test to keep one test's scripts
// or bindings out of the next.
class ControlCommands : public ::testing::Test {
protected:
    ControlCommands() {
        Reset();
        // Story scripts s0..s9, each held by its one command until released.
        for (int i = 0; i < 10; ++i) scripttest::AddHeldScript(("s" + std::to_string(i)).c_str());
        // Added after s0..s9, so it takes story index 10, and 11 is the first index that names no
        // script.
        owner = scripttest::AddHeldScript("owner");
    }
    ~ControlCommands() override { Reset(); }

    static void Reset() {
        ScriptManager* m = ScriptManager::GetInstance();
        m->Clear();
        m->SetSkippingCinematic(false);
        m->SetCinematicSceneLoaded(false);
        Player::GetInstance()->Reset();
        SetPlayerObject(nullptr);
        GetPlayerState() = PlayerState();
        character::ForgetAll();
        ClearMissionCheckpoint();
        // The mission may not exist yet, so its state is put back only when there is one.
        if (Mission* mission = StoryManager::GetInstance()->GetMission()) mission->state = 0;
        // Taking the calls also empties the record. It comes last so that calls recorded by the
        // steps above do not show up in a test's expectations.
        TakeStandInCalls();
    }
    static Script* S(int i) { return ScriptManager::GetInstance()->GetScript(i, kStoryScript); }

    // Builds a command that points at the script but is not added to it, so the script's Update
    // never reaches it and the test calls Start, Rewind and the rest itself. The fixture owns the
    // command; the returned pointer stays valid while commands_ grows, because only the
    // unique_ptrs move.
    template <class Command>
    Command* Make(Script* script) {
        auto* command = new Command(script);
        command->id = Command::kId;
        commands_.emplace_back(command);
        return command;
    }

    Script* owner = nullptr;
    std::vector<std::unique_ptr<ScriptCommand>> commands_;
};

TEST_F(ControlCommands, UnlockIfVarStartsOnItsTestAndItsRewindStopsAlways) {
    struct Case {
        int32_t comparison;
        int32_t variable;
        int32_t valueOfVariable;
        bool starts;
    };
    // Each row is tested against the value 3. Code 9 starts at 2 but not at 3, 11 starts at 3 but
    // not at 4, 12 starts at 3 but not at 2, and 13 starts at 4 but not at 3. Codes 8 and 14 start
    // nothing, even when the variable equals the value.
    const Case cases[] = {
        {10, 5, 3, true},  {9, 5, 3, false},  {9, 5, 2, true},  {11, 5, 3, true},  {11, 5, 4, false},
        {12, 5, 3, true},  {12, 5, 2, false}, {13, 5, 4, true}, {13, 5, 3, false}, {8, 5, 3, false},
        {14, 5, 3, false}, {10, 92, 0, false}, {10, -1, 0, false}, {10, 91, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.comparison) + " on variable " + std::to_string(c.variable));
        S(3)->Stop();
        ScriptManager* m = ScriptManager::GetInstance();
        // With the other variables at 0, a command that read the wrong one would not find the
        // row's value there.
        for (int32_t& v : m->vars) v = 0;
        // The rows with a variable outside the table must not write to it here; they only hand the
        // bad index to the command.
        if (c.variable >= 0 && c.variable < ScriptManager::kVariableCount) m->vars[c.variable] = c.valueOfVariable;
        auto* unlock = Make<ScriptUnlockIfVar>(owner);
        unlock->comparison = c.comparison;
        unlock->script = 3;
        unlock->value = 3;
        unlock->variable = c.variable;
        gametest::LogCapture log;
        unlock->Start();
        // The second Start must neither undo the first nor repeat the log line, which is counted
        // exactly once below.
        unlock->Start();
        EXPECT_EQ(WasStarted(S(3)), c.starts);
        if (c.variable < 0 || c.variable >= ScriptManager::kVariableCount) {
            EXPECT_EQ(log.count("ScriptUnlockIfVar: script variable " + std::to_string(c.variable) + " does not exist"), 1u);
        }
        // The rewind stops the script whether or not the test started it.
        S(3)->Start();
        // Puts the script on its first command without an Update, so the rewind has a position to
        // take back to -1.
        S(3)->current = 0;
        unlock->Rewind();
        EXPECT_EQ(S(3)->state, kScriptIdle);
        EXPECT_EQ(S(3)->current, -1);
        EXPECT_EQ(unlock->Update(16), 1) << "done in the frame it starts";
    }
}

TEST_F(ControlCommands, LockUnlockAndPlayActOnTheirScripts) {
    // ScriptUnlock starts, its rewind stops; ScriptLock stops (a fast-forward too).
    auto* unlock = Make<ScriptUnlock>(owner);
    unlock->script = 2;
    unlock->Start();
    EXPECT_TRUE(WasStarted(S(2)));
    unlock->Rewind();
    EXPECT_EQ(S(2)->state, kScriptIdle);
    S(4)->Start();
    auto* lock = Make<ScriptLock>(owner);
    lock->script = 4;
    lock->Start();
    EXPECT_EQ(S(4)->state, kScriptIdle);
    // The lock has just stopped the script; it has to run again, or the fast-forward check would
    // pass without doing anything.
    S(4)->Start();
    lock->FastForward();
    EXPECT_EQ(S(4)->state, kScriptIdle);
    // An index naming no script does nothing.
    for (int32_t index : {-1, 11, 1000}) {
        // Nothing is expected afterwards: the calls only have to return without touching a script
        // for -1, 11 and 1000.
        unlock->script = index;
        lock->script = index;
        unlock->Start();
        unlock->Rewind();
        lock->Start();
    }

    // ScriptPlay calls and waits; the called script ends, the caller runs on.
    owner->Start();
    auto* play = Make<ScriptPlay>(owner);
    play->script = 6;
    play->Start();
    EXPECT_EQ(owner->state, kScriptWaitingForCall);
    EXPECT_EQ(S(6)->caller, owner);
    EXPECT_EQ(S(6)->state, kScriptRunning);
    // Its rewind rewinds the called script all the way from its end.
    S(6)->current = 1;
    // Position 1 is past the script's single command at index 0, so the rewind has to step back
    // over that command to reach -1.
    play->Rewind();
    EXPECT_EQ(S(6)->state, kScriptIdle);
    EXPECT_EQ(S(6)->current, -1);
    // No Update ran, so the command was never started, and rewinding over it must not start it.
    EXPECT_EQ(scripttest::HeldBy(S(6))->starts, 0);
}

TEST_F(ControlCommands, PlayRandomCallsOneScriptAndItsRewindStopsThatOne) {
    auto* random = Make<ScriptPlayRandom>(owner);
    random->scripts.values = {4, 7, 9};
    std::vector<int32_t> picked;
    for (unsigned seed = 1; seed < 40; ++seed) {
        std::srand(seed);
        // Repeats the command's own pick from the first number after seeding: a draw of 7 gives 7
        // % 3 = 1, which is script 7.
        const int32_t expected = random->scripts[uint32_t(std::rand()) % 3];
        for (int32_t i : {4, 7, 9}) S(i)->Start();
        // Only the expected script is idle before the call. Its running state then proves the
        // call, and the other two, still running after the rewind, prove that just the chosen one
        // is stopped.
        S(expected)->Stop();
        owner->Start();
        // Seeded again so that the command draws the same number as the line that worked out the
        // expected script.
        std::srand(seed);
        random->Start();
        EXPECT_EQ(random->chosen, expected);
        EXPECT_EQ(S(expected)->caller, owner);
        EXPECT_EQ(S(expected)->state, kScriptRunning);
        EXPECT_EQ(owner->state, kScriptWaitingForCall);
        random->Rewind();
        for (int32_t i : {4, 7, 9}) EXPECT_EQ(S(i)->state, i == expected ? kScriptIdle : kScriptRunning) << i;
        if (std::find(picked.begin(), picked.end(), expected) == picked.end()) picked.push_back(expected);
    }
    EXPECT_EQ(picked.size(), 3u) << "every script is picked for some seed";

    // No scripts to pick from: nothing is called.
    random->scripts.values.clear();
    owner->Start();
    // With an empty list there is no count to take a remainder by, so the command must leave
    // before picking. The owner stays running instead of waiting for a call that never ends.
    random->Start();
    EXPECT_EQ(random->chosen, -1);
    EXPECT_EQ(owner->state, kScriptRunning);
    // With nothing chosen, the rewind has no script to stop and only has to return.
    random->Rewind();
}

TEST_F(ControlCommands, ASkippedCinematicRunsOnWithoutTheCalledScript) {
    ScriptManager* m = ScriptManager::GetInstance();
    // The cinematic waits at a command of its own, the skip starts, and the skip reaches the
    // ScriptPlay.
    auto cine = std::make_unique<Script>(3, kStoryScript);
    cine->AddCommand(new scripttest::HoldCommand(cine.get()));
    auto* play = new ScriptPlay(cine.get());
    play->id = ScriptPlay::kId;
    play->script = 5;
    cine->AddCommand(play);
    cine->AddCommand(new ScriptCommandOf<StoryWaitParams>(cine.get()));
    // The manager takes over the script and its commands; c stays usable as a plain pointer.
    Script* c = m->AddScript(std::move(cine), "cine");
    c->isCinematic = 1;
    c->Start();
    c->Update(16);
    // The skip must begin while the script stands at its first command, with the ScriptPlay still
    // ahead.
    ASSERT_EQ(c->current, 0);

    m->SetSkippingCinematic(true);
    // This one Update has to leave the hold, call s5 without waiting for it, and pass the
    // StoryWait to the end.
    c->Update(16);
    // The caller is already cleared by now, so the owner character is what shows that the call
    // took place.
    EXPECT_EQ(S(5)->ownerCharacter, GetCurrentCharacter()) << "it was called";
    EXPECT_EQ(c->finishCount, 1) << "the owner ran on to its end";
    EXPECT_EQ(S(5)->caller, nullptr);
    EXPECT_EQ(S(5)->state, kScriptRunning) << "the called script goes on alone";
    m->SetSkippingCinematic(false);
    // Releases s5 to finish normally. Its end must not wake the cinematic script, which has
    // already finished.
    scripttest::HeldBy(S(5))->done = true;
    S(5)->Update(16);
    EXPECT_EQ(S(5)->finishCount, 1);
    EXPECT_EQ(c->state, kScriptIdle) << "nothing waits for it any more";
}

TEST_F(ControlCommands, RewindStopRestoresTheCheckpointOnlyOutsideARunningMission) {
    struct Case {
        int32_t missionState;
        bool stored;
        bool restores;
    };
    // State 5 is the one that blocks a stored checkpoint; 0 and 3 let it through. Without a stored
    // one nothing is restored in either state tried.
    const Case cases[] = {{0, true, true}, {3, true, true}, {5, true, false}, {0, false, false}, {5, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.missionState) + (c.stored ? " stored" : " none"));
        StoryManager::GetInstance()->GetMission()->state = c.missionState;
        ClearMissionCheckpoint();
        // A checkpoint set with two null pointers still counts as stored.
        if (c.stored) SetMissionCheckpoint(nullptr, nullptr);
        // A restore suspends the current character's running story scripts.
        Script* bystander = ScriptManager::GetInstance()->AddScript("bystander", 0);
        // A new bystander is started for each case, since a restore leaves the previous one
        // suspended.
        bystander->Start();
        auto* stop = Make<ScriptRewindStop>(owner);
        stop->Start();
        EXPECT_EQ(bystander->state == kScriptSuspended, c.restores);
    }
}

// ScriptAssign per slot on a recording character.
TEST_F(ControlCommands, AssignBindsEachSlot) {
    // Declared before the objects that point to it, so it outlives them. The kind bit alone makes
    // an object a character here.
    MetaType characterType;
    characterType.kindMask = GameObjectManager::kCharacterBit;
    // A deque keeps the addresses of its elements when it grows at the end; the manager's list and
    // the pointers below rely on that.
    std::deque<LevelObject> objects;
    auto add = [&](const char* name, bool isCharacter) {
        objects.emplace_back(false);
        LevelObject* o = &objects.back();
        o->name = name;
        if (isCharacter) o->metaType = &characterType;
        GameObjectManager::GetInstance()->AddToList(o, 2);
        return o;
    };
    LevelObject* subj = add("subj", true);
    LevelObject* crate = add("crate", false);
    // An object of this name really exists, yet as a Destination it sends the subject to its own
    // cover point instead of to the object.
    add("Cover", false);
    LevelObject* hero = add("hero", true);
    LevelObject* car = add("car", false);
    SetPlayerObject(hero);
    // Naming "Player" in the Vehicle slot binds this car, not the hero.
    GetPlayerState().currentVehicle = car;
    character::State(subj).coverPoint = quarra::vector3d(10, 20, 30);
    character::State(crate).coverPoint = quarra::vector3d(1, 2, 3);

    auto name = [](const LevelObject* o) { return std::string(o ? o->name : "null"); };
    struct Case {
        const char* subject;
        const char* object;
        const char* slot;
        // The subject's fields afterwards: "subject source target vehicle".
        const char* fields;
        std::vector<std::string> calls;
    };
    // For example, with subj as subject, crate in the Source slot leaves "subj crate null null"
    // and makes no call, while the same crate as Destination changes no field and only records a
    // move target. Slot names are case-sensitive: "Target" binds, "target" does nothing.
    const Case cases[] = {
        {"", "subj", "Subject", "subj null null null", {}},
        {"subj", "crate", "Subject", "crate null null null", {}},
        {"subj", "nobody", "Subject", "null - - -", {}},
        {"subj", "crate", "Source", "subj crate null null", {}},
        {"subj", "crate", "Destination", "subj null null null", {"Character::setMoveTarget subj crate"}},
        {"subj", "Cover", "Destination", "subj null null null", {"Character::setDestination subj 10 20 30 31 1"}},
        {"subj", "nobody", "Destination", "subj null null null", {"Character::setMoveTarget subj none"}},
        {"subj", "crate", "GuardZone", "subj null null null", {"Character::setMoveTarget subj crate"}},
        {"subj", "crate", "Cover", "subj null null null", {"Character::setDestination subj 10 20 30 31 1"}},
        {"subj", "crate", "Target", "subj null crate null", {}},
        {"subj", "crate", "AttackTarget", "subj null crate null", {}},
        {"subj", "Player", "Vehicle", "subj null null car", {"Character::setAssignedVehicle subj car"}},
        {"subj", "crate", "Vehicle", "subj null null crate", {"Character::setAssignedVehicle subj crate"}},
        {"subj", "crate", "Nope", "subj null null null", {}},
        {"subj", "crate", "target", "subj null null null", {}},
        // A subject that is no character: no cover point, no attack target.
        {"crate", "subj", "AttackTarget", "crate null null null", {}},
        {"crate", "subj", "Cover", "crate null null null", {}},
        {"crate", "subj", "Target", "crate null subj null", {}},
        // No subject: nothing but the subject itself is bound.
        {"", "crate", "Source", "null - - -", {}},
        {"", "crate", "Cover", "null - - -", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subject) + " " + c.object + " " + c.slot);
        // Drops the bindings of the previous row. The cover point goes with them, so it is set
        // again for the rows that send subj there.
        character::ForgetAll();
        character::State(subj).coverPoint = quarra::vector3d(10, 20, 30);
        owner->subject = GameObjectManager::GetInstance()->FindObject(c.subject, false);
        auto* assign = Make<ScriptAssign>(owner);
        assign->object.Assign(c.object, std::strlen(c.object));
        assign->slot.Assign(c.slot, std::strlen(c.slot));
        // Empties the record so that the comparison sees only what this Start calls.
        TakeStandInCalls();
        assign->Start();
        EXPECT_EQ(TakeStandInCalls(), c.calls);
        // Read after Start because the Subject slot replaces it: in the second row the owner
        // begins with subj and ends with crate, and the fields compared are crate's.
        const LevelObject* s = owner->subject;
        std::string fields = name(s);
        if (s) {
            const CharacterPathState& state = character::State(s);
            fields += " " + name(state.source) + " " + name(state.target) + " " + name(state.assignedVehicle);
        } else {
            fields += " - - -";
        }
        EXPECT_EQ(fields, c.fields);
    }
    // The manager's list holds plain pointers to these local objects, so they must leave it before
    // the deque is destroyed. The player object and vehicle are cleared by the fixture's Reset.
    for (LevelObject& o : objects) GameObjectManager::GetInstance()->RemoveFromList(&o);
}

} // namespace
