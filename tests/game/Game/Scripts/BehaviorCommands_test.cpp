// The behaviour commands read from their records through the script manager's creator table: the
// trace lines on the standard output for each kind, the trace of a behaviour's actions over a
// run of frames under the real behaviour controller, and the animation watch a behaviour action
// sets on its character (read back through the character's properties), with the references
// that name no character.
#include "Game/Scripts/BehaviorCommands.h"

#include "Game/AI/BehaviorController.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/CharacterValues.h"
#include "Game/Varkon/PlayerObject.h"

#include "../AI/BehaviorKit.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// A command record as the compiled files hold it.
struct Record {
    std::vector<uint8_t> bytes;
    Record& Int(int32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    Record& Text(const std::string& t) {
        Int(int32_t(t.size()));
        bytes.insert(bytes.end(), t.begin(), t.end());
        return *this;
    }
    Record& Byte(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
};

// An AI script of the one command the record makes, read as the loader reads it.
std::unique_ptr<Script> ScriptOf(const Record& record) {
    auto script = std::make_unique<Script>(1, kAIScript);
    ScriptReader reader(record.bytes.data(), record.bytes.size());
    std::string error;
    ScriptCommand* command = ReadScriptCommand(reader, script.get(), ScriptManager::GetInstance()->creators, &error);
    EXPECT_NE(command, nullptr) << error;
    EXPECT_EQ(reader.Left(), 0u);
    if (command) script->AddCommand(command);
    return script;
}

std::unique_ptr<Script> DebugScript(int32_t kind) {
    return ScriptOf(Record().Int(262).Text("unused").Int(kind));
}

std::unique_ptr<Script> WatchScript(int32_t animation, const char* actor, uint8_t lock) {
    return ScriptOf(Record().Int(263).Int(animation).Text(actor).Byte(lock));
}

// What the standard output received while `run` ran.
template <class F>
std::string Printed(F run) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    run();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(BehaviorCommands, TheRecordsMakeTheirCommandsAndTheTraceKindsPrintTheirLines) {
    struct Case {
        int32_t kind;
        const char* printed;
    };
    const Case cases[] = {
        {0, "BehaviorDebug ENTER\n"}, {1, "BehaviorDebug UPDATE\n"}, {2, "BehaviorDebug EXIT\n"},
        {3, ""},  {-1, ""},  {262, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<Script> script = DebugScript(c.kind);
        ASSERT_EQ(script->count, 1);
        ScriptCommand* command = script->GetCommandAt(0);
        EXPECT_STREQ(command->GetName(), "BehaviorDebug");
        EXPECT_EQ(command->GetId(), 262);
        EXPECT_EQ(Printed([&] { script->ExecuteAll(); }), c.printed);
        // Done in the frame it starts.
        EXPECT_EQ(command->Update(16), 1);
    }
    // The two that do nothing read their records and print nothing.
    std::unique_ptr<Script> triggers = ScriptOf(Record().Int(264).Int(7));
    std::unique_ptr<Script> ber = ScriptOf(Record().Int(265));
    EXPECT_STREQ(triggers->GetCommandAt(0)->GetName(), "BehaviorUpdateTriggers");
    EXPECT_STREQ(ber->GetCommandAt(0)->GetName(), "Ber");
    EXPECT_EQ(Printed([&] {
                  triggers->ExecuteAll();
                  ber->ExecuteAll();
              }),
              "");
}

TEST(BehaviorCommands, ABehavioursTracedActionsPrintEnterOnceUpdateEachFrameAndExitOnce) {
    behaviortest::RecordingCharacter ped("ped");
    std::unique_ptr<Script> enter = DebugScript(0), update = DebugScript(1), exit = DebugScript(2);
    std::deque<Behavior> behaviors;
    Behavior& root = behaviors.emplace_back();
    Behavior& traced = behaviors.emplace_back();
    traced.enterScript = enter.get();
    traced.updateScript = update.get();
    traced.exitScript = exit.get();
    // The root leads to the traced behaviour while the character's property 1 is set.
    root.transitions[0].reset(new BehaviorTransition[1]);
    const int32_t condition[] = {22, 1 + 24};
    root.transitions[0][0].target = &traced;
    root.transitions[0][0].condition = ConditionCode(condition, 2);
    root.transitionCount[0] = 1;
    BehaviorController controller(&ped);
    controller.SetBehavior(&root);

    struct Frame {
        int32_t property;
        const char* printed;
    };
    const Frame frames[] = {
        {0, ""},
        {1, "BehaviorDebug ENTER\nBehaviorDebug UPDATE\n"},
        {1, "BehaviorDebug UPDATE\n"},
        {1, "BehaviorDebug UPDATE\n"},
        {0, "BehaviorDebug EXIT\n"},
        {0, ""},
        {1, "BehaviorDebug ENTER\nBehaviorDebug UPDATE\n"},
    };
    int n = 0;
    for (const Frame& f : frames) {
        SCOPED_TRACE(n++);
        ped.properties[1] = f.property;
        EXPECT_EQ(Printed([&] { controller.Update(); }), f.printed);
    }
    character::ForgetAll();
}

class Watch : public ::testing::Test {
protected:
    Watch() : hero_(false) { hero_.name = "hero"; }
    ~Watch() override {
        SetPlayerObject(nullptr);
        character::ForgetAll();
    }
    Character hero_;
};

TEST_F(Watch, SubjectInABehaviourActionWatchesThatCharactersAnimation) {
    using V = CharacterValue::Id;
    // Fresh: nothing watched, and done.
    EXPECT_EQ(hero_.GetProperty(V::AnimEndAction), -1);
    EXPECT_EQ(hero_.GetProperty(V::AnimEndDone), 1);
    struct Case {
        int32_t animation;
        uint8_t lock;
    };
    for (const Case c : {Case{177, 1}, Case{204, 0}}) {
        SCOPED_TRACE(c.animation);
        std::unique_ptr<Script> watch = WatchScript(c.animation, "Subject", c.lock);
        Behavior behavior;
        behavior.enterScript = watch.get();
        BehaviorController controller(&hero_);
        controller.SetBehavior(&behavior);
        controller.Update();
        EXPECT_EQ(watch->subject, &hero_);
        EXPECT_EQ(hero_.GetProperty(V::AnimEndAction), c.animation);
        EXPECT_EQ(hero_.GetProperty(V::AnimEndDone), 0);
        EXPECT_EQ(hero_.m_animEndOnInterrupt, c.lock != 0);
        hero_.clearAnimEndAction();
    }
}

TEST_F(Watch, AReferenceToNoCharacterChangesNothingAndSaysSo) {
    using V = CharacterValue::Id;
    // The player role names a placed object that is no character.
    LevelObject prop(false);
    prop.name = "crate";
    SetPlayerObject(&prop);
    hero_.setAnimEndAction(50, false);
    struct Case {
        const char* actor;
        const char* said;
    };
    const Case cases[] = {
        {"Target", "\"Target\" names no object"},
        {"nobody", "\"nobody\" names no object"},
        {"Player", "\"Player\" names no character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actor);
        std::unique_ptr<Script> watch = WatchScript(177, c.actor, 1);
        gametest::LogCapture log;
        ExecuteActionScript(watch.get(), &hero_);
        EXPECT_EQ(log.count("BehaviorMonitorAnimationForExit: "), 1u) << log.text();
        EXPECT_TRUE(log.contains(c.said)) << log.text();
        EXPECT_EQ(hero_.GetProperty(V::AnimEndAction), 50);
        EXPECT_EQ(hero_.GetProperty(V::AnimEndDone), 0);
        EXPECT_FALSE(hero_.m_animEndOnInterrupt);
    }
}

} // namespace
