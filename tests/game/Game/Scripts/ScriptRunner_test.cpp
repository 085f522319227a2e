// The script runner over recording commands, made in memory and read from compiled bytes:
// stepping, calls, rewinds, fast-forward, suspension, pausing, cinematic skips, roles, the mission
// id, the replay preparation and the save at a script's end.
#include "Game/Scripts/Script.h"

#include "Core/EventDispatcher.h"
#include "Core/StandInCalls.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Menus/ShopManager.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Scripts/ScriptCommands.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/GameObjectManager.h"

#include "ScriptCompiler.h"
#include "ScriptKit.h"
#include "../../DeviceApplication.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Notes every operation the runner calls on it as "<op> <label>"; Update reports done once it has
// been updated `updatesToDone` times (0: at once; -1: never). Made in memory it carries the id it
// is given; read from a compiled file it wraps the game's own command for the file's id, which
// reads the record and answers GetId from it.
class Recorder : public ScriptCommandOf<GameSaveParams> {
public:
    Recorder(Script* owner, Log* log, std::string label, int32_t commandId, int32_t updatesToDone,
             ScriptCommand* reader = nullptr)
        : ScriptCommandOf(owner), reader_(reader), log_(log), label_(std::move(label)),
          updatesToDone_(updatesToDone), left_(updatesToDone) {
        id = commandId;
    }
    int32_t GetId() const override { return reader_ ? reader_->GetId() : id; }
    bool ReadParams(ScriptReader& reader) override {
        return reader_ ? reader_->ReadParams(reader) : ScriptCommandOf::ReadParams(reader);
    }
    const char* GetName() const override { return GetScriptCommandName(GetId()); }
    void Start() override {
        left_ = updatesToDone_;
        note("Start");
        if (onStart) onStart(this);
    }
    void Skip() override { note("Skip"); }
    void FastForward() override { note("FastForward"); }
    int32_t Update(int32_t elapsed) override {
        note("Update " + std::to_string(elapsed));
        if (onUpdate) onUpdate(this);
        if (left_ < 0) return 0;
        return left_-- == 0 ? 1 : 0;
    }
    void End() override { note("End"); }
    void Rewind() override { note("Rewind"); }
    void Pause() override { note("Pause"); }
    void Resume() override { note("Resume"); }

    std::function<void(Recorder*)> onStart;
    std::function<void(Recorder*)> onUpdate;

private:
    void note(const std::string& op) { log_->push_back(op + " " + label_); }
    std::unique_ptr<ScriptCommand> reader_;
    Log* log_;
    std::string label_;
    int32_t updatesToDone_;
    int32_t left_;
};

// What the recording creators make next while a compiled script is read: its script's name, the
// updates each command needs, and where the next one stands.
struct CompiledPlan {
    Log* log = nullptr;
    std::string name;
    const std::vector<std::pair<int32_t, int32_t>>* commands = nullptr;
    size_t next = 0;
};
CompiledPlan* g_plan = nullptr;

template <int32_t Id>
ScriptCommand* CreateRecorder(Script* owner) {
    CompiledPlan& plan = *g_plan;
    const size_t i = plan.next++;
    return new Recorder(owner, plan.log, plan.name + ":c" + std::to_string(i), 0, plan.commands->at(i).second,
                        ScriptManager::GetInstance()->creators[Id](owner));
}

template <size_t... Ids>
constexpr std::array<ScriptCommandCreator, kScriptCommandIds> RecorderCreators(std::index_sequence<Ids...>) {
    return {&CreateRecorder<int32_t(Ids)>...};
}

class RunnerBase : public ::testing::Test {
protected:
    RunnerBase() { Reset(); }
    ~RunnerBase() override { Reset(); }

    void Reset() {
        ScriptManager* m = ScriptManager::GetInstance();
        m->Clear();
        m->SetSkippingCinematic(false);
        m->SetCinematicSceneLoaded(false);
        Player::GetInstance()->Reset();
        Upgrades::GetInstance()->ResetAll();
        Upgrades::GetInstance()->pointCredit = 0;
        GetScriptDebugSwitches() = ScriptDebugSwitches();
        SetPlayerObject(nullptr);
        character::ForgetAll();
        TakeStandInCalls();
    }

    // A story script of commands given as (id, updates to done), labelled c0, c1, ...: made in
    // memory, or (compiled) written as source text, compiled, and read back command by command as
    // the loader reads them, the creators of the game's ids making recorders.
    Script* Make(const char* name, const std::vector<std::pair<int32_t, int32_t>>& commands) {
        if (compiled) return MakeCompiled(name, commands);
        auto script = std::make_unique<Script>(int32_t(commands.size()), kStoryScript);
        for (size_t i = 0; i < commands.size(); ++i)
            script->AddCommand(new Recorder(script.get(), &log, name + std::string(":c") + std::to_string(i),
                                            commands[i].first, commands[i].second));
        return ScriptManager::GetInstance()->AddScript(std::move(script), name);
    }
    Script* MakeCompiled(const char* name, const std::vector<std::pair<int32_t, int32_t>>& commands) {
        std::string source = std::string("category story\nscript ") + name + "\n";
        for (const auto& [id, updates] : commands) source += std::string("  ") + GetScriptCommandName(id) + "\n";
        source += "end\n";
        scriptc::CompiledFiles files;
        std::string error;
        EXPECT_TRUE(scriptc::Compile(source, "runner.txt", files, &error)) << error;
        const std::vector<uint8_t>& bytes = files["allscripts_pyarray.bin"];
        ScriptReader reader(bytes.data(), bytes.size());
        int32_t scripts = 0, count = 0;
        EXPECT_TRUE(reader.ReadInt(scripts) && reader.ReadInt(count));
        EXPECT_EQ(scripts, 1);
        EXPECT_EQ(count, int32_t(commands.size()));

        static const std::array<ScriptCommandCreator, kScriptCommandIds> recorders =
            RecorderCreators(std::make_index_sequence<kScriptCommandIds>());
        ScriptCommandCreator creators[kScriptCommandIds];
        for (int32_t id = 0; id < kScriptCommandIds; ++id)
            creators[id] = ScriptManager::GetInstance()->creators[id] ? recorders[size_t(id)] : nullptr;
        CompiledPlan plan{&log, name, &commands, 0};
        g_plan = &plan;
        auto script = std::make_unique<Script>(count, kStoryScript);
        for (int32_t i = 0; i < count; ++i) {
            const bool loaded = script->LoadCommand(reader, creators, &error);
            EXPECT_TRUE(loaded) << error;
            if (!loaded) break;
            EXPECT_EQ(script->GetCommandAt(i)->GetId(), commands[size_t(i)].first) << "the id comes from the record";
        }
        g_plan = nullptr;
        EXPECT_EQ(reader.Left(), 0u);
        return ScriptManager::GetInstance()->AddScript(std::move(script), name);
    }
    Recorder* At(Script* s, int32_t i) { return static_cast<Recorder*>(s->GetCommandAt(i)); }
    Log Take() {
        Log out;
        out.swap(log);
        return out;
    }

    Log log;
    bool compiled = false;
};

// The runner's cases run over scripts made in memory and over the same scripts compiled.
class Runner : public RunnerBase, public ::testing::WithParamInterface<bool> {
protected:
    Runner() { compiled = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Scripts, Runner, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Compiled" : "InMemory");
                         });

TEST_P(Runner, StepsThroughCommandsThatFinishAtOnceInOneUpdate) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> commands;
        Log frame1;
        int32_t finishCount;
        int32_t current;
        int32_t state;
    };
    const Case cases[] = {
        {"all at once", {{1, 0}, {2, 0}, {3, 0}},
         {"Start s:c0", "Update 16 s:c0", "End s:c0", "Start s:c1", "Update 16 s:c1", "End s:c1", "Start s:c2",
          "Update 16 s:c2", "End s:c2"},
         1, -1, kScriptIdle},
        {"empty", {}, {}, 1, -1, kScriptIdle},
        {"the second waits a frame", {{1, 0}, {2, 1}, {3, 0}},
         {"Start s:c0", "Update 16 s:c0", "End s:c0", "Start s:c1", "Update 16 s:c1"}, 0, 1, kScriptRunning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptManager::GetInstance()->Clear();
        Script* s = Make("s", c.commands);
        s->Start();
        s->Update(16);
        EXPECT_EQ(Take(), c.frame1);
        EXPECT_EQ(s->finishCount, c.finishCount);
        EXPECT_EQ(s->current, c.current);
        EXPECT_EQ(s->state, c.state);
    }
    // The next frame goes on with the waiting command, then the rest, with that frame's time.
    Script* s = ScriptManager::GetInstance()->GetScriptByName("s", 0);
    s->Update(33);
    EXPECT_EQ(Take(), (Log{"Update 33 s:c1", "End s:c1", "Start s:c2", "Update 33 s:c2", "End s:c2"}));
    EXPECT_EQ(s->finishCount, 1);
    // Only a running script advances.
    s->SetState(kScriptSuspended, -1);
    s->Update(16);
    EXPECT_TRUE(Take().empty());
}

TEST_P(Runner, ACalledScriptHoldsItsCallerUntilItFinishes) {
    Script* caller = Make("caller", {{191, 0}, {2, 0}});
    Script* called = Make("called", {{3, 1}});
    At(caller, 0)->onStart = [](Recorder* r) { EXPECT_EQ(r->owner->Call(1), kScriptWaitingForCall); };
    caller->Start();
    caller->Update(10);
    EXPECT_EQ(caller->state, kScriptWaitingForCall);
    EXPECT_EQ(called->state, kScriptRunning);
    EXPECT_EQ(called->caller, caller);
    EXPECT_EQ(Take(), (Log{"Start caller:c0"})) << "the calling command is not updated while the caller waits";
    caller->Update(10);
    EXPECT_TRUE(Take().empty());

    called->Update(10);
    called->Update(10);
    EXPECT_EQ(called->finishCount, 1);
    EXPECT_EQ(caller->state, kScriptRunning) << "the end of the called script resumes its caller";
    EXPECT_EQ(called->caller, caller) << "the link stays";
    Take();
    caller->Update(20);
    EXPECT_EQ(Take(), (Log{"Update 20 caller:c0", "End caller:c0", "Start caller:c1", "Update 20 caller:c1", "End caller:c1"}));
    EXPECT_EQ(caller->finishCount, 1);

    // Started again on its own, the once-called script does not wake the caller that finished.
    called->Start();
    called->Update(1);
    called->Update(1);
    EXPECT_EQ(called->finishCount, 2);
    EXPECT_EQ(caller->state, kScriptIdle);
    EXPECT_EQ(caller->finishCount, 1);

    // A call naming no script leaves the caller as it was.
    Script* lonely = Make("lonely", {{4, -1}});
    lonely->Start();
    EXPECT_EQ(lonely->Call(7), kScriptRunning);
    EXPECT_EQ(lonely->state, kScriptRunning);

    // An empty called script finishes in its first update and resumes the caller.
    Script* empty = Make("empty", {});
    Script* waiting = Make("waiting", {{191, 0}});
    At(waiting, 0)->onStart = [](Recorder* r) { r->owner->Call(3); };
    waiting->Start();
    waiting->Update(0);
    ASSERT_EQ(waiting->state, kScriptWaitingForCall);
    empty->Update(0);
    EXPECT_EQ(empty->finishCount, 1);
    EXPECT_EQ(waiting->state, kScriptRunning);
}

TEST_P(Runner, RewindsStopsSuspendsAndFastForwards) {
    // Four commands with ids 1 to 4; the cursor at the fourth, except where a case moves it.
    struct Case {
        const char* what;
        std::function<void(Script*)> act;
        Log rewound;
        int32_t current;
        int32_t state;
    };
    const Case cases[] = {
        {"Rewind(2) from the fourth", [](Script* s) { s->Rewind(2, false); }, {"Rewind s:c3", "Rewind s:c2", "Rewind s:c1"},
         0, kScriptRunning},
        {"Rewind without a match", [](Script* s) { s->Rewind(9, false); },
         {"Rewind s:c3", "Rewind s:c2", "Rewind s:c1", "Rewind s:c0"}, -1, kScriptIdle},
        {"Rewind(-1, true) on an idle script", [](Script* s) { s->SetState(kScriptIdle, -1), s->current = -1, s->Rewind(-1, true); },
         {"Rewind s:c3", "Rewind s:c2", "Rewind s:c1", "Rewind s:c0"}, -1, kScriptIdle},
        {"Rewind at the end without fromEnd", [](Script* s) { s->current = 4, s->Rewind(1, false); }, {}, -1, kScriptIdle},
        {"Stop", [](Script* s) { s->Stop(); }, {"Rewind s:c3", "Rewind s:c2", "Rewind s:c1", "Rewind s:c0"}, -1,
         kScriptIdle},
        {"Suspend(3)", [](Script* s) { s->Suspend(3); }, {"Rewind s:c3", "Rewind s:c2"}, 1, kScriptSuspended},
        {"Suspend without a match", [](Script* s) { s->Suspend(8); },
         {"Rewind s:c3", "Rewind s:c2", "Rewind s:c1", "Rewind s:c0"}, -1, kScriptSuspended},
        {"RewindUntil(2)", [](Script* s) { s->RewindUntil(2); }, {"Rewind s:c3", "Rewind s:c2"}, 1, kScriptRunning},
        {"RewindUntil at the end", [](Script* s) { s->current = 4, s->RewindUntil(1); }, {}, 4, kScriptRunning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptManager::GetInstance()->Clear();
        Script* s = Make("s", {{1, 0}, {2, 0}, {3, 0}, {4, -1}});
        s->Start();
        s->Update(0);
        ASSERT_EQ(s->current, 3);
        Take();
        c.act(s);
        EXPECT_EQ(Take(), c.rewound);
        EXPECT_EQ(s->current, c.current);
        EXPECT_EQ(s->state, c.state);
    }
    // After Rewind(2) the second command starts again.
    ScriptManager::GetInstance()->Clear();
    Script* s = Make("s", {{1, 0}, {2, 0}, {3, 0}, {4, -1}});
    s->Start();
    s->Update(0);
    s->Rewind(2, false);
    Take();
    EXPECT_TRUE(s->StartNextCommand());
    EXPECT_EQ(Take(), (Log{"Start s:c1"}));

    // A command that rewinds its own script back past the first command as it starts leaves the
    // cursor before the list: the runner stops there, and the next frame starts the first again.
    ScriptManager::GetInstance()->Clear();
    Script* back = Make("b", {{1, 0}, {2, 0}, {3, 0}});
    bool rewound = false;
    At(back, 1)->onStart = [&](Recorder* r) {
        if (!std::exchange(rewound, true)) r->owner->Rewind(1, false);
    };
    back->Start();
    back->Update(0);
    EXPECT_EQ(Take(), (Log{"Start b:c0", "Update 0 b:c0", "End b:c0", "Start b:c1", "Rewind b:c1", "Rewind b:c0"}));
    EXPECT_EQ(back->current, -1);
    EXPECT_EQ(back->state, kScriptRunning);
    back->Update(16);
    EXPECT_EQ(Take(), (Log{"Start b:c0", "Update 16 b:c0", "End b:c0", "Start b:c1", "Update 16 b:c1", "End b:c1",
                           "Start b:c2", "Update 16 b:c2", "End b:c2"}));
    EXPECT_EQ(back->finishCount, 1);

    // Fast-forward: with a MissionStop the cursor stands before it, so it starts next; without one
    // every command from the current one on is stepped over and the cursor ends on the last.
    ScriptManager::GetInstance()->Clear();
    Script* withStop = Make("w", {{1, 0}, {2, 0}, {125, 0}, {4, 0}});
    withStop->FastForwardToMissionStop();
    EXPECT_EQ(Take(), (Log{"FastForward w:c0", "FastForward w:c1"}));
    EXPECT_EQ(withStop->current, 1);
    withStop->StartNextCommand();
    EXPECT_EQ(Take(), (Log{"Start w:c2"}));
    Script* without = Make("n", {{1, 0}, {2, 0}, {3, 0}});
    without->current = 1;
    without->FastForwardToMissionStop();
    EXPECT_EQ(Take(), (Log{"FastForward n:c1", "FastForward n:c2"}));
    EXPECT_EQ(without->current, 2);
    without->current = 3;
    without->FastForwardToMissionStop();
    EXPECT_TRUE(Take().empty()) << "a script at its end is left alone";
}

TEST_P(Runner, StatesCharactersPauseAndResume) {
    // Scripts run for the current player's model.
    Player hero(false);
    hero.m_playerModelIndex = 2;
    Script* s = Make("s", {{1, 0}, {2, -1}, {3, 0}});
    s->SetState(kScriptRunning, 5);
    EXPECT_EQ(s->state, kScriptSuspended);
    EXPECT_EQ(s->ownerCharacter, 5);
    s->SetState(kScriptRunning, 2);
    EXPECT_EQ(s->state, kScriptRunning);
    s->SetState(kScriptHeldByCinematic, 9);
    EXPECT_EQ(s->state, kScriptHeldByCinematic);
    EXPECT_EQ(s->ownerCharacter, 2) << "another state leaves the owner alone";
    s->SetState(kScriptRunning, -1);
    EXPECT_EQ(s->ownerCharacter, 2);

    s->Update(0);
    Take();
    s->Resume();
    EXPECT_TRUE(Take().empty()) << "only a paused script resumes";
    s->Pause();
    EXPECT_EQ(s->state, kScriptPaused);
    s->Update(0);
    hero.m_playerModelIndex = 3;
    s->Resume();
    EXPECT_EQ(Take(), (Log{"Pause s:c1", "Resume s:c1"})) << "only the current command hears of it";
    EXPECT_EQ(s->state, kScriptRunning);
    EXPECT_EQ(s->ownerCharacter, 3);
}

TEST_P(Runner, ACinematicSkipSkipsCommandsOfCinematicScriptsOrWhileASceneIsLoaded) {
    ScriptManager* m = ScriptManager::GetInstance();
    struct Case {
        const char* what;
        bool cinematicScript;
        bool sceneLoaded;
        Log frame;
    };
    const Case cases[] = {
        {"plain script, no scene", false, false, {}},
        {"cinematic script", true, false, {"Skip s:c0", "End s:c0", "Start s:c1", "Skip s:c1", "End s:c1"}},
        {"scene loaded", false, true, {"Skip s:c0", "End s:c0", "Start s:c1", "Skip s:c1", "End s:c1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m->Clear();
        m->SetSkippingCinematic(false);
        Script* s = Make("s", {{1, -1}, {2, -1}});
        s->Start();
        s->Update(0);
        Take();
        s->isCinematic = c.cinematicScript;
        m->SetCinematicSceneLoaded(c.sceneLoaded);
        m->SetSkippingCinematic(true);
        s->Update(16);
        EXPECT_EQ(Take(), c.frame);
        EXPECT_EQ(s->finishCount, c.frame.empty() ? 0 : 1);
        m->SetSkippingCinematic(false);
        m->SetCinematicSceneLoaded(false);
    }

    // A command that calls another script while the skip goes on does not stop it: the caller,
    // waiting for the call, skips on to its end.
    m->Clear();
    Script* s = Make("s", {{1, -1}, {191, -1}});
    Script* called = Make("called", {{2, -1}});
    At(s, 1)->onStart = [](Recorder* r) { r->owner->Call(1); };
    s->Start();
    s->Update(0);
    Take();
    s->isCinematic = 1;
    m->SetSkippingCinematic(true);
    s->Update(16);
    EXPECT_EQ(Take(), (Log{"Skip s:c0", "End s:c0", "Start s:c1", "Skip s:c1", "End s:c1"}));
    EXPECT_EQ(s->finishCount, 1);
    EXPECT_EQ(called->state, kScriptRunning) << "the called script goes on by itself";
    m->SetSkippingCinematic(false);
}

TEST_P(Runner, ListenerChangesAreAppliedAfterEachFinishedCommand) {
    struct Listener : InputListener {
        int HandleEvent(GameEvent*, EventDispatcher*) override { return 0; }
    } listener;
    EventDispatcher* dispatcher = GetEventDispatcher();
    dispatcher->FlushRequests();
    std::vector<size_t> pending;
    Script* s = Make("s", {{1, 0}, {2, 0}, {3, 0}});
    At(s, 0)->onStart = [&](Recorder*) { dispatcher->AddListener(77, &listener); };
    for (int i = 0; i < 3; ++i) {
        At(s, i)->onUpdate = [&](Recorder*) { pending.push_back(dispatcher->GetPendingRequestCount()); };
    }
    At(s, 1)->onStart = [&](Recorder*) {
        pending.push_back(dispatcher->GetPendingRequestCount());
        dispatcher->RemoveListener(77, &listener);
    };
    s->Start();
    s->Update(0);
    // c0 queues an addition, still pending in its update and in c1's start (the flush follows
    // the start of the next command); c1 queues the removal, flushed before c2's update.
    EXPECT_EQ(pending, (std::vector<size_t>{1, 1, 0, 0}));
    EXPECT_TRUE(dispatcher->GetListeners(77).empty());
}

TEST_P(Runner, DebugSwitchesShowTheStartingCommand) {
    Script* s = Make("Debugged", {{1, 0}});
    GetScriptDebugSwitches().debugOnScreen = true;
    NativeMenuMgr::GetInstance()->inGameTextLayout = true;
    s->Start();
    s->Update(0);
    std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "menu in-game text 8 ActorAllowCatchup"), calls.end());
    NativeMenuMgr::GetInstance()->inGameTextLayout = false;
    GetScriptDebugSwitches().debugOnScreen = false;

    // The debug print is bounded whatever the script's name (a name longer than its line).
    ScriptManager::GetInstance()->Clear();
    const std::string longName(3000, 'n');
    Script* named = Make(longName.c_str(), {{1, 0}});
    GetScriptDebugSwitches().debugAllScripts = true;
    named->Start();
    named->Update(0);
    EXPECT_EQ(named->finishCount, 1);
}

// --- roles ---------------------------------------------------------------------------------------

class Roles : public RunnerBase {
protected:
    Roles() {
        characterType.kindMask = GameObjectManager::kCharacterBit;
        for (const char* name : {"player", "subject", "source", "dest", "point", "target", "car", "leader", "leaderCar",
                                 "leaderDest", "leaderTarget", "leaderVehicle", "teleport", "crate", "named"})
            objects.emplace_back(name);
        for (Obj& o : objects) o.object.name = o.name;
        for (const char* name : {"player", "subject", "leader"}) get(name)->metaType = &characterType;
        SetPlayerObject(get("player"));
        GetPlayerState().teleportTarget = get("teleport");
        CharacterPathState& s = character::State(get("subject"));
        s.source = get("source");
        s.moveTarget = get("dest");
        s.pathPoint = get("point");
        s.target = get("target");
        s.assignedVehicle = get("car");
        s.followTarget = get("leader");
        CharacterPathState& l = character::State(get("leader"));
        l.moveTarget = get("leaderDest");
        l.target = get("leaderTarget");
        l.assignedVehicle = get("leaderVehicle");
        GameObjectManager::GetInstance()->AddToList(get("named"), 2);
    }
    ~Roles() override {
        GameObjectManager::GetInstance()->RemoveFromList(get("named"));
        GetPlayerState() = PlayerState();
    }

    struct Obj {
        explicit Obj(const char* n) : name(n), object(false) {}
        std::string name;
        LevelObject object;
    };
    LevelObject* get(const std::string& name) {
        for (Obj& o : objects)
            if (o.name == name) return &o.object;
        return nullptr;
    }
    std::string nameOf(const LevelObject* o) const { return o ? o->name : "null"; }

    MetaType characterType;
    std::deque<Obj> objects;
};

TEST_F(Roles, RoleWordsResolveAgainstTheSubject) {
    Script script(0, kStoryScript);
    struct Case {
        const char* word;
        const char* withSubject;
        const char* withoutSubject;
    };
    const Case cases[] = {
        {"Player", "player", "player"},
        {"Null", "null", "null"},
        {"Subject", "subject", "null"},
        {"Source", "source", "null"},
        {"Destination", "dest", "null"},
        {"GuardZone", "point", "null"},
        {"Cover", "null", "null"},
        {"Target", "target", "null"},
        {"Vehicle", "car", "null"},
        {"FollowTarget", "leader", "null"},
        {"FollowTargetVehicle", "null", "null"},
        {"FollowTargetTarget", "leaderTarget", "null"},
        {"Teleport", "teleport", "teleport"},
        {"named", "named", "named"},
        {"player", "player", "player"},  // not the role word, but the player object's own name
        {"nobody", "null", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        script.subject = get("subject");
        EXPECT_EQ(nameOf(script.ResolveRole(c.word)), c.withSubject);
        ScriptText text;
        text.Assign(c.word, std::strlen(c.word));
        EXPECT_EQ(nameOf(script.ResolveRole(text)), c.withSubject) << "the text read from a record";
        script.subject = nullptr;
        EXPECT_EQ(nameOf(script.ResolveRole(c.word)), c.withoutSubject);
    }

    // The follow target's vehicle only while it drives: a current vehicle and the in-vehicle flag.
    script.subject = get("subject");
    character::State(get("leader")).inVehicle = true;
    EXPECT_EQ(nameOf(script.ResolveRole("FollowTargetVehicle")), "null") << "no current vehicle";
    GetPlayerState().currentVehicle = get("leaderCar");
    character::State(get("subject")).followTarget = get("player");
    GetPlayerState().stateFlags = 0x100;
    EXPECT_EQ(nameOf(script.ResolveRole("FollowTargetVehicle")), "leaderCar") << "the player drives";
    GetPlayerState().stateFlags = 0;
    EXPECT_EQ(nameOf(script.ResolveRole("FollowTargetVehicle")), "null") << "in a vehicle, not driving";
    character::State(get("subject")).followTarget = get("leader");

    // A subject that is not a character has fields but no path point or follow target.
    script.subject = get("crate");
    character::State(get("crate")) = character::State(get("subject"));
    for (const char* word : {"GuardZone", "FollowTarget", "FollowTargetTarget", "FollowTargetVehicle"})
        EXPECT_EQ(script.ResolveRole(word), nullptr) << word;
    EXPECT_EQ(nameOf(script.ResolveRole("Target")), "target");
}

TEST_F(Roles, RoleNumbersResolveOnlyWithASubject) {
    Script script(0, kStoryScript);
    const char* expected[] = {"null", "source", "dest", "target", "car", "player", "null", "leader", "leaderDest",
                              "leaderVehicle", "leaderTarget", "null"};
    script.subject = get("subject");
    for (int32_t id = 0; id <= 11; ++id) EXPECT_EQ(nameOf(script.ResolveRoleById(id)), expected[id]) << id;
    EXPECT_EQ(script.ResolveRoleById(-1), nullptr);
    script.subject = nullptr;
    for (int32_t id = 0; id <= 11; ++id) EXPECT_EQ(script.ResolveRoleById(id), nullptr) << id << ", no subject";
    // Without a follow target the follow target's fields are nothing; a non-character has none.
    script.subject = get("subject");
    character::State(get("subject")).followTarget = nullptr;
    for (int32_t id = 7; id <= 10; ++id) EXPECT_EQ(script.ResolveRoleById(id), nullptr) << id;
    script.subject = get("crate");
    character::State(get("crate")).followTarget = get("leader");
    EXPECT_EQ(script.ResolveRoleById(7), nullptr);
    EXPECT_EQ(nameOf(script.ResolveRoleById(5)), "player");
}

TEST_F(Roles, AScriptsObjectsAreLetGoWhenItEnds) {
    Script* s = Make("s", {{1, 0}});
    GameObjectManager* manager = GameObjectManager::GetInstance();
    manager->SetOwnerScript(get("named"), s);
    EXPECT_EQ(s->ownedObjects, 1);
    s->Start();
    s->Update(0);
    EXPECT_EQ(get("named")->ownerScript, nullptr);
    EXPECT_EQ(s->ownedObjects, 0);
    manager->SetOwnerScript(get("named"), s);
    s->Stop();
    EXPECT_EQ(get("named")->ownerScript, nullptr) << "a stop lets go too";
}

// --- mission id and replay -------------------------------------------------------------------------

class MissionQueries : public RunnerBase {};

TEST_F(MissionQueries, TheMissionIdComesFromTheFirstMissionStartElseTheFirstStoredId) {
    auto mission = [](std::vector<std::pair<int32_t, int32_t>> commands) {
        Script s(int32_t(commands.size()), kStoryScript);
        for (auto [id, value] : commands) {
            if (id == kCmdMissionStart) {
                auto* c = scripttest::MakeCommand<MissionStartParams>(&s);
                c->missionIndex = value;
                s.AddCommand(c);
            } else if (id == kCmdMissionStoreID) {
                auto* c = scripttest::MakeCommand<MissionStoreIDParams>(&s);
                c->missionId = value;
                s.AddCommand(c);
            } else {
                s.AddCommand(scripttest::MakeCommand<GameSaveParams>(&s));
            }
        }
        return s.GetMissionId();
    };
    EXPECT_EQ(mission({}), -1);
    EXPECT_EQ(mission({{117, 0}}), -1);
    EXPECT_EQ(mission({{129, 4}, {124, 7}, {124, 8}}), 7);
    EXPECT_EQ(mission({{117, 0}, {129, 4}, {129, 5}}), 4);
}

TEST_F(MissionQueries, PreparingAReplayPassesEarlyWaitsAndRebuildsTheLevel) {
    ScriptManager* m = ScriptManager::GetInstance();
    auto build = [](int32_t level) {
        auto s = std::make_unique<Script>(6, kStoryScript);
        auto wait = [&](int32_t index, int32_t value) {
            auto* w = new VarWait(s.get());
            w->id = kCmdVarWait;
            w->index = index;
            w->value = value;
            s->AddCommand(w);
        };
        wait(3, 7);
        wait(95, 1); // outside the variables: nothing
        auto* checkpoint = scripttest::MakeCommand<StoryWaitCheckpointParams>(s.get());
        s->AddCommand(checkpoint);
        wait(4, 9);
        auto* levelWait = scripttest::MakeCommand<StoryWaitLevelParams>(s.get());
        levelWait->level = level;
        s->AddCommand(levelWait);
        return s;
    };
    PlayerStandIn* player = Player::GetInstance();
    Upgrades* upgrades = Upgrades::GetInstance();
    player->level = 2;
    upgrades->pointCredit = 3;
    std::unique_ptr<Script> s = build(3);
    TakeStandInCalls();
    s->PrepareForReplay();
    EXPECT_EQ(m->GetVariable(3), 7) << "a wait before the first checkpoint passes";
    EXPECT_EQ(m->GetVariable(4), 0) << "a later one does not";
    EXPECT_EQ(TakeStandInCalls(),
              (std::vector<std::string>{
                  "StoryManager::RelockLevelItems 0", "StoryManager::HideLevelObjects 0", "StoryManager::RelockLevelItems 1",
                  "StoryManager::HideLevelObjects 1", "Player::setRespect 0", "Player::setLevel 0 1", "Upgrades::ResetAll",
                  "Player::levelUp 3",
                  // 3 credited points: one round over the four skills uses all three.
                  "Upgrades::AddPoint heal", "Upgrades::AddPoint strength", "Upgrades::AddPoint driving",
                  "Player::setNameId 12292"}));
    EXPECT_EQ(player->level, 3);

    // The same level: nothing is rebuilt; 6 unspent points: six rounds (the last ones spend
    // nothing), none left over.
    upgrades->ResetAll();
    upgrades->points = 6;
    TakeStandInCalls();
    s->PrepareForReplay();
    std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Upgrades::AddPoint heal"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Upgrades::AddPoint shooting"), 1);
    EXPECT_EQ(upgrades->points, 0);
    EXPECT_EQ(calls.front(), "Upgrades::AddPoint heal");

    // A skill at its top takes no point: the rounds give the points to heal.
    upgrades->ResetAll();
    for (const char* skill : {"strength", "driving", "shooting"}) upgrades->levels[skill] = Upgrades::kMaxLevel;
    upgrades->points = 3;
    TakeStandInCalls();
    s->PrepareForReplay();
    calls = TakeStandInCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Upgrades::AddPoint heal"), 3);
    EXPECT_EQ(upgrades->points, 0);

    // Below the first level the name is the other one.
    player->level = -1;
    std::unique_ptr<Script> plain = build(-1);
    TakeStandInCalls();
    plain->PrepareForReplay();
    EXPECT_EQ(TakeStandInCalls(), (std::vector<std::string>{"Player::setNameId 12291"}));
}

TEST(ScriptSave, AScriptMarkedToSaveWritesBothFilesOnceAtItsEnd) {
    gametest::DeviceApplication app;
    SetDataSaveEnabled(true);
    ScriptManager* m = ScriptManager::GetInstance();
    m->Clear();
    auto exists = [&](const char* name) {
        struct stat st;
        return ::stat((app.documents() + "/" + name).c_str(), &st) == 0;
    };
    Script* s = m->AddScript("Saver", kStoryScript);
    m->SetSaveOnFinishScript(s);
    s->Start();
    s->Update(0);
    EXPECT_EQ(m->GetSaveOnFinishScript(), nullptr);
    EXPECT_TRUE(exists(GetSaveFileName()));
    EXPECT_TRUE(exists(GetMissionsSaveFileName()));
    std::remove((app.documents() + "/" + GetSaveFileName()).c_str());
    std::remove((app.documents() + "/" + GetMissionsSaveFileName()).c_str());
    s->Start();
    s->Update(0);
    EXPECT_EQ(s->finishCount, 2);
    EXPECT_FALSE(exists(GetSaveFileName())) << "once only";
    EXPECT_FALSE(exists(GetMissionsSaveFileName()));
    SetDataSaveEnabled(false);
    m->Clear();
}

// The defaults a command class keeps are read from its own operations and its bases': the runner
// leaves out only calls that would do nothing.
struct WaitsForever : ScriptCommandOf<GameSaveParams> {
    using ScriptCommandOf::ScriptCommandOf;
    int32_t Update(int32_t) override { return 0; }
};
struct WaitsAndEnds : WaitsForever {
    using WaitsForever::WaitsForever;
    void End() override { ++ended; }
    int32_t ended = 0;
};
// Done in its second frame; End inherited.
struct WaitsAFrame : WaitsAndEnds {
    using WaitsAndEnds::WaitsAndEnds;
    int32_t Update(int32_t) override { return ++updates > 1 ? 1 : 0; }
    int32_t updates = 0;
};

TEST(ScriptDefaults, CreatorsNoteTheOperationsAClassLeavesAtTheirDefaults) {
    static_assert(ScriptDefaultOps<ScriptCommandOf<GameSaveParams>>() ==
                  (kScriptDefaultStart | kScriptDefaultUpdate | kScriptDefaultEnd));
    static_assert(ScriptDefaultOps<WaitsForever>() == (kScriptDefaultStart | kScriptDefaultEnd));
    static_assert(ScriptDefaultOps<WaitsAndEnds>() == kScriptDefaultStart, "overrides of a base count");

    ScriptManager* m = ScriptManager::GetInstance();
    m->Clear();
    const ScriptCommandCreator* creators = m->creators;
    Script owner(1, kStoryScript);
    struct Case {
        int32_t id;
        uint8_t ops;
    };
    const Case cases[] = {
        {238, kScriptDefaultStart | kScriptDefaultUpdate | kScriptDefaultEnd},  // SystemDebug does nothing
        {260, kScriptDefaultUpdate | kScriptDefaultEnd},  // VarSet writes in Start
        {74, kScriptDefaultEnd},                         // ActorWaitStop starts and waits
    };
    for (const Case& c : cases) {
        std::unique_ptr<ScriptCommand> command(creators[c.id](&owner));
        EXPECT_EQ(command->defaultOps, c.ops) << c.id;
    }
    // Whatever a table command is noted to leave at the default Update is done at once.
    for (int32_t id = 0; id < kScriptCommandIds; ++id) {
        if (!creators[id]) continue;
        std::unique_ptr<ScriptCommand> command(creators[id](&owner));
        if (command->defaultOps & kScriptDefaultUpdate) {
            EXPECT_EQ(command->Update(16), 1) << id;
        }
    }
    // Table commands among one that waits a frame: VarSet's Start still writes, the waiting
    // command's own Update and inherited End are called.
    auto mixed = std::make_unique<Script>(3, kStoryScript);
    Script* s = mixed.get();
    s->AddCommand(creators[kCmdMissionStop](s));
    ScriptCommand* set = creators[260](s);
    s->AddCommand(set);
    ScriptReader record(reinterpret_cast<const uint8_t*>("\x04\x01\0\0\x07\0\0\0\x2a\0\0\0"), 12);
    ASSERT_TRUE(set->ReadParams(record));
    auto* waits = static_cast<WaitsAFrame*>(MakeScriptCommand<WaitsAFrame>(s));
    EXPECT_EQ(waits->defaultOps, kScriptDefaultStart);
    s->AddCommand(waits);
    s->Start();
    s->Update(16);
    EXPECT_EQ(m->vars[7], 42);
    EXPECT_EQ(s->current, 2);
    EXPECT_EQ(waits->ended, 0);
    s->Update(16);
    EXPECT_EQ(waits->updates, 2);
    EXPECT_EQ(waits->ended, 1);
    EXPECT_EQ(s->finishCount, 1);
    m->Clear();
}

// Commands made as the table makes them: one queues a listener change as it starts, one notes the
// requests still pending when it is updated.
struct QueuesAtStart : ScriptCommandOf<GameSaveParams> {
    using ScriptCommandOf::ScriptCommandOf;
    void Start() override { GetEventDispatcher()->AddListener(78, listener); }
    static inline InputListener* listener = nullptr;
};
struct NotesPending : ScriptCommandOf<GameSaveParams> {
    using ScriptCommandOf::ScriptCommandOf;
    int32_t Update(int32_t) override {
        pending.push_back(GetEventDispatcher()->GetPendingRequestCount());
        return 1;
    }
    static inline std::vector<size_t> pending;
};

TEST(ScriptDefaults, CommandsThatNeedNoCallAreSteppedOverAsIfEachRan) {
    ScriptManager* m = ScriptManager::GetInstance();
    m->Clear();
    struct Listener : InputListener {
        int HandleEvent(GameEvent*, EventDispatcher*) override { return 0; }
    } listener;
    EventDispatcher* dispatcher = GetEventDispatcher();
    dispatcher->FlushRequests();
    QueuesAtStart::listener = &listener;
    constexpr int32_t kSystemDebug = 238;
    auto make = [&] {
        auto script = std::make_unique<Script>(5, kStoryScript);
        Script* s = script.get();
        s->AddCommand(MakeScriptCommand<QueuesAtStart>(s));
        s->AddCommand(m->creators[kSystemDebug](s));
        s->AddCommand(m->creators[kSystemDebug](s));
        s->AddCommand(MakeScriptCommand<NotesPending>(s));
        s->AddCommand(m->creators[kSystemDebug](s));
        return script;
    };

    // The first command's change, pending when the runner reaches the do-nothing commands after
    // it, is applied once the first is done: before the fourth is updated.
    NotesPending::pending.clear();
    std::unique_ptr<Script> s = make();
    s->Start();
    s->Update(16);
    EXPECT_EQ(NotesPending::pending, std::vector<size_t>{0});
    EXPECT_EQ(dispatcher->GetListeners(78).size(), 1u);
    EXPECT_EQ(s->finishCount, 1);
    EXPECT_EQ(s->current, -1);
    dispatcher->RemoveListener(78, &listener);
    dispatcher->FlushRequests();

    // With a debug switch on, every command is shown as it starts, the do-nothing ones too.
    GetScriptDebugSwitches().debugOnScreen = true;
    NativeMenuMgr::GetInstance()->inGameTextLayout = true;
    TakeStandInCalls();
    s->Start();
    s->Update(16);
    std::vector<std::string> shown;
    for (const std::string& call : TakeStandInCalls())
        if (call.rfind("menu in-game text 8 ", 0) == 0) shown.push_back(call.substr(20));
    EXPECT_EQ(shown, (std::vector<std::string>{"GameSave", "SystemDebug", "SystemDebug", "GameSave", "SystemDebug"}));
    EXPECT_EQ(s->finishCount, 2);
    NativeMenuMgr::GetInstance()->inGameTextLayout = false;
    GetScriptDebugSwitches().debugOnScreen = false;
    dispatcher->RemoveListener(78, &listener);
    dispatcher->FlushRequests();

    // A script of do-nothing commands alone runs to its end in one update.
    auto quiet = std::make_unique<Script>(3, kStoryScript);
    for (int i = 0; i < 3; ++i) quiet->AddCommand(m->creators[kSystemDebug](quiet.get()));
    quiet->Start();
    quiet->Update(16);
    EXPECT_EQ(quiet->finishCount, 1);
    EXPECT_EQ(quiet->state, kScriptIdle);
    m->Clear();
}

// Commands of several sizes and alignments loaded into a script's command block: where each was
// made, what each started with and how often each was destroyed.
struct BlockLog {
    struct Made {
        const void* at;
        size_t size;
        size_t align;
    };
    std::vector<Made> made;
    std::map<const void*, int> destroyed;
    std::vector<int32_t> started;
    int next = 0;
};
BlockLog* g_block = nullptr;

template <size_t Pad, size_t Align>
struct Sized : ScriptCommandOf<VarSetParams> {
    explicit Sized(Script* owner) : ScriptCommandOf(owner), text(Pad + 20, 't') {
        g_block->made.push_back({this, sizeof(Sized), alignof(Sized)});
    }
    ~Sized() override { ++g_block->destroyed[this]; }
    void Start() override { g_block->started.push_back(value); }
    // Longer than a string keeps in place: a destructor not run leaks it.
    std::string text;
    alignas(Align) unsigned char pad[Pad] = {};
};

// The next of five command classes in turn, from 88 to near 700 bytes, aligned to 1 to 16.
ScriptCommand* MakeSized(Script* owner) {
    switch (g_block->next++ % 5) {
    case 0:
        return MakeScriptCommand<Sized<1, 1>>(owner);
    case 1:
        return MakeScriptCommand<Sized<40, 16>>(owner);
    case 2:
        return MakeScriptCommand<Sized<3, 4>>(owner);
    case 3:
        return MakeScriptCommand<Sized<600, 8>>(owner);
    default:
        return MakeScriptCommand<Sized<17, 16>>(owner);
    }
}

std::vector<uint8_t> VarSetRecords(int32_t count, bool cutLast) {
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < count; ++i)
        for (int32_t v : {int32_t(VarSetParams::kId), i % 92, 100 + i})
            for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    if (cutLast) bytes.resize(bytes.size() - 2);
    return bytes;
}

TEST(ScriptCommandBlock, CommandsOfManySizesLoadTogetherRunAndAreDestroyedOnceWithTheScript) {
    ScriptManager* m = ScriptManager::GetInstance();
    m->Clear();
    ScriptCommandCreator creators[kScriptCommandIds] = {};
    creators[VarSetParams::kId] = &MakeSized;
    BlockLog log;
    g_block = &log;
    constexpr int32_t kLoaded = 40;
    auto script = std::make_unique<Script>(kLoaded + 1, kStoryScript);
    const std::vector<uint8_t> records = VarSetRecords(kLoaded, false);
    ScriptReader reader(records.data(), records.size());
    std::string error;
    for (int32_t i = 0; i < kLoaded; ++i) ASSERT_TRUE(script->LoadCommand(reader, creators, &error)) << error;
    // One made outside a load lives on the heap beside them and is freed with them.
    ASSERT_TRUE(script->AddCommand(MakeSized(script.get())));
    ASSERT_EQ(log.made.size(), size_t(kLoaded + 1));

    int jumps = 0;
    for (int32_t i = 0; i < kLoaded + 1; ++i) {
        const BlockLog::Made& c = log.made[size_t(i)];
        const ScriptCommand* command = script->GetCommandAt(i);
        EXPECT_EQ(dynamic_cast<const void*>(command), c.at) << i;
        EXPECT_EQ(command->inBlock, i < kLoaded ? 1 : 0) << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c.at) % c.align, 0u) << i;
        if (i == 0 || i == kLoaded) continue;
        // In load order, each right after the one before (past its alignment), but where the
        // block needed more room.
        const BlockLog::Made& before = log.made[size_t(i - 1)];
        const uintptr_t end = reinterpret_cast<uintptr_t>(before.at) + before.size;
        const uintptr_t at = reinterpret_cast<uintptr_t>(c.at);
        if (at < end || at - end >= c.align) ++jumps;
    }
    EXPECT_LE(jumps, 2) << "commands larger than the first guess take a second piece of block, not one each";

    // They run as any commands do, each started once in order.
    script->Start();
    script->Update(16);
    EXPECT_EQ(script->finishCount, 1);
    ASSERT_EQ(log.started.size(), size_t(kLoaded + 1));
    for (int32_t i = 0; i < kLoaded; ++i) EXPECT_EQ(log.started[size_t(i)], 100 + i);

    // A full script makes nothing.
    const std::vector<uint8_t> more = VarSetRecords(1, false);
    ScriptReader extra(more.data(), more.size());
    EXPECT_FALSE(script->LoadCommand(extra, creators, &error));
    EXPECT_EQ(log.made.size(), size_t(kLoaded + 1));

    EXPECT_TRUE(log.destroyed.empty());
    script.reset();
    EXPECT_EQ(log.destroyed.size(), log.made.size());
    for (const BlockLog::Made& c : log.made) EXPECT_EQ(log.destroyed[c.at], 1) << "destroyed once";
    g_block = nullptr;
}

TEST(ScriptCommandBlock, ARecordThatDoesNotReadLeavesNothingBehind) {
    ScriptCommandCreator creators[kScriptCommandIds] = {};
    creators[VarSetParams::kId] = &MakeSized;
    BlockLog log;
    g_block = &log;
    auto script = std::make_unique<Script>(3, kStoryScript);
    const std::vector<uint8_t> records = VarSetRecords(2, true);
    ScriptReader reader(records.data(), records.size());
    std::string error;
    ASSERT_TRUE(script->LoadCommand(reader, creators, &error)) << error;
    const size_t at = reader.Tell();
    EXPECT_FALSE(script->LoadCommand(reader, creators, &error));
    EXPECT_NE(error.find("cut short"), std::string::npos) << error;
    EXPECT_EQ(reader.Tell(), at) << "the reader stays at the record";
    EXPECT_EQ(script->GetCount(), 1);
    ASSERT_EQ(log.made.size(), 2u);
    EXPECT_EQ(log.destroyed[log.made[1].at], 1) << "the command that did not read is destroyed at once";

    // Its room is taken by the next command loaded (one of the same class again).
    log.next = 1;
    const std::vector<uint8_t> good = VarSetRecords(1, false);
    ScriptReader next(good.data(), good.size());
    ASSERT_TRUE(script->LoadCommand(next, creators, &error)) << error;
    EXPECT_EQ(log.made[2].at, log.made[1].at);
    script.reset();
    EXPECT_EQ(log.destroyed.size(), 2u);
    EXPECT_EQ(log.destroyed[log.made[0].at], 1);
    EXPECT_EQ(log.destroyed[log.made[2].at], 2) << "the failed command and the one in its room";
    g_block = nullptr;
}

} // namespace
